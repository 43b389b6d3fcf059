/*
 * Exercises the riff page's right pane: the undo history list, the MIDI tools, the options and the
 * dice that generate bars. HistoryFixture and MidiPanelFixture build one panel on a real riffer
 * without the editor, while the RiffPage tests open the whole page. The dice are tested first as a
 * pure function, fed by scripted or seeded draws; the panel tests then predict a figure from the
 * same seeds and compare it with what the button writes. Language mappings are global state, so
 * tests that change them put them back at the end.
 */
#include "base/KSConfigStore.h"
#include "base/KSTranslations.h"
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/KitTestPictures.h"
#include "tests/ui/RiffPageFixture.h"
#include "engine/KSRandom.h"
#include "ui/riff/panels/DiceGenerator.h"
#include "ui/riff/panels/RifferRightPane.h"

#include <cstdlib>
#include <set>
#include <thread>

namespace
{
    // A history of named steps on a real riffer's edit manager.
    struct HistoryFixture
    {
        // Gives every step a real change of the bar count, running from 2 for step 0 up to 201,
        // with the modulo keeping 600 steps within that range. The recorded action holds a raw
        // pointer to the riffer, so the history must not be replayed after the riffer is gone. The
        // panel is built last, on a finished history.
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
        // The panel goes first because it works on the riffer's edit manager. The riff is then
        // emptied while its riffer still exists, and the riffer goes before the engine it was
        // built on.
        ~HistoryFixture()
        {
            panel.reset();
            riffer->getRiff().clear();
            riffer.reset();
        }

        KSRiffEditManager& edit() { return *riffer->getEditManager(); }

        // Takes y in the list's own coordinates and calls mouseDown directly, so no window is
        // needed. With rows 26 px high, y 55 falls on row 2.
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
    // Row numbers equal the count of applied steps: y 55 is row 2 and leaves two steps applied, y
    // 25 is row 0 and undoes all. A y of 400 lies below the last row and means all five steps.
    // Clicking row 3 with three steps applied is already the wanted state, so no change is
    // reported.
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
        // The starting point is reached through the edit manager, not the panel, and the counter
        // is cleared afterwards, so only the click or button under test is counted.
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
        // The scope ends this fixture, with its own JUCE initialiser, before the long one below is
        // built.
        HistoryFixture f (0);
        auto& list = f.panel->getList();
        EXPECT_EQ (list.getHeight(), 400 - 32) << "as high as the view";
        const auto image = KSGuiHarness::render (*f.panel);
        EXPECT_EQ (list.paintedRows, 0);
        // With nothing to scroll, both ranges are empty and the thumb must be empty too instead of
        // coming from a division by a zero total. 368 is the view's height, 400 - 32.
        EXPECT_TRUE (HistoryScrollBar::thumbSpan ({ 0.0, 0.0 }, { 0.0, 0.0 }, 368.0f).isEmpty());
        EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xFF282828));
    }
    HistoryFixture f (600);
    auto& list = f.panel->getList();
    EXPECT_EQ (list.getWidth(), UndoRedoEditor::listWidth);
    // There is one row more than there are steps, because the rows stand for 0 to 600 applied
    // steps.
    EXPECT_EQ (list.getHeight(), 601 * 26);
    KSGuiHarness::render (*f.panel);
    // 368 px hold 14 whole rows; the two extra allow for rows partly visible at the top and bottom
    // edges. Painting all 601 would fail here.
    EXPECT_LE (list.paintedRows, (400 - 32) / 26 + 2);
    EXPECT_GT (list.paintedRows, 0);

    auto& bar = f.panel->getScrollBar();
    // Moves to the very top without changing the size of the visible range, so the upward wheel
    // turns below have nowhere to go.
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
    // Leaves two steps applied, which makes row 2 the next step, rows 0 and 1 applied and the rows
    // from 3 on undone.
    f.clickRow (2 * 26 + 3);
    auto& list = f.panel->getList();
    // Five pixels into row 4, an undone row that is not the next step, so its colour can only come
    // from the hover.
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
        // JUCE's FileOutputStream writes at the end of an existing file, so an old picture has to
        // go first or the new one would be appended to it.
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
    // Stored before the page is opened, so that the pane finds it when it is built and starts on
    // the options tab.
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
    // The MIDI panel's timer runs while the pane is open, even though another tab is in front.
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
    // Removes the file so that the next option change has to create it.
    settings.deleteFile();
    // The synchronous notification runs the panel's handler before the next line, so state, riffer
    // and file can be checked at once. State and riffer get the index 2, while the file gets the
    // item's name "Channel".
    options.getBox (0).setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (list().riffExportMode, 2);
    EXPECT_EQ (riffer().getExportMode(), 2);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffExportMode"), "Channel") << "the file made when missing";
    options.getBox (1).setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffNoteDisp"), "__RiffVel");
    // These boxes list "on" first: index 1 stores "false" and index 0 stores "true". A reader who
    // takes the index for the flag gets it backwards.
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
    // The value is set silently and the listener called by hand, so the handler runs exactly once
    // and at a known point.
    velocity.setValue (127.0, juce::dontSendNotification);
    options.sliderValueChanged (&velocity);
    EXPECT_EQ (list().riffMetronomeVelocity, 127);
    // The click word carries the velocity in bits 16 to 23, hence the shift and mask; 127 comes
    // out as 0x7f.
    EXPECT_EQ ((riffer().getClickWord() >> 16) & 0xff, 127u) << std::hex << riffer().getClickWord();
    EXPECT_EQ (RifferOptionPanel::metronomeNoteForSound (1), 90);
}

// History rows the list cuts carry their whole name as the tooltip: two
// time-signature changes typed on the page no longer look the same.
TEST_F (RiffPage, HistoryRowsTheListCutsTellTheirWholeName)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    page();
    editor->setSize (1440, 748);
    KSGuiHarness::pumpMessages();
    auto* signature = control<juce::Label> ("timeSignatureLabel");
    // Each text is committed synchronously as if typed into the label and leaves one history step,
    // so these two become rows 0 and 1.
    for (const char* text : { "6/8", "4/4" })
        signature->setText (text, juce::sendNotificationSync);
    auto* edit = riffer().getEditManager();
    // A third step with a short name, as the counterpart that fits its row and needs no tooltip.
    // The bar count is really changed so that the step has content.
    edit->beginTransaction ("Add Note", true);
    edit->changeMeasures (riffer().getMeasureCount() + 1, [r = &riffer()] (int bars) { r->setMeasureCount (bars); });
    control<juce::Button> ("showRightPaneBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    auto* pane = dynamic_cast<RifferRightPane*> (editor->getRiffPage()->getRiffViewer().getRightPane());
    ASSERT_NE (pane, nullptr);
    pane->getTabButton (0).triggerClick();
    KSGuiHarness::pumpMessages();
    auto& rows = pane->getHistoryPanel().getList();
    const struct
    {
        int row;
        const char* tooltip;
    } cases[]{ { 0, "Change Timesignature to 6/8" }, { 1, "Change Timesignature to 4/4" }, { 2, "" } };
    for (const auto& c : cases)
    {
        // Points 13 px below the row's top edge, well inside the row, so the hover cannot land on
        // a neighbour.
        const juce::Point<float> at (60.0f, (float) (c.row * UndoRedoEditor::rowHeight + 13));
        KSGuiHarness::mouseMove (rows, at);
        EXPECT_EQ (rows.getHoverRow(), c.row);
        EXPECT_EQ (rows.getTooltip(), c.tooltip) << c.row;
        // A row is cut exactly when it has a tooltip.
        EXPECT_EQ (UndoRedoEditor::fitsRow (UndoRedoEditor::displayName (edit->getTransactionName (c.row))),
                   juce::String (c.tooltip).isEmpty());
    }
    pictures ("riff_page_history_rows");
}

