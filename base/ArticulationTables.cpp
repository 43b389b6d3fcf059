/*
 * Answers three questions about a key number from constant tables: its switch name, its colour
 * kind in a keyboard layout and its stroke type. The names are indexed by distance from the first
 * key, while colours and strokes are found by searching ranges or single keys. The tables describe
 * the same keys independently, so moving a strum key means changing its name, its layout1 range
 * and its stroke entry together. Nothing here is modified at run time, and the returned text has
 * static lifetime.
 */
#include "base/ArticulationTables.h"

// Position is the key: each slot is the key minus KeySwitchFirstKey, so the empty strings hold
// places. Dropping one would shift every later name down by a key.
const char* const KeySwitchNames[KeySwitchNameCount] = {
    "PHC", "SusC", "NHC", "PMC", "SIOC", "LSC", "HPC", "SGC",                                     // 23..30
    "StringForce6C", "StringForce5C", "StringForce4C", "StringForce3C", "StringForce2C",         // 31..35
    "StringForce1C", "CapoForceC_ZUNO",                                                           // 36, 37
    "", "", "", "", "", "", "", "", "", "", "",                                                   // 38..48
    "", "", "", "", "", "", "", "", "", "", "",                                                   // 49..59
    "", "", "", "", "", "", "", "", "", "", "",                                                   // 60..70
    "", "", "", "", "", "", "", "", "", "", "",                                                   // 71..81
    "", "", "", "", "", "", "",                                                                   // 82..88
    "ScratchC", "SlapC", "SilentPressC", "SilentStrokeC", "DownstrokeNoise1C", "UpstrokeNoise1C", // 89..94
    "DownstrokeNoise2C", "UpstrokeNoise2C", "StrumModeToggleC", "PolyRepeater1C",                // 95..98
    "AutoLegatoModeSwitchC", "RakingC", "PickScrapeC", "FXSlide1C", "FXSlide2C",                 // 99..103
    "OpenStringFirstC", "", "", "CapoLogicModeC"                                                  // 104..107
};

// Must stay slot for slot in step with KeySwitchNames, since one index serves both. The rows for
// 23..30 and 89..107 are the same in the two tables; the strummer's own names lie between them.
const char* const StrumKeySwitchNames[KeySwitchNameCount] = {
    "PHC", "SusC", "NHC", "PMC", "SIOC", "LSC", "HPC", "SGC",                                     // 23..30
    "", "", "", "", "",                                                                           // 31..35
    "StrumChord1", "StrumChord2", "StrumChord3", "StrumChord4", "StrumChord5", "StrumChord6",     // 36..41
    "StrumChord7", "StrumChord8", "StrumChord9", "StrumChord10", "StrumChord11", "StrumChord12", // 42..47
    "StrumChord13", "StrumChord14", "StrumChord15", "StrumChord16", "StrumChord17",              // 48..52
    "StrumChord18", "StrumChord19", "StrumChord20", "StrumChord21", "StrumChord22",              // 53..57
    "StrumChord23", "StrumChord24",                                                               // 58, 59
    "StrumPlaySEQ1", "StrumPlaySEQ2", "ArpStr6", "StrumPlaySEQ3", "ArpStr5", "ArpStr4",          // 60..65
    "StrumPlaySEQ4", "ArpStr3", "StrumPlaySEQ5", "ArpStr2", "StrumPlaySEQ6", "ArpStr1",          // 66..71
    "StrumDSBassOpen", "StrumPlaySEQ7", "StrumDSTrebleOpen", "StrumPlaySEQ8", "StrumUSOpen",     // 72..76
    "StrumMute1", "StrumMute2", "StrumDSBassMute", "", "StrumDSTrebleMute", "",                  // 77..82
    "StrumUSMute", "", "StrumTimeC", "ChordModeC", "", "",                                        // 83..88
    "ScratchC", "SlapC", "SilentPressC", "SilentStrokeC", "DownstrokeNoise1C", "UpstrokeNoise1C", // 89..94
    "DownstrokeNoise2C", "UpstrokeNoise2C", "StrumModeToggleC", "PolyRepeater1C",                // 95..98
    "AutoLegatoModeSwitchC", "RakingC", "PickScrapeC", "FXSlide1C", "FXSlide2C",                 // 99..103
    "OpenStringFirstC", "", "", "CapoLogicModeC"                                                  // 104..107
};

// With the first key at 23, as the row notes count, key 60 gives slot 37: "StrumPlaySEQ1" in
// strummer mode, an empty name otherwise. A key outside the table also gives an empty name, so a
// caller can't tell it from an unnamed key.
const char* keySwitchName (int key, bool strummerMode) noexcept
{
    const int i = key - KeySwitchFirstKey;
    if (i < 0 || i >= KeySwitchNameCount)
        return "";
    return strummerMode ? StrumKeySwitchNames[i] : KeySwitchNames[i];
}

namespace
{
    // A group is one key (last == first) or an inclusive range.
    struct KeyGroup
    {
        int first, last;
    };

