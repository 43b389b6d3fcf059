/*
 * Shows the compressor's parameters on a fixed-size page and keeps controls, transfer curve and
 * level displays in step with them. A user's edit enters through the slider and button callbacks,
 * is written to the plug-in and then handed to reactTo; a change made elsewhere arrives in
 * changeListenerCallback and takes the same reactTo without a write. updateMetering switches the
 * timer and the compressor's meteringOn together, and each tick reads levels into cached members
 * that feed the scrolling display and, less often, the bars. The constructor has to build every
 * child before its final setSize, because resized uses them unchecked.
 */
#include "ui/fx/KSCompUIV1.h"
#include "base/KSTranslations.h"

#include "base/KSPluginExtAPI.h"
#include "fx/KSCompV1.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include "KSKitPictures.h"

namespace
{
    namespace P = KSCompParameters;

    // The implicit upcast yields the address of the control's broadcaster part, which is the
    // pointer a change callback passes as its source; the two can then be compared directly.
    juce::ChangeBroadcaster* broadcasterOf (KSAutomationControl* control) { return control; }
}

// In page coordinates the level display spans x 341 to 1007 and y 45 to 254. It is handed to
// WaveUIGL and is no child component, so resized does not place it.
const juce::Rectangle<int> KSCompUIV1::displayBounds { 341, 45, 666, 209 };

// The compressor pointer stays null when the list or its effects module is missing, and the
// metering code tests for that. The list itself is used unchecked by the page, so it has to be
// there.
CompUICore::CompUICore (KSPluginExtAPI* p, KFGParameterList* list)
    : plugin (p),
      parameterList (list),
      compressor (list != nullptr && list->fxModule != nullptr ? &list->fxModule->compressor : nullptr)
{
}

CompUICore::~CompUICore() = default;

