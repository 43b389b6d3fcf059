#include "RifferFixture.h"

#include <chrono>
#include <thread>

namespace
{
    struct CountingTarget final : KSSequenceEventTarget
    {
        int delivered = 0;
        int currentSampleOffset() const override { return 0; }
        void deliver (const KSEngineEvent& e) override { delivered += e.valid; }
    };

    // What the generator does with the document: read every list under the
    // lock its writer takes, build fresh lists and hand them over.
    void generateOnce (TestRiffer& r, KSMidiMessageSequence& seq)
    {
        std::vector<KSRiffToneNote> copies;
        for (int s = 0; s < RiffLimits::numStrings; ++s)
        {
            const auto& track = r.riff.getTrack (RiffLimits::firstStringTrack + s);
            track.beginRead();
            for (const auto& n : track.notes)
                copies.emplace_back (static_cast<const KSRiffToneNote&> (*n));
            track.endRead();
        }
        {
            const RiffScopedReadLock sl (r.riff.strumBlockLock);
            for (const auto& b : r.riff.getStrumBlocks())
                b->copyNotesForPlayback (copies);
        }
        std::stable_sort (copies.begin(), copies.end(), [] (const auto& a, const auto& b) { return a.begin < b.begin; });

        NoteHolderList tone;
        for (const auto& c : copies)
            KSMidiMessageSequence::addNotePair (tone, c.midi.noteOn, c.midi.noteOff, c.stringIndex);
        seq.setPendingToneNotes (std::move (tone));

        for (int id : { 0, 2, 8 })
        {
            std::vector<SequenceEvent> events;
            r.riff.getController (id)->renderToMidi (events);
            r.riff.getController (id)->getMidiValueAt (500);
            seq.setLaneEvents (id, std::move (events));
        }
        seq.setTempoMessage (juce::MidiMessage::tempoMetaEvent (500000));
    }
}

TEST (ThreadedRiff, EditsGenerationAndPlaybackRunTogether)
{
    TestRiffer r;
    KSMidiMessageSequence seq;
    std::atomic<bool> stop { false };
    std::atomic<int> generated { 0 }, applied { 0 };

    std::thread generator ([&]
    {
        while (! stop)
        {
            generateOnce (r, seq);
            seq.collectGarbage();
            ++generated;
        }
    });

    std::thread audio ([&]
    {
        CountingTarget target;
        juce::MidiBuffer buffer;
        buffer.ensureSize (1 << 16);
        double tick = 0.0;
        while (! stop)
        {
            if (seq.applyPendingEvents())
            {
                seq.seekToTick ((int) tick);
                ++applied;
            }
            seq.emitEventsUpTo (target, tick + 64.0, 0.0);
            buffer.clear();
            seq.collectEventsInRange (buffer, tick, tick + 64.0, 0.001);
            tick += 64.0;
            if (tick >= 7680.0)
            {
                tick = 0.0;
                seq.rewindCursors();
            }
            std::this_thread::yield();
        }
    });

    auto& lane = *r.riff.getController (8);
    for (int round = 0; round < 300; ++round)
    {
        const int at = (round * 120) % 7680;
        auto n = addToneNote (r, round % 6, round % 12, at, at + 240);
        auto b = r.makeStrumBlock (r, round % 2, 30, 100, -20, 0, 0, (round * 240) % 7680);
        r.riff.addStrumBlock (b);
        b->setStrumTime (40);
        b->setVelocity (90);
        b->setEnd (b->end + 120);
        b->setUpperBound (5);
        b->setStrumType (round % 3 == 0 ? 1 : 0);
        r.riff.setNoteEnd (n, n->end + 60);
        r.riff.setNoteBegin (n, n->begin + 30);
        r.riff.editNote (n, [] (KSRiffNote& x) { x.velocity = 70; x.rebuildMidi(); });
        r.riff.rebuildAllStrings ({ 0, 7680 });
        lane.insertPoint (r.makeControlPoint (8, (round * 37) % 7680, (float) (round % 127), ControlPoint::curve));

        if (round % 3 == 0)
        {
            r.riff.removeNote (n);
            r.riff.removeStrumBlock (b);
            lane.removePointsInRange (0, round * 5);
        }
        if (round % 50 == 49)
        {
            KSRiff saved (r.riff);
            r.riff.initNewRiff();
            r.riff.clear();
            r.riff.copyStateFrom (saved);
            r.riff.sortStrumBlocks();
            r.riff.rebuildAllStrings ({ 0, 7680 });
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while ((generated < 3 || applied < 3) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    generator.join();
    audio.join();

    EXPECT_GE (generated.load(), 3);
    EXPECT_GE (applied.load(), 3);
    EXPECT_FALSE (r.riff.getStrumBlocks().empty());
}
