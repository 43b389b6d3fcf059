/*
 * Checks the preset folder tree against real folders on disk, which a preset manager scans and the
 * tree then shows. Two things are followed separately throughout: the highlighted row, read by
 * selectedPath(), and `selectedFolder`, the folder whose presets are listed, whose changes are
 * broadcast; they can differ on purpose. After a change on disk the order is to rescan the manager
 * first and then call addFolder or removeFolder on the tree. Row components, change messages and
 * drops are settled by the message loop, so the tests pump it before they look.
 */
#include "tests/presets/PresetLibraryFixture.h"
#include "ui/kit/PresetTreeComponent.h"

namespace
{
    // Counts change messages, not calls to the tree: a ChangeBroadcaster merges what is sent
    // between two runs of the message loop into one callback.
    struct ChangeCount : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int take()
        {
            // Pending messages are delivered first, so the number covers everything since the last
            // take(), and the reset starts the next span.
            KSGuiHarness::pumpMessages();
            const int n = count;
            count = 0;
            return n;
        }
        int count = 0;
    };

    struct TreeFixture : PresetLibrary
    {
        TreeFixture()
        {
            KSGuiHarness::useUnitScale();
            write ("Rock/Clean.zunostate");
            write ("Rock/Sub/Deep/Lead.zunostate");
            write ("Rock2/Crunch.zunostate");
            // "Rock" and "rock" differ in case only, so this layout needs a file system that tells
            // them apart. Together with Rock2 they make three folders under the root, of which
            // only Rock has sub-folders.
            write ("rock/Quiet.zunostate");
            manager = makeManager ("*.zunostate", 0);
            // The scan comes before the tree is built, so the tree finds its folders without a
            // later rebuild.
            manager->rescanAll();
            tree = std::make_unique<PresetTreeComponent> (manager.get());
            tree->setSize (240, 400);
            tree->addChangeListener (&changes);
            // A component must be on the desktop to take the keyboard focus, which the focus test
            // needs.
            host = std::make_unique<KSGuiHarness::DesktopHost> (*tree);
            KSGuiHarness::pumpMessages();
        }

        ~TreeFixture() override
        {
            // The host refers to the tree, so it goes first. The tree goes while its manager is
            // still alive, and pumping clears messages that were still on their way.
            host.reset();
            tree.reset();
            KSGuiHarness::pumpMessages();
        }

        juce::String path (const juce::String& relative) const { return library.getChildFile (relative).getFullPathName(); }

        // Sub-folder items exist only while their parent is open, so the tests open the parent
        // before they ask for something inside it.
        PresetTreeItem* item (const juce::String& relative) const
        {
            return tree->findFolderItem (tree->getRootFolderItem(), relative);
        }

        juce::String selectedPath() const
        {
            // Gives an empty string when no row is selected, which equals none of the paths
            // compared with it.
            auto* selected = dynamic_cast<PresetTreeItem*> (tree->getSelectedItem (0));
            return selected != nullptr ? selected->path : juce::String();
        }

        juce::Component& row (PresetTreeItem& i)
        {
            // Row components are made during layout, so one is forced and the messages pumped
            // before `rowComponent` is read. Fetch the row again after the tree has changed
            // instead of keeping an old reference.
            tree->resized();
            KSGuiHarness::pumpMessages();
            EXPECT_NE (i.rowComponent, nullptr);
            return *i.rowComponent;
        }

        std::unique_ptr<KSPresetManager> manager;
        std::unique_ptr<PresetTreeComponent> tree;
        std::unique_ptr<KSGuiHarness::DesktopHost> host;
        // Declared last and therefore destroyed first. The destructor drops the tree before that,
        // because the tree still has this object as a listener.
        ChangeCount changes;
    };
}

