/*
 * Checks how a strum builder turns a chord, a strum kind and a velocity into riff elements: a
 * strum block when several strings sound, a single note when one does, and an empty result when
 * none does. The fixture ties the builder to a test riffer, a 4/4 grid of sixteenths and an open
 * chord; the tests then swap the chord or the strum time before they build. Expected ticks assume
 * 480 to the quarter, so one step is 120. Strings run from 0, the lowest, to 5, and a negative
 * fret marks a string that is not played.
 */
#include "RifferFixture.h"

#include "riffer/StrumPatternRiffBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    // A voicing row with every string fretted, and one that leaves the low string out.
    int findRow (bool lowStringMuted)
    {
        for (int r = 0; r < KSChord::numVoicingRows; ++r)
        {
            // Fret 0 is an open string and counts as played. With lowStringMuted only string 0 is
            // looked at, so other strings of that row may be muted as well.
            const int* f = KSChord::voicingRow (r);
            bool allPlayed = true;
            for (int k = 0; k < 6; ++k)
                allPlayed = allPlayed && f[k] >= 0;
            if (lowStringMuted ? f[0] < 0 : allPlayed)
                return r;
        }
        // No row fits. The result must be checked before it is used as a row index.
        return -1;
    }

    KSChord chordWithFrets (std::array<int, 6> frets)
    {
        KSChord c;
        for (int k = 0; k < 6; ++k)
            c.frets[k] = frets[(size_t) k];
        c.updatePitchClasses();
        return c;
    }

    struct BuilderFixture : ::testing::Test
    {
        BuilderFixture()
        {
            builder.riffer = &riffer;
            builder.stepGrid = initStepGrid ("4/4", "1/16", 1);
            builder.strumTime = 30;
            builder.chord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
        }

        std::vector<int> stringsOf (const KSRiffStrumBlock& block)
        {
            std::vector<int> strings;
            for (const auto& n : block.getNotes())
                strings.push_back (n->stringIndex);
            // Sorted so that the comparison does not depend on the order in which the block holds
            // its notes.
            std::sort (strings.begin(), strings.end());
            return strings;
        }

        // Declared before the builder, which holds a pointer to it, so that it is destroyed after
        // the builder.
        TestRiffer riffer;
        StrumPatternRiffBuilder builder;
    };
}

TEST_F (BuilderFixture, KindAndVelocityChooseTheStrings)
{
    struct Case
    {
        std::array<int, 6> frets;
        int kind, velocity;
        std::vector<int> strings;
        // Both bounds are exclusive: the nearest played string outside the strum, or -1 and 6
        // where there is none. With only strings 3 to 5 played, a strum on 3 and 4 has the bounds
        // -1 and 5, because string 2 does not sound.
        int lower, upper, direction;
    };
    const std::array<int, 6> six { 0, 2, 2, 1, 0, 0 }, three { -1, -1, -1, 2, 3, 2 }, two { -1, -1, -1, -1, 3, 2 };
    const Case cases[] {
        { six, 0, 50, { 0, 1, 2 }, -1, 3, 0 },
        { six, 0, 20, { 0, 1, 2 }, -1, 3, 0 },
        { six, 0, 80, { 0, 1, 2, 3 }, -1, 4, 0 },
        { six, 0, 100, { 0, 1, 2, 3, 4, 5 }, -1, 6, 0 },
        { six, 1, 20, { 2, 3, 4 }, 1, 5, 0 },
        { six, 1, 40, { 2, 3, 4 }, 1, 5, 0 },
        { six, 1, 80, { 1, 2, 3, 4 }, 0, 5, 0 },
        { six, 1, 100, { 2, 3, 4, 5 }, 1, 6, 0 },
        { six, 2, 20, { 2, 3, 4 }, 1, 5, 1 }, // the four highest without the top one
        { six, 2, 40, { 3, 4, 5 }, 2, 6, 1 },
        { six, 2, 80, { 2, 3, 4, 5 }, 1, 6, 1 },
        { six, 2, 127, { 0, 1, 2, 3, 4, 5 }, -1, 6, 1 },
        { three, 1, 40, { 3, 4 }, -1, 5, 0 },
        { three, 1, 70, { 3, 4 }, -1, 5, 0 },
        { three, 2, 20, { 3, 4 }, -1, 5, 1 }, // the top one skipped
        { two, 2, 20, { 4, 5 }, -1, 6, 1 },
        { two, 1, 100, { 4, 5 }, -1, 6, 0 },
    };
    for (const auto& c : cases)
    {
        builder.chord = chordWithFrets (c.frets);
        // Only kind 1 asks for an accent here, which has to come out as articulation 3. The length
        // of 2 steps gives the 240 ticks checked below.
        const auto e = builder.buildStrum (c.kind, 2, c.velocity, c.kind == 1, 480);
        SCOPED_TRACE ("kind " + std::to_string (c.kind) + " velocity " + std::to_string (c.velocity));
        ASSERT_NE (e.strum, nullptr);
        EXPECT_EQ (e.note, nullptr);
        EXPECT_EQ (stringsOf (*e.strum), c.strings);
        EXPECT_EQ (e.strum->lowerBound, c.lower);
        EXPECT_EQ (e.strum->upperBound, c.upper);
        EXPECT_EQ (e.strum->strumType, c.direction);
        EXPECT_EQ (e.strum->velocity, c.velocity);
        EXPECT_EQ (e.strum->articulation, c.kind == 1 ? 3 : 0) << "accent";
        EXPECT_EQ (e.strum->partialStrumType, builder.chord.strumTypeForStringRange (c.lower, c.upper));
        EXPECT_EQ (e.strum->begin, 480);
        EXPECT_EQ (e.strum->end, 480 + 240) << "two sixteenths";
        EXPECT_EQ (e.strum->chord.frets[4], c.frets[4]) << "the builder's chord";
    }
}

