/*
 * Drives the reverb editor with simulated mouse and key input and with host-style parameter
 * changes, then compares three things: the stored parameters, the controls and the state of the
 * reverb object. The fixture starts a real processor, borrows its reverb and shows one editor view
 * in a desktop window. build() and TearDown() handle only the window and the view, so a test can
 * replace the editor while processor and reverb live on. Changes to the response are worked out
 * away from the message thread, which is why tests pump messages until the picture differs instead
 * of comparing at once.
 */
#include "fx/KSFxModuleV1.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "ui/fx/KSReverbUIV1.h"
#include "ui/kit/KSImageControl.h"

#include <KSKitPictures.h>

#include <map>

// The reverb editor alone on the real processor, shown on the desktop.
class ReverbEditorTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
        reverb = &list().fxModule->reverb;
        // The tests press room buttons 0 to 3, so fewer than four slots would make them
        // meaningless; the assertion stops the test before an editor is built.
        ASSERT_GE (reverb->slotCount(), 4);
        build();
    }

    // Kept apart from SetUp so that a test can call TearDown() and then build() to get a second
    // editor on the same processor.
    void build()
    {
        host = std::make_unique<juce::Component>();
        host->setSize (1280, 310);
        const auto background = KSImageCache::getFromMemory (KSKitPictures::reverb_panel_png,
                                                             KSKitPictures::reverb_panel_pngSize);
        view = std::make_unique<KSReverbUIV1> (processor.get(), &list(), background);
        host->addAndMakeVisible (*view);
        view->setBounds (0, 0, 1280, 310);
        desktop = std::make_unique<KSGuiHarness::DesktopHost> (*host);
        KSGuiHarness::pumpMessages();
    }

    void TearDown() override
    {
        // Taken down in the reverse order of build(): the desktop window refers to the host, and
        // the view is a child of it. Tests also call this themselves; the later call by the
        // framework then finds empty pointers and does nothing.
        desktop.reset();
        view.reset();
        host.reset();
    }

    // The returned reference belongs to the current view, so it must be fetched again after
    // TearDown() and build().
    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = find<T> (*view, id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // Stands for a change that does not come from a control of the editor: the null argument names
    // no source control. The refresh then carries the stored value to the controls, and the pump
    // lets the messages posted by it run before the test looks.
    void fromHost (int index, float value)
    {
        processor->setParameterFromControl (index, value, nullptr);
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        KSGuiHarness::pumpMessages();
    }

    void dragVertically (juce::Component& c, int dy)
    {
        const auto from = c.getLocalBounds().getCentre().toFloat();
        KSGuiHarness::mouseMove (c, from);
        KSGuiHarness::mouseDown (c, from);
        for (int y = 1; y <= std::abs (dy); ++y)
            KSGuiHarness::mouseDown (c, from.translated (0.0f, (float) (dy < 0 ? -y : y)));
        KSGuiHarness::mouseUp (c, from.translated (0.0f, (float) dy));
        KSGuiHarness::pumpMessages();
    }

    // Returns a copy, so a test can hold it and compare it with the spectrum drawn later.
    std::vector<double> firstSpectrum() { return view->getSpectrumView().spectra.at (0)->values; }

    std::unique_ptr<juce::Component> host;
    std::unique_ptr<KSReverbUIV1> view;
    std::unique_ptr<KSGuiHarness::DesktopHost> desktop;
    // Borrowed from the processor's effect module, so it stays valid across a rebuilt editor and
    // must not be deleted here.
    KSReverbV1* reverb = nullptr;
};

