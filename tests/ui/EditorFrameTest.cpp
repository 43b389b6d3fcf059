/*
 * Exercises the plug-in editor as a whole: layout and scale arithmetic first, then a live editor
 * with its pages, windows, messages and loading state. The arithmetic tests feed tables to
 * KSEditorLayout and need no window. The EditorFrame tests use EditorHarness to start a processor
 * and open an editor, act through buttons, keys or posted messages, pump the message loop and then
 * read the state back. Settings such as the remembered page or the scale live in the processor's
 * parameter list, so tests that depend on them at opening write them before openEditor.
 */
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/EditorHarness.h"

#include <map>

// Display fitting and scale: arithmetic only.
TEST (EditorLayout, DisplaysGiveTheCornerItsLimits)
{
    using KSEditorLayout::Limits;
    const Limits unset;
    // Maxima are 87 % of the widest and 90 % of the tallest area, truncated: 1920 gives 1670 and
    // 1040 gives 936. With two displays the width comes from one (2560 to 2227) and the height
    // from the other (1400 to 1260). A right pane needs 1440, and since 1500 * 0.87 = 1305 is
    // less, the maximum is raised to that minimum. Areas that are too small, or none, leave the
    // maxima of unset as they were.
    const struct
    {
        const char* name;
        std::vector<juce::Rectangle<int>> areas;
        bool rightPane;
        int minWidth, maxWidth, maxHeight;
    } cases[] = {
        { "one 1920 x 1040 user area", { { 0, 0, 1920, 1040 } }, false, 1280, 1670, 936 },
        { "smaller than 1280 x 748", { { 0, 0, 1200, 700 } }, false, 1280, 0x3fffffff, 0x3fffffff },
        { "no display at all", {}, false, 1280, 0x3fffffff, 0x3fffffff },
        { "the widest and the tallest of two", { { 0, 0, 2560, 800 }, { 2560, 0, 1024, 1400 } }, false, 1280, 2227, 1260 },
        { "the riff page's right pane raises the minimum", { { 0, 0, 1500, 900 } }, true, 1440, 1440, 810 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto limits = KSEditorLayout::fitToDisplays (c.areas, c.rightPane, unset);
        EXPECT_EQ (limits.minWidth, c.minWidth);
        EXPECT_EQ (limits.minHeight, 748);
        EXPECT_EQ (limits.maxWidth, c.maxWidth);
        EXPECT_EQ (limits.maxHeight, c.maxHeight);
    }
    // Limits the displays do not raise keep what they had.
    const auto kept = KSEditorLayout::fitToDisplays ({ { 0, 0, 1000, 600 } }, false, { 1280, 748, 1600, 900 });
    EXPECT_EQ (kept.maxWidth, 1600);
    EXPECT_EQ (kept.maxHeight, 900);
}

TEST (EditorLayout, TheScaleFitsTheLargestScreen)
{
    // The window's frame adds 8 to the width and 40 to the height before the division. For 1280 x
    // 640 on 1920 x 1080 the width binds (1920 / 1288 = 1.49), for a height of 748 the height does
    // (1080 / 788 = 1.37). Of several screens the larger counts, the result does not fall below
    // 0.5, and without screens the wanted scale is returned.
    const struct
    {
        float wanted;
        juce::Point<int> size;
        std::vector<juce::Rectangle<int>> areas;
        float scale;
    } cases[] = {
        { 1.0f, { 1280, 640 }, { { 0, 0, 1920, 1080 } }, 1.0f },
        { 1.5f, { 1280, 640 }, { { 0, 0, 1920, 1080 } }, 1920.0f / 1288.0f },
        { 1.5f, { 1280, 748 }, { { 0, 0, 1920, 1080 } }, 1080.0f / 788.0f },
        { 1.5f, { 1280, 640 }, { { 0, 0, 1280, 720 }, { 1280, 0, 2560, 1440 } }, 1.5f },
        { 2.0f, { 1280, 640 }, { { 0, 0, 400, 300 } }, 0.5f },
        { 1.25f, { 1280, 640 }, {}, 1.25f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (KSEditorLayout::fittedScale (c.wanted, c.size, c.areas), c.scale)
            << c.wanted << " " << c.size.toString();
}

TEST (EditorLayout, ScaleIndexTimesHostScale)
{
    // An index step is 0.25 starting from 0.5, so index 3 is 1.25 and times a host scale of 1.5
    // gives 1.875. Indices 9 and -1 are held at the ends, 2.0 and 0.5.
    const struct
    {
        int index;
        float host, scale;
    } cases[] = { { 0, 2.0f, 1.0f }, { 6, 1.0f, 2.0f }, { 2, 1.0f, 1.0f }, { 3, 1.5f, 1.875f }, { 9, 1.0f, 2.0f }, { -1, 1.0f, 0.5f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (KSEditorLayout::globalScale (c.index, c.host), c.scale) << c.index << " x " << c.host;
}

//==============================================================================
class EditorFrame : public EditorHarness
{
protected:
    // Looks the editor up afresh on each call, so it stays right after closeEditor and openEditor.
    // It may be used only while an editor is open.
    Zuno3AudioProcessorEditor& e() { return *editor; }

    // What is shown of the pages, by component id.
    juce::StringArray visiblePages()
    {
        juce::StringArray shown;
        for (auto* page : std::initializer_list<juce::Component*> { e().getMainPage(), e().getRiffPage(), e().getStrumPage(),
                                                                    e().getTabPage(), e().getAmpPage(), e().getFXPage() })
            if (page != nullptr && page->isVisible())
                shown.add (page->getComponentID());
        return shown;
    }

    // triggerClick merely posts a message; the page has changed only after the loop has been
    // pumped.
    void click (int button)
    {
        e().getPageButton (button)->triggerClick();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (EditorFrame, TheFrameIsLaidOutAsTheUserKnowsIt)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    EXPECT_EQ (ed.getBounds().getWidth(), 1280);
    EXPECT_EQ (ed.getHeight(), 640);
    const char* captions[] { "Main", "Riffer", "Strummer", "Tab", "Amp", "FX", "Settings", "Editor" };
    // Buttons stand 47 pixels apart, from x = 10 to x = 339. The first six choose pages and share
    // a radio group, so one of them is lit; the last two open windows and toggle on their own.
    for (int i = 0; i < 8; ++i)
    {
        auto* b = find<KSStateButton> (ed, juce::String ("page.") + captions[i]);
        ASSERT_NE (b, nullptr) << captions[i];
        EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (10 + 47 * i, 11, 27, 27));
        EXPECT_EQ (b->getTooltip(), juce::translate (captions[i]));
        EXPECT_EQ (b->getRadioGroupId(), i < 6 ? 1 : 0);
        EXPECT_EQ (b->getToggleState(), i == 0);
    }
    EXPECT_EQ (find (ed, "editor.library")->getBounds(), juce::Rectangle<int> (386, 11, 44, 27));
    EXPECT_EQ (find (ed, "editor.presetBar")->getBounds(), juce::Rectangle<int> (484, 11, 312, 26));
    EXPECT_EQ (find (ed, "editor.title")->getBounds(), juce::Rectangle<int> (500, 53, 280, 13));
    EXPECT_EQ (find (ed, "editor.spinner")->getBounds(), juce::Rectangle<int> (615, 167, 50, 50));
    EXPECT_FALSE (ed.getSpinner()->isVisible()) << "loaded before the editor opened";
    EXPECT_FALSE (ed.getCornerResizer().isVisible());
    EXPECT_EQ (ed.getLibrarySelector()->selectedIndex, 0);
    EXPECT_EQ (ed.getLibrarySelector()->getTooltip(), juce::translate ("DB"));
    EXPECT_TRUE (ed.getBannerText().isEmpty()) << processor->getStatusText();
    EXPECT_TRUE (ed.getTooltipWindow().isPolling());
    keepForReview (ed, "editor-main");
}

TEST_F (EditorFrame, TheRememberedPageOpensAndAnUnknownOneFallsBackToMain)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // Started by hand because the loop writes the remembered page into the parameter list before
    // the first editor opens.
    startProcessor();
    // Names are matched exactly: "Main" and the empty string match no page, open the main page and
    // are stored back as "main". Most pages fill the lower 310 rows of a 640-high editor; the amp
    // page takes the whole area, and the riff page does so at a height of 748.
    const struct
    {
        const char* remembered;
        const char* page;
        int button, width, height;
        juce::Rectangle<int> bounds;
        const char* stored;
    } cases[] = {
        { "main", "panel.main", 0, 1280, 640, { 0, 330, 1280, 310 }, "main" },
        { "strum", "panel.strum", 2, 1280, 640, { 0, 330, 1280, 310 }, "strum" },
        { "riff", "panel.riff", 1, 1280, 748, { 0, 0, 1280, 748 }, "riff" },
        { "tab", "panel.tab", 3, 1280, 640, { 0, 330, 1280, 310 }, "tab" },
        { "amp", "panel.amp", 4, 1280, 640, { 0, 0, 1280, 640 }, "amp" },
        { "fx", "panel.fx", 5, 1280, 640, { 0, 330, 1280, 310 }, "fx" },
        { "Main", "panel.main", 0, 1280, 640, { 0, 330, 1280, 310 }, "main" },
        { "", "panel.main", 0, 1280, 640, { 0, 330, 1280, 310 }, "main" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("remembered \"") + c.remembered + "\"");
        list().editorPage = c.remembered;
        auto& ed = openEditor();
        ASSERT_NE (ed.getCurrentPage(), nullptr);
        EXPECT_EQ (ed.getCurrentPage()->getComponentID(), c.page);
        EXPECT_TRUE (ed.getCurrentPage()->isVisible());
        EXPECT_EQ (ed.getCurrentPage()->getBounds(), c.bounds);
        EXPECT_EQ (ed.getWidth(), c.width);
        EXPECT_EQ (ed.getHeight(), c.height);
        EXPECT_EQ (ed.getCornerResizer().isVisible(), c.button == 1);
        EXPECT_TRUE (ed.getPageButton (c.button)->getToggleState());
        EXPECT_EQ (list().editorPage, c.stored);
        // Lets the delayed OpenGL attachment finish, so the switch that follows leaves a page that
        // is really attached.
        if (c.button == 5 && ed.isOpenGLEnabled())
        {
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ed.getFXPage()->isGLAttached(); }, 3000));
        }
        // The next switch works from there.
        click (c.button == 3 ? 2 : 3);
        EXPECT_EQ (ed.getCurrentPage()->getComponentID(), c.button == 3 ? "panel.strum" : "panel.tab");
        closeEditor();
    }
}

TEST_F (EditorFrame, PageSwitchesShowOnePagePlaceItAndSizeTheEditor)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    // Each row first clicks its from page, so it does not depend on where the previous row ended.
    // The row 3 to 3 clicks the lit button again and must change nothing. The corner belongs to
    // the riff page and the running meter to the main page.
    const struct
    {
        int from, to;
        const char* shown;
        juce::Rectangle<int> bounds;
        int width, height;
        bool corner, instrumentShown, meterRuns;
    } cases[] = {
        { 4, 2, "panel.strum", { 0, 330, 1280, 310 }, 1280, 640, false, true, false },
        { 1, 4, "panel.amp", { 0, 0, 1280, 640 }, 1280, 640, false, false, false },
        { 2, 1, "panel.riff", { 0, 0, 1280, 748 }, 1280, 748, true, false, false },
        { 1, 0, "panel.main", { 0, 330, 1280, 310 }, 1280, 640, false, true, true },
        { 0, 5, "panel.fx", { 0, 330, 1280, 310 }, 1280, 640, false, true, false },
        { 5, 3, "panel.tab", { 0, 330, 1280, 310 }, 1280, 640, false, true, false },
        { 3, 3, "panel.tab", { 0, 330, 1280, 310 }, 1280, 640, false, true, false },
        { 4, 0, "panel.main", { 0, 330, 1280, 310 }, 1280, 640, false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        click (c.from);
        click (c.to);
        // The page left is hidden at once or when the animator lets it go.
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return visiblePages().size() == 1; }, 2000)) << visiblePages().joinIntoString (",");
        EXPECT_EQ (visiblePages()[0], c.shown);
        EXPECT_EQ (ed.getCurrentPage()->getBounds(), c.bounds);
        EXPECT_EQ (ed.getWidth(), c.width);
        EXPECT_EQ (ed.getHeight(), c.height);
        EXPECT_EQ (ed.getCornerResizer().isVisible(), c.corner);
        // The main page is tested for null first, so a page that was not created counts as a meter
        // that is not running.
        EXPECT_EQ (ed.getMainPage() != nullptr && ed.getMainPage()->isMeterTimerRunning(), c.meterRuns);
        EXPECT_EQ (list().editorPage, KSEditorLayout::pageNames[c.to]);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (ed.getPageButton (i)->getToggleState(), i == c.to) << i;
        keepForReview (ed, juce::String ("editor-") + c.shown);
    }
    keepForReview (ed, "editor-main-after-switches");
}

