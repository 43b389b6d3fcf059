/*
 * Connects the equaliser's controls, curve panel, spectrum drawing and output meter. The band
 * selected in curvePanel decides which parameters the band row edits, and updateBandControls
 * rebinds the row when the selection changes. Edits leave through writeParameter;
 * updateControlSide must then run before band settings are read back or curves refreshed. Changes
 * arriving from elsewhere enter at parameterChanged and refresh the row and the curves. While the
 * page is visible and both switches are on, a timer moves spectra and levels from the equaliser's
 * history to the display.
 */
#include "ui/fx/KSEQUIV1.h"
#include "base/KSTranslations.h"

#include "KSKitPictures.h"
#include "base/KSStaticConstants.h"
#include "core/KSEditorServices.h"
#include "fx/KSEQV1.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSColours.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"

#include <cmath>

namespace
{
    // Indexed by filter type number, in the same order as typeItems: entry 0 is LCF and entry 5 is
    // BPF. The selector's index is stored directly as the type parameter, so reordering one table
    // without the other would mislabel filters, and reordering both would change what stored
    // values mean.
    const char* const typeTooltips[6] { "LCF", "LSF", "PF", "HSF", "HCF", "BPF" };

    const std::vector<KSImageIndexButton::Item>& typeItems()
    {
        using namespace KSKitPictures;
        // Built on first use and kept for the life of the program, so the returned reference stays
        // valid.
        static const std::vector<KSImageIndexButton::Item> items {
            { eq_type_lcf_png, eq_type_lcf_pngSize }, { eq_type_lsf_png, eq_type_lsf_pngSize },
            { eq_type_pf_png, eq_type_pf_pngSize },   { eq_type_hsf_png, eq_type_hsf_pngSize },
            { eq_type_hcf_png, eq_type_hcf_pngSize }, { eq_type_bpf_png, eq_type_bpf_pngSize },
        };
        return items;
    }

    // Takes the services pointer rather than the equaliser member because it runs while a base
    // class is being constructed, before that member is set. Without services the spectrum code
    // still gets a usable length, 2048.
    int eqFftLength (KSEditorServices* s) { return s != nullptr ? s->equaliser().fftLength() : 2048; }
}

// In editor coordinates. Grid, curve panel and GL spectrum are all placed from this rectangle,
// which keeps them aligned.
const juce::Rectangle<int> KSEQUIV1::spectrumArea { 130, 44, 1032, 211 };