TEST_F (ReverbEditorTest, KnobAndValuePairsWriteOnceAtTheEndOfTheGesture)
{
    KSGuiHarness::CapturingLogger logger;
    auto& knob = child<juce::Slider> ("reverb.sizeKnob");
    auto& value = child<juce::Slider> ("reverb.size");
    // Parameter 196 is the size that both controls of the pair edit; this value must still be
    // stored when the drag has moved the knob but not ended.
    const auto before = list().getParameterValue (196);
    const auto spectrumBefore = firstSpectrum();

    // While the knob moves, its partner follows and the parameter waits.
    const auto from = knob.getLocalBounds().getCentre().toFloat();
    KSGuiHarness::mouseMove (knob, from);
    KSGuiHarness::mouseDown (knob, from);
    // The pointer climbs one pixel per call with the button held, 40 pixels in all, so the knob
    // passes through many values that must not reach the parameter.
    for (int y = 1; y <= 40; ++y)
        KSGuiHarness::mouseDown (knob, from.translated (0.0f, (float) -y));
    EXPECT_NE (knob.getValue(), before);
    EXPECT_EQ (value.getValue(), knob.getValue());
    EXPECT_EQ (list().getParameterValue (196), before);
    // A parameter without a host counterpart has no gesture to report, so the second half lets the
    // check pass in that case.
    EXPECT_TRUE (list().getParameter (196)->inGesture.load() || list().getParameter (196)->hostParameter == nullptr);
    KSGuiHarness::mouseUp (knob, from.translated (0.0f, -40.0f));
    EXPECT_EQ (list().getParameterValue (196), (float) knob.getValue());
    EXPECT_TRUE (logger.lines.contains ("reverb:size knob"));
    // The picture follows once the reverb has worked the new size into its response.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return firstSpectrum() != spectrumBefore; }, 10000));

    // The value slider of the pair: the knob follows, the write waits for the release.
    const auto sized = list().getParameterValue (196);
    const auto at = value.getLocalBounds().getCentre().toFloat();
    KSGuiHarness::mouseMove (value, at);
    KSGuiHarness::mouseDown (value, at);
    for (int y = 1; y <= 10; ++y)
        KSGuiHarness::mouseDown (value, at.translated (0.0f, (float) y));
    EXPECT_EQ (knob.getValue(), value.getValue());
    EXPECT_EQ (list().getParameterValue (196), sized);
    KSGuiHarness::mouseUp (value, at.translated (0.0f, 10.0f));
    EXPECT_EQ (list().getParameterValue (196), (float) value.getValue());
    EXPECT_TRUE (logger.lines.contains ("reverb:size slider"));

    // Send and volume write at every step; the fader follows the send value.
    for (const auto* id : { "reverb.send", "reverb.volume" })
    {
        auto& s = child<juce::Slider> (id);
        // The parameter index is read from the control itself, so the loop follows whatever
        // parameter the slider is bound to.
        const int index = dynamic_cast<KSAutomationControl&> (s).getIndex();
        const auto p = s.getLocalBounds().getCentre().toFloat();
        KSGuiHarness::mouseMove (s, p);
        KSGuiHarness::mouseDown (s, p);
        for (int y = 1; y <= 6; ++y)
            KSGuiHarness::mouseDown (s, p.translated (0.0f, (float) -y));
        // Checked before the release, which is what separates these two sliders from the size pair
        // above.
        EXPECT_EQ (list().getParameterValue (index), (float) s.getValue()) << id;
        KSGuiHarness::mouseUp (s, p.translated (0.0f, -6.0f));
    }
    // The fader is brought up to date by the controller's refresh, so it is compared with
    // parameter 201 only after that and the pump.
    Zuno3ProcessorAccess::controller (*processor).refreshControls();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ ((float) child<juce::Slider> ("reverb.sendFader").getValue(), list().getParameterValue (201));
}

TEST_F (ReverbEditorTest, ATypedPreDelayIsWrittenAtOnceAndShiftsTheRows)
{
    // Starting from 0 ms makes sure that the row offset found at the end comes from the typed
    // value.
    fromHost (197, 0.0f);
    auto& typed = child<KSTextSlider> ("reverb.preDelay");
    // The click opens the text editor inside the slider's label; it exists only while the value is
    // being typed, hence the null check before use. Return commits the text.
    KSGuiHarness::click (typed);
    auto* field = typed.getValueLabel().getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->setText ("300");
    KSGuiHarness::pressKey (*field, juce::KeyPress (juce::KeyPress::returnKey));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (list().getParameterValue (197), 300.0f);
    EXPECT_EQ (child<juce::Slider> ("reverb.preDelayKnob").getValue(), 300.0);
    // 300 ms holds two whole steps of 125 ms (300 / 125 = 2.4), so the rows are shifted by 2.
    EXPECT_EQ (view->getSpectrumView().rowOffset, 2);
}

