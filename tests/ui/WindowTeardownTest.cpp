/*
 * Opens a window or question, destroys what it belongs to, and checks that the window is gone and
 * nothing was answered. The evidence is on disk: a preset and a folder are planted with names that
 * clash with the library's, so an answer acted on by mistake would change bytes or add a file. A
 * SafePointer turns null when its component is deleted, which shows that the window went with its
 * owner. Messages are then pumped so that callbacks still queued can run before the files are read
 * again.
 */
#include "tests/ui/PresetUiFixture.h"

#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSAlertWindow.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSMidiLearnWindow.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/PresetComponent.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

// Windows and boxes left open when the editor closes or the processor goes:
// each is dismissed with its owner, and an answer that still comes finds
// nothing to act on. Run under the address sanitizer, a use after free in
// any of these steps is a failure of its own.
class WindowTeardown : public PresetUiFixture
{
protected:
    WindowTeardown()
    {
        // Real boxes: what is dismissed is what the user would see.
        stopAnsweringPresetLaunches();
    }

    static int openModals() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    // The box a call just put up.
    static juce::Component::SafePointer<juce::Component> topBox()
    {
        // Index 0 is the frontmost modal component; with none open the pointer is null.
        return juce::Component::getCurrentlyModalComponent (0);
    }

    // A preset in the library and a file of the same name outside, so that
    // dropping it asks "file exists"; the library's copy must stay.
    juce::File libraryFileWithTwin()
    {
        writeGlobal ("Clash.zunostate", "Rock");
        const auto twin = home.folder().getChildFile ("Outside").getChildFile ("Clash.zunostate");
        twin.getParentDirectory().createDirectory();
        // The Author value marks the twin, so its content would show if it replaced the library's
        // copy.
        EXPECT_TRUE (twin.replaceWithText ("<KEG_STATE Author=\"twin\"/>"));
        return twin;
    }

    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        // As the plug-in's entry does: the processor opens the editor, which is then its active one.
        Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
        // The caller owns the editor, so resetting the pointer closes it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->setVisible (true);
        // Being on the desktop makes the editor count as showing; a component placed inside it
        // could not otherwise pass isShowing.
        editor->addToDesktop (0);
        return editor;
    }
};

TEST_F (WindowTeardown, ClosingTheEditorDismissesItsWindowsAndBoxes)
{
    const auto twin = libraryFileWithTwin();
    const auto kept = root (0).getChildFile ("Clash.zunostate");
    const auto keptBytes = kept.loadFileAsString();
    // A folder to drop whose name the library has already.
    const auto dropped = home.folder().getChildFile ("Outside").getChildFile ("Sub");
    ASSERT_TRUE (dropped.createDirectory());
    ASSERT_TRUE (dropped.getChildFile ("Mine.zunostate").replaceWithText ("<KEG_STATE/>"));
    // The library's Sub holds Old and the dropped Sub holds Mine, so an import that ran would show
    // as a changed Old or an added Mine.
    const auto old = writeGlobal ("Sub/Old.zunostate");
    const auto oldBytes = old.loadFileAsString();

    const struct
    {
        const char* name;
        std::function<juce::Component::SafePointer<juce::Component> (Zuno3AudioProcessorEditor&)> open;
    } cases[] = {
        { "MIDI-learn window",
          [] (Zuno3AudioProcessorEditor& editor) {
              return juce::Component::SafePointer<juce::Component> (
                  KSAutomationWindowV1::showForControl (*editor.getPresetBar().riffPlayButton));
          } },
        { "the manager's file-exists question",
          [this, twin] (Zuno3AudioProcessorEditor&) {
              manager (0).copyFilesIntoFolder ({ p (twin) }, p (root (0)));
              return topBox();
          } },
        { "the manager's folder-exists question",
          [this, dropped] (Zuno3AudioProcessorEditor&) {
              manager (0).importDroppedItems ({ p (dropped) }, p (root (0)));
              return topBox();
          } },
        { "the bar's unsaved-changes question",
          [this] (Zuno3AudioProcessorEditor& editor) {
              // A changed value plus the modified flag makes the step to the next preset ask
              // first.
              list().setParameterValue (KFGParameterList::masterVolume, 0.123f);
              list().updateModifiedFlag (KFGParameterList::masterVolume);
              auto& bar = editor.getPresetBar();
              bar.buttonClicked (bar.nextButton.get());
              return topBox();
          } },
        { "the save dialog's overwrite question",
          [] (Zuno3AudioProcessorEditor& editor) {
              auto& bar = editor.getPresetBar();
              bar.showSaveDialog();
              auto* dialog = bar.getSaveDialog();
              // Clash is the preset written at the start, so saving under that name has to ask
              // about overwriting.
              dialog->nameLabel->setText ("Clash", juce::dontSendNotification);
              dialog->buttonClicked (dialog->saveButton.get());
              return topBox();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        manager (0).rescanAll();
        // Noted before the bar's case presses next: the dismissed question must leave the current
        // preset as it was.
        const auto currentBefore = manager (0).getCurrentFile();
        auto editor = openEditor();
        auto* ours = dynamic_cast<Zuno3AudioProcessorEditor*> (editor.get());
        ASSERT_NE (ours, nullptr);
        const auto window = c.open (*ours);
        ASSERT_NE (window.getComponent(), nullptr) << "the window or box is open";
        ASSERT_TRUE (window->isShowing());

        editor.reset();
        // Checked before any message is pumped, so the window has to go during the editor's own
        // destruction.
        EXPECT_EQ (window.getComponent(), nullptr) << "closing the editor took it away";
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return openModals() == 0; }));
        // JUCE hands modal results to their callbacks through the message loop. A callback still
        // queued runs here, ahead of the checks on the files.
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (kept.loadFileAsString(), keptBytes) << "its dismissal answered nothing";
        EXPECT_EQ (manager (0).getCurrentFile(), currentBefore);
        EXPECT_EQ (old.loadFileAsString(), oldBytes);
        EXPECT_FALSE (root (0).getChildFile ("Sub/Mine.zunostate").exists()) << "no folder was imported";
    }
}