// The services may be null: the processor, parameter list and equaliser pointers are then null
// too, and updateBandControls leaves the band row disabled. None of the three is owned here.
KSEQUIV1::KSEQUIV1 (KSEditorServices* s, const juce::Image& background, juce::OpenGLContext& context,
                    juce::Rectangle<int> viewport)
    : GLSubComponent (&context, background),
      MultiParametersAutomationControl (s != nullptr ? &s->parameters() : nullptr, EQParams::first, EQParams::last),
      EQGLCore (spectrumArea, viewport, eqFftLength (s)),
      processor (s != nullptr ? &s->extension() : nullptr),
      parameterList (s != nullptr ? &s->parameters() : nullptr),
      equaliser (s != nullptr ? &s->equaliser() : nullptr)
{
    using namespace KSKitPictures;
    setComponentID ("fx.eq");
    // Promises JUCE that the whole area gets covered, so nothing behind this component is painted.
    setOpaque (true);

    // The band row.
    grid.emplace();
    curvePanel.emplace (s, equaliser, false);
    // Selection changes in the panel come back through changeListenerCallback, which reloads the
    // band row.
    curvePanel->addChangeListener (this);
    typeSelector.emplace (typeItems(), nullptr, -1, this);
    typeSelector->setComponentID ("eq.typeSelector");
    typeSelector->setAlwaysOnTop (true);
    typeSelector->setVisible (false);
    for (int i = 0; i < 6; ++i)
        typeSelector->setItemTooltip (i, KSTranslations::translate (typeTooltips[i]));

    bandLabel.emplace (nullptr, 0, "bandLabel", false);
    bandLabel->setComponentID ("eq.bandLabel");
    bandLabel->setFont (KSFont ("DINPro", "Regular", 16.0f).toFont());
    bandLabel->setJustificationType (juce::Justification::centred);
    // The index given here is that of band 0. updateBandControls later moves the binding to the
    // selected band, as it does for the sliders below.
    bandEnable.emplace (this, eq_band_on_off_png, eq_band_on_off_pngSize, parameterList, EQParams::enabled);
    bandEnable->setComponentID ("eq.bandEnable");
    bandEnable->setTooltip (KSTranslations::translate ("EQOnOff"));
    // Solo has no parameter behind it: the index is -1 and the state lives in the equaliser as a
    // single solo band number, so at most one band is soloed.
    solo.emplace (this, eq_solo_png, eq_solo_pngSize, nullptr, -1);
    solo->setComponentID ("eq.solo");
    solo->setTooltip (KSTranslations::translate ("EQSolo"));
    typeButton.emplace (this);
    typeButton->setComponentID ("eq.typeButton");
    typeButton->setTooltip (KSTranslations::translate ("EQFT"));

    // Builds a band slider inside its holder and returns it, so that the caller can add range,
    // skew and suffix.
    const auto makeSlider = [&] (InplaceMember<KSTextSlider>& holder, double step, int index, const char* name,
                                 const char* id, const char* tip) {
        auto* s = holder.emplace (this, step, nullptr, 0, parameterList, index, name, false, true);
        s->setComponentID (id);
        s->setTooltip (KSTranslations::translate (tip));
        return s;
    };
    makeSlider (frequency, 1.0, EQParams::frequency, "Frequency Slider", "eq.frequency", "EQFreq")->setTextValueSuffix ("Hz");
    makeSlider (upperFrequency, 1.0, EQParams::upperFrequency, "Frequency Slider", "eq.upperFrequency", "EQFreqEx")
        ->setTextValueSuffix ("Hz");
    auto* g = makeSlider (gain, 0.1, EQParams::gain, "Gain Slider", "eq.gain", "EQGain");
    g->setRange (-18.0, 18.0, 0.1);
    g->setTextValueSuffix ("dB");
    auto* qs = makeSlider (q, 0.01, EQParams::q, "Q Slider", "eq.q", "EQQ");
    qs->setRange (0.1, 40.0, 0.01);
    // A skew of 0.1 gives most of the travel to low values. Half travel is 0.1 + 39.9 * 0.5^10,
    // about 0.14; a Q of 1 sits near 68 percent, and 90 percent of the travel gives about 14.
    qs->setSkewFactor (0.1);

    // Left unbound, unlike the sliders: comboBoxChanged works out the order parameter from the
    // selected band itself.
    orderBox.emplace (this, combo_panel_png, combo_panel_pngSize, nullptr, -1);
    orderBox->setComponentID ("eq.orderBox");
    orderBox->setTooltip (KSTranslations::translate ("EQGain"));
    // Ids start at 1 because JUCE uses 0 for no selection. The id is also the stored order, so the
    // first choice is written as 1.0.
    for (int i = 0; i < (int) EqRangeChoices.size(); ++i)
        orderBox->addItem (juce::String (EqRangeChoices[(size_t) i]), i + 1);
    removeButton.emplace (this, eq_remove_png, eq_remove_pngSize);
    removeButton->setComponentID ("eq.remove");
    removeButton->setTooltip (KSTranslations::translate ("EQRemove"));

    // The panel around it.
    eqSwitch.emplace (this, fx_on_off_png, fx_on_off_pngSize, parameterList, EQParams::eqOn);
    eqSwitch->setComponentID ("eq.switch");
    eqSwitch->setTooltip (KSTranslations::translate ("OnOff"));
    eqSwitch->addChangeListener (this);
    presetBar.emplace (parameterList, 3, nullptr, false);
    presetBar->setComponentID ("eq.presetBar");
    presetBar->setLoadButtonTooltip ("EQLoad");
    fxSwitch.emplace (this, fx_bypass_png, fx_bypass_pngSize, parameterList, EQParams::fxOn);
    fxSwitch->setComponentID ("eq.bypass");
    fxSwitch->setTooltip (KSTranslations::translate ("Bypass"));
    fxSwitch->addChangeListener (this);
    makeupFader.emplace (this, 0.1, fx_fader_thumb_png, fx_fader_thumb_pngSize, parameterList, EQParams::makeupGain);
    makeupFader->setComponentID ("eq.makeupFader");
    makeupFader->setTooltip (KSTranslations::translate ("ManuGain"));
    makeupFader->setAlwaysOnTop (true);
    // Shares its parameter with the fader above, giving one makeup gain two controls.
    auto* mv = makeupValue.emplace (this, 0.1, nullptr, 0, parameterList, EQParams::makeupGain, "EQGainMakeupVSlider", false, true);
    mv->setComponentID ("eq.makeupValue");
    mv->setTooltip (KSTranslations::translate ("ManuGain"));
    const auto meterImage = KSImageCache::getFromMemory (eq_meter_bar_png, eq_meter_bar_pngSize);
    outputMeter.emplace (meterImage, FXMeter::restDb, -60.0f, 0.0f);
    outputMeter->setComponentID ("eq.outputMeter");
    outputMeter->setTooltip (KSTranslations::translate ("OutMeter"));

    // Added without being made visible, since the selector opens only on request. It is the first
    // child, so its always-on-top flag is what keeps it above the siblings added next.
    addChildComponent (typeSelector.get());
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             grid.get(), curvePanel.get(), eqSwitch.get(), presetBar.get(), fxSwitch.get(), bandLabel.get(),
             bandEnable.get(), solo.get(), typeButton.get(), frequency.get(), upperFrequency.get(), gain.get(), q.get(),
             orderBox.get(), removeButton.get(), makeupFader.get(), makeupValue.get(), outputMeter.get() })
        addAndMakeVisible (c);

    if (equaliser != nullptr)
        equaliser->history().spectrumOn = true;
    // Must stay last: a size change calls resized at once, and that uses all the child components.
    setSize (viewport.getWidth(), viewport.getHeight());
}

