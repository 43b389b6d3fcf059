/*
 * Builds and runs the reverb editor, tying its controls to the parameter list, the plugin
 * processor and the reverb itself. User input arrives through the slider and button callbacks,
 * which write parameters and then refresh what depends on them; changes announced by the controls
 * come back through changeListenerCallback. Two timers run beside this: the editor's own moves
 * levels from the reverb's rings to the meters, and the follower re-analyses the impulse response
 * after a change. Both use child controls, so the children are built before the first resize and
 * released only after both timers have stopped.
 */
#include "ui/fx/KSReverbUIV1.h"
#include "base/KSTranslations.h"

#include "ui/kit/OpenGLComponent.h"

#include "base/KSPluginExtAPI.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include <KSKitPictures.h>

// Expands to two arguments, the picture's data and its size, so one use fills two constructor
// parameters or two fields of a table row.
#define ZUNO_PICTURE(name) KSKitPictures::name##_png, KSKitPictures::name##_pngSize

namespace
{
    constexpr float reverbMeterFloorDb = -60.0f;
    constexpr juce::uint32 roomNameColour = 0xff00b0ec;
    constexpr int roomRadioGroup = 195;

    KSAutomationControl* reverbControlOf (juce::Component* c) { return dynamic_cast<KSAutomationControl*> (c); }
    // The ChangeBroadcaster base of a control may sit at another address than its Component base,
    // so a change source has to be compared after this conversion.
    juce::ChangeBroadcaster* reverbBroadcasterOf (juce::Component* c) { return reverbControlOf (c); }
}

