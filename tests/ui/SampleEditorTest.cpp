/*
 * Tests the sample table, first through its free functions and then through the sample editor
 * window. The plain tests feed codes, notes and texts to the lookups, filters and sorting and
 * compare the results with fixed tables. The window tests start a processor, open the editor and
 * press page button 7. They then drive combo boxes, cells and the close button as a user would,
 * pumping messages wherever the window reacts later. Expected rows are worked out from the sample
 * set bar's own zone list, so the table is checked against the data it shows. The window pointer
 * is valid only until the editor or the window closes and must be fetched again after that.
 */
#include "base/ArticulationTables.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "ui/pages/KSSampleEditor.h"

using namespace KSSampleTable;

TEST (SampleTable, FretsPitchTextsAndFilters)
{
    // Root is a MIDI note. For code 91 on string 6, open at 40, root 43 gives fret 3 by
    // subtraction. For harmonic code 18 on the same string the semitones above 40 are looked up
    // instead: 0 gives 12, 7 gives 7, 12 gives 5, 16 gives 9 and 19 gives 3. Root 45 is 5
    // semitones up, an interval without a harmonic here, hence -1.
    struct Fret
    {
        int code, root, fret;
    };
    // Harmonics map their interval to the fret they sound at; sustain and
    // palm mute count from the open string; other codes have none.
    const Fret frets[] { { 18, 40, 12 }, { 18, 47, 7 },  { 18, 52, 5 },  { 18, 56, 9 }, { 18, 59, 3 },
                         { 18, 45, -1 }, { 13, 71, 7 },  { 86, 64, 0 },  { 91, 43, 3 }, { 27, 60, 5 },
                         { 50, 60, -1 }, { 15, 74, 3 } };
    for (const auto& f : frets)
        EXPECT_EQ (fretOfSample (f.code, f.root), f.fret) << f.code << " " << f.root;
    // Codes run in blocks of six, one per string, so 30 is string 6 of the palm-mute block. Code
    // 31 lies just past that block and must give -1 rather than wrap to string 1.
    EXPECT_EQ (stringOf (91), 6);
    EXPECT_EQ (stringOf (13), 1);
    EXPECT_EQ (stringOf (30), 6);
    EXPECT_EQ (stringOf (31), -1);
    EXPECT_EQ (kindOf (25), 2);

    // Octaves are numbered so that note 60 is C3: 40 / 12 is 3, minus 2 gives E1, and 61 gives
    // C#3. The filter reads the same texts back, so both directions have to agree on this.
    EXPECT_EQ (pitchItemText (40), "E1(40)");
    EXPECT_EQ (pitchItemText (88), "E5(88)");
    EXPECT_EQ (pitchItemText (61), "C#3(61)");

    // An empty result means no filtering, which is what both "All" and an empty text give. The
    // comparison for "All" ignores case, as the lower-case "all" passed to the articulation filter
    // shows.
    EXPECT_FALSE (stringFilter ("All"));
    EXPECT_FALSE (stringFilter (""));
    EXPECT_EQ (*stringFilter ("3"), 3);
    EXPECT_FALSE (articulationFilter ("all"));
    EXPECT_EQ (*articulationFilter ("palm mute"), 2);
    EXPECT_EQ (*articulationFilter ("Harmonic"), 1);
    // An unknown name still gives a filter, one holding -1, and not the empty result that would
    // let all rows through.
    EXPECT_EQ (*articulationFilter ("Slide"), -1);
    // The pitch filter accepts the item text with the note in brackets as well as a bare number.
    EXPECT_EQ (*pitchFilter ("E1(40)"), 40);
    EXPECT_EQ (*pitchFilter ("52"), 52);

    // "NumComs": missing, not a number, negative and huge.
    EXPECT_EQ (companionCount ("KeyNotFound", "ZUNO"), 0);
    EXPECT_EQ (companionCount ("keynotfound", "ZUNO"), 0);
    EXPECT_EQ (companionCount ("FileNotFound", "ZUNO"), 0);
    EXPECT_EQ (companionCount ("two", "ZUNO"), 0);
    EXPECT_EQ (companionCount ("-3", "ZUNO"), 0);
    // Huge counts are capped at 64, while text that is no number and negative values fall to 0.
    EXPECT_EQ (companionCount ("99999999999", "ZUNO"), 64);
    EXPECT_EQ (companionCount ("2", "ZUNO"), 2);
    // The second argument decides too: the same "2" that counts as 2 above gives 0 with this name.
    EXPECT_EQ (companionCount ("2", "Morvex"), 0);

    // Tune is limited to 100 at the top and gain to 0 at the bottom. A value inside the range,
    // such as gain 1.5, passes unchanged.
    EXPECT_EQ (clampToColumn (tuneColumn, 130.0), 100.0);
    EXPECT_EQ (clampToColumn (gainColumn, -0.5), 0.0);
    EXPECT_EQ (clampToColumn (gainColumn, 1.5), 1.5);
}

