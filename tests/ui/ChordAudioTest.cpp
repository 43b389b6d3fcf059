#include "riffer/KSRiffEditManager.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/RiffAudioRig.h"

#include <set>

namespace
{
    // What the engine holds after each block, read on the audio thread into
    // atomics: the notes the voices play (bit n - 32, gathered until the test
    // resets them), how many voices play, and the tone list's note-ons (bit
    // p - 38).
    struct EngineWatch
    {
        std::function<void (Zuno3AudioProcessor&)> afterBlock()
        {
            return [this] (Zuno3AudioProcessor& processor) {
                uint64_t bits = 0;
                for (const auto& e : Zuno3ProcessorAccess::parameterList (processor).riffer->getToneNotes().events)
                    if (e->message.isNoteOn() && e->message.getNoteNumber() >= 38)
                        bits |= uint64_t (1) << (e->message.getNoteNumber() - 38);
                pitchesInList = bits;
                // Between renders this thread alone touches the voices.
                uint64_t sounding = 0;
                int count = 0;
                auto& pool = Zuno3ProcessorAccess::engine (processor).voicePool;
                for (int i = 0; i < pool.getActiveCount(); ++i)
                    if (auto* v = pool.getActive (i); v != nullptr && v->isPlaying())
                    {
                        ++count;
                        if (v->params.note >= 32 && v->params.note < 96)
                            sounding |= uint64_t (1) << (v->params.note - 32);
                    }
                soundingNotes.fetch_or (sounding);
                playingVoices = count;
            };
        }

        std::set<int> heard() const
        {
            std::set<int> notes;
            for (int n = 32; n < 96; ++n)
                if ((soundingNotes.load() >> (n - 32)) & 1)
                    notes.insert (n);
            return notes;
        }

        bool listHolds (int pitch) const { return (pitchesInList.load() >> (pitch - 38)) & 1; }

        std::atomic<uint64_t> pitchesInList { 0 };
        std::atomic<uint64_t> soundingNotes { 0 };
        std::atomic<int> playingVoices { 0 };
    };

    // The tiny instrument records frets 0..2 of every string; other frets
    // have no recording to sound (the engine's own tests cover them).
    constexpr int highestRecordedFret = 2;
}

// The chord selector's play button sounds every string of the working chord
// at its pitch and nothing else, then switches itself off after the
// audition, while a thread standing in for the host renders throughout and
// never touches the heap.
TEST_F (InstrumentProcessorTest, ChordAuditionsSoundEveryStringOfTheWorkingChordWithoutAudioThreadAllocations)
{
    ASSERT_EQ (generatorError, "");
    EngineWatch watch;
    RiffAudioRig rig (watch.afterBlock());
    auto& riffer = rig.riffer();
    {
        RiffAudioRig::View view (rig, false);
        auto& viewer = *view.viewer;
        ASSERT_TRUE (rig.waitBlocks (5));
        const float quiet = rig.peak.load();

        // The selector on a C block; each row changes its working chord, and
        // the play button sounds that chord, not the block's C.
        auto block = riffer.makeChordBlock (0, 0, 0, { 0, 1920 });
        riffer.getRiff().addChordBlock (block);
        viewer.showChordSelector (block);
        auto& selector = *viewer.getChordSelector();
        struct Row
        {
            const char* name;
            int root, chordType;
        };
        const Row rows[] = {
            { "E: all six strings, three open", 4, 0 },
            { "A: five strings, the low one muted", 9, 0 },
            { "Em: four open strings", 4, 1 },
            { "Am: five strings, the B string at fret 1", 9, 1 },
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.name);
            KSGuiHarness::click (selector.getButton (ChordSelector::rootGroup, row.root));
            KSGuiHarness::click (selector.getButton (ChordSelector::chordTypeGroup, row.chordType));
            const auto& chord = selector.getChord();
            std::set<int> expected;
            for (int string = 0; string < KSChord::numStrings; ++string)
                if (chord.frets[string] >= 0)
                {
                    ASSERT_LE (chord.frets[string], highestRecordedFret) << "string " << string;
                    expected.insert (riffer.getOpenStringNote (string) + chord.frets[string]);
                }
            ASSERT_GE (expected.size(), 4u);

            // The previous audition has faded out before this one is heard.
            ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return watch.playingVoices.load() == 0; }, 60000));
            watch.soundingNotes = 0;
            KSGuiHarness::click (selector.getPlayButton());
            EXPECT_TRUE (selector.getPlayButton().getToggleState());
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return watch.heard() == expected; }, 20000))
                << "heard " << ::testing::PrintToString (watch.heard()) << " of "
                << ::testing::PrintToString (expected);
            // When the audition ends, the button follows by itself.
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! riffer.isChordPreviewRunning(); }, 60000));
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! selector.getPlayButton().getToggleState(); }, 5000));
            EXPECT_EQ (watch.heard(), expected) << "nothing but the chord sounds";
        }
        EXPECT_GT (rig.peak.load(), std::max (0.001f, quiet));
        EXPECT_TRUE (rig.waitBlocks (3));
    }
    rig.stop();
    EXPECT_EQ (rig.heapCalls, 0u);
    riffer.getRiff().clear();
}

