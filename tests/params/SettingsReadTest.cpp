/*
 * Checks how a parameter list turns stored setting texts into its fields, and which value each
 * field gets when the text is missing, malformed or out of range. Most tests hand readSettings a
 * lookup backed by a small map, so no file is involved; two go through the list's constructor,
 * which reads the real store. A re-read must not depend on what the list held before, since the
 * table-driven tests reuse one list for all their rows.
 */
#include "tests/params/ParamsFixture.h"

#include "base/KSConfigStore.h"

#include <map>

namespace
{
    class SettingsRead : public ParamsFixture
    {
    protected:
        void SetUp() override { makeList(); }

        // Reads as if the settings file held exactly these keys.
        void readWith (std::map<juce::String, juce::String> values)
        {
            // Absent keys must answer "KeyNotFound", the text that stands for a file without that
            // key. The map is captured by value, so the lookup owns its data.
            list->readSettings ([values] (const juce::String& key) {
                const auto found = values.find (key);
                return found == values.end() ? juce::String ("KeyNotFound") : found->second;
            });
        }
    };
}

TEST_F (SettingsRead, NoSettingsFileGivesTheDefaults)
{
    // The constructor read a store that has no file yet.
    auto& l = *list;
    EXPECT_TRUE (l.dialogsAlwaysOnTop);
    EXPECT_TRUE (l.riffDark);
    EXPECT_TRUE (l.riffTopPanelVisible);
    EXPECT_TRUE (l.riffConnectNotesOfSameString);
    EXPECT_FALSE (l.animationOff || l.tooltipsOff || l.riffFullsize || l.riffCCVisible || l.riffStringView);
    EXPECT_EQ (l.keyboardSkin, 1);
    EXPECT_EQ (l.scalingIndex, 2);
    EXPECT_EQ (l.riffPanelWidth, 1280);
    EXPECT_EQ (l.riffPanelHeight, 748);
    EXPECT_EQ (l.riffPianoHeight, 308);
    EXPECT_EQ (l.riffTabHeight, 222);
    EXPECT_EQ (l.riffCCHeight, 160);
    EXPECT_EQ (l.riffNoteDisplay, 1);
    EXPECT_EQ (l.midiExportMode, 1);
    EXPECT_FALSE (l.midiExportByChannel);
    // Channels are stored from 0, so index 0 (string 6) holds 5, which is channel 6, and index 5
    // (string 1) holds 0, channel 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (l.midiGuitarChannels[i], 5 - i) << "string " << 6 - i << " on its own channel";
    EXPECT_FALSE (l.midiGuitarMode || l.midiGuitarModeCopy || l.midiOut);

    // A missing file is not a missing key: the stored mode is -1, read as "None".
    EXPECT_EQ (l.riffExportMode, -1);
    EXPECT_EQ (l.effectiveRiffExportMode(), 0);
}

TEST_F (SettingsRead, ValuesFromTheStoreAreRead)
{
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "riffCCHeight", "400"));
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "midiOut", "true"));
    // The list from SetUp was built before the two writes, and the store is read during
    // construction, so a new list is needed to see them.
    makeList();
    EXPECT_EQ (list->riffCCHeight, 400);
    EXPECT_TRUE (list->midiOut);
    EXPECT_EQ (list->riffExportMode, 1) << "file present, key missing, no older key: string assignment";
}

