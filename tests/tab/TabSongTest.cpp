// The song model's arithmetic and the layout, beaming and tie helpers the
// readers call while reading.

#include "tab/KSTabLayout.h"
#include "tab/KSTabSong.h"
#include "tests/tab/TabTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // A tuplet puts `enters` notes in the time of `times`: 3 and 2 make a triplet, while the
    // defaults 1 and 1 leave the length unscaled.
    KSTabDuration duration (int value, bool dotted = false, bool doubleDotted = false, int enters = 1, int times = 1)
    {
        KSTabDuration d;
        d.value = value;
        d.isDotted = dotted;
        d.isDoubleDotted = doubleDotted;
        d.enters = enters;
        d.times = times;
        return d;
    }
}

TEST (TabSong, TicksOfDurations)
{
    struct Case
    {
        KSTabDuration d;
        int ticks;
    };
    // A whole note is 3840 ticks, so a plain value lasts 3840 / value. One dot multiplies that by
    // 3/2 and two dots by 7/4; a tuplet then scales it by times / enters. An eighth triplet is 480
    // * 2 / 3 = 320, and a sixteenth septuplet is 240 * 4 / 7 = 137.14, cut to 137.
    const Case cases[] = {
        { duration (4), 960 },
        { duration (4, true), 1440 },
        { duration (4, false, true), 1680 },
        { duration (4, true, true), 1440 }, // both flags: dotted only
        { duration (8, false, false, 3, 2), 320 },
        { duration (16, false, false, 7, 4), 137 },
        { duration (64), 60 },
        { duration (128), 30 },
        { duration (256), 15 },
        { duration (1), 3840 },
        // Values no file should hold still give a length, never a division by zero.
        { duration (0), 960 },
        { duration (-4), 960 },
        { duration (8, false, false, 0, 2), 480 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.d.getTicks(), c.ticks) << "value " << c.d.value << " enters " << c.d.enters;

    // Each note is cut to whole ticks on its own, so seven of them end one tick short of the 960
    // of a quarter.
    EXPECT_EQ (7 * duration (16, false, false, 7, 4).getTicks(), 959);
}

TEST (TabSong, MeasureLengthsAndStarts)
{
    KSTabMeasureHeader h;
    h.timeSignature.numerator = 6;
    h.timeSignature.denominator.value = 8;
    EXPECT_EQ (measureTicks (h), 2880);
    h.timeSignature.numerator = 4;
    h.timeSignature.denominator.value = 4;
    EXPECT_EQ (measureTicks (h), 3840);

    tabtest::SongBuilder b;
    b.measure (4, 4);
    b.measure (6, 8);
    b.measure (3, 4);
    const auto song = b.build();
    // Song time starts at tick 960, not 0, and each later start adds the length of the measure
    // before it.
    EXPECT_EQ (song->measureHeaders[0].start, 960);
    EXPECT_EQ (song->measureHeaders[1].start, 960 + 3840);
    EXPECT_EQ (song->measureHeaders[2].start, 960 + 3840 + 2880);
}

TEST (TabSong, BeatLengthFollowsSwing)
{
    KSTabBeat beat;
    EXPECT_EQ (beat.voices.size(), 2u);
    beat.swing = 1;
    // Swing 1 stretches a beat by half, 4 * 1.5 = 6 quarters, and swing 2 halves it, 0.5 to 0.25.
    // A swung pair of eighths, 0.75 + 0.25, thus still fills one quarter.
    EXPECT_DOUBLE_EQ (beat.durationInQuarters(), 6.0); // a whole note, long swing
    beat.voices[0].duration.value = 8;
    beat.swing = 2;
    EXPECT_DOUBLE_EQ (beat.durationInQuarters(), 0.25);
}

TEST (TabSong, NotesSummariseIntoTheirBeat)
{
    KSTabBeat beat;
    KSTabNote dead;
    dead.string = 3;
    dead.velocity = 95;
    dead.effect.isDeadNote = true;
    KSTabNote ghost;
    ghost.string = 5;
    ghost.effect.isGhostNote = true;
    ghost.effect.isHeavyAccented = true;
    // The notes go in one after the other, so the ghost note must not clear the flag or the
    // velocity 95 that the dead note left.
    applyNoteToBeat (dead, beat);
    applyNoteToBeat (ghost, beat);
    EXPECT_TRUE (beat.hasDeadNote);
    EXPECT_EQ (beat.deadNoteVelocity, 95);
    EXPECT_TRUE (beat.hasGhostNote);
    EXPECT_TRUE (beat.hasAccent);
    EXPECT_FALSE (beat.hasSlide);
    // Neither note slides, and the beat's slide type then reads 6 rather than 0.
    EXPECT_EQ (beat.slideType, 6);
}

TEST (TabSong, CopiesAreWhole)
{
    KSTabNote n;
    n.effect.bendPoints.push_back ({ 600, 4, false });
    KSTabBeat b;
    b.voices[0].notes.push_back (n);
    const KSTabBeat copy = b;
    // The original changes after the copy is taken; if the two shared their bend points, the copy
    // would read 1 here.
    b.voices[0].notes[0].effect.bendPoints[0].value = 1;
    EXPECT_EQ (copy.voices[0].notes[0].effect.bendPoints[0].value, 4);
}

TEST (TabSong, UnreachableContentIsDropped)
{
    tabtest::SongBuilder b;
    b.quarters (1);
    b.quarters (2);
    b.note().string = 7; // outside the six strings
    auto song = b.build();
    song->measureHeaders.pop_back(); // fewer headers than measures
    // Strings count from 1, so 0 lies on none. The note goes but its beat stays, which keeps the
    // next beat at index 1.
    song->tracks[0].measures[0].beats[0].voices[0].notes[0].string = 0;
    song->dropUnreachableContent();
    ASSERT_EQ (song->tracks[0].measures.size(), 1u);
    EXPECT_TRUE (song->tracks[0].measures[0].beats[0].voices[0].notes.empty());
    EXPECT_EQ (song->tracks[0].measures[0].beats[1].voices[0].notes.size(), 1u);
}

//==============================================================================
TEST (TabLayout, BeatWidths)
{
    // The upper bound of each width step is inclusive: 1960 ticks still give 23, and one tick more
    // gives 24.
    const std::pair<int, int> cases[] = { { 1920, 23 }, { 1960, 23 }, { 1961, 24 }, { 2881, 25 },
                                          { 960, 21 },  { 961, 22 },  { 60, 13 },   { 61, 14 } };
    for (const auto& [ticks, width] : cases)
        EXPECT_EQ (tabBeatWidth (ticks), width) << ticks;

    KSTabBeat b;
    b.hasBend = b.hasGhostNote = b.hasTrill = true;
    int w = 0;
    tabBeatExtraWidth (b, w);
    EXPECT_EQ (w, 19);
}

TEST (TabLayout, MeasuresAndBeatsArePlaced)
{
    tabtest::SongBuilder b;
    b.quarters (1);
    b.measure();
    b.repeatOpen();
    b.beat (1, { { 1, 0 } });
    b.repeatClose (1);
    b.measure (3, 4);
    b.beat (2, { { 1, 0 } });
    auto song = b.build();
    auto& t = song->tracks[0];
    layoutTrack (t);

    EXPECT_EQ (t.measures[0].layoutX, 8);
    // The first beat sits 43 past the measure's left edge at 8, and each quarter then takes 21,
    // its width in the table of BeatWidths.
    EXPECT_EQ (t.measures[0].beats[0].layoutX, 51);
    EXPECT_EQ (t.measures[0].beats[1].layoutX, 51 + 21);
    const int second = 51 + 4 * 21;
    EXPECT_EQ (t.measures[1].layoutX, second);
    EXPECT_EQ (t.measures[1].beats[0].layoutX, second + 3 + 5 + 20); // repeat open, same signature
    // The measure starts at 135 and its beat at 163; the whole note's 25 and the repeat close's 8
    // bring the next measure to 196.
    const int third = second + 28 + 25 + 8;                          // whole note, repeat close
    EXPECT_EQ (t.measures[2].layoutX, third);
    EXPECT_EQ (t.measures[2].beats[0].layoutX, third + 20 + 20); // signature change
    EXPECT_EQ (t.layoutWidth, third + 40 + 23 + 11);

    KSTabTrack empty;
    layoutTrack (empty);
    // With no measures, what remains is the left edge of 8 plus the 11 that also closes the full
    // track above.
    EXPECT_EQ (empty.layoutWidth, 19);
}

TEST (TabLayout, BeamsPassOverRestsAndSwingPairsEighths)
{
    tabtest::SongBuilder b;
    b.measure();
    // The sixteenth, the rest and the eighth last 240 + 240 + 480 = 960 ticks, so they share one
    // quarter and can be beamed together.
    b.beat (16, { { 1, 0 } });
    b.beat (16); // a rest
    b.beat (8, { { 1, 0 } });
    b.beat (4, { { 1, 0 } });
    b.beat (4, { { 1, 0 } });
    b.beat (4, { { 1, 0 } });
    auto song = b.build();
    auto& m = song->tracks[0].measures[0];
    // Beams, swing and tuplet brackets are worked out here from the beats, so it must run after
    // the last beat is added and before the results are read.
    m.finalise();
    ASSERT_FALSE (m.beamSegments.empty());
    // The pair holds beat indices, so the segment runs from beat 0 to beat 2 and skips the rest at
    // 1.
    EXPECT_EQ (m.beamSegments[0], std::make_pair (0, 2));
    EXPECT_TRUE (m.beats[0].beamToNext);
    EXPECT_TRUE (m.beats[2].beamFromPrevious);
    EXPECT_EQ (m.beats[1].beamSegment, -1);
    EXPECT_FALSE (m.beats[3].beamToNext); // quarters are never beamed

    tabtest::SongBuilder s;
    s.measure();
    s.header().tripletFeel = 1;
    // The measure carries its own copy of the header, so the feel is set there as well as in the
    // song's header.
    s.track().measures.back().header.tripletFeel = 1;
    s.beat (8, { { 1, 0 } });
    s.beat (8, { { 1, 0 } });
    for (int i = 0; i < 3; ++i)
    {
        // The reference is good only until the next beat is appended, which may move the beats in
        // memory.
        auto& t = s.beat (8, { { 1, 0 } });
        t.voices[0].duration.enters = 3;
        t.voices[0].duration.times = 2;
    }
    auto swung = s.build();
    auto& sm = swung->tracks[0].measures[0];
    sm.finalise();
    EXPECT_EQ (sm.beats[0].swing, 1);
    EXPECT_EQ (sm.beats[1].swing, 2);
    // The triplet's eighths already divide their quarter in three, so the triplet feel leaves them
    // alone.
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ (sm.beats[(size_t) i].swing, 0);
    ASSERT_EQ (sm.tupletBrackets.size(), 1u);
    // First and last beat of the bracket, both included.
    EXPECT_EQ (sm.tupletBrackets[0], std::make_pair (2, 4));
}

TEST (TabLayout, CompoundTimeBeamsByDottedQuarters)
{
    tabtest::SongBuilder b;
    b.measure (6, 8);
    for (int i = 0; i < 6; ++i)
        b.beat (8, { { 1, 0 } });
    auto song = b.build();
    auto& m = song->tracks[0].measures[0];
    m.finalise();
    // Each segment joins two neighbours. Three eighths fill a dotted quarter of 1440 ticks, so no
    // segment joins beats 2 and 3.
    std::vector<std::pair<int, int>> expected = { { 0, 1 }, { 1, 2 }, { 3, 4 }, { 4, 5 } };
    EXPECT_EQ (m.beamSegments, expected);
}

TEST (TabLayout, TieSourceIsTheLastNoteOnTheString)
{
    tabtest::SongBuilder b;
    b.measure();
    b.beat (4, { { 2, 5 }, { 3, 7 } });
    b.beat (4, { { 3, 9 } });
    b.measure();
    b.beat (4, { { 1, 0 } });
    auto song = b.build();
    auto& t = song->tracks[0];
    int m = 0, beat = 0, n = 0;
    // String 3 holds fret 7 and later fret 9; the later one wins, and its measure, beat and note
    // index come back through the last three arguments.
    EXPECT_EQ (findTieSource (3, t, m, beat, n), 9);
    EXPECT_EQ (std::make_tuple (m, beat, n), std::make_tuple (0, 1, 0));
    // The search also marks the note it finds as tied onward, and leaves the earlier note on that
    // string unmarked.
    EXPECT_TRUE (t.measures[0].beats[1].voices[0].notes[0].tieContinues);
    EXPECT_FALSE (t.measures[0].beats[0].voices[0].notes[1].tieContinues);
    // No note lies on string 6, so the fret and all three positions come back as -1, overwriting
    // those of the first search.
    EXPECT_EQ (findTieSource (6, t, m, beat, n), -1);
    EXPECT_EQ (std::make_tuple (m, beat, n), std::make_tuple (-1, -1, -1));
}
