#pragma once

#include "params/KSAutomationControl.h"
#include "ui/fx/DelayGLCore.h"
#include "ui/fx/PointsPanel.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/FXMeter.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/OpenGLComponent.h"
#include "ui/kit/PresetComponent.h"

class KSPluginExtAPI;
class KFGParameterList;
class KSDelayV1;
class KSWaveSimple;
class KSWaveSend;

// The delay editor's control core: the listener roles of every control and
// the automation control over the tap parameters 132 .. 191. Message thread.
class DelayUICore : public juce::Slider::Listener,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public juce::ChangeListener,
                    public MultiParametersAutomationControl
{
public:
    static constexpr int firstTapParameter = 132, lastTapParameter = 191;

    DelayUICore (KSPluginExtAPI* processor, KFGParameterList* parameterList, KSDelayV1* delay);
    ~DelayUICore() override;

    // The editor's handlers replace these.
    void sliderValueChanged (juce::Slider*) override {}
    void buttonClicked (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

protected:
    KSPluginExtAPI* coreProcessor;
    KFGParameterList* coreParameterList;
    KSDelayV1* coreDelay;
};

// The effects page's echo editor: the tap panel, the selected tap's row of
// controls, the module switches, tempo and its host sync, the note-length
// grid, both sends with faders and meters, the send lock, the preset bar and
// the two half-disc level displays drawn in the page's OpenGL context.
//
// Threads: everything on the message thread except renderGL, initGL and
// releaseGL, which the page's renderer calls on the GL render thread.
class KSDelayUIV1 : public GLSubComponent, public DelayUICore, public DelayGLCore, public juce::Timer
{
public:
    static constexpr int meterMs = 20;
    static constexpr int editorWidth = 1280, editorHeight = 310;
    // Tap parameter bases: tap t uses base + t.
    static constexpr int activatedBase = 132, switchBase = 138, timeBase = 144, feedbackBase = 150, panBase = 156,
                         volumeBase = 162, highCutOnBase = 168, lowCutOnBase = 174, highCutFreqBase = 180,
                         lowCutFreqBase = 186;
    static constexpr int bypassParameter = 47, delayOnParameter = 126, gridParameter = 127, tempoParameter = 128,
                         syncParameter = 129, sendParameter = 130, reverbSendParameter = 131;

    // The viewport the page passes is not used: the display is always half
    // the background's size.
    KSDelayUIV1 (KSPluginExtAPI* processor, KFGParameterList* parameterList, const juce::Image& background,
                 OpenGLComponent* glOwner, juce::Rectangle<int> viewport = {});
    ~KSDelayUIV1() override;

    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parameterChanged (int index) override;

    // GL render thread.
    void renderGL (float renderScale) override;
    void initGL() override;
    void releaseGL() override;

    bool isMeteringWanted() const;
    void bindTapControls();
    void resetDisplays();
    void refreshTempoSlider();
    // One of 132 .. 191 changed elsewhere.
    void parametersChanged();

    PointsPanel& getPointsPanel() { return *pointsPanel; }
    FXMeter& getInputMeter() { return *inputMeter; }
    FXMeter& getSendMeter() { return *sendMeter; }
    FXMeter& getReverbSendMeter() { return *reverbSendMeter; }
    KSTextSlider& getTempoSlider() { return *tempoSlider; }
    // The tap-row widgets that bindTapControls binds, in its order.
    std::vector<KSAutomationControl*> tapControls();

private:
    void updateMetering();
    void writeSwitch (juce::Button* b);

    // Children in construction order (see the constructor).
    InplaceMember<FXStateButton> bypassButton, onOffButton;
    InplaceMember<FXMeter> inputMeter, sendMeter, reverbSendMeter;
    InplaceMember<FXSlider> sendFader;
    InplaceMember<KSTextSlider> sendValue;
    InplaceMember<FXSlider> reverbSendFader;
    InplaceMember<KSTextSlider> reverbSendValue;
    InplaceMember<PresetComponent> presetBar;
    InplaceMember<PointsPanel> pointsPanel;
    InplaceMember<FXComboBox> gridBox;
    InplaceMember<FXLabel> pointName;
    InplaceMember<FXStateButton> tapOnOff;
    InplaceMember<FXLabel> panImage;
    InplaceMember<KSTextSlider> panSlider;
    InplaceMember<FXLabel> feedbackImage;
    InplaceMember<KSTextSlider> feedbackSlider;
    InplaceMember<FXStateButton> lowCutSwitch;
    InplaceMember<KSTextSlider> lowCutSlider;
    InplaceMember<FXStateButton> highCutSwitch;
    InplaceMember<KSTextSlider> highCutSlider;
    InplaceMember<FXClickButton> removeButton;
    InplaceMember<KSTextSlider> timeSlider;
    InplaceMember<KSTextSlider> tempoSlider;
    InplaceMember<FXStateButton> syncButton;
    InplaceMember<FXStateButton> sendLockButton;
    InplaceMember<FXLabel> volumeImage;
    InplaceMember<KSTextSlider> volumeSlider;

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    KSDelayV1* delay;
    OpenGLComponent* glOwner;
    KSWaveSimple* inputLeftRing = nullptr;
    KSWaveSimple* inputRightRing = nullptr;
    KSWaveSend* sendLeftRing = nullptr;
    KSWaveSend* sendRightRing = nullptr;
    KSWaveSimple* reverbLeftRing = nullptr;
    KSWaveSimple* reverbRightRing = nullptr;
};