TEST_F (EditorFrame, TheEffectsPageAttachesItsRenderingLateAndDetachesOnLeaving)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    // Taken before the click, so the time spent creating the page counts towards the delay being
    // judged.
    const auto clicked = juce::Time::getMillisecondCounterHiRes();
    click (5);
    auto* fx = ed.getFXPage();
    ASSERT_NE (fx, nullptr);
    // Only a switch that returned well inside the 300 ms can show the wait:
    // on a loaded machine the page's first creation may take longer.
    if (! ed.isOpenGLEnabled())
        EXPECT_FALSE (ed.isTimerRunning()) << "OpenGL off: nothing is scheduled";
    else if (juce::Time::getMillisecondCounterHiRes() - clicked < 250.0)
    {
        EXPECT_FALSE (fx->isGLAttached()) << "not before 300 ms";
        EXPECT_TRUE (ed.isTimerRunning());
    }
    // Expects the attachment exactly when OpenGL is on. With it off, the shorter wait of 500 runs
    // out and the result must be false.
    EXPECT_EQ (KSGuiHarness::pumpUntil ([&] { return fx->isGLAttached(); }, ed.isOpenGLEnabled() ? 3000 : 500),
               ed.isOpenGLEnabled());
    EXPECT_EQ (fx->getShownModule(), 1) << "a new instance shows the EQ";
    EXPECT_TRUE (fx->isTimerActive());
    click (4);
    EXPECT_FALSE (fx->isGLAttached());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (fx->getPanel().getEditor (i)->isVisible()) << "editor " << i << " hidden on leaving";
    // Leaves again before the delay has passed. The timer has to be cancelled on leaving, or it
    // would attach rendering to a page that is already hidden.
    click (5);
    click (0);
    EXPECT_FALSE (fx->isGLAttached());
    EXPECT_FALSE (ed.isTimerRunning());
}

