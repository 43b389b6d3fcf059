/*
 * Runs the engine's clock-driven helpers and checks what they emit: stepwise slides between frets,
 * the time window of the legato key and the chord audition, next to fixed values for the shared
 * random sequence and the key name, colour and stroke tables. The slide tests hand a smoother to
 * the engine as a clock, render a second of audio so that it can tick, and then read the commands
 * that the recording module collected with their sample times. Timing is therefore measured in
 * rendered samples at 44100 Hz and not in wall-clock time.
 */
#include "tests/engine/ControlModuleFixture.h"

#include "base/ArticulationTables.h"
#include "engine/KSChord.h"
#include "engine/KSChordClock.h"
#include "engine/KSRandom.h"

#include <cmath>
#include <cstring>
#include <set>

namespace
{
    // Milliseconds between the slide's successive start commands, and their frets.
    struct SlideRun
    {
        std::vector<int> frets;
        std::vector<double> intervals;
    };
}

class SlideSmootherTest : public ControlModuleTest
{
protected:
    // Plays one slide on string 2 to its end and returns the frets it started with the gaps
    // between them. One second is long enough for the slowest slide used here, whose four gaps add
    // up to 408 ms.
    SlideRun runSlide (int from, int to, int speedVelocity)
    {
        auto& s = module->slideSmoothers[2];
        s.setup (engine, from, to, 100, speedVelocity, 2, 0);
        engine.addClock (&s, KSSlideSmoother::period, 1.0, &module->msPerSample, 0.0, true, false);
        render (44100);

        SlideRun run;
        int64_t previous = -1;
        // The list holds the releases of the slide as well, so only starts that are marked as
        // coming from a slide are taken.
        for (const auto& r : module->generated)
        {
            if (r.command.type != KSVoiceCommand::start || r.command.fromSlide == 0)
                continue;
            run.frets.push_back (r.command.fret);
            // The value -1 means that no earlier start exists, so five frets give four intervals.
            if (previous >= 0)
                run.intervals.push_back ((double) (r.sample - previous) * 1000.0 / 44100.0);
            previous = r.sample;
        }
        return run;
    }
};

TEST_F (SlideSmootherTest, FastSlideStepsEvery16ms)
{
    const auto run = runSlide (3, 7, 127);
    EXPECT_EQ (run.frets, (std::vector<int> { 3, 4, 5, 6, 7 }));
    ASSERT_EQ (run.intervals.size(), 4u);
    for (double ms : run.intervals)
        EXPECT_NEAR (ms, 16.0, 0.05);
    EXPECT_TRUE (module->slideSmoothers[2].isIdle());
    EXPECT_EQ (engine.clockCount(), 0);
}

