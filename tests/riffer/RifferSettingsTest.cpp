/*
 * Checks the riffer's settings and tick arithmetic through a KEGRiffer tied to an engine that
 * renders no audio here. Each test calls setters and reads the outcome back through getters, on a
 * fixture of its own, so the tests do not depend on each other's order. Bad input is clamped in
 * some places and refused in others, and the expected values show which applies. A quarter note is
 * 480 ticks, so a 4/4 measure has 1920.
 */
#include "RifferPlayerFixture.h"

namespace
{
    struct RifferOnly : ::testing::Test
    {
        // Must stay above riffer, which is constructed from it; members are destroyed in reverse
        // order, so the engine outlives the riffer.
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KEGRiffer riffer { engine };
    };
}

TEST_F (RifferOnly, GridAndPositions)
{
    riffer.setQuantize (4); // "1/16"
    ASSERT_EQ (riffer.getGridTicks(), 120);
    // A tick exactly halfway goes down: 60 snaps to 0 and 180 to 120, while 61 and 181 go up.
    for (const auto& [tick, snapped] : std::vector<std::pair<int, int>> { { 59, 0 }, { 60, 0 }, { 61, 120 }, { 180, 120 }, { 181, 240 } })
        EXPECT_EQ (riffer.snapTickToGrid (tick), snapped) << tick;
    EXPECT_EQ (riffer.ceilTickToGrid (121), 240);
    EXPECT_EQ (riffer.floorTickToGrid (239), 120);

    struct Case
    {
        const char* text;
        bool ok;
        int tick;
    };
    for (const auto& c : { Case { "1.1.1.0", true, 0 }, Case { "2.1.1.0", true, 1920 }, Case { "1.1", false, -1 },
                           Case { "3.2.3.7", true, 2 * 1920 + 480 + 240 + 7 }, Case { "257.1.1.0", false, -1 },
                           Case { "256.4.4.119", true, 256 * 1920 - 1 }, Case { "1.1.1.0.0", false, -1 } })
    {
        const auto [ok, tick] = riffer.parsePosition (c.text);
        EXPECT_EQ (ok, c.ok) << c.text;
        EXPECT_EQ (tick, c.tick) << c.text;
    }

    const auto p = riffer.tickToPosition (2 * 1920 + 480 + 240 + 7);
    EXPECT_EQ (p.toString(), "3.2.3.7");
    EXPECT_EQ (riffer.positionToTick (p), 2 * 1920 + 480 + 240 + 7);
}

TEST_F (RifferOnly, MeasureCountIsClampedAndShrinkingMovesPlayback)
{
    riffer.setMeasureCount (0);
    EXPECT_EQ (riffer.getMeasureCount(), 1);
    riffer.setMeasureCount (300);
    EXPECT_EQ (riffer.getMeasureCount(), 256);

    // Loop and position both lie past measure 4, so shrinking resets the loop to 0..0 and pulls
    // the position back to the last tick, 7679, which is read after blockStart.
    riffer.setLoopRange (10 * 1920, 12 * 1920);
    riffer.setPosition (9 * 1920, false, true);
    riffer.setMeasureCount (4);
    EXPECT_EQ (riffer.getLengthInTicks(), 4 * 1920);
    EXPECT_EQ (riffer.getLoopStart(), 0);
    EXPECT_EQ (riffer.getLoopEnd(), 0);
    riffer.blockStart();
    EXPECT_EQ (riffer.getCurrentTick(), 4 * 1920 - 1);
    EXPECT_TRUE (riffer.relocated);
}

