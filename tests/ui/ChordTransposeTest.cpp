#include "riffer/KSRiffEditManager.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/riff/views/ChordTransposer.h"

#include <vector>

// Chord changes and transpositions through the viewer on a real riffer in
// standard tuning (open strings 40 45 50 55 59 64).
class ChordTransposeTest : public RiffViewFixture
{
protected:
    ChordTransposeTest() { openViewer(); }

    KSRiff& riff() { return riffer->getRiff(); }
    ChordTransposer& t() { return viewer->getChordTransposer(); }

    ChordBlockPtr addBlock (int begin, int end, int root, int chordType, int bass = -1)
    {
        auto b = riffer->makeChordBlock (chordType, root, bass < 0 ? root : bass, { begin, end });
        riff().addChordBlock (b);
        return b;
    }

    std::shared_ptr<KSRiffToneNote> harmonic (int string, int fret, int begin)
    {
        auto n = addTone (string, fret, begin, begin + 240);
        n->propertyRef (NoteProperty::articulation) = 2;
        return n;
    }

    static int pitch (const RiffNotePtr& n) { return n->pitchRow + 38; }
    static int fretOf (const RiffNotePtr& n) { return n->propertyValue (NoteProperty::fret); }

    void transposeKey (int from, int to)
    {
        auto& edit = *riffer->getEditManager();
        edit.beginTransaction ("Transpose Key", true);
        riff().setKey (to);
        viewer->transposeToKey (from, to);
    }
};

TEST_F (ChordTransposeTest, FoldingAndTheDiatonicTable)
{
    // Shifts of 1..11 either way: within a tritone, an octave towards zero.
    for (int s = -11; s <= 11; ++s)
    {
        const int f = ChordTransposer::shortestShift (s);
        EXPECT_LE (std::abs (f), 6) << s;
        EXPECT_EQ (ChordTransposer::mod12 (f - s), 0) << s;
    }
    EXPECT_EQ (ChordTransposer::shortestShift (7), -5);
    EXPECT_EQ (ChordTransposer::shortestShift (-7), 5);
    EXPECT_EQ (ChordTransposer::shortestShift (6), 6);
    EXPECT_EQ (ChordTransposer::mod12 (-1), 11);
    EXPECT_EQ (ChordTransposer::mod12 (-25), 11);

    struct Case
    {
        int row, v;
        bool fromMinor, toMinor;
        int expected;
    };
    const Case cases[] {
        { 1, 4, false, true, 0 },    // iii of major to III of minor
        { 4, 4, false, true, 3 },    // iii7 to IIIM7
        { 2, 7, false, true, 4 },    // V7 to v7
        { 11, 11, false, true, 0 },  // vii dim to VII
        { 0, 0, true, false, 0 },    // a major chord on the minor tonic is not in its pair: kept
        { 1, 0, true, false, 0 },    // i to I
        { 34, 2, true, false, 4 },   // ii dim7 to ii m7
        { 0, 1, false, true, 0 },    // a degree outside the scale keeps its row
        { 19, 2, false, true, 19 },  // a type outside the pairs keeps its row
        { 1, 2, false, false, 1 },   // same mode
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ChordTransposer::diatonicTypeRow (c.row, c.v, c.fromMinor, c.toMinor), c.expected) << c.row << " " << c.v;
    }
}