TEST (SampleTable, SortingIsStableOnEveryColumnBothWays)
{
    // Owns the zones for the whole test, because the rows hold raw pointers into it.
    std::vector<std::unique_ptr<KSSampleZone>> owned;
    const float frames[4] {};
    struct Spec
    {
        const char* name;
        int code, root, layer, cycle, tune;
        float gain;
    };
    // Pairs of rows share each key so their order shows the stability.
    const Spec specs[] { { "b", 91, 43, 0, 1, 5, 1.0f },  { "a", 91, 43, 1, 0, -5, 0.5f },
                         { "b", 15, 67, 1, 1, 5, 1.0f },  { "a", 15, 74, 0, 0, -5, 0.5f },
                         { "c", 27, 60, 2, 2, 0, 2.0f } };
    std::vector<Row> rows;
    for (const auto& s : specs)
    {
        KSSampleConfig config;
        config.groupName = s.name;
        config.groupId = (uint32_t) s.code;
        config.rootNote = s.root;
        config.velLayer = s.layer;
        config.cycleIndex = s.cycle;
        owned.push_back (KSSampleZone::createInMemory (frames, 2, 2, config));
        owned.back()->tune = s.tune;
        owned.back()->gain = s.gain;
        // The index is the row's place in the unsorted list. It serves as the row's identity in
        // the digit strings below.
        rows.push_back ({ (int) rows.size(), owned.back().get() });
    }
    // Sorts a copy, so each call starts from the original order and no case depends on the one
    // before. The result is the row indices written in sequence, such as "13024".
    const auto order = [&] (int column, bool forwards) {
        auto sorted = rows;
        sortRows (sorted, column, forwards);
        juce::String text;
        for (const auto& r : sorted)
            text << r.index;
        return text;
    };
    struct Case
    {
        int column;
        const char* forwards;
        const char* backwards;
    };
    // Rows with equal keys must keep their input order in both directions, so a backward sort is
    // not the forward one reversed. By name, rows 1 and 3 are "a", 0 and 2 are "b" and 4 is "c".
    // Forwards that is 13024 and backwards 40213, where a plain reversal would give 42031. By
    // string, codes 15 and 27 are both on string 3, so rows 2, 3 and 4 tie.
    const Case cases[] { { articulationColumn, "13024", "40213" }, { pitchColumn, "01423", "32401" },
                         { stringColumn, "23401", "01234" },      { fretColumn, "01324", "24013" },
                         { velocityLayerColumn, "03124", "41203" }, { cycleColumn, "13024", "40213" },
                         { tuneColumn, "13402", "02413" },        { gainColumn, "13024", "40213" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (order (c.column, true), c.forwards) << c.column;
        EXPECT_EQ (order (c.column, false), c.backwards) << c.column;
    }
    // Column 0 stands for no sorting, so the direction has no effect on the list's order.
    EXPECT_EQ (order (0, true), "01234") << "unsorted";
}

// The sample editor window opened by the editor's "Editor" button on the
// generated instrument.
class SampleEditorTest : public EditorHarness
{
protected:
    // Opens the window before each test. A failed assertion here keeps the test body from running,
    // so the tests may use the window without checking it again.
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
        list().animationOff = true;
        openEditor();
        editor->getPageButton (7)->triggerClick();
        KSGuiHarness::pumpMessages();
        ASSERT_NE (editor->getSampleEditorWindow(), nullptr);
        window = editor->getSampleEditorWindow();
    }

    KSSampleEditor& sampleEditor() { return window->getEditor(); }

    // Every zone of the bar's list that the table lists.
    std::vector<KSSampleZone*> listedZones (const std::function<bool (const KSSampleZone&)>& keep)
    {
        std::vector<KSSampleZone*> out;
        for (auto* z : sampleEditor().getSampleSetBar().getZones())
            if (kindOf ((int) z->groupId) >= 0 && keep (*z))
                out.push_back (z);
        return out;
    }

    std::vector<KSSampleZone*> shownZones()
    {
        std::vector<KSSampleZone*> out;
        for (const auto& r : sampleEditor().getRows())
            out.push_back (r.zone);
        return out;
    }

    // Picks an item by its visible text, so the text has to be in the box's current language. A
    // text that matches no item leaves the selection as it was. Messages are pumped afterwards so
    // that the rows are up to date when the caller reads them.
    void choose (KSSimpleComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        KSGuiHarness::pumpMessages();
    }

    // Types a value into a shown cell as the user does.
    void type (int row, int column, const juce::String& text)
    {
        auto* cell = sampleEditor().getCellSlider (row, column);
        ASSERT_NE (cell, nullptr) << row;
        cell->getValueLabel().setText (text, juce::sendNotificationSync);
    }

    // Not owned. It has to be fetched again after the window or the editor has been closed and
    // reopened.
    KSSampleEditorWindowV1* window = nullptr;
};

