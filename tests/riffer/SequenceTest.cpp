/*
 * Exercises KSMidiMessageSequence, which holds note lists and controller tracks for playback, host
 * collection and export. New lists are handed over as pending and become visible only when
 * applyPendingEvents takes them; playback then seeks, which places a cursor in each list, and
 * emits the events due up to a tick. The later tests cover what the threads may do to each other:
 * the audio path must not allocate, free or wait, and an export must not see half-replaced lists.
 * Replaced lists stay parked until collectGarbage is called.
 */
#include "riffer/KSMidiMessageSequence.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
    struct RecordingTarget final : KSSequenceEventTarget
    {
        // An arbitrary nonzero offset, so a delivered event that carries 17 must have taken it
        // from the target.
        int offset = 17;
        std::vector<KSEngineEvent> events;
        int currentSampleOffset() const override { return offset; }
        void deliver (const KSEngineEvent& e) override { events.push_back (e); }
    };

    std::vector<SequenceEvent> controllerEvents (int cc, std::initializer_list<std::pair<int, int>> tickValues)
    {
        std::vector<SequenceEvent> out;
        for (auto [tick, value] : tickValues)
            out.push_back ({ juce::MidiMessage (0xB0, cc, value, (double) tick), -1 });
        return out;
    }

    // Pairs are appended in the order given, so spans must not overlap if the list is to stay
    // sorted by tick. Where one note ends as the next begins, the note-off comes first.
    NoteHolderList notePairs (std::initializer_list<std::pair<int, int>> spans, int note = 60)
    {
        NoteHolderList list;
        for (auto [on, off] : spans)
            KSMidiMessageSequence::addNotePair (list, juce::MidiMessage (0x90, note, 100, (double) on),
                                                juce::MidiMessage (0x80, note, 64, (double) off), 2);
        return list;
    }

    struct SequenceTest : ::testing::Test
    {
        // Leaves one controller track with events at 0 and 960, and tone events at 0, 480, 480 and
        // 1440, already applied. The cursor and count checks in the tests rely on these ticks.
        void load()
        {
            seq.setLaneEvents (8, controllerEvents (7, { { 0, 10 }, { 960, 90 } }));
            seq.setPendingToneNotes (notePairs ({ { 0, 480 }, { 480, 1440 } }));
            ASSERT_TRUE (seq.applyPendingEvents());
        }

        KSMidiMessageSequence seq;
        RecordingTarget target;
    };
}

TEST_F (SequenceTest, DeliversDueEventsToTheEngineAsPlayerEvents)
{
    load();
    // The end tick is included, so both tone events at 480 are due while the controller at 960 is
    // not. The last argument is the tick at which the run started.
    seq.emitEventsUpTo (target, 480, 0);
    ASSERT_EQ (target.events.size(), 4u); // CC at 0, note-on 0, note-off 480, note-on 480
    const auto& cc = target.events[0];
    EXPECT_EQ (cc.status, 0xB0);
    EXPECT_EQ (cc.data1, 7);
    EXPECT_EQ (cc.data2, 10);
    EXPECT_EQ (cc.length, 3);
    EXPECT_EQ (cc.sampleOffset, 17);
    EXPECT_EQ (cc.stamp, -1);
    EXPECT_EQ (cc.source, KSEngineEvent::fromPlayer);
    EXPECT_EQ (target.events[1].status, 0x90);
    EXPECT_EQ (target.events[2].status, 0x80);
}

TEST_F (SequenceTest, SeekPlacesCursors)
{
    load();
    // A negative tick behaves like 0, with both cursors on the first event.
    for (int tick : { 0, -50 })
    {
        seq.seekToTick (tick);
        EXPECT_EQ (seq.getControllerTracks().tracks[0].cursor, 0);
        EXPECT_EQ (seq.getToneNotes().cursor, 0);
    }
    // Each cursor lands on the first event not before the tick: at 500 the controller track skips
    // only the event at 0, and the tone list skips those at 0, 480 and 480.
    seq.seekToTick (500);
    EXPECT_EQ (seq.getControllerTracks().tracks[0].cursor, 1);
    EXPECT_EQ (seq.getToneNotes().cursor, 3);

    // Beyond the last event the last one is due again.
    seq.seekToTick (5000);
    seq.emitEventsUpTo (target, 5000, 5000);
    // Only a lower bound is checked, because the value 90 of the controller at 960 is what matters
    // here; it comes out ahead of any note event.
    ASSERT_GE (target.events.size(), 1u);
    EXPECT_EQ (target.events[0].data2, 90);
}

