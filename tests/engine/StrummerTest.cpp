/*
 * Checks which strings a strum strikes, when, how hard and in which group, by playing strums into
 * an engine whose control module logs what it is asked to do. A strum first lays out its strikes;
 * an engine clock then fires them while blocks are rendered, and the tests read the log back by
 * kind of entry. At one millisecond per sample, log positions read directly as milliseconds.
 * Strikes show up as post-processed commands but stroke noises as voice starts, so the two are
 * looked up separately.
 */
#include "tests/engine/StrumTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include "engine/KSChord.h"
#include "engine/KSRandom.h"
#include "engine/KSStrummer.h"

#include <gtest/gtest.h>

#include <numeric>

using strumtest::Entry;

namespace
{
    // Assigns the frets to the strings from 0 upwards: 0 is an open string that sounds, -1 a muted
    // one, so { -1, 3, 2, 0, 1, 0 } leaves string 0 out.
    KSChord chordWithFrets (std::initializer_list<int> frets)
    {
        KSChord c;
        int s = 0;
        for (int f : frets)
            c.frets[s++] = f;
        return c;
    }

    class StrummerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            KSRandom::reseed();
            strummer.setCurrentChord (&chord);
        }

        // Reads the laid-out strikes from the strummer itself, in striking order, so no clock or
        // rendering is needed after strum().
        std::vector<int> struckStrings() const
        {
            std::vector<int> s;
            for (int i = 0; i < strummer.numStrikes(); ++i)
                s.push_back (strummer.strikeAt (i).string);
            return s;
        }

        // Strums and lets the strummer play it out at one millisecond per sample.
        void play (int direction, bool mute, int velocity, int periodMs, bool noise = false)
        {
            strummer.strum (direction, mute, velocity, noise, true);
            rig.engine.addClock (&strummer, 1.0, periodMs, &msPerSample, 0.0, true, false);
            // The last of d strikes falls at (d - 1) / d of the period; the 16 extra samples carry
            // the clock past its end.
            rig.render (periodMs + 16);
        }

        // Fade-outs are post-processed too, so the start type singles out the strikes. Stroke
        // noises are absent because they skip that step.
        std::vector<Entry> strikes() const
        {
            std::vector<Entry> out;
            for (const auto& e : rig.recorder.only (Entry::command))
                if (e.cmd.type == KSVoiceCommand::start)
                    out.push_back (e);
            return out;
        }

        strumtest::Rig rig;
        KSChord chord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
        // Built on rig.engine, so it has to stay declared after rig: members are constructed in
        // declaration order.
        KSStrummer strummer { rig.engine };
        std::atomic<double> msPerSample { 1.0 };
    };
}

