/*
 * Writes small preset files into a temporary library, lets a preset manager scan them, and then
 * drives a browser page directly through its public methods to check rows, cells, layout and
 * loading. The usual order is to write files, call rescanAll, make the page in the window and call
 * refreshPresetList, because the page lists what the manager has recorded. Expected rows are
 * compared as one comma-joined string of names, so contents and order are checked together.
 * Message boxes and file choosers are held by the fixture until a test answers them, and change
 * messages need a pump of the message queue before their effect can be seen.
 */
#include "tests/ui/PresetUiFixture.h"

#include "base/LocalAppInfo.h"
#include "presets/GlobalPresetRules.h"
#include "presets/KSPresetRating.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/GlobalPresetContent.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSStarsV4.h"
#include "ui/kit/PresetContent.h"

namespace
{
    // Takes the names in row order, duplicates included, so a joined result shows sorting and
    // filtering at once.
    juce::StringArray namesOf (const PresetContent& page)
    {
        juce::StringArray names;
        for (const auto& r : page.getPresets())
            names.add (r.name);
        return names;
    }

    // The page inside a window that counts its change messages.
    struct PageWindow : juce::Component, juce::ChangeBroadcaster
    {
        // Builds a page with this window as its first argument and keeps it as the content. The
        // new page is built while the old one still exists, and the assignment to content then
        // destroys the old one. References from an earlier make call are dead after the next.
        template <typename Page, typename... Args>
        Page& make (Args&&... args)
        {
            auto owned = std::make_unique<Page> (this, std::forward<Args> (args)...);
            auto& page = *owned;
            addAndMakeVisible (page);
            content = std::move (owned);
            return page;
        }
        // The page was given a pointer to this window, so it goes first, while the Component and
        // ChangeBroadcaster parts are still alive.
        ~PageWindow() override { content.reset(); }
        std::unique_ptr<PresetContent> content;
    };

    // Change messages are delivered later from the message queue, so count is worth reading only
    // after a pump. Several messages sent by one broadcaster before that pump can arrive as a
    // single callback.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // Sets the text without notifying the label's listeners and then filters explicitly, so the
    // rows are up to date when this returns.
    void search (PresetContent& page, const juce::String& text)
    {
        page.searchLabel->setText (text, juce::dontSendNotification);
        page.applyFilter();
    }
}

class PresetBrowser : public PresetUiFixture
{
protected:
    // Compressor library: two folders with a name in both, one category per file.
    void writeCompressorLibrary()
    {
        // The values are chosen to tell the sort columns apart: stars 2, 5, 1 and 0, four
        // different categories, and Ann twice so that sorting by author has a tie. The name
        // "Live/Bright" puts a second Bright in the subfolder Live.
        writeEffect (1, "Bright", "Rock", "Ann", 2);
        writeEffect (1, "Alpha", "Jazz", "Bob", 5);
        writeEffect (1, "Live/Bright", "Pop", "Cid", 1);
        writeEffect (1, "Live/crunch", "Metal", "Ann", 0);
        manager (1).rescanAll();
    }

    // Being a member of the derived class, the window and its page are destroyed before the base
    // fixture, whose parameter list the page points to.
    PageWindow window;
};

// Runs one page through combinations of search text and category id. An empty search keeps to the
// selected folder, and any text widens it to the whole library. For example "pop" with id 1 finds
// the Bright in Live by its category, while "" with id 5 finds Alpha, the one Jazz preset in the
// root.
TEST_F (PresetBrowser, FilterSearchAndCategoryCases)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    ASSERT_EQ (namesOf (page).joinIntoString (","), "Alpha,Bright") << "the root folder in the manager's order";

    const struct
    {
        const char* search;
        int categoryId;
        const char* expected;
    } cases[] = {
        { "", 1, "Alpha,Bright" },                    // the selected folder only
        { "*", 1, "Alpha,Bright,Bright,crunch" },     // every folder, no text test
        { "*", 4, "crunch" },                         // "Metal" still filters
        { "pop", 1, "Bright" },                       // a category equal to the search
        { "ann", 1, "Bright,crunch" },                // authors, from every folder
        { "BRI", 1, "Bright,Bright" },                // names ignoring case
        { "zzz", 1, "" },
        { "", 10, "" },                               // "Country"
        { "", 5, "Alpha" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.search) + " / " + juce::String (c.categoryId));
        // Set silently, so the filter call that follows sees the new category and the new text
        // together.
        page.categoryBox->setSelectedId (c.categoryId, juce::dontSendNotification);
        search (page, c.search);
        EXPECT_EQ (namesOf (page).joinIntoString (","), c.expected);
    }

    // The time text is searched as shown.
    page.categoryBox->setSelectedId (1, juce::dontSendNotification);
    // The files were written moments ago, so their modification times contain the current year.
    // The year alone therefore matches all four presets, in both folders.
    search (page, juce::Time::getCurrentTime().formatted ("%Y"));
    EXPECT_EQ (page.getPresets().size(), 4u);
}

