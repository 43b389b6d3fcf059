/*
 * Checks the riff's note tracks and the basic edits on them, using small riffs whose result can be
 * worked out by hand. A tone note sits in two tracks at once, one for its pitch row (pitch minus
 * 38) and one for its string (53 plus the string index), and edits have to keep both in order.
 * Notes that overlap on a string are also joined by raw pointers, which a rebuild sets and a
 * removal must clear. Most tests add notes, rebuild or edit, then compare track contents, links
 * and overlap ranges.
 */
#include "RifferFixture.h"

namespace
{
    // Copies the ranges into a vector, so that a whole track can be compared in one expectation.
    std::vector<juce::Range<int>> ranges (const RiffNoteTrack& t)
    {
        std::vector<juce::Range<int>> out;
        const auto& overlaps = t.getOverlapRanges();
        for (int i = 0; i < overlaps.getNumRanges(); ++i)
            out.push_back (overlaps.getRange (i));
        return out;
    }
}

TEST (NoteTracks, OverlapLinksAndRangesOnOneString)
{
    struct Case
    {
        // Links and ranges follow different rules. An overlap of 2 ticks (478 to 480) is recorded
        // as a range but sets no link, and notes that only touch at 480 give neither.
        int aBegin, aEnd, bBegin, bEnd;
        bool linked;
        juce::Range<int> overlap;
    };
    const Case cases[] = {
        { 0, 480, 240, 720, true, { 240, 480 } },
        { 0, 480, 478, 960, false, { 478, 480 } },
        { 0, 480, 0, 240, true, { 0, 240 } },
        { 0, 480, 480, 960, false, {} },
    };
    for (const auto& c : cases)
    {
        TestRiffer r;
        auto a = addToneNote (r, 3, 2, c.aBegin, c.aEnd);
        auto b = addToneNote (r, 3, 4, c.bBegin, c.bEnd);
        r.riff.rebuildAllStrings ({ 0, 1920 });
        // Taken from the track, not from a and b, because the track decides the order when both
        // notes begin at 0.
        auto* first = static_cast<KSRiffToneNote*> (r.riff.getTrack (56).notes[0].get());
        auto* second = static_cast<KSRiffToneNote*> (r.riff.getTrack (56).notes[1].get());
        EXPECT_EQ (first->nextOverlapping == second, c.linked) << c.bBegin;
        EXPECT_EQ (second->previousOverlapping == first, c.linked) << c.bBegin;
        const auto expected = c.overlap.isEmpty() ? std::vector<juce::Range<int>> {} : std::vector<juce::Range<int>> { c.overlap };
        EXPECT_EQ (ranges (r.riff.getTrack (56)), expected) << c.bBegin;
    }
}

TEST (NoteTracks, MutedNoteIsSkippedByTheLinks)
{
    TestRiffer r;
    auto a = addToneNote (r, 1, 2, 0, 960);
    auto m = addToneNote (r, 1, 3, 240, 480);
    auto c = addToneNote (r, 1, 4, 480, 960);
    m->muted = true;
    // Gives the muted note a link of its own, so the rebuild has to get past it and still join a
    // to c, which overlap from 480 to 960.
    m->nextOverlapping = c.get();
    r.riff.rebuildAllStrings ({ 0, 960 });
    EXPECT_EQ (a->nextOverlapping, c.get());
    EXPECT_EQ (c->previousOverlapping, a.get());

    r.riff.rebuildAllStrings ({ 0, 0 }); // an empty range changes nothing
    EXPECT_EQ (a->nextOverlapping, c.get());
}

TEST (NoteTracks, StrumNotesTakePartInTheLinks)
{
    TestRiffer r;
    // Gives each string a fret, so that the strum has a note on string 0 to overlap the long note
    // there.
    for (auto& f : r.riff.keyChord.frets)
        f = 0;
    auto n = addToneNote (r, 0, 3, 0, 2000);
    auto b = r.makeStrumBlock (r, 0, 30, 100, 0, 0, 0, 960);
    r.riff.addStrumBlock (b);
    r.riff.rebuildAllStrings ({ 0, 3840 });
    auto strumNote = b->getStringNote (0);
    ASSERT_NE (strumNote, nullptr);
    EXPECT_EQ (n->nextOverlapping, strumNote.get());

    r.riff.removeStrumBlock (b);
    // The link goes with the block; no rebuild is called in between.
    EXPECT_EQ (n->nextOverlapping, nullptr);
}

