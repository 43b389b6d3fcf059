#include "base/KSConfigStore.h"
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "tests/ui/RiffPageFixture.h"
#include "ui/riff/panels/RifferRightPane.h"

#include <cstdlib>

namespace
{
    // A history of named steps on a real riffer's edit manager.
    struct HistoryFixture
    {
        explicit HistoryFixture (int steps)
        {
            KSGuiHarness::useUnitScale();
            riffer = std::make_unique<KEGRiffer> (engine);
            auto* edit = riffer->getEditManager();
            for (int i = 0; i < steps; ++i)
            {
                edit->beginTransaction ("Step " + juce::String (i), true);
                edit->changeMeasures (2 + i % 200, [r = riffer.get()] (int bars) { r->setMeasureCount (bars); });
            }
            panel = std::make_unique<HistoryPanel> (edit, [this] { ++changes; });
            panel->setSize (160, 400);
        }
        ~HistoryFixture()
        {
            panel.reset();
            riffer->getRiff().clear();
            riffer.reset();
        }

        KSRiffEditManager& edit() { return *riffer->getEditManager(); }

        void clickRow (int y)
        {
            auto& list = panel->getList();
            const juce::Point<float> at { 20.0f, (float) y };
            const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &list, &list, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
            list.mouseDown (e);
        }

        juce::ScopedJuceInitialiser_GUI gui;
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        std::unique_ptr<KEGRiffer> riffer;
        std::unique_ptr<HistoryPanel> panel;
        int changes = 0;
    };
}

// A click on a row leaves that many steps applied; the buttons step once
// and do nothing at the ends.
TEST (HistoryPanel, RowsAndButtonsMoveThroughTheHistory)
{
    const struct
    {
        int steps, next, clickY; // -1: no click
        const char* button;      // "", "undo", "redo"
        int expectedNext, changes;
    } cases[] = {
        { 5, 5, 2 * 26 + 3, "", 2, 1 }, { 5, 5, 25, "", 0, 1 },     { 5, 5, 26, "", 1, 1 },     { 5, 2, 400, "", 5, 1 },
        { 5, 5, -1, "redo", 5, 0 },     { 5, 5, -1, "undo", 4, 1 }, { 5, 0, -1, "undo", 0, 0 }, { 5, 3, 3 * 26, "", 3, 0 },
        { 0, 0, -1, "undo", 0, 0 },     { 0, 0, -1, "redo", 0, 0 },
    };
    for (const auto& c : cases)
    {
        HistoryFixture f (c.steps);
        while (f.edit().getCurrentTransactionIndex() > c.next)
            f.edit().undo();
        f.changes = 0;
        if (c.clickY >= 0)
            f.clickRow (c.clickY);
        else if (juce::String (c.button) == "undo")
            f.panel->buttonClicked (&f.panel->getUndoButton());
        else
            f.panel->buttonClicked (&f.panel->getRedoButton());
        EXPECT_EQ (f.edit().getCurrentTransactionIndex(), c.expectedNext)
            << c.steps << " " << c.next << " " << c.clickY << c.button;
        EXPECT_EQ (f.changes, c.changes) << c.steps << " " << c.next << " " << c.clickY << c.button;
    }
}

