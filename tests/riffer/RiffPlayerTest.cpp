#include "RifferPlayerFixture.h"

#include "tests/support/AllocationCounter.h"

#include <map>

namespace
{
    // True when every note-on the player delivered was followed by its
    // note-off or by a fade of all voices.
    bool nothingHangs (const RecordingOutput& out)
    {
        std::map<int, int> sounding;
        for (const auto& e : out.entries)
        {
            if (e.status == 0)
                sounding.clear();
            else if (e.status == 0x90 && e.data2 > 0)
                ++sounding[e.data1];
            else if ((e.status == 0x80 || e.status == 0x90) && sounding[e.data1] > 0)
                --sounding[e.data1];
        }
        for (const auto& [note, count] : sounding)
            if (count > 0)
                return false;
        return true;
    }

    int64_t firstFadeAfter (const RecordingOutput& out, int64_t sample)
    {
        for (const auto& e : out.entries)
            if (e.status == 0 && e.sample >= sample)
                return e.sample;
        return -1;
    }
}

TEST (RiffPlayer, StartsAtZeroAndDeliversOnTheTickSamples)
{
    PlayerRig rig;
    rig.addNote (2, 5, 0, 480);   // keys at 0 and 1, note-on at 2
    rig.addNote (2, 7, 960, 1440); // same articulation: no key again, string key at 959
    rig.regenerate();

    const auto moves = rig.riffer.getRelocationCount();
    rig.riffer.requestPlay();
    rig.render (2048);
    ASSERT_TRUE (rig.riffer.isPlaying());
    EXPECT_EQ (rig.riffer.getRelocationCount(), moves + 1) << "the start";
    ASSERT_GE (rig.out.entries.size(), 5u);
    // Start: voices faded (start and relocation), controller 118 reset, then tick 0's articulation key.
    EXPECT_EQ (rig.out.entries[0].status, 0);
    EXPECT_EQ (rig.out.entries[1].status, 0);
    EXPECT_EQ (rig.out.entries[2].status, 0xB0);
    EXPECT_EQ (rig.out.entries[2].data1, 118);
    const auto firstOn = std::find_if (rig.out.entries.begin(), rig.out.entries.end(), [] (const auto& e) { return e.status == 0x90; });
    ASSERT_NE (firstOn, rig.out.entries.end());
    EXPECT_EQ (firstOn->data1, 24);
    EXPECT_EQ (firstOn->sample, 0);

    rig.render (48000);
    for (const auto& [note, tick] : std::vector<std::pair<int, int>> { { 33, 1 }, { 55, 2 }, { 57, 960 } })
    {
        const auto ons = rig.out.notesOn (note);
        ASSERT_FALSE (ons.empty()) << note;
        EXPECT_NEAR ((double) ons[0].sample, (double) PlayerRig::sampleOfTick (tick), 1.0) << note;
    }
    EXPECT_EQ (rig.out.cycleResets, 1);
    // Playing on moves nothing; a position asked for is a move once taken.
    EXPECT_EQ (rig.riffer.getRelocationCount(), moves + 1);
    rig.riffer.requestPosition (100);
    EXPECT_EQ (rig.riffer.getRelocationCount(), moves + 1);
    rig.render (512);
    EXPECT_EQ (rig.riffer.getRelocationCount(), moves + 2);
}

TEST (RiffPlayer, LoopSkipsTheEventsAtItsEndAndReplaysTheStart)
{
    PlayerRig rig;
    rig.addNote (1, 2, 0, 200);   // 47
    rig.addNote (1, 4, 960, 1200); // 49: exactly at the loop end, never played
    rig.regenerate();
    rig.riffer.setLoopRange (0, 960);
    rig.riffer.setLoopMode (true);

    rig.riffer.requestPlay();
    rig.render (3 * 44100 / 2); // 1.5 s: 1440 ticks, one loop restart
    EXPECT_TRUE (rig.out.notesOn (49).empty());
    const auto ons = rig.out.notesOn (47);
    ASSERT_EQ (ons.size(), 2u);
    const int64_t loopEndSample = PlayerRig::sampleOfTick (960);
    EXPECT_NEAR ((double) firstFadeAfter (rig.out, loopEndSample - 2), (double) loopEndSample, 1.0);
    // The loop keeps its length: the note plays as long after the loop's end as after the start.
    EXPECT_NEAR ((double) (ons[1].sample - loopEndSample), (double) ons[0].sample, 1.0);
    EXPECT_TRUE (nothingHangs (rig.out));
}