KSReverbUIV1::KSReverbUIV1 (KSPluginExtAPI* p, KFGParameterList* list, const juce::Image& background)
    : KSAutomationControl (list, roomParameter), processor (p), parameterList (list), primaryBackground (background)
{
    setOpaque (true);
    setComponentID ("fx.reverb");
    // Without a module, reverb and the four rings stay null together; the metering, spectrum and
    // lock code tests for that.
    if (list != nullptr && list->fxModule != nullptr)
    {
        reverb = &list->fxModule->reverb;
        // timerCallback relies on this order: indices 0 and 1 feed the input meter, 2 and 3 the
        // output meter.
        rings = { &reverb->inputLeft, &reverb->inputRight, &reverb->outputLeft, &reverb->outputRight };
    }

    const auto meterImage = KSImageCache::getFromMemory (ZUNO_PICTURE (reverb_meter));
    inputMeter.emplace (meterImage, reverbMeterFloorDb, -60.0f, 0.0f);
    outputMeter.emplace (meterImage, reverbMeterFloorDb, -60.0f, 0.0f);
    inputMeter->setTooltip (KSTranslations::translate ("InMeter"));
    outputMeter->setTooltip (KSTranslations::translate ("OutMeter"));
    presetBar.emplace (list, 4, nullptr, false);
    presetBar->setLoadButtonTooltip ("RevLoad");
    bypassButton.emplace (this, ZUNO_PICTURE (reverb_bypass), list, bypassParameter);
    bypassButton->setTooltip (KSTranslations::translate ("Bypass"));
    sizeKnob.emplace (this, 1.0, ZUNO_PICTURE (reverb_size_knob), list, sizeParameter);
    sizeKnob->setTooltip (KSTranslations::translate ("ReverbRoomSize"));
    preDelayKnob.emplace (this, 1.0, ZUNO_PICTURE (reverb_size_knob), list, preDelayParameter);
    preDelayKnob->setTooltip (KSTranslations::translate ("ReverbPreDelay"));
    trebleKnob.emplace (this, 0.1, ZUNO_PICTURE (reverb_gain_knob), list, trebleParameter);
    trebleKnob->setTooltip (KSTranslations::translate ("ReverbTrebleGain"));
    bassKnob.emplace (this, 0.1, ZUNO_PICTURE (reverb_gain_knob), list, bassParameter);
    bassKnob->setTooltip (KSTranslations::translate ("ReverbBassGain"));
    onOffButton.emplace (this, ZUNO_PICTURE (reverb_on_off), list, onParameter);
    onOffButton->setTooltip (KSTranslations::translate ("OnOff"));

    // The row index is the room type: buttonClicked writes it to roomParameter and
    // updateRoomDisplay compares against it, so the order must match the first four roomNames. Row
    // 2, for instance, is the hall.
    const struct
    {
        const char* data;
        int size;
        const char* tip;
    } rooms[4] { { ZUNO_PICTURE (reverb_room), "ReverbRoom" },
                 { ZUNO_PICTURE (reverb_small_hall), "ReverbSHall" },
                 { ZUNO_PICTURE (reverb_hall), "ReverbHall" },
                 { ZUNO_PICTURE (reverb_large_hall), "ReverbLHall" } };
    for (size_t i = 0; i < 4; ++i)
    {
        auto* b = roomButtons[i].emplace (this, rooms[i].data, rooms[i].size);
        b->setTooltip (KSTranslations::translate (rooms[i].tip));
        b->setRadioGroupId (roomRadioGroup, juce::dontSendNotification);
        b->setComponentID ("reverb.room." + juce::String ((int) i));
    }

    roomName.emplace (nullptr, 0, "RoomName", false);
    roomName->setFont (KSFont ("DINPro", "Regular", 16.0f).toFont());
    roomName->setJustificationType (juce::Justification::centred);
    roomName->setColour (juce::Label::textColourId, juce::Colour (roomNameColour));
    preDelayIcon.emplace (ZUNO_PICTURE (reverb_pre_delay_icon), "PreDelayIcon", false);

    sizeSlider.emplace (this, 1.0, nullptr, 0, list, sizeParameter, "SizeSlider", false, false);
    sizeSlider->setTooltip (KSTranslations::translate ("ReverbRoomSize"));
    preDelaySlider.emplace (this, 1.0, nullptr, 0, list, preDelayParameter, "PreDelaySlider", false, false);
    preDelaySlider->setTooltip (KSTranslations::translate ("ReverbPreDelay"));
    preDelaySlider->setTextValueSuffix ("ms");
    bassSlider.emplace (this, 0.1, nullptr, 0, list, bassParameter, "BassSlider", false, false);
    bassSlider->setTooltip (KSTranslations::translate ("ReverbBassGain"));
    bassSlider->setTextValueSuffix ("dB");
    trebleSlider.emplace (this, 0.1, nullptr, 0, list, trebleParameter, "TrebleSlider", false, false);
    trebleSlider->setTooltip (KSTranslations::translate ("ReverbTrebleGain"));
    trebleSlider->setTextValueSuffix ("dB");
    sendFader.emplace (this, 0.1, ZUNO_PICTURE (reverb_fader_thumb), list, sendParameter);
    sendFader->setTooltip (KSTranslations::translate ("ReverbSendLevel"));
    sendSlider.emplace (this, 0.1, nullptr, 0, list, sendParameter, "SendSlider", false, false);
    sendSlider->setTooltip (KSTranslations::translate ("ReverbSendLevel"));
    volumeIcon.emplace (ZUNO_PICTURE (reverb_volume_icon), "VolumeLabel", false);
    volumeSlider.emplace (this, 0.1, nullptr, 0, list, volumeParameter, "VolGainSlider", false, false);
    volumeSlider->setTooltip (KSTranslations::translate ("ReverbVolGain"));
    volumeSlider->setTextValueSuffix ("dB");
    bassSwitch.emplace (this, ZUNO_PICTURE (reverb_bass_switch), list, bassOnParameter);
    bassSwitch->setTooltip (KSTranslations::translate ("ReverbBassGainSwitch"));
    trebleSwitch.emplace (this, ZUNO_PICTURE (reverb_treble_switch), list, trebleOnParameter);
    trebleSwitch->setTooltip (KSTranslations::translate ("ReverbTrebleGainSwitch"));
    // No list and index -1: the lock is not bound to a parameter. buttonClicked stores its state
    // in reverb->sendLock instead.
    sendLockButton.emplace (this, ZUNO_PICTURE (reverb_send_lock), nullptr, -1);
    sendLockButton->setTooltip (KSTranslations::translate ("ReverbSendLock"));
    sendLockButton->setClickingTogglesState (true);
    // The lock lives as long as the reverb: a rebuilt editor shows its state.
    sendLockButton->setToggleState (reverb != nullptr && reverb->sendLock.load(), juce::dontSendNotification);
    spectrumView.emplace();

    // Children are added in table order and JUCE stacks later siblings above earlier ones, so a
    // row's place decides what covers what. sendFader, for example, overlaps inputMeter by one
    // pixel column and outputMeter by two, and lies above both.
    const struct
    {
        juce::Component* child;
        const char* id;
    } children[] {
        { inputMeter.get(), "reverb.inputMeter" },
        { outputMeter.get(), "reverb.outputMeter" },
        { presetBar.get(), "reverb.presetBar" },
        { bypassButton.get(), "reverb.bypass" },
        { sizeKnob.get(), "reverb.sizeKnob" },
        { preDelayKnob.get(), "reverb.preDelayKnob" },
        { trebleKnob.get(), "reverb.trebleKnob" },
        { bassKnob.get(), "reverb.bassKnob" },
        { onOffButton.get(), "reverb.onOff" },
        { roomButtons[0].get(), nullptr },
        { roomButtons[1].get(), nullptr },
        { roomButtons[2].get(), nullptr },
        { roomButtons[3].get(), nullptr },
        { roomName.get(), "reverb.roomName" },
        { preDelayIcon.get(), "reverb.preDelayIcon" },
        { sizeSlider.get(), "reverb.size" },
        { preDelaySlider.get(), "reverb.preDelay" },
        { bassSlider.get(), "reverb.bass" },
        { trebleSlider.get(), "reverb.treble" },
        { sendFader.get(), "reverb.sendFader" },
        { sendSlider.get(), "reverb.send" },
        { volumeIcon.get(), "reverb.volumeIcon" },
        { volumeSlider.get(), "reverb.volume" },
        { bassSwitch.get(), "reverb.bassSwitch" },
        { trebleSwitch.get(), "reverb.trebleSwitch" },
        { sendLockButton.get(), "reverb.sendLock" },
        { spectrumView.get(), "reverb.spectrum" },
    };
    for (const auto& c : children)
    {
        if (c.id != nullptr)
            c.child->setComponentID (c.id);
        addAndMakeVisible (c.child);
    }
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    setImage (primaryBackground);
    // Must come after the children exist: the size change calls resized(), which dereferences them
    // and, through updateRoomDisplay, draws the first spectrum and starts the follower.
    setSize (editorWidth, editorHeight);
}