TEST_F (ReverbEditorTest, RoomsThirdPartyAndPreDelayRows)
{
    fromHost (197, 0.0f);
    KSGuiHarness::click (child ("reverb.room.1"));
    EXPECT_EQ (list().getParameterValue (195), 1.0f);
    EXPECT_EQ (view->getRoomName().getText(), "Small Hall");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (child<juce::Button> ("reverb.room." + juce::String (i)).getToggleState(), i == 1) << i;
    // Kept as the reference for value 4 below, which has no response of its own to draw.
    const auto small = firstSpectrum();
    keepForReview (*view, "reverb_small_hall_offset0");

    // 4 from a preset without a user response: the name, no button lit, the picture kept.
    fromHost (195, 4.0f);
    EXPECT_EQ (view->getRoomName().getText(), "3rd Party");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (child<juce::Button> ("reverb.room." + juce::String (i)).getToggleState()) << i;
    EXPECT_EQ (firstSpectrum(), small);

    struct Case
    {
        float ms;
        int row;
    };
    // The expected row is the number of whole 125 ms steps, held at 3: 124 gives 0, 125 gives 1,
    // 375 gives 3, and 500 would give 4 but stays at 3. The final 10 ms shows that the offset also
    // goes back down.
    for (const auto& c : { Case { 124.0f, 0 }, Case { 125.0f, 1 }, Case { 300.0f, 2 }, Case { 375.0f, 3 },
                           Case { 500.0f, 3 }, Case { 10.0f, 0 } })
    {
        fromHost (197, c.ms);
        EXPECT_EQ (view->getSpectrumView().rowOffset, c.row) << c.ms;
    }

    const char* names[] { "room", "small_hall", "hall", "large_hall" };
    for (int room = 0; room < 4; ++room)
    {
        fromHost (195, (float) room);
        EXPECT_EQ (view->getRoomName().getText(), KSReverbUIV1::roomNames[room]);
        // The two delays give row offsets 0 and 2, which is what the picture names carry; with
        // four rooms that makes eight pictures.
        for (float ms : { 0.0f, 300.0f })
        {
            fromHost (197, ms);
            keepForReview (*view, juce::String ("reverb_") + names[room] + "_offset" + juce::String (ms > 0 ? 2 : 0));
        }
    }
}

TEST_F (ReverbEditorTest, ShelfSwitchesAndSendLock)
{
    KSGuiHarness::CapturingLogger logger;
    const auto flat = firstSpectrum();
    // The gain is set while the shelf is still off, so that switching it on has a change to bring
    // into the response.
    fromHost (198, -12.0f);
    KSGuiHarness::click (child ("reverb.bassSwitch"));
    EXPECT_EQ (list().getParameterValue (193), 1.0f);
    EXPECT_TRUE (logger.lines.contains ("reverb:gain button"));
    // The shelf reaches the response on the reverb's control worker; the picture follows.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return firstSpectrum() != flat; }, 10000));
    KSGuiHarness::click (child ("reverb.bassSwitch"));
    EXPECT_FALSE (list().isOn (193));

    KSGuiHarness::click (child ("reverb.sendLock"));
    // The lock is a flag of the reverb object and not a parameter, so a new editor has to read it
    // from there to show it.
    EXPECT_TRUE (reverb->sendLock.load());
    EXPECT_TRUE (logger.lines.contains ("reverb:lock button"));
    // A rebuilt editor shows the reverb's flag.
    TearDown();
    build();
    EXPECT_TRUE (child<juce::Button> ("reverb.sendLock").getToggleState());
}

TEST_F (ReverbEditorTest, MeteringRunsExactlyWhileShownWithReverbAndEffectsOn)
{
    struct Case
    {
        bool visible, reverbOn, effectsOn;
    };
    // Each condition is switched off alone, with one row of all three on in between, and the last
    // row has all of them off. The rows run on one view, so both starting and stopping are seen.
    for (const auto& c : { Case { true, true, true }, Case { false, true, true }, Case { true, false, true },
                           Case { true, true, false }, Case { true, true, true }, Case { false, false, false } })
    {
        fromHost (192, c.reverbOn ? 1.0f : 0.0f);
        // Parameter 47 is switched off with -1, unlike the reverb's own switch 192, which uses 0.
        fromHost (47, c.effectsOn ? 1.0f : -1.0f);
        view->setVisible (c.visible);
        KSGuiHarness::pumpMessages();
        const bool wanted = c.visible && c.reverbOn && c.effectsOn;
        EXPECT_EQ (view->isTimerRunning(), wanted) << c.visible << c.reverbOn << c.effectsOn;
        EXPECT_EQ (reverb->meteringOn.load(), wanted) << c.visible << c.reverbOn << c.effectsOn;
        if (! wanted)
        {
            // A stopped meter rests at -60 dB, the bottom of its scale, and does not keep the last
            // level.
            EXPECT_EQ (view->getInputMeter().levelLeft, -60.0f);
        }
    }
    // The last row left the view hidden and both switches off, so everything is turned on again
    // before levels are fed in.
    view->setVisible (true);
    fromHost (192, 1.0f);
    fromHost (47, 1.0f);
    ASSERT_TRUE (view->isTimerRunning());
    // Values waiting in the rings reach the meters at the next tick.
    reverb->inputLeft.updatePeak (0.5f);
    reverb->inputLeft.pushLevelAndPeak();
    reverb->outputRight.updatePeak (0.25f);
    reverb->outputRight.pushLevelAndPeak();
    view->timerCallback();
    EXPECT_NEAR (view->getInputMeter().levelLeft, -6.02f, 0.05f);
    EXPECT_NEAR (view->getOutputMeter().levelRight, -12.04f, 0.05f);
    // Switched off by a click: metering stops, the rings are emptied by the reader.
    reverb->inputLeft.updatePeak (0.5f);
    reverb->inputLeft.pushLevelAndPeak();
    KSGuiHarness::click (child ("reverb.onOff"));
    EXPECT_FALSE (list().isOn (192));
    EXPECT_FALSE (view->isTimerRunning());
    EXPECT_EQ (reverb->inputLeft.readyCount(), 0);
    KSGuiHarness::click (child ("reverb.onOff"));
    EXPECT_TRUE (reverb->meteringOn.load());
    // Destroying the view while metering runs must clear the flag, otherwise the reverb would go
    // on metering with no reader.
    TearDown();
    EXPECT_FALSE (reverb->meteringOn.load());
}

