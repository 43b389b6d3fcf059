/*
 * Tests the step sequencer in two ways: by playing a pattern as an engine clock and comparing the
 * recorded notes sample by sample, and by exporting it as MIDI and reading ticks, tempo and file
 * back. The fixture's slot is the pattern under edit. For playback its steps go through
 * publishPattern before the rig renders a set number of samples, while the exports read the slot
 * without publishing.
 */
#include "tests/engine/StrumTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include "engine/KSRandom.h"
#include "engine/KSSequencer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using strumtest::Entry;
using Note = strumtest::Recorder::Note;

namespace
{
    // The rig comes before the sequencer because the sequencer is built on its engine, and members
    // are built in order. The tempo is read through a lambda, so a test can change the field and
    // the next export sees it.
    class SequencerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            KSRandom::reseed();
            sequencer.setEditedPattern (&slot);
        }

        void addStep (int note, int velocity, int begin, int end) { slot.steps.push_back ({ note, velocity, begin, end }); }

        // 512 samples per quarter note (exact in binary): a sixteenth step lasts 128 samples.
        void startPlaying()
        {
            // At 120 ticks a step and 480 a quarter, a step is 0.25 quarters, and 0.25 * 512 = 128
            // samples.
            rig.engine.addClock (&sequencer, 1.0, sequencer.getStepLength() / 480.0, &quartersPerSample, 0.0, true,
                                 false);
        }

        strumtest::Rig rig;
        KSStrumSeqPattern slot;
        double tempo = 120.0;
        KSSequencer sequencer { rig.engine, [this] { return tempo; } };
        std::atomic<double> quartersPerSample { 1.0 / 512.0 };
    };

    struct Exported
    {
        int64_t on, off;
        int note, velocity;
    };

    // Pairs a note-on with the first later note-off of the same pitch. A note without one keeps -1
    // as its end, so a lost release shows up in the comparison.
    std::vector<Exported> exportedNotes (const juce::MidiMessageSequence& seq)
    {
        std::vector<Exported> out;
        for (int i = 0; i < seq.getNumEvents(); ++i)
        {
            const auto& m = seq.getEventPointer (i)->message;
            if (! m.isNoteOn())
                continue;
            int64_t off = -1;
            for (int j = i + 1; j < seq.getNumEvents(); ++j)
                if (seq.getEventPointer (j)->message.isNoteOff() && seq.getEventPointer (j)->message.getNoteNumber() == m.getNoteNumber())
                {
                    off = (int64_t) seq.getEventPointer (j)->message.getTimeStamp();
                    break;
                }
            out.push_back ({ (int64_t) m.getTimeStamp(), off, m.getNoteNumber(), m.getVelocity() });
        }
        return out;
    }

    // Microseconds per quarter, rounded because the message gives seconds: 0.5 s becomes 500000.
    // Returns -1 when there is no tempo event.
    int tempoOf (const juce::MidiMessageSequence& seq)
    {
        for (const auto* e : seq)
            if (e->message.isTempoMetaEvent())
                return (int) std::lround (e->message.getTempoSecondsPerQuarterNote() * 1e6);
        return -1;
    }
}