// The page, a note's property row and the right pane's option and MIDI
// tabs in Chinese and in Japanese, for review.
TEST_F (RiffPage, PicturesInChineseAndJapanese)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        // The language is chosen before the editor is closed and opened again, so that the new
        // page builds its texts in it.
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
        // The note count's "Random" in the language's own word.
        auto& noteCount = pane->getMidiPanel().getNoteCountBox();
        // Id 17 is the entry after the sixteen fixed counts. Choosing it silently changes just the
        // text shown, without running the panel's handler.
        noteCount.setSelectedId (17, juce::dontSendNotification);
        EXPECT_EQ (noteCount.getText(), TRANS ("__RiffNoteNumberRandom"));
        // Guards against a language file that holds the key but leaves the English word in place,
        // which the comparison with TRANS alone would let through.
        EXPECT_NE (noteCount.getText(), "Random");
        pictures (juce::String ("riff_page_midi") + suffix);

        // Steps named as the page and the views name them, shown translated.
        auto* edit = riffer().getEditManager();
        for (const char* name : { "Add Note", "Delete Chord Block", "Move 7.Volume CC Points", "Change Chord",
                                  "Apply CC Preset - Mod1", "Quantize Notes & Strum Note Off", "Dice Generation",
                                  "Change Riffer's Tempo", "Change Sync State to true" })
        {
            edit->beginTransaction (name, true);
            edit->changeMeasures (riffer().getMeasureCount() + 1, [r = &riffer()] (int bars) { r->setMeasureCount (bars); });
        }
        // Takes one step back so that the picture shows applied steps and an undone one together.
        edit->undo();
        pane->getTabButton (0).triggerClick();
        KSGuiHarness::pumpMessages();
        pictures (juce::String ("riff_page_right_pane_history") + suffix);
    }
    closeEditor();
    // The language sits in a shared instance, so it is put back for the tests that follow, after
    // the editor using it has closed.
    LocalAppInfo::getInstance().setLanguage (0);
}