TEST_F (StrummerTest, PartialStrumsByDirectionAndVelocity)
{
    struct Case
    {
        int direction, velocity;
        std::vector<int> strings;
    };
    // Velocity sets how far a partial strum reaches and direction where it runs: at velocity 70,
    // direction 0 goes up from string 0 to 3, while direction 2 comes down from 5 to 2.
    const Case cases[] = {
        { 0, 100, { 0, 1, 2, 3, 4, 5 } }, { 0, 70, { 0, 1, 2, 3 } },    { 0, 30, { 0, 1, 2 } },
        { 1, 100, { 2, 3, 4, 5 } },       { 1, 70, { 1, 2, 3, 4 } },    { 1, 30, { 2, 3, 4 } },
        { 2, 20, { 4, 3, 2 } },           { 2, 40, { 5, 4, 3 } },       { 2, 70, { 5, 4, 3, 2 } },
        { 2, 96, { 5, 4, 3, 2, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        strummer.strum (c.direction, false, c.velocity, false, true);
        EXPECT_EQ (struckStrings(), c.strings) << "direction " << c.direction << " velocity " << c.velocity;
    }

    // Without partial strums every sounding string is struck; muted strings never are.
    chord = chordWithFrets ({ -1, 3, 2, 0, 1, 0 });
    strummer.setCurrentChord (&chord); // the strummer plays its own copy
    strummer.strum (0, false, 10, false, false);
    EXPECT_EQ (struckStrings(), (std::vector<int> { 1, 2, 3, 4, 5 }));
    strummer.strum (1, false, 70, false, true); // five strings: none skipped, the last dropped
    EXPECT_EQ (struckStrings(), (std::vector<int> { 1, 2, 3, 4 }));
}

TEST_F (StrummerTest, EvenSpacingWithoutSpreadAndStrikeCommands)
{
    // Six strikes over 60 ms are 60 / 6 = 10 ms apart, so they fall at samples 0, 10, 20, 30, 40
    // and 50.
    play (0, false, 100, 60);

    const auto s = strikes();
    ASSERT_EQ (s.size(), 6u);
    const int expectedFrets[] = { 0, 2, 2, 1, 0, 0 };
    for (size_t i = 0; i < s.size(); ++i)
    {
        // The clock's position is the time of the sample being rendered, so
        // the trigger at position p (ms = samples here) sounds at sample p.
        EXPECT_EQ (s[i].sample, (int64_t) i * 10) << i; // period / 6
        EXPECT_EQ (s[i].cmd.string, (int) i);
        EXPECT_EQ (s[i].cmd.fret, expectedFrets[i]);
        EXPECT_EQ (s[i].cmd.group, -1);
        EXPECT_EQ (s[i].cmd.velocity, 100);
        EXPECT_EQ (s[i].cmd.strumFlag1, 1);
        EXPECT_EQ (s[i].cmd.strumFlag2, 1);
    }
    EXPECT_EQ (s[0].sample, 0);
    EXPECT_EQ (rig.engine.clockCount(), 0); // done after its last strike
}

TEST_F (StrummerTest, TimeSpreadChangesGapsButNotTheStrumLength)
{
    strummer.timeSpread = 60;
    for (int round = 0; round < 50; ++round)
    {
        strummer.strum (0, false, 100, false, true);
        const int d = strummer.numStrikes();
        double sum = 0.0;
        bool uneven = false;
        for (int i = 0; i < d - 1; ++i)
        {
            EXPECT_GE (strummer.gapAt (i), 0.0);
            sum += strummer.gapAt (i);
            uneven = uneven || std::abs (strummer.gapAt (i) - 1.0 / d) > 1e-9;
        }
        // Gaps are fractions of the strum length. Six strikes have five gaps, which must still add
        // up to 5/6, so the last string sounds when it would without spread.
        EXPECT_NEAR (sum, (d - 1) / (double) d, 1e-12);
        if (round == 0)
        {
            EXPECT_TRUE (uneven);
        }
    }
}

TEST_F (StrummerTest, VelocitySpreadStaysWithin1And127)
{
    strummer.velocitySpread = 10;
    int lowest = 127, highest = 0;
    for (int round = 0; round < 40; ++round)
        play (0, false, 3, 12);
    for (int round = 0; round < 10; ++round)
        play (0, false, 125, 12);
    for (const auto& e : strikes())
    {
        EXPECT_GE (e.cmd.velocity, 1);
        EXPECT_LE (e.cmd.velocity, 127);
        // A spread of 10 lifts velocity 3 to 13 at most and lowers 125 to 115 at least, so this
        // limit keeps the soft strums apart from the loud ones.
        if (e.cmd.velocity <= 13)
        {
            lowest = std::min (lowest, e.cmd.velocity);
            highest = std::max (highest, e.cmd.velocity);
        }
    }
    EXPECT_EQ (lowest, 1);   // 3 - 10 clamps to 1
    EXPECT_GE (highest, 10); // and the upper side is reached
}

TEST_F (StrummerTest, StrokeNoisesAlternateInFours)
{
    // Directions 0 and 1 share one count: strums 1 to 4 play group 75, 5 to 8 play 76, and the
    // ninth is back at 75. Direction 2 then begins with four full 78s, so it counts on its own.
    for (int i = 0; i < 9; ++i)
        play (i % 2, false, 100, 6, true);
    for (int i = 0; i < 9; ++i)
        play (2, false, 100, 6, true);

    std::vector<int> groups;
    for (const auto& e : rig.recorder.only (Entry::voiceStart))
        if (e.group >= 75)
            groups.push_back (e.group);
    const std::vector<int> expected { 75, 75, 75, 75, 76, 76, 76, 76, 75, 78, 78, 78, 78, 79, 79, 79, 79, 78 };
    EXPECT_EQ (groups, expected);

    // The noise is a start that skips the control module: never post-processed.
    for (const auto& e : rig.recorder.only (Entry::command))
        EXPECT_NE (e.cmd.group, 75);
}

TEST_F (StrummerTest, MutedChordOnlyFadesOutAndPlaysTheNoise)
{
    chord = chordWithFrets ({ -1, -1, -1, -1, -1, -1 });
    strummer.setCurrentChord (&chord);
    // With no string to strike, the fade-out is the sole command, and the noise appears as a voice
    // start at the strum's velocity.
    play (0, false, 100, 60, true);

    const auto commands = rig.recorder.only (Entry::command);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].cmd.type, KSVoiceCommand::fadeOutAll);
    const auto starts = rig.recorder.only (Entry::voiceStart);
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_EQ (starts[0].group, 75);
    EXPECT_EQ (starts[0].velocity, 100);
    EXPECT_EQ (rig.engine.clockCount(), 0);
}