TEST_F (SequenceTest, NoteStartedBeforeTheRunGetsNoNoteOff)
{
    // Note 60 from 480 to 1440, begun before the run starts at 1000; note 62
    // from 1200 to 1600, inside it.
    NoteHolderList notes;
    KSMidiMessageSequence::addNotePair (notes, juce::MidiMessage (0x90, 60, 100, 480.0), juce::MidiMessage (0x80, 60, 64, 1440.0), 2);
    KSMidiMessageSequence::addNotePair (notes, juce::MidiMessage (0x90, 62, 100, 1200.0), juce::MidiMessage (0x80, 62, 64, 1600.0), 2);
    // The two notes overlap, so appending pair by pair gives 480, 1440, 1200, 1600. Cursor and
    // emission work through the list in tick order, hence the sort before the hand-over.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const auto& a, const auto& b) { return a->message.getTimeStamp() < b->message.getTimeStamp(); });
    seq.setPendingToneNotes (std::move (notes));
    ASSERT_TRUE (seq.applyPendingEvents());

    seq.seekToTick (1000);
    // The note-off of note 60 at 1440 lies between 1000 and 2000 but is held back, since its
    // note-on at 480 precedes the run start passed as the last argument.
    seq.emitEventsUpTo (target, 2000, 1000);
    std::vector<std::pair<int, int>> emitted; // (status, note)
    for (const auto& e : target.events)
        emitted.push_back ({ e.status, e.data1 });
    // Only the note begun inside the run, on and off; no note-off for note 60.
    EXPECT_EQ (emitted, (std::vector<std::pair<int, int>> { { 0x90, 62 }, { 0x80, 62 } }));
}

TEST_F (SequenceTest, LaneUpdatesAddReplaceAndRemoveTracksInOrder)
{
    // An empty list for a lane that has no track must not create an empty track.
    seq.setLaneEvents (3, {});
    seq.applyPendingEvents();
    EXPECT_TRUE (seq.getControllerTracks().tracks.empty());

    seq.setLaneEvents (5, controllerEvents (4, { { 0, 1 } }));
    seq.setLaneEvents (2, controllerEvents (1, { { 0, 2 } }));
    seq.setLaneEvents (9, controllerEvents (8, { { 0, 3 } }));
    seq.setLaneEvents (2, controllerEvents (1, { { 0, 4 } })); // replaces the pending one
    seq.applyPendingEvents();
    // Tracks keep the order in which lanes were first handed over, not the order of their ids.
    // Replacing lane 2 keeps its place, so its new value 4 is found at index 1.
    EXPECT_EQ (seq.getControllerTracks().laneIds, (std::vector<int32_t> { 5, 2, 9 }));
    EXPECT_EQ (seq.getControllerTracks().tracks[1].events[0].message.getControllerValue(), 4);

    // An empty list removes an existing lane, and the remaining tracks close up without changing
    // order.
    seq.setLaneEvents (2, {});
    seq.applyPendingEvents();
    EXPECT_EQ (seq.getControllerTracks().laneIds, (std::vector<int32_t> { 5, 9 }));
}

TEST_F (SequenceTest, ToneBuildListHasItsOwnKey)
{
    EXPECT_TRUE (seq.setLaneEvents (KSMidiMessageSequence::toneBuildLaneKey, controllerEvents (118, { { 0, 100 } })));
    EXPECT_TRUE (seq.setLaneEvents (122, controllerEvents (121, { { 0, 0 } })));
    // Ids outside the accepted range are refused with false and leave no track behind, as the
    // final list of ids confirms.
    EXPECT_FALSE (seq.setLaneEvents (130, controllerEvents (1, { { 0, 0 } })));
    EXPECT_FALSE (seq.setLaneEvents (-2, controllerEvents (1, { { 0, 0 } })));
    seq.applyPendingEvents();
    // Removing lane 122 must leave the tone build list alone, which would fail if the two shared a
    // key.
    seq.setLaneEvents (122, {});
    seq.applyPendingEvents();
    EXPECT_EQ (seq.getControllerTracks().laneIds, (std::vector<int32_t> { KSMidiMessageSequence::toneBuildLaneKey }));
}