TEST_F (SettingsRead, NumberRules)
{
    // Two range rules appear here. Sizes outside their range fall back to the default, not the
    // nearest limit: a riffPianoHeight of 100 gives 308 although 222 is accepted.
    // riffRightPanelIndex is clamped instead, so 7 becomes 2 and -3 becomes 0. Unknown words also
    // differ by key: "channel" leaves riffExportMode at -1, while a missing key gives 1.
    const struct { const char* key; const char* text; int32_t KFGParameterList::*member; int32_t expected; } cases[] = {
        { "riffCCHeight", "159", &KFGParameterList::riffCCHeight, 160 },
        { "riffCCHeight", "4999", &KFGParameterList::riffCCHeight, 4999 },
        { "riffCCHeight", "5000", &KFGParameterList::riffCCHeight, 160 },
        { "riffCCHeight", "99999999999", &KFGParameterList::riffCCHeight, 160 },
        { "riffCCHeight", "300px", &KFGParameterList::riffCCHeight, 300 },
        { "riffPianoHeight", "100", &KFGParameterList::riffPianoHeight, 308 },
        { "riffPianoHeight", "222", &KFGParameterList::riffPianoHeight, 222 },
        { "riffPanelWidth", "", &KFGParameterList::riffPanelWidth, 1280 },
        { "riffRightPanelIndex", "7", &KFGParameterList::riffRightPanelIndex, 2 },
        { "riffRightPanelIndex", "-3", &KFGParameterList::riffRightPanelIndex, 0 },
        { "ScalingFactor", "125", &KFGParameterList::scalingIndex, 3 },
        { "ScalingFactor", "120", &KFGParameterList::scalingIndex, 2 },
        { "ScalingFactor", "50", &KFGParameterList::scalingIndex, 0 },
        { "KBSkin", "Dark Keys", &KFGParameterList::keyboardSkin, 2 },
        { "KBSkin", "dark keys", &KFGParameterList::keyboardSkin, 1 },
        { "riffNoteDisp", "__RiffVel", &KFGParameterList::riffNoteDisplay, 3 },
        { "riffNoteDisp", "Vel", &KFGParameterList::riffNoteDisplay, 1 },
        { "riffExportMode", "Channel", &KFGParameterList::riffExportMode, 2 },
        { "riffExportMode", "channel", &KFGParameterList::riffExportMode, -1 },
        { "riffAutoBackToStart", "false", &KFGParameterList::riffNoAutoBackToStart, 1 },
        { "midiExportMode", "channel", &KFGParameterList::midiExportMode, 0 },
        { "midiExportMode", "strman", &KFGParameterList::midiExportMode, 1 },
    };
    for (const auto& c : cases)
    {
        // The other keys count as missing in each pass. Row order matters too: 5000 comes right
        // after 4999 and must give 160, which shows that a rejected value does not leave the
        // previous one standing.
        readWith ({ { c.key, c.text } });
        EXPECT_EQ (list.get()->*c.member, c.expected) << c.key << " = \"" << c.text << "\"";
    }
}

TEST_F (SettingsRead, MidiGuitarChannels)
{
    // Texts "1" to "16" are stored as 0 to 15. Everything else falls back to the string's own
    // channel, 5 - 3 = 2 for index 3.
    const struct { const char* text; int32_t stored; } cases[] = {
        { "16", 15 }, { "17", 2 }, { "0", 2 }, { "1", 0 }, { "", 2 }, { "FileNotFound", 2 },
    };
    for (const auto& c : cases)
    {
        readWith ({ { "midiGuitarChannel3", c.text } });
        EXPECT_EQ (list->midiGuitarChannels[3], c.stored) << "\"" << c.text << "\"";
        EXPECT_EQ (list->midiGuitarChannels[0], 5) << "other strings keep their channel";
    }
}

TEST_F (SettingsRead, OlderExportKeyDecidesWhenTheModeKeyIsMissing)
{
    readWith ({ { "riffDoesExportStrF", "false" } });
    EXPECT_EQ (list->riffExportMode, 0);
    readWith ({});
    EXPECT_EQ (list->riffExportMode, 1);
    // The older key says "false" as in the first case, yet the result is 1, so the newer key wins
    // when both exist.
    readWith ({ { "riffExportMode", "StringAssignment" }, { "riffDoesExportStrF", "false" } });
    EXPECT_EQ (list->riffExportMode, 1);
}

TEST_F (SettingsRead, FlagRules)
{
    // Flags that default to on are cleared by "false"; those that default to off need "true".
    // AnimationEnabled is stored the other way round from its field, so "false" sets animationOff.
    readWith ({ { "DlgAlwaysOnTop", "no" }, { "AnimationEnabled", "false" }, { "riffInDark", "false" },
                { "riffFullsize", "TRUE" }, { "riffTopPanelVisible", "false" }, { "midiGuitarMode", "true" } });
    EXPECT_TRUE (list->dialogsAlwaysOnTop) << "anything but \"false\" keeps it on";
    EXPECT_TRUE (list->animationOff);
    EXPECT_FALSE (list->riffDark);
    EXPECT_FALSE (list->riffFullsize) << "only the exact \"true\"";
    EXPECT_FALSE (list->riffTopPanelVisible);
    // One key fills both fields.
    EXPECT_TRUE (list->midiGuitarMode && list->midiGuitarModeCopy);
}