KSReverbUIV1::~KSReverbUIV1()
{
    if (reverb != nullptr)
    {
        reverb->meteringOn = false;
        reverb->resetMeters();
    }
    // Both timer callbacks reach into children, the meters and spectrumView, so the timers stop
    // before the first reset() below. The children then go in the reverse order of their
    // construction.
    stopTimer();
    follower.stopTimer();
    setLookAndFeel (nullptr);
    spectrumView.reset();
    sendLockButton.reset();
    trebleSwitch.reset();
    bassSwitch.reset();
    volumeSlider.reset();
    volumeIcon.reset();
    sendSlider.reset();
    sendFader.reset();
    trebleSlider.reset();
    bassSlider.reset();
    preDelaySlider.reset();
    sizeSlider.reset();
    preDelayIcon.reset();
    roomName.reset();
    for (int i = 3; i >= 0; --i)
        roomButtons[(size_t) i].reset();
    onOffButton.reset();
    bassKnob.reset();
    trebleKnob.reset();
    preDelayKnob.reset();
    sizeKnob.reset();
    bypassButton.reset();
    presetBar.reset();
    outputMeter.reset();
    inputMeter.reset();
}

void KSReverbUIV1::paint (juce::Graphics& g)
{
    if (glPage != nullptr && glPage->rendersInGL())
        return;
    juce::ImageComponent::paint (g);
}

void KSReverbUIV1::setPrimaryBackground (const juce::Image& image)
{
    primaryBackground = image;
    useAlternateBackground (alternateSelected);
}

void KSReverbUIV1::setAlternateBackground (const juce::Image& image)
{
    alternateBackground = image;
    useAlternateBackground (alternateSelected);
}

void KSReverbUIV1::useAlternateBackground (bool use)
{
    alternateSelected = use;
    // Falls back to the primary picture while no valid alternate exists. alternateSelected still
    // keeps the choice, so a later setAlternateBackground shows its picture without another call
    // here.
    setImage (use && alternateBackground.isValid() ? alternateBackground : primaryBackground);
}