// Only the rows in view are drawn; an empty history draws none and has no
// thumb; the wheel stops at the top.
TEST (HistoryPanel, PaintsOnlyWhatShowsAndScrolls)
{
    {
        HistoryFixture f (0);
        auto& list = f.panel->getList();
        EXPECT_EQ (list.getHeight(), 400 - 32) << "as high as the view";
        const auto image = KSGuiHarness::render (*f.panel);
        EXPECT_EQ (list.paintedRows, 0);
        EXPECT_TRUE (HistoryScrollBar::thumbSpan ({ 0.0, 0.0 }, { 0.0, 0.0 }, 368.0f).isEmpty());
        EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xFF282828));
    }
    HistoryFixture f (600);
    auto& list = f.panel->getList();
    EXPECT_EQ (list.getWidth(), UndoRedoEditor::listWidth);
    EXPECT_EQ (list.getHeight(), 601 * 26);
    KSGuiHarness::render (*f.panel);
    EXPECT_LE (list.paintedRows, (400 - 32) / 26 + 2);
    EXPECT_GT (list.paintedRows, 0);

    auto& bar = f.panel->getScrollBar();
    bar.setCurrentRange (0.0, bar.getCurrentRangeSize());
    juce::MouseWheelDetails up {};
    up.deltaY = 1.0f;
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar,
                              juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    for (int i = 0; i < 10; ++i)
        f.panel->mouseWheelMove (e, up);
    EXPECT_EQ (bar.getCurrentRangeStart(), 0.0);
    juce::MouseWheelDetails down {};
    down.deltaY = -1.0f;
    f.panel->mouseWheelMove (e, down);
    EXPECT_EQ (bar.getCurrentRangeStart(), HistoryScrollBar::wheelStep);
}

// Rows: the next step blue with grey text, undone steps grey, the hovered
// row lit; a picture for review.
TEST (HistoryPanel, RowColours)
{
    HistoryFixture f (5);
    f.clickRow (2 * 26 + 3);
    auto& list = f.panel->getList();
    const juce::Point<float> over4 { 20.0f, 4.0f * 26 + 5 };
    list.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), over4, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &list, &list, juce::Time::getCurrentTime(), over4, juce::Time::getCurrentTime(), 0, false));
    EXPECT_EQ (list.getHoverRow(), 4);
    const auto image = KSGuiHarness::render (*f.panel);
    EXPECT_EQ (image.getPixelAt (100, 2 * 26 + 2), juce::Colour (0xFF006088)) << "the next step";
    EXPECT_EQ (image.getPixelAt (100, 4 * 26 + 2), juce::Colour (0xFF3C3C3C)) << "the hovered row";
    EXPECT_EQ (image.getPixelAt (100, 0 * 26 + 2), juce::Colour (0xFF282828)) << "an applied step";
    if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
    {
        auto file = juce::File (dir).getChildFile ("riff_history_panel.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

//==============================================================================
// The right pane on the page: tabs, and the options written as they change.
TEST_F (RiffPage, RightPaneTabsAndOptions)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    list().riffRightPanelIndex = 2;
    page();
    editor->setSize (1440, 748);
    KSGuiHarness::pumpMessages();
    control<juce::Button> ("showRightPaneBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    auto* pane = dynamic_cast<RifferRightPane*> (editor->getRiffPage()->getRiffViewer().getRightPane());
    ASSERT_NE (pane, nullptr);
    EXPECT_TRUE (pane->isVisible());
    EXPECT_TRUE (pane->getOptionPanel().isVisible()) << "the stored tab";
    EXPECT_TRUE (pane->getTabButton (2).getToggleState());
    EXPECT_TRUE (pane->getMidiPanel().isTimerRunningNow());
    pictures ("riff_page_right_pane_options");

    // The active tab stays on; another one takes over and is remembered.
    pane->getTabButton (2).triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (pane->getTabButton (2).getToggleState());
    EXPECT_TRUE (pane->getOptionPanel().isVisible());
    pane->getTabButton (0).triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (pane->getHistoryPanel().isVisible());
    EXPECT_FALSE (pane->getOptionPanel().isVisible());
    EXPECT_FALSE (pane->getTabButton (2).getToggleState());
    EXPECT_EQ (list().riffRightPanelIndex, 0);

    pane->getTabButton (1).triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (pane->getMidiPanel().isVisible());
    pictures ("riff_page_right_pane_midi");
    pane->getTabButton (0).triggerClick();
    KSGuiHarness::pumpMessages();
    pictures ("riff_page_right_pane_history");

    // Each option row: the state, the riffer, the settings file.
    auto& options = pane->getOptionPanel();
    const auto settings = KSConfigStore::getSettingsFile ("info", LocalAppInfo::getInstance().getProductCode());
    settings.deleteFile();
    options.getBox (0).setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (list().riffExportMode, 2);
    EXPECT_EQ (riffer().getExportMode(), 2);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffExportMode"), "Channel") << "the file made when missing";
    options.getBox (1).setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffNoteDisp"), "__RiffVel");
    options.getBox (4).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffAutoBackToStart"), "false");
    options.getBox (4).setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffAutoBackToStart"), "true");
    options.getBox (5).setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_TRUE (list().riffInfoBarFeedback);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffInfoBarFeedbackEnabled"), "true");
    options.getBox (5).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_FALSE (list().riffInfoBarFeedback);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffInfoBarFeedbackEnabled"), "false");
    auto& velocity = options.getVelocitySlider();
    velocity.setValue (127.0, juce::dontSendNotification);
    options.sliderValueChanged (&velocity);
    EXPECT_EQ (list().riffMetronomeVelocity, 127);
    EXPECT_EQ ((riffer().getClickWord() >> 16) & 0xff, 127u) << std::hex << riffer().getClickWord();
    EXPECT_EQ (RifferOptionPanel::metronomeNoteForSound (1), 90);
}

// The page, a note's property row and the right pane's option and MIDI
// tabs in Chinese and in Japanese, for review.
TEST_F (RiffPage, PicturesInChineseAndJapanese)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        closeEditor();
        startProcessor();
        list().riffRightPanelIndex = 2;
        page();
        editor->setSize (1440, 748);
        selection().replaceWith (addTone (2, 5, 480, 700));
        selectionChanged();
        control<juce::Button> ("showRightPaneBtn")->triggerClick();
        KSGuiHarness::pumpMessages();
        auto* pane = dynamic_cast<RifferRightPane*> (editor->getRiffPage()->getRiffViewer().getRightPane());
        ASSERT_NE (pane, nullptr);
        EXPECT_EQ (pane->getTabButton (2).getTooltip(), TRANS ("__riffOptBtn"));
        pictures (juce::String ("riff_page_options") + suffix);
        pane->getTabButton (1).triggerClick();
        pictures (juce::String ("riff_page_midi") + suffix);
    }
    closeEditor();
    LocalAppInfo::getInstance().setLanguage (0);
}