TEST (RiffPlayer, EndOfRiffStopsAndRewinds)
{
    PlayerRig rig;
    rig.riffer.setMeasureCount (1);
    rig.addNote (0, 5, 1800, 3000); // rings past the end
    rig.regenerate();

    rig.riffer.requestPlay();
    rig.render (44100 + 4096); // a bar of 4/4 at 120 is 2 s; render 1.1 s, then on
    EXPECT_TRUE (rig.riffer.isPlaying());
    rig.render (44100);
    EXPECT_FALSE (rig.riffer.isPlaying());
    EXPECT_FALSE (rig.riffer.requestedPlaying.load());
    EXPECT_EQ (rig.riffer.getCurrentTick(), 0);
    EXPECT_TRUE (nothingHangs (rig.out));
    EXPECT_EQ (rig.engine.clockCount(), 0);
}

TEST (RiffPlayer, StopMidNoteLeavesNothingSounding)
{
    PlayerRig rig;
    rig.addNote (3, 2, 0, 1900);
    rig.regenerate();
    rig.riffer.requestPlay();
    rig.render (10000);
    ASSERT_EQ (rig.out.notesOn (57).size(), 1u);
    rig.riffer.requestStop();
    rig.render (1024);
    EXPECT_FALSE (rig.riffer.isPlaying());
    EXPECT_TRUE (nothingHangs (rig.out));
}

TEST (RiffPlayer, RestartMidRiffChasesKeysAndControllers)
{
    PlayerRig rig;
    rig.addNote (4, 1, 1200, 1500, 3); // keys 26 and 35
    auto& cc = *rig.riffer.getRiff().getController (8);
    cc.insertPoint (rig.riffer.makeControlPoint (8, 0, 90.0f, ControlPoint::stair));
    rig.regenerate();

    rig.riffer.setPosition (600, false, true);
    rig.riffer.requestPlay();
    rig.render (512);
    std::vector<int> firstBytes;
    for (const auto& e : rig.out.entries)
        if (e.sample == 0)
            firstBytes.push_back (e.status == 0xB0 ? 1000 + e.data1 : e.data1 + (e.status == 0x80 ? 500 : 0));
    // Fades (start, relocation), CC118 reset, controller chase (CC7 = 90), then the key pairs.
    const std::vector<int> expected { 0, 0, 1118, 1000 + cc.controllerNumber, 26, 526, 35, 535 };
    ASSERT_GE (firstBytes.size(), expected.size());
    EXPECT_EQ (std::vector<int> (firstBytes.begin(), firstBytes.begin() + (long) expected.size()), expected);

}

