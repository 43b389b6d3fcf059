/*
 * Maps a chord type, extension and alteration to a row number by searching a 42-row table, and
 * maps a row number back to the three values by direct lookup. A block is set up by init, which
 * finds the row, fills in the chord from it and gives the chord its final bass last. After that,
 * single fields are read and written by property id; such a write stores the value and derives
 * nothing from it, so chord.type, the pitch classes and the voicing keep their state.
 */
#include "riffer/ChordBlock.h"

namespace ChordKindTable
{
    // (alteration, extension, chord type) per KSChord type index; row 41
    // repeats row 27 and stands for user frets.
    constexpr ChordKind rows[42] = {
        { 9, 5, 0 }, { 9, 5, 1 }, { 9, 0, 0 }, { 9, 1, 0 }, { 9, 0, 1 }, { 9, 5, 2 }, { 9, 5, 3 },
        { 9, 3, 0 }, { 9, 5, 6 }, { 9, 5, 7 }, { 9, 5, 4 }, { 9, 5, 5 }, { 5, 5, 1 }, { 5, 5, 2 },
        { 9, 2, 0 }, { 5, 2, 0 }, { 5, 2, 1 }, { 5, 3, 0 }, { 9, 2, 1 }, { 2, 0, 1 }, { 5, 5, 0 },
        { 5, 0, 1 }, { 2, 1, 0 }, { 0, 1, 0 }, { 6, 1, 0 }, { 7, 1, 0 }, { 3, 0, 0 }, { 0, 0, 0 },
        { 1, 0, 0 }, { 9, 0, 2 }, { 9, 0, 3 }, { 2, 0, 0 }, { 4, 0, 1 }, { 7, 0, 0 }, { 9, 0, 5 },
        { 9, 3, 1 }, { 0, 0, 1 }, { 9, 1, 1 }, { 9, 0, 4 }, { 5, 0, 0 }, { 2, 3, 0 }, { 0, 0, 0 },
    };
}

int chordTypeIndex (int chordType, int extension, int alteration) noexcept
{
    // The first match wins, so alteration 0, extension 0, type 0 answers row 27 and not its repeat
    // at row 41.
    for (int i = 0; i < 42; ++i)
    {
        const auto& r = ChordKindTable::rows[i];
        if (r.alteration == alteration && r.extension == extension && r.chordType == chordType)
            return i;
    }
    return KSChord::userType;
}

ChordKind chordKindOfRow (int row) noexcept
{
    // An out-of-range row answers the struct's defaults (9, 5, 0), the same values as row 0.
    return (row >= 0 && row < 42) ? ChordKindTable::rows[row] : ChordKind {};
}

void ChordBlock::init (int type, int root, int bassNote, int b, int e)
{
    chordType = type;
    selected = false;
    extension = noExtension;
    alteration = noAlteration;

    // With no extension and no alteration, types 0 to 7 each have a row (type 4 gives row 10);
    // other types end as userType.
    const int i = chordTypeIndex (chordType, extension, alteration);
    chord.root = root;
    chord.bass = root;
    chord.type = i;
    chord.variation = 0;
    if (i != KSChord::userType)
        chord.applyVoicingTable();
    // The pitch classes are taken while the bass still equals the root. The requested bass is set
    // after that, and the voicing table is applied again so that it works with the new bass.
    chord.updatePitchClasses();

    chord.bass = bassNote;
    chord.applyVoicingTable();

    begin = b;
    end = e;
}

void ChordBlock::setProperty (int id, int value)
{
    switch (id)
    {
        case ChordBlockProperty::chordType: chordType = value; break;
        case ChordBlockProperty::root: chord.root = value; break;
        case ChordBlockProperty::extension: extension = value; break;
        case ChordBlockProperty::alteration: alteration = value; break;
        case ChordBlockProperty::variation: chord.variation = (value < 0 || value > userFretsVariation) ? userFretsVariation : value; break;
        case ChordBlockProperty::bass: chord.bass = value; break;
        case ChordBlockProperty::begin: begin = value; break;
        case ChordBlockProperty::end: end = value; break;
        default: break;
    }
}

int ChordBlock::getProperty (int id) const
{
    switch (id)
    {
        case ChordBlockProperty::chordType: return chordType;
        case ChordBlockProperty::root: return chord.root;
        case ChordBlockProperty::extension: return extension;
        case ChordBlockProperty::alteration: return alteration;
        case ChordBlockProperty::variation: return chord.variation;
        case ChordBlockProperty::bass: return chord.bass;
        case ChordBlockProperty::begin: return begin;
        case ChordBlockProperty::end: return end;
        // An unknown id also reads as -1, which looks the same as a field that holds -1.
        default: return -1;
    }
}