// Stored tab indices 0, 1 and 2 open on that tab; any other shows none. An
// option item with an empty translation keeps its place, showing its key.
TEST (RiffRightPane, StoredTabsAndEmptyTranslations)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    KEGRiffer riffer (engine);
    const auto* installed = juce::LocalisedStrings::getCurrentMappings();
    std::unique_ptr<juce::LocalisedStrings> kept (installed != nullptr ? new juce::LocalisedStrings (*installed) : nullptr);
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings ("\"__RiffStrAss\" = \"\"\n", false));
    int exportMode = 2, display = 1, sound = 0, velocity = 100, stay = 0;
    bool feedback = false;
    RifferRightPane::Options o { &exportMode, &feedback, &display, &sound, &velocity, &stay };
    for (const int tab : { 0, 1, 2, 5 })
    {
        int current = tab;
        RifferRightPane pane (
            &current, &riffer, [] {}, nullptr, [] {}, [] (int) {}, [] {}, [] { return nullptr; }, nullptr, o);
        EXPECT_EQ (pane.getHistoryPanel().isVisible(), tab == 0) << tab;
        EXPECT_EQ (pane.getMidiPanel().isVisible(), tab == 1) << tab;
        EXPECT_EQ (pane.getOptionPanel().isVisible(), tab == 2) << tab;
        auto& exportBox = pane.getOptionPanel().getBox (0);
        ASSERT_EQ (exportBox.getNumItems(), 3);
        EXPECT_EQ (exportBox.getItemText (1), "__RiffStrAss");
        EXPECT_EQ (exportBox.getSelectedItemIndex(), 2) << "the stored index still names Channel";
    }
    juce::LocalisedStrings::setCurrentMappings (kept.release());
    riffer.getRiff().clear();
}