TEST (SequencerGrid, StepsPerBarAndStepLength)
{
    struct Case
    {
        int timeSignature, quantize, steps, length;
    };
    // Steps per bar depend on the signature alone, the length on both settings. Under signature 2,
    // quantize 2 gives 120 ticks, and one index more doubles the length, so 6 gives 120 * 16 =
    // 1920. Signatures 4, 5 and 10 use two thirds of that: 80 at index 2, 40 at 1, 20 at 0.
    const Case cases[] = {
        { 2, 2, 16, 120 }, { 0, 2, 8, 120 },  { 1, 3, 12, 240 }, { 3, 2, 12, 120 }, { 4, 2, 12, 80 },
        { 5, 2, 9, 80 },   { 5, 0, 9, 20 },   { 10, 1, 16, 40 }, { 6, 6, 16, 1920 }, { 8, 2, 16, 120 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (KSSequencer::stepsPerBarFor (c.timeSignature), c.steps) << c.timeSignature;
        EXPECT_EQ (KSSequencer::stepLengthFor (c.timeSignature, c.quantize), c.length)
            << c.timeSignature << " q " << c.quantize;
    }

    strumtest::Rig rig;
    KSSequencer s (rig.engine, nullptr);
    s.setQuantize (3);
    s.setTimeSignature (5);
    EXPECT_EQ (s.getStepsPerBar(), 9);
    EXPECT_EQ (s.getStepLength(), 160);
}

TEST_F (SequencerTest, StepsSoundFromBeginUntilTheStepAfterTheirEnd)
{
    addStep (72, 100, 2, 5);  // released when step 6 begins
    addStep (76, 90, 15, 15); // released at the first step of the next bar
    addStep (79, 80, 0, 0);
    sequencer.publishPattern();
    startPlaying();
    // Ends at sample 2190: step 17 at 10 + 17 * 128 = 2186 is still in, step 18 at 2314 is not.
    rig.render (9 + 17 * 128 + 5);

    // The clock starts ten samples' worth early, so its first step comes at
    // sample 10; then one step per 128 samples.
    const auto at = [] (int step) { return (int64_t) (10 + step * 128); };
    const std::vector<Note> expected {
        { at (0), false, 76, 90 }, // a step ending at the bar's last step is released at every bar start
        { at (0), true, 79, 80 },  { at (1), false, 79, 80 }, { at (2), true, 72, 100 },
        { at (6), false, 72, 100 }, { at (15), true, 76, 90 },  { at (16), false, 76, 90 },
        { at (16), true, 79, 80 },  { at (17), false, 79, 80 },
    };
    EXPECT_EQ (rig.recorder.notes(), expected);

    int messages = 0;
    for (const auto& e : rig.recorder.only (Entry::message))
        messages += e.messageId == 5 ? 1 : 0;
    EXPECT_EQ (messages, 18);

    for (const auto& e : rig.recorder.only (Entry::event))
        EXPECT_EQ (e.ev.source, KSEngineEvent::fromHost); // played like played keys
}

TEST_F (SequencerTest, QuantizeChangeRestartsAtStepOne)
{
    addStep (60, 100, 1, 1);
    sequencer.publishPattern();
    startPlaying();
    rig.render (500);
    rig.recorder.log.clear();

    sequencer.setQuantize (1); // 60-tick steps from now on
    const int64_t changedAt = rig.engine.sampleClock();
    // 60 ticks are 64 samples, so 70 samples reach step 1 but not step 2 at 128. The log was
    // cleared before the change, so its first note belongs to the new grid.
    rig.render (70);
    const auto notes = rig.recorder.notes();
    ASSERT_FALSE (notes.empty());
    // Position 0 at the change, the next step one 64-sample period later: step 1.
    EXPECT_EQ (notes.front(), (Note { changedAt + 64, true, 60, 100 }));
}

TEST_F (SequencerTest, NewPatternIsTakenAtTheNextStepWithoutAllocating)
{
    addStep (60, 100, 0, 0);
    sequencer.publishPattern();
    rig.recorder.sounding = true;
    startPlaying();
    rig.render (200);

    // Steps have passed at samples 10 and 138, so the new pattern is due at step 2, sample 266.
    // Rendering ends at 2258, before step 2 comes round again at 2314, so note 67 can sound only
    // if the pattern was taken at that very step.
    slot.steps.clear();
    addStep (64, 100, 0, 15);
    addStep (67, 100, 2, 2);
    sequencer.publishPattern();

    int mostVoices = 0;
    EXPECT_EQ (enginetest::heapCallsOnAudioThread ([&]
    {
        for (int block = 0; block < 16; ++block)
        {
            rig.render (128);
            mostVoices = std::max (mostVoices, rig.engine.activeVoiceCount.load());
        }
        rig.render (10);
    }), 0u);
    // Without voices the zero heap count would say nothing about sounding notes. The peak is kept
    // because a voice may have ended by the last block.
    EXPECT_GT (mostVoices, 0) << "the steps sounded";

    ASSERT_NE (sequencer.getPlayingPattern(), nullptr);
    EXPECT_EQ (sequencer.getPlayingPattern()->steps.size(), 2u);
    bool played67 = false;
    for (const auto& n : rig.recorder.notes())
        played67 = played67 || (n.on && n.note == 67);
    EXPECT_TRUE (played67);
}

// A second thread plays the audio side while the test thread publishes 400 patterns. Those use
// notes 40 to 79, so note 100 marks the last one beyond doubt.
TEST_F (SequencerTest, PublishingWhilePlayingHandsEveryPatternOver)
{
    startPlaying();
    std::atomic<bool> done { false }, lastIsPlaying { false };
    std::atomic<int> renders { 0 };
    std::thread audio ([&]
    {
        while (! done.load())
        {
            rig.render (256);
            // The audio thread adopts a published pattern at its next step.
            const auto* playing = sequencer.getPlayingPattern();
            lastIsPlaying = playing != nullptr && playing->steps.size() == 1 && playing->steps[0].note == 100;
            ++renders;
        }
    });

    for (int i = 0; i < 400; ++i)
    {
        slot.steps.assign (1, { 40 + i % 40, 100, i % 16, i % 16 });
        sequencer.publishPattern();
        if (i % 50 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    slot.steps.assign (1, { 100, 100, 0, 0 });
    sequencer.publishPattern();
    // A step every 128 samples: the last pattern plays within a render or two.
    const int rendersBefore = renders.load();
    // The deadline turns a lost pattern into a failed check instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! lastIsPlaying.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    done = true;
    // Join before any ASSERT: leaving the test with the thread still joinable would end the
    // program, and the sequencer must outlive the last render.
    audio.join();

    EXPECT_TRUE (lastIsPlaying.load()) << "after " << renders.load() - rendersBefore << " renders";
    ASSERT_NE (sequencer.getPlayingPattern(), nullptr);
    EXPECT_EQ (sequencer.getPlayingPattern()->steps[0].note, 100);
}

TEST_F (SequencerTest, StopReleasesAllAndTellsTheEditor)
{
    addStep (60, 100, 0, 3);
    sequencer.publishPattern();
    startPlaying();
    rig.render (100);
    rig.recorder.log.clear();
    rig.engine.removeClock (&sequencer);
    // The stop is carried out in this one-sample render. The next step is due at sample 138, so
    // the two log entries come from the stop alone.
    rig.render (1);

    ASSERT_EQ (rig.recorder.log.size(), 2u);
    EXPECT_EQ (rig.recorder.log[0].kind, Entry::command);
    EXPECT_EQ (rig.recorder.log[0].cmd.type, KSVoiceCommand::releaseAll);
    EXPECT_EQ (rig.recorder.log[1].messageId, 5);
    EXPECT_FALSE (sequencer.isActive());
}

// A step starts at begin * 120 and ends one tick before the step after its end, except that step 0
// starts at tick 1, behind the chord key at 0. Steps 4 to 5 give 480 and 6 * 120 - 1 = 719. An end
// of 20 is cut to the bar's last step: 16 * 120 - 1 = 1919.
TEST_F (SequencerTest, ExportWithoutSwingSitsOnTheGrid)
{
    addStep (72, 100, 0, 0);
    addStep (74, 200, 4, 5);
    addStep (76, 90, 15, 20);
    const int chordKeys[] = { 36 };
    sequencer.setChordKeys (chordKeys, 1);

    int patternNotes = 0;
    const auto seq = sequencer.createExportSequence (&patternNotes);
    EXPECT_EQ (patternNotes, 3);
    EXPECT_EQ (tempoOf (seq), 500000);

    const auto notes = exportedNotes (seq);
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].note, 36);
    EXPECT_EQ (notes[0].on, 0);
    EXPECT_EQ (notes[0].off, 60);
    EXPECT_EQ (notes[0].velocity, 80);
    const int64_t expected[][3] = { { 72, 1, 119 }, { 74, 480, 719 }, { 76, 1800, 1919 } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (notes[(size_t) i + 1].note, expected[i][0]);
        EXPECT_EQ (notes[(size_t) i + 1].on, expected[i][1]);
        EXPECT_EQ (notes[(size_t) i + 1].off, expected[i][2]);
    }
    EXPECT_EQ (notes[2].velocity, 127); // clamped
}

TEST_F (SequencerTest, ExportTempoFollowsMeterAndNeverDividesByZero)
{
    addStep (72, 100, 0, 0);
    struct Case
    {
        double bpm;
        int timeSignature, micros;
    };
    // Signature 3 doubles the quarter at the same tempo; 4 and 5 stretch it by 4/3 and drop the
    // fraction, 500000 * 4 / 3 = 666666. Tempos of 0 and -30 give the same value as 120.
    const Case cases[] = { { 120, 2, 500000 }, { 120, 3, 1000000 }, { 120, 5, 666666 }, { 60, 4, 1333333 },
                           { 0, 2, 500000 },   { -30, 2, 500000 } };
    for (const auto& c : cases)
    {
        tempo = c.bpm;
        sequencer.setTimeSignature (c.timeSignature);
        EXPECT_EQ (tempoOf (sequencer.createExportSequence()), c.micros) << c.bpm << " " << c.timeSignature;
    }
}

TEST_F (SequencerTest, SwingMovesLaterStepsByTheDrawnOffsets)
{
    addStep (60, 100, 0, 0);
    addStep (62, 100, 2, 2);
    sequencer.setSwing (20);
    // Offsets are drawn, so the bound is checked over twenty exports. Without swing, step 2 starts
    // at 240 and step 0 ends at 119; the start of step 0 stays at tick 1.
    for (int round = 0; round < 20; ++round)
    {
        const auto notes = exportedNotes (sequencer.createExportSequence());
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0].on, 1);
        const int64_t shiftOn = notes[1].on - 240;
        const int64_t shiftOff = notes[0].off - 119;
        // The first note ends with the offset the second one starts with.
        EXPECT_EQ (shiftOn, shiftOff);
        EXPECT_LE (std::abs (shiftOn), 20);
    }
}

