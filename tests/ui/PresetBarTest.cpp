/*
 * Drives the preset bars, their browser window, save dialog and the editor's save keys against
 * real preset files in the fixture's folders. A test clicks by passing a button to buttonClicked,
 * pumps messages where the outcome arrives later, then checks the bar's text, the manager's
 * current preset and the files. Questions and file choosers don't wait for a user: they stay
 * pending until the test answers them, which also lets one test destroy the asking component
 * first. The bars, the parameter list and the managers share one processor, so a load or change
 * made through one can show in another.
 */
#include "tests/ui/PresetUiFixture.h"

#include "presets/PresetMenuButton.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/PresetComponent.h"
#include "ui/kit/PresetContent.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <map>

namespace
{
    const juce::KeyPress ctrlS ('s', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlShiftS ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
}

// The number passed to manager, root and writeEffect picks a preset kind: here 0 is the global
// library that GlobalPresetComponent steps through, while 10 and 1 are effect kinds with lists and
// current presets of their own.
class PresetBars : public PresetUiFixture
{
protected:
    // Three global presets in nested folders, in the manager's order A, B, C.
    void writeGlobalLibrary()
    {
        writeGlobal ("A.zunostate");
        writeGlobal ("Sub/B.zunostate");
        writeGlobal ("Sub/Deeper/C.zunostate");
        // Comes after the last write, so the manager's list holds all three files before a test
        // steps through it.
        manager (0).rescanAll();
    }