namespace
{
    // The MIDI tab on a real riffer, with a cursor and held boxes.
    struct MidiPanelFixture
    {
        MidiPanelFixture()
        {
            KSGuiHarness::useUnitScale();
            riffer = std::make_unique<KEGRiffer> (engine);
            static const std::array<int32_t, 6> open { 40, 45, 50, 55, 59, 64 };
            riffer->setOpenStringNotes (open.data());
            answerPresetLaunches (chooser, boxes);
            panel = std::make_unique<MidiPanel> (
                riffer.get(), &selection, [this] (int bars) { riffer->setMeasureCount (bars); }, [this] { ++edits; }, [] {},
                [this] { return riffer->getRiff().findChordBlockAt (cursor); }, &cursor);
            panel->setSize (160, 560);
        }
        ~MidiPanelFixture()
        {
            panel.reset();
            stopAnsweringPresetLaunches();
            riffer->getRiff().clear();
            riffer.reset();
        }

        std::shared_ptr<KSRiffToneNote> addTone (int string, int fret, int begin, int end)
        {
            auto n = riffer->makeToneNoteOnString (*riffer, begin, 100, string, fret);
            n->end = end;
            n->rebuildMidi();
            riffer->getRiff().addNote (n);
            riffer->getRiff().rebuildAllStrings ({ 0, riffer->getLengthInTicks() });
            return n;
        }

        juce::String lastName()
        {
            auto* edit = riffer->getEditManager();
            const int i = edit->getCurrentTransactionIndex() - 1;
            return i >= 0 ? edit->getTransactionName (i) : juce::String();
        }

        juce::ScopedJuceInitialiser_GUI gui;
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        std::unique_ptr<KEGRiffer> riffer;
        SortedSelectedElements selection;
        PresetChooserStandIn chooser;
        std::deque<PendingPresetBox> boxes;
        int cursor = 0, edits = 0;
        std::unique_ptr<MidiPanel> panel;
    };
}

// Humanize: the name by what is swung, only that slider reset, nothing
// without a selection or an amount.
TEST (MidiPanel, HumanizeNamesAndResets)
{
    const struct
    {
        int time, velocity;
        const char* name; // nullptr: no step
    } cases[] = { { 10, 0, "Humanize Positions" },
                  { 0, 20, "Humanize Velocities" },
                  { 10, 20, "Humanize Positions & Velocities" },
                  { 0, 0, nullptr } };
    for (const auto& c : cases)
    {
        MidiPanelFixture f;
        auto n = f.addTone (2, 3, 960, 1200);
        f.selection.addNote (n);
        f.panel->getTimeSwingSlider().setValue (c.time, juce::dontSendNotification);
        f.panel->getVelocitySwingSlider().setValue (c.velocity, juce::dontSendNotification);
        const int steps = f.riffer->getEditManager()->getNumTransactions();
        f.panel->humanize();
        if (c.name == nullptr)
        {
            EXPECT_EQ (f.riffer->getEditManager()->getNumTransactions(), steps);
            EXPECT_EQ (f.edits, 0);
            continue;
        }
        EXPECT_EQ (f.lastName(), c.name);
        EXPECT_EQ (f.edits, 1);
        EXPECT_EQ (f.panel->getTimeSwingSlider().getValue(), 0.0);
        EXPECT_EQ (f.panel->getVelocitySwingSlider().getValue(), 0.0);
    }
    MidiPanelFixture empty;
    empty.panel->getTimeSwingSlider().setValue (10, juce::dontSendNotification);
    empty.panel->humanize();
    EXPECT_EQ (empty.riffer->getEditManager()->getNumTransactions(), 0) << "nothing selected";
    EXPECT_EQ (empty.panel->getTimeSwingSlider().getValue(), 10.0);
}

