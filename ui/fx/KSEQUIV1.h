#pragma once

#include "params/KSAutomationControl.h"
#include "ui/fx/EQControlPanel.h"
#include "ui/fx/EQGLCore.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/FXMeter.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/OpenGLComponent.h"
#include "ui/kit/PresetComponent.h"

class KFGParameterList;
class KSEditorServices;
class KSEQEditorView;
class KSPluginExtAPI;

// The EQ editor: the response curve over the frequency grid with the live
// spectra behind it (OpenGL, while the page renders through its context),
// the row of the selected band, the two switches, the preset bar, the
// make-up gain and the output meter. It is the GL child the effects page
// shows, hides and lays out; every widget is its child. It meters only
// while shown with the EQ and the effects on.
//
// Threads: everything on the message thread except renderGL, initGL and
// releaseGL (the page's render thread).
class KSEQUIV1 : public GLSubComponent,
                 public MultiParametersAutomationControl,
                 public juce::Slider::Listener,
                 public juce::ComboBox::Listener,
                 public juce::Button::Listener,
                 public juce::ChangeListener,
                 private juce::Timer,
                 public EQGLCore
{
public:
    static const juce::Rectangle<int> spectrumArea;
    static constexpr int curveMargin = 9;

    KSEQUIV1 (KSEditorServices* services, const juce::Image& background, juce::OpenGLContext& context,
              juce::Rectangle<int> viewport);
    ~KSEQUIV1() override;

    // GL part (render thread).
    void renderGL (float scale) override;
    void initGL() override;
    void releaseGL() override;

    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parameterChanged (int index) override;

    void updateBandControls();
    void updateTypeControls();
    void updateFrequencyTooltip();
    void updateMetering();
    bool isMeteringWanted() const;
    void resetDisplays();
    // One tick of the meter timer: the spectra, then the meter.
    void meterTick() { timerCallback(); }
    bool isMeterTimerRunning() const { return isTimerRunning(); }
    int getMeterInterval() const { return getTimerInterval(); }

    EQControlPanel& getCurvePanel() { return *curvePanel; }
    FXMeter& getOutputMeter() { return *outputMeter; }
    KSImageIndexButton& getTypeSelector() { return *typeSelector; }
    KSEQEditorView* getEqualiser() const { return equaliser; }

private:
    void timerCallback() override;
    void chooseType (int type);
    void writeParameter (int index, float value, KSAutomationControl* from);
    void refreshSelectedCurve();

    InplaceMember<FrequencyLines> grid;
    InplaceMember<EQControlPanel> curvePanel;
    InplaceMember<KSImageIndexButton> typeSelector;
    InplaceMember<FXLabel> bandLabel;
    InplaceMember<FXStateButton> bandEnable;
    InplaceMember<FXStateButton> solo;
    InplaceMember<FXImageButton> typeButton;
    InplaceMember<KSTextSlider> frequency, upperFrequency, gain, q;
    InplaceMember<FXComboBox> orderBox;
    InplaceMember<FXClickButton> removeButton;
    InplaceMember<FXStateButton> eqSwitch, fxSwitch;
    InplaceMember<PresetComponent> presetBar;
    InplaceMember<KSTextSlider> makeupValue;
    InplaceMember<FXSlider> makeupFader;
    InplaceMember<FXMeter> outputMeter;

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    KSEQEditorView* equaliser;
};
