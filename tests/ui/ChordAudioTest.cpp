#include "riffer/KSRiffEditManager.h"
#include "tests/ui/RiffAudioRig.h"

#include <set>

// The chord selector's play button sounds the working chord at its pitches
// and switches itself off after the audition, and a key transposition
// reaches the engine's tone list after regeneration, while a thread
// standing in for the host renders throughout and never touches the heap.
TEST_F (InstrumentProcessorTest, ChordAuditionsAndTranspositionsReachTheEngineWithoutAudioThreadAllocations)
{
    ASSERT_EQ (generatorError, "");
    std::atomic<uint64_t> pitchesInList { 0 }; // bit p - 38 for each note-on in the tone list
    std::atomic<uint64_t> soundingNotes { 0 }; // bit n - 32 for each note a voice played since the last reset
    RiffAudioRig rig ([&] (Zuno3AudioProcessor& processor) {
        uint64_t bits = 0;
        for (const auto& e : processor.parameterList.riffer->getToneNotes().events)
            if (e->message.isNoteOn() && e->message.getNoteNumber() >= 38)
                bits |= uint64_t (1) << (e->message.getNoteNumber() - 38);
        pitchesInList = bits;
        // Between renders this thread alone touches the voices.
        uint64_t sounding = 0;
        auto& pool = processor.engine.voicePool;
        for (int i = 0; i < pool.getActiveCount(); ++i)
            if (auto* v = pool.getActive (i); v != nullptr && v->isPlaying() && v->params.note >= 32 && v->params.note < 96)
                sounding |= uint64_t (1) << (v->params.note - 32);
        soundingNotes.fetch_or (sounding);
    });
    auto& riffer = rig.riffer();
    const auto listHolds = [&] (int pitch) { return (pitchesInList.load() >> (pitch - 38)) & 1; };
    {
        RiffAudioRig::View view (rig, false);
        auto& viewer = *view.viewer;
        ASSERT_TRUE (rig.waitBlocks (5));
        const float quiet = rig.peak.load();

        // The selector on a C block, its working chord changed to D: the play
        // button sounds D's notes, not the block's C.
        auto block = riffer.makeChordBlock (0, 0, 0, { 0, 1920 });
        riffer.getRiff().addChordBlock (block);
        viewer.showChordSelector (block);
        auto& selector = *viewer.getChordSelector();
        KSGuiHarness::click (selector.getButton (ChordSelector::rootGroup, 2));
        std::set<int> expected;
        for (int string = 0; string < 6; ++string)
            if (selector.getChord().frets[string] >= 0)
                expected.insert (riffer.getOpenStringNote (string) + selector.getChord().frets[string]);
        ASSERT_FALSE (expected.empty());
        std::set<int> heard;
        soundingNotes = 0;
        KSGuiHarness::click (selector.getPlayButton());
        EXPECT_TRUE (selector.getPlayButton().getToggleState());
        // Every voice that sounds plays one of the working chord's notes, and its
        // lowest and highest notes (D's root and third) are among them.
        EXPECT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                for (int n = 32; n < 96; ++n)
                    if ((soundingNotes.load() >> (n - 32)) & 1)
                        heard.insert (n);
                return heard.count (*expected.begin()) == 1 && heard.count (*expected.rbegin()) == 1;
            },
            20000))
            << "heard " << ::testing::PrintToString (heard) << " of " << ::testing::PrintToString (expected);
        for (const int note : heard)
            EXPECT_TRUE (expected.count (note) == 1) << note << " is not in the working chord";
        EXPECT_GT (rig.peak.load(), std::max (0.001f, quiet));
        // When the audition ends, the button follows by itself.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! riffer.isChordPreviewRunning(); }, 60000));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! selector.getPlayButton().getToggleState(); }, 5000));

        // A key transposition reaches the tone list once regenerated: G under
        // no chord block, from C major to D major, becomes A.
        riffer.getRiff().chordBlocks.clear();
        auto note = riffer.makeToneNoteOnString (riffer, 3840, 100, 3, 0);
        note->end = 4320;
        note->rebuildMidi();
        riffer.getRiff().addNote (note);
        riffer.getRiff().rebuildAllStrings ({ 0, riffer.getLengthInTicks() });
        riffer.requestGeneration (MidiGeneratorBase::fullRebuild);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return listHolds (55); }, 60000));
        riffer.getEditManager()->beginTransaction ("Transpose Key", true);
        riffer.getRiff().setKey (2);
        viewer.transposeToKey (0, 2);
        EXPECT_EQ (note->getPitch(), 57);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listHolds (57) && ! listHolds (55); }, 60000));
        EXPECT_TRUE (rig.waitBlocks (3));
    }
    rig.stop();
    EXPECT_EQ (rig.heapCalls, 0u);
    riffer.getRiff().clear();
}
