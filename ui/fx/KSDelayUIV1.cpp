/*
 * Runs the delay page: controls for the delay as a whole, one row of controls shared by the taps,
 * and level displays. The points panel owns the selection, and bindTapControls points the row at
 * the selected tap's parameters whenever that selection or the parameters change. Edits go from
 * the listener callbacks through the processor, while outside changes come back through
 * parameterChanged and changeListenerCallback. While metering is on, a timer moves levels from the
 * delay's rings to the bar meters and two meshes, which are drawn in renderGL. The rings belong to
 * the delay, so it must outlive the page.
 */
#include "ui/fx/KSDelayUIV1.h"
#include "base/KSTranslations.h"

#include "base/KSPluginExtAPI.h"
#include "base/MusicalVocabulary.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSColours.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"

#include <KSKitPictures.h>

#include <cmath>

// Expands to two arguments, the data and its size, and so fills two parameters of a call:
// delay_grid becomes KSKitPictures::delay_grid_png, KSKitPictures::delay_grid_pngSize.
#define ZUNO_PICTURE(name) KSKitPictures::name##_png, KSKitPictures::name##_pngSize

namespace
{
    // A free function, because the constructor's initialiser list needs the result for a base
    // class before the page's own members exist. A missing list or effects module gives null.
    KSDelayV1* delayOf (KFGParameterList* list)
    {
        return list != nullptr && list->fxModule != nullptr ? &list->fxModule->delay : nullptr;
    }

    // Gives the control's broadcaster address, so that it can be compared with the source of a
    // change callback.
    juce::ChangeBroadcaster* delayBroadcasterOf (KSAutomationControl* c) { return c; }

    // A cross-cast at run time: it gives null for a null pointer and for a component that is no
    // automation control, and most callers test for that.
    KSAutomationControl* delayControlOf (juce::Component* c) { return dynamic_cast<KSAutomationControl*> (c); }

    // Equal to the lower end of the meters' -60 to 0 range, so a meter starts and is reset with an
    // empty bar.
    constexpr float delayMeterFloorDb = -60.0f;
}

//==============================================================================
DelayUICore::DelayUICore (KSPluginExtAPI* p, KFGParameterList* list, KSDelayV1* d)
    : MultiParametersAutomationControl (list, firstTapParameter, lastTapParameter),
      coreProcessor (p),
      coreParameterList (list),
      coreDelay (d)
{
    // The metering flag waits for the first metering decision: an editor
    // that is never shown must not leave the delay filling its rings.
}

DelayUICore::~DelayUICore() = default;