TEST_F (StrummerTest, MutedStrumFadesOutThenPalmMutes)
{
    play (2, true, 100, 60);
    const auto commands = rig.recorder.only (Entry::command);
    // One fade-out and six strikes. The fade-out has to lead, since after the strikes it would
    // catch them as well.
    ASSERT_EQ (commands.size(), 7u);
    EXPECT_EQ (commands[0].cmd.type, KSVoiceCommand::fadeOutAll);
    // The group falls as the string number rises: string 5 plays in group 25, string 0 in group
    // 30.
    for (size_t i = 1; i < commands.size(); ++i)
        EXPECT_EQ (commands[i].cmd.group, 30 - commands[i].cmd.string);
    EXPECT_EQ (commands[1].cmd.string, 5);
}

TEST_F (StrummerTest, StrumKeysActAsTheirTableSays)
{
    KSStrummer::KeySettings settings;
    settings.strumTimeMs = 60;
    settings.msPerSample = &msPerSample;
    int32_t noiseCounter = 3;

    // Index 3: fade-out, then the stroke-noise key of the counter, which wraps.
    EXPECT_EQ (strummer.strumKey (3, 90, settings, noiseCounter), 3);
    EXPECT_EQ (noiseCounter, 0);
    EXPECT_EQ (strummer.strumKey (3, 90, settings, noiseCounter), 2);
    // One event per call, with key 93 plus the counter: 3 gives 96, and after the wrap to 0 the
    // second call gives 93.
    auto events = rig.recorder.only (Entry::event);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].ev.data1, 96);
    EXPECT_EQ (events[1].ev.data1, 93);
    EXPECT_EQ (events[1].ev.status, 0x90);
    EXPECT_EQ (events[1].ev.data2, 90);
    EXPECT_EQ (rig.recorder.only (Entry::command)[0].cmd.type, KSVoiceCommand::fadeOutAll);

    // Index 4: the silent stroke key.
    rig.recorder.log.clear();
    EXPECT_EQ (strummer.strumKey (4, 50, settings, noiseCounter), 2);
    events = rig.recorder.only (Entry::event);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].ev.data1, 92);

    // Index 2: an upstroke over the strum time; a 60 ms strum also plays its noise.
    rig.recorder.log.clear();
    EXPECT_EQ (strummer.strumKey (2, 100, settings, noiseCounter), 3);
    rig.render (80);
    const auto s = strikes();
    ASSERT_EQ (s.size(), 6u);
    EXPECT_EQ (s.front().cmd.string, 5);
    EXPECT_EQ (s.back().sample - s.front().sample, 50); // 5/6 of 60 ms
    EXPECT_EQ (rig.recorder.only (Entry::voiceStart).front().group, 78);

    // Index 7 with the per-interval time mode: five times as long, no noise.
    rig.recorder.log.clear();
    settings.timePerInterval = true;
    EXPECT_EQ (strummer.strumKey (7, 100, settings, noiseCounter), 3);
    // The strum now lasts 300 ms with a strike every 50, so 80 samples would no longer see it
    // through.
    rig.render (400);
    const auto m = strikes();
    ASSERT_EQ (m.size(), 6u);
    EXPECT_EQ (m.back().sample - m.front().sample, 250); // 5/6 of 300 ms
    EXPECT_EQ (m.front().cmd.group, 30 - 5);
    for (const auto& e : rig.recorder.only (Entry::voiceStart))
        EXPECT_LT (e.group, 75);

    // Index 8 lies past the eight keys, 0 to 7, and is answered with -1.
    EXPECT_EQ (strummer.strumKey (8, 100, settings, noiseCounter), -1);
}

TEST_F (StrummerTest, StrummingAllocatesNothing)
{
    KSStrummer::KeySettings settings;
    settings.strumTimeMs = 40;
    settings.humanizeMs = 5;
    settings.msPerSample = &msPerSample;
    // Both spreads and the humanizing are switched on so that their code runs inside the measured
    // part too.
    strummer.timeSpread = 30;
    strummer.velocitySpread = 5;
    int32_t noiseCounter = 0;
    rig.recorder.sounding = true;
    rig.render (16); // first render sets up the engine's own buffers

    int mostVoices = 0;
    // The counted part holds just the key, the render and an integer maximum. strikes() builds
    // vectors, so it has to wait until after the count.
    EXPECT_EQ (enginetest::heapCallsOnAudioThread ([&]
    {
        for (int i = 0; i < 8; ++i)
        {
            strummer.strumKey (i, 80, settings, noiseCounter);
            rig.render (64);
            mostVoices = std::max (mostVoices, rig.engine.activeVoiceCount.load());
        }
    }), 0u);
    EXPECT_FALSE (strikes().empty());
    EXPECT_GT (mostVoices, 0) << "the strikes sounded";
}