TEST_F (TreeFixture, ItemsAreMadeWhenAFolderOpensAndDeletedWhenItCloses)
{
    auto* root = tree->getRootFolderItem();
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->isOpen());
    EXPECT_EQ (root->getNumSubItems(), 3);
    EXPECT_EQ (tree->selectedFolder, library.getFullPathName());

    auto* rock = item ("Rock");
    auto* twin = item ("rock");
    ASSERT_NE (rock, nullptr);
    ASSERT_NE (twin, nullptr);
    EXPECT_NE (rock, twin) << "case twins are two folders";
    // Rock has a sub-folder on disk, yet no item for it until it is opened. Closing deletes the
    // item again, so a pointer to an item inside must not be kept across setOpen (false).
    EXPECT_EQ (rock->getNumSubItems(), 0);
    rock->setOpen (true);
    EXPECT_EQ (rock->getNumSubItems(), 1);
    rock->setOpen (false);
    EXPECT_EQ (rock->getNumSubItems(), 0);
    EXPECT_EQ (rock->getItemHeight(), 26);
}

TEST_F (TreeFixture, SelectingAFolderThreeLevelsDownOpensItsAncestors)
{
    // Discards whatever the setup broadcast, so the next count belongs to selectFolder alone.
    changes.take();
    // Neither Rock nor Rock/Sub is open yet; both have to be opened on the way down, or there is
    // no item to select. All of it may cause just one change message.
    tree->selectFolder (path ("Rock/Sub/Deep"));
    EXPECT_EQ (selectedPath(), path ("Rock/Sub/Deep"));
    EXPECT_EQ (changes.take(), 1);
    tree->selectFolder (path ("Rock/Sub/Deep"));
    EXPECT_EQ (changes.take(), 0) << "already selected";

    tree->selectFolder (path ("rock"));
    EXPECT_EQ (selectedPath(), path ("rock"));
    // A path without an item still becomes the selected folder, but the highlight stays on the row
    // it had.
    tree->selectFolder ("/elsewhere");
    EXPECT_EQ (tree->selectedFolder, "/elsewhere");
    EXPECT_EQ (selectedPath(), path ("rock"));
    // Two selections were made since the last take(), but no messages ran in between, so they
    // arrive as one change.
    EXPECT_EQ (changes.take(), 1);
}

TEST_F (TreeFixture, ASiblingThatSharesTheNamesStartIsNotInside)
{
    // The path of Rock2 begins with the path of Rock, so a bare text prefix test would take Rock2
    // for a folder inside Rock.
    tree->selectFolder (path ("Rock2"));
    auto* rock = item ("Rock");
    rock->setOpen (true);
    rock->setOpen (false);
    EXPECT_EQ (selectedPath(), path ("Rock2")) << "collapsing Rock leaves Rock2 selected";

    changes.take();
    ASSERT_TRUE (library.getChildFile ("Rock").deleteRecursively());
    // The manager has to forget the folder before the tree is told, so that both agree on what is
    // left.
    manager->rescanAll();
    tree->removeFolder (path ("Rock"));
    EXPECT_EQ (tree->selectedFolder, path ("Rock2"));
    EXPECT_EQ (changes.take(), 0);
    // Three folders less Rock. The lower-case twin must survive, so paths have to be compared with
    // their case.
    EXPECT_EQ (tree->getRootFolderItem()->getNumSubItems(), 2);
    EXPECT_EQ (item ("rock")->path, path ("rock"));

    // Removing a folder that holds the selection moves it to the parent.
    tree->removeFolder (path ("Rock2"));
    // Rock2 is still on disk and no rescan was made: removeFolder alone has to drop the item and
    // move the selection.
    EXPECT_EQ (tree->selectedFolder, library.getFullPathName());
    EXPECT_EQ (changes.take(), 1);
}

