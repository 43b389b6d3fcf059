/*
 * Pins down the rules of the global preset list with small tables of input and expected result:
 * filtering, sorting, cell texts, star counts, library names and the layout of the filter row. The
 * filter, sort and cell tests start from the same four records, and names() turns a filtered or
 * sorted list into one string that shows both its content and its order.
 */
#include "presets/GlobalPresetRules.h"

#include <gtest/gtest.h>

namespace
{
    KSPresetInfo preset (const char* name, const char* category, const char* type, const char* dist, const char* lib,
                         const char* author, float rating, juce::Time modified)
    {
        KSPresetInfo r;
        r.name = name;
        r.path = juce::String ("/lib/") + name + ".zunostate";
        r.category = category;
        r.type = type;
        r.dist = dist;
        r.lib = lib;
        r.author = author;
        r.rating = rating;
        r.modified = modified;
        return r;
    }

    // JUCE counts months from zero, so 2 is March and 6 is July; the cell test below expects
    // 03/14/2021 for this first time.
    const juce::Time t2021 (2021, 2, 14, 9, 30);
    const juce::Time t2023 (2023, 6, 1, 18, 5);

    // Two records share the name Zed, and pairs share a rating or a time, so that ties occur in
    // the sorts. The author Rockwell overlaps the category Rock on purpose for the searches.
    std::vector<KSPresetInfo> library()
    {
        return { preset ("Zed", "Rock", "lead", "Metal", "Neck", "Ann", 5.0f, t2023),
                 preset ("alpha", "Jazz", "Rhythm", "Clean", "Bridge", "Bo", 0.0f, t2021),
                 preset ("Blues Box", "Blues", "", "Overdrive", "Finger", "Rockwell", 2.0f, t2021),
                 preset ("Zed", "Pop", "Strum", "Clean", "Neck", "Cy", 2.0f, t2023) };
    }

    juce::String names (const std::vector<KSPresetInfo>& list)
    {
        juce::StringArray all;
        // The Pop record gets a mark after its name, as the two Zeds could not be told apart
        // otherwise.
        for (const auto& r : list)
            all.add (r.name + (r.category == "Pop" ? "'" : ""));
        return all.joinIntoString (" ");
    }
}