//==============================================================================
KSDelayUIV1::KSDelayUIV1 (KSPluginExtAPI* p, KFGParameterList* list, const juce::Image& background,
                          OpenGLComponent* owner, juce::Rectangle<int>)
    : GLSubComponent (owner != nullptr ? &owner->openGLContext : nullptr, background),
      DelayUICore (p, list, delayOf (list)),
      DelayGLCore ({ 0, 0, background.isValid() ? background.getWidth() / 2 : editorWidth,
                     background.isValid() ? background.getHeight() / 2 : editorHeight },
                   list != nullptr ? list->getParameterValue (sendParameter) : 0.0f),
      processor (p),
      parameterList (list),
      delay (delayOf (list)),
      glOwner (owner)
{
    setOpaque (true);
    setComponentID ("fx.delay");

    // The six pointers are set together or not at all, which is why timerCallback tests only the
    // first of them.
    if (delay != nullptr)
    {
        inputLeftRing = &delay->inputLeft;
        inputRightRing = &delay->inputRight;
        sendLeftRing = &delay->sendLeft;
        sendRightRing = &delay->sendRight;
        reverbLeftRing = &delay->reverbSendLeft;
        reverbRightRing = &delay->reverbSendRight;
    }

    // The bypass switch reads the other way round from its name: isMeteringWanted needs its
    // parameter on, so toggled on means that the effects are running.
    auto* bypass = bypassButton.emplace (this, ZUNO_PICTURE (delay_bypass), list, bypassParameter);
    auto* onOff = onOffButton.emplace (this, ZUNO_PICTURE (delay_on_off), list, delayOnParameter);
    const auto meterImage = KSImageCache::getFromMemory (ZUNO_PICTURE (delay_meter));
    const auto reverbMeterImage = KSImageCache::getFromMemory (ZUNO_PICTURE (delay_meter_reverb));
    inputMeter.emplace (meterImage, delayMeterFloorDb, -60.0f, 0.0f);
    sendMeter.emplace (meterImage, delayMeterFloorDb, -60.0f, 0.0f);
    reverbSendMeter.emplace (reverbMeterImage, delayMeterFloorDb, -60.0f, 0.0f);
    // Each of the two sends has a fader and a text field on the same parameter index.
    sendFader.emplace (this, 0.1, ZUNO_PICTURE (delay_fader_thumb), list, sendParameter);
    sendValue.emplace (this, 0.1, nullptr, 0, list, sendParameter, "sendAllVSlider", false, false);
    reverbSendFader.emplace (this, 0.1, ZUNO_PICTURE (delay_fader_thumb), list, reverbSendParameter);
    reverbSendValue.emplace (this, 0.1, nullptr, 0, list, reverbSendParameter, "sendReverbVSlider", false, false);
    bypass->setTooltip (KSTranslations::translate ("Bypass"));
    onOff->setTooltip (KSTranslations::translate ("OnOff"));
    inputMeter->setTooltip (KSTranslations::translate ("InMeter"));
    sendMeter->setTooltip (KSTranslations::translate ("SendMeter"));
    reverbSendMeter->setTooltip (KSTranslations::translate ("SendReverbMeter"));
    sendFader->setTooltip (KSTranslations::translate ("DelaySendAll"));
    sendValue->setTooltip (KSTranslations::translate ("DelaySendAll"));
    reverbSendFader->setTooltip (KSTranslations::translate ("DelaySendReverb"));
    reverbSendValue->setTooltip (KSTranslations::translate ("DelaySendReverb"));

    presetBar.emplace (list, 2, nullptr, false);
    presetBar->setLoadButtonTooltip ("EchoLoad");

    pointsPanel.emplace (p, list);
    // The panel reports a new selection through this listener, and the tap row is then bound
    // again.
    pointsPanel->addChangeListener (this);

    auto* grid = gridBox.emplace (this, ZUNO_PICTURE (delay_grid), list, gridParameter);
    grid->setTooltip (KSTranslations::translate ("DelayGrid"));
    // A JUCE combo box uses id 0 for no selection, so ids run one above the parameter's value:
    // value 0 is id 1 and value 17 is id 18. comboBoxChanged subtracts the 1 again.
    for (int i = 0; i < 18; ++i)
        grid->addItem (juce::String ("1/") + DelayNoteNames[i], i + 1);
    // Without notification, since merely opening the page must not write the grid parameter.
    if (list != nullptr)
        grid->setSelectedId (list->getIntValue (gridParameter) + 1, juce::dontSendNotification);

    setInterceptsMouseClicks (true, true);

    pointName.emplace (nullptr, 0, "PointName", false);
    pointName->setFont (KSFont ("DINPro", "Regular", 16.0f).toFont());
    // The row's controls are created on the first tap's parameters as placeholders;
    // bindTapControls below moves them to the selected tap or unbinds them.
    tapOnOff.emplace (this, ZUNO_PICTURE (delay_tap_on), list, switchBase);
    tapOnOff->setTooltip (KSTranslations::translate ("DelayOnOff"));
    panImage.emplace (ZUNO_PICTURE (delay_pan_icon), "PanImage", false);
    panSlider.emplace (this, 1.0, nullptr, 0, list, panBase, "PAN Slider", false, false);
    panSlider->setTooltip (KSTranslations::translate ("DelayPan"));
    feedbackImage.emplace (ZUNO_PICTURE (delay_feedback_icon), "FeedbackImage", false);
    feedbackSlider.emplace (this, 1.0, nullptr, 0, list, feedbackBase, "Feedback Slider", false, false);
    feedbackSlider->setTooltip (KSTranslations::translate ("DelayFB"));
    lowCutSwitch.emplace (this, ZUNO_PICTURE (delay_low_cut), list, lowCutOnBase);
    lowCutSwitch->setTooltip (KSTranslations::translate ("DelayLCFSwitch"));
    lowCutSlider.emplace (this, 5.0, nullptr, 0, list, lowCutFreqBase, "Lowcut Freq Slider", false, false);
    lowCutSlider->setTooltip (KSTranslations::translate ("DelayLCFFreq"));
    highCutSwitch.emplace (this, ZUNO_PICTURE (delay_high_cut), list, highCutOnBase);
    highCutSwitch->setTooltip (KSTranslations::translate ("DelayHCFSwitch"));
    highCutSlider.emplace (this, 50.0, nullptr, 0, list, highCutFreqBase, "Highcut Freq Slider", false, false);
    highCutSlider->setTooltip (KSTranslations::translate ("DelayHCFFreq"));
    // Removal has no parameter of its own here. buttonClicked turns the click into a write to the
    // selected tap's activation parameter.
    removeButton.emplace (this, ZUNO_PICTURE (delay_remove));
    removeButton->setUseHoverOverlay (false);
    removeButton->setTooltip (KSTranslations::translate ("DelayRemove"));
    timeSlider.emplace (this, 1.0, nullptr, 0, list, timeBase, "Delay Time Slider", false, false);
    timeSlider->setTooltip (KSTranslations::translate ("DelayTime"));
    tempoSlider.emplace (this, 1.0, nullptr, 0, list, tempoParameter, "Delay BPM Slider", false, false);
    tempoSlider->setTooltip (KSTranslations::translate ("BPM"));
    // Under tempo sync the field is disabled but still has to show the tempo in force.
    tempoSlider->showValueWhenDisabled = true;
    syncButton.emplace (this, ZUNO_PICTURE (delay_sync), list, syncParameter);
    syncButton->setTooltip (KSTranslations::translate ("BPMSync"));
    sendLockButton.emplace (this, ZUNO_PICTURE (delay_send_lock), nullptr, -1);
    sendLockButton->setTooltip (KSTranslations::translate ("DelaySendLock"));
    // The lock's only state is this toggle, which buttonClicked copies to the delay, so a click
    // has to flip it.
    sendLockButton->setClickingTogglesState (true);
    volumeImage.emplace (ZUNO_PICTURE (delay_volume_icon), "VolumeLabel", false);
    volumeSlider.emplace (this, 0.1, nullptr, 0, list, volumeBase, "VolumeGainSlider", false, false);
    volumeSlider->setTooltip (KSTranslations::translate ("DelayVolGain"));

    // The ranges must be set before bindTapControls loads values, because a JUCE slider forces a
    // value into its range and onto its step: with a start of 20 and steps of 5, a low cut of 133
    // would become 135.
    panSlider->setRange (-100.0, 100.0, 1.0);
    lowCutSlider->setRange (20.0, 800.0, 5.0);
    highCutSlider->setRange (1200.0, 20000.0, 50.0);
    feedbackSlider->setRange (0.0, 95.0, 1.0);
    volumeSlider->setRange (-60.0, 6.0, 0.1);
    timeSlider->setRange (1.0, 8.0, 1.0);

    // The lock is no parameter: every new editor starts unlocked and says so.
    sendLockButton->setToggleState (false, juce::dontSendNotification);
    if (delay != nullptr)
        delay->sendLock = sendLockButton->getToggleState();

    // Needs the points panel and the complete row. It runs before the children are shown, so the
    // row first appears with the selected tap's values, or disabled.
    bindTapControls();

    // The order of the table is the stacking order. The send fader lies inside the input meter's
    // bounds and the reverb send fader inside the reverb meter's, so both must follow the meters
    // to be drawn over them and to receive the mouse.
    const struct
    {
        juce::Component* child;
        const char* id;
    } children[] {
        { bypass, "delay.bypass" },
        { onOff, "delay.onOff" },
        { inputMeter.get(), "delay.inputMeter" },
        { sendMeter.get(), "delay.sendMeter" },
        { reverbSendMeter.get(), "delay.reverbSendMeter" },
        { sendFader.get(), "delay.sendFader" },
        { sendValue.get(), "delay.sendValue" },
        { reverbSendFader.get(), "delay.reverbSendFader" },
        { reverbSendValue.get(), "delay.reverbSendValue" },
        { presetBar.get(), "delay.presetBar" },
        { pointsPanel.get(), "delay.pointsPanel" },
        { grid, "delay.grid" },
        { tempoSlider.get(), "delay.tempo" },
        { syncButton.get(), "delay.sync" },
    };
    for (const auto& c : children)
    {
        c.child->setComponentID (c.id);
        addAndMakeVisible (c.child);
    }

    // With sync on, the field shows the tempo from the list, rounded (127.6 appears as 128), and
    // cannot be edited. Setting it silently keeps that figure from overwriting the stored tempo
    // parameter.
    if (syncButton->getToggleState())
    {
        tempoSlider->setValue (std::round (list->tempoBpm), juce::dontSendNotification);
        tempoSlider->setEnabled (false);
    }

    const struct
    {
        juce::Component* child;
        const char* id;
    } tapRow[] {
        { pointName.get(), "delay.pointName" },
        { tapOnOff.get(), "delay.tapOnOff" },
        { panImage.get(), "delay.panImage" },
        { panSlider.get(), "delay.pan" },
        { feedbackImage.get(), "delay.feedbackImage" },
        { feedbackSlider.get(), "delay.feedback" },
        { lowCutSwitch.get(), "delay.lowCutSwitch" },
        { lowCutSlider.get(), "delay.lowCut" },
        { highCutSwitch.get(), "delay.highCutSwitch" },
        { highCutSlider.get(), "delay.highCut" },
        { removeButton.get(), "delay.remove" },
        { timeSlider.get(), "delay.time" },
        { sendLockButton.get(), "delay.sendLock" },
        { volumeImage.get(), "delay.volumeImage" },
        { volumeSlider.get(), "delay.volume" },
    };
    // The row stays visible with no tap selected; bindTapControls only disables it.
    for (const auto& c : tapRow)
    {
        c.child->setComponentID (c.id);
        addAndMakeVisible (c.child);
    }
    setEnabled (true);
    // A JUCE component starts out invisible, so metering does not begin here but in
    // visibilityChanged.
    setSize (editorWidth, editorHeight);
}