// The equaliser is still used here, so it must outlive this editor. The timer stops first so that
// no tick follows, then history is switched off and the levels are cleared.
KSEQUIV1::~KSEQUIV1()
{
    stopTimer();
    if (equaliser != nullptr)
    {
        equaliser->setHistoryEnabled (false);
        equaliser->history().resetLevels();
    }
}

//==============================================================================
void KSEQUIV1::renderGL (float scale)
{
    if (context != nullptr)
        draw (*context, scale);
}

void KSEQUIV1::initGL()
{
    GLSubComponent::initGL();
    if (context != nullptr)
        initialiseShaders (*context);
}

void KSEQUIV1::releaseGL()
{
    GLSubComponent::releaseGL();
    releaseShaders();
}

//==============================================================================
void KSEQUIV1::resized()
{
    grid->setBounds (spectrumArea);
    // The curve panel is larger than the spectrum area, by 18 in width and 17 in height, and
    // starts curveMargin further left and up. Its size is written as numbers, so a change to
    // spectrumArea needs a matching change here.
    curvePanel->setBounds (spectrumArea.getX() - curveMargin, spectrumArea.getY() - curveMargin, 1050, 228);
    const auto selector = typeSelector->getIdealBounds();
    // Placed by its lower edge: whatever its height, the selector ends at y = 268, just above the
    // band row at 269.
    typeSelector->setBounds (430, 268 - selector.getHeight(), selector.getWidth(), selector.getHeight());
    fxSwitch->setBounds (85, 109, 26, 26);
    eqSwitch->setBounds (85, 161, 26, 26);
    presetBar->setBounds (5, 280, 284, 27);
    bandLabel->setBounds (464, 269, 30, 26);
    bandEnable->setBounds (492, 269, 26, 26);
    solo->setBounds (521, 269, 26, 26);
    typeButton->setBounds (550, 269, 50, 26);
    frequency->setBounds (603, 269, 60, 26);
    gain->setBounds (666, 269, 60, 26);
    // Same place as the gain slider, just as upperFrequency shares the place of q.
    // updateTypeControls shows at most one of each pair.
    orderBox->setBounds (666, 269, 60, 26);
    q->setBounds (729, 269, 60, 26);
    upperFrequency->setBounds (729, 269, 60, 26);
    removeButton->setBounds (792, 269, 26, 26);
    makeupFader->setBounds (1252, 38, 14, 229);
    makeupValue->setBounds (1242, 279, 35, 26);
    outputMeter->setBounds (1242, 40, 35, 225);
    updateBandControls();
}

// A click on the editor's own surface closes the type selector without choosing anything.
void KSEQUIV1::mouseDown (const juce::MouseEvent&)
{
    typeSelector->setVisible (false);
}

//==============================================================================
void KSEQUIV1::writeParameter (int index, float value, KSAutomationControl* from)
{
    if (processor != nullptr && index >= 0)
        processor->setParameterFromControl (index, value, from);
}

// Brings the equaliser's control side up to date first, so the point and the sum curve are
// computed from the value just written. The sum is refreshed even with no band selected.
void KSEQUIV1::refreshSelectedCurve()
{
    if (equaliser != nullptr)
        equaliser->updateControlSide();
    const int b = curvePanel->getSelectedBand();
    if (b >= 0)
        curvePanel->refreshPoint (b);
    curvePanel->refreshSumCurve();
    curvePanel->repaint();
}