    // Moves the master volume to the other side of 0.5, so the new value always differs from the
    // old: 0.9 becomes 0.1, and 0.3 or 0.1 becomes 0.9. The flag is updated by a call of its own
    // after the value is set, and the pump lets the bars take up the change before the caller
    // reads their text.
    void modify()
    {
        list().setParameterValue (KFGParameterList::masterVolume,
                                  list().getParameterValue (KFGParameterList::masterVolume) > 0.5f ? 0.1f : 0.9f);
        list().updateModifiedFlag (KFGParameterList::masterVolume);
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (PresetBars, ButtonsSitWhereTheBarsPutThem)
{
    // The parts stand 2 pixels apart: 0 + 26 + 2 puts the load button at 28, 28 + 200 + 2 puts
    // next at 230, and 230 + 26 + 2 puts save at 258.
    PresetComponent dark (&list(), 10, nullptr, false);
    dark.setSize (300, 26);
    const std::pair<juce::Component*, juce::Rectangle<int>> darkPlaces[] {
        { dark.prevButton.get(), { 0, 0, 26, 26 } },
        { &dark.getLoadButton(), { 28, 0, 200, 26 } },
        { dark.nextButton.get(), { 230, 0, 26, 26 } },
        { dark.saveButton.get(), { 258, 0, 26, 26 } },
    };
    for (const auto& [c, bounds] : darkPlaces)
        EXPECT_EQ (c->getBounds(), bounds);

    // The white bar has offsets of its own, with load at 29 instead of 28 and save at 264 instead
    // of 258, so the dark bar's figures can't stand in for it.
    PresetComponent white (&list(), 1, nullptr, true);
    white.setSize (300, 26);
    EXPECT_EQ (white.getLoadButton().getBounds(), juce::Rectangle<int> (29, 0, 200, 26));
    EXPECT_EQ (white.saveButton->getBounds(), juce::Rectangle<int> (264, 0, 26, 26));

    // The riff button takes the place after prev and pushes the rest 28 pixels to the right of the
    // dark bar's places: the menu goes from 28 to 56 and save from 258 to 286, where it ends
    // exactly at the width of 312.
    GlobalPresetComponent global (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
    global.setSize (312, 26);
    const std::pair<juce::Component*, juce::Rectangle<int>> globalPlaces[] {
        { global.prevButton.get(), { 0, 0, 26, 26 } },
        { global.riffPlayButton.get(), { 28, 0, 26, 26 } },
        { &global.getMenuButton(), { 56, 0, 200, 26 } },
        { global.nextButton.get(), { 258, 0, 26, 26 } },
        { global.saveButton.get(), { 286, 0, 26, 26 } },
    };
    for (const auto& [c, bounds] : globalPlaces)
        EXPECT_EQ (c->getBounds(), bounds);
}

TEST_F (PresetBars, SteppingWrapsAndAnEmptyFolderChangesNothing)
{
    // No preset has been written yet, so next has nothing to go to and must leave the text alone.
    GlobalPresetComponent bar (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
    const auto nameBefore = bar.getMenuButton().getButtonText();
    bar.buttonClicked (bar.nextButton.get());
    EXPECT_EQ (bar.getMenuButton().getButtonText(), nameBefore) << "an empty library";

    writeGlobalLibrary();
    // With no preset loaded, the first next lands on A. The fourth step wraps from C to A, and the
    // fifth wraps back from A to C.
    const struct
    {
        bool next;
        const char* name;
    } steps[] = { { true, "A" }, { true, "B" }, { true, "C" }, { true, "A" }, { false, "C" }, { false, "B" } };
    for (const auto& s : steps)
    {
        bar.buttonClicked (s.next ? bar.nextButton.get() : bar.prevButton.get());
        // The bar's text is read only after the pump, since a step's result may reach it as a
        // message.
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (bar.getMenuButton().getButtonText(), s.name);
        EXPECT_EQ (manager (0).getCurrentName(), s.name);
    }
    EXPECT_TRUE (boxes.empty()) << "nothing was modified";

    // The amp bar steps its own kind at once and never asks.
    writeEffect (10, "One");
    writeEffect (10, "Two");
    manager (10).rescanAll();
    PresetComponent amp (&list(), 10, nullptr, false);
    // The list is modified on purpose: the global bar would ask here, the amp bar must not. No
    // messages are pumped after the click, so both the load and the new text have to be finished
    // when buttonClicked returns. Previous, clicked before any step in this list, gives Two, the
    // last of the pair.
    modify();
    amp.buttonClicked (amp.prevButton.get());
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (amp.getLoadButton().getButtonText(), "Two");
}

TEST_F (PresetBars, TheStarFollowsTheModifiedStateAndTheQuestionGuardsIt)
{
    writeGlobalLibrary();
    GlobalPresetComponent bar (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
    PresetComponent amp (&list(), 10, nullptr, false);
    bar.buttonClicked (bar.nextButton.get());
    KSGuiHarness::pumpMessages();
    ASSERT_EQ (bar.getMenuButton().getButtonText(), "A");

    // The master volume counts as a change to the global preset, so the star appears on the global
    // bar and the amp bar's text stays without one.
    modify();
    EXPECT_EQ (bar.getMenuButton().getButtonText(), "A*");
    EXPECT_FALSE (amp.getLoadButton().getButtonText().endsWith ("*"));

    // On a modified preset the click only raises the question; nothing is loaded until it is
    // answered. Answer 0 cancels and answer 1 goes on to the next preset, so the same click is
    // made twice, once for each answer.
    bar.buttonClicked (bar.nextButton.get());
    EXPECT_EQ (answerBox (0), juce::translate ("PresetUnsavedWarning"));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (bar.getMenuButton().getButtonText(), "A*") << "Cancel keeps the preset and its star";
    EXPECT_EQ (manager (0).getCurrentName(), "A");

    bar.buttonClicked (bar.nextButton.get());
    answerBox (1);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (bar.getMenuButton().getButtonText(), "B") << "the load clears the star";

    // Ctrl+S takes the star away too.
    modify();
    ASSERT_EQ (bar.getMenuButton().getButtonText(), "B*");
    // Saves to the file of the preset shown, so the name stays B and only the star goes.
    bar.saveCurrentPreset();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (bar.getMenuButton().getButtonText(), "B");
}

TEST_F (PresetBars, TheBrowserWindowIsReusedAndRescanned)
{
    writeGlobalLibrary();
    GlobalPresetComponent bar (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
    // The save dialog is opened first so that the click on the menu button below has one to close.
    bar.showSaveDialog();
    ASSERT_NE (bar.getSaveDialog(), nullptr);
    EXPECT_TRUE (bar.getSaveDialog()->isOnDesktop());
    EXPECT_EQ (bar.getSaveDialog()->getParentComponent(), nullptr) << "a window of its own";

    bar.buttonClicked (&bar.getMenuButton());
    // The pointer is kept to prove later that a second opening brings back this same window.
    auto* window = bar.getLoadingWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (bar.getSaveDialog(), nullptr) << "opening the browser ends the dialog";
    EXPECT_EQ (window->getName(), "presetWindow");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_NE (dynamic_cast<PresetContent*> (window->getContent()), nullptr);
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1000);
    EXPECT_EQ (limits->getMinimumHeight(), 400);
    // The upper size limit and the centre are taken from the primary display, so the checks hold
    // on any screen size.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (limits->getMaximumWidth(), userArea.getWidth());
    EXPECT_EQ (window->getBounds().getCentre(), userArea.getCentre());

    // The window is hidden, not destroyed, and the new file is written without a rescan by the
    // test. Late can therefore be in the list only if the second click rescans.
    window->setVisible (false);
    writeGlobal ("Late.zunostate");
    bar.buttonClicked (&bar.getMenuButton());
    EXPECT_EQ (bar.getLoadingWindow(), window);
    KSGuiHarness::pumpMessages();
    // The names keep the order of getPresets, so the index of Late in this array is also the row
    // to activate.
    juce::StringArray names;
    for (const auto& r : window->getContent()->getPresets())
        names.add (r.name);
    EXPECT_TRUE (names.contains ("Late")) << "each opening rescans";

    // A row opened in the browser reaches the bar's name.
    window->getContent()->rowActivated (names.indexOf ("Late"));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (bar.getMenuButton().getButtonText(), "Late");
}

TEST_F (PresetBars, EditorKeysSaveOrOpenTheDialog)
{
    writeGlobalLibrary();
    Zuno3AudioProcessorEditor editor (processor);
    auto& bar = editor.getPresetBar();
    bar.buttonClicked (bar.nextButton.get());
    KSGuiHarness::pumpMessages();
    const auto file = root (0).getChildFile ("A.zunostate");
    // Dated back to January 2001 (months count from 0), so a rewrite shows in the year and doesn't
    // depend on how finely the file system keeps time.
    juce::File (file).setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    modify();

    EXPECT_TRUE (editor.keyPressed (ctrlS));
    KSGuiHarness::pumpMessages();
    EXPECT_GT (file.getLastModificationTime().getYear(), 2001) << "rewritten";
    EXPECT_FALSE (list().isModified());
    EXPECT_EQ (bar.getSaveDialog(), nullptr);

    // The dialog opens although the current file exists and was just saved: with Shift the key
    // asks for a name instead of overwriting.
    EXPECT_TRUE (editor.keyPressed (ctrlShiftS));
    ASSERT_NE (bar.getSaveDialog(), nullptr);
    EXPECT_TRUE (bar.getSaveDialog()->isVisible());

    // A plain s counts as handled by the editor too, while x is passed on.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('s')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x')));

    // The current file is gone: Ctrl+S opens the dialog and writes nothing.
    file.deleteFile();
    // Ctrl+Shift+S left the dialog visible. It is hidden here so that its being visible again can
    // only come from the next Ctrl+S.
    bar.getSaveDialog()->setVisible (false);
    EXPECT_TRUE (editor.keyPressed (ctrlS));
    ASSERT_NE (bar.getSaveDialog(), nullptr);
    EXPECT_TRUE (bar.getSaveDialog()->isVisible());
    EXPECT_FALSE (file.exists());
}

TEST_F (PresetBars, ABarWithoutAManagerShowsTheDefaultAndStaysStill)
{
    // The bar is given this name to show but has no manager for its kind, so its text must be
    // Default and not the name.
    Zuno3ProcessorAccess::engine (processor).name = "not loaded";
    PresetComponent samples (&list(), KSPresetKinds::tuning, &Zuno3ProcessorAccess::engine (processor).name, true);
    EXPECT_EQ (samples.getManager(), nullptr);
    EXPECT_EQ (samples.getLoadButton().getButtonText(), "Default");
    // Each button is tried, load and save included. Without a manager none of them may open a
    // dialog or a browser or ask a question.
    for (auto* button : std::initializer_list<juce::Button*> { samples.prevButton.get(), samples.nextButton.get(),
                                                               samples.saveButton.get(), &samples.getLoadButton() })
        samples.buttonClicked (button);
    EXPECT_EQ (samples.getSaveDialog(), nullptr);
    EXPECT_EQ (samples.getLoadingWindow(), nullptr);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (PresetBars, RiffPlayAlternatesBetweenOneAndMinusOne)
{
    GlobalPresetComponent bar (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
    const auto index = KFGParameterList::rifferPlayToggle;
    const struct
    {
        float before, written;
    } cases[] = { { 0.0f, 1.0f }, { 1.0f, -1.0f }, { 0.49f, 1.0f }, { 0.5f, -1.0f } };
    // The click is judged by the side of 0.5 on which the value lies before and after, using what
    // the list gives back and not the number passed in. From 0.49 the value must end above 0.5;
    // from 0.5 itself, which already counts as on, it must end at or below it.
    for (const auto& c : cases)
    {
        list().setParameterValue (index, c.before);
        const auto read = list().getParameterValue (index);
        bar.buttonClicked (bar.riffPlayButton.get());
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (list().getParameterValue (index) > 0.5f, read < 0.5f) << c.before;
    }
}

// Each block below builds a component, makes it ask something and destroys it at the closing brace
// while the answer is still pending. The answers are given afterwards and must neither reach the
// destroyed component nor change a preset, a folder or a file.
TEST_F (PresetBars, PendingAnswersFindTheirOwnersGone)
{
    writeGlobalLibrary();
    writeEffect (1, "Comp");
    manager (1).rescanAll();
    // Without a modified list the bar would step at once and leave no question pending.
    modify();
    const auto rootBefore = manager (1).getRootPath();
    {
        GlobalPresetComponent bar (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
        bar.buttonClicked (bar.nextButton.get());
    }
    {
        FXPresetSaveDialog dialog (nullptr, &list(), 1);
        // Comp is already in the library, so saving under that name raises the second question.
        // The browse button then leaves a file chooser open as well.
        dialog.nameLabel->setText ("Comp", juce::dontSendNotification);
        dialog.buttonClicked (dialog.saveButton.get());
        dialog.buttonClicked (dialog.browseButton.get());
    }
    {
        juce::Component window;
        FXPresetContent page (&window, &list(), 1);
        page.refreshPresetList (false);
        page.buttonClicked (page.folderButton.get());
        // Loaded while the page still exists, but messages are pumped only after it is gone, so a
        // notice this load posts finds the page destroyed.
        manager (1).loadPreset (manager (1).getPresetList().front().path);
    }
    // One question comes from the bar and one from the dialog. Both get the answer that goes
    // ahead, because a cancel would change nothing even with the owner alive.
    ASSERT_EQ (boxes.size(), 2u);
    const auto before = manager (0).getCurrentName();
    answerBox (1);
    answerBox (1);
    // Two choosers are pending, the dialog's first and the page's second, so the first gets a file
    // and the second a folder.
    chooser.answer ({ home.folder().getChildFile ("x.fxcompstate") });
    chooser.answer ({ home.folder() });
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (manager (0).getCurrentName(), before) << "the bar's answer ran on nothing";
    EXPECT_EQ (manager (1).getRootPath(), rootBefore) << "the page's chooser ran on nothing";
    EXPECT_FALSE (home.folder().getChildFile ("x.fxcompstate").exists());
}

namespace
{
    // Every file below the folders, by path, with its bytes.
    std::map<juce::String, juce::MemoryBlock> snapshot (std::initializer_list<juce::File> folders)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        // Looking up the path adds an empty block, which the load then fills in place. Loading
        // appends to what a block holds, so the folders passed in must not contain one another, or
        // a file would be read twice into the same entry.
        for (const auto& folder : folders)
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
                f.loadFileAsData (files[f.getFullPathName()]);
        return files;
    }
}

// Runs seven kinds of library change, each followed by a save, a next and a previous, which makes
// 21 rounds. A round builds the library anew, loads C, makes the change, takes a snapshot, acts
// through the bar and compares the files. The bar must go by the file it shows and not by its old
// place in the list.
TEST_F (PresetBars, CtrlSAndTheStepsFollowTheShownPresetThroughLibraryMoves)
{
    const auto library = root (0);
    const auto other = home.folder().getChildFile ("Other Library");
    const auto outside = home.folder().getChildFile ("Outside");
    // Each preset holds its own master volume: a load shows which file it read.
    const auto writeAt = [this] (const juce::File& file, float volume) {
        // Sets the volume in the live list and saves that state, so each call leaves the list
        // changed; the loadPreset of C later in the round puts it back to C's 0.3.
        list().setParameterValue (KFGParameterList::masterVolume, volume);
        auto state = list().createStateXml();
        state->setAttribute ("Author", "Tess");
        ASSERT_TRUE (KSAtomicFile::replaceWithText (file, state->toString()));
    };
    const auto volumeOf = [] (const juce::File& file) {
        const auto xml = juce::parseXML (file);
        for (auto* parameter : xml->getChildWithTagNameIterator ("Parameter"))
            if (parameter->getIntAttribute ("Index", -1) == KFGParameterList::masterVolume)
                return (float) parameter->getDoubleAttribute ("Value");
        // A file without a volume entry gives -1, which lies outside the 0.1 to 0.9 used here, so
        // the comparisons fail instead of matching by chance.
        return -1.0f;
    };

    const auto c = library.getChildFile ("Sub/Deeper/C.zunostate");
    enum class Move { inTree, currentInTree, dropFromOutside, folderChange, folderRename, currentRename, deleteOther };
    enum class Then { save, next, previous };
    // The list starts as A, B, C, D, E, with C at index 2 between B and D. Moving E to the top
    // gives A, E, B, C, D: C is now at index 3, yet its neighbours must still be D and B. C moved
    // to the top itself stands between A and B. When C is no longer listed, after a change of
    // folder or its own renaming, next goes to the first preset and previous to the last.
    const struct
    {
        Move move;
        const char* name;
        juce::File saved, next, previous; // no saved file: Ctrl+S asks for a name
    } cases[] = {
        { Move::inTree, "E moved to the top", c, library.getChildFile ("Sub/Deeper/D.zunostate"),
          library.getChildFile ("Sub/B.zunostate") },
        { Move::currentInTree, "C moved to the top", library.getChildFile ("C.zunostate"),
          library.getChildFile ("Sub/B.zunostate"), library.getChildFile ("A.zunostate") },
        { Move::dropFromOutside, "A0 dropped in", c, library.getChildFile ("Sub/Deeper/D.zunostate"),
          library.getChildFile ("Sub/B.zunostate") },
        { Move::folderChange, "another library", {}, other.getChildFile ("X.zunostate"), other.getChildFile ("Y.zunostate") },
        { Move::folderRename, "Z renamed Aa", c, library.getChildFile ("Sub/Deeper/D.zunostate"),
          library.getChildFile ("Sub/B.zunostate") },
        { Move::currentRename, "C renamed C2", {}, library.getChildFile ("A.zunostate"),
          library.getChildFile ("Z/E.zunostate") },
        { Move::deleteOther, "A deleted", c, library.getChildFile ("Sub/Deeper/D.zunostate"),
          library.getChildFile ("Sub/B.zunostate") },
    };

    for (const auto& k : cases)
        for (const auto then : { Then::save, Then::next, Then::previous })
        {
            SCOPED_TRACE (juce::String (k.name) + (then == Then::save ? ", Ctrl+S" : then == Then::next ? ", next" : ", previous"));
            // The round before may have moved, renamed, deleted or rewritten files, so all three
            // folders are emptied first.
            for (const auto& folder : { library, other, outside })
            {
                folder.deleteRecursively();
                folder.createDirectory();
            }
            const std::pair<juce::File, float> files[] = {
                { library.getChildFile ("A.zunostate"), 0.1f },       { library.getChildFile ("Sub/B.zunostate"), 0.2f },
                { c, 0.3f },                                          { library.getChildFile ("Sub/Deeper/D.zunostate"), 0.4f },
                { library.getChildFile ("Z/E.zunostate"), 0.5f },     { other.getChildFile ("X.zunostate"), 0.6f },
                { other.getChildFile ("Y.zunostate"), 0.7f },         { outside.getChildFile ("A0.zunostate"), 0.8f },
            };
            for (const auto& [file, volume] : files)
                writeAt (file, volume);
            // The files have to be on disk before the manager is pointed at the folder and loads
            // C.
            manager (0).setPresetDirectory (library.getFullPathName());
            ASSERT_TRUE (manager (0).loadPreset (c.getFullPathName()));
            GlobalPresetComponent bar (&list(), &Zuno3ProcessorAccess::engine (processor).name, &processor);
            KSGuiHarness::pumpMessages();
            ASSERT_EQ (bar.getMenuButton().getButtonText(), "C");

            // Moves, drops and the folder change go through the manager. The renames and the
            // deletion are made directly on disk, and the manager learns of them only through
            // rescanAll.
            switch (k.move)
            {
                case Move::inTree: manager (0).moveFilesIntoFolder ({ p (library.getChildFile ("Z/E.zunostate")) }, p (library)); break;
                case Move::currentInTree: manager (0).moveFilesIntoFolder ({ p (c) }, p (library)); break;
                case Move::dropFromOutside: manager (0).copyFilesIntoFolder ({ p (outside.getChildFile ("A0.zunostate")) }, p (library)); break;
                case Move::folderChange: manager (0).setPresetDirectory (other.getFullPathName()); break;
                case Move::folderRename:
                    ASSERT_TRUE (library.getChildFile ("Z").moveFileTo (library.getChildFile ("Aa")));
                    manager (0).rescanAll();
                    break;
                case Move::currentRename:
                    ASSERT_TRUE (c.moveFileTo (c.getSiblingFile ("C2.zunostate")));
                    manager (0).rescanAll();
                    break;
                case Move::deleteOther:
                    ASSERT_TRUE (library.getChildFile ("A.zunostate").deleteFile());
                    manager (0).rescanAll();
                    break;
            }
            KSGuiHarness::pumpMessages();
            EXPECT_EQ (bar.getMenuButton().getButtonText(), "C") << "a move changes the list, not the preset shown";

            // Taken after the library change, so the comparison below sees only what the save or
            // step did.
            const auto before = snapshot ({ library, other, outside });
            // Stays a default File unless a save is expected to write, so in the other rounds no
            // path matches it and all files must be unchanged.
            juce::File changed;
            if (then == Then::save)
            {
                // C was loaded at 0.3, so this sets 0.9 and the saved file must differ from the
                // snapshot.
                modify();
                bar.saveCurrentPreset();
                KSGuiHarness::pumpMessages();
                if (k.saved == juce::File())
                {
                    ASSERT_NE (bar.getSaveDialog(), nullptr) << "a preset no longer listed is saved as a new one";
                    EXPECT_TRUE (bar.getSaveDialog()->isVisible());
                }
                else
                {
                    changed = k.saved;
                    EXPECT_EQ (bar.getSaveDialog(), nullptr);
                    EXPECT_EQ (bar.getMenuButton().getButtonText(), k.saved.getFileNameWithoutExtension());
                    EXPECT_NEAR (volumeOf (k.saved), list().getParameterValue (KFGParameterList::masterVolume), 1.0e-4f)
                        << "the file shown holds what was saved";
                }
            }
            else
            {
                // The name, the path and the volume must all agree. The volumes differ from file
                // to file, so stepping from C to D has to leave 0.4 in the list, which shows that
                // D's content was loaded and not just its name displayed.
                const auto expected = then == Then::next ? k.next : k.previous;
                bar.buttonClicked (then == Then::next ? bar.nextButton.get() : bar.prevButton.get());
                KSGuiHarness::pumpMessages();
                EXPECT_EQ (bar.getMenuButton().getButtonText(), expected.getFileNameWithoutExtension());
                EXPECT_EQ (manager (0).getCurrentFile(), p (expected));
                EXPECT_NEAR (list().getParameterValue (KFGParameterList::masterVolume), volumeOf (expected), 1.0e-4f)
                    << "the file loaded is the one shown";
            }

            // Equal counts, with each earlier path found again, mean that the set of files is the
            // same. Only the saved file may differ, and it must: unchanged bytes there would mean
            // that nothing was written.
            const auto after = snapshot ({ library, other, outside });
            EXPECT_EQ (after.size(), before.size()) << "no file came or went";
            for (const auto& [path, bytes] : before)
            {
                const auto found = after.find (path);
                ASSERT_NE (found, after.end()) << path;
                if (path == p (changed))
                    EXPECT_NE (found->second, bytes) << path;
                else
                    EXPECT_EQ (found->second, bytes) << path << " is byte for byte as it was";
            }
            if (auto* dialog = bar.getSaveDialog())
                dialog->setVisible (false);
        }
}