TEST_F (SampleEditorTest, RowsFollowTheFilters)
{
    auto& ed = sampleEditor();
    EXPECT_EQ (ed.getWidth(), 916);
    EXPECT_EQ (ed.getHeight(), 792);
    EXPECT_EQ (ed.getTable().getName(), "samples list");
    // One item for "All" and one for each note from 40 to 88: 88 - 40 + 1 is 49, plus 1 makes 50.
    // Item ids are the index plus one.
    EXPECT_EQ (ed.getPitchFilter().getNumItems(), 50);
    EXPECT_EQ (ed.getPitchFilter().getItemId (1), 2);
    EXPECT_EQ (ed.getPitchFilter().getItemText (1), "E1(40)");
    EXPECT_EQ (ed.getPitchFilter().getItemText (49), "E5(88)");

    const auto all = listedZones ([] (const KSSampleZone&) { return true; });
    ASSERT_GT (all.size(), 10u);
    EXPECT_EQ (shownZones(), all) << "every sustain, harmonic and palm-mute sample, in the list's order";

    struct Case
    {
        const char* string;
        const char* articulation;
        const char* pitch;
    };
    const Case cases[] { { "3", "All", "All" }, { "All", "Harmonic", "All" }, { "3", "Harmonic", "All" },
                         { "6", "Sustain", "All" }, { "All", "All", "E1(40)" }, { "1", "Palm Mute", "E4(76)" } };
    // Each case sets all three boxes, so nothing carries over from the case before. The expected
    // rows must pass all three conditions at once, with "All" letting everything through.
    for (const auto& c : cases)
    {
        choose (ed.getStringFilter(), c.string);
        choose (ed.getArticulationFilter(), c.articulation);
        choose (ed.getPitchFilter(), c.pitch);
        const auto expected = listedZones ([&] (const KSSampleZone& z) {
            const int code = (int) z.groupId;
            return (juce::String (c.string) == "All" || stringOf (code) == juce::String (c.string).getIntValue())
                   && (juce::String (c.articulation) == "All" || juce::String (ArticulationFilterNames[kindOf (code)]) == c.articulation)
                   && (juce::String (c.pitch) == "All" || z.rootNote == *pitchFilter (c.pitch));
        });
        EXPECT_EQ (shownZones(), expected) << c.string << " " << c.articulation << " " << c.pitch;
    }
    choose (ed.getStringFilter(), "3");
    choose (ed.getArticulationFilter(), "Harmonic");
    choose (ed.getPitchFilter(), "All");
    // Code 15 is the harmonic of string 3, the only code that both filters let through.
    for (auto* z : shownZones())
        EXPECT_EQ (z->groupId, 15u);

    // The header sorts the rows and the order survives a filter change.
    choose (ed.getStringFilter(), "All");
    choose (ed.getArticulationFilter(), "All");
    // The table header reports a new sort order asynchronously, so the rows are in the new order
    // only after the messages have been pumped. False sorts from high to low. Neighbours may be
    // equal, because several samples can share a note.
    ed.getTable().getHeader().setSortColumnId (pitchColumn, false);
    KSGuiHarness::pumpMessages();
    for (size_t i = 1; i < ed.getRows().size(); ++i)
        EXPECT_GE (ed.getRows()[i - 1].zone->rootNote, ed.getRows()[i].zone->rootNote);
    choose (ed.getStringFilter(), "2");
    for (size_t i = 1; i < ed.getRows().size(); ++i)
        EXPECT_GE (ed.getRows()[i - 1].zone->rootNote, ed.getRows()[i].zone->rootNote);
    keepForReview (*window, "sample_editor_sorted");

    // The window opened again in Chinese and in Japanese, for review.
    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        // The window is built anew to take up the language. From here on the references to the
        // first editor and its table are no longer valid, which is why the window is fetched again
        // and the editor gets a new reference.
        closeEditor();
        openEditor().getPageButton (7)->triggerClick();
        KSGuiHarness::pumpMessages();
        window = editor->getSampleEditorWindow();
        ASSERT_NE (window, nullptr);
        // The boxes and cells are worded in the language, and a worded
        // articulation still filters by what it names.
        auto& worded = sampleEditor();
        EXPECT_NE (worded.getArticulationFilter().getItemText (0), "All") << suffix;
        choose (worded.getArticulationFilter(), TRANS ("Harmonic"));
        const auto harmonics = listedZones ([] (const KSSampleZone& z) { return kindOf ((int) z.groupId) == 1; });
        ASSERT_FALSE (harmonics.empty());
        EXPECT_EQ (shownZones(), harmonics) << suffix;
        keepForReview (*window, juce::String ("sample_editor") + suffix);
    }
    // The language is kept in an object shared by the whole process, so it is set back to English
    // for the tests that follow.
    LocalAppInfo::getInstance().setLanguage (0);
}

