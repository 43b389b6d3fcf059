/*
 * Follows a generation request from the call that makes it to the block that plays its result. The
 * first tests use a generator without a working thread body and look only at how requests are
 * merged, ordered and taken, and at how finished lists are handed over. The later ones use a real
 * riffer: a job reads the riff and leaves its lists pending, and blockStart, called here in place
 * of the audio callback, makes them current. Waits on other threads have a time limit, so most
 * faults end in a failed check and not in a hang.
 */
#include "RifferPlayerFixture.h"

#include "tests/support/AllocationCounter.h"

#include <chrono>
#include <thread>

namespace
{
    // The request bookkeeping alone: no thread body runs.
    struct IdleGenerator final : MidiGeneratorBase
    {
        // With an empty body, requests stay queued until the test takes them, so the contents of
        // the queue are predictable.
        void run() override {}
        void prepareStartAt (int) override {}
        int getCurrentTick() const override { return 0; }
    };

    // Empties the queue, so a test can also call it just to start afresh.
    std::vector<std::pair<int, int>> drain (MidiGeneratorBase& g)
    {
        std::vector<std::pair<int, int>> taken;
        int kind = 0, lane = 0;
        while (g.takeNextRequest (kind, lane))
            taken.push_back ({ kind, lane });
        return taken;
    }
}

TEST (RiffGeneratorRequests, MergedAndTakenInOrder)
{
    using P = std::vector<std::pair<int, int>>;
    {
        IdleGenerator g;
        // The result tells whether a pending request already covers this one. Nothing is pending
        // at first, and a tone request does not cover a full rebuild, so both calls give false.
        EXPECT_FALSE (g.requestGeneration (1));
        EXPECT_FALSE (g.requestGeneration (0));
        EXPECT_EQ (drain (g), (P { { 0, 0 } })); // the full rebuild covers the tone request
    }
    {
        IdleGenerator g;
        g.requestGeneration (0);
        EXPECT_TRUE (g.requestGeneration (1)); // dropped while the rebuild is pending
        EXPECT_TRUE (g.requestGeneration (7, 3));
        EXPECT_EQ (drain (g), (P { { 0, 0 } }));
        EXPECT_FALSE (g.requestGeneration (1)); // accepted again once taken
        EXPECT_TRUE (g.requestGeneration (1));  // merged with the pending one
        EXPECT_EQ (drain (g), (P { { 1, 0 } }));
    }
    {
        IdleGenerator g;
        g.requestGeneration (7, 5);
        g.requestGeneration (7, 5);
        g.requestGeneration (7, 2);
        g.requestGeneration (3);
        g.requestGeneration (1);
        // Kinds 1 and 3 come out by number although 3 was asked for first. Lane requests follow in
        // the order they were made, 5 before 2, with the repeated 5 merged.
        EXPECT_EQ (drain (g), (P { { 1, 0 }, { 3, 0 }, { 7, 5 }, { 7, 2 } }));
    }
    {
        IdleGenerator g;
        g.notifyElementTypesChanged ({ KSRiffElementBase::legatoNote, KSRiffElementBase::fxNote });
        EXPECT_EQ (drain (g), (P { { 2, 0 }, { 3, 0 } }));
        g.notifyElementChanged (KSRiffElementBase::strumBlock);
        // A strum block change asks for a full rebuild, not for a single kind.
        EXPECT_EQ (drain (g), (P { { 0, 0 } }));
    }
}