TEST_F (PresetBrowser, FilteringLogsAndNeverTouchesTheDisk)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    // Files removed behind the manager's back still list: filtering reads the records.
    for (const auto& r : manager (1).getPresetList())
        juce::File (r.path).deleteFile();

    // Created after the first refresh, so that the log holds just the lines of the search below.
    KSGuiHarness::CapturingLogger log;
    search (page, "*");
    EXPECT_EQ (page.getPresets().size(), 4u);
    // The whole log is compared, so an extra line fails the test as well as a missing one. The 4
    // at the end is the number of rows kept.
    EXPECT_EQ (log.lines, juce::StringArray ("start to filtering preset files", "finishing filtering preset files:4"));
}

// The cases form a chain: each sorts the rows the case before left, so their order in the table
// matters. After the star sort the rows are crunch, Bright from Live, Bright from the root, Alpha.
// Sorting by author then puts crunch and the root's Bright first, both by Ann, and crunch stays
// ahead because the sort is stable.
TEST_F (PresetBrowser, SortKeepsTheManagersOrderUntilAHeaderClickAndThenReverses)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    search (page, "*");
    // The chain below starts from this order, so the test stops here if it is not met.
    ASSERT_EQ (namesOf (page).joinIntoString (","), "Alpha,Bright,Bright,crunch");

    const struct
    {
        int column;
        bool forwards;
        const char* expected;
    } cases[] = {
        { 1, true, "Alpha,Bright,Bright,crunch" },   // case-sensitive: capitals first, ties keep order
        { 1, false, "crunch,Bright,Bright,Alpha" },
        { 4, true, "crunch,Bright,Bright,Alpha" },   // stars 0, 1, 2, 5 (stable from the order before)
        { 3, true, "crunch,Bright,Alpha,Bright" },   // authors Ann, Ann, Bob, Cid
        { 5, false, "Bright,Bright,crunch,Alpha" },  // Rock, Pop, Metal, Jazz
        { 9, true, "Bright,Bright,crunch,Alpha" },   // unknown column: unchanged
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.column);
        page.sortOrderChanged (c.column, c.forwards);
        EXPECT_EQ (namesOf (page).joinIntoString (","), c.expected);
    }
}