TEST_F (SampleEditorTest, EditsOfOneAndOfSeveralRows)
{
    auto& ed = sampleEditor();
    auto& table = ed.getTable();
    ASSERT_GE (ed.getRows().size(), 10u);
    // Looks the zone up on each call, so a row number always means what the table shows at that
    // moment.
    const auto zone = [&] (int row) { return ed.getRows()[(size_t) row].zone; };
    ASSERT_TRUE (list().tuningSaved);

    // Rows 2, 5 and 9 selected: the gain typed into row 5 moves the others by
    // the same amount, clamped to 0..2.
    zone (2)->gain = 1.9f;
    zone (5)->gain = 1.0f;
    zone (9)->gain = 0.5f;
    // The gains were written straight into the zones, so the table has to refresh its cells before
    // one of them is typed into.
    table.updateContent();
    juce::SparseSet<int> rows;
    for (int r : { 2, 5, 9 })
        rows.addRange ({ r, r + 1 });
    table.setSelectedRows (rows);
    // The change is 1.3 - 1.0 = 0.3. Row 2 would reach 2.2 and stops at 2.0, and row 9 goes from
    // 0.5 to 0.8.
    type (5, gainColumn, "1.3");
    EXPECT_FLOAT_EQ (zone (5)->gain, 1.3f);
    EXPECT_FLOAT_EQ (zone (2)->gain, 2.0f);
    EXPECT_FLOAT_EQ (zone (9)->gain, 0.8f);
    EXPECT_NEAR (ed.getCellSlider (9, gainColumn)->getValue(), 0.8, 1e-6) << "shown cells follow";
    EXPECT_FALSE (list().tuningSaved) << "the first edit marks the set unsaved";

    // Typed 150 into a tune of 0 while another selected row holds -80: 100 and 70.
    zone (3)->tune = 0;
    zone (4)->tune = -80;
    table.updateContent();
    table.selectRangeOfRows (3, 4);
    // The others move by the typed amount before it is clamped. Row 3 stops at 100, but row 4 gets
    // the full 150, so -80 becomes 70. Using the clamped change of 100 would leave it at 20.
    type (3, tuneColumn, "150");
    EXPECT_EQ (zone (3)->tune, 100);
    EXPECT_EQ (zone (4)->tune, 70);

    // A row that is not selected changes alone; typed values snap to the step.
    table.deselectAllRows();
    const int otherTune = zone (1)->tune;
    // Tune moves in whole steps, so 12.7 becomes 13. Gain has a coarser step than hundredths, so
    // 1.04 below becomes 1.0.
    type (0, tuneColumn, "12.7");
    EXPECT_EQ (zone (0)->tune, 13);
    EXPECT_EQ (zone (1)->tune, otherTune);
    type (0, gainColumn, "1.04");
    EXPECT_FLOAT_EQ (zone (0)->gain, 1.0f);

    // setCellValue beyond the rows does nothing.
    ed.setCellValue (1.5, (int) ed.getRows().size(), gainColumn);
    table.setSelectedRows (rows);
    keepForReview (*window, "sample_editor_edited");
}

