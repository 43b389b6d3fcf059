/*
 * Exercises the tab page from the user's side: it clicks controls, answers choosers and message
 * boxes, and then reads the parameters, config values, enablement and texts that result. The
 * fixture opens the editor on demand and pumps the message queue after a click, because clicks
 * arrive asynchronously. The player takes songs and play commands at an audio block, so tests
 * render one between an action and the check that depends on it. The track table is tested without
 * an editor, and the transport commands on a page built directly over a recording controller.
 */
#include "base/KSConfigStore.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "params/KSParam.h"
#include "tab/KSTabPlayer.h"
#include "tab/KSTabSong.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/EditorHarness.h"
#include "ui/kit/KSPresetLaunchers.h"

namespace
{
    // One measure with one beat keeps the track from being empty. The string count and the flags
    // are what the table cases vary, so a call names just the property that decides whether its
    // track is supported.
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
        return testSourceTree().getChildFile ("tests/tab/files").getChildFile (name);
    }
}

// Track items by song: supported tracks only, at most the parameter's 16 items.
TEST (TabPageTables, TrackItemsFollowTheSongsTracks)
{
    // enabledItems holds item numbers, which are track indexes plus one. With percussion at index
    // 1 of three tracks, items 1 and 3 stay enabled and 2 drops out: a refused track leaves a gap,
    // and later ones are not renumbered.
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
        // The result has one flag per item, not per track, so two tracks still give 16 flags and
        // 20 tracks give no more. The size is asserted because the loop below indexes all 16.
        ASSERT_EQ (enabled.size(), 16u);
        std::vector<int> items;
        for (int i = 0; i < 16; ++i)
            if (enabled[(size_t) i])
                items.push_back (i + 1);
        EXPECT_EQ (items, c.enabledItems) << c.name;
    }
    // Without a song the flags are still there, all false, so a caller can index them by item as
    // usual.
    EXPECT_EQ (KSTabPanelV1::supportedTrackItems (nullptr, 16), std::vector<bool> (16, false));
}

//==============================================================================
class TabPage : public EditorHarness
{
protected:
    // Opens the editor on first use, then goes to the tab page by its button. triggerClick() only
    // queues the click, so the pump has to run before the page is used. The reference belongs to
    // the editor: fetch it again after closeEditor().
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

    // Plays the audio thread's part on the calling thread: one stereo block of 512 samples with no
    // MIDI input. Running it here makes the moment when the player takes a song or command
    // predictable.
    void renderBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    void clickLoad()
    {
        static_cast<juce::Button&> (control ("tab.load")).triggerClick();
        KSGuiHarness::pumpMessages();
    }
};