// Checks what a cell offers in its three forms: plain text, a component, and the text for a screen
// reader. The ratings -3 and 7 lie outside the range of the stars on purpose.
TEST_F (PresetBrowser, CellsShowTextsStarsAndAccessibleTitles)
{
    // The file is kept because its own modification time gives the expected text of column 2.
    const auto minus = writeEffect (10, "Minus", "Rock", "Ann", -3);
    writeEffect (10, "Seven", "Blues", "Bob", 7);
    manager (10).rescanAll();
    auto& page = window.make<FXPresetContent> (&list(), 10);
    page.refreshPresetList (false);
    ASSERT_EQ (namesOf (page).joinIntoString (","), "Minus,Seven");

    // Rows 2 and -1 lie just outside the two presets and must give an empty text. Column 4 is
    // empty even for a real row, since the rating is drawn by a star component.
    const struct
    {
        int row, column;
        juce::String text;
    } cells[] = {
        { 0, 1, "Minus" }, { 0, 3, "Ann" }, { 1, 5, "Blues" }, { 0, 4, "" }, { 2, 1, "" }, { -1, 1, "" },
        { 0, 2, minus.getLastModificationTime().formatted ("%m/%d/%Y %H:%M") },
    };
    for (const auto& c : cells)
        EXPECT_EQ (page.getCellText (c.row, c.column), c.text) << c.row << "," << c.column;

    const std::pair<int, const char*> titles[] { { 1, " preset name" }, { 2, "Last Modified Time" }, { 3, "Author" },
                                                 { 4, "Rating" }, { 5, "Category" } };
    for (const auto& [column, title] : titles)
        EXPECT_EQ (page.getColumnTitle (column), title);

    // Row 0 holds -3 and shows 0 stars, and row 1 holds 7 and shows 5, so ratings are limited to 0
    // to 5 for display.
    const std::pair<int, int> stars[] { { 0, 0 }, { 1, 5 } };
    for (const auto& [row, expected] : stars)
    {
        // Passing nullptr asks for a new component, which the caller then owns, hence the
        // unique_ptr.
        std::unique_ptr<juce::Component> cell (page.refreshComponentForCell (row, 4, false, nullptr));
        auto* widget = dynamic_cast<KSStarsV4*> (cell.get());
        ASSERT_NE (widget, nullptr);
        EXPECT_EQ (widget->getRating(), expected);
        EXPECT_EQ (widget->row, row);
        // Reused for another row, set without a message.
        auto* again = page.refreshComponentForCell (1 - row, 4, false, cell.get());
        // Getting the same pointer back means the component was updated in place, so cell still
        // owns it and nothing is to be freed. With two rows, 1 - row is the other one.
        EXPECT_EQ (again, cell.get());
        EXPECT_EQ (widget->row, 1 - row);
    }
    std::unique_ptr<juce::Component> label (page.refreshComponentForCell (0, 1, false, nullptr));
    auto* text = dynamic_cast<ReadonlyLabelAccessible*> (label.get());
    ASSERT_NE (text, nullptr);
    // The accessible text is the column title, a colon and the cell text. The leading space
    // belongs to the title, which for this kind has no word in front of "preset name".
    EXPECT_EQ (text->getAccessibleText(), " preset name:Minus");

    // Kind 2 puts "Echo" before the same title, which shows that the name column's title depends
    // on the kind.
    FXPresetContent echo (&window, &list(), 2);
    EXPECT_EQ (echo.getColumnTitle (1), "Echo preset name");
}

// Sends the page messages made of a code, a colon and an argument, and checks the rows after each.
// Code 2 erases the row with exactly that path, while 1 and 4 list the selected folder again from
// the manager's records when the argument belongs to that folder. Other folders, unknown codes and
// texts without a colon leave the rows as they were.
TEST_F (PresetBrowser, ActionMessages)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    const auto rootPath = p (root (1));
    const auto live = p (root (1).getChildFile ("Live"));
    const auto alpha = p (root (1).getChildFile ("Alpha.fxcompstate"));
    const auto liveBright = p (root (1).getChildFile ("Live").getChildFile ("Bright.fxcompstate"));

    // A new file on disk that the manager has listed, so messages can list it.
    writeEffect (1, "Beta");
    manager (1).rescanAll();

    const struct
    {
        const char* searchText;
        juce::String message;
        const char* expected;
    } cases[] = {
        { "", "1:" + p (root (1).getChildFile ("Beta.fxcompstate")), "Alpha,Beta,Bright" },
        { "", "2:" + alpha, "Bright" },                                 // erased from the rows only
        { "", "2:" + alpha.toUpperCase(), "Alpha,Bright" },           // paths are exact
        { "", "2:" + liveBright, "Alpha,Bright" },                     // another folder
        { "*", "2:" + liveBright, "Alpha,Beta,Bright,crunch" },        // shown by the search
        { "", "3:" + liveBright, "Alpha,Bright" },
        { "", "4:" + rootPath, "Alpha,Beta,Bright" },
        { "x", "4:" + rootPath, "" },                                   // nothing while searching
        { "", "4:" + live, "Alpha,Bright" },
        { "", "7:" + alpha, "Alpha,Bright" },                          // unknown codes
        { "", "abc", "Alpha,Bright" },
        { "", "", "Alpha,Bright" },
        { "", "1:" + rootPath + "/odd:name.fxcompstate", "Alpha,Beta,Bright" }, // ":" inside the argument
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Start every case from the rows of before the new file.
        page.searchLabel->setText (c.searchText, juce::dontSendNotification);
        // Entries 0 and 2 of the manager's list are Alpha and Bright, with Beta between them at 1.
        // Leaving Beta out lets a case show whether its message caused a new listing, because Beta
        // then appears.
        page.filterPresets (juce::String (c.searchText).isEmpty()
                                ? std::vector<KSPresetInfo> { manager (1).getPresetList()[0], manager (1).getPresetList()[2] }
                                : std::vector<KSPresetInfo> {});
        if (juce::String (c.searchText) == "*")
            page.filterPresets (manager (1).getPresetList());
        // For the last case no file called odd:name exists, yet Beta appears. The rows come from
        // the manager's records, and the path serves to name the folder. Splitting at a later
        // colon would give the wrong folder.
        page.actionListenerCallback (c.message);
        EXPECT_EQ (namesOf (page).joinIntoString (","), c.expected);
    }
}

