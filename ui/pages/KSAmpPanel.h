#pragma once

#include "ui/kit/FXMeter.h"
#include "ui/kit/KSViewport.h"
#include "ui/kit/PresetComponent.h"
#include "ui/pages/KSAmpCabPanel.h"
#include "ui/pages/KSAmpHeadPanel.h"

class KSGuitarAmpModule;

// The amp page: the head and cabinet views over the whole editor, the
// bottom bar with input and output meters, the amp switch, the amp preset
// bar and the value label every knob of the page shares. Meters run while
// the page is shown and the amp is on. Message thread only.
class KSAmpPanel : public juce::Component, public juce::Button::Listener, public juce::ChangeListener, public juce::Timer
{
public:
    static constexpr int viewHeads = 0, viewCabinet = 1, toggleGroup = 100;

    KSAmpPanel (const juce::Image& editorBackground, KSPluginExtAPI* processor, KFGParameterList* parameterList);
    ~KSAmpPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;
    // The amp switch's control broadcasts after the amp switch parameter changed anywhere.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    bool isAmpActive() const;
    void setMetersActive (bool on);

    KSAmpHeadPanel& getHeadView() { return *headView; }
    KSAmpCabPanel& getCabinetView() { return *cabView; }
    FXMeter& getInputMeter() { return *inputMeter; }
    FXMeter& getOutputMeter() { return *outputMeter; }
    ValueLabel& getValueLabel() { return *valueLabel; }

private:
    void restMeters();

    InplaceMember<KSAmpHeadPanel> headView;
    InplaceMember<KSAmpCabPanel> cabView;
    InplaceMember<KSSimpleImageComponent> bar;
    juce::Image background;
    InplaceMember<KSStateButton> headsToggle, cabinetToggle;
    InplaceMember<FXMeterHOpaque> inputMeter, outputMeter;
    InplaceMember<FXStateButton> ampSwitch;
    std::unique_ptr<ValueLabel> valueLabel;
    InplaceMember<PresetComponent> presetBar;
    float inputLeft = -70.0f, inputRight = -70.0f, outputLeft = -70.0f, outputRight = -70.0f;
    KSGuitarAmpModule* amp = nullptr;
    KSPluginExtAPI* processor = nullptr;
    KFGParameterList* parameterList = nullptr;
};
