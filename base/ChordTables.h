#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <initializer_list>

// Chord-type and scale tables. Chord types are indices 0..41 and the four
// per-type tables below run in that order; 41 is the user chord (frets set by
// hand, no interval content). Constant data, usable from static initialisers.

inline constexpr int numChordTypes = 42;
inline constexpr int userChordType = 41;

// Written to files and compared when texts are read back; also the key that
// joins a type to its interval mask.
inline constexpr const char* ChordTypeNames[numChordTypes] = {
    "Maj",   "min",        "7",     "M7",       "m7",      "sus2", "sus4",  "6",     "5",      "oct",  "aug",
    "dim",   "madd11",     "sus2add11", "add9", "add9add11", "madd9add11", "6add11", "madd9", "m9", "add11", "m11",
    "M9",    "M7b5",       "M7add#11",  "M7add13", "7#9",  "7b5",  "7b9",   "7sus2", "7sus4",  "9",    "m11real",
    "13",    "dim7",       "m6",    "m7b5",     "mM7",     "aug7", "7add11", "6/9",  "User"
};

// Shown by the strummer page and the MIDI panel; differs from the file names at 21, 32 and 33.
inline constexpr const char* ChordTypeDisplayNames[numChordTypes] = {
    "Maj",   "min",        "7",     "M7",       "m7",      "sus2", "sus4",  "6",     "5",      "oct",  "aug",
    "dim",   "madd11",     "sus2add11", "add9", "add9add11", "madd9add11", "6add11", "madd9", "m9", "add11", "m7add11",
    "M9",    "M7b5",       "M7add#11",  "M7add13", "7#9",  "7b5",  "7b9",   "7sus2", "7sus4",  "9",    "m11",
    "7add13", "dim7",      "m6",    "m7b5",     "mM7",     "aug7", "7add11", "6/9",  "User"
};

// Written after the root's note name in chord labels ("C" + "m").
inline constexpr const char* ChordTypeSuffixes[numChordTypes] = {
    "",      "m",          "7",     "M7",       "m7",      "sus2", "sus4",  "6",     "5",      "oct",  "aug",
    "dim",   "madd11",     "sus2add11", "add9", "add9/11", "madd9/11", "6add11", "madd9", "m9",  "add11", "m7add11",
    "M9",    "M7b5",       "M7add#11",  "M7add13", "7#9",  "7b5",  "7b9",   "7sus2", "7sus4",  "9",    "m11",
    "7add13", "dim7",      "m6",    "m7b5",     "mM7",     "aug7", "7add11", "6/9",  "User"
};

// Semitone offsets added to the seven MajorScaleSteps degrees to get the scale
// the chord implies. Rows "9" and "13" are deliberately all zero: their
// implied scale is the major one.
inline constexpr int ChordScaleOffsets[numChordTypes][7] = {
    { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, 0, 0, 0, 0, -1 },   { 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, -2, 0, 0, 0, 0 },  { 0, 0, 1, 0, 0, 0, 0 },    { 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0, 0, 0 },    { 0, 0, 0, 0, 1, 0, 0 },    { 0, 0, -1, 0, -1, 0, 0 },
    { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0, 0, 0 },    { 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, -1, 0, 0, -1, -1 },
    { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, 0, 0, 0, 0, 0 },    { 0, 0, 0, 0, -1, 0, 0 },
    { 0, 0, 0, 1, 0, 0, 0 },   { 0, 0, 0, 0, 0, 0, 0 },    { 0, 1, 0, 0, 0, 0, -1 },   { 0, 0, 0, 0, -1, 0, -1 },
    { 0, -1, 0, 0, 0, 0, -1 }, { 0, 0, -2, 0, 0, 0, -1 },  { 0, 0, 1, 0, 0, 0, -1 },   { 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, -1, 0, 0, -1, -1 }, { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, -1, 0, -1, 0, -2 }, { 0, 0, -1, 0, 0, 0, 0 },
    { 0, 0, -1, 0, -1, -1, -1 }, { 0, 0, -1, 0, 0, 0, 0 }, { 0, 0, 0, 0, 1, 0, -1 },   { 0, 0, 0, 0, 0, 0, -1 },
    { 0, 0, 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0, 0, 0 }
};