// A name cannot tell the two Bright files apart, so the page has to find the row to select by the
// path of the current preset, both after filtering and after sorting.
TEST_F (PresetBrowser, TwoFilesOfOneNameSelectTheCurrentPath)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    const auto liveBright = p (root (1).getChildFile ("Live").getChildFile ("Bright.fxcompstate"));
    // Makes the file in Live current in the manager. The page's selection follows from this, as
    // the test selects no row itself.
    ASSERT_TRUE (manager (1).loadPreset (liveBright));

    search (page, "bright");
    ASSERT_EQ (namesOf (page).joinIntoString (","), "Bright,Bright");
    EXPECT_EQ (page.table->getNumSelectedRows(), 1);
    EXPECT_EQ (page.getPresets()[(size_t) page.table->getSelectedRow()].path, liveBright);

    // Authors backwards put Cid before Ann, so the Live file becomes the first row whatever place
    // it had. The selection has to follow the file and not stay on a row number.
    page.sortOrderChanged (3, false);
    EXPECT_EQ (page.getPresets()[(size_t) page.table->getSelectedRow()].path, liveBright);
}

// A successful load makes the preset current and sends a change message through the window. A row
// number past the end, or a file that cannot be read, does neither.
TEST_F (PresetBrowser, OpeningARowLoadsAndTellsTheWindow)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    ChangeCounter counter;
    window.addChangeListener (&counter);
    page.refreshPresetList (false);

    page.rowActivated (0);
    // The page has two rows, so 7 is out of range and must be ignored without a load.
    page.rowActivated (7);
    // The change message is asynchronous, and without this pump the counter would still be 0.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (manager (1).getCurrentName(), "Alpha");
    EXPECT_EQ (counter.count, 1);

    // A file that no longer loads: nothing changes, nothing is told.
    juce::File (page.getPresets()[1].path).replaceWithText ("garbage");
    page.rowActivated (1);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (manager (1).getCurrentName(), "Alpha");
    EXPECT_EQ (counter.count, 1);
    // The counter is a local that dies at the end of this body, while the window belongs to the
    // fixture and lives on.
    window.removeChangeListener (&counter);
}

// Stands in for a click on the stars: the new rating is set on the cell and the message is sent by
// hand. The page then receives it, logs it, writes the file and updates the manager's record.
TEST_F (PresetBrowser, StarChangeWritesTheFileAndTheRecord)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    std::unique_ptr<juce::Component> cell (page.refreshComponentForCell (1, 4, false, nullptr));
    // Casting to a reference throws if the cell is of another type, so the test fails here and not
    // at a null pointer later.
    auto& stars = dynamic_cast<KSStarsV4&> (*cell);

    KSGuiHarness::CapturingLogger log;
    stars.setRating (4);
    stars.sendChangeMessage();
    KSGuiHarness::pumpMessages();

    EXPECT_TRUE (log.lines.contains ("row:1, change rating:4"));
    const auto path = page.getPresets()[1].path;
    EXPECT_EQ (KSPresetRating::readStored (juce::File (path)), 4);
    // Filtering builds the rows afresh from the manager's records, so the 4 found next proves that
    // the record changed and not just the row or the file.
    search (page, "");
    EXPECT_EQ (page.getPresets()[1].rating, 4.0f) << "the next filtering shows the new rating";
}