// Loads the row from the selected band. Controls are bound before their values are set, because
// sliderValueChanged writes to whatever index a slider is bound to. Values are set without
// notification, so showing a band does not write its parameters back.
void KSEQUIV1::updateBandControls()
{
    const int b = curvePanel->getSelectedBand();
    const std::initializer_list<juce::Component*> row { bandLabel.get(),     bandEnable.get(), solo.get(),
                                                        typeButton.get(),    frequency.get(),  upperFrequency.get(),
                                                        gain.get(),          q.get(),          removeButton.get() };
    if (b < 0 || equaliser == nullptr)
    {
        for (auto* c : row)
            c->setEnabled (false);
        // Unbinding gives these controls a negative index, which the slider handlers and
        // writeParameter ignore.
        bandEnable->bindToParameter (-1);
        frequency->bindToParameter (-1);
        upperFrequency->bindToParameter (-1);
        gain->bindToParameter (-1);
        q->bindToParameter (-1);
        juce::Logger::writeToLog ("EQUI, controls are disabled");
        return;
    }
    juce::Logger::writeToLog ("EQUI, controls are enabled");
    for (auto* c : row)
        c->setEnabled (true);
    // Parameters of one kind lie next to each other, one per band, so base plus band finds the
    // right one: band 2 uses enabled + 2.
    bandEnable->bindToParameter (EQParams::enabled + b);
    frequency->bindToParameter (EQParams::frequency + b);
    const bool soloed = b == equaliser->getSoloBand();
    // Has to follow the loop above, which enabled gain along with the whole row. A soloed band
    // keeps gain and order locked.
    gain->setEnabled (! soloed);
    orderBox->setEnabled (! soloed);
    bandLabel->setText ("Q" + juce::String (b + 1), juce::dontSendNotification);
    bandLabel->setColour (juce::Label::textColourId, bandColour (b + 1));
    const auto s = equaliser->getBandSettings (b);
    bandEnable->setToggleState (s.enabled, juce::dontSendNotification);
    solo->setToggleState (soloed, juce::dontSendNotification);
    typeButton->setImage (typeSelector->getItemImage (s.filterType));
    frequency->setValue (s.frequency, juce::dontSendNotification);
    updateTypeControls();
    updateFrequencyTooltip();
}

// Chooses which controls the filter type needs and binds those. Cut filters show order, and Q only
// above order 1; band pass shows order and the upper frequency; the other types show gain and Q.
void KSEQUIV1::updateTypeControls()
{
    const int b = curvePanel->getSelectedBand();
    if (b < 0 || equaliser == nullptr)
        return;
    const auto s = equaliser->getBandSettings (b);
    const bool cut = EQParams::isCut (s.filterType), bandPass = s.filterType == 5;
    gain->setVisible (! cut && ! bandPass);
    orderBox->setVisible (cut || bandPass);
    upperFrequency->setVisible (bandPass);
    q->setVisible (bandPass ? false : (cut ? s.order > 1 : true));
    if (cut || bandPass)
        orderBox->setSelectedId (s.order, juce::dontSendNotification);
    if (bandPass)
    {
        // Only the visible one of the pair is rebound. The hidden one may keep an older index, so
        // its value should not be relied on until it is shown again.
        upperFrequency->bindToParameter (EQParams::upperFrequency + b);
        upperFrequency->setValue (s.frequencyEx, juce::dontSendNotification);
    }
    else
    {
        q->bindToParameter (EQParams::q + b);
        q->setValue (s.q, juce::dontSendNotification);
    }
    if (! cut && ! bandPass)
    {
        gain->bindToParameter (EQParams::gain + b);
        gain->setValue (s.gainDb, juce::dontSendNotification);
    }
}

// A band pass has two frequency sliders, so the first one's tooltip changes to tell it apart from
// the upper one.
void KSEQUIV1::updateFrequencyTooltip()
{
    const int b = curvePanel->getSelectedBand();
    const bool bandPass = b >= 0 && equaliser != nullptr && equaliser->getBandSettings (b).filterType == 5;
    frequency->setTooltip (KSTranslations::translate (bandPass ? "EQFreqLf" : "EQFreq"));
}