TEST (GlobalPresetRules, BoxesAndSearch)
{
    using F = GlobalPresetRules::Filter;
    // The filter fields run category, type, library, distortion, search, and an empty one lets
    // everything through. Searching "rock" finds Zed by its category and Blues Box by its author
    // Rockwell, but "Roc" finds only Blues Box: part of an author's name is enough, part of a
    // category is not.
    const struct
    {
        F filter;
        const char* expect;
    } cases[] = {
        { F {}, "Zed alpha Blues Box Zed'" },
        { F { "", "Lead", "", "", "" }, "Zed" },
        { F { "", "", "", "clean", "" }, "alpha Zed'" },
        { F { "rock", "", "neck", "", "" }, "Zed" },
        { F { "", "Ambience", "", "", "" }, "" },
        { F { "", "", "", "", "*" }, "Zed alpha Blues Box Zed'" },
        { F { "", "", "", "", "BLUES" }, "Blues Box" },
        { F { "", "", "", "", "rock" }, "Zed Blues Box" },
        { F { "", "", "", "", "Roc" }, "Blues Box" },
        { F { "", "", "", "", "2021" }, "alpha Blues Box" },
        { F { "", "", "", "", "finger" }, "Blues Box" },
        { F { "", "", "", "metal", "2023" }, "Zed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (names (GlobalPresetRules::filterList (library(), c.filter)), c.expect)
            << c.filter.category << "|" << c.filter.type << "|" << c.filter.dist << "|" << c.filter.search;
}

TEST (GlobalPresetRules, StableCaseSensitiveSorts)
{
    // Equal keys keep their library order in both directions, so descending is not the ascending
    // list reversed: by column 8 the two ratings of 2.0 stay Blues Box, Zed' either way. Capitals
    // sort before small letters, which puts alpha last by name. Columns 0 and 9 leave the order
    // alone.
    const struct
    {
        int column;
        bool forwards;
        const char* expect;
    } cases[] = {
        { 1, true, "Blues Box Zed Zed' alpha" },  { 1, false, "alpha Zed Zed' Blues Box" },
        { 8, true, "alpha Blues Box Zed' Zed" },  { 8, false, "Zed Blues Box Zed' alpha" },
        { 2, true, "alpha Blues Box Zed Zed'" },  { 3, true, "Blues Box alpha Zed' Zed" },
        { 0, true, "Zed alpha Blues Box Zed'" },  { 9, true, "Zed alpha Blues Box Zed'" },
    };
    for (const auto& c : cases)
    {
        // A fresh list for each case, because a stable sort would carry the previous case's order
        // into its ties.
        auto list = library();
        GlobalPresetRules::sortList (list, c.column, c.forwards);
        EXPECT_EQ (names (list), c.expect) << c.column << (c.forwards ? " up" : " down");
    }
}

TEST (GlobalPresetRules, CellsTitlesStarsAndLibraries)
{
    const auto list = library();
    EXPECT_EQ (GlobalPresetRules::getCellText (list, 1, 1), "alpha");
    EXPECT_EQ (GlobalPresetRules::getCellText (list, 1, 2), "03/14/2021 09:30");
    EXPECT_EQ (GlobalPresetRules::getCellText (list, 2, 7), "Rockwell");
    EXPECT_EQ (GlobalPresetRules::getCellText (list, 2, 8), "");
    // Rows count from zero, so row 4 is one past the last record and gives an empty text.
    EXPECT_EQ (GlobalPresetRules::getCellText (list, 4, 1), "");
    EXPECT_EQ (GlobalPresetRules::getColumnTitle (4), "Distortion");
    EXPECT_EQ (GlobalPresetRules::getColumnTitle (9), "");

    // Ratings are cut down to whole stars, 2.9 to 2, and held between 0 and 5.
    const std::pair<float, int> stars[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 2.9f, 2 }, { 5.0f, 5 }, { 9.0f, 5 } };
    for (const auto& [rating, expected] : stars)
        EXPECT_EQ (GlobalPresetRules::starsFor (rating), expected) << rating;

    juce::StringArray items;
    for (const auto& [id, text] : GlobalPresetRules::libraryItems())
        items.add (juce::String (id) + "=" + text);
    EXPECT_EQ (items.joinIntoString (" "), "2=Neck 3=Neck+Bridge 4=Bridge 5=Finger");
    EXPECT_EQ (GlobalPresetRules::getLibraryDisplayName ("ZUNOMB"), "Middle+Bridge");
    EXPECT_EQ (GlobalPresetRules::getLibraryDisplayName ("ZUNOxx"), "");
    EXPECT_EQ (GlobalPresetRules::getLibraryDisplayName ("ZU"), "");

    float shares = 0.0f;
    // The shares are fractions of one width, so changing one column's share means adjusting
    // another.
    for (const auto& column : GlobalPresetRules::columns)
        shares += column.share;
    EXPECT_NEAR (shares, 1.0f, 1.0e-6f);
}

TEST (GlobalPresetRules, FilterRowAtTheFootOfTheDefaultPage)
{
    const auto row = GlobalPresetRules::layoutFilterRow (1320, 420, 30, 30, 30, 30);
    EXPECT_EQ (row.y, 372);
    EXPECT_EQ (row.category, 262);
    EXPECT_EQ (row.type, 422);
    EXPECT_EQ (row.lib, 582);
    EXPECT_EQ (row.dist, 742);
    EXPECT_EQ (row.searchButton, 862);
    EXPECT_EQ (row.searchField, 898);
    // The group runs from 262 - 40 = 222 to 898 + 200 = 1098, which is 876 wide; (1320 - 876) / 2
    // gives the same 222 as left margin. One pixel more makes that 222.5, cut to 222.
    EXPECT_EQ ((row.searchField + 200) - (row.category - 30 - 10), 876) << "the group is centred";
    EXPECT_EQ (GlobalPresetRules::layoutFilterRow (1321, 420, 30, 30, 30, 30).category, 262)
        << "the halving truncates";
}
