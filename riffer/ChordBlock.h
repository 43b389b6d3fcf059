#pragma once

#include "engine/KSChord.h"
#include "riffer/RiffTypes.h"

#include <algorithm>
#include <memory>
#include <vector>

// Chord-block property ids; any other id writes nowhere.
namespace ChordBlockProperty
{
    enum : int { chordType = 0, root = 1, extension = 2, alteration = 3, variation = 4, bass = 5, begin = 6, end = 7 };
}

// One block of the chord lane: the chord the user chose (type, extension,
// alteration) and the chord value that realises it, over [begin, end).
struct ChordBlock
{
    static constexpr int noExtension = 5;
    static constexpr int noAlteration = 9;
    static constexpr int userFretsVariation = 3;

    int32_t chordType = 0;
    int32_t begin = 0;
    int32_t end = 0;
    RiffSelectionFlag selected;
    int32_t extension = noExtension;
    int32_t alteration = noAlteration;
    KSChord chord;

    void init (int chordType, int root, int bass, int begin, int end);

    // Property write used by the chord-block actions. A position outside 0..3
    // becomes 3 (user frets), so no voicing row is ever looked up out of range.
    void setProperty (int id, int value);
    int getProperty (int id) const;
};

// Row of the chord-kind table for (type, extension, alteration); 41 when none matches.
int chordTypeIndex (int chordType, int extension, int alteration) noexcept;

struct ChordKind
{
    int alteration = 9, extension = 5, chordType = 0;
};
ChordKind chordKindOfRow (int row) noexcept;

// Inserts before the first element whose begin is not smaller (lower bound),
// or after the last whose begin is not larger (upper bound).
template <typename T>
void insertSortedByPosition (std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> element,
                             SameBegin place = SameBegin::first)
{
    const int b = element->begin;
    const auto it = place == SameBegin::first
                        ? std::lower_bound (list.begin(), list.end(), b,
                                            [] (const std::shared_ptr<T>& e, int v) { return e->begin < v; })
                        : std::upper_bound (list.begin(), list.end(), b,
                                            [] (int v, const std::shared_ptr<T>& e) { return v < e->begin; });
    list.insert (it, std::move (element));
}
