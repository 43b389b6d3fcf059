/*
 * Runs 400 random edits on a live riffer while a second thread plays it, then checks that playback
 * still moves on. The rig owns the engine, the riffer, a counting output and the audio thread; the
 * test thread and the audio loop talk to each other directly only through the atomic stop flag and
 * counters, and everything else they share lies inside the riffer. The edits come in bursts of
 * ten, each followed by a wait for the generator. The audio thread has to be joined before the
 * riff is cleared and the rig goes away.
 */
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "riffer/KSRiffEditManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

// The real riffer with everything that touches its document at once: the
// generator thread builds and hands over lists, a thread standing in for the
// host's audio thread plays them (on the riffer's own transport and in step
// with a host that jumps and changes tempo), and this thread edits through
// the edit manager as the riff editor does. Built once more under the thread
// sanitizer, where any unguarded access between them fails the run.
namespace
{
    // Counts what the player hands on; only the audio thread touches it.
    struct CountingOutput final : KSPlayerOutput
    {
        int currentSampleOffset() const override { return 0; }
        // Adds the valid flag itself, so an event that is not valid leaves the count as it was.
        void deliver (const KSEngineEvent& e) override { delivered += e.valid; }
        void sendCommand (const KSVoiceCommand&) override {}
        void resetCycleCounters() override {}
        // Atomic because the test thread reads it while the audio thread is still counting.
        std::atomic<int> delivered { 0 };
    };

    // Holds the riffer and the simulated audio thread. It serves for one run: stop is never set
    // back to false, so a second startAudio would end its loop at once.
    struct RifferUnderLoad
    {
        RifferUnderLoad()
        {
            riffer.setOutput (&output);
            riffer.setSampleRate (44100);
            riffer.setTempo (120.0f, true);
            // What the riff editor does with every touched range.
            riffer.getEditManager()->setRangeCallback ([this] (int b, int e) { riffer.getRiff().rebuildAllStrings (RiffTickRange::make (b, e)); });
        }

        // The thread is joined first, since its loop uses both the engine and the riffer. This
        // also covers a failed assertion, which leaves the test before its own stopAudio call.
        ~RifferUnderLoad()
        {
            stopAudio();
            engine.dropAllClocks();
            riffer.getRiff().clear();
        }

        void startAudio() { audio = std::thread ([this] { audioLoop(); }); }

        void stopAudio()
        {
            stop = true;
            // Lets stopAudio run twice, from the test and again from the destructor: after the
            // first join the thread is no longer joinable.
            if (audio.joinable())
                audio.join();
        }

        // The simulated audio thread: blocks of 512 samples, alternating
        // between the riffer's transport and a host-synchronised road.
        void audioLoop()
        {
            std::vector<float> samples (blockSize);
            juce::MidiBuffer midi;
            // Reserves 64 KiB before the loop, so that adding events to a block does not normally
            // have to allocate.
            midi.ensureSize (1 << 16);
            double hostTick = 0.0;
            const void* lastList = nullptr;

            for (int block = 0; ! stop.load(); ++block)
            {
                riffer.blockStart();
                // A new list is recognised by the address of its events. The address is only
                // compared, never read through later.
                const void* list = riffer.getToneNotes().events.data();
                if (list != lastList)
                {
                    lastList = list;
                    ++listsTaken;
                }

                // Blocks 0 to 199 run on the riffer's own transport, 200 to 399 follow the host,
                // 400 to 599 are on the riffer's own again, and so on.
                const int phase = (block / 200) % 2;
                if (phase == 1)
                {
                    // A host tempo ramp with sync on, as the processor's block road passes it on.
                    const float bpm = 100.0f + (float) (block % 50);
                    // The tempo climbs from 100 to 149 in steps of one per block, then drops back
                    // to 100.
                    riffer.setTempo (bpm, false);
                    riffer.setTimeSignature (4, 4, false);
                    riffer.requestGeneration (MidiGeneratorBase::fullRebuild);
                    // Quarter notes per sample. At 100 bpm a block of 512 samples covers about
                    // 0.0194 quarters, or 9.3 ticks.
                    const double qps = bpm / 60.0 / 44100.0;
                    const int length = riffer.getLengthInTicks();

                    // Restarts from tick 0 when a host phase begins and when the position runs off
                    // the end. The latter can also happen when an edit on the other thread has
                    // just made the riff shorter.
                    if (block % 200 == 0 || hostTick >= length)
                    {
                        hostTick = 0.0;
                        riffer.requestStop();
                        riffer.applyPlayState (false);
                        riffer.startWithHost (0);
                    }
                    else if (block % 67 == 0)
                    {
                        // A scattered but repeatable jump. In a riff of 7680 ticks, block 201
                        // would land on 201 x 997 % 7680 = 717. The max keeps a length of 0 from
                        // becoming a division by zero.
                        hostTick = (double) ((block * 997) % std::max (1, length));
                        riffer.relocate ((int) std::ceil (hostTick));
                    }
                    const double end = hostTick + blockSize * qps * 480.0;
                    // Emptied for each block, so that the count added below covers this block's
                    // events only.
                    midi.clear();
                    riffer.processBlockEvents (midi, hostTick, end, qps);
                    hostEvents += midi.getNumEvents();
                    // The next block begins exactly where this one ended, so without a jump no
                    // tick is left out or played twice.
                    hostTick = end;
                }
                else if (block % 200 == 0)
                {
                    // Leaves the host's transport behind before asking the riffer to play on its
                    // own. This runs at blocks 0, 400, 800 and so on.
                    riffer.requestStop();
                    riffer.applyPlayState (false);
                    riffer.requestPlay();
                }

                float* channels[1] = { samples.data() };
                engine.render (channels, 1, blockSize);
                ++blocks;
                // No audio device paces this loop, so it offers the processor to the other threads
                // after each block.
                std::this_thread::yield();
            }
        }