TEST_F (TreeFixture, CollapsingAFolderAroundTheSelectionHighlightsIt)
{
    tree->selectFolder (path ("Rock/Sub"));
    changes.take();
    // The selected item for Rock/Sub is deleted by this, so the highlight moves to the nearest row
    // still there. The listed folder does not change, and so nothing is broadcast.
    item ("Rock")->setOpen (false);
    EXPECT_EQ (selectedPath(), path ("Rock"));
    EXPECT_EQ (tree->selectedFolder, path ("Rock/Sub")) << "the table keeps its folder";
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (TreeFixture, AddAndRemoveMirrorTheManagerAndRebuildKeepsTheSelection)
{
    auto* rock2 = item ("Rock2");
    // Opened while it is still empty, so that addFolder has an open parent in which the new item
    // must appear at once.
    rock2->setOpen (true);
    EXPECT_EQ (rock2->getNumSubItems(), 0);
    write ("Rock2/New/One.zunostate");
    manager->rescanAll();
    tree->addFolder (path ("Rock2/New"));
    EXPECT_EQ (rock2->getNumSubItems(), 1);
    EXPECT_TRUE (rock2->hasSubFolders);
    // The parent is unknown to the tree, so nothing may be added; the count of three root items
    // below would show a stray one.
    tree->addFolder (path ("Nowhere/New"));

    tree->selectFolder (path ("Rock/Sub"));
    // The selected folder lies inside Rock, so keeping it selected takes more than the root rows:
    // Rock has to be open again afterwards.
    tree->rebuildTree (true);
    EXPECT_EQ (selectedPath(), path ("Rock/Sub"));
    EXPECT_EQ (tree->getRootFolderItem()->getNumSubItems(), 3);

    // Looked up anew, since a pointer from before rebuildTree can't be relied on afterwards.
    item ("Rock2")->setOpen (true);
    ASSERT_NE (item ("Rock2/New"), nullptr);
    ASSERT_TRUE (library.getChildFile ("Rock2/New").deleteRecursively());
    manager->rescanAll();
    tree->removeFolder (path ("Rock2/New"));
    EXPECT_EQ (item ("Rock2/New"), nullptr);
    // With its last sub-folder gone, the flag must drop too, not just the item.
    EXPECT_FALSE (item ("Rock2")->hasSubFolders);
}

TEST_F (TreeFixture, RowClicksSelectRightOfTheChevronAndDoubleClicksToggle)
{
    auto* twin = item ("rock");
    auto& twinRow = row (*twin);
    changes.take();
    // Positions are relative to the row. At x 10 the click falls in the space kept for the
    // chevron, so it must not select, even though this row shows no chevron.
    KSGuiHarness::mouseDown (twinRow, { 10.0f, 10.0f });
    KSGuiHarness::mouseUp (twinRow, { 10.0f, 10.0f });
    EXPECT_NE (selectedPath(), path ("rock"));
    EXPECT_EQ (changes.take(), 0);

    KSGuiHarness::mouseDown (twinRow, { 80.0f, 10.0f });
    KSGuiHarness::mouseUp (twinRow, { 80.0f, 10.0f });
    EXPECT_EQ (selectedPath(), path ("rock"));
    EXPECT_EQ (tree->selectedFolder, path ("rock"));
    EXPECT_EQ (changes.take(), 1);

    // No sub-folders: no chevron, but a double-click still toggles.
    auto* rowComp = dynamic_cast<TreeItemComponent*> (&twinRow);
    ASSERT_NE (rowComp, nullptr);
    EXPECT_FALSE (rowComp->getExpandButton().isVisible());
    // Compared with the state before, because the earlier clicks are not meant to fix whether the
    // folder is open.
    const bool wasOpen = twin->isOpen();
    KSGuiHarness::doubleClick (twinRow, { 80.0f, 10.0f });
    EXPECT_NE (twin->isOpen(), wasOpen);
}

TEST_F (TreeFixture, RowFillsAndMouseLines)
{
    // Installed before the mouse moves, so that the enter and exit lines are caught.
    KSGuiHarness::CapturingLogger log;
    auto* rock = item ("Rock");
    auto& rockRow = row (*rock);
    const auto fillAt = [&] {
        const auto image = KSGuiHarness::render (*tree);
        const auto at = rock->getItemPosition (false);
        // 13 is half the row height of 26, so the sample comes from the middle of the row. The
        // row's position is read each time.
        return image.getPixelAt (200, at.getY() + 13).getARGB();
    };
    // Four states in turn: plain, selected, selected under the mouse, and selected again once the
    // mouse is at y 390, below the rows. Leaving the row must bring back the selected colour, not
    // the plain one.
    EXPECT_EQ (fillAt(), 0xffffffffu);
    tree->selectFolder (path ("Rock"));
    EXPECT_EQ (fillAt(), 0xffa2e2f6u);
    KSGuiHarness::mouseMove (rockRow, { 100.0f, 10.0f });
    EXPECT_EQ (fillAt(), 0xff66d0f4u);
    KSGuiHarness::mouseMove (*tree, { 100.0f, 390.0f });
    EXPECT_EQ (fillAt(), 0xffa2e2f6u);
    // Guards the two index accesses below.
    ASSERT_GE (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[0].startsWith ("mouse enter:"));
    EXPECT_TRUE (log.lines[1].startsWith ("mouse exit:"));
}

TEST_F (TreeFixture, SystemDropsCopyAndAskWhenTheNameIsTaken)
{
    const auto outside = home.folder().getChildFile ("Downloads/Fresh.zunostate");
    outside.getParentDirectory().createDirectory();
    ASSERT_TRUE (outside.replaceWithText ("<Preset/>"));
    const auto text = home.folder().getChildFile ("Downloads/notes.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));

    // The window finds a drop's target by casting the component under the mouse.
    juce::Component* underMouse = tree.get();
    EXPECT_NE (dynamic_cast<juce::FileDragAndDropTarget*> (underMouse), nullptr);
    EXPECT_NE (dynamic_cast<juce::DragAndDropTarget*> (underMouse), nullptr);

    auto* rock = item ("Rock");
    row (*rock);
    // Five pixels into the row, so that the drag points at Rock and not at the edge between two
    // rows.
    const int rockY = rock->getItemPosition (true).getY() + 5;

    // The manager was made for "*.zunostate", so a text file alone is no reason to highlight. In
    // the next call one matching file among the two is enough.
    tree->fileDragMove ({ text.getFullPathName() }, 100, rockY);
    EXPECT_FALSE (tree->isShowingDropHighlight()) << "nothing to accept";
    tree->fileDragMove ({ outside.getFullPathName(), text.getFullPathName() }, 100, rockY);
    ASSERT_TRUE (tree->isShowingDropHighlight());
    EXPECT_EQ (tree->getDropHighlightBounds().getY(), rock->getItemPosition (true).getY());
    EXPECT_EQ (tree->getDropHighlightBounds().getHeight(), 26);
    tree->fileDragExit ({});
    EXPECT_FALSE (tree->isShowingDropHighlight());

    // Below the last row is the root; the user's file stays where it was.
    tree->filesDropped ({ outside.getFullPathName() }, 100, 390);
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (library.getChildFile ("Fresh.zunostate").existsAsFile());
    EXPECT_TRUE (outside.existsAsFile());

    int questions = 0;
    // Stands in for the message box: it counts the question and answers 0 at once, so no window
    // has to be clicked.
    manager->setQuestion ([&] (const juce::MessageBoxOptions&, std::function<void (int)> step) {
        ++questions;
        step (0);
    });
    // The same drop again, but now the root already holds Fresh.zunostate, so the manager must ask
    // exactly once. The dropped file must survive this as well.
    tree->filesDropped ({ outside.getFullPathName() }, 100, 390);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (questions, 1);
    EXPECT_TRUE (outside.existsAsFile());
}

TEST_F (TreeFixture, DragsFromTheTreeItselfMove)
{
    const auto file = library.getChildFile ("Rock2/Crunch.zunostate");
    juce::Array<juce::var> paths { juce::var (file.getFullPathName()) };
    // The tree itself is named as the source, which makes this drop a move, whereas files from
    // outside are copied. The paths travel as an array in the description, and y 390 again means
    // the root.
    const juce::DragAndDropTarget::SourceDetails details (juce::var (paths), tree.get(), { 100, 390 });
    ASSERT_TRUE (tree->getRootFolderItem()->isInterestedInDragSource (details));
    tree->itemDropped (details);
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (library.getChildFile ("Crunch.zunostate").existsAsFile());
    EXPECT_FALSE (file.existsAsFile());
}

TEST_F (TreeFixture, RowsAreNamedAndActionableForScreenReaders)
{
    auto* treeHandler = tree->getAccessibilityHandler();
    ASSERT_NE (treeHandler, nullptr);
    // Every row a screen reader can step to from the tree.
    std::vector<juce::AccessibilityHandler*> reachable;
    // A std::function, because a lambda held in `auto` could not call itself by name.
    std::function<void (juce::AccessibilityHandler&)> walk = [&] (juce::AccessibilityHandler& h) {
        for (auto* child : h.getChildren())
        {
            reachable.push_back (child);
            walk (*child);
        }
    };
    walk (*treeHandler);

    const struct
    {
        const char* folder;
        const char* value;
        // Matches the folders made by the fixture: only Rock has a sub-folder, so only its row may
        // be announced as expandable.
        bool expandable;
    } rows[] = { { "Rock", "Folder:Rock", true }, { "Rock2", "Folder:Rock2", false }, { "rock", "Folder:rock", false } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.folder);
        auto* handler = row (*item (r.folder)).getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::label);
        EXPECT_EQ (handler->getTitle(), "Tree Item");
        ASSERT_NE (handler->getValueInterface(), nullptr);
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), r.value);
        EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
        EXPECT_EQ (handler->getCurrentState().isExpandable(), r.expandable);
        // A row can have a handler and still be cut off from the tree's handlers; a screen reader
        // would then never get to it.
        EXPECT_NE (std::find (reachable.begin(), reachable.end(), handler), reachable.end()) << "reachable from the tree";
    }

    // Pressing selects the folder as a click does; toggling opens and closes it.
    changes.take();
    auto* twin = row (*item ("rock")).getAccessibilityHandler();
    ASSERT_TRUE (twin->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (selectedPath(), path ("rock"));
    EXPECT_EQ (tree->selectedFolder, path ("rock"));
    EXPECT_EQ (changes.take(), 1);
    EXPECT_TRUE (twin->getCurrentState().isSelected());

    auto* rock = row (*item ("Rock")).getAccessibilityHandler();
    EXPECT_TRUE (rock->getCurrentState().isCollapsed());
    // The handler fetched before is used after each toggle, so opening and closing Rock must keep
    // Rock's own row alive.
    ASSERT_TRUE (rock->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (item ("Rock")->isOpen());
    EXPECT_TRUE (rock->getCurrentState().isExpanded());
    ASSERT_NE (item ("Rock/Sub"), nullptr);
    ASSERT_TRUE (rock->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (item ("Rock")->isOpen());
    EXPECT_EQ (changes.take(), 0) << "opening and closing leave the listed folder alone";
}

TEST_F (TreeFixture, CollapsingAFolderTakesTheFocusFromARowInside)
{
    // Collapsing Rock deletes the rows inside it. The focus has to land on Rock if either the
    // focus or the selection was in there, even when the focused row itself, as in the second
    // case, stays.
    const struct
    {
        const char* name;
        const char* selected;
        const char* focused;
    } cases[] = { { "focus inside, selection elsewhere", "Rock2", "Rock/Sub" },
                  { "selection inside, focus elsewhere", "Rock/Sub", "rock" },
                  { "both inside", "Rock/Sub/Deep", "Rock/Sub" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tree->selectFolder (path (c.selected));
        // Both levels are opened for every case, because the collapse at the end of the case
        // before removed the items inside Rock.
        item ("Rock")->setOpen (true);
        item ("Rock/Sub")->setOpen (true);
        auto& focusedRow = row (*item (c.focused));
        focusedRow.grabKeyboardFocus();
        // Stops here if the focus could not be taken, since the checks after the collapse would
        // then say nothing.
        ASSERT_TRUE (focusedRow.hasKeyboardFocus (false));

        item ("Rock")->setOpen (false);
        KSGuiHarness::pumpMessages();
        // Fetched again after the collapse. The keyboard focus and the focus told to screen
        // readers are checked separately, as both must move.
        auto& rockRow = row (*item ("Rock"));
        EXPECT_TRUE (rockRow.hasKeyboardFocus (false));
        EXPECT_TRUE (rockRow.getAccessibilityHandler()->hasFocus (false));
    }

    // Collapsing a folder with neither inside leaves the focus where it is.
    item ("Rock")->setOpen (true);
    // Selection and focus are both put outside Rock, so the collapse has no reason to move either.
    tree->selectFolder (path ("Rock2"));
    auto& twinRow = row (*item ("rock"));
    twinRow.grabKeyboardFocus();
    item ("Rock")->setOpen (false);
    EXPECT_TRUE (twinRow.hasKeyboardFocus (false));
}