TEST_F (EditorFrame, SaveKeys)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    // S without Ctrl is taken by the editor but opens nothing, while Ctrl+A and Return are passed
    // on. Ctrl+Shift+S opens both the preset dialog and the riff window; it stands last because
    // those windows stay open and would spoil the checks of any later row.
    const struct
    {
        juce::KeyPress key;
        bool handled, saveDialog, riffWindow;
    } cases[] = {
        { juce::KeyPress ('s'), true, false, false },
        { juce::KeyPress ('S', juce::ModifierKeys::shiftModifier, 0), true, false, false },
        { juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0), false, false, false },
        { juce::KeyPress (juce::KeyPress::returnKey), false, false, false },
        { juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), true, true, true },
    };
    click (1); // the riff page exists (and is saved with the preset whichever page shows)
    click (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        EXPECT_EQ (ed.keyPressed (c.key), c.handled);
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (ed.getPresetBar().getSaveDialog() != nullptr && ed.getPresetBar().getSaveDialog()->isShowing(), c.saveDialog);
        EXPECT_EQ (ed.getRiffPage()->getSaveWindow() != nullptr, c.riffWindow);
    }
    // Ctrl+S writes the riff to its file in the riff library, shown or not.
    ed.getRiffPage()->getSaveWindow()->exitModalState (0);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ed.getRiffPage()->getSaveWindow() == nullptr; }));
    auto& riff = Zuno3ProcessorAccess::controlModule (*processor).riffer.getRiff();
    // The riff has a file there (Ctrl+S on a riff without one opens the save window).
    ASSERT_TRUE (Zuno3ProcessorAccess::controlModule (*processor).riffer.saveRiffFile (riff));
    // Cleared by hand, so a true value afterwards can come only from the key press.
    riff.saved = false;
    EXPECT_TRUE (ed.keyPressed (juce::KeyPress ('S', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (riff.saved) << riff.folder << " / " << riff.name;
}

TEST_F (EditorFrame, EditorMessagesReachThePagesThatExist)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    // Only the main page exists: every message is taken without harm.
    for (int type = 0; type <= 26; ++type)
        post (type);
    // Messages do not create pages: the strum page is still absent after all of them have been
    // posted.
    EXPECT_EQ (ed.getStrumPage(), nullptr);

    // Visits each page once so that it exists, and ends on the main page.
    for (int b : { 1, 2, 3, 4, 5, 0 })
        click (b);
    ed.getPageButton (7)->triggerClick();
    KSGuiHarness::pumpMessages();
    ASSERT_NE (ed.getSampleEditorWindow(), nullptr);
    // Empties what opening the pages and the window queued, so the counters below move only
    // because of the messages posted by the test.
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();

    // Each message alone, and the reactions it caused.
    const auto reactions = [&] {
        juce::StringPairArray r;
        const auto add = [&] (const char* key, int n) { r.set (key, juce::String (n)); };
        add ("strum.refreshHostTempo", ed.getStrumPage()->calls ("refreshHostTempo"));
        add ("strum.repaintSequenceGrid", ed.getStrumPage()->calls ("repaintSequenceGrid"));
        add ("strum.updateFromStrummer", ed.getStrumPage()->calls ("updateFromStrummer"));
        add ("riff.updateTempoDisplay", ed.getRiffPage()->tempoDisplayUpdates);
        add ("riff.updateFromRiff", ed.getRiffPage()->riffUpdates);
        add ("fx.refreshTempoSlider", ed.getFXPage()->getPanel().tempoRefreshes);
        add ("sampleEditor.selectCurrentSample", ed.getSampleEditorWindow()->currentSampleRequests);
        return r;
    };
    // Messages missing from this table must leave all seven counters unchanged.
    const std::map<int, juce::StringArray> expected {
        { 0, { "strum.refreshHostTempo", "riff.updateTempoDisplay", "fx.refreshTempoSlider" } },
        { 5, { "strum.repaintSequenceGrid" } },
        { 7, { "riff.updateFromRiff" } },
        { 14, { "sampleEditor.selectCurrentSample" } },
        { 20, { "strum.updateFromStrummer" } },
    };
    for (int type = 0; type <= 26; ++type)
    {
        if (type == 21)
            continue;
        const auto before = reactions();
        post (type);
        const auto after = reactions();
        // A counter that rose by something other than one gets a suffix, so a doubled reaction
        // fails the comparison as well as a missing one.
        juce::StringArray changed;
        for (const auto& key : after.getAllKeys())
            if (after[key] != before[key])
                changed.add (key + (after[key].getIntValue() - before[key].getIntValue() == 1 ? "" : " (more than once)"));
        const auto found = expected.find (type);
        EXPECT_EQ (changed, found == expected.end() ? juce::StringArray() : found->second) << "message " << type;
    }

    // 13 and 12 follow the list's flags.
    list().tooltipsOff = true;
    post (13);
    EXPECT_FALSE (ed.getTooltipWindow().isPolling());
    EXPECT_FALSE (ed.getSampleEditorWindow()->areTooltipsPolling());
    EXPECT_FALSE (ed.getFXPage()->isTimerActive());
    list().tooltipsOff = false;
    post (13);
    EXPECT_TRUE (ed.getTooltipWindow().isPolling());
    list().dialogsAlwaysOnTop = false;
    post (12);
    EXPECT_FALSE (ed.getSampleEditorWindow()->isAlwaysOnTop());
    list().dialogsAlwaysOnTop = true;
    post (12);
    EXPECT_TRUE (ed.getSampleEditorWindow()->isAlwaysOnTop());

    // 21: the sample editor closes without asking, the selector shows the library.
    list().tuningSaved = false;
    ed.getLibrarySelector()->setSelectedIndex (3);
    post (21);
    EXPECT_EQ (ed.getSampleEditorWindow(), nullptr);
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (ed.getLibrarySelector()->selectedIndex, 0);
    EXPECT_FALSE (ed.getPageButton (7)->getToggleState());
}

TEST_F (EditorFrame, SettingsWindowFadesInAndOutAndIsBuiltAnewEachTime)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    ed.getPageButton (6)->triggerClick();
    KSGuiHarness::pumpMessages();
    auto* first = ed.getSettingsWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isOnDesktop());
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_TRUE (first->areTooltipsPolling());
    // The window exists at once but is still fading in, so the check waits for full opacity.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return first->isVisible() && first->getAlpha() == 1.0f; }, 3000));
    ed.getPageButton (6)->triggerClick();
    KSGuiHarness::pumpMessages();
    // The window is gone for the test from here on; first must not be used again.
    EXPECT_EQ (ed.getSettingsWindow(), nullptr);
    EXPECT_FALSE (ed.getPageButton (6)->getToggleState());

    // Without animation no waiting is needed: one pumping of the messages is enough for the window
    // to be visible.
    list().animationOff = true;
    ed.getPageButton (6)->triggerClick();
    KSGuiHarness::pumpMessages();
    ASSERT_NE (ed.getSettingsWindow(), nullptr);
    EXPECT_TRUE (ed.getSettingsWindow()->isVisible()) << "at once without animation";
    // The window's own close (Escape) closes it and turns the button off.
    ed.getSettingsWindow()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ed.getSettingsWindow() == nullptr; }));
    EXPECT_FALSE (ed.getPageButton (6)->getToggleState());
}