KSDelayUIV1::~KSDelayUIV1()
{
    // The flag goes down first, so that the delay stops feeding the rings before they are emptied
    // below.
    if (delay != nullptr)
        delay->meteringOn = false;
    stopTimer();
    // The rings are emptied from the reader's side only.
    if (delay != nullptr)
        delay->resetMeters();
    // This has to happen while the panel still exists, since the resets below destroy it.
    pointsPanel->removeChangeListener (this);
    // The children go in reverse order of construction.
    volumeSlider.reset();
    // Spelling the order out makes it independent of how the members are declared. A new child's
    // reset belongs at the spot that mirrors its emplace call.
    volumeImage.reset();
    sendLockButton.reset();
    syncButton.reset();
    tempoSlider.reset();
    timeSlider.reset();
    removeButton.reset();
    highCutSlider.reset();
    highCutSwitch.reset();
    lowCutSlider.reset();
    lowCutSwitch.reset();
    feedbackSlider.reset();
    feedbackImage.reset();
    panSlider.reset();
    panImage.reset();
    tapOnOff.reset();
    pointName.reset();
    gridBox.reset();
    pointsPanel.reset();
    presetBar.reset();
    reverbSendValue.reset();
    reverbSendFader.reset();
    sendValue.reset();
    sendFader.reset();
    reverbSendMeter.reset();
    sendMeter.reset();
    inputMeter.reset();
    onOffButton.reset();
    bypassButton.reset();
}