// The steps build on each other: the config has no TabPath until a load succeeds, and the later
// chooser checks need the path that load stores. Reordering them changes what each one proves.
TEST_F (TabPage, LoadsThroughTheChooserAndEnablesBySong)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 330, 1280, 310));
    EXPECT_EQ (control ("tab.load").getBounds(), juce::Rectangle<int> (512, 274, 26, 26));
    EXPECT_EQ (control ("tab.strumFixed").getBounds(), juce::Rectangle<int> (1158, 274, 26, 26));
    for (const char* id : { "tab.play", "tab.toRiff", "tab.toStrum", "tab.track" })
        EXPECT_FALSE (control (id).isEnabled()) << id << " without a song";
    // The track box is there before a song: its track and 16 items, none to choose.
    EXPECT_EQ (p.getTrackBox().getText(), "Track 1");
    ASSERT_EQ (p.getTrackBox().getNumItems(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE (p.getTrackBox().isItemEnabled (i + 1)) << i + 1;
    EXPECT_GE (contrastBehind (p, p.getTrackBox(), p.getTrackBox().findColour (juce::ComboBox::textColourId)), 3.0);
    EditorHarness::keepForReview (p, "tab_page_empty");

    // No "TabPath" yet: the chooser starts in the tab folder; cancelled, nothing changes.
    clickLoad();
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests.back().title, "Load Tab");
    EXPECT_EQ (chooser.requests.back().pattern, "*.gp3;*.gp4;*.gp5;*.gpx;*.gp");
    EXPECT_EQ (chooser.requests.back().start, LocalAppInfo::getInstance().getTabFolder());
    chooser.answer ({});
    EXPECT_FALSE (Zuno3ProcessorAccess::controlModule (*processor).tabPlayer.hasSong());

    // An unreadable file: the warning, nothing stored.
    const auto pathBefore = list().tabFilePath;
    const auto bad = home.folder().getChildFile ("bad.gp5");
    // Has a tab extension but no tab content, so the failure comes from reading the file and not
    // from its name.
    bad.replaceWithText ("not a tab");
    clickLoad();
    chooser.answer ({ bad });
    EXPECT_EQ (answerBox (1), TRANS ("Failed2OpenTab"));
    EXPECT_EQ (list().tabFilePath, pathBefore);
    // The failed load must leave the config untouched too; the next step relies on the value still
    // being absent.
    EXPECT_TRUE (KSConfigStore::isMiss (KSConfigStore::readConfigValue ("info", "TabPath")));

    // A real song: stored as the document and, on a fresh profile, as "TabPath".
    const auto song = tabFile ("gp5/nightwish.gp5");
    ASSERT_TRUE (song.existsAsFile());
    clickLoad();
    chooser.answer ({ song });
    EXPECT_TRUE (Zuno3ProcessorAccess::controlModule (*processor).tabPlayer.hasSong());
    EXPECT_EQ (list().tabFilePath, song.getFullPathName());
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "TabPath"), song.getParentDirectory().getFullPathName());
    for (const char* id : { "tab.play", "tab.toRiff", "tab.toStrum", "tab.track" })
        EXPECT_TRUE (control (id).isEnabled()) << id << " with a song";
    KSGuiHarness::pumpMessages();
    // Parameter 418 counts tracks from 0 while the items count from 1, so a maximum of 15 gives 16
    // items, and the value 0 reads "Track 1".
    EXPECT_EQ (p.getTrackBox().getNumItems(), (int) list().getParameter (418)->maxValue + 1);
    EXPECT_EQ (p.getTrackBox().getText(), "Track " + juce::String (list().getIntValue (418) + 1));
    // The player takes the song at the next block; then the viewer draws it.
    renderBlock();
    // Message 11 makes the page read the song again, now that the block has run.
    post (11);
    KSGuiHarness::pumpMessages();
    EXPECT_GT (p.getViewer().tab.getWidth(), p.getViewer().getWidth()) << "the strip holds the song's measures";
    // The song's header reads on what is drawn behind it.
    auto& viewer = p.getViewer();
    for (auto* label : { &viewer.titleLabel, &viewer.tempoLabel })
    {
        ASSERT_TRUE (label->getText().isNotEmpty());
        EXPECT_GE (contrastBehind (p, *label, label->findColour (juce::Label::textColourId)), 4.5) << label->getText();
    }
    EditorHarness::keepForReview (p, "tab_page_song");

    // The next chooser starts in the song's folder; a folder that is gone falls back.
    clickLoad();
    EXPECT_EQ (chooser.requests.back().start, song.getParentDirectory());
    chooser.answer ({});
    // Names a folder that was never created, so the stored value is present but unusable, unlike
    // the missing value at the start.
    KSConfigStore::writeConfigValue ("info", "TabPath", home.folder().getChildFile ("gone").getFullPathName());
    clickLoad();
    EXPECT_EQ (chooser.requests.back().start, LocalAppInfo::getInstance().getTabFolder());
    chooser.answer ({});

    // A reload that fails names the way out, untranslated.
    list().tabFilePath = bad.getFullPathName();
    // Reload takes the document's path without a chooser, so pointing tabFilePath at the bad file
    // is enough to make it fail.
    static_cast<juce::Button&> (control ("tab.reload")).triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (answerBox (1), "Please convert tab to an alternative format and try again.");
}

TEST_F (TabPage, TrackBoxChooserAndSongHeaderAreWordedInChineseAndJapanese)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const auto song = tabFile ("gp5/nightwish.gp5");
    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        // The texts are wanted from an editor built in the new language, so the old one is closed
        // and page() opens another.
        closeEditor();
        auto& p = page();
        clickLoad();
        ASSERT_FALSE (chooser.requests.empty());
        EXPECT_NE (chooser.requests.back().title, "Load Tab") << suffix;
        chooser.answer ({ song });
        KSGuiHarness::pumpMessages();
        const auto track = p.getTrackBox().getText();
        // Pins the wording without spelling out a translation: the number must come last, and the
        // English word must not come first. With value 0 the text ends in "1".
        EXPECT_TRUE (track.endsWith (juce::String (list().getIntValue (418) + 1)) && ! track.startsWith ("Track"))
            << track;
        renderBlock();
        post (11);
        KSGuiHarness::pumpMessages();
        const auto* loaded = Zuno3ProcessorAccess::controlModule (*processor).tabPlayer.getSong();
        ASSERT_NE (loaded, nullptr);
        const auto tempo = p.getViewer().tempoLabel.getText();
        EXPECT_TRUE (tempo.endsWith (juce::String (loaded->tempo)) && ! tempo.startsWith ("Tempo")) << tempo;
        EditorHarness::keepForReview (p, juce::String ("tab_page_song") + suffix);
    }
    // The language lives in a shared instance, so leaving it at 2 would carry over into whatever
    // runs next.
    LocalAppInfo::getInstance().setLanguage (0);
}