TEST_F (EditorFrame, TheSampleEditorKeepsItsButtonLitWhileItStaysOpen)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    auto& button = *ed.getPageButton (7);
    button.triggerClick();
    KSGuiHarness::pumpMessages();
    ASSERT_NE (ed.getSampleEditorWindow(), nullptr);
    EXPECT_TRUE (button.getToggleState());

    // Marks the tuning as unsaved, which turns the next click on the button into a question
    // instead of a plain close.
    list().tuningSaved = false;
    button.triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (button.getToggleState()) << "the question is open";
    // Answer 0 cancels and leaves the window open; answer 1, further down, lets it close.
    // answerBox also returns the text of the question.
    EXPECT_EQ (answerBox (0), juce::translate ("EditUnsavedWarning"));
    KSGuiHarness::pumpMessages();
    EXPECT_NE (ed.getSampleEditorWindow(), nullptr);

    button.triggerClick();
    KSGuiHarness::pumpMessages();
    answerBox (1);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ed.getSampleEditorWindow() == nullptr; }));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (list().tuningSaved) << "OK closes without marking anything saved";
}

TEST_F (EditorFrame, ALibrarySwitchWithUnsavedSampleEditsAsksFirst)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    ed.getPageButton (7)->triggerClick();
    KSGuiHarness::pumpMessages();
    list().tuningSaved = false;
    auto& selector = *ed.getLibrarySelector();
    const auto before = Zuno3ProcessorAccess::subInstrumentName (*processor);

    // Menu results count from 1 while the library codes count from 0, so choosing 3 selects code 2
    // below.
    selector.menuResult (3); // "LibBridge"
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (answerBox (0), juce::translate ("EditUnsavedWarning"));
    // Nothing may change before the question is answered with OK: neither the instrument, nor the
    // selector, nor the open window.
    EXPECT_EQ (Zuno3ProcessorAccess::subInstrumentName (*processor), before);
    EXPECT_EQ (selector.selectedIndex, 0) << "Cancel keeps the library";
    EXPECT_NE (ed.getSampleEditorWindow(), nullptr);

    selector.menuResult (3);
    answerBox (1);
    EXPECT_EQ (Zuno3ProcessorAccess::subInstrumentName (*processor),
               LocalAppInfo::getInstance().getSubInstrumentCode (2));
    EXPECT_EQ (ed.getSampleEditorWindow(), nullptr);
    EXPECT_FALSE (ed.getPageButton (7)->getToggleState());
    // The switch starts a load on another thread. Waiting for it, and then for the editor to be
    // enabled again, keeps the next selection from meeting a load in progress.
    processor->waitForLoadToFinish();
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! ed.getSpinner()->isVisible() && ed.isEnabled(); }));

    // Saved edits: no question.
    selector.menuResult (1);
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (Zuno3ProcessorAccess::subInstrumentName (*processor),
               LocalAppInfo::getInstance().getSubInstrumentCode (0));
}

