#pragma once

#include <cstdint>

// The guitar's numbers: articulation codes chosen by the key switches,
// sample group numbering, the open strings and the natural-harmonic maps.
namespace KSCtrl
{
    constexpr int numStrings = 6;
    constexpr int openNotes[numStrings] = { 40, 45, 50, 55, 59, 64 };
    constexpr int highestFret = 22;
    // Start offsets of the strings with the capo logic switch at 0.
    constexpr int startOffsets[numStrings] = { 0, 0, 2, 2, 5, 5 };

    enum Articulation : int32_t
    {
        popHarmonic = 95,
        sustain = 96,
        naturalHarmonic = 97,
        palmMute = 98,
        sustainOrPalmMute = 99,
        slideInOut = 100,
        legatoSlideKey = 101,
        hammerPullKey = 102,
        slideGuitar = 103
    };

    // Groups that exist per string are numbered base - string.
    enum GroupBase : int32_t
    {
        slideGuitarBase = 5,
        hammerOnBase = 12,
        naturalHarmonicBase = 18,
        popBase = 24,
        palmMuteBase = 30,
        pullOffBase = 36,
        artificialHarmonicBase = 42,
        fretReleaseNoiseBase = 50,
        legatoSlideDownBase = 59,
        slideInBase = 67,
        slideOutBase = 74,
        legatoSlideUpBase = 85,
        sustainBase = 91
    };

    // Single groups, not tied to a string.
    enum SingleGroup : int32_t
    {
        slideOutEnd = 6,
        silentPress = 43,
        raking = 44,
        scratchA = 51,
        pickScrape = 52,
        scratchB = 53, // also the hand-move sound of the capo-force key
        effectSlide1 = 60,
        effectSlide2 = 61,
        slap = 68,
        downstrokeNoise1 = 75,
        downstrokeNoise2 = 76,
        silentStroke = 77,
        upstrokeNoise1 = 78,
        upstrokeNoise2 = 79
    };

    constexpr bool inBase (int32_t group, int32_t base) noexcept { return group <= base && group >= base - 5; }

    constexpr bool isSpecialArticulationCode (int32_t g) noexcept
    {
        switch (g)
        {
            case 6: case 43: case 44: case 51: case 52: case 53: case 60: case 61:
            case 68: case 75: case 76: case 77: case 78: case 79: case 92: case 93:
                return true;
            default:
                return false;
        }
    }

    constexpr bool isLegatoGroup (int32_t g) noexcept
    {
        return inBase (g, hammerOnBase) || inBase (g, pullOffBase) || inBase (g, legatoSlideDownBase)
               || inBase (g, legatoSlideUpBase);
    }

    constexpr bool isLegatoSlideGroup (int32_t g) noexcept
    {
        return inBase (g, legatoSlideDownBase) || inBase (g, legatoSlideUpBase);
    }

    // Natural harmonics of played notes, rows for notes 40..83: string, harmonic fret, transposition.
    struct HarmonicRow
    {
        int8_t string, fret, transpose;
    };
    constexpr int harmonicFirstNote = 40;
    constexpr int harmonicLastNote = 83;
    constexpr HarmonicRow playedHarmonics[harmonicLastNote - harmonicFirstNote + 1] = {
        { 0, 12, 0 },  { 0, 12, 1 }, { 0, 12, 2 }, { 1, 12, -2 }, { 1, 12, -1 }, { 1, 12, 0 },  // 40..45
        { 0, 7, -1 },  { 0, 7, 0 },  { 0, 7, 1 },  { 2, 12, -1 }, { 2, 12, 0 },  { 2, 12, 1 },  // 46..51
        { 1, 7, 0 },   { 1, 7, 1 },  { 3, 12, -1 }, { 3, 12, 0 }, { 0, 9, 0 },   { 2, 7, 0 },   // 52..57
        { 2, 7, 1 },   { 4, 12, 0 }, { 4, 12, 1 }, { 1, 9, 0 },   { 3, 7, 0 },   { 3, 7, 1 },   // 58..63
        { 5, 12, 0 },  { 5, 12, 1 }, { 4, 7, 0 },  { 3, 5, 0 },   { 3, 5, 1 },   { 2, 3, 0 },   // 64..69
        { 2, 3, 1 },   { 5, 7, 0 },  { 5, 7, 1 },  { 3, 3, -1 },  { 3, 3, 0 },   { 4, 9, 0 },   // 70..75
        { 5, 5, 0 },   { 5, 5, 1 },  { 4, 3, 0 },  { 4, 3, 1 },   { 5, 9, 0 },   { 5, 9, 1 },   // 76..81
        { 5, 3, -1 },  { 5, 3, 0 }                                                              // 82, 83
    };