// A key transposition while the riff plays: once the tone list is
// regenerated, the voices play the transposed note and no longer the old
// one, and the stand-in audio thread never touches the heap.
TEST_F (InstrumentProcessorTest, AKeyTranspositionWhileTheRiffPlaysIsHeardAfterRegenerationWithoutAudioThreadAllocations)
{
    ASSERT_EQ (generatorError, "");
    EngineWatch watch;
    RiffAudioRig rig (watch.afterBlock());
    auto& riffer = rig.riffer();
    {
        RiffAudioRig::View view (rig, false);
        auto& viewer = *view.viewer;
        ASSERT_TRUE (rig.waitBlocks (5));

        // One bar looped at 240 bpm, a second long: G on the open G string
        // under no chord block, for the first half of the bar.
        riffer.setTempo (240.0f);
        riffer.setLoopRange (0, 1920);
        riffer.setLoopMode (true);
        auto note = riffer.makeToneNoteOnString (riffer, 0, 100, 3, 0);
        note->end = 960;
        note->rebuildMidi();
        riffer.getRiff().addNote (note);
        riffer.getRiff().rebuildAllStrings ({ 0, riffer.getLengthInTicks() });
        riffer.requestGeneration (MidiGeneratorBase::fullRebuild);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return watch.listHolds (55); }, 60000));

        // The riff page's play button.
        watch.soundingNotes = 0;
        rig.processor.setParameterFromControl (KFGParameterList::rifferPlayToggle, 1.0f, nullptr);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer.isPlaying(); }, 60000));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return watch.heard().count (55) == 1; }, 60000))
            << "the riff plays its G";

        // From C major to D major, G becomes A, while the riff goes on playing.
        riffer.getEditManager()->beginTransaction ("Transpose Key", true);
        riffer.getRiff().setKey (2);
        viewer.transposeToKey (0, 2);
        EXPECT_EQ (note->getPitch(), 57);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return watch.listHolds (57) && ! watch.listHolds (55); }, 60000));
        EXPECT_TRUE (riffer.isPlaying());

        // Once the new A has started, the old G (a loop earlier) has ended:
        // from then on, two passes of the loop play A alone.
        watch.soundingNotes = 0;
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return watch.heard().count (57) == 1; }, 60000))
            << "heard " << ::testing::PrintToString (watch.heard());
        watch.soundingNotes = 0;
        int wraps = 0, lastTick = riffer.getCurrentTick();
        EXPECT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                const int tick = riffer.getCurrentTick();
                wraps += tick < lastTick ? 1 : 0;
                lastTick = tick;
                return wraps >= 2;
            },
            60000));
        EXPECT_EQ (watch.heard(), std::set<int> { 57 });

        rig.processor.setParameterFromControl (KFGParameterList::rifferPlayToggle, -1.0f, nullptr);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! riffer.isPlaying(); }, 60000));
        EXPECT_TRUE (rig.waitBlocks (3));
    }
    rig.stop();
    EXPECT_EQ (rig.heapCalls, 0u);
    riffer.getRiff().clear();
}