TEST_F (ReverbEditorTest, UserResponseFromAPresetIsDrawnEvenWhenShort)
{
    // A 1000-frame response: its later windows run past the end and read as silence.
    const auto wav = home.folder().getChildFile ("short_room.wav");
    {
        // The inner scope ends the writer, which owns the stream and completes the file, before
        // the reverb is given the path.
        juce::AudioBuffer<float> b (1, 1000);
        // A pulse on each seventh frame over a decaying negative level gives the short response
        // some spectrum to draw.
        for (int k = 0; k < 1000; ++k)
            b.setSample (0, k, (k % 7 == 0 ? 0.8f : -0.3f) * std::exp (-0.004f * (float) k));
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (b, 0, 1000);
    }
    // The response is set before value 4 is chosen, since 4 without a user response would only
    // keep the previous picture.
    ASSERT_TRUE (reverb->setUserIRPath (wav.getFullPathName()));
    fromHost (195, 4.0f);
    EXPECT_EQ (view->getRoomName().getText(), "3rd Party");
    auto& spectrum = view->getSpectrumView();
    ASSERT_EQ (spectrum.spectra.size(), 9u);
    EXPECT_EQ (spectrum.lastHop, 50);
    EXPECT_FALSE (spectrum.paths[0].isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (child<juce::Button> ("reverb.room." + juce::String (i)).getToggleState()) << i;
    keepForReview (*view, "reverb_third_party_short");
}

// The reverb editor on the real processor while an audio thread plays notes
// through the reverb: the meters move, the room, shelves and lock change
// under it, and the audio thread allocates nothing.
TEST_F (ReverbEditorTest, AudioThreadFeedsTheMetersWithoutAllocating)
{
    // Both switches must be on for metering to run, and the assertion below confirms that before
    // the audio thread is started.
    fromHost (192, 1.0f);
    fromHost (47, 1.0f);
    fromHost (201, 0.0f);
    ASSERT_TRUE (reverb->meteringOn.load());
    AudioThreadStandIn audio (*processor);
    audio.playNote (52);
    ASSERT_TRUE (audio.renderBlocks (40));
    // Rendering happens inside the condition, so audio blocks and the editor's timer take turns
    // until both meters have left -60 dB or 20 seconds have passed.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
        audio.renderSounding (52);
        return view->getInputMeter().levelLeft > -60.0f && view->getOutputMeter().levelLeft > -60.0f;
    }, 20000)) << "input " << view->getInputMeter().levelLeft << " dB, output " << view->getOutputMeter().levelLeft
               << " dB";
    // Blocks are rendered after each group of changes, so that the audio thread really processes
    // the new state and its heap calls are counted.
    KSGuiHarness::click (child ("reverb.room.0"));
    ASSERT_TRUE (audio.renderBlocks (20));
    KSGuiHarness::click (child ("reverb.trebleSwitch"));
    KSGuiHarness::click (child ("reverb.sendLock"));
    ASSERT_TRUE (audio.renderBlocks (20));
    fromHost (197, 300.0f);
    ASSERT_TRUE (audio.renderBlocks (20));
    // No heap call may occur across all the changes above. The peak check shows that sound was
    // produced, so the zero does not come from a silent run.
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    EXPECT_GT (audio.peak.load(), 0.0f);
}
