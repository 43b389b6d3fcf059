/*
 * Turns chord texts into table indices, and chord types or semitone sets into masks or shape rows,
 * by linear search over constant tables.
 */
#include "base/ChordTables.h"
#include "base/MusicalVocabulary.h"

#include <cstring>

int chordExtensionIndexForText (const juce::String& text)
{
    const int i = tableIndexOf (ChordExtensionNames, text);
    // A "null" match at 4 is folded into 5.
    return i >= 0 && i <= 3 ? i : 5;
}

int chordAlterationIndexForText (const juce::String& text)
{
    const int i = tableIndexOf (ChordAlterationNames, text);
    return i >= 0 && i <= 7 ? i : 9;
}

juce::String chordTypeName (int type)
{
    return tableText (ChordTypeNames, type);
}

int chordTypeIndex (const juce::String& name)
{
    return tableIndexOf (ChordTypeNames, name);
}

int chordTypeIntervalMask (int type)
{
    if (type < 0 || type >= userChordType)
        return 0;

    const char* name = ChordTypeNames[type];
    // Type order differs from group order, so names join them: type 8, "5", yields 0x80.
    for (const auto& group : ChordIntervalGroups)
        for (int i = 0; i < group.size; ++i)
            if (std::strcmp (group.entries[i].name, name) == 0)
                return group.entries[i].mask;
    return 0;
}

int findScaleChordShape (uint16_t semitonesAboveRoot)
{
    // Row order settles ties: {0, 2, 4, 7, 9} gives "6 / 9", not "Major Pentatonic".
    for (int row = 0; row < userScaleChordShape; ++row)
        if (ScaleChordShapes[row].semitones == semitonesAboveRoot)
            return row;
    return userScaleChordShape;
}