// The history keeps names in English and shows them in the current
// language: whole names, and names with a lane, a preset, a signature or
// the kinds of elements, whose fixed part and known words are translated.
TEST (RiffRightPane, HistoryShowsStoredNamesInTheCurrentLanguage)
{
    // A copy is kept because JUCE owns the installed mappings and deletes them when others are
    // set; holding the old pointer would leave it dangling.
    const auto* installed = juce::LocalisedStrings::getCurrentMappings();
    std::unique_ptr<juce::LocalisedStrings> kept (installed != nullptr ? new juce::LocalisedStrings (*installed) : nullptr);
    struct Case
    {
        const char* stored;
        const char* chinese;
        const char* japanese;
    };
    // Rows cover whole names, names with an argument and lists joined by "&". A word without a
    // translation stays as it is inside the translated frame, as in "Paste Unknown", and a name
    // that matches nothing, such as "Step 12", comes back unchanged. The empty name stays empty.
    const Case cases[] {
        { "Delete Chord Block", "删除和弦块", "コードブロックを削除" },
        { "Change Riffer's Tempo", "更改乐句速度", "リフのテンポを変更" },
        { "Apply CC Preset - Hold", "应用控制器预设 - 保持", "CCプリセットを適用 - ホールド" },
        { "Apply CC Preset - Bend+Release", "应用控制器预设 - 弯音+释放", "CCプリセットを適用 - ベンド+リリース" },
        { "Move 7.Volume CC Points", "移动7.Volume控制点", "7.Volume CCポイントを移動" },
        { "Change Velocity CC Value", "更改力度控制器数值", "ベロシティ CCの値を変更" },
        { "Quantize Notes & Strum Note Off", "量化音符、扫弦结束", "ノート、ストロークのノートオフをクオンタイズ" },
        { "Delete Notes & Chords & Strums & CC", "删除音符、和弦、扫弦、控制器", "ノート、コード、ストローク、CCデータを削除" },
        { "Mute Note & Strum", "静音音符、扫弦", "ノート、ストロークをミュート" },
        { "Change Timesignature to 7/8", "拍号改为7/8", "拍子を7/8に変更" },
        { "Paste Unknown", "粘贴Unknown", "Unknownを貼り付け" },
        { "Step 12", "Step 12", "Step 12" },
        { "", "", "" },
    };
    for (int language : { 0, 1, 2 })
    {
        ASSERT_TRUE (KSTranslations::install ({}, language));
        for (const auto& c : cases)
        {
            // In language 0 the stored English name is itself the expected text, so the table
            // needs no column for it.
            const char* expected = language == 0 ? c.stored : language == 1 ? c.chinese : c.japanese;
            EXPECT_EQ (UndoRedoEditor::displayName (c.stored), juce::String::fromUTF8 (expected))
                << "language " << language << ": " << c.stored;
        }
    }
    // Hands the copy back to JUCE, which takes ownership; hence release and not get. If nothing
    // was installed before, this passes null and leaves no mappings again.
    juce::LocalisedStrings::setCurrentMappings (kept.release());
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
    // Installs a mapping whose one entry translates a key into an empty string, the case that
    // could make a combo box lose an item.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings ("\"__RiffStrAss\" = \"\"\n", false));
    // The pane works on these values through the pointers in Options, so they have to outlive each
    // pane built in the loop.
    int exportMode = 2, display = 1, sound = 0, velocity = 100, stay = 0;
    bool feedback = false;
    RifferRightPane::Options o { &exportMode, &feedback, &display, &sound, &velocity, &stay };
    // 0, 1 and 2 are the three tabs; 5 stands for a stored value out of range, for which no panel
    // may be visible.
    for (const int tab : { 0, 1, 2, 5 })
    {
        int current = tab;
        RifferRightPane pane (
            &current, &riffer, [] {}, nullptr, [] {}, [] (int) {}, [] {}, [] { return nullptr; }, nullptr, o);
        EXPECT_EQ (pane.getHistoryPanel().isVisible(), tab == 0) << tab;
        EXPECT_EQ (pane.getMidiPanel().isVisible(), tab == 1) << tab;
        EXPECT_EQ (pane.getOptionPanel().isVisible(), tab == 2) << tab;
        auto& exportBox = pane.getOptionPanel().getBox (0);
        // A JUCE combo box does not accept an item with empty text. If the item were dropped, two
        // would remain and the stored index 2 would point past the end, so the untranslated key
        // takes its place.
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
        // Wires the panel to plain members: the cursor is read through a pointer and through the
        // chord lookup, so a test moves it by assigning the variable. Edits are counted by a
        // callback. Message boxes are caught in a queue from before the panel exists, so nothing
        // waits for a user.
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
        // The panel goes first, since it uses the riffer, the selection and the cursor. Answering
        // then stops before the chooser and the box queue it refers to are destroyed, and the riff
        // is emptied before its riffer goes.
        ~MidiPanelFixture()
        {
            panel.reset();
            stopAnsweringPresetLaunches();
            riffer->getRiff().clear();
            riffer.reset();
        }

        // The order matters: the end is changed after the note is made, so its MIDI data is
        // rebuilt before the note joins the riff. The strings are then rebuilt over the riff's
        // whole length, so the new note counts beside those already there. Strings are numbered
        // from 0 and the velocity is 100.
        std::shared_ptr<KSRiffToneNote> addTone (int string, int fret, int begin, int end)
        {
            auto n = riffer->makeToneNoteOnString (*riffer, begin, 100, string, fret);
            n->end = end;
            n->rebuildMidi();
            riffer->getRiff().addNote (n);
            riffer->getRiff().rebuildAllStrings ({ 0, riffer->getLengthInTicks() });
            return n;
        }

        // The current index is the number of applied steps, so the last applied one sits just
        // below it. With nothing applied the index would be -1, and an empty name is returned.
        juce::String lastName()
        {
            auto* edit = riffer->getEditManager();
            const int i = edit->getCurrentTransactionIndex() - 1;
            return i >= 0 ? edit->getTransactionName (i) : juce::String();
        }

        // Members are destroyed from the bottom up: the JUCE initialiser stands first so that it
        // outlives everything, and the panel last so that nothing it uses dies before it.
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

// The chord-type, note-count, style and velocity-variation boxes draw their
// text from 12 px in; the root and stretch-factor boxes keep it centred.
TEST (MidiPanel, BoxTextsStartAfterTheInsetOrSitCentred)
{
    MidiPanelFixture f;
    auto& p = *f.panel;
    const struct
    {
        juce::ComboBox& box;
        bool left;
    } rows[] = { { p.getChordTypeBox(), true },   { p.getNoteCountBox(), true },         { p.getStyleBox(), true },
                 { p.getVelocityVariationBox(), true }, { p.getRootBox(), false }, { p.getStretchFactorBox(), false } };
    for (const auto& r : rows)
    {
        const auto& name = r.box.getComponentID();
        // An empty box would leave no ink and make the position checks meaningless, so the text is
        // required first.
        ASSERT_FALSE (r.box.getText().isEmpty()) << name;
        const auto ink = KitTestPictures::inkBounds (KSGuiHarness::render (r.box));
        ASSERT_FALSE (ink.isEmpty()) << name;
        if (r.left)
        {
            // The extra two pixels allow for the space a glyph leaves at its own left side.
            EXPECT_GE (ink.getX(), 12) << name;
            EXPECT_LE (ink.getX(), 14) << name << ": the text starts at the inset";
        }
        else
        {
            // Centred in the part left of the arrow.
            const int right = r.box.getWidth() - dynamic_cast<KSSimpleCustomComboBox&> (r.box).backgroundImage.getWidth() / 2;
            // Compares the gap left of the ink with the gap between the ink and the start of the
            // arrow part, allowing 2 px. Ink from 30 to 71 with the arrow part starting at 100
            // gives 30 against 29 and passes.
            EXPECT_LE (std::abs (ink.getX() - (right - ink.getRight())), 2) << name;
        }
    }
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
        // Set without notification, because humanize is called directly below and reads the
        // sliders itself.
        f.panel->getTimeSwingSlider().setValue (c.time, juce::dontSendNotification);
        f.panel->getVelocitySwingSlider().setValue (c.velocity, juce::dontSendNotification);
        const int steps = f.riffer->getEditManager()->getNumTransactions();
        f.panel->humanize();
        if (c.name == nullptr)
        {
            // With both amounts at zero there must be no empty step in the history and no edit
            // reported.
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
    // The refused call leaves the amount standing, so the user can select something and press
    // again without setting it anew.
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
        // Multiplying before dividing keeps the integer result exact where the ratio is a
        // fraction; dividing 1 by 2 first would give 0.
        EXPECT_EQ (n->begin, 1920 * MidiPanel::stretchRatios[i][0] / MidiPanel::stretchRatios[i][1]) << i;
        EXPECT_EQ (f.edits, 1);
    }
    {
        MidiPanelFixture f;
        // The note ends exactly at the end of bar four. Doubled, its end is 15360, which is eight
        // bars of 1920, and one more is added, so the riff grows from 4 to 9.
        f.addTone (2, 3, 7680 - 480, 7680);
        f.riffer->setMeasureCount (4);
        f.panel->getStretchFactorBox().setSelectedItemIndex (5, juce::dontSendNotification);
        f.panel->timeStretch();
        EXPECT_EQ (f.riffer->getMeasureCount(), 9) << "7680 x 2 / 1920 + 1";
    }
    MidiPanelFixture f;
    f.riffer->setMeasureCount (200);
    // The note ends at 288480; doubled that is 576960, in the 301st bar. The refusal must come
    // before anything is moved, so no step appears and one message box explains it.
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
    // The cursor is still at 0, outside the block from 1920 to 3840, so the root comes from the
    // riff's key.
    f.panel->updateFromSelection (false);
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), 2) << "the riff's key";
    f.panel->getRootBox().setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_EQ (f.panel->getPanelChord().root, 5);
    // Passing true keeps the root the user picked, where the call with false above took the key.
    f.panel->updateFromSelection (true);
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), 5) << "no block: the user's root survives";

    f.cursor = 2000;
    // The panel notices a moved cursor by its timer, so the test has to start it and pump
    // messages; assigning the cursor alone changes nothing on screen.
    f.panel->setTimerRunning (true);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! f.panel->getRootBox().isEnabled(); }, 2000));
    EXPECT_FALSE (f.panel->getChordTypeBox().isEnabled());
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), block->chord.root);
    EXPECT_EQ (f.panel->getChordTypeBox().getSelectedItemIndex(), block->chord.type);
    EXPECT_EQ (f.panel->getPanelChord().type, block->chord.type);
    EXPECT_EQ (f.panel->getPanelChord().root, block->chord.root);

    // Past the block's end. Leaving the block restores the key, 2, and not the 5 chosen before the
    // block was entered.
    f.cursor = 5000;
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return f.panel->getRootBox().isEnabled(); }, 2000));
    EXPECT_TRUE (f.panel->getChordTypeBox().isEnabled());
    EXPECT_EQ (f.panel->getRootBox().getSelectedItemIndex(), 2) << "back to the key";
    EXPECT_EQ (f.panel->getPanelChord().variation, 3) << "user frets: no voicing";
    // From here on updates come from direct calls only, so a late tick cannot interfere with the
    // checks below.
    f.panel->setTimerRunning (false);

    // A user-fret chord shows "User".
    block->chord.type = 41;
    f.cursor = 2000;
    f.panel->updateFromSelection (false);
    EXPECT_FALSE (f.panel->getChordTypeBox().isEnabled());
    // The items cover types 0 to 40, so type 41 has none. The box must show it as text without
    // gaining an item the user could choose.
    ASSERT_EQ (f.panel->getChordTypeBox().getNumItems(), 41) << "User is no item";
}