TEST_F (EditorFrame, BusyFollowsTheLoadingThreadEvenWhileHidden)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    // Holds the loader back so that the thread is still running when the busy state is examined.
    // The value is static and shared by every processor, so it is set back to 0 below.
    Zuno3AudioProcessor::loaderStartDelayMs = 400;
    ed.setVisible (false);
    // Started while the editor is hidden, so it has to find out about the load by itself when it
    // is shown again.
    processor->selectSubInstrument (LocalAppInfo::getInstance().getSubInstrumentCode (1), false);
    ASSERT_TRUE (processor->isThreadRunning());
    ed.setVisible (true);
    EXPECT_TRUE (ed.getSpinner()->isVisible());
    EXPECT_FALSE (ed.isEnabled());
    keepForReview (ed, "editor-busy");

    // The load ends while the editor is hidden: it is not left disabled.
    ed.setVisible (false);
    Zuno3AudioProcessor::loaderStartDelayMs = 0;
    processor->waitForLoadToFinish();
    // Gives the editor time to notice the end of the load while hidden; the verdict comes from the
    // checks after it is shown.
    KSGuiHarness::pumpUntil ([&] { return ed.isEnabled(); });
    ed.setVisible (true);
    EXPECT_FALSE (ed.getSpinner()->isVisible());
    EXPECT_TRUE (ed.isEnabled());
}