//==============================================================================
KSCompUIV1::KSCompUIV1 (KSPluginExtAPI* p, KFGParameterList* list, const juce::Image& background,
                        OpenGLComponent* glOwner, juce::Rectangle<int> viewport)
    : GLSubComponent (glOwner != nullptr ? &glOwner->openGLContext : nullptr, background),
      CompUICore (p, list),
      WaveUIGL (displayBounds, viewport)
{
    setOpaque (true);
    setComponentID ("panel.compressor");
    namespace K = KSKitPictures;

    // The panel is the first child added below, so later siblings would cover it; always-on-top
    // keeps its handles in front.
    auto* panel = curvePanel.emplace (plugin, parameterList);
    panel->setAlwaysOnTop (true);
    panel->setComponentID ("comp.curve");

    auto stateButton = [this] (InplaceMember<FXStateButton>& slot, const char* data, int size, int index,
                               const char* tip, const char* id) {
        auto* b = slot.emplace (this, data, size, parameterList, index);
        b->setTooltip (KSTranslations::translate (tip));
        b->setComponentID (id);
        return b;
    };
    stateButton (onOffButton, K::comp_on_off_png, K::comp_on_off_pngSize, P::compressorOn, "OnOff", "comp.onOff");
    // This switch is bound to effectsOn, so its toggled state means that the chain runs: a click
    // that turns it on writes 1.0, and isMeteringActive needs that value.
    stateButton (bypassButton, K::comp_bypass_png, K::comp_bypass_pngSize, P::effectsOn, "Bypass", "comp.bypass");

    auto* presets = presetBar.emplace (parameterList, 1, nullptr, false);
    presets->setLoadButtonTooltip ("CompLoad");
    presets->setComponentID ("comp.presetBar");

    auto knob = [this] (InplaceMember<KSKnob>& slot, double step, int index, const char* tip, const char* id) {
        auto* k = slot.emplace (this, step, K::comp_knob_png, K::comp_knob_pngSize, parameterList, index);
        k->setTooltip (KSTranslations::translate (tip));
        k->setComponentID (id);
    };
    // Attack and release each have a knob here and a text slider further down on the same
    // parameter index. Both kinds call the same listener methods, and for gestures they share one
    // row.
    knob (attackKnob, 0.1, P::attack, "Attack", "comp.attackKnob");
    knob (releaseKnob, 1.0, P::release, "Release", "comp.releaseKnob");

    stateButton (autoGainButton, K::comp_auto_png, K::comp_auto_pngSize, P::autoGain, "AutoGain", "comp.autoGain");
    stateButton (autoReleaseButton, K::comp_auto_png, K::comp_auto_pngSize, P::autoRelease, "AutoRel",
                 "comp.autoRelease");
    stateButton (softKneeButton, K::comp_soft_knee_png, K::comp_soft_knee_pngSize, P::softKnee, "SoftKnee",
                 "comp.softKnee");

    auto* peakRms = peakRmsButton.emplace (this, K::comp_peak_rms_png, K::comp_peak_rms_pngSize, parameterList,
                                           P::rmsDetection, nullptr, juce::String());
    peakRms->setTooltip (KSTranslations::translate ("PeakRms"));
    peakRms->setComponentID ("comp.peakRms");
    // buttonClicked writes the toggle state, so the click itself has to flip it; otherwise each
    // click would send the same value again.
    peakRms->setClickingTogglesState (true);

    auto textSlider = [this] (InplaceMember<KSTextSlider>& slot, double step, int index, const char* name,
                              const char* tip, const char* id) {
        auto* s = slot.emplace (this, step, nullptr, 0, parameterList, index, juce::String (name), false, true);
        s->setTooltip (KSTranslations::translate (tip));
        s->setComponentID (id);
        return s;
    };
    textSlider (thresholdSlider, 0.1, P::threshold, "sliderThres", "Threshold", "comp.threshold");
    textSlider (ratioSlider, 0.1, P::ratio, "sliderRatio", "Ratio", "comp.ratio");
    textSlider (attackSlider, 0.1, P::attack, "sliderAtt", "Attack", "comp.attack");
    textSlider (releaseSlider, 1.0, P::release, "sliderRel", "Release", "comp.release");

    const auto meterImage = KSImageCache::getFromMemory (K::comp_meter_png, K::comp_meter_pngSize);
    // `start` is the level shown before the first reading. It matches what resetLevelDisplays
    // restores: the rest level for input and output, 0 for gain reduction.
    auto meter = [] (InplaceMember<FXMeter>& slot, const juce::Image& image, float start, const char* tip,
                     const char* id) {
        auto* m = slot.emplace (image, start, -60.0f, 0.0f);
        m->setTooltip (KSTranslations::translate (tip));
        m->setComponentID (id);
        return m;
    };
    meter (inputMeter, meterImage, FXMeter::restDb, "InMeter", "comp.inputMeter");
    meter (outputMeter, meterImage, FXMeter::restDb, "OutMeter", "comp.outputMeter");
    // Gain reduction rests at 0, the upper end of the -60 to 0 range, so this bar is not filled
    // from the bottom like the two level meters.
    meter (gainMeter, KSImageCache::getFromMemory (K::comp_gain_meter_png, K::comp_gain_meter_pngSize), 0.0f,
           "GainMeter", "comp.gainMeter")
        ->fillFromBottom = false;

    auto* fader = makeupFader.emplace (this, 0.1, K::comp_fader_thumb_png, K::comp_fader_thumb_pngSize, parameterList,
                                       P::makeup);
    fader->setTooltip (KSTranslations::translate ("ManuGain"));
    fader->setComponentID ("comp.makeupFader");
    textSlider (makeupSlider, 0.1, P::makeup, "Gain Makeup", "ManuGain", "comp.makeup");

    thresholdSlider->setTextValueSuffix ("dB");
    ratioSlider->setTextValueSuffix (":1");
    attackSlider->setTextValueSuffix ("ms");
    releaseSlider->setTextValueSuffix ("ms");

    // Neither call waits for a change message: the automatic modes may already be on when the page
    // opens, and the fields they govern must start out disabled then.
    updateMakeupEnablement();
    updateReleaseEnablement();

    // The order of this list is the stacking order. The fader covers x 1252 to 1266, inside the
    // output meter's 1242 to 1277, so it has to come after that meter to be drawn over it and to
    // receive the mouse.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             curvePanel.get(), onOffButton.get(), bypassButton.get(), presetBar.get(), attackKnob.get(),
             releaseKnob.get(), autoGainButton.get(), autoReleaseButton.get(), softKneeButton.get(),
             peakRmsButton.get(), thresholdSlider.get(), ratioSlider.get(), attackSlider.get(), releaseSlider.get(),
             inputMeter.get(), outputMeter.get(), gainMeter.get(), makeupFader.get(), makeupSlider.get() })
        addAndMakeVisible (c);
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    setEnabled (true);
    // The page is still invisible at this point, as JUCE components start out, so building it
    // starts no metering; that waits for visibilityChanged.
    setSize (viewport.getWidth(), viewport.getHeight());
}