        static constexpr int blockSize = 512;
        // Has to come before the riffer, which is constructed with a reference to it.
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KEGRiffer riffer { engine };
        CountingOutput output;
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 }, listsTaken { 0 }, hostEvents { 0 };
        std::thread audio;
    };

    // Waits until the generator took every pending request (so the next
    // edits run while it works), bounded generously.
    bool waitForGeneratorToTakeRequests (KSRiffer& riffer)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // One pass that finds no flag set is enough. The flags are read one after another, and
            // the audio loop may set one again straight away, so true does not mean that the
            // generator is idle.
            bool pending = false;
            for (int kind = 0; kind < MidiGeneratorBase::numFlags; ++kind)
                pending = pending || riffer.isRequestPending (kind);
            if (! pending)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // Tests the condition before the deadline, so one that already holds returns without sleeping.
    template <typename Condition>
    bool waitFor (Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
}

TEST (ThreadedRiff, GeneratorPlayerAndEditsRunTogether)
{
    RifferUnderLoad rig;
    auto& riffer = rig.riffer;
    auto& riff = riffer.getRiff();
    auto& m = *riffer.getEditManager();

    rig.startAudio();

    // A fixed seed makes the generator start from the same state in each run.
    std::mt19937 rng (17);
    // Both ends are included: pick (0, 24) can give 25 different values.
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    const auto anyNote = [&]() -> RiffNotePtr {
        auto all = riff.collectAllNotes();
        // The empty case must be caught first, since pick (0, -1) would be an invalid range. Edits
        // on a single note therefore have to check for null.
        return all.empty() ? nullptr : all[(size_t) pick (0, (int) all.size() - 1)];
    };
    const auto someNotes = [&] {
        auto all = riff.collectAllNotes();
        std::shuffle (all.begin(), all.end(), rng);
        // Keeps one to four of the shuffled notes. The minimum stops resize from growing a shorter
        // list with null pointers; an empty riff gives an empty list.
        all.resize (std::min<size_t> (all.size(), (size_t) pick (1, 4)));
        return all;
    };

    for (int step = 0; step < 400; ++step)
    {
        m.beginTransaction ("step " + juce::String (step), true);
        auto note = anyNote();
        switch (pick (0, 24))
        {
            case 0:
            case 1:
            {
                auto n = riffer.makeToneNoteOnString (riffer, pick (0, 60) * 120, 100, pick (0, 5), pick (0, 12));
                // The end is set before rebuildMidi, and the note enters the riff only when both
                // are done.
                n->end = n->begin + pick (1, 8) * 120;
                n->rebuildMidi();
                m.addNote (n);
                break;
            }
            case 2: if (note) m.deleteNote (note); break;
            case 3: if (note) m.moveNoteX (note, pick (-2, 4) * 60); break;
            case 4: if (note) m.setNoteEnd (note, note->begin + pick (1, 8) * 60); break;
            case 5: if (note) m.setNoteVelocity (note, pick (1, 127)); break;
            case 6: if (note) m.setNoteArticulation (note, pick (0, 6)); break;
            case 7: if (note) m.setNoteLegatoType (note, pick (0, 2)); break;
            case 8: m.moveNotesToString (someNotes(), pick (-2, 2), pick (0, 1) * 60); break;
            case 9: m.toggleNotesMuted (someNotes()); break;
            case 10:
            {
                auto b = riffer.makeStrumBlock (riffer, pick (0, 3), 30, 90, 0, 0, 0, pick (0, 30) * 240);
                b->setEnd (b->begin + 480);
                m.addStrumBlock (b);
                break;
            }
            case 11:
                if (! riff.getStrumBlocks().empty())
                    m.moveStrumBlocks ({ riff.getStrumBlocks().front() }, pick (0, 4) * 120, pick (0, 1) == 1);
                break;
            case 12:
                if (! riff.getStrumBlocks().empty())
                    m.setStrumBlockProperty (riff.getStrumBlocks().back(), pick (12, 23), pick (0, 6));
                break;
            case 13:
            {
                const int lane = pick (1, 3);
                m.addCCPoint (lane, riffer.makeControlPoint (lane, pick (0, 60) * 60, (float) pick (0, 127), pick (0, 2)));
                break;
            }
            case 14: m.deoverlapAll(); break;
            // The new length is 4, 8, 12 or 16 measures, so the riff can shrink below the position
            // being played.
            case 15: m.changeMeasures (pick (1, 4) * 4, [&riffer] (int n) { riffer.setMeasureCount (n); }); break;
            case 16: pick (0, 1) == 0 ? riffer.requestPlay() : riffer.requestStop(); break;
            // The audio loop makes the same requests, so these arrive from two threads.
            case 17: m.quantizeNotes (someNotes(), 120, pick (0, 1) == 1); break;
            case 18: m.canUndo() ? (void) m.undo() : (void) 0; break;
            // The casts give both branches the type void, whatever undo returns.
            case 19: if (pick (0, 9) == 0) m.clearRiff(); break;
            // Edits that move a note between rows, strings and frets while
            // it stays in a track the generator reads.
            case 20: m.moveNotesPitch (someNotes(), { -1 }, pick (-5, 5), pick (0, 2) * 120); break;
            case 21: if (note) m.setNotePitchRow (note, pick (0, 50)); break;
            case 22: if (note) m.setNoteFret (note, pick (0, 15)); break;
            case 23:
                if (note && note->isToneNote())
                {
                    const int s = pick (0, 5);
                    // The fret that keeps the pitch on the new string. With an open note of 55,
                    // pitch 59 gives fret 4, but pitch 50 gives -5, hence the isPlayable check.
                    const int fret = note->getPitch() - riffer.getOpenStringNote (s);
                    if (riffer.isPlayable (s, fret, false))
                        m.forceNotesStringAndFret ({ note }, { s }, { fret }, false);
                }
                break;
            case 24: m.canRedo() ? (void) m.redo() : (void) 0; break;
            default: break;
        }
        if (step % 10 == 9)
        {
            ASSERT_TRUE (waitForGeneratorToTakeRequests (riffer));
        }
    }

    // Something to play at the end, whatever the edits left.
    m.beginTransaction ("last notes", true);
    // One note per string, 240 ticks apart and 200 long, so the six follow each other with gaps of
    // 40 and end at tick 1400.
    for (int s = 0; s < 6; ++s)
    {
        auto n = riffer.makeToneNoteOnString (riffer, s * 240, 100, s, 3);
        n->end = n->begin + 200;
        n->rebuildMidi();
        m.addNote (n);
    }
    // Read after the last notes were added, so that only progress from here on counts.
    const int listsBefore = rig.listsTaken.load(), hostBefore = rig.hostEvents.load(), deliveredBefore = rig.output.delivered.load();

    // The audio thread takes the new lists and plays them on both roads.
    EXPECT_TRUE (waitFor ([&] {
        // All three counts must have grown at the same check. hostEvents grows only in the host
        // phases, so the wait may have to last through a phase of the riffer's own transport.
        return rig.listsTaken.load() > listsBefore && rig.hostEvents.load() > hostBefore
               && rig.output.delivered.load() > deliveredBefore;
    }));
    rig.stopAudio();
}