// Checks that a refused rating leaves four things as they were: the stars, the row, the file's
// bytes and, through the box, the user's knowledge of what happened.
TEST_F (PresetBrowser, AStarChangeThatCannotBeWrittenKeepsTheOldStarsAndSaysSo)
{
    writeCompressorLibrary();
    // Latin-1 text the rating writer refuses to rewrite.
    const auto latin = root (1).getChildFile ("Latin.fxcompstate");
    // The single byte e9 followed by a quote is not valid UTF-8, which makes the text Latin-1.
    const char bytes[] = "<FX Author=\"Jos\xe9\" Rating=\"2\"/>";
    // The size less one leaves out the terminating zero, so the file holds just the text.
    ASSERT_TRUE (latin.replaceWithData (bytes, sizeof (bytes) - 1));
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    const auto row = namesOf (page).indexOf ("Latin");
    ASSERT_GE (row, 0);
    const auto before = page.getPresets()[(size_t) row].rating;
    std::unique_ptr<juce::Component> cell (page.refreshComponentForCell (row, 4, false, nullptr));
    auto& stars = dynamic_cast<KSStarsV4&> (*cell);

    stars.setRating (5);
    stars.sendChangeMessage();
    KSGuiHarness::pumpMessages();

    // The test itself set 5 on the component, so the page must actively put the earlier number
    // back.
    EXPECT_EQ (stars.getRating(), GlobalPresetRules::starsFor (before)) << "the stars show what the file holds";
    EXPECT_EQ (page.getPresets()[(size_t) row].rating, before);
    juce::MemoryBlock after;
    ASSERT_TRUE (latin.loadFileAsData (after));
    // Compared byte for byte, so even a harmless-looking change of encoding would be noticed.
    EXPECT_EQ (after, juce::MemoryBlock (bytes, sizeof (bytes) - 1));
    EXPECT_EQ (answerBox (1), juce::translate ("Failed2SavePreset"));
}

// Covers texts wider than their column and headers whose stored name is a translation key. Drawing
// is judged by comparing rendered pixels, so no image has to be stored with the test.
TEST_F (PresetBrowser, HeadersAreTranslatedAndLongNamesEndWithAnEllipsis)
{
    writeEffect (1, "A preset name far too long for its column in the table", "Rock",
                 "An author whose name runs well past the column", 3);
    writeEffect (1, "Short", "Jazz", "Bob", 1);
    manager (1).rescanAll();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    window.setSize (page.getWidth(), page.getHeight());
    page.refreshPresetList (false);
    keepForReview (KSGuiHarness::render (page), "browser-long-names");

    // A header drawn from its key looks as one drawn from its translation.
    auto& header = page.table->getHeader();
    // Renames one column and renders the whole header, so two calls that differ only in the name
    // give images that can be compared pixel by pixel.
    auto headerNamed = [&header] (int column, const juce::String& name) {
        header.setColumnName (column, name);
        return KSGuiHarness::render (header);
    };
    for (const auto& [column, key] : { std::pair<int, const char*> { 2, "LMTime" }, { 4, "Rat" }, { 5, "Cat" } })
    {
        SCOPED_TRACE (key);
        // If a key had no translation, both images would be drawn from the same text and the
        // comparison would prove nothing.
        ASSERT_NE (juce::translate (key), juce::String (key));
        const auto fromKey = headerNamed (column, key);
        const auto fromText = headerNamed (column, juce::translate (key));
        bool same = true;
        for (int y = 0; y < fromKey.getHeight() && same; ++y)
            for (int x = 0; x < fromKey.getWidth() && same; ++x)
                same = fromKey.getPixelAt (x, y) == fromText.getPixelAt (x, y);
        EXPECT_TRUE (same);
        // Puts the key back, so the next round again differs in one column alone.
        header.setColumnName (column, key);
    }

    // A long cell ends with "..." where a cut one would run into the next column.
    const auto row = namesOf (page).indexOf ("A preset name far too long for its column in the table");
    ASSERT_GE (row, 0);
    std::unique_ptr<juce::Component> cell (page.refreshComponentForCell (row, 1, false, nullptr));
    auto& label = dynamic_cast<ReadonlyLabelAccessible&> (*cell);
    // The cell was never added to the table and so has no size. It gets the real width of its
    // column, which the long name exceeds.
    label.setSize (header.getColumnWidth (1), 26);
    EXPECT_EQ (label.overflow, ReadonlyLabelAccessible::Overflow::ellipsis);
    EXPECT_TRUE (label.getAccessibleText().endsWith ("in the table")) << "a screen reader reads it whole";
    const auto ended = KSGuiHarness::render (label);
    // The same label is drawn a second time with plain cutting. If the two images were equal, the
    // ellipsis would not have been drawn.
    label.overflow = ReadonlyLabelAccessible::Overflow::cut;
    const auto cut = KSGuiHarness::render (label);
    int differing = 0;
    for (int y = 0; y < ended.getHeight(); ++y)
        for (int x = 0; x < ended.getWidth(); ++x)
            differing += ended.getPixelAt (x, y) != cut.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 0);

    // The page built again in Chinese and in Japanese, for review.
    cell.reset();
    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        // Set before the page is built, so that all its texts are made in this language.
        LocalAppInfo::getInstance().setLanguage (language);
        auto& translated = window.make<FXPresetContent> (&list(), 1);
        translated.refreshPresetList (false);
        // The header keeps the key in every language, as the translation happens when it is drawn.
        EXPECT_EQ (translated.table->getHeader().getColumnName (5), "Cat");
        keepForReview (KSGuiHarness::render (translated), juce::String ("browser-long-names") + suffix);
    }
    // The language belongs to a singleton that outlives this test, so it is put back for the tests
    // that follow.
    LocalAppInfo::getInstance().setLanguage (0);
}

