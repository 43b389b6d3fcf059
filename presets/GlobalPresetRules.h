#pragma once

#include "presets/KSPresetInfo.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <vector>

// What the global preset page decides without drawing anything: its columns,
// box contents, filter and search, sort order, cell texts and the place of
// its filter row. The page itself (table, boxes, tree) uses these.
namespace GlobalPresetRules
{
    inline constexpr const char* PresetTypeNames[5] = { "Lead", "Rhythm", "Strum", "Ambience", "Other" };
    inline constexpr const char* DistortionTypeNames[4] = { "Clean", "Overdrive", "Distortion", "Metal" };

    struct Column
    {
        int id;
        const char* header;
        int width, minimumWidth;
        float share;
        const char* title;
    };
    inline constexpr std::array<Column, 8> columns { {
        { 1, "Name", 130, 130, 0.18f, "Preset Name" },
        { 2, "LMTime", 120, 120, 0.15f, "Last Modified Time" },
        { 3, "Type", 80, 80, 0.15f, "Type" },
        { 4, "Dist", 100, 85, 0.11f, "Distortion" },
        { 5, "Lib", 80, 80, 0.11f, "Library" },
        { 6, "Cat", 100, 40, 0.10f, "Category" },
        { 7, "Author", 120, 40, 0.10f, "Author" },
        { 8, "Rat", 85, 85, 0.10f, "Rating" },
    } };
    inline constexpr int ratingColumnId = 8;
    inline constexpr int pageWidth = 1320, pageHeight = 420;

    // The texts the four boxes show; an empty text is "All".
    struct Filter
    {
        juce::String category, type, lib, dist;
        juce::String search;
    };
    // "*" alone searches nothing, though it still makes the page list every folder.
    bool isSearchActive (const juce::String& search);
    std::vector<KSPresetInfo> filterList (const std::vector<KSPresetInfo>& source, const Filter& filter);

    // Column 1, 3..7 by case-sensitive code points, 2 by time, 8 by rating;
    // any other column keeps the order.
    bool comparePresets (const KSPresetInfo& a, const KSPresetInfo& b, int columnId, bool forwards);
    // Stable, so equal keys keep the manager's order; a column of 0 or less does nothing.
    void sortList (std::vector<KSPresetInfo>& list, int columnId, bool forwards);

    juce::String formatTime (juce::Time time);
    juce::String getCellText (const std::vector<KSPresetInfo>& list, int row, int columnId);
    juce::String getColumnTitle (int columnId);
    // Whole stars 0..5 for a record's rating.
    int starsFor (float rating);

    // The library box's items in sub-instrument order: id (index + 2) and text;
    // a code with no display name has no item.
    std::vector<std::pair<int, juce::String>> libraryItems();
    juce::String getLibraryDisplayName (const std::string& code);

    // The filter row at the page's foot: every control is 26 high at y = H - 48.
    struct FilterRow
    {
        int y, category, type, lib, dist, searchButton, searchField;
    };
    // Label widths (rounded up) of "Cat", "Type", "Lib" and "Dist" in the page's font.
    FilterRow layoutFilterRow (int width, int height, int wCat, int wType, int wLib, int wDist);
}