TEST (NoteTracks, InsertionOrderAndLookups)
{
    TestRiffer r;
    auto high = addToneNote (r, 2, 9, 480, 960);
    auto low = addToneNote (r, 2, 2, 480, 960);
    auto mid = addToneNote (r, 2, 5, 480, 700);
    const auto& strings = r.riff.getTrack (55).notes;
    // All three begin at 480, so the order comes from the pitch (52, 55, 59) and not from the
    // order of adding.
    EXPECT_EQ (strings, (std::vector<RiffNotePtr> { low, mid, high }));

    auto sameRow = addToneNote (r, 3, 4, 480, 500); // pitch 59, row 21, like `high`
    // With the same begin and the same pitch, the note added later goes in front.
    EXPECT_EQ (r.riff.getTrack (21).notes.front(), sameRow);

    // The end tick still belongs to a note. Both low and high end at 960, and the later one in the
    // track is found.
    EXPECT_EQ (r.riff.findNoteInTrack (55, 960), high);
    EXPECT_EQ (r.riff.findNoteInTrack (55, 479), nullptr);

    const auto before = ranges (r.riff.getTrack (55));
    // Never added to the riff, so removing it must leave the track's overlap ranges alone.
    auto stranger = r.makeToneNoteOnString (r, 480, 80, 2, 7);
    r.riff.getTrack (55).remove (stranger);
    EXPECT_EQ (ranges (r.riff.getTrack (55)), before);
}

TEST (NoteTracks, NotesAddedTogetherLandWhereAddingThemInTurnPutsThem)
{
    // Few begins, so that many notes begin together, in every kind of track;
    // some notes already in the tracks, and some that no track takes.
    juce::Random random (22);
    TestRiffer r;
    const auto randomNote = [&]() -> RiffNotePtr
    {
        const int begin = 120 * random.nextInt (6);
        switch (random.nextInt (8))
        {
            case 0: return r.makeLegatoNote (0, 90, begin, begin + 60);
            case 1: return r.makeFXNote (90, 0, begin, begin + 60);
            case 2:
            {
                auto stray = r.makeToneNote (90, 0, 0, begin, begin + 60);
                stray->setPitchRowAndString (random.nextInt (60) - 5, 7);
                return stray;
            }
            default:
            {
                auto tone = r.makeToneNote (90, 0, 0, begin, begin + 60);
                // Five of the eight draws end here, so most notes are ordinary tone notes on a
                // valid row and string.
                tone->setPitchRowAndString (random.nextInt (RiffLimits::numPitchRows), random.nextInt (RiffLimits::numStrings));
                return tone;
            }
        }
    };
    for (int round = 0; round < 20; ++round)
    {
        std::vector<RiffNotePtr> already, added;
        for (int i = random.nextInt (30); --i >= 0;)
            already.push_back (randomNote());
        for (int i = random.nextInt (300); --i >= 0;)
            added.push_back (randomNote());

        KSRiff inTurn, together;
        // Both riffs start with the same note objects. The comparison below is by pointer, so it
        // checks identity and order, not just equal values.
        for (auto* riff : { &inTurn, &together })
            for (const auto& n : already)
                riff->addNote (n, SameBegin::last);
        for (const auto& n : added)
            inTurn.addNote (n, SameBegin::last);
        together.addNotesAfterSameBegin (added);

        for (int t = 0; t < RiffLimits::numTracks; ++t)
            ASSERT_EQ (together.getTrack (t).notes, inTurn.getTrack (t).notes) << "round " << round << ", track " << t;
        inTurn.clear();
        together.clear();
    }
}

TEST (NoteTracks, RetuningMovesRowsButNotHarmonics)
{
    TestRiffer r;
    auto n = addToneNote (r, 0, 5, 0, 480);
    auto harmonic = addToneNote (r, 0, 12, 480, 960);
    harmonic->articulation = 2;
    r.openNotes[0] = 41;
    r.riff.retuneString (r, 0);
    // The fret stays and the pitch follows the string: 41 + 5 is 46, which is row 8 instead of 7.
    // The harmonic stays in row 14, worked out from the old open note 40.
    EXPECT_EQ (n->pitchRow, 41 + 5 - 38);
    EXPECT_EQ (n->fret, 5);
    EXPECT_EQ (harmonic->pitchRow, 40 + 12 - 38);
    EXPECT_EQ (r.riff.getTrack (n->pitchRow).notes.front(), n);
    // One request for the whole string, not one per note.
    EXPECT_EQ (r.toneRequests.load(), 1);
}

TEST (NoteTracks, RetuningKeepsNotesInsideTheRows)
{
    TestRiffer r;
    auto high = addToneNote (r, 4, 22, 0, 480); // 81
    r.openNotes[4] = 70;                        // 92 would have no row
    r.riff.retuneString (r, 4);
    // Fret 22 on the new open note 70 would be pitch 92, or row 54, beyond the pitch rows. The
    // note drops an octave, to fret 10 and pitch 80.
    EXPECT_EQ (high->fret, 10);
    EXPECT_EQ (high->getPitch(), 80);
    EXPECT_EQ (r.riff.getTrack (high->pitchRow).notes.front(), high);
}