// The page asks the launcher for a folder and acts when the answer arrives. An answer without a
// usable folder keeps the root, and a real folder changes the manager's root, the button's text
// and the rows.
TEST_F (PresetBrowser, FolderChooserGoesThroughTheLauncher)
{
    writeCompressorLibrary();
    auto& page = window.make<FXPresetContent> (&list(), 1);
    page.refreshPresetList (false);
    const auto other = home.folder().getChildFile ("Elsewhere");
    // Creating the file also creates its parent folder. The file is empty and is listed all the
    // same, so listing does not depend on its contents.
    other.getChildFile ("Zed.fxcompstate").create();

    // Cancelling can arrive as no result or as one empty File, and both must count as no choice.
    for (const auto& answer : { juce::Array<juce::File> {}, juce::Array<juce::File> { juce::File() } })
    {
        page.buttonClicked (page.folderButton.get());
        // Requests stay in their queue after being answered, so the newest one is at the back.
        ASSERT_EQ (chooser.requests.back().title, "Select a folder where the presets are stored");
        EXPECT_EQ (chooser.requests.back().start, root (1));
        chooser.answer (answer);
        EXPECT_EQ (manager (1).getRootPath(), p (root (1))) << "a cancelled chooser changes nothing";
    }

    page.buttonClicked (page.folderButton.get());
    chooser.answer ({ other });
    EXPECT_EQ (manager (1).getRootPath(), p (other));
    EXPECT_EQ (page.folderButton->getButtonText(), p (other));
    EXPECT_EQ (namesOf (page).joinIntoString (","), "Zed");
}