//==============================================================================
// The dice.
namespace
{
    // Draws from a script; past its end, a rising count that keeps any pick moving.
    struct ScriptedDraws
    {
        std::vector<uint32_t> values;
        size_t taken = 0;
        // taken goes on counting after the script has run out, so it is both the next filler value
        // and the total number of draws. After a script of five values the next draw returns 5; an
        // empty script gives 0, 1, 2 and so on.
        uint32_t operator()() { return taken < values.size() ? values[taken++] : (uint32_t) taken++; }
    };

    // The process generator's sequence from its seeds, skipped ahead.
    struct SeededDraws
    {
        // Keeps its own copy of the generator's three state words, so drawing here does not move
        // the shared generator. A skip of 7 throws away seven draws, which gives another stretch
        // of the same sequence.
        explicit SeededDraws (int skip = 0)
        {
            for (int i = 0; i < skip; ++i)
                (*this)();
        }
        uint32_t operator()() { return KSRandom::step (x, y, z); }
        uint32_t x = KSRandom::seedX, y = KSRandom::seedY, z = KSRandom::seedZ;
    };

    // The list starts with string 0, and -1 marks a string that is not played. It must not be
    // longer than the chord's fret array, since nothing checks the count.
    KSChord chordWithFrets (std::initializer_list<int> frets)
    {
        KSChord c (4, KSChord::userType);
        int s = 0;
        for (int f : frets)
            c.frets[s++] = f;
        return c;
    }

    // The chord is marked as coming from a block, so no draw is spent on a variation and a script
    // starts directly with the figure's own draws. Bar 1 is the second bar, which begins at tick
    // 1920 in 4/4.
    DiceInputs diceInputs (int style, int noteCountId, const KSChord& chord)
    {
        DiceInputs in;
        in.style = style;
        in.noteCountId = noteCountId;
        in.chord = chord;
        in.chordFromBlock = true;
        in.insertVelocity = 100;
        in.bar = 1;
        return in;
    }
}

// The table pins the fallbacks as well as the matches. A meter without a pattern of its own uses
// plain 4/4, even when triplets are asked for, as 1/4 shows. 7/8 shares the 7/4 pattern, while 6/8
// and 6/4 stay apart.
TEST (Dice, PatternsByMeter)
{
    const struct
    {
        int numerator, denominator;
        bool triplet;
        const char* pattern;
    } cases[] = { { 2, 4, false, "2/4" },  { 3, 4, false, "3/4" },   { 3, 4, true, "3/4Tri" }, { 4, 4, false, "4/4" },
                  { 4, 4, true, "4/4Tri" }, { 5, 4, false, "5/4" },  { 6, 8, false, "6/8" },   { 6, 4, false, "6/4" },
                  { 7, 8, false, "7/4" },   { 8, 4, false, "8/4" }, { 8, 4, true, "8/4Tri" }, { 9, 4, false, "4/4" },
                  { 1, 4, true, "4/4" } };
    for (const auto& c : cases)
        EXPECT_STREQ (dicePatternNames[dicePatternFor (c.numerator, c.denominator, c.triplet)], c.pattern)
            << c.numerator << "/" << c.denominator << (c.triplet ? " triplet" : "");
    for (int p = 0; p < 11; ++p)
        EXPECT_EQ (isTripletDicePattern (p), juce::String (dicePatternNames[p]).contains ("Tri")) << p;
}

// "Random" draws the count first: 6 notes for 64 of the 168 draws.
TEST (Dice, RandomNoteCount)
{
    const struct
    {
        // The draw is reduced modulo 168, so 194 counts as 26. Draws 26 to 89 give 6 notes, which
        // are the 64 values; the rows on either side, 25 and 90, pin the edges of that range.
        uint32_t draw;
        int notes;
    } cases[] = { { 0, 1 }, { 25, 5 }, { 26, 6 }, { 89, 6 }, { 90, 7 }, { 167, 16 }, { 168 + 26, 6 } };
    for (const auto& c : cases)
    {
        ScriptedDraws draws { { c.draw } };
        auto in = diceInputs (0, 17, chordWithFrets ({ 0, 2, 2, 1, 0, 0 }));
        EXPECT_EQ (makeDiceFigure (in, std::ref (draws)).wanted, c.notes) << c.draw;
    }
    int six = 0;
    // Goes once through all 168 remainders, so the result is an exact count and not a statistical
    // estimate.
    for (uint32_t d = 0; d < 168; ++d)
    {
        ScriptedDraws draws { { d } };
        six += makeDiceFigure (diceInputs (0, 17, chordWithFrets ({ 0, 2, 2, 1, 0, 0 })), std::ref (draws)).wanted == 6 ? 1 : 0;
    }
    EXPECT_EQ (six, 64);
}