KSCompUIV1::~KSCompUIV1()
{
    stopTimer();
    // The compressor stops feeding the rings before they are emptied for the next editor.
    if (compressor != nullptr)
    {
        compressor->meteringOn = false;
        compressor->resetMeters();
    }
    // A drag cut short by closing the page never delivers its drag end, so the host is told here
    // that those gestures are over.
    closeGestures();
    // The look-and-feel is a shared object that this page does not own, and JUCE expects a
    // component to let go of it before either is destroyed.
    setLookAndFeel (nullptr);
}

// The layout is in fixed pixels and does not follow the page's size. The text fields are 60 wide
// with gaps of 3: threshold ends at 558 and ratio starts at 561, ratio ends at 621 and attack
// starts at 624.
void KSCompUIV1::resized()
{
    curvePanel->setBounds (122, 36, CPointGeometry::panelWidth, CPointGeometry::panelHeight);
    presetBar->setBounds (5, 280, 284, 27);
    attackKnob->setBounds (1062, 69, 54, 58);
    releaseKnob->setBounds (1062, 157, 54, 58);
    autoReleaseButton->setBounds (1076, 219, 26, 26);
    autoGainButton->setBounds (1155, 278, 26, 26);
    onOffButton->setBounds (85, 161, 26, 26);
    softKneeButton->setBounds (469, 269, 26, 26);
    bypassButton->setBounds (85, 109, 26, 26);
    peakRmsButton->setBounds (750, 269, 60, 26);
    thresholdSlider->setBounds (498, 269, 60, 26);
    ratioSlider->setBounds (561, 269, 60, 26);
    attackSlider->setBounds (624, 269, 60, 26);
    releaseSlider->setBounds (687, 269, 60, 26);
    inputMeter->setBounds (1150, 40, 35, 225);
    outputMeter->setBounds (1242, 40, 35, 225);
    gainMeter->setBounds (1196, 40, 35, 225);
    makeupFader->setBounds (1252, 38, 14, 229);
    makeupSlider->setBounds (1242, 279, 35, 26);
}

//==============================================================================
void KSCompUIV1::renderGL (float renderScale) { render (renderScale); }

void KSCompUIV1::initGL()
{
    // The base is set up before the page's own resources. A page built without a GL owner hands
    // the base a null context, and then there is nothing to create them in.
    GLSubComponent::initGL();
    if (context != nullptr)
        createGLResources (*context);
}

void KSCompUIV1::releaseGL()
{
    GLSubComponent::releaseGL();
    // The program belongs to the closing context: it goes while that is current.
    releaseGLResources();
}

//==============================================================================
KSAutomationControl* KSCompUIV1::controlOf (juce::Slider* s)
{
    // Without this test a null argument could match a slot that holds nothing.
    if (s == nullptr)
        return nullptr;
    if (s == attackKnob.get())
        return attackKnob.get();
    if (s == releaseKnob.get())
        return releaseKnob.get();
    if (s == makeupFader.get())
        return makeupFader.get();
    // Comparisons are made on Slider pointers, while the return converts the matching member to
    // its KSAutomationControl part, which a bare Slider pointer does not reveal.
    for (auto* t : { thresholdSlider.get(), ratioSlider.get(), attackSlider.get(), releaseSlider.get(),
                     makeupSlider.get() })
        if (s == t)
            return t;
    return nullptr;
}