// Positions are fixed pixels except for the two value fields, which hang from the bottom edge:
// starting at h - 31 with a height of 26, they end 5 pixels above it.
void KSDelayUIV1::resized()
{
    const int h = getHeight();
    bypassButton->setBounds (85, 109, 26, 26);
    onOffButton->setBounds (85, 161, 26, 26);
    inputMeter->setBounds (1150, 40, 35, 225);
    sendMeter->setBounds (1242, 40, 35, 225);
    reverbSendMeter->setBounds (1196, 40, 35, 225);
    // The fader covers x 1161 to 1175, within the input meter's 1150 to 1185, so the meter serves
    // as its track.
    sendFader->setBounds (1161, 38, 14, 229);
    sendValue->setBounds (1150, h - 31, 35, 26);
    reverbSendFader->setBounds (1207, 38, 14, 229);
    reverbSendValue->setBounds (1196, h - 31, 35, 26);
    presetBar->setBounds (5, 280, 284, 27);
    pointsPanel->setBounds (416, 33, 420, 219);
    gridBox->setBounds (936, 232, 60, 26);
    tempoSlider->setBounds (284, 232, 60, 26);
    syncButton->setBounds (255, 232, 26, 26);
    pointName->setBounds (332, 269, 30, 26);
    tapOnOff->setBounds (360, 269, 26, 26);
    // From here on the tap row keeps 3 pixels between an icon or switch and its field and 6
    // between groups: the time field ends at 452, the volume icon starts at 458 and ends at 484,
    // and its field starts at 487.
    timeSlider->setBounds (392, 269, 60, 26);
    volumeImage->setBounds (458, 269, 26, 26);
    volumeSlider->setBounds (487, 269, 60, 26);
    panImage->setBounds (553, 269, 26, 26);
    panSlider->setBounds (582, 269, 60, 26);
    feedbackImage->setBounds (648, 269, 26, 26);
    feedbackSlider->setBounds (677, 269, 60, 26);
    lowCutSwitch->setBounds (743, 269, 26, 26);
    lowCutSlider->setBounds (772, 269, 60, 26);
    highCutSwitch->setBounds (838, 269, 26, 26);
    highCutSlider->setBounds (867, 269, 60, 26);
    removeButton->setBounds (933, 269, 26, 26);
    sendLockButton->setBounds (1251, 283, 18, 18);
}