TEST_F (EditorFrame, TheBannerReportsAFailedLoadUnlessTheRiffPageShows)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // Points the sample folder at a place that does not exist. It has to be written before the
    // editor is opened, so that the load fails.
    KSConfigStore::writeConfigValue ("inst", "InstDir", home.folder().getChildFile ("nowhere").getFullPathName());
    auto& ed = openEditor();
    EXPECT_EQ (ed.getBannerText(), juce::translate ("LoadSamplesFailed"));
    keepForReview (ed, "editor-banner");
    click (1);
    EXPECT_TRUE (ed.getBannerText().isEmpty());
    // Coming back from the riff page brings the message back, so hiding it there does not discard
    // it.
    click (0);
    EXPECT_EQ (ed.getBannerText(), juce::translate ("LoadSamplesFailed"));
}

TEST_F (EditorFrame, TheHostScaleMultipliesTheUsersScale)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = openEditor();
    auto& desktop = juce::Desktop::getInstance();
    // Index 0 is 0.5, times a host scale of 2.0 gives 1.0; index 6 is 2.0, times 0.625 gives 1.25.
    // The global scale belongs to the whole process, and the last step leaves it at 1.0.
    list().scalingIndex = 0;
    ed.setScaleFactor (2.0f);
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
    list().scalingIndex = 6;
    ed.setScaleFactor (0.625f);
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.25f);
    EXPECT_FLOAT_EQ (ed.getScale(), 1.25f);
    list().scalingIndex = 2;
    ed.setScaleFactor (1.0f);
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
}

