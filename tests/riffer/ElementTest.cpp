/*
 * Checks single notes, strum blocks that generate notes from a chord, and the chord blocks that
 * can supply that chord. A note keeps its MIDI messages ready built, so tests that set its fields
 * directly call rebuildMidi before reading them. A strum block takes its chord from a chord block
 * under the stroke or else from the riff's key chord, and spreads one note per played string over
 * the strum time. Changing its type or string bounds retimes or rebuilds those notes.
 */
#include "RifferFixture.h"

namespace
{
    std::vector<int> bytes (const juce::MidiMessage& m)
    {
        return std::vector<int> (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }
}

// String 2 at fret 5 is note 55, and since row 0 is note 38 that is row 17. Key messages use
// velocity 30, except that articulation 2 leaves the string key at 0 with velocity 0. The release
// velocity of 200 is capped at 127.
TEST (ToneNote, MessagesFollowStringFretAndArticulation)
{
    struct Case
    {
        int articulation, legatoType;
        std::vector<int> articulationKey, stringKey, legatoKey;
    };
    const Case cases[] = {
        { 0, 0, { 0x90, 24, 30 }, { 0x90, 33, 30 }, { 0x90, 0, 30 } },
        { 2, 1, { 0x90, 25, 30 }, { 0x90, 0, 0 }, { 0x90, 28, 30 } },
        { 6, 2, { 0x90, 23, 30 }, { 0x90, 33, 30 }, { 0x90, 29, 30 } },
        { 9, 0, { 0x90, 127, 30 }, { 0x90, 33, 30 }, { 0x90, 0, 30 } },
    };
    TestRiffer r;
    for (const auto& c : cases)
    {
        auto n = r.makeToneNoteOnString (r, 480, 90, 2, 5);
        n->articulation = c.articulation;
        n->legatoType = c.legatoType;
        n->releaseVelocity = 200;
        n->end = 960;
        n->rebuildMidi();
        EXPECT_EQ (n->pitchRow, 17);
        EXPECT_EQ (n->getNoteNumber(), 55);
        EXPECT_EQ (bytes (n->midi.noteOn), (std::vector<int> { 0x90, 55, 90 }));
        EXPECT_EQ (bytes (n->midi.noteOff), (std::vector<int> { 0x80, 55, 127 }));
        EXPECT_EQ (n->midi.noteOn.getTimeStamp(), 480.0);
        EXPECT_EQ (n->midi.noteOff.getTimeStamp(), 960.0);
        EXPECT_EQ (bytes (n->midi.articulationKeyOn), c.articulationKey) << c.articulation;
        EXPECT_EQ (bytes (n->midi.stringKeyOn), c.stringKey) << c.articulation;
        EXPECT_EQ (bytes (n->midi.legatoKeyOn), c.legatoKey) << c.articulation;
    }
}

// MIDI reads a note-on with velocity 0 as a note-off, so the lower limit is 1. A value of 256 has
// to be capped and not masked, since its low seven bits are 0.
TEST (ToneNote, NoteOnVelocityNeverBecomesANoteOff)
{
    TestRiffer r;
    for (int v : { 0, 256, -5 })
    {
        auto n = r.makeToneNote (v, 0, 0, 0, 10);
        n->setPitchAndString (60, 3);
        n->rebuildMidi();
        EXPECT_EQ (n->midi.noteOn.getVelocity(), v < 0 ? 1 : (v == 0 ? 1 : 127)) << v;
        EXPECT_TRUE (n->midi.noteOn.isNoteOn());
    }
}

// Legato types 0 and 3 share key 27. The FX keys have a gap: type 7 gives 89 + 7 = 96, but type 8
// jumps to 100 and 11 gives 103.
TEST (LegatoAndFXNotes, KeysFollowTheirTypes)
{
    TestRiffer r;
    for (int t : { 0, 3 })
    {
        auto n = r.makeLegatoNote (t, 70, 0, 100);
        n->rebuildMidi();
        EXPECT_EQ (n->getNoteNumber(), 27);
        EXPECT_EQ (n->savedNoteOff.getNoteNumber(), 27);
    }
    const std::pair<int, int> fx[] = { { 0, 89 }, { 7, 96 }, { 8, 100 }, { 11, 103 } };
    for (auto [type, key] : fx)
    {
        auto n = r.makeFXNote (70, type, 0, 100);
        n->rebuildMidi();
        EXPECT_EQ (n->getNoteNumber(), key) << type;
    }
}

TEST (RiffNote, PropertiesOutsideTheKindReachNoNote)
{
    TestRiffer r;
    auto fx = r.makeFXNote (70, 3, 0, 100);
    EXPECT_EQ (fx->propertyValue (NoteProperty::fret), -1);
    // For a property this kind lacks, the reference leads to none of the note's own values, so the
    // 12 is lost and fret still reads as -1.
    fx->propertyRef (NoteProperty::fret) = 12;
    EXPECT_EQ (fx->propertyValue (NoteProperty::fxType), 3);
    EXPECT_EQ (fx->propertyValue (NoteProperty::fret), -1);
    fx->propertyRef (NoteProperty::end) = 300;
    EXPECT_EQ (fx->end, 300);
}

TEST (RiffNote, EqualityIgnoresSelectionKindAndArticulation)
{
    TestRiffer r;
    auto a = r.makeToneNoteOnString (r, 0, 80, 1, 3);
    auto b = r.makeToneNoteOnString (r, 0, 80, 1, 3);
    b->selected = true;
    b->articulation = 4;
    b->elementType = 0;
    EXPECT_TRUE (a->isEqual (*b));
    b->muted = true;
    EXPECT_FALSE (a->isEqual (*b));
}

// A note's end tick is not part of it, so 0 to 480 and 480 to 960 share nothing, while a range
// from 479 still meets the first note.
TEST (RiffNote, TouchingRangesDoNotOverlap)
{
    TestRiffer r;
    auto a = r.makeToneNote (80, 60, 0, 0, 480);
    auto b = r.makeToneNote (80, 60, 0, 480, 960);
    EXPECT_FALSE (a->overlaps (*b));
    EXPECT_TRUE (a->overlapsRange ({ 479, 600 }));
}

TEST (RiffNote, MakerRefusesAFretOutsideTheRiffRows)
{
    TestRiffer r;
    // With the open string raised to 70, fret 18 reaches note 88, which still has a row, and fret
    // 19 would need 89.
    r.openNotes[2] = 70;
    EXPECT_EQ (r.makeToneNoteOnString (r, 0, 80, 2, 19), nullptr); // 89 has no row
    EXPECT_NE (r.makeToneNoteOnString (r, 0, 80, 2, 18), nullptr);

    auto n = r.makeToneNoteOnString (r, 0, 80, 1, 0);
    // Note 70 + 22 = 92 has no row either. The refusal must leave both string and row alone, so
    // that the note is not half moved.
    EXPECT_FALSE (n->placeOnString (2, 22, 70));
    EXPECT_EQ (n->stringIndex, 1);
    EXPECT_EQ (n->pitchRow, 45 - 38);
}

TEST (RiffNote, DroppedToneNoteLeavesNoLinkBehind)
{
    TestRiffer r;
    auto a = r.makeToneNoteOnString (r, 0, 80, 0, 5);
    {
        // The links are plain pointers, so destroying b has to clear the one held by a, which
        // would otherwise point at a freed note.
        auto b = r.makeToneNoteOnString (r, 0, 80, 0, 7);
        a->nextOverlapping = b.get();
        b->previousOverlapping = a.get();
        KSRiffToneNote copy (*b); // value copies never unlink the originals
        (void) copy;
        EXPECT_EQ (a->nextOverlapping, b.get());
    }
    EXPECT_EQ (a->nextOverlapping, nullptr);
}

//==============================================================================
namespace
{
    struct StrumFixture : ::testing::Test
    {
        TestRiffer r;