// Lays the children out at fixed pixels for the 1280 by 310 editor; nothing scales with the actual
// size. It ends with updateRoomDisplay, so a resize also re-analyses the spectrum and rearms the
// follower.
void KSReverbUIV1::resized()
{
    inputMeter->setBounds (1196, 64, 35, 201);
    outputMeter->setBounds (1242, 64, 35, 201);
    presetBar->setBounds (5, 280, 284, 27);
    bypassButton->setBounds (85, 109, 26, 26);
    sizeKnob->setBounds (945, 88, 54, 58);
    preDelayKnob->setBounds (945, 176, 54, 58);
    trebleKnob->setBounds (1031, 176, 54, 58);
    bassKnob->setBounds (1031, 88, 54, 58);
    onOffButton->setBounds (85, 161, 26, 26);
    roomButtons[0]->setBounds (200, 80, 60, 60);
    roomButtons[1]->setBounds (280, 80, 60, 60);
    roomButtons[2]->setBounds (200, 160, 60, 60);
    roomButtons[3]->setBounds (280, 160, 60, 60);
    roomName->setBounds (377, 269, 80, 26);
    preDelayIcon->setBounds (624, 269, 26, 26);
    sizeSlider->setBounds (463, 269, 60, 26);
    preDelaySlider->setBounds (653, 269, 60, 26);
    bassSlider->setBounds (748, 269, 60, 26);
    trebleSlider->setBounds (843, 269, 60, 26);
    sendFader->setBounds (1230, 38, 14, 229);
    sendSlider->setBounds (1206, 279, 60, 26);
    volumeIcon->setBounds (529, 269, 26, 26);
    volumeSlider->setBounds (558, 269, 60, 26);
    bassSwitch->setBounds (719, 269, 26, 26);
    trebleSwitch->setBounds (814, 269, 26, 26);
    sendLockButton->setBounds (1174, 283, 18, 18);
    spectrumView->setBounds (385, 50, 479, 180);
    updateRoomDisplay();
}

// Needs the editor visible and both switch parameters above 0.5. Mind the sense of
// bypassParameter: a value of 1 lets the meters run, 0 stops them.
bool KSReverbUIV1::isMeteringWanted() const
{
    return isVisible() && parameterList->getParameterValue (onParameter) > 0.5f
           && parameterList->getParameterValue (bypassParameter) > 0.5f;
}

void KSReverbUIV1::updateMetering()
{
    if (isMeteringWanted())
    {
        startTimer (meterMs);
        if (reverb != nullptr)
            reverb->meteringOn = true;
    }
    else
    {
        if (reverb != nullptr)
            reverb->meteringOn = false;
        // With the timer stopped, no later tick replaces the floor level that resetMeters leaves
        // in the meters.
        stopTimer();
        resetMeters();
    }
}

void KSReverbUIV1::visibilityChanged()
{
    updateMetering();
}

void KSReverbUIV1::resetMeters()
{
    for (auto* m : { inputMeter.get(), outputMeter.get() })
    {
        m->levelLeft = m->levelRight = reverbMeterFloorDb;
        m->repaint();
    }
    // Reader side only: the audio thread may be writing these rings right now.
    if (reverb != nullptr)
        reverb->resetMeters();
}

void KSReverbUIV1::timerCallback()
{
    // The left input ring speaks for all four: when it has nothing ready, none is popped.
    // Otherwise popLevel runs once on each ring per tick, about 20 times a second. The rings are
    // set together, so testing the first for null is enough.
    if (rings[0] == nullptr || rings[0]->readyCount() <= 0)
        return;
    float v[4];
    for (size_t i = 0; i < 4; ++i)
        v[i] = rings[i]->popLevel();
    // Repaints only for what shows differently, paced by the page while it renders in GL.
    if (inputMeter->setLevels (v[0], v[1]))
        repaintPaced (*inputMeter);
    if (outputMeter->setLevels (v[2], v[3]))
        repaintPaced (*outputMeter);
}