TEST_F (SampleEditorTest, TheCurrentSampleRowIsSelectedAndRevealed)
{
    auto& ed = sampleEditor();
    auto& table = ed.getTable();
    const int last = (int) ed.getRows().size() - 1;
    // Enough rows that the last one should start out below the visible part, so revealing it
    // really has to scroll.
    ASSERT_GT (last, 30);
    auto* viewport = table.getViewport();
    ASSERT_EQ (viewport->getViewPositionY(), 0);

    // Message 14 follows the engine's current zone.
    Zuno3ProcessorAccess::engine (*processor).lastMainArticulationZone = ed.getRows()[(size_t) last].zone;
    post (14);
    EXPECT_EQ (table.getSelectedRows().size(), 1);
    EXPECT_TRUE (table.isRowSelected (last));
    const int rh = table.getRowHeight();
    // The view scrolls just far enough to put the row's lower edge at the bottom. With rows 20
    // high and a view of 400, row 99 would give 100 * 20 - 400 = 1600.
    EXPECT_EQ (viewport->getViewPositionY(), juce::jmax (0, (last + 1) * rh - viewport->getViewHeight()));

    // A row already in view selects without scrolling further than needed.
    const int top = viewport->getViewPositionY();
    // The row at top / rh may be cut off by the upper edge. Two further down is fully visible, so
    // selecting it must not move the view.
    const int inView = top / rh + 2;
    ed.showZoneRow (ed.getRows()[(size_t) inView].zone);
    EXPECT_TRUE (table.isRowSelected (inView));
    EXPECT_EQ (viewport->getViewPositionY(), top);
    ed.showZoneRow (ed.getRows()[0].zone);
    EXPECT_EQ (viewport->getViewPositionY(), 0);

    // A zone the filters hide changes nothing.
    auto* hidden = ed.getRows()[0].zone;
    // Picks a string other than the hidden zone's own: 3 % 6 + 1 is 4, and 6 % 6 + 1 wraps to 1.
    // The zone is then surely filtered out.
    choose (ed.getStringFilter(), juce::String (stringOf ((int) hidden->groupId) % 6 + 1));
    table.selectRow (1);
    ed.showZoneRow (hidden);
    EXPECT_TRUE (table.isRowSelected (1));
    EXPECT_EQ (table.getSelectedRows().size(), 1);
    keepForReview (*window, "sample_editor_filtered");
}