        std::shared_ptr<KSRiffStrumBlock> block (int type, int time, int velocity, int variance, int articulation = 0)
        {
            return r.makeStrumBlock (r, type, time, velocity, variance, articulation, 0, 1920);
        }

        static std::vector<int> begins (const KSRiffStrumBlock& b)
        {
            std::vector<int> out;
            for (auto& n : b.getNotes())
                out.push_back (n->begin - b.begin);
            return out;
        }

        static std::vector<int> velocities (const KSRiffStrumBlock& b)
        {
            std::vector<int> out;
            for (auto& n : b.getNotes())
                out.push_back (n->velocity);
            return out;
        }
    };

    // Frets are listed by string index, with -1 for a string that is not played. Variation 3
    // stands for the user's own frets, so these are used as given.
    KSChord chordWithFrets (std::array<int, 6> frets)
    {
        KSChord c;
        c.type = KSChord::userType;
        c.variation = 3;
        std::copy (frets.begin(), frets.end(), c.frets);
        return c;
    }
}

// At 120 beats a minute and 480 ticks a beat, 60 ms is 57.6 ticks. Five gaps of 11.52, rounded
// down, give 0, 11, 23, 34, 46 and 57. Notes stay in string order, so an up stroke shows the same
// offsets reversed.
TEST_F (StrumFixture, SixtyMillisecondsAt120LaysStringsOut)
{
    r.riff.keyChord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
    auto down = block (KSRiffStrumBlock::down, 60, 100, 0);
    EXPECT_EQ (begins (*down), (std::vector<int> { 0, 11, 23, 34, 46, 57 }));
    EXPECT_EQ (down->strumOffset, 67);
    EXPECT_EQ (down->end - down->begin, 120);

    auto up = block (KSRiffStrumBlock::up, 60, 100, 0);
    EXPECT_EQ (begins (*up), (std::vector<int> { 57, 46, 34, 23, 11, 0 }));
}

TEST_F (StrumFixture, BoundsSelectPlayedStrings)
{
    r.riff.keyChord = chordWithFrets ({ -1, 3, 2, 0, 1, 0 });
    auto b = block (KSRiffStrumBlock::down, 30, 100, 0);
    // The upper bound is exclusive: 4 keeps strings 1 to 3 of a chord that sounds 1 to 5.
    b->setUpperBound (4);
    std::vector<int> strings;
    for (auto& n : b->getNotes())
        strings.push_back (n->stringIndex);
    EXPECT_EQ (strings, (std::vector<int> { 1, 2, 3 }));

    b->setStringBounds (2, 4, false); // only string 3 is left
    ASSERT_EQ (b->getNumNotes(), 1);
    // A single note leaves no gap to spread a velocity change over, so it must keep the base
    // velocity.
    EXPECT_EQ (b->getNotes()[0]->velocity, 100);
}

// The end velocity is limited to 127 before the ramp is divided: 120 + 50 is cut to 127, so three
// strings get 120, 123 and 127 instead of 120, 127 and 127. Both stroke directions give the same
// values by string.
TEST_F (StrumFixture, VelocityRampFollowsTheStringOrder)
{
    struct Case
    {
        std::array<int, 6> frets;
        int velocity, variance;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { { -1, -1, 2, 2, 2, 0 }, 100, -30, { 100, 90, 80, 70 } },
        { { -1, -1, -1, 2, 2, 0 }, 120, 50, { 120, 123, 127 } },
    };
    for (const auto& c : cases)
    {
        r.riff.keyChord = chordWithFrets (c.frets);
        for (int type : { 0, 1 })
        {
            auto b = block (type, 40, c.velocity, c.variance);
            EXPECT_EQ (velocities (*b), c.expected);
            for (auto& n : b->getNotes())
                EXPECT_EQ (n->releaseVelocity, std::min (n->velocity, 60));
        }
    }
}

// Going from down to up keeps the same note objects and only moves them, the first from offset 0
// to 57. Type mute2 drops the notes, so a return to down has to generate all six again.
TEST_F (StrumFixture, TypeChangesRetimeOrRegenerate)
{
    r.riff.keyChord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
    auto b = block (KSRiffStrumBlock::down, 60, 100, 0);
    const auto firstNote = b->getNotes()[0];

    b->setStrumType (KSRiffStrumBlock::up);
    EXPECT_EQ (b->getNotes()[0], firstNote);
    EXPECT_EQ (firstNote->begin - b->begin, 57);

    b->setStrumType (KSRiffStrumBlock::mute2);
    EXPECT_EQ (b->getNumNotes(), 0);
    EXPECT_EQ (b->stringRange.lower, 1);

    b->setStrumType (KSRiffStrumBlock::mute1);
    b->setStrumType (KSRiffStrumBlock::down);
    EXPECT_EQ (b->getNumNotes(), 6);
}

// Both chords sound five strings, but the second starts one string lower, so bounds 2 and 5 shift
// to 1 and 4 and cover the same part of the chord.
TEST_F (StrumFixture, BoundsCarryOverToAChordOfAsManyStrings)
{
    r.riff.keyChord = chordWithFrets ({ -1, 3, 2, 0, 1, 0 });
    auto b = block (KSRiffStrumBlock::down, 30, 100, 0);
    b->setLowerBound (2);
    b->setUpperBound (5);
    const auto bounds = b->stringBoundsForChord (chordWithFrets ({ 0, 2, 2, 1, 0, -1 }));
    EXPECT_EQ (bounds.lower, 1);
    EXPECT_EQ (bounds.upper, 4);
}

TEST_F (StrumFixture, PalmMuteBlocksUseTheSettingsRelease)
{
    EXPECT_EQ (block (0, 30, 100, 0, 3)->releaseType, 1);
    EXPECT_EQ (block (0, 30, 100, 0, 0)->releaseType, 0);
}

TEST_F (StrumFixture, PlaybackCopiesMarkFirstAndLastSoundingNotes)
{
    r.riff.keyChord = chordWithFrets ({ -1, -1, -1, 2, 3, 2 });
    auto b = block (KSRiffStrumBlock::down, 30, 100, 0);
    std::vector<KSRiffToneNote> copies;
    b->copyNotesForPlayback (copies);
    ASSERT_EQ (copies.size(), 3u);
    // The first sounding note is marked 100, the last 0 and the one between -1. Each copy begins 2
    // ticks after the block's own note.
    const int expected[] = { 100, -1, 0 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (copies[i].cc118Value, expected[i]);
        EXPECT_EQ (copies[i].begin, b->getNotes()[i]->begin + 2);
    }
}

// The chord block spans 1900 to 3840 and so covers the stroke at 1920. The effective begin is
// where the last string of a 60 ms strum falls, 57 ticks in.
TEST_F (StrumFixture, ChordComesFromTheChordBlockUnderTheStroke)
{
    auto cb = r.makeChordBlock (1, 9, 9, { 1900, 3840 }); // A minor
    r.riff.addChordBlock (cb);
    auto b = block (KSRiffStrumBlock::down, 60, 100, 0);
    EXPECT_EQ (b->chord.root, 9);
    EXPECT_EQ (b->getEffectiveBegin(), 1920 + 57);
}

TEST_F (StrumFixture, CloneOfAStrumNoteIsFreeStanding)
{
    r.riff.keyChord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
    auto b = block (KSRiffStrumBlock::down, 60, 100, 0);
    auto n = b->getNotes()[2];
    auto c = std::static_pointer_cast<KSRiffToneNote> (n->clone (r));
    EXPECT_EQ (c->strumBlock, nullptr);
    EXPECT_TRUE (c->isEqual (*n));
    EXPECT_EQ (c->midi.noteOn.getTimeStamp(), n->midi.noteOn.getTimeStamp());
}

//==============================================================================
TEST (ChordBlocks, KindTableLookups)
{
    const std::array<int, 4> cases[] = { { 0, 5, 9, 0 }, { 1, 0, 9, 4 }, { 0, 0, 0, 27 }, { 8, 5, 9, 41 } };
    for (auto c : cases)
        EXPECT_EQ (chordTypeIndex (c[0], c[1], c[2]), c[3]);
    const auto kind = chordKindOfRow (34);
    EXPECT_EQ (kind.alteration, 9);
    EXPECT_EQ (kind.extension, 0);
    EXPECT_EQ (kind.chordType, 5);
}

TEST (ChordBlocks, UserTypeKeepsUserFretsAndVariationZero)
{
    ChordBlock b;
    b.init (8, 2, 2, 0, 480);
    EXPECT_EQ (b.chord.type, 41);
    EXPECT_EQ (b.chord.variation, 0);
    EXPECT_EQ (b.begin, 0);
    EXPECT_EQ (b.end, 480);
}

// A later block with the same begin goes in front of the earlier one, so c precedes a. Control
// points sharing a tick are ordered the other way.
TEST (ChordBlocks, SortedInsertPutsEqualBeginsFirst)
{
    TestRiffer r;
    auto a = r.makeChordBlock (0, 0, 0, { 960, 1920 });
    auto b = r.makeChordBlock (0, 0, 0, { 0, 960 });
    auto c = r.makeChordBlock (0, 0, 0, { 960, 1920 });
    for (auto& x : { a, b, c })
        r.riff.addChordBlock (x);
    EXPECT_EQ (r.riff.chordBlocks, (ChordBlockList { b, c, a }));
}

TEST (ChordBlocks, CloneKeepsUserChoicesButNotSelection)
{
    TestRiffer r;
    auto a = r.makeChordBlock (0, 4, 4, { 0, 960 });
    a->chord.variation = 2;
    a->chord.frets[5] = 12;
    a->selected = true;
    auto c = r.cloneChordBlock (*a);
    EXPECT_EQ (c->chord.variation, 2);
    EXPECT_EQ (c->chord.frets[5], 12);
    EXPECT_FALSE (c->selected);
}

TEST (ChordBlocks, PositionOutsideItsRangeMeansUserFrets)
{
    ChordBlock b;
    b.init (0, 0, 0, 0, 480);
    // Values below 0 and above 3 all become 3, so the voicing lookup that follows cannot be given
    // an index outside its range.
    for (int v : { -1, 4, 1000 })
    {
        b.setProperty (ChordBlockProperty::variation, v);
        EXPECT_EQ (b.chord.variation, 3);
        b.chord.applyVoicingTable(); // stays within the voicing table
    }
    b.setProperty (ChordBlockProperty::variation, 2);
    EXPECT_EQ (b.getProperty (ChordBlockProperty::variation), 2);
    // Writing an unknown property id is no error, and reading it gives -1.
    b.setProperty (42, 5);
    EXPECT_EQ (b.getProperty (42), -1);
}