// Fixes the positions of the page's parts and how they react to dragging the tree's edge. At 820
// wide the tree covers 11 to 201, a gap of 1 follows, and the table runs from 202 to 809, which
// leaves a margin of 11 on the right.
TEST_F (PresetBrowser, LayoutAndTreeDrag)
{
    auto& fx = window.make<FXPresetContent> (&list(), 3);
    EXPECT_EQ (fx.getBounds().getWidth(), 820);
    EXPECT_EQ (fx.getHeight(), 420);
    EXPECT_EQ (fx.tree.getBounds(), juce::Rectangle<int> (11, 61, 190, 298));
    EXPECT_EQ (fx.table->getBounds(), juce::Rectangle<int> (202, 61, 607, 298));
    EXPECT_EQ (fx.folderButton->getBounds(), juce::Rectangle<int> (202, 23, 660, 26));
    // Each column gets a share of the table's width, cut to whole pixels, with a lower limit. At
    // 607 wide the first gets 151 from 151.75 and the second 121 from 121.4, both above their
    // limits of 130 and 120.
    const float shares[] { 0.25f, 0.2f, 0.18f, 0.15f, 0.13f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (fx.table->getHeader().getColumnWidth (i + 1),
                   juce::jmax ((int) ((float) fx.table->getWidth() * shares[i]),
                               i == 0 ? 130 : i == 1 ? 120 : i == 3 ? 85 : 40));

    const int widthsBefore = fx.table->getHeader().getColumnWidth (3);
    // Pairs of the width asked for and the width kept: 100 is raised to 190, 300 is accepted, and
    // 900 is reduced to 400.
    const std::pair<int, int> drags[] { { 100, 190 }, { 300, 300 }, { 900, 400 } };
    for (const auto& [dragged, expected] : drags)
    {
        fx.tree.setSize (dragged, fx.tree.getHeight());
        EXPECT_EQ (fx.tree.getWidth(), expected);
        EXPECT_EQ (fx.getTreeWidth(), expected);
        // A drag places the button at 21, while the full layout places it at 23, so this line also
        // shows which of the two ran last.
        EXPECT_EQ (fx.folderButton->getY(), 21);
        EXPECT_EQ (fx.table->getX(), 11 + expected + 1);
        EXPECT_EQ (fx.table->getHeader().getColumnWidth (3), widthsBefore) << "columns stay";
    }
    // The height differs by one because a component is laid out again only when its size really
    // changes.
    fx.setSize (820, 421);
    EXPECT_EQ (fx.folderButton->getY(), 23);

    // Narrower than twice the minimum tree: the tree keeps 190.
    fx.setSize (300, 420);
    fx.tree.setSize (250, fx.tree.getHeight());
    EXPECT_EQ (fx.tree.getWidth(), 190);

    // This replaces the effect page in the window, so fx must not be used from here on.
    auto& global = window.make<GlobalPresetContent> (&list());
    EXPECT_EQ (global.getWidth(), 1320);
    EXPECT_EQ (global.categoryBox->getNumItems(), 14);
    EXPECT_EQ (global.categoryBox->getItemText (0), "All");
    // Item ids start at 1 and indexes at 0, so index 13 has id 14. Id 1, "All", is the one that
    // filters nothing.
    EXPECT_EQ (global.categoryBox->getItemId (13), 14);
    EXPECT_EQ (global.categoryBox->getItemText (13), "Other");
    EXPECT_EQ (global.folderButton->getWidth(), 660);
    EXPECT_EQ (global.getRatingColumnId(), 8);
}

// Opening a row while there are unsaved changes first puts up a question, and the answer decides
// whether the load happens. Answer 0 keeps the current preset, and 1 loads the new one and clears
// the modified state.
TEST_F (PresetBrowser, GlobalPageAsksBeforeLosingChanges)
{
    writeGlobal ("Clean.zunostate", "Rock", "Lead");
    writeGlobal ("Dirty.zunostate", "Metal", "Rhythm");
    manager (0).rescanAll();
    auto& page = window.make<GlobalPresetContent> (&list());
    page.refreshPresetList (false);
    ASSERT_EQ (namesOf (page).joinIntoString (","), "Clean,Dirty");

    // The synchronous notification makes the page filter before this call returns, so no filter
    // call is needed.
    page.typeBox->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (namesOf (page).joinIntoString (","), "Dirty");
    // Shows both presets again, which puts Dirty back at row 1 for the activations below.
    page.typeBox->setSelectedId (1, juce::sendNotificationSync);

    list().setParameterValue (KFGParameterList::masterVolume, 0.123f);
    // The list is told to check this parameter again, and the assertion that follows makes sure
    // the page really has changes to protect.
    list().updateModifiedFlag (KFGParameterList::masterVolume);
    ASSERT_TRUE (list().isModified());
    page.rowActivated (1);
    EXPECT_EQ (answerBox (0), juce::translate ("PresetUnsavedWarning"));
    EXPECT_NE (manager (0).getCurrentName(), "Dirty") << "Cancel loads nothing";
    // The first question was used up by its answer, so the row has to be activated again to get
    // another.
    page.rowActivated (1);
    answerBox (1);
    EXPECT_EQ (manager (0).getCurrentName(), "Dirty");
    EXPECT_FALSE (list().isModified());
}