// Time-stretch by each ratio; the riff grows to hold the result, never past
// 256 bars (refused whole with a box).
TEST (MidiPanel, TimeStretch)
{
    for (int i = 0; i < 6; ++i)
    {
        MidiPanelFixture f;
        auto n = f.addTone (2, 3, 1920, 1920 + 480);
        f.panel->getStretchFactorBox().setSelectedItemIndex (i, juce::dontSendNotification);
        f.panel->timeStretch();
        EXPECT_EQ (f.lastName(), "Time-Stretch");
        EXPECT_EQ (n->begin, 1920 * MidiPanel::stretchRatios[i][0] / MidiPanel::stretchRatios[i][1]) << i;
        EXPECT_EQ (f.edits, 1);
    }
    {
        MidiPanelFixture f;
        f.addTone (2, 3, 7680 - 480, 7680);
        f.riffer->setMeasureCount (4);
        f.panel->getStretchFactorBox().setSelectedItemIndex (5, juce::dontSendNotification);
        f.panel->timeStretch();
        EXPECT_EQ (f.riffer->getMeasureCount(), 9) << "7680 x 2 / 1920 + 1";
    }
    MidiPanelFixture f;
    f.riffer->setMeasureCount (200);
    f.addTone (2, 3, 1920 * 150, 1920 * 150 + 480);
    f.panel->getStretchFactorBox().setSelectedItemIndex (5, juce::dontSendNotification);
    f.panel->timeStretch();
    EXPECT_EQ (f.riffer->getEditManager()->getNumTransactions(), 0) << "past 256 bars: refused";
    ASSERT_EQ (f.boxes.size(), 1u);
    EXPECT_EQ (f.boxes.front().options.getMessage(), juce::translate ("RiffStretchTooLong"));
}

// The chord under the cursor locks the root and type boxes; off it, the
// next tick unlocks them and the root goes back to the riff's key; without a
// block the user's root stays.
TEST (MidiPanel, FollowsTheChordBlockUnderTheCursor)
{
    MidiPanelFixture f;
    auto& riff = f.riffer->getRiff();
    riff.setKey (2);
    auto block = f.riffer->makeChordBlock (4, 9, 9, { 1920, 3840 });
    riff.addChordBlock (block);
    f.panel->updateFromSelection (false);
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), 2) << "the riff's key";
    f.panel->getRootBox().setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_EQ (f.panel->getPanelChord().root, 5);
    f.panel->updateFromSelection (true);
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), 5) << "no block: the user's root survives";

    f.cursor = 2000;
    f.panel->setTimerRunning (true);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! f.panel->getRootBox().isEnabled(); }, 2000));
    EXPECT_FALSE (f.panel->getChordTypeBox().isEnabled());
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), block->chord.root);
    EXPECT_EQ (f.panel->getChordTypeBox().getSelectedItemIndex(), block->chord.type);
    EXPECT_EQ (f.panel->getPanelChord().type, block->chord.type);
    EXPECT_EQ (f.panel->getPanelChord().root, block->chord.root);

    f.cursor = 5000;
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return f.panel->getRootBox().isEnabled(); }, 2000));
    EXPECT_TRUE (f.panel->getChordTypeBox().isEnabled());
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), 2) << "back to the key";
    EXPECT_EQ (f.panel->getPanelChord().variation, 3) << "user frets: no voicing";
    f.panel->setTimerRunning (false);

    // A user-fret chord shows "User".
    block->chord.type = 41;
    f.cursor = 2000;
    f.panel->updateFromSelection (false);
    EXPECT_FALSE (f.panel->getChordTypeBox().isEnabled());
    ASSERT_EQ (f.panel->getChordTypeBox().getNumItems(), 41) << "User is no item";
}