void KSCompUIV1::sliderValueChanged (juce::Slider* s)
{
    if (auto* control = controlOf (s))
    {
        // The value goes out in the slider's own units, not scaled to 0..1, and the control is
        // named as the sender. The write precedes reactTo so that the curve is refreshed from the
        // new value.
        plugin->setParameterFromControl (control->getIndex(), (float) s->getValue(), control);
        reactTo (control);
    }
}

void KSCompUIV1::sliderDragStarted (juce::Slider* s)
{
    auto* control = controlOf (s);
    if (control == nullptr)
        return;
    // Rows count from effectsOn, which is 47: parameter 50 uses row 3, while 58 would give row 11
    // and is refused by the range test. A row already open is skipped, so two controls on one
    // parameter cannot begin its gesture twice.
    const int row = control->getIndex() - P::effectsOn;
    if (row < 0 || row >= (int) gestureOpen.size() || gestureOpen[(size_t) row])
        return;
    gestureOpen[(size_t) row] = true;
    parameterList->beginChangeGesture (control->getIndex());
}

void KSCompUIV1::sliderDragEnded (juce::Slider* s)
{
    auto* control = controlOf (s);
    if (control == nullptr)
        return;
    // A release that followed no drag start (a miss beside the fader's thumb) ends nothing.
    const int row = control->getIndex() - P::effectsOn;
    if (row < 0 || row >= (int) gestureOpen.size() || ! gestureOpen[(size_t) row])
        return;
    // Clearing the flag here pairs each end with exactly one begin, and closeGestures will not end
    // the same gesture again.
    gestureOpen[(size_t) row] = false;
    parameterList->endChangeGesture (control->getIndex());
}

void KSCompUIV1::closeGestures()
{
    for (size_t row = 0; row < gestureOpen.size(); ++row)
        if (gestureOpen[row])
        {
            gestureOpen[row] = false;
            // The row is turned back into a parameter index: row 3 gives 47 + 3 = 50.
            parameterList->endChangeGesture (P::effectsOn + (int) row);
        }
}

void KSCompUIV1::buttonClicked (juce::Button* b)
{
    KSAutomationControl* control = nullptr;
    for (auto* s : { onOffButton.get(), bypassButton.get(), autoGainButton.get(), autoReleaseButton.get(),
                     softKneeButton.get() })
        if (b == s)
            control = s;
    // Peak/RMS is tested apart from the others because it is a KSStateButton, and the braced list
    // above needs one common pointer type.
    if (b == peakRmsButton.get())
        control = peakRmsButton.get();
    if (control == nullptr)
        return;
    // The parameter is written before the reaction, since updateMetering and both enablement
    // methods read the parameter list and not the button.
    plugin->setParameterFromControl (control->getIndex(), b->getToggleState() ? 1.0f : 0.0f, control);
    reactTo (control);
}

void KSCompUIV1::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // These seven are the controls for which reactTo has a branch. A control given a new reaction
    // belongs in both places, or it would respond to clicks but not to presets and automation.
    for (KSAutomationControl* c : std::initializer_list<KSAutomationControl*> {
             onOffButton.get(), bypassButton.get(), softKneeButton.get(), autoGainButton.get(),
             autoReleaseButton.get(), thresholdSlider.get(), ratioSlider.get() })
        if (source == broadcasterOf (c))
            return reactTo (c);
}

// Soft knee changes only the curve's shape, so no handle is refreshed. A new threshold refreshes
// the ratio handle as well, while a new ratio leaves the threshold handle alone. Controls without
// a branch fall through with no effect.
void KSCompUIV1::reactTo (const KSAutomationControl* c)
{
    if (c == onOffButton.get() || c == bypassButton.get())
        updateMetering();
    else if (c == softKneeButton.get())
        refreshCurvePanel (false, false);
    else if (c == autoGainButton.get())
        updateMakeupEnablement();
    else if (c == autoReleaseButton.get())
        updateReleaseEnablement();
    else if (c == thresholdSlider.get())
        refreshCurvePanel (true, true);
    else if (c == ratioSlider.get())
        refreshCurvePanel (false, true);
}