//==============================================================================
void KSEQUIV1::sliderDragStarted (juce::Slider* s)
{
    if (auto* control = dynamic_cast<KSAutomationControl*> (s); control != nullptr && control->getIndex() >= 0)
        parameterList->beginChangeGesture (control->getIndex());
}

void KSEQUIV1::sliderDragEnded (juce::Slider* s)
{
    if (auto* control = dynamic_cast<KSAutomationControl*> (s); control != nullptr && control->getIndex() >= 0)
        parameterList->endChangeGesture (control->getIndex());
}

void KSEQUIV1::sliderValueChanged (juce::Slider* s)
{
    auto* control = dynamic_cast<KSAutomationControl*> (s);
    if (control == nullptr || control->getIndex() < 0)
        return;
    writeParameter (control->getIndex(), (float) s->getValue(), control);
    refreshSelectedCurve();
}

void KSEQUIV1::comboBoxChanged (juce::ComboBox* box)
{
    const int b = curvePanel->getSelectedBand();
    if (box != orderBox.get() || b < 0 || box->getSelectedId() < 1)
        return;
    writeParameter (EQParams::order + b, (float) box->getSelectedId(), orderBox.get());
    refreshSelectedCurve();
    // The order decides whether Q is shown: going from 2 to 1 on a cut filter hides it.
    updateTypeControls();
}

void KSEQUIV1::buttonClicked (juce::Button* button)
{
    // Handled before the band check, because these two switches work with no band selected.
    if (button == eqSwitch.get() || button == fxSwitch.get())
    {
        auto* bound = button == eqSwitch.get() ? eqSwitch.get() : fxSwitch.get();
        writeParameter (bound->getIndex(), button->getToggleState() ? 1.0f : 0.0f, bound);
        updateMetering();
        return;
    }
    const int b = curvePanel->getSelectedBand();
    if (b < 0 || equaliser == nullptr)
        return;
    if (button == typeButton.get())
    {
        typeSelector->showWithSelection (equaliser->getBandSettings (b).filterType);
        // Raises the selector without taking keyboard focus.
        typeSelector->toFront (false);
    }
    else if (button == bandEnable.get())
    {
        // Band flags use 1 and -1, whereas the two module switches above use 1 and 0.
        writeParameter (EQParams::enabled + b, button->getToggleState() ? 1.0f : -1.0f, bandEnable.get());
        equaliser->updateControlSide();
        curvePanel->refreshSumCurve();
        curvePanel->repaint();
    }
    else if (button == solo.get())
    {
        const bool on = button->getToggleState();
        equaliser->setSoloBand (on ? b : -1);
        equaliser->updateControlSide();
        if (on)
            curvePanel->updateSoloSpan (b);
        gain->setEnabled (! on);
        orderBox->setEnabled (! on);
        curvePanel->repaint();
    }
    else if (button == removeButton.get() && equaliser->getBandSettings (b).activated)
    {
        // Removing a band only clears its activated flag; its other parameters are not written
        // here.
        writeParameter (EQParams::activated + b, -1.0f, nullptr);
        equaliser->updateControlSide();
        curvePanel->refreshPoint (b);
        curvePanel->refreshSumCurve();
        curvePanel->repaint();
        updateBandControls();
    }
}

// Applies a picked type to the selected band. Values that depend on the type are written first and
// the type itself last, so they are already in place when it changes. Changes that match neither
// branch, such as one cut type to the other, keep the band's stored values.
void KSEQUIV1::chooseType (int t)
{
    const int b = curvePanel->getSelectedBand();
    if (b < 0 || equaliser == nullptr)
        return;
    auto* from = typeSelector.get();
    const auto s = equaliser->getBandSettings (b);
    const int o = s.filterType;
    // Leaving a gain type for a cut or band pass clears the gain and starts at order 2.
    if (EQParams::isGainType (o) && (EQParams::isCut (t) || t == 5))
    {
        // The group of writes is bracketed by setInitialised false and true; an early return added
        // in between would leave the equaliser uninitialised.
        equaliser->setInitialised (false);
        writeParameter (EQParams::gain + b, 0.0f, from);
        writeParameter (EQParams::order + b, 2.0f, from);
        if (t == 5)
        {
            // Near the top the lower edge makes room for the upper one, so
            // what is stored is the band that plays.
            const float lower = juce::jmin (s.frequency, 20000.0f / 1.2001f);
            // At 1000 Hz the lower edge stays and the upper becomes 1200. At 19000 Hz the lower
            // edge is moved to about 16665.3 and the upper becomes about 19998.3, still below
            // 20000.
            if (lower < s.frequency)
                writeParameter (EQParams::frequency + b, lower, from);
            writeParameter (EQParams::upperFrequency + b, juce::jmin (20000.0f, 1.2f * lower), from);
        }
        equaliser->setInitialised (true);
    }
    else if (t == 1 || t == 3)
    {
        equaliser->setInitialised (false);
        // Picking a shelf always sets 6 dB, replacing the previous gain even when coming from the
        // other shelf.
        writeParameter (EQParams::gain + b, 6.0f, from);
        equaliser->setInitialised (true);
    }
    writeParameter (EQParams::type + b, (float) t, from);
    equaliser->updateControlSide();
    typeButton->setImage (typeSelector->getItemImage (t));
    // The soloed range depends on the band's filter, so it is recomputed when that filter changes.
    if (b == equaliser->getSoloBand())
        curvePanel->updateSoloSpan (b);
    curvePanel->refreshPoint (b);
    curvePanel->refreshSumCurve();
    curvePanel->repaint();
    updateTypeControls();
    updateFrequencyTooltip();
}

