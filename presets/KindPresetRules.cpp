/*
 * Answers what a browser table shows, which records it keeps and in what order, driven by a
 * KindTable instead of code for each kind. A column id is looked up to get a Field, and the Field
 * picks what to read from the record. String fields are read through textField, while the time and
 * tempo get their text in fieldText and are sorted by their underlying values. No state is kept
 * between calls: the caller owns the lists.
 */
#include "presets/KindPresetRules.h"

#include "presets/GlobalPresetRules.h"

#include <algorithm>

namespace KindPresetRules
{
    // The pointer leads into the kind's own column array, so it is valid as long as that array is.
    const Column* findColumn (const KindTable& kind, int columnId)
    {
        for (int i = 0; i < kind.numColumns; ++i)
            if (kind.columns[i].id == columnId)
                return kind.columns + i;
        return nullptr;
    }

    namespace
    {
        const juce::String* textField (const KSPresetInfo& r, Field field)
        {
            switch (field)
            {
                case Field::name: return &r.name;
                case Field::author: return &r.author;
                case Field::key: return &r.key;
                case Field::timeSignature: return &r.timeSignature;
                case Field::type: return &r.type;
                case Field::category: return &r.category;
                case Field::inst: return &r.inst;
                case Field::quantize: return &r.quantize;
                // These three give null, so a caller must either handle that or rule them out
                // first.
                case Field::modified:
                case Field::rating:
                case Field::tempo: break;
            }
            return nullptr;
        }
    }

    juce::String fieldText (const KSPresetInfo& record, Field field)
    {
        if (const auto* text = textField (record, field))
            return *text;
        if (field == Field::modified)
            return record.modifiedText.isNotEmpty() ? record.modifiedText
                                                    : GlobalPresetRules::formatTime (record.modified);
        // A stored tempoText wins over the number; without one, a tempo of 0 or less stays blank.
        if (field == Field::tempo)
            return record.tempoText.isNotEmpty() || record.tempo <= 0 ? record.tempoText : juce::String (record.tempo);
        return {};
    }

    juce::String getCellText (const KindTable& kind, const std::vector<KSPresetInfo>& list, int row, int columnId)
    {
        const auto* column = findColumn (kind, columnId);
        // A row outside the list, such as one asked for after filtering shortened it, gives an
        // empty text.
        if (column == nullptr || row < 0 || row >= (int) list.size())
            return {};
        return fieldText (list[(size_t) row], column->field);
    }

    juce::String getColumnTitle (const KindTable& kind, int columnId)
    {
        const auto* column = findColumn (kind, columnId);
        return column != nullptr ? juce::String (column->title) : juce::String();
    }

    void filterList (const KindTable& kind, const std::vector<KSPresetInfo>& source, const Filter& filter,
                     std::vector<KSPresetInfo>& result)
    {
        // Cleared before source is read, so the two must be different vectors.
        result.clear();
        const auto searching = GlobalPresetRules::isSearchActive (filter.search);
        const auto secondActive = kind.hasSecondFilter && filter.second.isNotEmpty();
        for (const auto& r : source)
        {
            if (filter.category.isNotEmpty() && ! r.category.equalsIgnoreCase (filter.category))
                continue;
            // The pointer is used unchecked: a kind with a second filter must name a string field,
            // not the time, rating or tempo.
            if (secondActive && ! textField (r, kind.secondFilterField)->equalsIgnoreCase (filter.second))
                continue;
            if (searching)
            {
                bool found = false;
                // Stops at the first field that matches. String fields are searched in place, the
                // others through the text the table displays.
                for (int i = 0; i < kind.numSearchFields && ! found; ++i)
                {
                    const auto field = kind.searchFields[i];
                    if (const auto* text = textField (r, field))
                        found = text->containsIgnoreCase (filter.search);
                    else
                        found = fieldText (r, field).containsIgnoreCase (filter.search);
                }
                if (! found)
                    continue;
            }
            result.push_back (r);
        }
    }

    void sortList (const KindTable& kind, std::vector<KSPresetInfo>& list, int columnId, bool forwards)
    {
        const auto* column = columnId > 0 ? findColumn (kind, columnId) : nullptr;
        if (column == nullptr)
            return;
        const auto field = column->field;
        // Strict in both directions, so equal keys keep their order: ratings 3, 5, 3 sort
        // backwards to 5, 3, 3 with the two 3s still in list order, which reversing a forward sort
        // would not give.
        auto ordered = [forwards] (auto a, auto b) { return forwards ? a < b : b < a; };
        switch (field)
        {
            case Field::modified:
                std::stable_sort (list.begin(), list.end(), [&] (const KSPresetInfo& a, const KSPresetInfo& b) {
                    return ordered (a.modified.toMilliseconds(), b.modified.toMilliseconds());
                });
                return;
            case Field::rating:
                std::stable_sort (list.begin(), list.end(), [&] (const KSPresetInfo& a, const KSPresetInfo& b) {
                    return ordered (a.rating, b.rating);
                });
                return;
            case Field::tempo:
                std::stable_sort (list.begin(), list.end(), [&] (const KSPresetInfo& a, const KSPresetInfo& b) {
                    return ordered (a.tempo, b.tempo);
                });
                return;
            default: break;
        }
        // Only string fields get here, as the three that textField answers with null have returned
        // above; a new Field without a string needs its own case.
        const auto ignoreCase = column->textIgnoresCase;
        std::stable_sort (list.begin(), list.end(), [&] (const KSPresetInfo& a, const KSPresetInfo& b) {
            const auto& x = *textField (a, field);
            const auto& y = *textField (b, field);
            const auto order = ignoreCase ? x.compareIgnoreCase (y) : x.compare (y);
            return forwards ? order < 0 : order > 0;
        });
    }
}