// Draw by draw, as the rules read: the first note on the lowest string at
// the bar's start, inner strings at 70 %, each note held to the next on its
// string or the bar's end; strums by step, string ranges by velocity, the
// beat group's later stroke turned up.
TEST (Dice, ScriptedFigures)
{
    const auto chord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
    {
        // 4/4 Arp1, two notes: unused draw, velocity; string 7 % 6 = 1, step
        // 200 of 640 = step 4, velocity.
        ScriptedDraws draws { { 999, 5, 7, 200, 5 } };
        const auto f = makeDiceFigure (diceInputs (0, 2, chord), std::ref (draws));
        // Checking the number of draws fixes their order too: one more or one less would shift the
        // meaning of every value after it.
        EXPECT_EQ (draws.taken, 5u);
        EXPECT_EQ (f.steps, 16);
        EXPECT_EQ (f.stepTicks, 120);
        ASSERT_EQ (f.notes.size(), 2u);
        // The second note sits on step 4, so it begins at 1920 + 4 x 120 = 2400. No later note
        // shares a string with either, so both last until the bar ends at 3840. String 1 is an
        // inner string and gets 70 of the 100.
        const DiceNote expected[] { { 1920, 3840, 0, 0, 100 }, { 1920 + 480, 3840, 1, 2, 70 } };
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (f.notes[(size_t) i].begin, expected[i].begin) << i;
            EXPECT_EQ (f.notes[(size_t) i].end, expected[i].end) << i;
            EXPECT_EQ (f.notes[(size_t) i].string, expected[i].string) << i;
            EXPECT_EQ (f.notes[(size_t) i].fret, expected[i].fret) << i;
            EXPECT_EQ (f.notes[(size_t) i].velocity, expected[i].velocity) << i;
        }
    }
    {
        // A third note on string 0 at step 8 (400 of 640), after string 1 at
        // step 4: the first note now ends where it begins.
        ScriptedDraws draws { { 0, 0, 1, 200, 0, 0, 400, 0 } };
        // Two draws serve the first note and three each of the others: string, step and velocity.
        // The third note's 400 picks step 8, which begins at 1920 + 960 = 2880.
        const auto f = makeDiceFigure (diceInputs (0, 3, chord), std::ref (draws));
        EXPECT_EQ (draws.taken, 8u);
        ASSERT_EQ (f.notes.size(), 3u);
        EXPECT_EQ (f.notes[0].end, 1920 + 8 * 120) << "held to the next note on its string";
        EXPECT_EQ (f.notes[2].begin, 1920 + 8 * 120);
        EXPECT_EQ (f.notes[2].end, 3840);
    }
    {
        // One played string: every later note is refused beside the first
        // until the 101st attempt forces it in.
        ScriptedDraws draws;
        const auto f = makeDiceFigure (diceInputs (0, 2, chordWithFrets ({ -1, -1, 3, -1, -1, -1 })), std::ref (draws));
        ASSERT_EQ (f.notes.size(), 2u);
        // Two draws for the first note and three for each of the 101 attempts, 305 in all. Without
        // a limit on the attempts, a chord with one string would never finish.
        EXPECT_EQ (draws.taken, 2u + 101u * 3u);
        EXPECT_EQ (f.notes[0].string, 2);
        EXPECT_EQ (f.notes[1].string, 2);
    }
    {
        // 4/4 Strum1, V 10: base 15 % 21 + 90 = 105. Step 0 down (draw 2:
        // c 0, loud: all strings); step 10 of 505 = step 2, 84, down (draw 1:
        // c 1, 64..95 on six strings: skip 1, keep 5), then turned up by its
        // beat group.
        ScriptedDraws draws { { 15, 2, 10, 1 } };
        auto in = diceInputs (2, 2, chord);
        in.velocityVariation = 10;
        const auto f = makeDiceFigure (in, std::ref (draws));
        EXPECT_EQ (draws.taken, 4u);
        ASSERT_EQ (f.strums.size(), 2u);
        // The values stand for begin, velocity, type, turned up, low and high. low and high lie
        // just outside the strings that sound: -1 and 6 take in all six.
        const DiceStrum expected[] { { 1920, 105, 0, false, -1, 6 }, { 1920 + 240, 84, 0, true, 0, 5 } };
        for (int i = 0; i < 2; ++i)
        {
            const auto& s = f.strums[(size_t) i];
            EXPECT_EQ (s.begin, expected[i].begin) << i;
            EXPECT_EQ (s.velocity, expected[i].velocity) << i;
            EXPECT_EQ (s.type, expected[i].type) << i;
            EXPECT_EQ (s.turnedUp, expected[i].turnedUp) << i;
            EXPECT_EQ (s.low, expected[i].low) << i;
            EXPECT_EQ (s.high, expected[i].high) << i;
        }
    }
    {
        // An up stroke on step 5 draws nothing for its strings: 73 keeps the top four.
        ScriptedDraws draws { { 15, 2, 110 } };
        auto in = diceInputs (2, 2, chord);
        in.velocityVariation = 10;
        const auto f = makeDiceFigure (in, std::ref (draws));
        // The script ends after the step draw: 15 for the velocity, 2 for the first stroke and 110
        // for the step. An up stroke that drew for its strings would make this 4. Low 1 and high 6
        // leave strings 2 to 5.
        EXPECT_EQ (draws.taken, 3u);
        ASSERT_EQ (f.strums.size(), 2u);
        EXPECT_EQ (f.strums[1].type, 1);
        EXPECT_EQ (f.strums[1].velocity, 73);
        EXPECT_EQ (f.strums[1].low, 1);
        EXPECT_EQ (f.strums[1].high, 6);
    }
}

// Bars the tables do not cover, chords without strings and a row without
// weights end with what can be placed.
TEST (Dice, EdgesEndCleanly)
{
    const auto chord = chordWithFrets ({ 0, 2, 2, 1, 0, 0 });
    for (const int numerator : { 9, 11 })
        for (const bool triplet : { false, true })
            for (int style = 0; style < 4; ++style)
            {
                // Sixteen are asked for so that the number of weighted steps, not the request,
                // limits the figure. The grid has 4 steps to a beat, or 3 with triplets, so 9
                // beats give 36 or 27.
                auto in = diceInputs (style, 16, chord);
                in.numerator = numerator;
                in.tripletGrid = triplet;
                in.ticksPerBar = numerator * 480;
                SeededDraws draws (numerator + style);
                const auto f = makeDiceFigure (in, std::ref (draws));
                EXPECT_EQ (f.steps, numerator * (triplet ? 3 : 4));
                EXPECT_EQ ((int) (f.notes.size() + f.strums.size()), f.available) << "every weighted step, no more";
                for (const auto& n : f.notes)
                    EXPECT_LT (n.begin, in.ticksPerBar * 2);
            }
    const auto none = chordWithFrets ({ -1, -1, -1, -1, -1, -1 });
    {
        ScriptedDraws draws;
        const auto f = makeDiceFigure (diceInputs (0, 8, none), std::ref (draws));
        EXPECT_TRUE (f.notes.empty());
        // An arpeggio without a playable string has to give up before it draws, or it would search
        // for a string for ever.
        EXPECT_EQ (draws.taken, 0u);
    }
    {
        SeededDraws draws;
        const auto f = makeDiceFigure (diceInputs (3, 8, none), std::ref (draws));
        ASSERT_FALSE (f.strums.empty());
        for (const auto& s : f.strums)
        {
            // Strums are still made for a chord without strings, and their range stays fully open.
            EXPECT_EQ (s.low, -1);
            EXPECT_EQ (s.high, 6);
        }
    }
    // All weights are zero, so no step can be picked by weight. The first stroke is placed without
    // that pick and is all that remains; the loop runs an arpeggio style and a strum style.
    const int zeros[diceStepsPerRow] {};
    for (int style : { 0, 2 })
    {
        auto in = diceInputs (style, 16, chord);
        in.stepWeights = zeros;
        SeededDraws draws;
        const auto f = makeDiceFigure (in, std::ref (draws));
        EXPECT_EQ (f.notes.size() + f.strums.size(), 1u) << "only the first step";
    }
}