TEST_F (TabPage, SwitchesWriteAndEnable)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    page();
    for (const bool on : { true, false })
    {
        auto& follow = static_cast<juce::Button&> (control ("tab.followHost"));
        // The click flips the state set here: on = true is clicked to off, so parameter 417 reads
        // false and sync is enabled. Setting it without a notification keeps the click as the only
        // change the page hears.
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
    ASSERT_TRUE (Zuno3ProcessorAccess::controlModule (*processor)
                     .tabPlayer.loadTab (tabFile ("gp5/nightwish.gp5").getFullPathName()));
    // The tab went straight into the player, past the chooser, so the page is told by hand.
    p.onTabLoaded();
    p.convertMeasureToStrumSlot (3);
    KSGuiHarness::pumpMessages();
    // Slots are passed from 1 and stored from 0: slot 3 becomes value 2. A slot of 0 would come
    // out as -1, and the last check shows that it is ignored instead.
    EXPECT_EQ (list().getIntValue (411), 2);
    EXPECT_EQ (editor->getCurrentPage(), editor->getStrumPage());
    p.convertMeasureToStrumSlot (0); // nothing
    EXPECT_EQ (list().getIntValue (411), 2);
}

namespace
{
    // The page's way to the engine, kept for the test to read.
    struct RecordingController : KSPluginControllerAPI
    {
        void postEditorMessage (int) override {}
        bool postNoteDisplay (const KSVoiceCommand&) override { return true; }
        bool postMidiEvent (const KSEngineEvent&) override { return true; }
        bool postVoiceCommand (const KSVoiceCommand& c) override
        {
            commands.push_back (c.type);
            return true;
        }
        void requestHoldPedalUpdate() override {}
        void requestCycleCounterReset() override {}
        void updateKeyboardColourMode() override {}
        std::vector<int> commands;
    };
}

// Transport buttons queue their commands; the bar and marker moves only with a song.
TEST_F (TabPage, TransportButtonsQueueCommands)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    // Declared before the page that is given its address, so it is destroyed after it.
    RecordingController queue;
    auto& player = Zuno3ProcessorAccess::controlModule (*processor).tabPlayer;
    KSTabPanelV1 p ({}, &processor->getEditorServices().tabSong(), processor.get(), &list(), &queue, nullptr);
    const struct
    {
        const char* id;
        bool toggledOn;
        int withSong, withoutSong; // the command queued, -1 none
    } cases[] = {
        { "tab.firstBar", false, 21, -1 }, { "tab.prevMarker", false, 22, -1 }, { "tab.nextMarker", false, 25, -1 },
        { "tab.lastBar", false, 26, -1 },  { "tab.play", true, 18, 18 },         { "tab.play", false, 19, 19 },
    };
    // The pass without a song has to come first, since nothing here unloads the song again.
    for (const bool song : { false, true })
    {
        if (song)
        {
            ASSERT_TRUE (player.loadTab (tabFile ("gp5/nightwish.gp5").getFullPathName()));
            p.onTabLoaded();
        }
        for (const auto& c : cases)
        {
            auto* b = find<juce::Button> (p, c.id);
            ASSERT_NE (b, nullptr) << c.id;
            // buttonClicked() reads the state rather than flipping it, so Play set to on stands
            // for a click that has just started playback (18) and off for one that stopped it
            // (19).
            b->setToggleState (c.toggledOn, juce::dontSendNotification);
            // Cleared right before the click so the comparison covers this click's commands alone.
            queue.commands.clear();
            // As a click delivers it, enabled or not: the page's own rule decides.
            p.buttonClicked (b);
            const int expected = song ? c.withSong : c.withoutSong;
            EXPECT_EQ (queue.commands, expected < 0 ? std::vector<int>() : std::vector<int> { expected })
                << c.id << (song ? " with a song" : " without a song");
        }
    }
}

