#pragma once

#include "ui/kit/KSLanguageSwitch.h"

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSMidiKeyboardV1.h"
#include "ui/kit/KSPeakMeterV4.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KSPluginExtAPI;
class KFGParameterList;
class KSEditorServices;

// The main instrument page (1280 x 310 under the instrument view): the
// articulation key switches, microphone and master faders, pan, doubling,
// capo, the noise-gain faders, the playing switches, the wheels, the
// on-screen keyboard and the output meter. Every control but the key
// switches is bound to one parameter; the page keeps no values of its own.
// Message thread only.
class KFGMainPanel : public juce::Component,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::ComboBox::Listener,
                     public KSPictureHolder,
                     public KSLanguageListener
{
public:
    // The caption picture follows a live change of the language.
    void interfaceLanguageChanged() override;
    // Hidden, the page lets the cache free its large pictures.
    void releasePictures() override;
    void retakePictures() override;

    static constexpr int width = 1280, height = 310;
    static constexpr int meterTimerMs = 20;

    // One key-switch button: tooltip key, note sent on click, bounds, the
    // articulation codes that light it.
    struct Articulation
    {
        const char* tooltip;
        int note;
        int x, y;
        int litCodeA, litCodeB;
    };
    static const std::array<Articulation, 8> articulations;

    // The buttons (indices into `articulations`) a code lights.
    static juce::Array<int> buttonsLitBy (int articulationCode);

    KFGMainPanel (const void* backgroundData, int backgroundSize, KSEditorServices& services);
    ~KFGMainPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void updatePlayModeButtons();
    void updateMic2Enablement();
    // Editor messages 1, 9 and 19.
    void recentreKeyboard();
    void updatePlayingControlsEnablement();
    void repaintKeyboard();

    void startMeterTimer();
    void stopMeterTimer();
    bool isMeterTimerRunning() const;

    KSStateButton* getArticulationButton (int i) { return articulationButtons.get (i); }
    KSMidiKeyboardComponentV1* getKeyboard() { return keyboard.get(); }
    KSPeakMeterV4* getMeter() { return meter.get(); }

private:
    KSKnob* addFader (int index, int parameter, const char* tooltip, const juce::String& valueName);
    KSKnob* addKnob (KSKnob* knob, int parameter, const char* tooltip, const juce::String& valueName, double step);
    KSStateButton* addToggle (InplaceMember<KSStateButton>& holder, const void* data, int size, int parameter,
                              const char* tooltip);
    template <typename Control>
    Control& show (Control& c, const char* tooltip, const juce::String& id);

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;

    void chooseCaptionPicture();
    KSLazyImage background, caption;
    juce::Font valueFont;
    KSEngineLevelSource levelSource;

    InplaceMemberArray<KSStateButton, 8> articulationButtons;
    InplaceMemberArray<KSKnob, 6> faders;
    InplaceMemberArray<KSTextSlider, 6> faderValues;
    InplaceMember<KSKnob> panKnob, widthKnob, capoKnob;
    InplaceMember<KSTextSlider> panValue, widthValue, capoValue;
    InplaceMember<KSStateButton> doublingToggle, fretSoundToggle;
    InplaceMember<KSBender> pitchWheel;
    InplaceMember<KSKnob> vibratoWheel;
    InplaceMember<KSMidiKeyboardComponentV1> keyboard;
    InplaceMember<KSPeakMeterV4> meter;
    InplaceMember<KSStateButton> holdPedal;
    InplaceMember<KSComboBoxV1> playModeBox;
    InplaceMember<KSIndexButton> autoLegato;
    InplaceMember<KSStateButton> openStringFirst, strokeNoise;
    InplaceMember<KSComboBoxV1> micModeBox;
    InplaceMember<KSIndexButton> capoLogic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KFGMainPanel)
};