TEST_F (RifferOnly, MetronomeRule)
{
    struct Case
    {
        int num, den;
        std::vector<int> clicking, silent;
    };
    riffer.setMetronomeOn (true);
    // In 5/4 a measure is 2400 ticks, so 2880 clicks because it is 480 ticks into the second
    // measure, just as 480 is in the first.
    for (const auto& c : { Case { 4, 4, { 480, 1440, 2400 }, { 0, 960, 1920, 481 } }, Case { 3, 4, { 0, 1440 }, { 480, 960 } },
                           Case { 6, 8, { 0, 720 }, { 240, 480 } }, Case { 5, 4, { 480, 1440, 2880 }, { 0, 960, 1920 } },
                           Case { 1, 4, { 0, 480 }, { 240 } } })
    {
        riffer.setTimeSignature (c.num, c.den, false);
        for (int t : c.clicking)
            EXPECT_TRUE (riffer.isMetronomeTick (t)) << c.num << "/" << c.den << " @ " << t;
        for (int t : c.silent)
            EXPECT_FALSE (riffer.isMetronomeTick (t)) << c.num << "/" << c.den << " @ " << t;
    }
    riffer.setMetronomeOn (false);
    riffer.setTimeSignature (4, 4, false);
    EXPECT_FALSE (riffer.isMetronomeTick (480));

    // Metronome sound 0 is FX 1: note 90, velocity from the state's default.
    EXPECT_EQ (riffer.getClickWord(), 0x90u | (90u << 8) | (100u << 16));
    riffer.setMetronomeVelocity (200);
    // Velocity sits above bit 16 of the word, and 200 is clamped to 127, the MIDI maximum.
    EXPECT_EQ (riffer.getClickWord() >> 16, 127u);
}

TEST_F (RifferOnly, InvalidTimingValuesAreRefused)
{
    riffer.setTimeSignature (7, 8, true);
    EXPECT_TRUE (riffer.takeTimeSignatureChanged());
    // Taking the flag clears it, so one change is reported once.
    EXPECT_FALSE (riffer.takeTimeSignatureChanged());
    for (const auto& [n, d] : std::vector<std::pair<int, int>> { { 4, 0 }, { 0, 4 }, { 4, 3 }, { 65, 4 }, { 4, 128 }, { -3, 4 } })
    {
        // A refused signature leaves 7/8 in force, and the call still answers the current measure
        // length, 7 * 240 = 1680 ticks.
        EXPECT_EQ (riffer.setTimeSignature (n, d, true), 7 * 240) << n << "/" << d;
        EXPECT_EQ (riffer.getTimeSignatureText(), "7/8");
    }
    EXPECT_EQ (riffer.getRiff().timeSigDenominator, 8);
    EXPECT_EQ (riffer.getTicksPerBeat(), 240);

    riffer.setTempo (100.0f, true);
    for (float bad : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        riffer.setTempo (bad, true);
        EXPECT_EQ (riffer.getTempo(), 100.0f);
        EXPECT_EQ (riffer.getRiff().tempo, 100.0f);
    }
    // A valid but too slow tempo is raised to 5, unlike the values above, which leave the old
    // tempo standing.
    riffer.setTempo (2.0f, false);
    EXPECT_EQ (riffer.getTempo(), 5.0f);
    EXPECT_FLOAT_EQ (KSRiffer::ticksForSeconds (0, 120.0f, 1.0f), 0.0f);
    // One second at 120 bpm is two quarter notes, 960 ticks.
    EXPECT_FLOAT_EQ (KSRiffer::ticksForSeconds (4, 120.0f, 1.0f), 960.0f);
}

TEST_F (RifferOnly, FretRangesAndStrings)
{
    int32_t open[6] = { 40, 45, 50, 55, 59, 64 };
    riffer.setOpenStringNotes (open);
    EXPECT_EQ (riffer.getMaxFret (5, false), 24);
    EXPECT_EQ (riffer.getMaxFret (2, true), 51);
    // Only the lowest string goes below its open note here: fret -2 on 40 is note 38.
    EXPECT_TRUE (riffer.isPlayable (0, -2, false));
    EXPECT_FALSE (riffer.isPlayable (0, -3, false));
    EXPECT_FALSE (riffer.isPlayable (3, -1, false));
    EXPECT_TRUE (riffer.isPlayable (3, 22, false));
    EXPECT_FALSE (riffer.isPlayable (3, 23, false));
    EXPECT_FALSE (riffer.isPlayable (6, 2, true));
    EXPECT_TRUE (riffer.isPlayable (1, 45, true));
    EXPECT_FALSE (riffer.isPlayable (1, 1, true));
    EXPECT_EQ (riffer.getOpenStringNote (6), 40);
    EXPECT_EQ (riffer.getStringNoteByType (1, 3), 64);
    EXPECT_EQ (riffer.getStringNoteByType (1, 4), 33);
    EXPECT_EQ (riffer.getStringChannel (2), 1);
}