// At 150 % on the 1920 x 1080 screen the editor and its frame would be wider
// than the screen, and the riff page taller: the scale gives way so the
// window fits on every page, and stays while the pages change.
TEST_F (EditorFrame, TheScaleIsLimitedToWhatTheScreenHolds)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    // Index 4 asks for 0.5 + 4 * 0.25 = 1.5. It is set before opening, so the limit already
    // applies to the first layout.
    list().scalingIndex = 4;
    auto& ed = openEditor();
    auto& desktop = juce::Desktop::getInstance();
    // JUCE reports the area in units already divided by the global scale, so multiplying by that
    // scale gives the screen's own pixels again. Rounding in between explains the tolerance of 2
    // pixels in the checks.
    const auto screen = [] {
        auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.toFloat();
        return area * juce::Desktop::getInstance().getGlobalScaleFactor();
    };
    const auto fits = [&] {
        const float s = desktop.getGlobalScaleFactor();
        return (float) (ed.getWidth() + KSEditorLayout::frameAllowanceWidth) * s <= screen().getWidth() + 2.0f
            && (float) (ed.getHeight() + KSEditorLayout::frameAllowanceHeight) * s <= screen().getHeight() + 2.0f;
    };
    ASSERT_NEAR (screen().getWidth(), 1920.0f, 2.0f);
    const float scale = ed.getScale();
    // The main page is just 640 high, yet the scale is worked out for the riff page's 748, giving
    // about 1.37. That is why it can stay the same when pages change.
    EXPECT_FLOAT_EQ (scale, 1080.0f / (748.0f + KSEditorLayout::frameAllowanceHeight))
        << "as large as the screen allows";
    EXPECT_TRUE (fits());
    click (1);
    // Waits for the page animation to end, so the final size is measured.
    KSGuiHarness::pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 3000);
    EXPECT_TRUE (fits()) << ed.getWidth() << " x " << ed.getHeight() << " at " << ed.getScale();
    click (0);
    EXPECT_TRUE (fits());
    EXPECT_FLOAT_EQ (ed.getScale(), scale);
    // The window on the screen, in the screen's pixels.
    if (auto* peer = ed.getPeer())
    {
        EXPECT_LE (peer->getBounds().getWidth(), 1920);
    }
}