// Returns the nine controls that follow the selected tap, the same set that bindTapControls binds.
// The remove button and the send lock are absent because they are bound to no tap parameter. The
// pointers still belong to the page.
std::vector<KSAutomationControl*> KSDelayUIV1::tapControls()
{
    return { tapOnOff.get(),     panSlider.get(),     feedbackSlider.get(), lowCutSwitch.get(), lowCutSlider.get(),
             highCutSwitch.get(), highCutSlider.get(), timeSlider.get(),     volumeSlider.get() };
}

// Points the shared row at the selected tap. Each kind of tap parameter occupies consecutive
// indices, so a control's index is its base plus the tap: for tap 2 the pan slider gets panBase +
// 2. A negative selection means no tap.
void KSDelayUIV1::bindTapControls()
{
    const int t = pointsPanel->getSelectedTap();
    const std::pair<KSAutomationControl*, int> bound[] {
        { tapOnOff.get(), switchBase },          { panSlider.get(), panBase },
        { feedbackSlider.get(), feedbackBase },  { lowCutSwitch.get(), lowCutOnBase },
        { lowCutSlider.get(), lowCutFreqBase },  { highCutSwitch.get(), highCutOnBase },
        { highCutSlider.get(), highCutFreqBase }, { timeSlider.get(), timeBase },
        { volumeSlider.get(), volumeBase },
    };
    juce::Component* row[] { pointName.get(),     tapOnOff.get(),     panSlider.get(),     feedbackSlider.get(),
                             lowCutSwitch.get(),  lowCutSlider.get(), highCutSwitch.get(), highCutSlider.get(),
                             timeSlider.get(),    volumeSlider.get() };
    // Done before the early return, so that an empty selection greys the row out. The name label
    // is in this list but not among the bound controls, as it has no parameter.
    for (auto* c : row)
        c->setEnabled (t >= 0);
    if (t < 0)
    {
        for (const auto& b : bound)
            b.first->bindToParameter (-1);
        return;
    }
    // The indices are changed before any value is loaded, so a control never shows the new tap's
    // value while it still refers to the old one.
    for (const auto& b : bound)
        b.first->bindToParameter (b.second + t);
    pointName->setText (pointsPanel->getPointName (t), juce::dontSendNotification);
    pointName->setColour (juce::Label::textColourId, bandColour (t));
    // Values are loaded without notification; otherwise selecting a tap would send its own
    // settings back as edits.
    for (const auto& b : bound)
    {
        const float v = parameterList->getParameterValue (b.second + t);
        // Buttons and sliders share only the control base, so the cast picks the way to set them.
        // Switches are stored as 1 or -1, and 0.5 separates the two.
        if (auto* button = dynamic_cast<juce::Button*> (b.first))
            button->setToggleState (v > 0.5f, juce::dontSendNotification);
        else if (auto* slider = dynamic_cast<juce::Slider*> (b.first))
            slider->setValue (v, juce::dontSendNotification);
    }
}