TEST_F (ChordTransposeTest, CMajorToAMinorTurnsTheEMinorBlockIntoCMajorAndMovesItsNotesOnce)
{
    auto em = addBlock (0, 1920, 4, 1);     // Em
    auto g = addBlock (1920, 3840, 7, 0);   // G: degree 5
    auto e1 = addTone (0, 0, 0, 480);       // E under Em
    auto b1 = addTone (1, 2, 480, 960);     // B under Em
    auto d = addTone (2, 0, 2000, 2400);    // D under G
    auto free = addTone (3, 0, 4000, 4400); // G outside every block: moves with the key
    auto strumIn = riffer->makeStrumBlock (*riffer, 0, 30, 100, 0, 0, 0, 400);
    strumIn->end = 600;
    riff().addStrumBlock (strumIn);
    auto strumOut = riffer->makeStrumBlock (*riffer, 0, 30, 100, 0, 0, 0, 5000);
    strumOut->end = 5400;
    riff().addStrumBlock (strumOut);
    const int before = riffer->getEditManager()->getNumTransactions();

    transposeKey (0, 21);

    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), before + 1);
    EXPECT_EQ (lastHistoryName(), "Transpose Key");
    EXPECT_EQ (em->chord.root, 0);
    EXPECT_EQ (em->chordType, 0);
    EXPECT_EQ (ChordComposition::typeOf (em->chordType, em->extension, em->alteration), 0);
    // G (V of C) to E minor (v of A minor): root 7 + 9 = 4, type m.
    EXPECT_EQ (g->chord.root, 4);
    EXPECT_EQ (g->chordType, 1);
    // Em to C: E (the root) down 4 semitones, keeping its string where it can.
    EXPECT_EQ (pitch (e1) % 12, 0);
    EXPECT_EQ (ChordTransposer::mod12 (pitch (b1) - 0), 7); // B, the fifth, becomes G
    // G to Em: D (its fifth) becomes B.
    EXPECT_EQ (ChordTransposer::mod12 (pitch (d)), 11);
    // The free note moves with the tonic: C major to A minor is -3 semitones: G to E.
    EXPECT_EQ (ChordTransposer::mod12 (pitch (free)), 4);
    // Strum blocks take their block's chord, or the new key chord outside.
    EXPECT_TRUE (std::equal (strumIn->chord.frets, strumIn->chord.frets + 6, em->chord.frets));
    EXPECT_TRUE (std::equal (strumOut->chord.frets, strumOut->chord.frets + 6, riff().getKeyChord().frets));

    // One undo returns all of it.
    riffer->getEditManager()->undo();
    EXPECT_EQ (em->chord.root, 4);
    EXPECT_EQ (g->chord.root, 7);
    EXPECT_EQ (pitch (e1), 40);
    EXPECT_EQ (pitch (free), 55);
}

TEST_F (ChordTransposeTest, MinorToMajorRaisesTheLoweredDegreesAndMalformedChordsStay)
{
    auto c = addBlock (0, 1920, 0, 0);   // C in A minor: v = 3
    auto bad = addBlock (1920, 3840, 0, 0);
    bad->chord.root = 12; // from a malformed file
    auto under = addTone (2, 2, 2000, 2400);
    riff().setKey (21);
    transposeKey (21, 0);
    // C (III of A minor) to E minor (iii of C major): w = 3 + 1 = 4.
    EXPECT_EQ (c->chord.root, 4);
    EXPECT_EQ (c->chordType, 1);
    EXPECT_EQ (bad->chord.root, 12);
    EXPECT_EQ (pitch (under), 52); // under the malformed block: untouched
}

TEST_F (ChordTransposeTest, StringNotesKeepTheirStringsForSmallShiftsAndMoveAcrossForLarger)
{
    // A shape on strings 1..3 at frets 3 5 5: C G C.
    auto a = addTone (1, 3, 0, 480), b = addTone (2, 5, 0, 480), c = addTone (3, 5, 0, 480);
    const std::vector<RiffNotePtr> shape { a, b, c };
    EXPECT_TRUE (t().transposeKeepingStrings (shape, 2, false));
    EXPECT_EQ (a->getStringIndex(), 1);
    EXPECT_EQ (fretOf (a), 5);
    EXPECT_EQ (fretOf (c), 7);

    // Down past the open strings: keeping strings fails without moving anything.
    const int moves = t().movesPerformed;
    EXPECT_FALSE (t().transposeKeepingStrings (shape, -6, false));
    EXPECT_EQ (t().movesPerformed, moves);
    // Across strings: the whole shape one string lower, same shape.
    EXPECT_TRUE (t().transposeAcrossStrings (shape, -6));
    EXPECT_EQ (a->getStringIndex(), 0);
    EXPECT_EQ (b->getStringIndex(), 1);
    EXPECT_EQ (c->getStringIndex(), 2);
    EXPECT_EQ (pitch (a), 44);
    EXPECT_EQ (fretOf (a), 4);
    EXPECT_EQ (fretOf (b), fretOf (c));
}

TEST_F (ChordTransposeTest, StringShiftsReachBothOuterStrings)
{
    struct Case
    {
        int string, fret, shift, expected;
    };
    const Case cases[] {
        { 1, 0, -2, -1 },  // A down to G: only string 0 plays it
        { 2, 0, -9, -2 },  // D down to F: two strings down
        { 4, 22, 3, 1 },   // high on B: up one string
        { 0, 0, -1, 0 },   // below the lowest note: nowhere
    };
    for (const auto& c : cases)
    {
        auto n = addTone (c.string, c.fret, 0, 240);
        EXPECT_EQ (t().findStringShift (*n, c.shift), c.expected) << c.string << " " << c.shift;
        riff().clear();
    }
    // A note without a string has no shift.
    auto n = addTone (2, 0, 0, 240);
    n->stringIndex = -1;
    EXPECT_EQ (t().findStringShift (*n, 2), 0);
}