    // Natural harmonics of generated commands: per string, the harmonic at
    // fret 3, 5, 7, 9, 12 is played on this string at this fret.
    constexpr int generatedHarmonicStrings[numStrings][5] = {
        { 4, 1, 0, 0, 0 }, { 5, 2, 1, 1, 1 }, { 2, 3, 2, 4, 2 }, { 3, 3, 3, 5, 3 }, { 4, 5, 4, 4, 4 }, { 5, 5, 5, 5, 5 }
    };
    constexpr int generatedHarmonicFrets[numStrings][5] = {
        { 12, 7, 7, 9, 12 }, { 12, 7, 7, 9, 12 }, { 3, 7, 7, 7, 12 }, { 3, 5, 7, 7, 12 }, { 3, 7, 7, 9, 12 }, { 3, 5, 7, 9, 12 }
    };

    // Semitones above the open string at which the harmonic of a fret sounds.
    constexpr int harmonicInterval (int fret) noexcept
    {
        switch (fret)
        {
            case 3: return 31;
            case 5: return 24;
            case 7: return 19;
            case 9: return 28;
            case 12: return 12;
            default: return -1;
        }
    }

    // Frets for the muted strings of table chords, by voicing-table row. Only
    // the first rows are known; other rows leave a muted string silent.
    constexpr int fallbackFretRows = 10;
    constexpr int fallbackFrets[fallbackFretRows][numStrings] = {
        { 15, 10, 6, 13, 2, 9 }, { 4, 11, 7, 2, 2, 9 },  { 4, 11, 7, 14, 14, 9 }, { 16, 11, 7, 14, 3, 10 },
        { 5, 0, 8, 3, 3, 10 },   { 5, 0, 8, 3, 15, 10 }, { 5, 12, 8, 15, 4, 11 }, { 6, 1, 9, 4, 4, 11 },
        { 6, 13, 9, 4, 16, 11 }, { 18, 13, 9, 16, 5, 0 }
    };

    // Strum-mode keys: single strings of the chord, patterns, strums.
    constexpr int chordStringKeys[numStrings] = { 62, 64, 65, 67, 69, 71 };
    constexpr int patternKeys[8] = { 60, 61, 63, 66, 68, 70, 73, 75 };
    constexpr int strumKeys[8] = { 72, 74, 76, 77, 78, 79, 81, 83 };

    // Parameter indices the control module reads and writes.
    enum Param : int
    {
        accentMode = 4,
        fretSound = 13,
        capo = 15,
        pitchBend = 16,
        strumMode = 18,
        strumTime = 20,
        chordMode = 28,
        tuningFirst = 306,
        openStringFirst = 312,
        holdPedal = 313,
        playMode = 314,
        autoLegato = 315,
        strokeNoise = 316,
        polyBender = 318,
        cyclePlus = 324,
        capoLogicSwitch = 325,
        releaseTime = 330,
        chordRoot = 356,
        chordType = 381,
        chordPosition = 406,
        detectedBass = 407,
        detectedTreble = 408,
        selectedChord = 409,
        selectedPattern = 411,
        sequencerPlay = 413,
        rifferPlay = 414,
        tabPlay = 416,
        tabFollowsHost = 417,
        autoOffVelocity = 423,
        openStringToggleFirst = 424
    };

    // Editor messages posted by the control module.
    enum Message : int
    {
        strumKeyDown = 2,
        strumKeyUp = 3,
        chordStringPlayed = 4,
        heldNotesChanged = 15,
        articulationChanged = 16,
        positionChanged = 17,
        forcedStringCleared = 18,
        forceStateChanged = 19
    };
}