bool KSDelayUIV1::isMeteringWanted() const
{
    // Only the page's own visible flag counts here, not whether its parents are showing.
    return isVisible() && parameterList->isOn (delayOnParameter) && parameterList->isOn (bypassParameter);
}

void KSDelayUIV1::updateMetering()
{
    if (isMeteringWanted())
    {
        // A timer that is already running just starts its interval anew, so repeated calls do no
        // harm.
        startTimer (meterMs);
        if (delay != nullptr)
            delay->meteringOn = true;
    }
    else
    {
        // The delay is told to stop before resetDisplays empties the rings, and the timer is
        // stopped so that no tick brings the old picture back.
        if (delay != nullptr)
            delay->meteringOn = false;
        stopTimer();
        resetDisplays();
    }
}

void KSDelayUIV1::visibilityChanged()
{
    // A newly built page starts its metering here, when its owner first shows it.
    updateMetering();
}

void KSDelayUIV1::resetDisplays()
{
    leftMesh.flatten();
    rightMesh.flatten();
    // Stays set until timerCallback receives the next levels, which clears it and forces a frame.
    hidden = true;
    for (auto* m : { inputMeter.get(), sendMeter.get(), reverbSendMeter.get() })
    {
        // Assigned directly and repainted at once, without the change test and pacing used in a
        // tick.
        m->levelLeft = m->levelRight = delayMeterFloorDb;
        m->repaint();
    }
    // Reader side only: the audio thread may be writing these rings right now.
    if (delay != nullptr)
        delay->resetMeters();
    // Requested from the context directly, because with the timer stopped no later tick would ask
    // for the frame that shows the flattened meshes.
    if (glOwner != nullptr)
        glOwner->openGLContext.triggerRepaint();
}