TEST_F (SequenceTest, ExportKeepsControllersBeforeNotesAtEqualTicks)
{
    std::vector<SequenceEvent> out;
    seq.collectAllEvents (out);
    EXPECT_TRUE (out.empty());

    seq.setPendingToneNotes (notePairs ({ { 960, 1200 } }));
    // Handed over after the notes, yet expected first in the export: at equal ticks the kind of
    // event decides, not the order of the calls. A receiver thus gets the controller value before
    // the note sounds.
    seq.setLaneEvents (8, controllerEvents (7, { { 960, 90 } }));
    seq.setPendingToneNotes (notePairs ({ { 960, 1200 } })); // replaces the untaken list
    seq.applyPendingEvents();
    seq.collectAllEvents (out);
    // One controller plus one note pair; five events would mean the replaced pending list had been
    // added instead of dropped.
    ASSERT_EQ (out.size(), 3u);
    EXPECT_TRUE (out[0].message.isController());
    EXPECT_TRUE (out[1].message.isNoteOn());
    EXPECT_TRUE (out[2].message.isNoteOff());
}

TEST_F (SequenceTest, HostRangeCollectionPlacesEventsBySample)
{
    load();
    juce::MidiBuffer buffer;
    buffer.ensureSize (256);
    // Quarter notes per sample at 120 bpm and 48 kHz. A quarter note is 480 ticks, so tick 480
    // falls at 60 / 120 * 48000 = 24000 samples from the start of the range.
    const double qps = 120.0 / 60.0 / 48000.0;
    // The range reaches just past 480 to take in both events there; those at 960 and 1440 stay
    // out.
    seq.collectEventsInRange (buffer, 0.0, 481.0, qps);
    std::vector<int> positions;
    for (const auto meta : buffer)
        positions.push_back (meta.samplePosition);
    // tone: on 0, off 480, on 480; controller: 0
    EXPECT_EQ (positions, (std::vector<int> { 0, 0, 24000, 24000 }));
}

TEST_F (SequenceTest, AudioThreadPathsNeitherAllocateNorFree)
{
    load();
    juce::MidiBuffer buffer;
    // Buffer and event vector get their room up front, so that recording the results does not
    // itself count as a heap call.
    buffer.ensureSize (1024);
    target.events.reserve (64);
    seq.setLaneEvents (8, controllerEvents (7, { { 0, 20 }, { 480, 30 } }));
    seq.setLaneEvents (KSMidiMessageSequence::toneBuildLaneKey, controllerEvents (118, { { 0, 100 } }));
    seq.setPendingToneNotes (notePairs ({ { 0, 960 } }));
    seq.setPendingFXNotes (notePairs ({ { 0, 960 } }, 92));

    // Points into the list that is about to be replaced, to be read again after the swap.
    const auto* oldFirst = seq.getToneNotes().events.front().get();
    // Starts at 1 and applied at false, so the test fails if the lambda never runs.
    size_t heapCalls = 1;
    bool applied = false;
    runOnAudioThread ([&]
    {
        AllocationCounter c;
        applied = seq.applyPendingEvents();
        seq.seekToTick (0);
        seq.collectEventsInRange (buffer, 0, 960, 0.0001);
        seq.emitEventsUpTo (target, 960, 0);
        heapCalls = c.heapCalls();
    });
    EXPECT_TRUE (applied);
    EXPECT_EQ (heapCalls, 0u);
    // Both outputs must hold something, otherwise zero heap calls would prove nothing.
    EXPECT_FALSE (target.events.empty());
    EXPECT_FALSE (buffer.isEmpty());
    // The replaced list is still parked, not freed on the audio thread.
    EXPECT_EQ (oldFirst->message.getTimeStamp(), 0.0);
    // Frees the parked lists here on the test thread, so oldFirst must not be used after this
    // call.
    seq.collectGarbage();
}

TEST_F (SequenceTest, MetaMessagesAreStoredAndReadBack)
{
    EXPECT_TRUE (seq.getTempoMessage().isSysEx() || seq.getTempoMessage().getRawDataSize() > 0);
    // 500000 microseconds per quarter note is 120 bpm.
    seq.setTempoMessage (juce::MidiMessage::tempoMetaEvent (500000));
    seq.setTimeSignatureMessage (juce::MidiMessage::timeSignatureMetaEvent (7, 8));
    EXPECT_TRUE (seq.getTempoMessage().isTempoMetaEvent());
    int n = 0, d = 0;
    seq.getTimeSignatureMessage().getTimeSignatureInfo (n, d);
    EXPECT_EQ (n, 7);
    EXPECT_EQ (d, 8);
}