void KSCompUIV1::refreshCurvePanel (bool threshold, bool ratio)
{
    if (threshold)
        curvePanel->refreshThreshold();
    if (ratio)
        curvePanel->refreshRatio();
    // The curve is rebuilt in each case, and only after the handles have been brought up to date.
    curvePanel->refreshCurve();
    curvePanel->repaint();
}

void KSCompUIV1::updateMakeupEnablement()
{
    // With auto gain on, the make-up value cannot be typed.
    makeupSlider->setEnabled (! parameterList->isOn (P::autoGain));
}

void KSCompUIV1::updateReleaseEnablement()
{
    const bool manual = ! parameterList->isOn (P::autoRelease);
    releaseKnob->setEnabled (manual);
    releaseSlider->setEnabled (manual);
}

//==============================================================================
bool KSCompUIV1::isMeteringActive() const
{
    // isVisible reports the page's own flag only; a hidden parent does not make it false.
    return isVisible() && parameterList->isOn (P::compressorOn) && parameterList->isOn (P::effectsOn);
}

void KSCompUIV1::visibilityChanged() { updateMetering(); }

void KSCompUIV1::updateMetering()
{
    if (isMeteringActive())
    {
        // Starting a running timer merely restarts its interval, so this method may be called
        // again while metering is already on.
        startTimer (timerMs);
        if (compressor != nullptr)
            compressor->meteringOn = true;
    }
    else
    {
        // The compressor is told to stop before resetLevelDisplays empties the rings, so that they
        // are not filled again behind it.
        if (compressor != nullptr)
            compressor->meteringOn = false;
        stopTimer();
        resetLevelDisplays();
    }
}

void KSCompUIV1::resetLevelDisplays()
{
    resetHistories();
    for (auto* m : { inputMeter.get(), outputMeter.get() })
    {
        // The levels are assigned directly and repainted unconditionally, whereas a tick repaints
        // only if setLevels reports a change.
        m->levelLeft = m->levelRight = FXMeter::restDb;
        m->repaint();
    }
    gainMeter->levelLeft = gainMeter->levelRight = 0.0f;
    gainMeter->repaint();
    // The reader's side of the rings: the compressor's write position is never touched here.
    if (compressor != nullptr)
        compressor->resetMeters();
}

void KSCompUIV1::timerCallback()
{
    ++tickCount;
    if (compressor != nullptr)
    {
        // The arrays start from the last known levels, and the members are overwritten only when
        // readMeters reports a reading. With nothing new the displays hold their state.
        float inputs[2] { inputLeft, inputRight }, outputs[2] { outputLeft, outputRight };
        float gain = gainReduction;
        if (compressor->readMeters (inputs, outputs, &gain))
        {
            gainReduction = gain;
            inputLeft = inputs[0];
            inputRight = inputs[1];
            outputLeft = outputs[0];
            outputRight = outputs[1];
        }
    }
    // Frames only for what shows differently, paced by the page.
    if (pushLevels (gainReduction, inputLeft, outputLeft))
        requestFrame();

    // At 13 ms a tick and 4 ticks an update, the bars move about every 52 ms, while the scrolling
    // display is fed on each tick.
    if (tickCount >= ticksPerMeterUpdate)
    {
        tickCount = 0;
        // The gain reduction is a single value, so it is passed as both left and right.
        const std::pair<FXMeter*, std::pair<float, float>> meters[] { { inputMeter.get(), { inputLeft, inputRight } },
                                                                    { outputMeter.get(), { outputLeft, outputRight } },
                                                                    { gainMeter.get(), { gainReduction, gainReduction } } };
        for (const auto& [m, levels] : meters)
            if (m->setLevels (levels.first, levels.second))
                repaintPaced (*m);
    }
}