TEST (RiffGeneratorRequests, AnyThreadMayRequestWithoutTouchingTheHeap)
{
    IdleGenerator g;
    // Starts at 1 so that the test fails if the lambda never gets to store its count.
    size_t heapCalls = 1;
    runOnAudioThread ([&]
    {
        AllocationCounter counter;
        // The first round fills the queue and ends with a full rebuild. The later rounds then find
        // that rebuild pending, so the path that drops requests is measured too.
        for (int round = 0; round < 3; ++round)
        {
            for (int lane = -1; lane < RiffLimits::numControllerLanes; ++lane)
                g.requestGeneration (MidiGeneratorBase::laneEvents, lane);
            g.requestGeneration (MidiGeneratorBase::toneEvents);
            g.requestGeneration (MidiGeneratorBase::metaEvents);
            g.requestGeneration (MidiGeneratorBase::fullRebuild);
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);

    // Every lane fits the fixed queue at once; unknown lanes are never queued.
    drain (g);
    // Runs from two lanes above the range to one below it. The two highest and -2 are refused,
    // which leaves the real lanes and -1, or numControllerLanes + 1 requests. Counting down also
    // shows that lanes are kept in order of arrival and not sorted.
    for (int lane = RiffLimits::numControllerLanes + 1; lane >= -2; --lane)
        g.requestGeneration (MidiGeneratorBase::laneEvents, lane);
    const auto taken = drain (g);
    ASSERT_EQ (taken.size(), (size_t) RiffLimits::numControllerLanes + 1);
    EXPECT_EQ (taken.front(), std::make_pair (7, RiffLimits::numControllerLanes - 1));
    EXPECT_EQ (taken.back(), std::make_pair (7, -1));
}

TEST (RiffGeneratorHandOver, ListsAndTheirSnapshotArriveInOneBlock)
{
    IdleGenerator g;
    auto snapshot = std::make_unique<RiffChaseSnapshot>();
    snapshot->notes.resize (1);
    {
        // While this object lives, applyPendingEvents takes nothing. The inner braces end it
        // before the list and snapshot are expected to arrive.
        const MidiGeneratorBase::ScopedHandOver unit (g);
        NoteHolderList list;
        KSMidiMessageSequence::addNotePair (list, juce::MidiMessage (0x90, 60, 100, 10.0), juce::MidiMessage (0x80, 60, 0, 20.0), 0);
        g.setPendingToneNotes (std::move (list));
        // A block between the list and its snapshot takes neither.
        EXPECT_FALSE (g.applyPendingEvents());
        EXPECT_TRUE (g.getToneNotes().events.empty());
        g.setPendingChaseSnapshot (std::move (snapshot));
    }
    EXPECT_TRUE (g.applyPendingEvents());
    // One note pair makes two events, the note-on and the note-off.
    EXPECT_EQ (g.getToneNotes().events.size(), 2u);
    EXPECT_EQ (g.getChaseSnapshot().notes.size(), 1u);
    // Everything was taken by the call above, so a second one finds nothing new.
    EXPECT_FALSE (g.applyPendingEvents());
}

namespace
{
    // The notes start every 480 ticks and last 360, so the last runs from 3360 to 3720 and fits
    // the 3840 ticks of two 4/4 bars. The fret is the only difference between two such riffs.
    std::unique_ptr<juce::XmlElement> eightNoteRiff (int fret)
    {
        juce::String notes;
        for (int i = 0; i < 8; ++i)
            notes << "<Note Velocity=\"110\" Begin=\"" << i * 480 << "\" End=\"" << i * 480 + 360 << "\" Fret=\"" << fret << "\"/>";
        return juce::XmlDocument::parse ("<Riff Ver=\"2.1\" Measures=\"2\" Time-Signature=\"4/4\" Tempo=\"120\" Name=\"Lead\">"
                                         "<String ID=\"4\">" + notes + "</String></Riff>");
    }

    bool allTracksEmpty (const KSRiff& riff)
    {
        for (int t = 0; t < RiffLimits::numTracks; ++t)
        {
            const auto& track = riff.getTrack (t);
            // Each lock is held just for its own track, so the loading thread can go on clearing
            // the others meanwhile.
            const RiffScopedReadLock sl (track.lock);
            if (! track.isEmpty())
                return false;
        }
        return true;
    }
}

// A load replaces the document in steps, while the generator may wake at any
// time. A job run between two steps (every track cleared, the strum blocks
// not yet) hands over nothing; the load's own rebuild brings the new riff.
TEST (RiffGeneratorThread, AJobDuringALoadHandsOverNothingOfTheHalfReplacedRiff)
{
    PlayerRig rig;
    auto& riffer = rig.riffer;
    const auto first = eightNoteRiff (0), second = eightNoteRiff (2);
    ASSERT_TRUE (riffer.loadRiffFromXml (first.get(), ".griff"));
    rig.regenerate();
    const auto firstList = listedEvents (riffer.getToneNotes().events);
    ASSERT_FALSE (firstList.empty());

    // Declared outside the block so that the thread can be joined after the read lock is released.
    // Joining inside it would wait for a loader that is itself waiting for the lock.
    std::thread loader;
    {
        // The load's clear waits here once it has emptied the tracks.
        const RiffScopedReadLock hold (riffer.getRiff().strumBlockLock);
        loader = std::thread ([&] { riffer.loadRiffFromXml (second.get(), ".griff"); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! allTracksEmpty (riffer.getRiff()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_TRUE (allTracksEmpty (riffer.getRiff()));
        // Run on the test's own thread, at a moment when the tracks are known to be empty and the
        // strum blocks are still held. The job reports true even though it hands nothing over.
        EXPECT_TRUE (riffer.runJob (MidiGeneratorBase::fullRebuild, 0));
        riffer.blockStart();
        EXPECT_EQ (listedEvents (riffer.getToneNotes().events), firstList);
    }
    loader.join();

    EXPECT_TRUE (riffer.isRequestPending (MidiGeneratorBase::fullRebuild));
    rig.regenerate();
    int noteOns = 0;
    // 110 is the velocity eightNoteRiff gives its notes, which tells them apart from other
    // note-ons in the list.
    for (const auto& h : riffer.getToneNotes().events)
        noteOns += h->message.isNoteOn() && h->message.getVelocity() == 110 ? 1 : 0;
    EXPECT_EQ (noteOns, 8);
    EXPECT_NE (listedEvents (riffer.getToneNotes().events), firstList);
    EXPECT_EQ (riffer.getChaseSnapshot().notes.size(), 8u);
}

TEST (RiffGeneratorThread, EditReachesThePlayer)
{
    KSInstrument engine (1, 0, nullptr, nullptr, nullptr);
    KEGRiffer riffer (engine);
    auto n = riffer.makeToneNoteOnString (riffer, 480, 100, 1, 3);
    n->end = 960;
    // The end was assigned directly, so the note's MIDI events are rebuilt to match before it
    // joins the riff.
    n->rebuildMidi();
    riffer.getRiff().addNote (n);
    riffer.notifyElementChanged (KSRiffElementBase::toneNote);

    const auto start = std::chrono::steady_clock::now();
    while (riffer.getToneNotes().events.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds (5))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        // A list finished by the generator thread becomes visible only through this call, so it
        // has to be repeated inside the wait.
        riffer.blockStart();
    }
    ASSERT_FALSE (riffer.getToneNotes().events.empty());
    // The chase snapshot came with the list.
    EXPECT_EQ (riffer.getChaseSnapshot().notes.size(), 1u);
    riffer.getRiff().clear();
}

// The riffer goes while its generator thread runs a long rebuild: the
// destructor waits for that thread, which has ended once it returns.
TEST (RiffGeneratorThread, DestructionWaitsForARunningRebuild)
{
    // This process's threads that carry the generator's name.
    const auto generatorThreads = [] {
        int n = 0;
        // Linux lists each thread of the process as a directory here, with its name in comm. The
        // kernel keeps at most 15 characters of a name, and this one has 14. The text ends in a
        // line break, hence the trim.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
            n += entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "Riff generator" ? 1 : 0;
        return n;
    };
    // Other generator threads may exist already, so the later checks compare with this count and
    // not with zero.
    const int before = generatorThreads();

    KSInstrument engine (1, 0, nullptr, nullptr, nullptr);
    {
        KEGRiffer riffer (engine);
        riffer.setMeasureCount (256);
        // 256 bars with a note every 60 ticks make 8192 notes, enough work for the rebuild to be
        // likely still running when the riffer goes.
        for (int t = 0; t < 256 * 1920; t += 60)
        {
            auto n = riffer.makeToneNoteOnString (riffer, t, 100, (t / 60) % 6, 2);
            n->end = t + 50;
            n->rebuildMidi();
            riffer.getRiff().addNote (n);
        }
        riffer.requestGeneration (MidiGeneratorBase::fullRebuild);
        // The thread has taken the request: its rebuild runs from here on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (riffer.isRequestPending (MidiGeneratorBase::fullRebuild) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_FALSE (riffer.isRequestPending (MidiGeneratorBase::fullRebuild));
        EXPECT_EQ (generatorThreads(), before + 1);
        // Clears the riff right after the request was taken, and the closing brace then runs the
        // destructor.
        riffer.getRiff().clear();
    }
    // The destructor joined the thread; the system lists it for a moment more at most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (generatorThreads() != before && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ (generatorThreads(), before) << "no generator thread outlives its riffer";
}