TEST_F (SampleEditorTest, AnotherSetResetsTheArticulationFilter)
{
    auto& ed = sampleEditor();
    const auto all = shownZones();
    choose (ed.getArticulationFilter(), "Harmonic");
    // Makes sure the filter hides something, since otherwise the full count at the end would prove
    // nothing.
    ASSERT_LT (shownZones().size(), all.size());

    const auto path = home.folder().getChildFile ("set.tune").getFullPathName();
    ed.getRows()[0].zone->tune = 7;
    ASSERT_TRUE (KSDiskManager::saveSampleInfos (ed.getSampleSetBar().getZones(), path, "test"));
    ASSERT_TRUE (ed.getSampleSetBar().loadSet (path));
    // The set was loaded by a direct call and not by a button, so the test sends the bar's change
    // message itself. It is delivered asynchronously, hence the pumping before the filter is read.
    ed.getSampleSetBar().sendChangeMessage();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (ed.getArticulationFilter().getText(), "All");
    EXPECT_EQ (shownZones().size(), all.size());
}

TEST_F (SampleEditorTest, ClosingWithUnsavedEditsAsksAndKeepsThemUnsaved)
{
    // Saved: closes at once.
    window->closeButtonPressed();
    EXPECT_TRUE (boxes.empty());
    // The window goes away some time after the button press, so the test waits for the pointer to
    // become null.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return editor->getSampleEditorWindow() == nullptr; }));

    editor->getPageButton (7)->triggerClick();
    KSGuiHarness::pumpMessages();
    window = editor->getSampleEditorWindow();
    ASSERT_NE (window, nullptr);
    list().tuningSaved = false;
    window->closeButtonPressed();
    EXPECT_EQ (answerBox (0), juce::translate ("EditUnsavedWarning"));
    // Gives a close that was wrongly started the chance to happen before the pointer is compared.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (editor->getSampleEditorWindow(), window) << "Cancel keeps it open";

    window->closeButtonPressed();
    answerBox (1);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return editor->getSampleEditorWindow() == nullptr; }));
    EXPECT_FALSE (list().tuningSaved) << "nothing was written, so the edits stay unsaved";
}

TEST_F (SampleEditorTest, EditsAndTheVoiceLockReachTheAudioThreadWhichAllocatesNothing)
{
    auto& ed = sampleEditor();
    // Renders blocks beside the message thread, so edits made here meet a note that is still
    // sounding.
    AudioThreadStandIn audio (*processor);
    audio.playNote (52);
    ASSERT_TRUE (audio.renderBlocks (6));
    const float loud = audio.peak.load();
    ASSERT_GT (loud, 0.001f);

    // While the note sounds the System page locks the polyphony.
    editor->getPageButton (6)->triggerClick();
    KSGuiHarness::pumpMessages();
    auto* settings = editor->getSettingsWindow();
    ASSERT_NE (settings, nullptr);
    auto& system = settings->getSystemPage();
    // The lock follows the sounding voices with a delay, so it is waited for, up to 3000 ms.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! system.maxVoices->isEnabled(); }, 3000));
    EXPECT_FALSE (system.maxVoicesBox->isEnabled());
    EXPECT_NE (system.voices->getText(), "0");

    // Every listed zone to gain 0 at once: the sounding note falls silent.
    // The played note's row was revealed (message 14); back to the top.
    ed.getTable().selectRangeOfRows (0, ed.getNumRows() - 1, true);
    ed.getTable().getViewport()->setViewPosition (0, 0);
    type (0, gainColumn, "0");
    for (const auto& row : ed.getRows())
        ASSERT_EQ (row.zone->gain.load(), 0.0f);
    // Two blocks let the new gain take effect. The peak is then cleared, so the loud part from
    // before cannot count in the four blocks that are measured.
    ASSERT_TRUE (audio.renderBlocks (2));
    audio.peak = 0.0f;
    ASSERT_TRUE (audio.renderBlocks (4));
    // What is left is the amp's and the effects' tail of what sounded before.
    EXPECT_LT (audio.peak.load(), loud * 0.25f);
    // Checked last, after the note, the voice lock and the mass edit have all happened.
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}