TEST_F (ChordTransposeTest, HarmonicsFoldOnceThePitchLeavesThePlayableRange)
{
    // Harmonics play pitch rows 2..45 (MIDI 40..83).
    auto low = harmonic (5, 12, 0);   // E5 harmonic, row 38
    auto high = harmonic (5, 19, 480); // row 45 once it moved
    const int rowLow = low->pitchRow, rowHigh = high->pitchRow;
    t().transposeHarmonicNotes ({ low, high }, 5);
    // The first fits; the second (row 45, the top) would leave the range and goes 7 down.
    ASSERT_EQ (rowHigh, 45);
    EXPECT_EQ (low->pitchRow, rowLow + 5);
    EXPECT_EQ (high->pitchRow, rowHigh - 7);
    // Once folded, the shift stays folded for the harmonics after it.
    auto again = harmonic (5, 12, 960), after = harmonic (4, 12, 1440);
    const int rowAgain = again->pitchRow, rowAfter = after->pitchRow;
    t().transposeHarmonicNotes ({ high, again, after }, 10);
    EXPECT_EQ (again->pitchRow, rowAgain - 2);
    EXPECT_EQ (after->pitchRow, rowAfter - 2);
}

TEST_F (ChordTransposeTest, ANoteNoStringPlaysAfterTheShiftGoesAnOctaveTheOtherWay)
{
    // The top of the high E string: 6 up is beyond every fret.
    const int top = 64 + riffer->getMaxFret (5, false);
    auto n = addTone (5, riffer->getMaxFret (5, false), 0, 240);
    t().transposeNotesToPlayableStrings ({ n }, 6);
    EXPECT_EQ (pitch (n), top - 6);
    EXPECT_TRUE (riffer->isPlayable (n->getStringIndex(), fretOf (n), false));
}

TEST_F (ChordTransposeTest, TransposeChordFollowsRootTypeAndBassAndAlwaysGivesStrumsTheChord)
{
    auto block = addBlock (0, 1920, 0, 0); // C
    auto root = addTone (1, 3, 0, 480);     // C
    auto third = addTone (2, 2, 0, 480);    // E
    auto fifth = addTone (3, 0, 0, 480);    // G
    auto strum = riffer->makeStrumBlock (*riffer, 0, 30, 100, 0, 0, 0, 400);
    strum->end = 600;
    riff().addStrumBlock (strum);

    // Unchanged: no transaction, but the strum takes the block's chord.
    viewer->showChordSelector (block);
    auto& s = *viewer->getChordSelector();
    const int before = riffer->getEditManager()->getNumTransactions();
    viewer->transposeToSelectedChord (block);
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), before);
    EXPECT_TRUE (std::equal (strum->chord.frets, strum->chord.frets + 6, block->chord.frets));

    // To D minor: every note moves up 2, the third one less.
    KSGuiHarness::click (s.getButton (ChordSelector::rootGroup, 2));
    KSGuiHarness::click (s.getButton (ChordSelector::chordTypeGroup, 1));
    viewer->transposeToSelectedChord (block);
    EXPECT_EQ (lastHistoryName(), "Transpose Chord");
    EXPECT_EQ (block->chord.root, 2);
    EXPECT_EQ (block->chordType, 1);
    EXPECT_EQ (ChordTransposer::mod12 (pitch (root)), 2);
    EXPECT_EQ (ChordTransposer::mod12 (pitch (third)), 5);
    EXPECT_EQ (ChordTransposer::mod12 (pitch (fifth)), 9);
    EXPECT_TRUE (std::equal (strum->chord.frets, strum->chord.frets + 6, block->chord.frets));
    riffer->getEditManager()->undo();
    EXPECT_EQ (block->chord.root, 0);
    EXPECT_EQ (pitch (third), 52);

    // "Change Chord" changes the block only.
    s.refresh();
    KSGuiHarness::click (s.getButton (ChordSelector::bassGroup, 4)); // C/E
    viewer->applySelectedChord (block);
    EXPECT_EQ (lastHistoryName(), "Change Chord");
    EXPECT_EQ (block->chord.bass, 4);
    EXPECT_EQ (pitch (root), 48);

    // The bass step: with the bass on E the lowest note (C) moves to E.
    block->chord.bass = 0;
    s.refresh();
    KSGuiHarness::click (s.getButton (ChordSelector::bassGroup, 4));
    viewer->transposeToSelectedChord (block);
    EXPECT_EQ (ChordTransposer::mod12 (pitch (root)), 4);
}