// The kind and the velocity must not matter once a single string is left: each combination gives
// the same plain note on string 2, and 3 steps make it 360 ticks long.
TEST_F (BuilderFixture, OnePlayedStringGivesANoteAndNoneGivesNothing)
{
    builder.chord = chordWithFrets ({ -1, -1, 3, -1, -1, -1 });
    for (int kind = 0; kind < 3; ++kind)
        for (const int v : { 1, 40, 70, 127 })
        {
            const auto e = builder.buildStrum (kind, 3, v, false, 960);
            ASSERT_NE (e.note, nullptr) << kind << " " << v;
            EXPECT_EQ (e.strum, nullptr);
            EXPECT_EQ (e.note->stringIndex, 2);
            EXPECT_EQ (e.note->fret, 3);
            EXPECT_EQ (e.note->begin, 960);
            EXPECT_EQ (e.note->end, 960 + 360);
        }

    builder.chord = chordWithFrets ({ -1, -1, -1, -1, -1, -1 });
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_TRUE (builder.buildStrum (kind, 1, 100, false, 0).isEmpty());
    // A playable chord is put back first, so that the empty result can only come from the unknown
    // kind 3.
    builder.chord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
    EXPECT_TRUE (builder.buildStrum (3, 1, 100, false, 0).isEmpty()) << "no such strum key";
}

TEST_F (BuilderFixture, StringNotesFallBackOnTheVoicingRow)
{
    const int fullRow = findRow (false), mutedRow = findRow (true);
    // findRow gives -1 when the table has no such row, and the test must stop before that reaches
    // voicingRow.
    ASSERT_GE (fullRow, 0);
    ASSERT_GE (mutedRow, 0);

    // The chord leaves string 1 out; its full voicing plays it.
    builder.chord = chordWithFrets ({ 0, -1, 2, 1, 0, 0 });
    builder.chord.row = fullRow; // chord assignment keeps the target's row
    const auto fallback = builder.buildStringNote (1, 0, 1);
    ASSERT_NE (fallback.note, nullptr);
    EXPECT_EQ (fallback.note->fret, KSChord::voicingRow (fullRow)[1]);
    EXPECT_EQ (fallback.note->end, 120);

    // String 2 has a fret in the chord itself, so the voicing row is not consulted. Its open note
    // is 50, and fret 2 makes 52.
    const auto own = builder.buildStringNote (2, 0, 4);
    ASSERT_NE (own.note, nullptr);
    EXPECT_EQ (own.note->fret, 2);
    EXPECT_EQ (own.note->getNoteNumber(), 50 + 2);

    // Neither the chord nor its voicing plays the string: no note.
    builder.chord = chordWithFrets ({ -1, 3, 2, 0, 1, 0 });
    builder.chord.row = mutedRow;
    EXPECT_TRUE (builder.buildStringNote (0, 0, 1).isEmpty());
    // One past each end of the strings 0 to 5 gives an empty result as well.
    EXPECT_TRUE (builder.buildStringNote (6, 0, 1).isEmpty());
    EXPECT_TRUE (builder.buildStringNote (-1, 0, 1).isEmpty());
}

TEST_F (BuilderFixture, SweepTimeIsLimited)
{
    struct Case
    {
        int time;
        // When set, the time is multiplied by the gaps between the strings, one less than their
        // number. The result is held between 0 and 1000 in either mode.
        bool perString;
        int velocity; // picks the string count of kind 0
        int expected;
    };
    const Case cases[] {
        { 300, true, 100, 1000 }, // six strings: 300 x 5, limited
        { 300, true, 50, 600 },   // three strings: 300 x 2
        { 300, false, 100, 300 },
        { 2000, false, 100, 1000 },
        { -5, false, 100, 0 },
    };
    for (const auto& c : cases)
    {
        builder.strumTime = c.time;
        builder.strumTimePerString = c.perString;
        const auto e = builder.buildStrum (0, 1, c.velocity, false, 0);
        ASSERT_NE (e.strum, nullptr);
        EXPECT_EQ (e.strum->strumTime, c.expected) << c.time << (c.perString ? " per string" : "");
        // The exact end is left open: it has to fall on the grid and lie at least one sixteenth
        // after the begin, however long the sweep is.
        EXPECT_EQ (e.strum->end % riffer.getGridTicks(), 0) << "end on the grid";
        EXPECT_GE (e.strum->end, e.strum->begin + 120);
    }
}