// Over many draw offsets: velocities stay 1..127, no step twice, every note
// ends at the next note on its string or at the bar's end, 6/8 arpeggios on
// 120-tick steps and strums on 60-tick steps in the first half.
TEST (Dice, InvariantsOverManyDraws)
{
    const KSChord chords[] { chordWithFrets ({ 0, 2, 2, 1, 0, 0 }), chordWithFrets ({ -1, 0, 2, 2, 2, 0 }),
                             chordWithFrets ({ 3, -1, 0, 0, 3, -1 }) };
    const struct
    {
        int numerator, denominator;
        bool triplet;
    } meters[] = { { 4, 4, false }, { 4, 4, true }, { 6, 8, false }, { 3, 4, true }, { 7, 4, false }, { 8, 4, true } };
    // Six meters, four styles and forty offsets make 960 figures. The offset also varies the note
    // count, including the random one, as well as the chord, the base velocity and the source of
    // the chord.
    for (const auto& m : meters)
        for (int style = 0; style < 4; ++style)
            for (int offset = 0; offset < 40; ++offset)
            {
                auto in = diceInputs (style, 1 + offset % 17, chords[offset % 3]);
                in.numerator = m.numerator;
                in.denominator = m.denominator;
                in.tripletGrid = m.triplet;
                // A quarter is 480 ticks, so a whole note is 1920: 6/8 gives 6 x 240 = 1440 ticks
                // to the bar and 7/4 gives 3360.
                in.ticksPerBar = m.numerator * (1920 / m.denominator);
                // Base velocities near both ends, together with a variation of 50, would leave the
                // range 1 to 127 if the result were not limited.
                in.insertVelocity = offset % 2 == 0 ? 127 : 3;
                in.velocityVariation = 50;
                in.chordFromBlock = offset % 4 == 0;
                if (! in.chordFromBlock)
                    in.chord = KSChord (offset % 12, offset % 41);
                SeededDraws draws (offset * 7);
                const auto f = makeDiceFigure (in, std::ref (draws));
                const auto where = [&] {
                    return juce::String (m.numerator) + "/" + juce::String (m.denominator) + (m.triplet ? "T" : "") + " style "
                         + juce::String (style) + " offset " + juce::String (offset);
                };
                const int barStart = in.ticksPerBar, barEnd = 2 * in.ticksPerBar;
                std::set<int> begins;
                for (const auto& n : f.notes)
                {
                    EXPECT_TRUE (n.velocity >= 1 && n.velocity <= 127) << where();
                    EXPECT_TRUE (begins.insert (n.begin).second) << where();
                    EXPECT_GE (n.begin, barStart) << where();
                    EXPECT_GT (n.end, n.begin) << where();
                    // Works out the end anew from the finished figure: the nearest later begin on
                    // the same string, or the bar's end if there is none. The notes need not be in
                    // any order for this.
                    int expectedEnd = barEnd;
                    for (const auto& o : f.notes)
                        if (o.string == n.string && o.begin > n.begin)
                            expectedEnd = std::min (expectedEnd, o.begin);
                    EXPECT_EQ (n.end, expectedEnd) << where();
                    // Compared with the figure's chord and not the input's, because off a block
                    // the figure first draws a variation and its frets can differ.
                    EXPECT_EQ (n.fret, f.chord.frets[n.string]) << where();
                    if (f.pattern == 3)
                    {
                        EXPECT_EQ ((n.begin - barStart) % 120, 0) << where();
                    }
                }
                for (const auto& s : f.strums)
                {
                    EXPECT_TRUE (s.velocity >= 1 && s.velocity <= 127) << where();
                    EXPECT_TRUE (begins.insert (s.begin).second) << where();
                    EXPECT_LT (s.low, s.high) << where();
                    if (f.pattern == 3)
                    {
                        EXPECT_LT (s.begin - barStart, in.ticksPerBar / 2) << where();
                    }
                }
                // A figure may hold fewer than wanted, when the steps run out, but not more, and
                // at least one stroke has to be there.
                EXPECT_LE ((int) begins.size(), f.wanted) << where();
                EXPECT_FALSE (begins.empty()) << where();
                if (! in.chordFromBlock)
                {
                    EXPECT_TRUE (f.chord.variation >= 0 && f.chord.variation <= 2) << where();
                }
            }
}