juce::Slider* KSReverbUIV1::partnerOf (juce::Slider* s)
{
    const std::pair<juce::Slider*, juce::Slider*> pairs[] { { sizeKnob.get(), sizeSlider.get() },
                                                            { preDelayKnob.get(), preDelaySlider.get() },
                                                            { bassKnob.get(), bassSlider.get() },
                                                            { trebleKnob.get(), trebleSlider.get() } };
    for (const auto& [knob, slider] : pairs)
    {
        if (s == knob)
            return slider;
        if (s == slider)
            return knob;
    }
    return nullptr;
}

// Covers the same eight sliders as partnerOf. sliderValueChanged hands the result straight to the
// logger, so a pair added there needs its two lines here, or null would reach the logger.
const char* KSReverbUIV1::logLineFor (juce::Slider* s) const
{
    if (s == sizeSlider.get()) return "reverb:size slider";
    if (s == sizeKnob.get()) return "reverb:size knob";
    if (s == preDelaySlider.get()) return "reverb:predelay slider";
    if (s == preDelayKnob.get()) return "reverb:predelay knob";
    if (s == bassSlider.get()) return "reverb:bass slider";
    if (s == bassKnob.get()) return "reverb:bass knob";
    if (s == trebleSlider.get()) return "reverb:treble slider";
    if (s == trebleKnob.get()) return "reverb:treble knob";
    return nullptr;
}

// Paired controls only mirror their value here; their parameter is written in sliderDragEnded.
// Dragging the size knob from 40 to 60 thus moves its field at each step but writes one value, 60.
// Send and volume write on each change instead.
void KSReverbUIV1::sliderValueChanged (juce::Slider* s)
{
    if (auto* partner = partnerOf (s))
    {
        juce::Logger::writeToLog (logLineFor (s));
        // With a notification the partner would report back here and the mirroring would run a
        // second time.
        partner->setValue (s->getValue(), juce::dontSendNotification);
        return;
    }
    if (s == sendFader.get() || s == sendSlider.get() || s == volumeSlider.get())
        processor->setParameterFromControl (reverbControlOf (s)->getIndex(), (float) s->getValue(), reverbControlOf (s));
}

void KSReverbUIV1::sliderDragStarted (juce::Slider* s)
{
    // An index below 0 marks a control with no parameter, for which no gesture is opened.
    // sliderDragEnded applies the same test, so begin and end stay matched.
    if (auto* c = reverbControlOf (s); c != nullptr && c->getIndex() >= 0)
        parameterList->beginChangeGesture (c->getIndex());
}

void KSReverbUIV1::sliderDragEnded (juce::Slider* s)
{
    auto* c = reverbControlOf (s);
    if (c == nullptr || c->getIndex() < 0)
        return;
    const int index = c->getIndex();
    // The single write for a paired control. It comes before endChangeGesture so that the new
    // value falls inside the gesture opened by sliderDragStarted.
    if (partnerOf (s) != nullptr)
    {
        processor->setParameterFromControl (index, (float) s->getValue(), c);
        // Pre-delay only shifts the picture's rows; size, bass and treble change the response
        // itself and need a new analysis.
        if (index == preDelayParameter)
            updatePreDelayRows();
        else
            refreshSpectrum();
    }
    parameterList->endChangeGesture (index);
}

void KSReverbUIV1::buttonClicked (juce::Button* b)
{
    if (b == bassSwitch.get() || b == trebleSwitch.get())
    {
        juce::Logger::writeToLog ("reverb:gain button");
        processor->setParameterFromControl (reverbControlOf (b)->getIndex(), b->getToggleState() ? 1.0f : 0.0f, nullptr);
        refreshSpectrum();
        return;
    }
    if (b == onOffButton.get() || b == bypassButton.get())
    {
        processor->setParameterFromControl (reverbControlOf (b)->getIndex(), b->getToggleState() ? 1.0f : 0.0f, reverbControlOf (b));
        // Reads the two switch parameters back from the list, so it has to follow the write above.
        updateMetering();
        return;
    }
    if (b == sendLockButton.get())
    {
        juce::Logger::writeToLog ("reverb:lock button");
        if (reverb != nullptr)
            reverb->sendLock = b->getToggleState();
        return;
    }
    for (size_t i = 0; i < roomButtons.size(); ++i)
        if (b == roomButtons[i].get())
        {
            processor->setParameterFromControl (roomParameter, (float) i, nullptr);
            updateRoomDisplay();
            return;
        }
}

