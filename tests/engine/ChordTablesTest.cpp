/*
 * Pins down the tables of note, rhythm and chord names and the lookups between text and index.
 * Expected numbers are written out by hand, because names, masks and scale offsets are joined by
 * index and a moved row would change their meaning. Other checks cover what a lookup answers
 * outside its table: an empty text, -1, 0, or an entry that stands for none.
 */
#include "base/ChordTables.h"
#include "base/MusicalVocabulary.h"

#include <gtest/gtest.h>

TEST (MusicalVocabulary, NoteValueAndQuantizeTablesRunInOppositeDirections)
{
    // Both tables have 1/8 at index 3, so a mix-up of the two shows only at 1/16.
    EXPECT_EQ (tableIndexOf (NoteValueNames, "1/8"), 3);
    EXPECT_EQ (tableIndexOf (QuantizeNames, "1/8"), 3);
    EXPECT_EQ (tableIndexOf (NoteValueNames, "1/16"), 2);
    EXPECT_EQ (tableIndexOf (QuantizeNames, "1/16"), 4);
    EXPECT_EQ (tableIndexOf (QuantizeNames, "1/16tri"), -1); // case-sensitive
}

TEST (MusicalVocabulary, IndicesOutsideATableYieldNoText)
{
    EXPECT_EQ (tableText (GenreNames, 12), "Other");
    EXPECT_TRUE (tableText (GenreNames, 13).isEmpty());
    EXPECT_TRUE (tableText (GenreNames, -1).isEmpty());
    EXPECT_EQ (tableText (NoteNamesOrNone, 12), "--");
    EXPECT_EQ (tableIndexOf (NoteNames, "--"), -1);
}

TEST (MusicalVocabulary, MidiNoteNames)
{
    // The octave is note / 12 - 2: 60 gives 5 - 2 = 3, and 127 gives 10 - 2 = 8. The pairs 23, 24
    // and 11, 12 sit on either side of an octave change.
    const std::pair<int, const char*> cases[] = { { 40, "E1" }, { 60, "C3" }, { 23, "B-1" }, { 24, "C0" },
                                                   { 12, "C-1" }, { 11, "B-2" }, { 0, "C-2" }, { 127, "G8" } };
    for (auto [note, name] : cases)
        EXPECT_EQ (midiNoteName (note), name) << note;
}

TEST (MusicalVocabulary, TripletMetersAreTheOnesNamedTri)
{
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (isTripletTimeSignature (i), i == 4 || i == 5 || i == 10) << i;
    EXPECT_FALSE (isTripletTimeSignature (11));
}

TEST (ChordTables, FileNamesJoinTypesToDisplayNames)
{
    // As a file name m11 is type 21, shown as m7add11, while the type shown as m11 is called
    // m11real in files. Types must therefore be looked up by file name, not by display name.
    EXPECT_EQ (chordTypeIndex ("m11"), 21);
    EXPECT_STREQ (ChordTypeDisplayNames[21], "m7add11");
    EXPECT_EQ (chordTypeIndex ("m11real"), 32);
    EXPECT_STREQ (ChordTypeDisplayNames[32], "m11");
    EXPECT_STREQ (ChordTypeDisplayNames[33], "7add13");
    EXPECT_EQ (chordTypeIndex ("pow2"), -1);
    EXPECT_EQ (chordTypeIndex ("maj"), -1);
    EXPECT_STREQ (ChordTypeSuffixes[0], "");
    EXPECT_STREQ (ChordTypeSuffixes[15], "add9/11");
}

TEST (ChordTables, EveryTypeButUserHasTheMaskOfItsName)
{
    // Interval masks written out per type: the join by name must land on these.
    const int masks[41] = { 0x90,  0x88,  0x490, 0x890, 0x488, 0x84,  0xa0,  0x290, 0x80,  0x1000, 0x110,
                            0x48,  0xa8,  0xa4,  0x94,  0xb4,  0xac,  0x2b0, 0x8c,  0x48c, 0xb0,   0x4a8,
                            0x894, 0x850, 0x8d0, 0xa90, 0x498, 0x450, 0x492, 0x484, 0x4a0, 0x494,  0x42c,
                            0x690, 0x248, 0x288, 0x448, 0x888, 0x510, 0x4b0, 0x294 };
    // Bit i stands for a note i semitones above the root, which has no bit itself. Type 0 is 0x90,
    // bits 4 and 7, a major third and a fifth.
    for (int t = 0; t < 41; ++t)
        EXPECT_EQ (chordTypeIntervalMask (t), masks[t]) << ChordTypeNames[t];
    EXPECT_EQ (chordTypeIntervalMask (41), 0);
    EXPECT_EQ (chordTypeIntervalMask (42), 0);
    EXPECT_EQ (chordTypeIntervalMask (-1), 0);

    for (int o : ChordScaleOffsets[41])
        EXPECT_EQ (o, 0);
    for (int o : ChordScaleOffsets[31])
        EXPECT_EQ (o, 0);
}

TEST (ChordTables, ScaleShapeRecognitionTakesTheFirstEqualRow)
{
    EXPECT_EQ (findScaleChordShape (semitoneSet ({ 0, 2, 3, 5, 7, 9, 11 })), 37); // never "Augmented"
    EXPECT_EQ (findScaleChordShape (semitoneSet ({ 0, 1, 4, 5, 7, 8, 10 })), 58); // never "Dorian b2"
    EXPECT_EQ (findScaleChordShape (semitoneSet ({ 0, 1, 3, 4, 6, 8, 10 })), 52);
    EXPECT_EQ (findScaleChordShape (semitoneSet ({ 0, 4, 7 })), 2);
    EXPECT_EQ (findScaleChordShape (semitoneSet ({ 0 })), 0);
    EXPECT_EQ (findScaleChordShape (semitoneSet ({ 0, 1, 2 })), userScaleChordShape);

    // Ids run one ahead of the row index and the user row has id 0, so an id cannot serve as an
    // index.
    for (int row = 0; row < userScaleChordShape; ++row)
        EXPECT_EQ (ScaleChordShapes[row].id, row + 1);
    EXPECT_EQ (ScaleChordShapes[userScaleChordShape].id, 0);
    EXPECT_TRUE (ScaleChordShapes[49].hasSemitone (11));
    EXPECT_FALSE (ScaleChordShapes[2].hasSemitone (12));
}

TEST (ChordTables, ChordBlockTextsOutsideTheirRangeMeanNone)
{
    EXPECT_EQ (chordExtensionIndexForText ("Maj7"), 1);
    EXPECT_EQ (chordExtensionIndexForText ("null"), 5);
    // Unknown text lands on the same index as "null", 5 for extensions and 9 for alterations.
    EXPECT_EQ (chordExtensionIndexForText ("bogus"), 5);
    EXPECT_EQ (chordAlterationIndexForText ("add13"), 7);
    EXPECT_EQ (chordAlterationIndexForText ("null"), 9);
    EXPECT_EQ (chordAlterationIndexForText (""), 9);
}
