#pragma once

#include "presets/KSPresetInfo.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// What the riff, strum-pattern and chord-bank browsers decide without
// drawing anything: their columns, cell texts, search fields, filters and
// sort keys. One table per kind; the pages read them.
namespace KindPresetRules
{
    enum class Field
    {
        name,
        modified,
        author,
        rating,
        key,
        timeSignature,
        tempo,
        type,
        category,
        inst,
        quantize
    };

    struct Column
    {
        int id;
        const char* header;
        const char* title;
        int width; // initial and minimum width
        float share;
        Field field;
        bool textIgnoresCase;
    };

    struct KindTable
    {
        const Column* columns;
        int numColumns;
        const Field* searchFields;
        int numSearchFields;
        // Whether records also pass a second box, and on which field.
        bool hasSecondFilter;
        Field secondFilterField;
    };

    inline constexpr int ratingColumnId = 4;

    inline constexpr std::array<Column, 10> riffColumns { {
        { 1, "Name", "Riff Name", 130, 0.2f, Field::name, false },
        { 2, "LMTime", "Last Modified Time", 120, 0.17f, Field::modified, false },
        { 3, "Author", "Author", 120, 0.12f, Field::author, false },
        { 4, "Rat", "Rating", 85, 0.1f, Field::rating, false },
        { 5, "Key", "Key", 50, 0.05f, Field::key, false },
        { 6, "Signature", "Time Signature", 60, 0.05f, Field::timeSignature, false },
        { 7, "BPM", "BPM", 50, 0.08f, Field::tempo, false },
        { 8, "Type", "Type", 50, 0.05f, Field::type, false },
        { 9, "Cat", "Category", 80, 0.09f, Field::category, false },
        { 10, "Inst", "Instrument", 80, 0.09f, Field::inst, false },
    } };
    inline constexpr std::array<Field, 10> riffSearchFields { Field::author,   Field::name,          Field::quantize,
                                                              Field::category, Field::timeSignature, Field::tempo,
                                                              Field::key,      Field::type,          Field::inst,
                                                              Field::modified };

    inline constexpr std::array<Column, 8> patternColumns { {
        { 1, "Name", "Pattern Name", 130, 0.18f, Field::name, false },
        { 2, "LMTime", "Last Modified Time", 120, 0.15f, Field::modified, false },
        { 3, "Author", "Author", 100, 0.1f, Field::author, false },
        { 4, "Rat", "Rating", 85, 0.1f, Field::rating, false },
        { 5, "Quantize", "Quantize", 60, 0.1f, Field::quantize, false },
        { 6, "Signature", "Time Signature", 80, 0.1f, Field::timeSignature, false },
        { 7, "BPM", "BPM", 40, 0.1f, Field::tempo, false },
        { 8, "Cat", "Category", 100, 0.17f, Field::category, false },
    } };
    inline constexpr std::array<Field, 7> patternSearchFields { Field::author,   Field::name,  Field::quantize,
                                                                Field::timeSignature, Field::category, Field::tempo,
                                                                Field::modified };

    // The shares add up to 0.94: the last sliver of the table stays empty.
    inline constexpr std::array<Column, 6> chordColumns { {
        { 1, "Name", "Chord Map Name", 130, 0.23f, Field::name, false },
        { 2, "LMTime", "Last Modified Time", 120, 0.18f, Field::modified, false },
        { 3, "Author", "Author", 100, 0.18f, Field::author, false },
        { 4, "Rat", "Rating", 85, 0.15f, Field::rating, false },
        { 5, "Key", "Key", 20, 0.06f, Field::key, true },
        { 6, "Cat", "Category", 100, 0.14f, Field::category, false },
    } };
    inline constexpr std::array<Field, 5> chordSearchFields { Field::category, Field::author, Field::name, Field::key,
                                                              Field::modified };

    inline constexpr KindTable riffKind { riffColumns.data(), (int) riffColumns.size(), riffSearchFields.data(),
                                          (int) riffSearchFields.size(), true, Field::type };
    inline constexpr KindTable patternKind { patternColumns.data(), (int) patternColumns.size(),
                                             patternSearchFields.data(), (int) patternSearchFields.size(), true,
                                             Field::timeSignature };
    inline constexpr KindTable chordKind { chordColumns.data(), (int) chordColumns.size(), chordSearchFields.data(),
                                           (int) chordSearchFields.size(), false, Field::category };

    // The column with this id; null when the kind has none.
    const Column* findColumn (const KindTable& kind, int columnId);

    // A field as the table shows and searches it: the time as
    // "%m/%d/%Y %H:%M", the tempo in decimal, nothing for the rating.
    juce::String fieldText (const KSPresetInfo& record, Field field);
    juce::String getCellText (const KindTable& kind, const std::vector<KSPresetInfo>& list, int row, int columnId);
    juce::String getColumnTitle (const KindTable& kind, int columnId);

    // The texts the boxes show while they filter (empty: "All") and the search text.
    struct Filter
    {
        juce::String category, second, search;
    };
    // Boxes compare ignoring case; a search ("*" alone is none) keeps a
    // record whose search fields contain the text, ignoring case.
    void filterList (const KindTable& kind, const std::vector<KSPresetInfo>& source, const Filter& filter,
                     std::vector<KSPresetInfo>& result);

    // Stable sort by the column's key: texts by code point (the chord Key
    // ignoring case), time, rating and tempo as numbers. A column of 0 or
    // less, or one the kind lacks, keeps the order.
    void sortList (const KindTable& kind, std::vector<KSPresetInfo>& list, int columnId, bool forwards);
}