void KSEQUIV1::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == eqSwitch.get() || source == fxSwitch.get())
        updateMetering();
    else if (source == typeSelector.get())
    {
        typeSelector->setVisible (false);
        chooseType (typeSelector->selectedIndex);
    }
    else if (source == curvePanel.get())
        updateBandControls();
}

// Serves all bands at once: the index is only checked for range, then each point is refreshed. The
// control side is updated first because the activated test below reads from it.
void KSEQUIV1::parameterChanged (int index)
{
    if (equaliser == nullptr || index < EQParams::first || index > EQParams::last)
        return;
    equaliser->updateControlSide();
    const int selected = curvePanel->getSelectedBand();
    // The selected band may just have been deactivated, so another is chosen before the row is
    // loaded.
    if (selected < 0 || ! equaliser->getBandSettings (selected).activated)
        curvePanel->selectLastActiveBand();
    updateBandControls();
    for (int b = 0; b < EQParams::numBands; ++b)
        curvePanel->refreshPoint (b);
    curvePanel->refreshSumCurve();
    curvePanel->repaint();
}

//==============================================================================
bool KSEQUIV1::isMeteringWanted() const
{
    // Checks this component's own visible flag; JUCE's isVisible does not consider the parents.
    return isVisible() && parameterList != nullptr && parameterList->getParameterValue (EQParams::eqOn) > 0.5f
           && parameterList->getParameterValue (EQParams::fxOn) > 0.5f;
}

void KSEQUIV1::visibilityChanged()
{
    updateMetering();
}

// Starts or stops everything that feeds the displays. It is reached from visibility changes,
// clicks on either switch and their change messages, so it must tolerate being called repeatedly
// in the same state.
void KSEQUIV1::updateMetering()
{
    if (equaliser == nullptr)
        return;
    if (isMeteringWanted())
    {
        // The rate is cut to a whole number and a result of 0 must not reach the division. A rate
        // of 60 gives a 16 ms timer. History is enabled even if the timer is not.
        const int rate = (int) equaliser->history().displayRate;
        if (rate > 0)
            startTimer (1000 / rate);
        else
            stopTimer();
        equaliser->setHistoryEnabled (true);
        return;
    }
    // The displays are reset last, once the timer can no longer bring in new data.
    equaliser->setHistoryEnabled (false);
    stopTimer();
    resetDisplays();
}

void KSEQUIV1::resetDisplays()
{
    blankSpectra();
    // With the timer stopped no tick will ask for another frame, so the blanked spectrum needs its
    // own request.
    requestFrame();
    if (equaliser != nullptr)
        equaliser->history().resetLevels();
    outputMeter->levelLeft = outputMeter->levelRight = FXMeter::restDb;
    outputMeter->repaint();
}

void KSEQUIV1::timerCallback()
{
    if (equaliser == nullptr)
        return;
    // Frames only for what shows differently, paced by the page.
    if (pullSpectra (equaliser->history()))
        requestFrame();
    // Takes one level per side on each tick. With none ready, the meter keeps what it shows.
    if (equaliser->history().leftLevel.readyCount() > 0)
    {
        const float right = equaliser->history().rightLevel.popLevel();
        // Repaints only if setLevels reports true, which saves painting while the levels hold
        // still.
        if (outputMeter->setLevels (equaliser->history().leftLevel.popLevel(), right))
            repaintPaced (*outputMeter);
    }
}