//==============================================================================
TEST (EditPrimitives, DrawnPitchFindsStringAndFret)
{
    struct Case
    {
        const char* what;
        std::vector<std::array<int, 4>> existing; // string, fret, begin, end
        // The row stands for a pitch of row + 38. In the tie case row 24 is pitch 62: fret 3 on
        // string 4 and fret 7 on string 3 both lie two frets from the existing fret 5, and string
        // 4 wins.
        int row, tick;
        int string, fret;
    };
    const Case cases[] = {
        { "open E by the neighbour test", {}, 26, 0, 5, 0 },
        { "free measure: highest string that can play", {}, 24, 0, 4, 3 },
        { "nearest fret, higher string on a tie", { { 3, 5, 0, 240 } }, 24, 480, 4, 3 },
        { "between neighbours on one string", { { 2, 7, 0, 240 }, { 2, 10, 960, 1200 } }, 20, 480, 2, 8 },
    };
    for (const auto& c : cases)
    {
        TestRiffer r;
        for (auto e : c.existing)
            addToneNote (r, e[0], e[1], e[2], e[3]);
        auto n = std::dynamic_pointer_cast<KSRiffToneNote> (r.riff.makeNoteForRow (r, c.tick, 90, c.row));
        ASSERT_NE (n, nullptr) << c.what;
        EXPECT_EQ (n->stringIndex, c.string) << c.what;
        EXPECT_EQ (n->fret, c.fret) << c.what;
        EXPECT_EQ (n->begin, c.tick);
        // A drawn note starts out one tick long.
        EXPECT_EQ (n->end, c.tick + 1);
    }

    TestRiffer r;
    // The rows after the pitch rows take other kinds of note: 51 gives a legato note, 52 an
    // effect, and 53 nothing.
    auto legato = r.riff.makeNoteForRow (r, 100, 90, 51);
    EXPECT_EQ (legato->elementType, KSRiffElementBase::legatoNote);
    EXPECT_EQ (legato->propertyValue (NoteProperty::legatoNoteType), 0);
    auto fx = r.riff.makeNoteForRow (r, 100, 90, 52);
    EXPECT_EQ (fx->propertyValue (NoteProperty::fxType), 6);
    EXPECT_EQ (r.riff.makeNoteForRow (r, 100, 90, 53), nullptr);
}

TEST (EditPrimitives, MovingANoteKeepsBothTracksOrdered)
{
    TestRiffer r;
    auto a = addToneNote (r, 1, 2, 0, 480);
    auto b = addToneNote (r, 1, 2, 960, 1440);
    r.riff.setNoteBegin (a, 1200);
    // Moving a from 0 to 1200 puts it behind b, which begins at 960, in the string track and in
    // the pitch row alike.
    EXPECT_EQ (r.riff.getTrack (54).notes, (std::vector<RiffNotePtr> { b, a }));
    EXPECT_EQ (r.riff.getTrack (a->pitchRow).notes, (std::vector<RiffNotePtr> { b, a }));
    EXPECT_EQ (r.riff.getNextNoteInPitchRow (b), a);

    r.riff.setNoteEnd (a, 1680);
    r.riff.setNoteEnd (b, 1300);
    // Now a begins at 1200 and b ends at 1300, so only those 100 ticks are left as overlap.
    EXPECT_EQ (ranges (r.riff.getTrack (54)), (std::vector<juce::Range<int>> { { 1200, 1300 } }));

    auto missing = r.makeToneNoteOnString (r, 0, 80, 1, 2);
    missing->end = 10;
    r.riff.setNoteBegin (missing, 700);
    // The note is not in the riff, so the call leaves even its own begin unchanged.
    EXPECT_EQ (missing->begin, 0);
}

TEST (EditPrimitives, RemovedNoteLeavesNoLinkAndNoIndexEntry)
{
    TestRiffer r;
    auto a = addToneNote (r, 4, 0, 0, 480);
    auto b = addToneNote (r, 4, 2, 240, 720);
    auto c = addToneNote (r, 4, 4, 480, 960);
    r.riff.rebuildAllStrings ({ 0, 960 });
    r.riff.velocityLane.rebuildIndex (r.riff);
    // Makes sure that the links exist, so that the null pointers below can only come from the
    // removal.
    ASSERT_EQ (a->nextOverlapping, b.get());
    ASSERT_EQ (c->previousOverlapping, b.get());

    r.riff.removeNote (b);
    // a ends at 480, exactly where c begins. The two only touch, so they are not joined to each
    // other in place of b.
    EXPECT_EQ (a->nextOverlapping, nullptr);
    EXPECT_EQ (c->previousOverlapping, nullptr);
    EXPECT_EQ (b->nextOverlapping, nullptr);
    for (auto* e : r.riff.velocityLane.elements)
        EXPECT_NE (e, b.get());
    // find returns the size of the track when the note is not there.
    EXPECT_TRUE (r.riff.getTrack (b->pitchRow).find (b.get()) == r.riff.getTrack (b->pitchRow).notes.size());
}

TEST (EditPrimitives, NotesOffTheRowsAreNotAdded)
{
    TestRiffer r;
    auto n = r.makeToneNote (80, 60, 0, 0, 10);
    n->setPitchRowAndString (55, 2); // a row beyond the pitch rows
    r.riff.addNote (n);
    // String 2 is valid by itself, but the bad row keeps the note out of its string track too.
    for (int t = 0; t < RiffLimits::numTracks; ++t)
        EXPECT_TRUE (r.riff.isTrackEmpty (t));
}