void KSDelayUIV1::timerCallback()
{
    // Only the left input ring is asked whether data is ready, and the other five are then read in
    // the same tick. With nothing ready the displays keep their last state.
    if (inputLeftRing == nullptr || inputLeftRing->readyCount() <= 0)
        return;
    const float inL = inputLeftRing->popLevel();
    const float inR = inputRightRing->popLevel();
    // Each pair holds the echo's level first and its send gain second.
    float sendL[2], sendR[2];
    sendLeftRing->popLevelPair (sendL);
    sendRightRing->popLevelPair (sendR);
    const float revL = reverbLeftRing->popLevel();
    const float revR = reverbRightRing->popLevel();

    // The exchange reads and clears the flag in one atomic step. The old value is kept because the
    // first levels after a reset need a frame even if neither mesh moved.
    const bool wasHidden = hidden.exchange (false);
    // Both half-discs take out the left echo's send gain.
    const bool leftMoved = pushLevel (leftMesh, sendL[0], sendL[1]);
    // Both pushes are stored in variables before they are combined. Written inside the || below, a
    // moved left mesh would skip the update of the right one.
    const bool rightMoved = pushLevel (rightMesh, sendR[0], sendL[1]);

    // Frames only for what shows differently, paced by the page.
    const std::pair<FXMeter*, std::pair<float, float>> meters[] { { inputMeter.get(), { inL, inR } },
                                                                { sendMeter.get(), { sendL[0], sendR[0] } },
                                                                { reverbSendMeter.get(), { revL, revR } } };
    // setLevels reports whether the bar has to be drawn again, so steady levels cost no repaint.
    for (const auto& [m, levels] : meters)
        if (m->setLevels (levels.first, levels.second))
            repaintPaced (*m);
    if (wasHidden || leftMoved || rightMoved)
        requestFrame();
}

// Off is written as -1, not 0. The button must be an automation control, since the cast is not
// tested; the callers pass only bound switches.
void KSDelayUIV1::writeSwitch (juce::Button* b)
{
    processor->setParameterFromControl (delayControlOf (b)->getIndex(), b->getToggleState() ? 1.0f : -1.0f, delayControlOf (b));
}

void KSDelayUIV1::buttonClicked (juce::Button* b)
{
    if (b == onOffButton.get() || b == bypassButton.get())
    {
        // The write comes first because updateMetering reads the parameter list and not the
        // button.
        writeSwitch (b);
        updateMetering();
    }
    else if (b == sendLockButton.get())
    {
        // The lock goes straight to the delay's flag: there is no parameter to write and no host
        // to inform.
        if (delay != nullptr)
            delay->sendLock = b->getToggleState();
    }
    else if (b == syncButton.get())
    {
        writeSwitch (b);
        const bool sync = b->getToggleState();
        // With a list tempo of 127.6 and a stored tempo of 90, switching sync on shows 128 and
        // switching it off brings 90 back. The stored value survives because the field is set
        // without notification.
        const double tempo = sync ? parameterList->tempoBpm.load() : (double) parameterList->getParameterValue (tempoParameter);
        tempoSlider->setValue (std::round (tempo), juce::dontSendNotification);
        tempoSlider->setEnabled (! sync);
    }
    else if (const int t = pointsPanel->getSelectedTap(); t >= 0)
    {
        if (b == tapOnOff.get() || b == lowCutSwitch.get() || b == highCutSwitch.get())
        {
            if (delayControlOf (b)->getIndex() >= 0)
                writeSwitch (b);
        }
        else if (b == removeButton.get())
        {
            // Removing a tap only writes its activation parameter as off; its pan, time and other
            // values are not touched here. No control stands for that parameter, hence the null
            // sender.
            processor->setParameterFromControl (activatedBase + t, -1.0f, nullptr);
            pointsPanel->refreshPoint (t);
            // Bound again after the panel's refresh, so the row follows the selection as it stands
            // once the tap is gone.
            bindTapControls();
        }
    }
}

