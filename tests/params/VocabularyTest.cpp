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
    EXPECT_STREQ (CabinetNames[(size_t) CabinetListOrder[2]], "4x12-60B");
    EXPECT_STREQ (CabinetNames[(size_t) CabinetListOrder[5]], "2x12-120");
    EXPECT_EQ (cabinetListPosition (5), 2);
    EXPECT_EQ (cabinetListPosition (9), -1);

    EXPECT_STREQ (nameOfValue (AmpModelNames, 9), "Mesa Double");
    EXPECT_STREQ (nameOfValue (AmpModelNames, -1), "57 Tweed");
    EXPECT_EQ (indexOf (MicrophoneNames, "Rib121"), 6);

    EXPECT_EQ (presetFolderKey (5), "");
    EXPECT_EQ (presetFolderKey (6), "TunePath");
    EXPECT_EQ (presetFolderKey (10), "AmpPath");
    EXPECT_EQ (pickupName ("bt"), "Neck+Bridge");
    EXPECT_EQ (pickupName ("xx"), "");
    EXPECT_EQ (std::find (AmpSelectorItems.begin(), AmpSelectorItems.end(), 5), AmpSelectorItems.end());
}
