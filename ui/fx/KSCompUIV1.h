#pragma once

#include "ui/fx/CPointPanel.h"
#include "ui/fx/WaveUIGL.h"
#include "ui/kit/FXMeter.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/OpenGLComponent.h"
#include "ui/kit/PresetComponent.h"

#include <array>

class KFGParameterList;
class KSAutomationControl;
class KSCompV1;
class KSPluginExtAPI;

// What the compressor editor's controls call: the plug-in through which
// they write, the parameter list (values, gestures) and the compressor.
class CompUICore : public juce::Slider::Listener, public juce::Button::Listener, public juce::ChangeListener
{
public:
    CompUICore (KSPluginExtAPI* plugin, KFGParameterList* parameterList);
    ~CompUICore() override;

protected:
    KSPluginExtAPI* plugin;
    KFGParameterList* parameterList;
    KSCompV1* compressor;
};

// The compressor page of the effects page: the parameters 47 to 57 on
// knobs, switches, text sliders and the make-up fader, the transfer curve
// with its handles, three bar meters and the scrolling OpenGL level
// display. Metering runs while the page is visible and both the effects
// chain and the compressor are on.
//
// The effects page builds it once with its OpenGL component as GL owner,
// lists it with addGLSubComponent and places it at (0, 0); it stops its
// context before destroying the editor.
//
// Threads: the message thread, except renderGL, initGL and releaseGL,
// which the owner's render thread calls.
class KSCompUIV1 : public GLSubComponent,
                   public CompUICore,
                   public WaveUIGL,
                   public juce::ActionBroadcaster,
                   public juce::Timer
{
public:
    static constexpr int timerMs = 13;
    static constexpr int ticksPerMeterUpdate = 4;
    static constexpr float levelFloorDb = -70.0f;

    // `viewport` is the owner's whole GL viewport (0, 0, half its background's size).
    KSCompUIV1 (KSPluginExtAPI* plugin, KFGParameterList* parameterList, const juce::Image& background,
                OpenGLComponent* glOwner, juce::Rectangle<int> viewport);
    ~KSCompUIV1() override;

    void visibilityChanged() override;
    void resized() override;

    void renderGL (float renderScale) override;
    void initGL() override;
    void releaseGL() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    bool isMeteringActive() const;
    void resetLevelDisplays();

    CPointPanel& getCurvePanel() { return *curvePanel; }
    FXMeter& getInputMeter() { return *inputMeter; }
    FXMeter& getOutputMeter() { return *outputMeter; }
    FXMeter& getGainMeter() { return *gainMeter; }
    int getTickCount() const noexcept { return tickCount; }

    static const juce::Rectangle<int> displayBounds;

private:
    // The reaction to a change of a control, whoever made it.
    void reactTo (const KSAutomationControl* control);
    void updateMetering();
    void updateMakeupEnablement();
    void updateReleaseEnablement();
    void refreshCurvePanel (bool threshold, bool ratio);
    KSAutomationControl* controlOf (juce::Slider* s);
    void closeGestures();

    InplaceMember<CPointPanel> curvePanel;
    InplaceMember<PresetComponent> presetBar;
    InplaceMember<KSKnob> attackKnob, releaseKnob;
    InplaceMember<FXStateButton> autoReleaseButton, autoGainButton, onOffButton, softKneeButton, bypassButton;
    InplaceMember<KSStateButton> peakRmsButton;
    InplaceMember<KSTextSlider> thresholdSlider, ratioSlider, attackSlider, releaseSlider;
    InplaceMember<FXMeter> inputMeter, outputMeter, gainMeter;
    InplaceMember<FXSlider> makeupFader;
    InplaceMember<KSTextSlider> makeupSlider;

    float inputLeft = levelFloorDb, inputRight = levelFloorDb, outputLeft = levelFloorDb, outputRight = levelFloorDb;
    float gainReduction = 0.0f;
    int tickCount = 0;
    // Gestures opened by a drag start and not yet ended, by row - 47.
    std::array<bool, 11> gestureOpen {};
};