void KSDelayUIV1::sliderValueChanged (juce::Slider* s)
{
    auto* control = delayControlOf (s);
    const int index = control != nullptr ? control->getIndex() : -1;
    // The index of an unbound slider is -1 and falls outside this range. Sync lies within it but
    // is a switch, which buttonClicked writes.
    if (index >= tempoParameter && index <= lastTapParameter && index != syncParameter)
        processor->setParameterFromControl (index, (float) s->getValue(), control);
    const int t = pointsPanel->getSelectedTap();
    // Pan and time are the two row sliders whose changes also have to be shown on the tap's point
    // in the panel.
    if (t >= 0 && (s == panSlider.get() || s == timeSlider.get()))
        pointsPanel->refreshPoint (t);
}

void KSDelayUIV1::sliderDragStarted (juce::Slider* s)
{
    // An unbound slider reports -1, which must not be passed on as a parameter.
    if (auto* control = delayControlOf (s); control != nullptr && control->getIndex() >= 0)
        parameterList->beginChangeGesture (control->getIndex());
}

void KSDelayUIV1::sliderDragEnded (juce::Slider* s)
{
    // The same test as at the start of the drag, so a slider that opened no gesture for want of a
    // parameter ends none.
    if (auto* control = delayControlOf (s); control != nullptr && control->getIndex() >= 0)
        parameterList->endChangeGesture (control->getIndex());
}

void KSDelayUIV1::comboBoxChanged (juce::ComboBox* box)
{
    // Id 0 means that nothing is selected and would be written as -1, so it is skipped. Otherwise
    // id 1 becomes value 0.
    if (box == gridBox.get() && box->getSelectedId() > 0)
        processor->setParameterFromControl (gridParameter, (float) (box->getSelectedId() - 1), gridBox.get());
}

// Brings the page in line with changes made outside its own callbacks. No branch writes a
// parameter, so a change cannot echo back as an edit.
void KSDelayUIV1::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == delayBroadcasterOf (onOffButton.get()) || source == delayBroadcasterOf (bypassButton.get()))
        updateMetering();
    else if (source == delayBroadcasterOf (gridBox.get()))
        gridBox->hidePopup();
    else if (source == pointsPanel.get())
        bindTapControls();
    else if (source == delayBroadcasterOf (syncButton.get()))
    {
        refreshTempoSlider();
        // A preset or automation switching sync leaves the field as a click would.
        tempoSlider->setEnabled (! syncButton->getToggleState());
    }
}

void KSDelayUIV1::parameterChanged (int)
{
    // The index is ignored: a change to one tap parameter refreshes the whole row and the points.
    parametersChanged();
}

void KSDelayUIV1::parametersChanged()
{
    const int t = pointsPanel->getSelectedTap();
    // If the selected tap is gone or switched inactive, for example by a preset, another selection
    // is made before the row is bound, so that the row does not edit a removed tap.
    if (t < 0 || ! pointsPanel->isTapActive (t))
        pointsPanel->selectLastActiveTap();
    bindTapControls();
    // The points of all six taps, 0 to 5, are refreshed, since the change may concern a tap that
    // is not selected.
    for (int i = 0; i < 6; ++i)
        pointsPanel->refreshPoint (i);
}

void KSDelayUIV1::refreshTempoSlider()
{
    // The button decides, not the sync parameter, so the button must already show the new state
    // when this is called.
    const bool sync = syncButton->getToggleState();
    const double tempo = sync ? parameterList->tempoBpm.load() : (double) parameterList->getParameterValue (tempoParameter);
    tempoSlider->setValue (std::round (tempo), juce::dontSendNotification);
}

void KSDelayUIV1::renderGL (float)
{
    // The scale argument goes unused: the display's size was fixed from the background when the
    // page was built.
    drawLevelDisplay();
}

void KSDelayUIV1::initGL()
{
    // The base comes first, and releaseGL undoes the two steps in reverse. Without an owner there
    // is no context to build the shaders in.
    GLSubComponent::initGL();
    if (glOwner != nullptr)
        initialiseShaders (glOwner->openGLContext);
}

void KSDelayUIV1::releaseGL()
{
    // The shaders belong to the GL context, so they are released before the base lets go of its
    // side.
    releaseShaders();
    GLSubComponent::releaseGL();
}
