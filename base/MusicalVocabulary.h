#pragma once

#include <juce_core/juce_core.h>

// Read-only name tables shared by files, parameters and widgets. A text's
// position in its table is its meaning: files store the text or the index and
// readers translate with tableText / tableIndexOf. The tables are constant
// data, so they exist before any processor and need no start-up order.

inline constexpr const char* NoteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Index 12 ("--") means "no note" and never maps to a pitch class.
inline constexpr const char* NoteNamesOrNone[13] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "--" };

inline constexpr const char* TransposeLabels[12] = { "+0", "+1", "+2", "+3", "+4", "+5",
                                                     "+6", "+7", "+8", "+9", "+10", "+11" };

// 0..11 major keys, 12..23 minor keys, by tonic pitch class.
inline constexpr const char* KeyNames[24] = { "C",  "C#",  "D",  "D#",  "E",  "F",  "F#",  "G",  "G#",  "A",  "A#",  "B",
                                              "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "A#m", "Bm" };

// Shortest first: 0 = sixty-fourth note .. 6 = whole note.
inline constexpr const char* NoteValueNames[7] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" };

// Longest first (opposite to NoteValueNames): 0..7 straight, 8..13 triplets.
inline constexpr const char* QuantizeNames[14] = { "1/1",    "1/2",    "1/4",    "1/8",     "1/16",    "1/32",    "1/64",
                                                   "1/128",  "1/2Tri", "1/4Tri", "1/8Tri",  "1/16Tri", "1/32Tri", "1/64Tri" };

// A name containing "Tri" is a triplet meter.
inline constexpr const char* TimeSignatureNames[11] = { "2/4", "3/4", "4/4", "6/8", "4/4Tri", "3/4Tri",
                                                        "5/4", "6/4", "7/4", "8/4", "8/4Tri" };

// "Other" is the catch-all last entry.
inline constexpr const char* GenreNames[13] = { "Rock", "Pop",     "Metal",       "Jazz",      "Blues",  "Funk", "Folk",
                                                "R&B",  "Country", "Alternative", "Classical", "Reggae", "Other" };

inline constexpr const char* StrumPanelBankNames[4] = { "1", "2", "3", "User" };

inline constexpr int MajorScaleSteps[7] = { 0, 2, 4, 5, 7, 9, 11 };

// Three open-string pitches per string, lowest string first; within each
// group: standard, a semitone down, a whole tone down.
inline constexpr const char* OpenStringTuningNames[18] = { "E1", "D#1", "D1", "A1", "G#1", "G1", "D2", "C#2", "C2",
                                                           "G2", "F#2", "F2", "B2", "A#2", "A2", "E3",  "D#3", "D3" };

inline constexpr const char* DelayNoteNames[18] = { "1",  "2",  "4",  "8",  "16",  "32",  "1T",  "2T",  "4T",
                                                    "8T", "16T", "32T", "1D", "2D", "4D", "8D", "16D", "32D" };

// Length in whole notes of the matching DelayNoteNames row.
inline constexpr double DelayNoteLengths[18] = { 1.0,       0.5,        0.25,       0.125,  0.0625, 0.03125,
                                                 2.0 / 3.0, 1.0 / 3.0,  1.0 / 6.0,  1.0 / 12.0, 1.0 / 24.0, 1.0 / 48.0,
                                                 1.5,       0.75,       0.375,      0.1875, 0.09375, 0.046875 };

// Text at an index, or an empty text when the index is outside the table.
template <size_t N>
juce::String tableText (const char* const (&table)[N], int index)
{
    return index >= 0 && index < (int) N ? juce::String (table[index]) : juce::String();
}

// Index of the first entry equal to the text (exact, case-sensitive), -1 when absent.
template <size_t N>
int tableIndexOf (const char* const (&table)[N], const juce::String& text)
{
    for (int i = 0; i < (int) N; ++i)
        if (text == table[i])
            return i;
    return -1;
}

// "E1" for MIDI note 40, "C3" for 60, "B-1" for 23.
juce::String midiNoteName (int note);

// Whether a TimeSignatureNames entry is a triplet meter.
bool isTripletTimeSignature (int index);