// A named interval set: bit k (1..12) = the interval of k semitones above the
// root; the root itself is implied, bit 12 is the octave.
struct ChordIntervalEntry
{
    const char* name;
    int mask;
};

struct ChordIntervalGroup
{
    const ChordIntervalEntry* entries;
    int size;
};

inline constexpr ChordIntervalEntry ChordIntervalTwoNote[2] = { { "5", 0x80 }, { "pow2", 0x80 } };

inline constexpr ChordIntervalEntry ChordIntervalBasic[10] = {
    { "Maj", 0x90 }, { "min", 0x88 }, { "sus2", 0x84 }, { "sus4", 0xa0 }, { "aug", 0x110 },
    { "dim", 0x48 }, { "7", 0x490 },  { "M7", 0x890 },  { "m7", 0x488 },  { "oct", 0x1000 }
};

inline constexpr ChordIntervalEntry ChordIntervalExtended[30] = {
    { "6", 0x290 },        { "m6", 0x288 },       { "add9", 0x94 },       { "madd9", 0x8c },    { "7sus2", 0x484 },
    { "7sus4", 0x4a0 },    { "aug7", 0x510 },     { "dim7", 0x248 },      { "7b5", 0x450 },     { "add11", 0xb0 },
    { "M7b5", 0x850 },     { "m7b5", 0x448 },     { "mM7", 0x888 },       { "madd11", 0xa8 },   { "sus2add11", 0xa4 },
    { "M7add#11", 0x8d0 }, { "M7add13", 0xa90 },  { "add9add11", 0xb4 },  { "madd9add11", 0xac }, { "6add11", 0x2b0 },
    { "7b9", 0x492 },      { "7#9", 0x498 },      { "9", 0x494 },         { "M9", 0x894 },      { "m9", 0x48c },
    { "m11", 0x4a8 },      { "7add11", 0x4b0 },   { "m11real", 0x42c },   { "13", 0x690 },      { "6/9", 0x294 }
};

// Recognition and note lists walk these groups in this order.
inline constexpr ChordIntervalGroup ChordIntervalGroups[3] = { { ChordIntervalTwoNote, 2 },
                                                               { ChordIntervalBasic, 10 },
                                                               { ChordIntervalExtended, 30 } };

// Riff chord blocks and the riff editor's chord selector.
inline constexpr const char* ChordTriadNames[9] = { "Maj", "minor", "sus2", "sus4", "aug", "dim", "5", "oct", "user" };
inline constexpr const char* ChordTriadLabels[9] = { "Maj", "min", "sus2", "sus4", "aug", "dim", "5", "oct", "user" };
// Indices 4 and 5 mean no extension.
inline constexpr const char* ChordExtensionNames[6] = { "7", "Maj7", "add9", "6", "null", "null" };
// Indices 8 and 9 mean no alteration.
inline constexpr const char* ChordAlterationNames[10] = { "b5", "b9", "9", "#9", "11", "add11", "add#11", "add13", "null", "null" };
inline constexpr const char* ChordSelectorColumnKeys[5] = { "__Root", "__ChordType", "__ChordExtension",
                                                            "__ChordAlteration", "__ChordBass" };

// Chord-block readers: texts outside the meaningful range store the "none" index.
int chordExtensionIndexForText (const juce::String& text);
int chordAlterationIndexForText (const juce::String& text);

constexpr uint16_t semitoneSet (std::initializer_list<int> semitones)
{
    uint16_t mask = 0;
    for (int s : semitones)
        mask = (uint16_t) (mask | (1u << s));
    return mask;
}

// One chord or scale shape of the MIDI-generation panel: the semitones 0..11
// above the root it holds, and its identifier.
struct ScaleChordShape
{
    const char* name;
    uint16_t semitones;
    int id;

    constexpr bool hasSemitone (int s) const { return s >= 0 && s < 12 && ((semitones >> s) & 1) != 0; }
};

inline constexpr int numScaleChordShapes = 74;
inline constexpr int userScaleChordShape = 73;