TEST (RiffPlayer, PlayingAllocatesNothing)
{
    SoundingPlayerRig rig;
    for (int t = 0; t < 16 * 1920; t += 120)
        rig.addNote (t / 120 % 6, 3, t, t + 100);
    auto& cc = *rig.riffer.getRiff().getController (2);
    for (int t = 0; t < 16 * 1920; t += 480)
        cc.insertPoint (rig.riffer.makeControlPoint (2, t, (float) (t / 480 % 128), ControlPoint::curve));
    rig.regenerate();
    rig.riffer.setLoopRange (1920, 3840);
    rig.riffer.setLoopMode (true);
    rig.riffer.setMetronomeOn (true);
    rig.riffer.setPosition (1000, false, true);
    rig.riffer.requestPlay();
    rig.render (512);

    // A fresh build handed over while playing is taken without touching the heap, too.
    ASSERT_TRUE (rig.riffer.runJob (MidiGeneratorBase::fullRebuild, 0));
    const int startsBefore = rig.control.starts;
    size_t heapCalls = 1;
    float peak = 0.0f;
    runOnAudioThread ([&]
    {
        AllocationCounter counter;
        peak = rig.render (44100 * 3);
        rig.riffer.relocate (5000);
        peak = std::max (peak, rig.render (4096));
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (rig.control.starts, startsBefore + 20);
    EXPECT_GT (peak, 0.05f);
}

//==============================================================================
namespace
{
    struct HostRig : PlayerRig
    {
        static constexpr double qps = 1.0 / 22050.0; // quarter notes per sample at 120 bpm
        static constexpr int blockSize = 256;

        // One host block from tick `from`; answers the events with their offsets.
        std::vector<std::pair<int, ListedEvent>> block (double from)
        {
            juce::MidiBuffer buffer;
            const double to = from + blockSize * qps * 480.0;
            riffer.blockStart();
            riffer.processBlockEvents (buffer, from, to, qps);
            std::vector<std::pair<int, ListedEvent>> out;
            for (const auto meta : buffer)
                out.push_back ({ meta.samplePosition, listed (meta.getMessage(), -1) });
            float* channels[1] = { this->buffer.data() };
            engine.render (channels, 1, blockSize);
            return out;
        }
    };
}

TEST (RiffPlayerHostSync, StartMidBarChasesThenPlaysInTime)
{
    HostRig rig;
    rig.addNote (2, 3, 1100, 1400, 4); // keys 27 and 33 ahead of it
    rig.addNote (2, 5, 1300, 1500);
    rig.regenerate();

    const double from = 1000.4; // mid-bar, between ticks
    const int h = (int) std::ceil (from);
    rig.riffer.relocate (h);
    rig.riffer.startWithHost (h);
    EXPECT_TRUE (rig.riffer.isPlaying());

    auto events = rig.block (from);
    ASSERT_GE (events.size(), 4u);
    const int s = (int) ((h - from) / 480.0 / HostRig::qps);
    EXPECT_EQ (events[0].first, s);
    EXPECT_EQ (events[0].second.data1, 27);
    EXPECT_EQ (events[1].first, s);
    EXPECT_EQ (events[1].second.data1, 33);
    EXPECT_EQ (events[2].first, s + 1); // note-offs one sample later
    EXPECT_EQ (events[2].second.status, 0x80);

    // Keep going block by block until the note at 1300 arrives, at its own sample.
    double t = from + HostRig::blockSize * HostRig::qps * 480.0;
    bool found = false;
    for (int i = 0; i < 80 && ! found; ++i)
    {
        for (const auto& [offset, e] : rig.block (t))
        {
            if (e.status == 0x90 && e.data1 == 55)
            {
                found = true;
                EXPECT_EQ (offset, (int) ((1300.0 - t) / 480.0 / HostRig::qps));
            }
        }
        t += HostRig::blockSize * HostRig::qps * 480.0;
    }
    EXPECT_TRUE (found);
    // The trigger only counts under the host.
    EXPECT_TRUE (rig.out.notesOn (55).empty());
}

TEST (RiffPlayerHostSync, EventsInAGapArriveLateAndCollectionGoesOn)
{
    HostRig rig;
    rig.addNote (0, 7, 0, 60);   // 47, keys at 0 and 1, on at 2, off at 58
    rig.addNote (0, 9, 500, 560); // 49
    rig.regenerate();
    rig.riffer.startWithHost (0);

    const double span = HostRig::blockSize * HostRig::qps * 480.0; // about 5.6 ticks
    rig.block (0.0);
    // The host skips ahead past tick 58 (rounding or a tempo ramp): the note-off comes at offset 0.
    auto events = rig.block (span + 54.0);
    bool offLate = false;
    for (const auto& [offset, e] : events)
        if (e.status == 0x80 && e.data1 == 47)
            offLate = offset == 0;
    EXPECT_TRUE (offLate);

    // Nothing is frozen: the next note still plays.
    bool later = false;
    for (double t = span * 2 + 54.0; t < 600.0; t += span)
        for (const auto& [offset, e] : rig.block (t))
        {
            later = later || (e.status == 0x90 && e.data1 == 49);
            EXPECT_GE (offset, 0);
            EXPECT_LT (offset, HostRig::blockSize);
        }
    EXPECT_TRUE (later);
}

TEST (RiffPlayerHostSync, HoldsAtTheLastTickBeyondTheEnd)
{
    HostRig rig;
    rig.riffer.setMeasureCount (1);
    rig.addNote (0, 7, 100, 160);
    rig.regenerate();
    rig.riffer.startWithHost (1919);
    rig.block (1919.0);
    EXPECT_TRUE (rig.block (2000.0).empty());
    EXPECT_EQ (rig.riffer.getCurrentTick(), 1919);
    EXPECT_TRUE (rig.riffer.isPlaying());
}

TEST (RiffPlayer, ControllerMarksOfTheLastToneBuildAreAlwaysReplaced)
{
    PlayerRig rig;
    const auto hasMarks = [&rig]
    {
        const auto& ids = rig.riffer.getControllerTracks().laneIds;
        return std::find (ids.begin(), ids.end(), KSMidiMessageSequence::toneBuildLaneKey) != ids.end();
    };
    auto block = rig.riffer.makeStrumBlock (rig.riffer, KSRiffStrumBlock::down, 400, 90, 0, 0, 0, 480);
    rig.riffer.getRiff().addStrumBlock (block);
    ASSERT_TRUE (rig.riffer.runJob (MidiGeneratorBase::toneEvents, 0));
    rig.riffer.blockStart();
    EXPECT_TRUE (hasMarks());

    // With no tone notes left, the previous build's marks go too.
    block->setMuted (true);
    ASSERT_TRUE (rig.riffer.runJob (MidiGeneratorBase::toneEvents, 0));
    rig.riffer.blockStart();
    EXPECT_FALSE (hasMarks());
}

TEST (RiffPreviews, StopsGoThroughTheCommandQueueAndLeaveTheEngine)
{
    PlayerRig rig;
    std::vector<int> queued;
    rig.riffer.setCommandQueue ([&queued] (const KSVoiceCommand& c) { queued.push_back (c.type); return true; });

    KSChord chord;
    for (int s = 0; s < KSChord::numStrings; ++s)
        chord.frets[s] = s == 0 ? -1 : 2;
    rig.riffer.previewChord (chord);
    rig.render (512);
    EXPECT_TRUE (rig.riffer.isChordPreviewRunning());
    EXPECT_EQ (rig.engine.clockCount(), 1);

    auto block = rig.riffer.makeStrumBlock (rig.riffer, KSRiffStrumBlock::down, 100, 90, 0, 0, 0, 0);
    block->setEnd (1920);
    rig.riffer.previewStrumBlock (*block, 0);
    rig.render (512);
    rig.riffer.previewStrumBlock (*block, 0); // replaces the running one: one fade, one clock
    rig.render (512);
    EXPECT_EQ (rig.engine.clockCount(), 2);
    EXPECT_EQ (queued, (std::vector<int> { KSVoiceCommand::fadeOutAll }));

    rig.riffer.stopChordPreview (0, 0);
    rig.riffer.stopStrumPreview();
    // Nothing ran on this thread; the engine takes the clocks out at its next sample.
    EXPECT_EQ (rig.out.entries.size(), 0u);
    rig.render (512);
    EXPECT_EQ (rig.engine.clockCount(), 0);
    EXPECT_FALSE (rig.riffer.isChordPreviewRunning());
    EXPECT_EQ (queued.size(), 3u);
    rig.riffer.stopChordPreview (0, 0); // not running: nothing
    EXPECT_EQ (queued.size(), 3u);
    block.reset();
}

TEST (RiffPlayerHostSync, BlocksAllocateNothing)
{
    SoundingPlayerRig rig;
    for (int t = 0; t < 4 * 1920; t += 60)
        rig.addNote (t / 60 % 6, 2, t, t + 50);
    rig.regenerate();
    rig.riffer.relocate (700);
    rig.riffer.startWithHost (700);

    constexpr int blockSize = 256;
    constexpr double qps = 1.0 / 22050.0;
    juce::MidiBuffer buffer;
    buffer.ensureSize (64 * 1024);
    const double span = blockSize * qps * 480.0;
    int delivered = 0;
    size_t heapCalls = 1;
    float peak = 0.0f;
    runOnAudioThread ([&]
    {
        AllocationCounter counter;
        double t = 699.5;
        for (int i = 0; i < 200; ++i, t += span)
        {
            buffer.clear();
            if (i == 100)
            {
                rig.riffer.prepareStartAt (200); // the host jumped back
                rig.riffer.relocate (200);
                t = 199.5;
            }
            rig.riffer.processBlockEvents (buffer, t, t + span, qps);
            delivered += buffer.getNumEvents();
            // Into the engine as the processor passes them on.
            rig.engine.events.clear();
            for (const auto meta : buffer)
                rig.engine.events.add (KSEngineEvent::fromMidi (meta.data, meta.numBytes, meta.samplePosition, KSEngineEvent::fromPlayer));
            peak = std::max (peak, rig.render (blockSize));
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (delivered, 40);
    EXPECT_GT (rig.control.starts, 20);
    EXPECT_GT (peak, 0.05f);
}