// Playing disables loading, the track and convert-to-strum until the player stops;
// sync and the strum-time slider follow their switches whatever plays.
TEST_F (TabPage, EnablementFollowsSongPlayingAndSwitches)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    const auto enabled = [&] (const char* id) { return control (id).isEnabled(); };
    // Starts or stops playback and returns whether the page caught up within the time limit.
    // tab.load serves as the signal: it must become disabled for on = true and enabled for on =
    // false.
    const auto play = [&] (bool on) {
        // The player takes the command on the audio thread and sets 416; the button follows.
        auto& button = static_cast<juce::Button&> (control ("tab.play"));
        button.setToggleState (on, juce::dontSendNotification);
        p.buttonClicked (&button);
        renderBlock();
        return KSGuiHarness::pumpUntil ([&] { return enabled ("tab.load") == ! on; }, 5000);
    };

    EXPECT_FALSE (enabled ("tab.play"));
    ASSERT_TRUE (Zuno3ProcessorAccess::controlModule (*processor)
                     .tabPlayer.loadTab (tabFile ("gp5/nightwish.gp5").getFullPathName()));
    post (11);
    EXPECT_TRUE (enabled ("tab.play"));

    // Playing comes first, so that the second pass stops a player that really runs.
    for (const bool playing : { true, false })
    {
        ASSERT_TRUE (play (playing)) << "playing " << playing;
        EXPECT_EQ (list().isOn (416), playing);
        for (const char* id : { "tab.load", "tab.reload", "tab.track", "tab.toStrum" })
            EXPECT_EQ (enabled (id), ! playing) << id << " playing " << playing;
        EXPECT_TRUE (enabled ("tab.play")) << "playing " << playing;
        // Goes through all four switch combinations in each playing state, so a rule that mixed
        // playback into them would show.
        for (const bool follow : { true, false })
            for (const bool fixed : { true, false })
            {
                auto& f = static_cast<juce::Button&> (control ("tab.followHost"));
                f.setToggleState (follow, juce::dontSendNotification);
                p.buttonClicked (&f);
                auto& s = static_cast<juce::Button&> (control ("tab.strumFixed"));
                s.setToggleState (fixed, juce::dontSendNotification);
                p.buttonClicked (&s);
                EXPECT_EQ (enabled ("tab.sync"), ! follow) << playing << follow << fixed;
                EXPECT_EQ (enabled ("tab.strumTimeProp"), ! fixed) << playing << follow << fixed;
            }
    }
}

// Convert to riff shows the riff page and, over an unsaved riff, loads the
// track only after OK.
TEST_F (TabPage, ConvertsTheTrackToARiffAskingFirst)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    ASSERT_TRUE (Zuno3ProcessorAccess::controlModule (*processor)
                     .tabPlayer.loadTab (tabFile ("gp5/nightwish.gp5").getFullPathName()));
    renderBlock(); // the player takes the song on the audio thread
    p.onTabLoaded();
    auto& riffer = Zuno3ProcessorAccess::controlModule (*processor).riffer;
    const auto nameBefore = riffer.getRiff().name;

    // Cancel goes first, while the riff still has nameBefore; after OK that name is gone.
    for (const int answer : { 0, 1 })
    {
        // Marked unsaved in each round, because the question is asked over an unsaved riff.
        riffer.getRiff().setSaved (false, false);
        static_cast<juce::Button&> (control ("tab.toRiff")).triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (editor->getCurrentPage(), editor->getRiffPage());
        EXPECT_EQ (answerBox (answer), TRANS ("RiffUnsavedWarning"));
        KSGuiHarness::pumpMessages();
        if (answer == 0)
            EXPECT_EQ (riffer.getRiff().name, nameBefore) << "Cancel keeps the riff";
        else
            EXPECT_EQ (riffer.getRiff().name, "kelvanesound_tmp") << "OK loads the track";
        editor->getPageButton (Zuno3AudioProcessorEditor::tabButton)->triggerClick();
        KSGuiHarness::pumpMessages();
    }
}

// The tab page's OPEN in Chinese opens the framework's own file chooser: its
// title and buttons draw in a face that has their characters.
TEST_F (TabPage, TheFrameworksFileChooserDrawsChinese)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    LocalAppInfo::getInstance().setLanguage (1);
    page();
    // Takes out the launcher that otherwise records and answers requests, so the framework's
    // dialog really opens.
    KSPresetLaunchers::setChooserLauncher (nullptr);
    clickLoad();
    juce::FileChooserDialogBox* dialog = nullptr;
    // The dialog appears as a top-level desktop window some time after the click, so the desktop
    // is searched again until it is there.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* d = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                dialog = d;
        return dialog != nullptr;
    }));
    keepForReview (*dialog, "tab_chooser_cn");

    // Every character of the title and of the buttons has an outline in the
    // face the dialog's fonts get.
    juce::StringArray texts{ dialog->getName() };
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c))
            texts.add (b->getButtonText());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*dialog);
    // Proves that the walk reached the buttons; otherwise the glyph loop could pass on the title
    // alone.
    ASSERT_TRUE (texts.contains (KSTranslations::translate ("Cancel"))) << texts.joinIntoString ("|");
    const auto face = dialog->getLookAndFeel().getTypefaceForFont (juce::Font (15.0f));
    for (const auto& text : texts)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // Pairs glyph i with character i, which holds as long as the face gives one glyph for each
        // character.
        face->getGlyphPositions (text, glyphs, offsets);
        for (int i = 0; i < glyphs.size(); ++i)
        {
            juce::Path outline;
            if (text[i] != ' ')
                EXPECT_TRUE (face->getOutlineForGlyph (glyphs[i], outline) && ! outline.isEmpty())
                    << text << " character " << i;
        }
    }
    dialog->exitModalState (0);
    KSGuiHarness::pumpMessages();
    LocalAppInfo::getInstance().setLanguage (0);
}