// Hidden pages let the cache free their pictures; shown again, each paints
// the same pixels. A closed editor leaves its pictures cached, so a reopened
// one decodes nothing.
TEST_F (EditorFrame, PagesShownAgainAfterTheirPicturesWereFreedPaintTheSame)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    openEditor();
    using E = Zuno3AudioProcessorEditor;
    const int pages[] { E::mainButton, E::rifferButton, E::strummerButton, E::tabButton, E::ampButton, E::fxButton };
    // Straight to the editor: a clicked button's flash would differ by timing.
    const auto show = [this] (int page) {
        auto* button = e().getPageButton (page);
        button->setToggleState (true, juce::dontSendNotification);
        e().buttonClicked (button);
        KSGuiHarness::pumpMessages();
    };
    const auto shot = [this] { return e().createComponentSnapshot (e().getLocalBounds(), true, 1.0f); };
    std::map<int, juce::Image> first;
    for (const int page : pages)
    {
        show (page);
        first[page] = shot();
    }
    // Past the editor's own freeing after a page switch.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return ! e().isPictureTrimPending(); }, 5000));
    // Read after the pending trim has finished, so the counts cannot move because of it while the
    // editor is closed and reopened.
    const int decodesOpen = KSImageCache::decodeCount(), redecodesOpen = KSImageCache::redecodeCount();
    closeEditor();
    openEditor();
    EXPECT_EQ (KSImageCache::decodeCount(), decodesOpen);
    EXPECT_EQ (KSImageCache::redecodeCount(), redecodesOpen);

    // Everything no page holds goes: the hidden pages' pictures with it.
    EXPECT_GT (KSImageCache::releaseUnused (0), 0);
    // Taken after the release, so the last check can tell whether pictures were really decoded
    // again.
    const int decodesBefore = KSImageCache::decodeCount();
    for (const int page : pages)
    {
        show (page);
        const auto again = shot();
        keepForReview (e(), "shown-again-" + juce::String (page));
        ASSERT_EQ (again.getBounds(), first[page].getBounds()) << page;
        // Counts differing pixels instead of stopping at the first, so a failure shows how much of
        // the page changed.
        int differing = 0;
        for (int y = 0; y < again.getHeight(); ++y)
            for (int x = 0; x < again.getWidth(); ++x)
                differing += again.getPixelAt (x, y) != first[page].getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "page " << page;
    }
    // Without new decodes the pages would have been painted from pictures still in the cache, and
    // equal pixels would say nothing about reloading.
    EXPECT_GT (KSImageCache::decodeCount(), decodesBefore);
}
