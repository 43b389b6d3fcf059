/*
 * Pins the fixed name tables and the lookups over them, where a position in a table doubles as the
 * stored value. Reordering or inserting an entry would change what existing numbers mean, so the
 * tests check exact positions as well as the results for unknown input.
 */
#include "base/AmpVocabulary.h"
#include "base/RiffVocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (Vocabulary, RiffTables)
{
    using namespace RiffVocabulary;
    EXPECT_EQ (indexOf (MidiChannelChoices, "Random"), 16);
    EXPECT_EQ (indexOf (MidiChannelChoices, "16"), 15);
    EXPECT_EQ (indexOf (StringAssignModeNames, "Channel"), 2);
    EXPECT_EQ (indexOf (StrumDirectionNames, "mute1"), -1) << "exact comparison";
    EXPECT_STREQ (RiffFileExtension, ".griff");
}

TEST (Vocabulary, AmpTables)
{
    using namespace AmpVocabulary;
    // Rows read "Dyn57", "Dyn421", "Dyn609", "Con87", ...: "Dyn609" (5) is row 2, "Con87" (2) row 3.
    EXPECT_STREQ (MicrophoneNames[(size_t) MicrophoneBoxOrder[2]], "Dyn609");
    EXPECT_EQ (microphoneBoxRow (5), 2);
    EXPECT_EQ (microphoneBoxRow (2), 3);
    // Going from value to row and back must return the same value, so each of the eight
    // microphones has a row of its own.
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ (MicrophoneBoxOrder[(size_t) microphoneBoxRow (v)], v);
    EXPECT_EQ (microphoneBoxRow (9), -1);
    EXPECT_EQ (microphoneBoxRow (-1), -1);

    EXPECT_STREQ (nameOfValue (AmpModelNames, 9), "Mesa Double");
    // An out-of-range value still yields a usable name, unlike microphoneBoxRow, which reports -1.
    EXPECT_STREQ (nameOfValue (AmpModelNames, -1), "57 Tweed");
    EXPECT_EQ (indexOf (MicrophoneNames, "Rib121"), 6);

    EXPECT_EQ (presetFolderKey (5), "");
    EXPECT_EQ (presetFolderKey (6), "TunePath");
    EXPECT_EQ (presetFolderKey (10), "AmpPath");
    EXPECT_EQ (pickupName ("bt"), "Neck+Bridge");
    EXPECT_EQ (pickupName ("xx"), "");
    // Heads 5 and 6 take cabinets 6 and 7; cabinet 5 goes with no head.
    EXPECT_EQ (AmpHeadOrderToCabinet[5], 6);
    EXPECT_EQ (AmpHeadOrderToCabinet[6], 7);
    EXPECT_EQ (std::find (AmpHeadOrderToCabinet.begin(), AmpHeadOrderToCabinet.end(), 5), AmpHeadOrderToCabinet.end());
}