    // Holds a pointer to its ranges, not a copy, so the arrays must outlive it; the ones below
    // have static storage.
    struct ColourEntry
    {
        int kind;
        const KeyGroup* groups;
        int numGroups;
    };

    // Ranges within a layout don't overlap, so the order of entries doesn't affect the result.
    // Keep it so when adding keys, because the search stops at its first match. Gaps such as 38,
    // 39, 87 and 88 get no colour.
    constexpr KeyGroup layout0Kind0[] = { { 23, 26 }, { 30, 30 }, { 97, 99 }, { 104, 104 }, { 107, 107 } };
    constexpr KeyGroup layout0Kind2[] = { { 27, 29 } };
    constexpr KeyGroup layout0Kind4[] = { { 31, 37 } };
    constexpr KeyGroup layout0Kind3[] = { { 89, 96 }, { 100, 103 } };
    constexpr KeyGroup layout0Kind1[] = { { 40, 86 } };

    // Exactly the keys listed in strokeTypes. Kind 4 of this layout takes the StrumPlaySEQ keys
    // between them, and kind 2 includes the 24 StrumChord keys, 36..59.
    constexpr KeyGroup layout1Kind1[] = { { 62, 62 }, { 64, 65 }, { 67, 67 }, { 69, 69 }, { 71, 72 },
                                          { 74, 74 }, { 76, 79 }, { 81, 81 }, { 83, 83 } };
    constexpr KeyGroup layout1Kind2[] = { { 27, 29 }, { 36, 59 }, { 85, 86 } };
    constexpr KeyGroup layout1Kind4[] = { { 60, 61 }, { 63, 63 }, { 66, 66 }, { 68, 68 },
                                          { 70, 70 }, { 73, 73 }, { 75, 75 } };

    constexpr KeyGroup layout2Kind1[] = { { 40, 83 } };
    constexpr KeyGroup layout3Kind2[] = { { 40, 40 } };

    // Takes the array by reference so its length is deduced; adding a range to a group needs no
    // count changed by hand.
    template <size_t N>
    constexpr ColourEntry entry (int kind, const KeyGroup (&groups)[N])
    {
        return { kind, groups, (int) N };
    }

    // Layouts 0 and 1 share the kind 0 and kind 3 ranges, so an edit to either array recolours
    // both.
    constexpr ColourEntry layout0[] = { entry (0, layout0Kind0), entry (2, layout0Kind2), entry (4, layout0Kind4),
                                        entry (3, layout0Kind3), entry (1, layout0Kind1) };
    constexpr ColourEntry layout1[] = { entry (0, layout0Kind0), entry (1, layout1Kind1), entry (2, layout1Kind2),
                                        entry (4, layout1Kind4), entry (3, layout0Kind3) };
    constexpr ColourEntry layout2[] = { entry (1, layout2Kind1) };
    constexpr ColourEntry layout3[] = { entry (2, layout3Kind2) };

    struct Layout
    {
        const ColourEntry* entries;
        int numEntries;
    };

    // Indexed by layout number. Unlike the group counts, these entry counts are written by hand
    // and must match the arrays: too large reads past the end, too small hides the last entries.
    constexpr Layout layouts[KeyboardColourLayoutCount] = { { layout0, 5 }, { layout1, 5 }, { layout2, 1 }, { layout3, 1 } };

    struct StrokeEntry
    {
        int key;
        const char* type;
    };

    // Grouped by type, not sorted by key (76 follows 81), so the lookup has to scan rather than
    // bisect.
    constexpr StrokeEntry strokeTypes[] = { { 62, "Single" },   { 64, "Single" },   { 65, "Single" },
                                            { 67, "Single" },   { 69, "Single" },   { 71, "Single" },
                                            { 72, "D.Stroke" }, { 74, "D.Stroke" }, { 79, "D.Stroke" },
                                            { 81, "D.Stroke" }, { 76, "U.Stroke" }, { 83, "U.Stroke" },
                                            { 77, "Mute" },     { 78, "Mute" } };
}

// Key 63 in layout 1 falls between the kind 1 ranges 62 and 64..65, misses kind 2 and matches kind
// 4. In layout 0 the same key lies in 40..86 and gives kind 1.
int keyboardColourKind (int key, int layout) noexcept
{
    if (layout < 0 || layout >= KeyboardColourLayoutCount)
        return NoKeyColour;

    const auto& l = layouts[layout];
    for (int e = 0; e < l.numEntries; ++e)
        for (int g = 0; g < l.entries[e].numGroups; ++g)
            if (key >= l.entries[e].groups[g].first && key <= l.entries[e].groups[g].last)
                return l.entries[e].kind;
    return NoKeyColour;
}

// Returns null for a key without a stroke, where keySwitchName returns an empty string, so callers
// must test the pointer before using the text.
const char* strumKeyStrokeType (int key) noexcept
{
    for (const auto& s : strokeTypes)
        if (s.key == key)
            return s.type;
    return nullptr;
}