// The button: the bar under the cursor gets exactly the figure that the
// process generator's next draws make, in one "Dice Generation" step that
// one undo takes back; the chord block stays, the other bars too.
TEST (MidiPanel, DiceFillsTheCursorBarInOneStep)
{
    // Styles 0 and 1 write notes, styles 2 and 3 write strum blocks, so the checks below split at
    // 2.
    for (int style = 0; style < 4; ++style)
    {
        MidiPanelFixture f;
        auto& riff = f.riffer->getRiff();
        // One note each in bars 0, 1 and 2, plus a strum and a chord block in bar 1. The cursor at
        // 2020 selects bar 1, so its content may be replaced while the outer notes and the chord
        // block have to survive.
        const auto before = f.addTone (1, 2, 0, 480);
        const auto inside = f.addTone (3, 2, 1920 + 240, 1920 + 960);
        const auto after = f.addTone (2, 0, 3840, 4000);
        auto old = f.riffer->makeStrumBlock (*f.riffer, 0, 30, 90, 0, 0, 0, 1920 + 1200);
        riff.addStrumBlock (old);
        auto chordBlock = f.riffer->makeChordBlock (0, 7, 7, { 1920, 3840 });
        riff.addChordBlock (chordBlock);
        f.cursor = 1920 + 100;
        f.panel->updateFromSelection (false);
        ASSERT_FALSE (f.panel->getChordTypeBox().isEnabled()) << "the block's chord";
        f.panel->getStyleBox().setSelectedItemIndex (style, juce::sendNotificationSync);
        f.panel->getNoteCountBox().setSelectedId (8, juce::sendNotificationSync);
        f.panel->getVelocityVariationBox().setSelectedItemIndex (2, juce::sendNotificationSync);
        const auto notesBefore = riff.collectAllNotes().size();
        const int steps = f.riffer->getEditManager()->getNumTransactions();

        DiceInputs in;
        in.style = style;
        in.noteCountId = 8;
        // Has to match the third item chosen in the velocity box above, as the note count 8
        // matches the chosen id; otherwise the prediction and the panel would use different
        // ranges.
        in.velocityVariation = 10;
        in.insertVelocity = f.riffer->generation.baseVelocity;
        in.chord = chordBlock->chord;
        in.chordFromBlock = true;
        in.bar = 1;
        SeededDraws seeded;
        const auto expected = makeDiceFigure (in, std::ref (seeded));
        // The prediction above drew from a private copy. Resetting the shared generator just
        // before the click makes the panel start at the same draw, so nothing that draws may be
        // put between the two.
        KSRandom::reseed();
        f.panel->getDiceButton().triggerClick();
        KSGuiHarness::pumpMessages();

        EXPECT_EQ (f.riffer->getEditManager()->getNumTransactions(), steps + 1);
        EXPECT_EQ (f.lastName(), "Dice Generation");
        std::vector<std::pair<int, int>> inBar;
        for (const auto& n : riff.collectAllNotes())
            if (n->begin >= 1920 && n->begin < 3840)
                inBar.push_back ({ n->begin, n->getStringIndex() });
        std::vector<std::pair<int, int>> blocks;
        for (const auto& b : riff.getStrumBlocks())
            blocks.push_back ({ b->begin, b->velocity });
        if (style < 2)
        {
            ASSERT_EQ (inBar.size(), expected.notes.size()) << style;
            // The riff and the figure list their notes in different orders, so both sides are
            // sorted before they are compared.
            std::sort (inBar.begin(), inBar.end());
            std::vector<std::pair<int, int>> wanted;
            for (const auto& n : expected.notes)
                wanted.push_back ({ n.begin, n.string });
            std::sort (wanted.begin(), wanted.end());
            EXPECT_EQ (inBar, wanted) << style;
            EXPECT_TRUE (blocks.empty()) << "the bar's strum went";
        }
        else
        {
            std::vector<std::pair<int, int>> wanted;
            for (const auto& s : expected.strums)
                wanted.push_back ({ s.begin, s.velocity });
            std::sort (wanted.begin(), wanted.end());
            // The riff's blocks are compared without sorting, so this also checks that the riff
            // keeps them ordered by their begin.
            EXPECT_EQ (blocks, wanted) << style;
            // Written as i + 1 < size because size is unsigned: size - 1 would wrap round on an
            // empty list.
            for (size_t i = 0; i + 1 < riff.getStrumBlocks().size(); ++i)
                EXPECT_LE (riff.getStrumBlocks()[i]->end, riff.getStrumBlocks()[i + 1]->begin) << "no overlaps";
            for (const auto& b : riff.getStrumBlocks())
                EXPECT_EQ (b->chord.root, chordBlock->chord.root);
        }
        EXPECT_EQ (riff.findChordBlockAt (2000), chordBlock);
        // A string's track is firstStringTrack plus the string number. Comparing pointers shows
        // that the very note added above is still there, not an equal copy.
        EXPECT_EQ (riff.getTrack (RiffLimits::firstStringTrack + 1).findNoteAt (0), before) << "bar 0 kept";
        EXPECT_EQ (riff.getTrack (RiffLimits::firstStringTrack + 2).findNoteAt (3840), after) << "bar 2 kept";

        ASSERT_TRUE (f.riffer->getEditManager()->undo());
        EXPECT_EQ (riff.collectAllNotes().size(), notesBefore);
        // Undo brings back the same note object, and below the same strum block, so pointers held
        // from before the dice stay good.
        EXPECT_EQ (riff.getTrack (RiffLimits::firstStringTrack + 3).findNoteAt (1920 + 240), inside);
        ASSERT_EQ (riff.getStrumBlocks().size(), 1u);
        EXPECT_EQ (riff.getStrumBlocks()[0], old);
    }
}

// Without a block under the cursor the panel's chord gets a drawn variation
// first; the bar clamps to the riff's last.
TEST (MidiPanel, DiceDrawsAVariationOffBlocks)
{
    MidiPanelFixture f;
    f.riffer->setMeasureCount (2);
    // Tick 13440 is the start of bar 7, but the riff has two bars, so the dice have to fall back
    // to bar 1, the value given to the prediction below.
    f.cursor = 1920 * 7;
    f.panel->getStyleBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    f.panel->getNoteCountBox().setSelectedId (4, juce::sendNotificationSync);
    ASSERT_TRUE (f.panel->getChordTypeBox().isEnabled());
    DiceInputs in;
    in.style = 0;
    in.noteCountId = 4;
    in.velocityVariation = f.panel->getVelocityVariationBox().getText().getIntValue();
    in.insertVelocity = f.riffer->generation.baseVelocity;
    // Taken before the dice run, as the panel would pass it. chordFromBlock is left at its default
    // here, so the prediction draws a variation before its notes.
    in.chord = f.panel->getPanelChord();
    in.bar = 1;
    SeededDraws seeded;
    const auto expected = makeDiceFigure (in, std::ref (seeded));
    KSRandom::reseed();
    f.panel->diceGenerate();
    std::vector<int> begins;
    for (const auto& n : f.riffer->getRiff().collectAllNotes())
        begins.push_back (n->begin);
    std::sort (begins.begin(), begins.end());
    std::vector<int> wanted;
    for (const auto& n : expected.notes)
        wanted.push_back (n.begin);
    std::sort (wanted.begin(), wanted.end());
    EXPECT_EQ (begins, wanted);
    // Stops here if the figure is empty, since front() on an empty vector is undefined. The first
    // note stands at the bar's start, so 1920 names the bar that was filled.
    ASSERT_FALSE (wanted.empty());
    EXPECT_EQ (wanted.front(), 1920) << "the riff's last bar";
}