TEST_F (SequencerTest, ExportWritesAPrivateUniqueFile)
{
    // Something planted under the old fixed name in the shared folder stays untouched.
    const auto planted = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (KSSequencer::exportFileName);
    // Plants only where nothing exists, so a file already there is neither overwritten nor deleted
    // below.
    const bool plantedHere = ! planted.exists() && planted.replaceWithText ("not ours");

    EXPECT_EQ (sequencer.exportMidi(), juce::String()); // empty pattern: no file

    addStep (72, 100, 0, 1);
    const juce::File first (sequencer.exportMidi());
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.getFileName(), "kelvanesound_tmp.mid");
    const auto folder = first.getParentDirectory();
    EXPECT_NE (folder, juce::File::getSpecialLocation (juce::File::tempDirectory));
    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    juce::FileInputStream in (first);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getTimeFormat(), 480);
    ASSERT_EQ (midi.getNumTracks(), 1);
    const auto notes = exportedNotes (*midi.getTrack (0));
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].on, 1);
    EXPECT_EQ (notes[0].off, 239);

    // Another export gets its own folder and removes the one before, so a returned path holds only
    // until the next export.
    const juce::File second (sequencer.exportMidi());
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_NE (second.getParentDirectory(), folder);
    EXPECT_FALSE (folder.exists()); // the previous export's own folder is gone

    if (plantedHere)
    {
        EXPECT_EQ (planted.loadFileAsString(), "not ours");
        planted.deleteFile();
    }
}