// Sorts a change by what it affects: size and shelf controls alter the response, pre-delay shifts
// the rows, on/off and bypass decide metering. A source that fits no group is ignored.
void KSReverbUIV1::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto* c : { (juce::Component*) sizeKnob.get(), (juce::Component*) sizeSlider.get(),
                     (juce::Component*) bassKnob.get(), (juce::Component*) bassSlider.get(),
                     (juce::Component*) trebleKnob.get(), (juce::Component*) trebleSlider.get(),
                     (juce::Component*) bassSwitch.get(), (juce::Component*) trebleSwitch.get() })
        if (source == reverbBroadcasterOf (c))
        {
            refreshSpectrum();
            return;
        }
    if (source == reverbBroadcasterOf (preDelayKnob.get()) || source == reverbBroadcasterOf (preDelaySlider.get()))
        updatePreDelayRows();
    else if (source == reverbBroadcasterOf (onOffButton.get()) || source == reverbBroadcasterOf (bypassButton.get()))
        updateMetering();
}

void KSReverbUIV1::parameterChanged()
{
    updateRoomDisplay();
}

void KSReverbUIV1::updateRoomDisplay()
{
    const int t = parameterList->getIntValue (roomParameter);
    // Type 4 passes the range test although there are only four buttons: the name becomes 3rd
    // Party and i == t holds for none of them, so all four go off. A value outside 0 to 4 would
    // index past roomNames; it keeps the old name and toggles.
    if (t >= 0 && t <= 4)
    {
        roomName->setText (KSTranslations::translate (roomNames[t]), juce::dontSendNotification);
        for (int i = 0; i < 4; ++i)
            roomButtons[(size_t) i]->setToggleState (i == t, juce::dontSendNotification);
    }
    refreshSpectrum();
}

// Analyses what the slot holds now, then arms the follower for 40 ticks of 50 ms, about two
// seconds, to catch responses finished later. Another change during that time starts the count
// afresh.
void KSReverbUIV1::refreshSpectrum()
{
    if (reverb == nullptr)
        return;
    analyseCurrentSlot();
    follower.seenSerial = reverb->getLastLoad().serial;
    follower.ticksLeft = followTicks;
    follower.startTimer (followMs);
}

void KSReverbUIV1::analyseCurrentSlot()
{
    const int t = parameterList->getIntValue (roomParameter);
    // Analysed under the reverb's control lock, so the slot cannot change meanwhile.
    const bool found = reverb->withSlot (t, [this] (const KSImpulseResponse& slot) {
        juce::AudioBuffer<float> view;
        KSReverbV1::getImpulseResponseView (slot, view);
        spectrumView->setImpulseResponse (view, slot.fileRate);
    });
    // When no slot was found the last picture stays. The paths are rebuilt after withSlot has
    // returned, so that work is not done under the control lock.
    if (found)
        spectrumView->rebuildPaths();
}

void KSReverbUIV1::SpectrumFollower::timerCallback()
{
    // On tick 40 the count reaches 0 and the timer stops, yet this last tick still checks the
    // serial below.
    if (--ticksLeft <= 0)
        stopTimer();
    // No null test is needed here: refreshSpectrum, which starts this timer, returns before doing
    // so when there is no reverb.
    const int serial = editor.reverb->getLastLoad().serial;
    if (serial != seenSerial)
    {
        seenSerial = serial;
        editor.analyseCurrentSlot();
    }
}

int KSReverbUIV1::rowOffsetFor (float preDelayMs)
{
    // Steps of 125 ms on the truncated value, capped at 3: 124.9 gives 0, 125 gives 1, 250 gives
    // 2, 375 and above give 3. Negative input gives 0.
    const int p = (int) preDelayMs;
    return p < 125 ? 0 : p < 250 ? 1 : p < 375 ? 2 : 3;
}

void KSReverbUIV1::updatePreDelayRows()
{
    const int o = rowOffsetFor (parameterList->getParameterValue (preDelayParameter));
    // Rebuilds only when the step changes: moving from 130 to 240 ms stays at offset 1 and redraws
    // nothing, while 240 to 250 does.
    if (o != spectrumView->rowOffset)
    {
        spectrumView->rowOffset = o;
        spectrumView->rebuildPaths();
    }
}