// The right pane's work on the message thread while the audio thread renders
// the playing riff with the metronome on: metronome changes, the dice,
// humanize and chord previews started and stopped. Every click word read
// meanwhile is whole; another thread drawing from the shared generator runs
// alongside; the audio thread makes no heap call.
TEST_F (RiffPage, RightPaneWorksWhileTheAudioThreadPlays)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    // The stored state opens the pane on its MIDI tab together with the page, so no button has to
    // be clicked first.
    list().riffRightPanelIndex = 1;
    list().riffRightPanelVisible = true;
    auto& p = page();
    KSGuiHarness::pumpMessages();
    auto* pane = dynamic_cast<RifferRightPane*> (p.getRiffViewer().getRightPane());
    ASSERT_NE (pane, nullptr);
    auto& midi = pane->getMidiPanel();
    auto& options = pane->getOptionPanel();

    AudioThreadStandIn audio (*processor);
    processor->setParameterNotifying (35, 1.0f, false);
    processor->setParameterNotifying (KFGParameterList::rifferPlayToggle, 1.0f, false);
    ASSERT_TRUE (audio.renderBlocks (4));

    // Shared between the watcher and the test's own thread, hence atomic. A failure is counted
    // there and checked after the join, which keeps the expectations on one thread.
    std::atomic<bool> stop { false };
    std::atomic<int> brokenWords { 0 }, draws { 0 };
    const int note = RifferOptionPanel::metronomeNoteForSound (1);
    std::thread watcher ([&] {
        while (! stop)
        {
            const uint32_t word = riffer().getClickWord();
            // A word is either 0 or a complete message: 9 in the upper half of the low byte, the
            // note in bits 8 to 15 and the velocity in bits 16 to 23. With note 90 and velocity
            // 127 it reads 0x7f5a9 plus the low digit. A mix of two writes would break the
            // pattern.
            if (word != 0 && ((word & 0xf0u) != 0x90u || ((word >> 8) & 0xffu) != (uint32_t) note))
                ++brokenWords;
            (void) KSRandom::next();
            ++draws;
        }
    });
    // A failed assertion below still ends the watcher before it goes.
    const struct Joiner
    {
        // A failed ASSERT returns from the test at once, and destroying a std::thread that is
        // still joinable ends the process. Being declared after the watcher, this is destroyed
        // before it and stops and joins it. After the normal join below, joinable() is false and
        // nothing is joined twice.
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } joiner { stop, watcher };
    // The watcher runs through all of what follows, however late a loaded
    // machine starts it.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return draws.load() > 0; }, 20000));

    for (const int velocity : { 20, 127, 64 })
    {
        // The slider is set silently and its handler called by hand. Blocks are rendered after the
        // change, so the audio side runs with the new word before it is checked.
        options.getVelocitySlider().setValue (velocity, juce::dontSendNotification);
        options.sliderValueChanged (&options.getVelocitySlider());
        options.getBox (2).setSelectedItemIndex (0, juce::sendNotificationSync);
        ASSERT_TRUE (audio.renderBlocks (2));
        EXPECT_EQ ((riffer().getClickWord() >> 16) & 0xffu, (uint32_t) velocity);
    }
    for (int style = 0; style < 4; ++style)
    {
        midi.getStyleBox().setSelectedItemIndex (style, juce::sendNotificationSync);
        // Rewrites a bar of the riff while it is being played; the blocks that follow let the
        // audio thread meet the new content before the next style replaces it.
        midi.diceGenerate();
        ASSERT_TRUE (audio.renderBlocks (4));
    }
    // Humanize does nothing without a selection, so a note is added and selected first.
    auto n = addTone (2, 3, 0, 480);
    selection().replaceWith (n);
    midi.getTimeSwingSlider().setValue (20, juce::dontSendNotification);
    midi.getVelocitySwingSlider().setValue (20, juce::dontSendNotification);
    midi.humanize();
    ASSERT_TRUE (audio.renderBlocks (4));
    for (int i = 0; i < 3; ++i)
    {
        // Starting and stopping are requests that the audio side takes up while it renders, so
        // blocks are rendered before the running state is checked each time.
        riffer().previewChord (midi.getPanelChord());
        ASSERT_TRUE (audio.renderBlocks (3));
        EXPECT_TRUE (riffer().isChordPreviewRunning());
        riffer().stopChordPreview (0, 0);
        ASSERT_TRUE (audio.renderBlocks (3));
        EXPECT_FALSE (riffer().isChordPreviewRunning());
    }
    // The watcher is stopped and joined before the totals are read, so they can no longer change.
    // A count of 0 broken words says something only because draws shows that the loop ran.
    stop = true;
    watcher.join();
    EXPECT_EQ (brokenWords.load(), 0);
    EXPECT_GT (draws.load(), 0);
    // Covers all the blocks rendered above. Memory for edits therefore has to be obtained and
    // released on the message thread.
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    processor->setParameterNotifying (KFGParameterList::rifferPlayToggle, 0.0f, false);
    processor->setParameterNotifying (35, 0.0f, false);
}

// The page with a riff in both view modes and each tab of the right pane, in
// English and Chinese: the tabs' texts come from the language file, and the
// pictures are kept for review.
TEST_F (RiffPage, RightPaneInBothLanguages)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (const int language : { 0, 1 })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        startProcessor();
        list().riffRightPanelVisible = true;
        list().riffCCVisible = true;
        list().riffRightPanelIndex = 0;
        auto& p = page();
        editor->setSize (1440, 900);
        // Eight notes, one per beat, fill the first two bars. The last has i = 7: string 1, fret
        // 6, from 3360 to 3760.
        for (int i = 0; i < 8; ++i)
            addTone (i % 6, 3 + i % 4, i * 480, i * 480 + 400);
        // One strum of each type in the third bar, under a chord block that spans that bar, so the
        // pictures show notes, strums and a chord side by side.
        addStrum (0, 1920 * 2, 1920 * 2 + 480);
        addStrum (1, 1920 * 2 + 960, 1920 * 2 + 1440);
        riffer().getRiff().addChordBlock (riffer().makeChordBlock (4, 9, 9, { 1920 * 2, 1920 * 3 }));
        // The elements went straight into the riff, past the page, so the page has to be told to
        // read it again before pictures are taken.
        p.updateFromRiff();
        KSGuiHarness::pumpMessages();
        auto* pane = dynamic_cast<RifferRightPane*> (p.getRiffViewer().getRightPane());
        ASSERT_NE (pane, nullptr);
        EXPECT_EQ (pane->getTabButton (1).getTooltip(), TRANS ("__riffMidiBtn"));
        const juce::String suffix = language == 0 ? "_en" : "_cn";
        for (const int mode : { 0, 1 })
        {
            for (int tab = 0; tab < 3; ++tab)
            {
                pane->getTabButton (tab).triggerClick();
                KSGuiHarness::pumpMessages();
                EXPECT_TRUE (pane->getTabButton (tab).getToggleState());
                pictures ("riff_page_tab" + juce::String (tab) + "_mode" + juce::String (mode) + suffix);
            }
            // Switches the view after the three tabs are done. Two passes switch twice, so the
            // page ends in the mode it started with.
            control<juce::Button> ("riffViewMode")->triggerClick();
            KSGuiHarness::pumpMessages();
        }
        // Closed so that the next pass opens a new page in its own language, and so that none is
        // left open when the language is put back to 0 below.
        closeEditor();
    }
    LocalAppInfo::getInstance().setLanguage (0);
}