TEST_F (WindowTeardown, ALearnWindowClosesWithItsWidgetAndItsButtonsThenDoNothing)
{
    // The widget stands alone, without an editor, so it is the widget's end that has to close the
    // window.
    auto widget = std::make_unique<FXStateButton> (nullptr, nullptr, 0, &list(), KFGParameterList::rifferPlayToggle);
    const juce::Component::SafePointer<juce::Component> window (KSAutomationWindowV1::showForControl (*widget));
    ASSERT_NE (window.getComponent(), nullptr);
    widget.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return openModals() == 0; }));
}

TEST_F (WindowTeardown, DestroyingTheProcessorDismissesItsBoxesAndLateAnswersDoNothing)
{
    const auto twin = libraryFileWithTwin();
    const auto kept = root (0).getChildFile ("Clash.zunostate");
    const auto keptBytes = kept.loadFileAsString();
    const auto dropped = home.folder().getChildFile ("Outside").getChildFile ("Sub");
    dropped.createDirectory();
    ASSERT_TRUE (dropped.getChildFile ("Mine.zunostate").replaceWithText ("<KEG_STATE/>"));
    writeGlobal ("Sub/Old.zunostate");
    const auto oldBytes = root (0).getChildFile ("Sub/Old.zunostate").loadFileAsString();

    // A box on screen (no editor: no owner) goes with the processor.
    {
        // A second processor can be destroyed in mid-test while the fixture's own, and the helpers
        // that use it, stay alive.
        auto second = std::make_unique<Zuno3AudioProcessor>();
        auto& manager = Zuno3ProcessorAccess::parameterList (*second).getGlobalPresets();
        manager.copyFilesIntoFolder ({ p (twin) }, p (root (0)));
        const auto box = topBox();
        ASSERT_NE (box.getComponent(), nullptr);
        second.reset();
        EXPECT_EQ (box.getComponent(), nullptr);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return openModals() == 0; }));
    }

    // Answers held past the processor's end: Replace, Merge, OK.
    struct Held
    {
        juce::String question;
        // Carries on after the question; it is given the result number of the chosen button.
        std::function<void (int)> step;
    };
    std::vector<Held> held;
    {
        auto second = std::make_unique<Zuno3AudioProcessor>();
        auto& manager = Zuno3ProcessorAccess::parameterList (*second).getGlobalPresets();
        // Takes the place of the box: nothing is shown, and each continuation is stored in held,
        // which lives outside the block and so outlasts the processor.
        manager.setQuestion ([&held] (const juce::MessageBoxOptions& options, std::function<void (int)> step) {
            held.push_back ({ options.getMessage(), std::move (step) });
        });
        manager.copyFilesIntoFolder ({ p (twin) }, p (root (0)));
        manager.importDroppedItems ({ p (dropped) }, p (root (0)));
        // Asked twice, so that the folder question can be answered both ways below.
        manager.importDroppedItems ({ p (dropped) }, p (root (0)));
    }
    ASSERT_EQ (held.size(), 3u);
    // In the kit's boxes the first button gives 1 and the middle one 2. The file question gets 1
    // and the two folder questions 1 and 2, so each answer that would write is tried.
    const int answers[] = { 1, 1, 2 };
    // The manager is already destroyed, so each step has to find that out without touching it.
    for (size_t i = 0; i < held.size(); ++i)
        held[i].step (answers[i]);
    KSGuiHarness::pumpMessages();

    EXPECT_EQ (kept.loadFileAsString(), keptBytes);
    EXPECT_EQ (root (0).getChildFile ("Sub/Old.zunostate").loadFileAsString(), oldBytes);
    EXPECT_FALSE (root (0).getChildFile ("Sub/Mine.zunostate").exists()) << "neither Replace nor Merge ran";
}