// Rows 0..33 chords, 34..72 scales, 73 "User". Some later rows repeat an
// earlier row's set on purpose; they can be chosen but are never recognised.
inline constexpr ScaleChordShape ScaleChordShapes[numScaleChordShapes] = {
    { "Root", semitoneSet ({ 0 }), 1 },
    { "Power", semitoneSet ({ 0, 7 }), 2 },
    { "M", semitoneSet ({ 0, 4, 7 }), 3 },
    { "M6", semitoneSet ({ 0, 4, 7, 9 }), 4 },
    { "6 / 9", semitoneSet ({ 0, 2, 4, 7, 9 }), 5 },
    { "6/9#11", semitoneSet ({ 0, 2, 4, 6, 7, 9 }), 6 },
    { "sus2", semitoneSet ({ 0, 2, 7 }), 7 },
    { "sus4", semitoneSet ({ 0, 5, 7 }), 8 },
    { "add9", semitoneSet ({ 0, 2, 4, 7 }), 9 },
    { "aug", semitoneSet ({ 0, 4, 8 }), 10 },
    { "dim", semitoneSet ({ 0, 3, 6 }), 11 },
    { "m", semitoneSet ({ 0, 3, 7 }), 12 },
    { "m6", semitoneSet ({ 0, 3, 7, 9 }), 13 },
    { "m7", semitoneSet ({ 0, 3, 7, 10 }), 14 },
    { "m9", semitoneSet ({ 0, 2, 3, 7, 10 }), 15 },
    { "madd9", semitoneSet ({ 0, 2, 3, 7 }), 16 },
    { "m11", semitoneSet ({ 0, 2, 3, 5, 7, 10 }), 17 },
    { "mM7", semitoneSet ({ 0, 3, 7, 11 }), 18 },
    { "7", semitoneSet ({ 0, 4, 7, 10 }), 19 },
    { "aug7", semitoneSet ({ 0, 4, 8, 10 }), 20 },
    { "7b9", semitoneSet ({ 0, 1, 4, 7, 10 }), 21 },
    { "7#9", semitoneSet ({ 0, 3, 4, 7, 10 }), 22 },
    { "7#5b9", semitoneSet ({ 0, 1, 4, 8, 10 }), 23 },
    { "7#11", semitoneSet ({ 0, 2, 4, 6, 7, 10 }), 24 },
    { "9", semitoneSet ({ 0, 2, 4, 7, 10 }), 25 },
    { "11", semitoneSet ({ 0, 2, 5, 7, 10 }), 26 },
    { "13b9", semitoneSet ({ 0, 1, 4, 7, 9, 10 }), 27 },
    { "7sus4", semitoneSet ({ 0, 5, 7, 10 }), 28 },
    { "M7", semitoneSet ({ 0, 4, 7, 11 }), 29 },
    { "M9", semitoneSet ({ 0, 2, 4, 7, 11 }), 30 },
    { "M7#5", semitoneSet ({ 0, 4, 8, 11 }), 31 },
    { "M7b5", semitoneSet ({ 0, 4, 6, 11 }), 32 },
    { "dim7", semitoneSet ({ 0, 3, 6, 9 }), 33 },
    { "m7b5", semitoneSet ({ 0, 3, 6, 10 }), 34 },
    { "Major", semitoneSet ({ 0, 2, 4, 5, 7, 9, 11 }), 35 },
    { "Minor", semitoneSet ({ 0, 2, 3, 5, 7, 8, 10 }), 36 },
    { "Harmonic Minor", semitoneSet ({ 0, 2, 3, 5, 7, 8, 11 }), 37 },
    { "Melodic Minor", semitoneSet ({ 0, 2, 3, 5, 7, 9, 11 }), 38 },
    { "Augmented", semitoneSet ({ 0, 2, 3, 5, 7, 9, 11 }), 39 },
    { "Whole Tone", semitoneSet ({ 0, 2, 4, 6, 8, 10 }), 40 },
    { "Tritone", semitoneSet ({ 0, 1, 4, 6, 7, 10 }), 41 },
    { "Blues", semitoneSet ({ 0, 3, 5, 6, 7, 10 }), 42 },
    { "Major Pentatonic", semitoneSet ({ 0, 2, 4, 7, 9 }), 43 },
    { "Minor Pentatonic", semitoneSet ({ 0, 3, 5, 7, 10 }), 44 },
    { "Dorian", semitoneSet ({ 0, 2, 3, 5, 7, 9, 10 }), 45 },
    { "Phrygian", semitoneSet ({ 0, 1, 3, 5, 7, 8, 10 }), 46 },
    { "Lydian", semitoneSet ({ 0, 2, 4, 6, 7, 9, 11 }), 47 },
    { "Mixolydian", semitoneSet ({ 0, 2, 4, 5, 7, 9, 10 }), 48 },
    { "Locrian", semitoneSet ({ 0, 1, 3, 5, 6, 8, 10 }), 49 },
    { "Chromatic", semitoneSet ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), 50 },
    { "Dim Whole Half", semitoneSet ({ 0, 2, 3, 5, 6, 8, 9, 11 }), 51 },
    { "Dim Half Whole", semitoneSet ({ 0, 1, 3, 4, 6, 7, 9, 10 }), 52 },
    { "Dim Whole Tone", semitoneSet ({ 0, 1, 3, 4, 6, 8, 10 }), 53 },
    { "Altered", semitoneSet ({ 0, 1, 3, 4, 6, 8, 10 }), 54 },
    { "Half Diminished", semitoneSet ({ 0, 2, 3, 5, 6, 8, 10 }), 55 },
    { "Major Locrian", semitoneSet ({ 0, 2, 4, 5, 6, 8, 10 }), 56 },
    { "Lydian Dominant", semitoneSet ({ 0, 2, 4, 6, 7, 9, 10 }), 57 },
    { "Lydian Augmented", semitoneSet ({ 0, 2, 4, 6, 8, 9, 11 }), 58 },
    { "Phrygian Dominant", semitoneSet ({ 0, 1, 4, 5, 7, 8, 10 }), 59 },
    { "Dorian b2", semitoneSet ({ 0, 1, 4, 5, 7, 8, 10 }), 60 },
    { "Bebop Dominant", semitoneSet ({ 0, 2, 4, 5, 7, 9, 10, 11 }), 61 },
    { "Bebop Major", semitoneSet ({ 0, 2, 4, 5, 7, 8, 9, 11 }), 62 },
    { "Bebop Minor", semitoneSet ({ 0, 2, 3, 4, 5, 7, 9, 10 }), 63 },
    { "Hungarian Minor", semitoneSet ({ 0, 2, 3, 6, 7, 8, 11 }), 64 },
    { "Gypsy", semitoneSet ({ 0, 2, 3, 6, 7, 8, 10 }), 65 },
    { "In", semitoneSet ({ 0, 1, 5, 7, 8 }), 66 },
    { "Insen", semitoneSet ({ 0, 1, 5, 7, 10 }), 67 },
    { "Iwato", semitoneSet ({ 0, 1, 5, 6, 10 }), 68 },
    { "Hirajoshi", semitoneSet ({ 0, 2, 3, 7, 8 }), 69 },
    { "Istrian", semitoneSet ({ 0, 1, 3, 4, 6, 7 }), 70 },
    { "Persian", semitoneSet ({ 0, 1, 4, 5, 6, 8, 11 }), 71 },
    { "Ukrainian Dorian", semitoneSet ({ 0, 2, 3, 6, 7, 9, 10 }), 72 },
    { "Enigmatic", semitoneSet ({ 0, 1, 4, 6, 8, 10, 11 }), 73 },
    { "User", semitoneSet ({ 0 }), 0 }
};

// Name text of a chord type, empty outside 0..41.
juce::String chordTypeName (int type);

// Chord type of a file name (exact, case-sensitive), -1 when absent.
int chordTypeIndex (const juce::String& name);

// Interval mask of the group entry whose name is the type's name; 0 for the
// user type and for indices outside 0..40.
int chordTypeIntervalMask (int type);

// MIDI panel recognition: the first row 0..72 whose semitone set equals the
// set (already rotated to the root), else the "User" row.
int findScaleChordShape (uint16_t semitonesAboveRoot);
