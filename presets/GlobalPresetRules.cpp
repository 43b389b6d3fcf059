/*
 * Turns preset records into what a table page shows: which rows pass the boxes and the search, in
 * what order, and the text of each cell. A column id drives sorting and cell text alike, with one
 * switch mapping the text columns to record fields, while time and rating are handled apart.
 * Nothing here keeps state; filtering copies records into a new list, and sorting reorders the
 * caller's list in place.
 */
#include "presets/GlobalPresetRules.h"

#include "base/AmpVocabulary.h"
#include "base/LocalAppInfo.h"

#include <algorithm>

namespace GlobalPresetRules
{
    bool isSearchActive (const juce::String& search) { return search.isNotEmpty() && ! search.equalsIgnoreCase ("*"); }

    std::vector<KSPresetInfo> filterList (const std::vector<KSPresetInfo>& source, const Filter& filter)
    {
        // An empty box excludes nothing; otherwise the whole text must match, ignoring case. A box
        // of "Lead" keeps a record typed "lead" and drops "Rhythm".
        auto excludedBy = [] (const juce::String& box, const juce::String& field) {
            return box.isNotEmpty() && ! box.equalsIgnoreCase (field);
        };
        const auto searching = isSearchActive (filter.search);

        std::vector<KSPresetInfo> result;
        for (const auto& r : source)
        {
            if (excludedBy (filter.category, r.category) || excludedBy (filter.type, r.type)
                || excludedBy (filter.lib, r.lib) || excludedBy (filter.dist, r.dist))
                continue;
            if (searching)
            {
                const auto& s = filter.search;
                // The category has to equal the search text, while the other fields need only
                // contain it. The time is searched in its displayed form, so "03/15" finds records
                // modified on 15 March.
                const auto matches = s.equalsIgnoreCase (r.category) || r.author.containsIgnoreCase (s)
                                     || r.name.containsIgnoreCase (s) || r.type.containsIgnoreCase (s)
                                     || r.dist.containsIgnoreCase (s) || r.lib.containsIgnoreCase (s)
                                     || formatTime (r.modified).containsIgnoreCase (s);
                if (! matches)
                    continue;
            }
            result.push_back (r);
        }
        return result;
    }

    namespace
    {
        // Null means the column is not a text column, which sends callers on to their time or
        // rating case. The pointer refers into the record, so it must not outlive it.
        const juce::String* textOf (const KSPresetInfo& r, int columnId)
        {
            switch (columnId)
            {
                case 1: return &r.name;
                case 3: return &r.type;
                case 4: return &r.dist;
                case 5: return &r.lib;
                case 6: return &r.category;
                case 7: return &r.author;
                default: return nullptr;
            }
        }

        template <typename T>
        bool ordered (const T& a, const T& b, bool forwards)
        {
            // Swapping the operands, rather than negating the result, keeps equal values unordered
            // in both directions, as std::stable_sort requires of its comparison.
            return forwards ? a < b : b < a;
        }
    }

    bool comparePresets (const KSPresetInfo& a, const KSPresetInfo& b, int columnId, bool forwards)
    {
        if (const auto* textA = textOf (a, columnId))
        {
            // textOf chooses by column alone, so a non-null result for a means one for b as well.
            const auto order = textA->compare (*textOf (b, columnId));
            return forwards ? order < 0 : order > 0;
        }
        if (columnId == 2)
            return ordered (a.modified.toMilliseconds(), b.modified.toMilliseconds(), forwards);
        if (columnId == ratingColumnId)
            return ordered (a.rating, b.rating, forwards);
        // With no pair ordered, the stable sort leaves the list as it was.
        return false;
    }

    void sortList (std::vector<KSPresetInfo>& list, int columnId, bool forwards)
    {
        if (columnId <= 0)
            return;
        std::stable_sort (list.begin(), list.end(), [columnId, forwards] (const KSPresetInfo& a, const KSPresetInfo& b) {
            return comparePresets (a, b, columnId, forwards);
        });
    }

    juce::String formatTime (juce::Time time) { return time.formatted ("%m/%d/%Y %H:%M"); }

    juce::String getCellText (const std::vector<KSPresetInfo>& list, int row, int columnId)
    {
        if (row < 0 || row >= (int) list.size())
            return {};
        const auto& r = list[(size_t) row];
        if (columnId == 2)
            return formatTime (r.modified);
        if (const auto* text = textOf (r, columnId))
            return *text;
        return {};
    }

    juce::String getColumnTitle (int columnId)
    {
        // Ids start at 1 and follow the array's order, so id 3 reads columns[2], "Type".
        return columnId >= 1 && columnId <= (int) columns.size() ? juce::String (columns[(size_t) columnId - 1].title)
                                                                 : juce::String();
    }

    // The cast drops the fraction before the clamp: 4.9 gives 4 stars, 7.0 gives 5 and -1.0 gives
    // 0.
    int starsFor (float rating) { return juce::jlimit (0, 5, (int) rating); }

    std::vector<std::pair<int, juce::String>> libraryItems()
    {
        const auto& info = LocalAppInfo::getInstance();
        std::vector<std::pair<int, juce::String>> items;
        for (int i = 0; i < info.getSubInstrumentCount(); ++i)
        {
            const auto name = getLibraryDisplayName (info.getSubInstrumentCode (i).toStdString());
            // The id comes from the sub-instrument index, not from the item's place in the list:
            // if index 1 has no name, indices 0 and 2 still get ids 2 and 4.
            if (name.isNotEmpty())
                items.emplace_back (i + 2, name);
        }
        return items;
    }

    juce::String getLibraryDisplayName (const std::string& code)
    {
        const auto prefix = (size_t) LocalAppInfo::getInstance().getProductCode().length();
        // substr throws when its start lies beyond the end, so a code shorter than the prefix
        // leaves here. The prefix is cut by length and its text is not compared.
        if (code.size() < prefix)
            return {};
        return AmpVocabulary::pickupName (juce::String (code.substr (prefix)).toLowerCase());
    }

    FilterRow layoutFilterRow (int width, int height, int wCat, int wType, int wLib, int wDist)
    {
        // The four labelled boxes, the search button and the field, centred
        // as one group; 756 is what the row takes besides the label widths.
        FilterRow row {};
        row.y = height - 48;
        // For a 1320 by 420 page with four labels of 30, y is 372 and the spare width is 1300 -
        // 876 = 424, half of it 212. That puts category at 262, type at 422, lib at 582, dist at
        // 742, the button at 862 and the field at 898.
        row.category = wCat + 20 + ((width - 20) - (wCat + wType + wLib + wDist + 756)) / 2;
        row.type = row.category + wType + 130;
        row.lib = row.type + wLib + 130;
        row.dist = row.lib + wDist + 130;
        row.searchButton = row.dist + 120;
        row.searchField = row.searchButton + 36;
        return row;
    }
}