TEST_F (SlideSmootherTest, SlowSlideSpeedsUp)
{
    const auto run = runSlide (3, 7, 31);
    // A wrong count has to stop the test here, because the loop below indexes four intervals.
    ASSERT_EQ (run.intervals.size(), 4u);
    // Velocity 31 sets a step time of 112 ms and each step is 4 ms shorter than the one before, so
    // the first measured gap is already 108.
    const double expected[] = { 108.0, 104.0, 100.0, 96.0 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (run.intervals[i], expected[i], 0.05) << i;
}

TEST_F (SlideSmootherTest, DownwardSlideReleasesThePreviousFret)
{
    const auto run = runSlide (6, 4, 127);
    EXPECT_EQ (run.frets, (std::vector<int> { 6, 5, 4 }));
    std::vector<int> released;
    for (const auto& r : module->generated)
        if (r.command.type == KSVoiceCommand::release && r.command.fromSlide != 0)
            released.push_back (r.command.fret);
    // A fret is released when the slide moves on to the next one, so the target fret 4 is not
    // among them.
    EXPECT_EQ (released, (std::vector<int> { 6, 5 }));
}

TEST_F (SlideSmootherTest, EqualFretsPlayOneNote)
{
    const auto run = runSlide (5, 5, 100);
    EXPECT_EQ (run.frets, (std::vector<int> { 5 }));
    EXPECT_EQ (engine.clockCount(), 0);
}

TEST (SlideSmootherSetup, StepTimeFromSpeedVelocity)
{
    KSInstrument engine (1, 0, nullptr, nullptr, nullptr);
    KSSlideSmoother s;
    // Velocity and expected milliseconds. The first three rows fit 143 minus the velocity, for
    // instance 143 - 100 = 43. Velocity 1 gives the same 112 as 31, so the step time stops growing
    // at the slow end.
    const int cases[][2] = { { 127, 16 }, { 100, 43 }, { 31, 112 }, { 1, 112 } };
    for (const auto& c : cases)
    {
        s.setup (engine, 3, 7, 90, c[0], 1, 0);
        EXPECT_EQ (s.stepTime, c[1]) << c[0];
        EXPECT_EQ (s.upwards, 1);
    }
}

TEST_F (ControlModuleTest, LegatoKeyFreshFlagClearsAfter45ms)
{
    on (29); // hammer-on/pull-off key
    on (33);
    on (55);
    on (32);
    on (50); // a second string joins the shape while the key is fresh
    ASSERT_EQ (module->getHeldNotes().size(), 2u);

    // 45 ms is 1984 whole samples; the 4 extra ones carry the render just past the window.
    render (44100 * 45 / 1000 + 4);

    // Now a note above the shape moves the whole shape up by 2 frets as hammer-ons.
    module->executed.clear();
    // Key 57 is fret 7 on string 2, two above the held fret 5. The command itself is none because
    // the move is executed as separate starts, one for each string of the shape, in groups 12 - 2
    // and 12 - 1.
    const auto c = on (57);
    EXPECT_EQ (c.type, KSVoiceCommand::none);
    int hammerOns = 0;
    for (const auto& r : module->executed)
        if (r.command.type == KSVoiceCommand::start && (r.command.group == 12 - 2 || r.command.group == 12 - 1))
            ++hammerOns;
    EXPECT_EQ (hammerOns, 2);
}

TEST (SharedRandom, SequenceFromTheSeeds)
{
    // The generator is shared through static calls, so an earlier test may have advanced it.
    // Reseeding first makes the numbers repeatable.
    KSRandom::reseed();
    EXPECT_EQ (KSRandom::next(), 1588437975u);
    EXPECT_EQ (KSRandom::next(), 2268752316u);
    EXPECT_EQ (KSRandom::next(), 3071397075u);
    KSRandom::reseed();
    EXPECT_EQ (KSRandom::next(), 1588437975u);
}

TEST (ArticulationTables, KeyNames)
{
    struct Case
    {
        int key;
        bool strummer;
        const char* name;
    };
    const Case cases[] = { { 37, false, "CapoForceC_ZUNO" }, { 37, true, "StrumChord2" }, { 36, false, "StringForce1C" },
                           { 36, true, "StrumChord1" },      { 31, false, "StringForce6C" }, { 31, true, "" },
                           { 23, true, "PHC" },              { 59, true, "StrumChord24" },  { 62, true, "ArpStr6" },
                           { 83, true, "StrumUSMute" },      { 86, true, "ChordModeC" },   { 107, false, "CapoLogicModeC" },
                           { 80, true, "" },                 { 105, false, "" },           { 22, false, "" },
                           { 108, true, "" } };
    for (const auto& c : cases)
        EXPECT_STREQ (keySwitchName (c.key, c.strummer), c.name) << c.key;

    for (int i = 0; i < KeySwitchNameCount; ++i)
    {
        // Keys without a name hold an empty string and not null, so a name can be compared or
        // measured directly.
        ASSERT_NE (KeySwitchNames[i], nullptr);
        ASSERT_NE (StrumKeySwitchNames[i], nullptr);
    }
    EXPECT_EQ (std::strlen (keySwitchName (88, true)), 0u);
}

TEST (ArticulationTables, ColourLayoutsAndStrokes)
{
    // Each row is layout, key and expected colour kind, while the function takes the key first and
    // the layout second.
    const int cases[][3] = { { 0, 38, 5 }, { 0, 40, 1 }, { 0, 86, 1 }, { 0, 87, 5 }, { 0, 23, 0 }, { 0, 34, 4 },
                             { 0, 101, 3 }, { 1, 36, 2 }, { 1, 60, 4 }, { 1, 80, 5 }, { 1, 77, 1 }, { 2, 83, 1 },
                             { 2, 84, 5 }, { 3, 40, 2 }, { 3, 41, 5 }, { 4, 40, 5 } };
    for (const auto& c : cases)
        EXPECT_EQ (keyboardColourKind (c[1], c[0]), c[2]) << "layout " << c[0] << " key " << c[1];

    EXPECT_STREQ (strumKeyStrokeType (62), "Single");
    EXPECT_STREQ (strumKeyStrokeType (81), "D.Stroke");
    EXPECT_STREQ (strumKeyStrokeType (76), "U.Stroke");
    EXPECT_STREQ (strumKeyStrokeType (78), "Mute");
    // A key without a stroke gives null, unlike the name lookup, which gives an empty string.
    EXPECT_EQ (strumKeyStrokeType (60), nullptr);
    for (int key : StrumLaneKeys)
        EXPECT_NE (strumKeyStrokeType (key), nullptr) << key;
}

TEST_F (SlideSmootherTest, LegatoSlideKeyMovesAFarNoteThroughTheFrets)
{
    on (28); // legato slide key
    on (33);
    on (55, 90); // string 2 fret 5
    render (44100 * 50 / 1000);

    // String 2 is forced again so that key 60 means its fret 10 (50 + 10) and the slide stays on
    // one string.
    on (33);
    EXPECT_EQ (on (60, 100).type, KSVoiceCommand::none); // fret 10: too far for one legato step
    EXPECT_FALSE (module->slideSmoothers[2].isIdle());
    render (44100);

    std::vector<int> frets;
    for (const auto& r : module->generated)
        if (r.command.type == KSVoiceCommand::start && r.command.fromSlide != 0)
            frets.push_back (r.command.fret);
    // Fret 5 is already sounding, so the first start of the slide is fret 6.
    EXPECT_EQ (frets, (std::vector<int> { 6, 7, 8, 9, 10 }));
    EXPECT_TRUE (module->slideSmoothers[2].isIdle());

    ASSERT_EQ (module->getHeldNotes().size(), 1u);
    const auto& held = module->getHeldNotes()[0];
    EXPECT_EQ (held.string, 2);
    EXPECT_EQ (held.sourceFret, 10);
    EXPECT_EQ (held.group, 85 - 2);
    EXPECT_EQ (held.velocity, 90); // the slide keeps the held note's strength
}

// The chord audition through the guitar module: every string of the chord
// sounds on its own string at its fret, whatever the fret and however many
// strings the chord has.
TEST_F (ControlModuleTest, ChordAuditionSoundsEveryStringAtItsFret)
{
    soundRealVoices();
    struct Row
    {
        const char* name;
        int frets[KSChord::numStrings];
    };
    const Row rows[] = {
        { "D major, B string at fret 3", { -1, -1, 0, 2, 3, 2 } },
        { "E major, all six strings", { 0, 2, 2, 1, 0, 0 } },
        { "G major, both outer strings at fret 3", { 3, 2, 0, 0, 0, 3 } },
        { "A major barre at fret 5", { 5, 7, 7, 6, 5, 5 } },
        { "high shape, frets 12 to 14", { -1, 12, 14, 14, 13, 12 } },
        { "two strings, frets 15 and 17", { -1, -1, -1, -1, 15, 17 } },
    };
    // One tick per sample makes the clock's period of 64 ticks last as long as one rendered block
    // of 64 samples.
    const std::atomic<double> tickPerSample { 1.0 };
    constexpr int period = 64;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        KSChord chord;
        std::copy (std::begin (row.frets), std::end (row.frets), chord.frets);
        std::set<std::pair<int, int>> expected; // (string, note)
        for (int s = 0; s < KSChord::numStrings; ++s)
            if (row.frets[s] >= 0)
                expected.insert ({ s, KSChord::openStringNotes[s] + row.frets[s] });

        KSChordClock clock (engine, chord, period, nullptr);
        engine.addClock (&clock, 1.0, 1.0, &tickPerSample, 0.0, true, false);
        std::set<std::pair<int, int>> heard;
        // One block is rendered for each sounding string, so the D major row, which leaves out
        // strings 0 and 1, gets 4. A voice that still plays in a later block is found again, and
        // the set merges the repeats.
        for (size_t i = 0; i < expected.size(); ++i)
        {
            render (period);
            for (int v = 0; v < engine.voicePool.getActiveCount(); ++v)
                if (auto* voice = engine.voicePool.getActive (v); voice->isPlaying())
                    heard.insert ({ voice->string, voice->params.note });
        }
        EXPECT_EQ (heard, expected);

        // The clock lives on the stack of this loop round, so the engine has to let go of it
        // before the round ends.
        engine.removeClock (&clock);
        engine.voicePool.stopAllVoices();
        render (16);
    }
}
