#pragma once

#include "params/KSAutomationControl.h"
#include "ui/fx/IRSpectrumUI.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/FXMeter.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/PresetComponent.h"

#include <array>

class KSPluginExtAPI;
class KFGParameterList;
class KSReverbV1;
class KSWaveSimple;
class OpenGLComponent;

// The effects page's reverb editor: room buttons and name, size, pre-delay,
// bass and treble as knob and value pairs written once per gesture, the
// shelf switches, volume and send with the send lock, input and output
// meters, the preset bar and the impulse-response waterfall. Painted in
// software; while a GL page given by drawBackgroundIn renders, that page
// draws the background picture. Its own automation control follows the room type (195).
// Message thread only.
class KSReverbUIV1 : public juce::ImageComponent,
                     public juce::Slider::Listener,
                     public juce::Button::Listener,
                     public juce::ActionBroadcaster,
                     public juce::ChangeListener,
                     public juce::Timer,
                     public KSAutomationControl
{
public:
    static constexpr int meterMs = 50;
    static constexpr int editorWidth = 1280, editorHeight = 310;
    static constexpr int bypassParameter = 47, onParameter = 192, bassOnParameter = 193, trebleOnParameter = 194,
                         roomParameter = 195, sizeParameter = 196, preDelayParameter = 197, bassParameter = 198,
                         trebleParameter = 199, volumeParameter = 200, sendParameter = 201;
    static constexpr const char* roomNames[5] { "Room", "Small Hall", "Hall", "Large Hall", "3rd Party" };

    KSReverbUIV1 (KSPluginExtAPI* processor, KFGParameterList* parameterList, const juce::Image& background);
    ~KSReverbUIV1() override;

    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // The room type changed elsewhere.
    void update() override { parameterChanged(); }
    void parameterChanged();

    bool isMeteringWanted() const;
    void resetMeters();
    void updateRoomDisplay();
    void refreshSpectrum();
    void updatePreDelayRows();
    // Row offset of a pre-delay in ms.
    static int rowOffsetFor (float preDelayMs);

    // The page's alternate background and its choice between the two.
    // Null pictures while hidden; each setter shows the one selected.
    void setPrimaryBackground (const juce::Image& image);
    void setAlternateBackground (const juce::Image& image);
    void useAlternateBackground (bool use);
    void drawBackgroundIn (const OpenGLComponent* page) { glPage = page; }
    void paint (juce::Graphics&) override;

    IRSpectrumUI& getSpectrumView() { return *spectrumView; }
    FXMeter& getInputMeter() { return *inputMeter; }
    FXMeter& getOutputMeter() { return *outputMeter; }
    juce::Label& getRoomName() { return *roomName; }

private:
    // The reverb works a new size or shelf into the response on its control
    // worker, after the write that asked for it: the picture follows each
    // response the worker finishes for a while after the change.
    struct SpectrumFollower : juce::Timer
    {
        explicit SpectrumFollower (KSReverbUIV1& e) : editor (e) {}
        void timerCallback() override;
        KSReverbUIV1& editor;
        int ticksLeft = 0;
        int seenSerial = -1;
    };
    static constexpr int followMs = 50, followTicks = 40;

    void analyseCurrentSlot();
    void updateMetering();
    // The partner of a paired slider, or null for the send and volume controls.
    juce::Slider* partnerOf (juce::Slider* s);
    const char* logLineFor (juce::Slider* s) const;

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    juce::Image primaryBackground, alternateBackground;
    bool alternateSelected = false;
    const OpenGLComponent* glPage = nullptr;

    InplaceMember<FXMeter> inputMeter, outputMeter;
    InplaceMember<PresetComponent> presetBar;
    InplaceMember<FXStateButton> bypassButton;
    InplaceMember<KSKnob> sizeKnob, preDelayKnob, trebleKnob, bassKnob;
    InplaceMember<FXStateButton> onOffButton;
    std::array<InplaceMember<FXRadioButton>, 4> roomButtons;
    InplaceMember<FXLabel> roomName, preDelayIcon;
    InplaceMember<KSTextSlider> sizeSlider, preDelaySlider, bassSlider, trebleSlider;
    InplaceMember<FXSlider> sendFader;
    InplaceMember<KSTextSlider> sendSlider;
    InplaceMember<FXLabel> volumeIcon;
    InplaceMember<KSTextSlider> volumeSlider;
    InplaceMember<FXStateButton> bassSwitch, trebleSwitch, sendLockButton;
    InplaceMember<IRSpectrumUI> spectrumView;

    KSReverbV1* reverb = nullptr;
    std::array<KSWaveSimple*, 4> rings {};
    SpectrumFollower follower { *this };
};
