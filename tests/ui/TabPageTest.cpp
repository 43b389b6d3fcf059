#include "base/KSConfigStore.h"
#include "params/KSParam.h"
#include "tab/KSTabPlayer.h"
#include "tab/KSTabSong.h"
#include "tests/ui/EditorHarness.h"

namespace
{
    KSTabTrack track (int strings = 6, bool percussion = false, bool twelve = false, bool banjo = false)
    {
        KSTabTrack t;
        t.strings.resize ((size_t) strings);
        t.measures.resize (1);
        t.measures[0].beats.resize (1);
        t.isPercussion = percussion;
        t.isTwelveString = twelve;
        t.isBanjo = banjo;
        return t;
    }

    juce::File tabFile (const char* name)
    {
        return juce::File (ZUNO_TAB_FILES_DIR).getChildFile (name);
    }
}

// Track items by song: supported tracks only, at most the parameter's 16 items.
TEST (TabPageTables, TrackItemsFollowTheSongsTracks)
{
    const struct
    {
        const char* name;
        std::vector<KSTabTrack> tracks;
        std::vector<int> enabledItems;
    } cases[] = {
        { "percussion second", { track(), track (6, true), track() }, { 1, 3 } },
        { "twelve-string and banjo", { track (6, false, true), track (6, false, false, true), track() }, { 3 } },
        { "four-string bass", { track (4), track() }, { 2 } },
        { "three tracks", { track(), track(), track() }, { 1, 2, 3 } },
        { "more than 16", std::vector<KSTabTrack> (20, track()), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
    };
    for (const auto& c : cases)
    {
        KSTabSong song;
        song.tracks = c.tracks;
        const auto enabled = KSTabPanelV1::supportedTrackItems (&song, 16);
        ASSERT_EQ (enabled.size(), 16u);
        std::vector<int> items;
        for (int i = 0; i < 16; ++i)
            if (enabled[(size_t) i])
                items.push_back (i + 1);
        EXPECT_EQ (items, c.enabledItems) << c.name;
    }
    EXPECT_EQ (KSTabPanelV1::supportedTrackItems (nullptr, 16), std::vector<bool> (16, false));
}

//==============================================================================
class TabPage : public EditorHarness
{
protected:
    KSTabPanelV1& page()
    {
        if (editor == nullptr)
            openEditor();
        editor->getPageButton (Zuno3AudioProcessorEditor::tabButton)->triggerClick();
        KSGuiHarness::pumpMessages();
        return *editor->getTabPage();
    }

    juce::Component& control (const juce::String& id)
    {
        auto* c = find (*editor->getTabPage(), id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    void clickLoad()
    {
        static_cast<juce::Button&> (control ("tab.load")).triggerClick();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (TabPage, LoadsThroughTheChooserAndEnablesBySong)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 330, 1280, 310));
    EXPECT_EQ (control ("tab.load").getBounds(), juce::Rectangle<int> (512, 274, 26, 26));
    EXPECT_EQ (control ("tab.strumFixed").getBounds(), juce::Rectangle<int> (1158, 274, 26, 26));
    for (const char* id : { "tab.play", "tab.toRiff", "tab.toStrum", "tab.track" })
        EXPECT_FALSE (control (id).isEnabled()) << id << " without a song";
    EditorHarness::keepForReview (p, "tab_page_empty");

    // No "TabPath" yet: the chooser starts in the tab folder; cancelled, nothing changes.
    clickLoad();
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests.back().title, "Load Tab");
    EXPECT_EQ (chooser.requests.back().pattern, "*.gp3;*.gp4;*.gp5;*.gpx;*.gp");
    EXPECT_EQ (chooser.requests.back().start, LocalAppInfo::getInstance().getTabFolder());
    chooser.answer ({});
    EXPECT_FALSE (processor->controlModule.tabPlayer.hasSong());

    // An unreadable file: the warning, nothing stored.
    const auto pathBefore = list().tabFilePath;
    const auto bad = home.folder().getChildFile ("bad.gp5");
    bad.replaceWithText ("not a tab");
    clickLoad();
    chooser.answer ({ bad });
    EXPECT_EQ (answerBox (1), TRANS ("Failed2OpenTab"));
    EXPECT_EQ (list().tabFilePath, pathBefore);
    EXPECT_TRUE (KSConfigStore::isMiss (KSConfigStore::readConfigValue ("info", "TabPath")));

    // A real song: stored as the document and, on a fresh profile, as "TabPath".
    const auto song = tabFile ("gp5/nightwish.gp5");
    ASSERT_TRUE (song.existsAsFile());
    clickLoad();
    chooser.answer ({ song });
    EXPECT_TRUE (processor->controlModule.tabPlayer.hasSong());
    EXPECT_EQ (list().tabFilePath, song.getFullPathName());
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "TabPath"), song.getParentDirectory().getFullPathName());
    for (const char* id : { "tab.play", "tab.toRiff", "tab.toStrum", "tab.track" })
        EXPECT_TRUE (control (id).isEnabled()) << id << " with a song";
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (p.getTrackBox().getNumItems(), (int) list().getParameter (418)->maxValue + 1);
    EXPECT_EQ (p.getTrackBox().getText(), "Track " + juce::String (list().getIntValue (418) + 1));
    EditorHarness::keepForReview (p, "tab_page_song");

    // The next chooser starts in the song's folder; a folder that is gone falls back.
    clickLoad();
    EXPECT_EQ (chooser.requests.back().start, song.getParentDirectory());
    chooser.answer ({});
    KSConfigStore::writeConfigValue ("info", "TabPath", home.folder().getChildFile ("gone").getFullPathName());
    clickLoad();
    EXPECT_EQ (chooser.requests.back().start, LocalAppInfo::getInstance().getTabFolder());
    chooser.answer ({});

    // A reload that fails names the way out, untranslated.
    list().tabFilePath = bad.getFullPathName();
    static_cast<juce::Button&> (control ("tab.reload")).triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (answerBox (1), "Please convert tab to an alternative format and try again.");
}

TEST_F (TabPage, SwitchesWriteAndEnable)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    page();
    for (const bool on : { true, false })
    {
        auto& follow = static_cast<juce::Button&> (control ("tab.followHost"));
        follow.setToggleState (on, juce::dontSendNotification);
        follow.triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (list().isOn (417), ! on);
        EXPECT_EQ (control ("tab.sync").isEnabled(), on) << "sync only while follow-host is off";

        auto& fixed = static_cast<juce::Button&> (control ("tab.strumFixed"));
        fixed.setToggleState (on, juce::dontSendNotification);
        fixed.triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (list().isOn (46), ! on);
        EXPECT_EQ (control ("tab.strumTimeProp").isEnabled(), on);
    }
}

TEST_F (TabPage, ConvertsAMeasureToAStrumSlot)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    ASSERT_TRUE (processor->controlModule.tabPlayer.loadTab (tabFile ("gp5/nightwish.gp5").getFullPathName()));
    p.onTabLoaded();
    p.convertMeasureToStrumSlot (3);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (list().getIntValue (411), 2);
    EXPECT_EQ (editor->getCurrentPage(), editor->getStrumPage());
    p.convertMeasureToStrumSlot (0); // nothing
    EXPECT_EQ (list().getIntValue (411), 2);
}