// The audio side only tries the lock: while another thread holds it (an
// export copying), the block goes on with the lists it has.
TEST_F (SequenceTest, TheAudioSideNeverWaitsForTheLock)
{
    // The using declaration makes the sequence's lock reachable, so the test can hold it itself.
    struct HeldSequence : KSMidiMessageSequence
    {
        using KSMidiMessageSequence::lock;
    } held;
    held.setPendingToneNotes (notePairs ({ { 0, 480 } }));

    // Starts as true so that the false expected below can only come from the call made under the
    // lock.
    bool applied = true;
    {
        const RiffSpinLock::ScopedLockType sl (held.lock);
        // The call needs a thread of its own, because this one holds the lock and has to watch
        // whether the call returns.
        auto audio = std::async (std::launch::async, [&held] { return held.applyPendingEvents(); });
        ASSERT_EQ (audio.wait_for (std::chrono::seconds (30)), std::future_status::ready) << "the audio side waited";
        applied = audio.get();
    }
    EXPECT_FALSE (applied);
    EXPECT_TRUE (held.getToneNotes().events.empty());
    EXPECT_TRUE (held.applyPendingEvents()); // taken at the next block
    EXPECT_EQ (held.getToneNotes().events.size(), 2u);
}

// An export copies in short steps while the generator hands over new lists
// and the audio thread takes them: every copy is one whole list of each
// kind, never a mix of two.
TEST_F (SequenceTest, ExportCopiesInStepsAndNeverMixesTwoVersionsOfTheLists)
{
    constexpr int notesPerList = 3000; // several copy steps per list
    // Every event of a version carries v as its third byte, as velocity or controller value, so a
    // single event tells which version it came from.
    const auto version = [] (int v) {
        NoteHolderList list;
        for (int i = 0; i < notesPerList; ++i)
            KSMidiMessageSequence::addNotePair (list, juce::MidiMessage (0x90, 60, v, (double) (i * 10)),
                                                juce::MidiMessage (0x80, 60, v, (double) (i * 10 + 5)), 0);
        std::vector<SequenceEvent> lane;
        for (int i = 0; i < notesPerList; ++i)
            lane.push_back ({ juce::MidiMessage (0xB0, 7, v, (double) (i * 10)), -1 });
        return std::make_pair (std::move (list), std::move (lane));
    };
    {
        // Version 1 is applied before the threads start, so even the first export finds complete
        // lists.
        auto [notes, lane] = version (1);
        seq.setPendingToneNotes (std::move (notes));
        seq.setLaneEvents (8, std::move (lane));
        ASSERT_TRUE (seq.applyPendingEvents());
    }

    std::atomic<bool> done { false };
    std::thread generator ([&] {
        // Runs through the even numbers 2 to 120 and then starts over (120 % 120 + 2 = 2).
        // Neighbouring versions differ, and v is never 0, which would turn a note-on into a
        // note-off.
        for (int v = 2; ! done.load(); v = v % 120 + 2)
        {
            auto [notes, lane] = version (v);
            // Begun after the lists are built, so the hand-over spans only the two set calls and
            // not the slow construction.
            const KSMidiMessageSequence::ScopedHandOver handOver (seq);
            seq.setPendingToneNotes (std::move (notes));
            seq.setLaneEvents (8, std::move (lane));
        }
    });
    std::thread audio ([&] {
        while (! done.load())
            seq.applyPendingEvents();
    });

    for (int round = 0; round < 40; ++round)
    {
        std::vector<SequenceEvent> out;
        seq.collectAllEvents (out);
        // 3000 note-ons, 3000 note-offs and 3000 controllers make 9000 events.
        ASSERT_EQ (out.size(), (size_t) notesPerList * 3) << "round " << round;
        int noteVersion = -1, laneVersion = -1;
        for (const auto& e : out)
        {
            const auto* raw = e.message.getRawData();
            // Notes and controllers are tracked apart, so the check is that each kind is uniform,
            // not that both carry the same version. A value of -1 means none seen yet.
            auto& seen = e.message.isController() ? laneVersion : noteVersion;
            if (seen < 0)
                seen = raw[2];
            ASSERT_EQ (raw[2], seen) << "round " << round << ": two versions of one list in one export";
        }
    }
    // Has to come before the joins, since both threads loop until they see it.
    done.store (true);
    generator.join();
    audio.join();
    seq.collectGarbage();
}
