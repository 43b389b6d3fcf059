/*
 * Drives the strummer page the way a user would, with clicks, drags, menu results and dialog
 * answers, and checks what arrives in the numbered parameter rows, the current pattern, the chord
 * slots, the riff and the sound. The fixture opens the editor on that page, finds controls by
 * string id and pumps the message queue after each click, because JUCE delivers triggered clicks
 * as messages. State is read back through list(), the page's getters and Zuno3ProcessorAccess.
 * Where a result needs the audio thread, as with starting the sequencer, blocks must be rendered
 * first and the page polled afterwards.
 */
#include "engine/KSSequencer.h"
#include "params/KFGLocalCtrlModule.h"
#include "params/KSParam.h"
#include "riffer/KSRiffStrumBlock.h"
#include "ui/kit/KSMidiLearnWindow.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"

// Slots twelve apart share a place, since one page of twelve is shown at a time: 0 and 12 both sit
// at (327, 117). Tooltips count from 1 and name the note from C1 upwards, so slot 12 is Chord 13
// on C2.
TEST (StrumPageTables, ChordSlotPlacesAndTooltips)
{
    const struct
    {
        int slot;
        juce::Rectangle<int> bounds;
        const char* tooltip;
    } cases[] = {
        { 0, { 327, 117, 20, 20 }, "Switch to Chord 1(Strum Mode Note C1)" },
        { 1, { 481, 117, 20, 20 }, "Switch to Chord 2(Strum Mode Note C#1)" },
        { 11, { 481, 232, 20, 20 }, "Switch to Chord 12(Strum Mode Note B1)" },
        { 12, { 327, 117, 20, 20 }, "Switch to Chord 13(Strum Mode Note C2)" },
        { 23, { 481, 232, 20, 20 }, "Switch to Chord 24(Strum Mode Note B2)" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (KGStrumPanelV2::slotButtonBounds (c.slot), c.bounds) << c.slot;
        EXPECT_EQ (KGStrumPanelV2::slotTooltip (c.slot), c.tooltip);
    }
    // Odd slots form the right column and rows are 23 pixels apart: slots 1 and 11 are five rows
    // apart, (232 - 117) / 5 = 23. Slot 3 is in the second row, so its popups start at y = 117 +
    // 23 = 140.
    EXPECT_EQ (KGStrumPanelV2::slotPopupBounds (3, 0), juce::Rectangle<int> (504, 140, 40, 20));
    EXPECT_EQ (KGStrumPanelV2::slotPopupBounds (3, 2), juce::Rectangle<int> (590, 140, 40, 20));
}

//==============================================================================
class StrumPage : public EditorHarness
{
protected:
    // The language lives in a singleton that outlasts the fixture. Without the reset, a later test
    // that compares English text such as "SEQ#4" would inherit the last language used.
    ~StrumPage() override { LocalAppInfo::getInstance().setLanguage (0); }

    // Opens an editor if there is none, then switches to the strummer page. The reference is good
    // until closeEditor(), so a test that closes the editor has to call this again.
    KGStrumPanelV2& page()
    {
        if (editor == nullptr)
            openEditor();
        editor->getPageButton (Zuno3AudioProcessorEditor::strummerButton)->triggerClick();
        // triggerClick() posts its click instead of running it, so the page has not been switched
        // until the queue is pumped.
        KSGuiHarness::pumpMessages();
        return *editor->getStrumPage();
    }

    // Searches the existing strum page and does not open it, so page() must have run first. The
    // default type is enough for bounds, visibility and enablement; name Button, Slider or
    // ComboBox to reach their own members.
    template <typename T = juce::Component>
    T& control (const juce::String& id)
    {
        auto* c = find<T> (*editor->getStrumPage(), id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // Pumps after the click so that the button's handler has run by the time the caller checks its
    // effects.
    void click (const juce::String& id)
    {
        control<juce::Button> (id).triggerClick();
        KSGuiHarness::pumpMessages();
    }

    // Looked up on each call: a reference held across processor.reset() would dangle.
    KSSequencer& sequencer() { return Zuno3ProcessorAccess::controlModule (*processor).sequencer; }
};

// Rebuilds processor and editor once per language and gives each round another mix of switches, so
// captions and the parameter-driven state are checked on a freshly built page.
TEST_F (StrumPage, BuildsFromTheParametersInEitherLanguage)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const struct
    {
        int language;
        bool envelope, strumMode, playing;
    } cases[] = { { 0, true, true, true }, { 1, false, false, false }, { 2, true, true, false } }; // playing needs strum mode
    const char* const languages[] { "_en", "_cn", "_jp" };
    std::vector<juce::Image> captions, detectCaptions;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        // The order matters: the editor must go before the processor it belongs to, and the
        // language is set before either is built again, so that the new page is worded in it.
        closeEditor();
        processor.reset();
        LocalAppInfo::getInstance().setLanguage (c.language);
        startProcessor();
        list().setParameterValue (21, c.envelope ? 1.0f : 0.0f);
        list().setParameterValue (18, c.strumMode ? 1.0f : 0.0f);
        list().setParameterValue (413, c.playing ? 1.0f : 0.0f);
        // Confirms that row 413 took the value, which it does here with strum mode written first.
        // The copy and new button checks below depend on it.
        ASSERT_EQ (list().isOn (413), c.playing);
        auto& p = page();
        EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 330, 1280, 310));
        // Knobs 22 and 23 trade places on the envelope switch: 23 shows when it is on, 22 when it
        // is off.
        EXPECT_EQ (control ("strum.knob.23").isVisible(), c.envelope);
        EXPECT_EQ (control ("strum.text.23").isVisible(), c.envelope);
        EXPECT_EQ (control ("strum.knob.22").isVisible(), ! c.envelope);
        EXPECT_EQ (control ("strum.text.22").getBounds(), juce::Rectangle<int> (153, 115, 50, 18));
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ (control (juce::String ("strum.row.") + juce::String (i)).isEnabled(), c.strumMode) << i;
        // Rows are 16 pixels apart from y = 29, so the last of the fourteen is at 29 + 16 * 13 =
        // 237.
        EXPECT_EQ (control ("strum.row.13").getBounds(), juce::Rectangle<int> (650, 29 + 16 * 13, 15, 15));
        EXPECT_EQ (control ("strum.copy").isEnabled(), ! c.playing);
        EXPECT_EQ (control ("strum.new").isEnabled(), ! c.playing);
        // Sixteen columns of 18 pixels by fourteen rows of 16 (14 * 16 = 224), starting level with
        // the row buttons. The mouse positions used on the grid in later tests rely on these cell
        // sizes.
        EXPECT_EQ (control ("strum.grid").getBounds(), juce::Rectangle<int> (668, 29, 16 * 18, 224));
        EXPECT_EQ (control ("strum.pattern.5").getBounds(), juce::Rectangle<int> (31 * 37, 87, 26, 26));
        // Worded in the language, with the slot number and the note in it.
        const auto slotTip = control<juce::Button> ("strum.slot.12").getTooltip();
        const auto slotLabel = p.getInfoLabel (1)->getText();
        if (c.language == 0)
        {
            EXPECT_EQ (slotTip, "Switch to Chord 13(Strum Mode Note C2)");
            EXPECT_EQ (slotLabel, "SEQ#1");
        }
        else
        {
            // For the other two languages the exact wording is left open. The number and note must
            // survive translation and the English word must be gone.
            EXPECT_TRUE (slotTip.contains ("13") && slotTip.contains ("C2") && ! slotTip.contains ("Switch")) << slotTip;
            EXPECT_TRUE (slotLabel.endsWith ("1") && ! slotLabel.startsWith ("SEQ")) << slotLabel;
        }
        // The captions are the language's: compared below, language by language.
        captions.push_back (KSGuiHarness::render (p).getClippedImage ({ 53, 38, 260, 123 }).createCopy());
        EditorHarness::keepForReview (p, juce::String ("strum_page") + languages[c.language]);
        // The detect display's caption follows the language too.
        list().setParameterValue (28, 1.0f);
        // The row was written directly, not through the mode button, so the chord area is
        // refreshed by hand before it is drawn.
        p.refreshChordArea();
        // getClippedImage() shares pixels with the full picture; createCopy() gives the crop its
        // own, so the page's whole image need not be kept.
        detectCaptions.push_back (KSGuiHarness::render (p).getClippedImage ({ 327, 117, 290, 30 }).createCopy());
        EditorHarness::keepForReview (p, juce::String ("strum_page_detect") + languages[c.language]);
        list().setParameterValue (28, 0.0f);
        p.refreshChordArea();
        // The load windows wait hidden on the desktop.
        ASSERT_NE (p.getPatternLoadWindow(), nullptr);
        EXPECT_TRUE (p.getPatternLoadWindow()->isOnDesktop());
        EXPECT_FALSE (p.getPatternLoadWindow()->isVisible());
        list().setParameterValue (413, 0.0f);
    }
    // Each language shows captions of its own (English pictures, Chinese and
    // Japanese words): no two languages' caption areas look alike.
    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        // Counts differing pixels over the size of the first image, so both must be equally large.
        // They are here, because each list is cropped with one fixed rectangle.
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    for (const auto* shown : { &captions, &detectCaptions })
    {
        // The pair loop indexes 0 to 2, so the size is asserted first. Each round pushed one image
        // in the order 0, 1, 2, so an index is also the language number, and the pairs are 0-1,
        // 0-2 and 1-2.
        ASSERT_EQ (shown->size(), 3u);
        for (size_t a = 0; a < 3; ++a)
            for (size_t b = a + 1; b < 3; ++b)
                EXPECT_GT (differing ((*shown)[a], (*shown)[b]), 100) << languages[a] << " and " << languages[b];
    }
}

// Bank mode shows the twelve slots of the chosen page; detection mode the detected chord.
TEST_F (StrumPage, ChordAreaFollowsModeAndPage)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    for (const int mode : { 0, 1 })
        for (const int chordPage : { 0, 1 })
        {
            SCOPED_TRACE ("mode " + juce::String (mode) + " page " + juce::String (chordPage));
            list().setParameterValue (28, (float) mode);
            list().setParameterValue (410, (float) chordPage);
            p.refreshChordArea();
            for (int i = 0; i < 24; ++i)
            {
                // Integer division gives the slot's page: 11 / 12 = 0 and 12 / 12 = 1. In
                // detection mode neither page's slots are shown.
                const bool shown = mode == 0 && i / 12 == chordPage;
                EXPECT_EQ (p.getSlotButton (i)->isVisible(), shown) << i;
                EXPECT_EQ (p.getTypePopup (i)->isVisible(), shown) << i;
            }
            for (const char* id : { "strum.transpose", "strum.chordLoad", "strum.chordSave", "strum.chordPage" })
                EXPECT_EQ (control (id).isVisible(), mode == 0) << id;
            for (const char* id : { "strum.detectBackdrop", "strum.root.detected", "strum.bass", "strum.treble" })
                EXPECT_EQ (control (id).isVisible(), mode == 1) << id;
            // The chord map is disabled in detection mode, where it is not for editing a slot.
            EXPECT_EQ (p.getChordMap()->isEnabled(), mode == 0);
        }
    list().setParameterValue (28, 1.0f);
    p.refreshChordArea();
    EditorHarness::keepForReview (p, "strum_page_detect");

    // The mode button: writes 28 and closes an open chord-bank load window.
    list().setParameterValue (28, 0.0f);
    list().setParameterValue (410, 0.0f);
    p.refreshChordArea();
    // Opened by a direct call, which keeps the question about an unsaved chord bank, asked by the
    // load button, out of this test.
    p.showChordLoadWindow();
    EXPECT_TRUE (p.getChordLoadWindow()->isVisible());
    click ("strum.chordMode");
    EXPECT_TRUE (list().isOn (28));
    EXPECT_FALSE (p.getChordLoadWindow()->isVisible());
    EXPECT_TRUE (control ("strum.detectBackdrop").isVisible());
    click ("strum.chordMode");
    EXPECT_FALSE (list().isOn (28));
    EXPECT_TRUE (p.getSlotButton (0)->isVisible());
}

// Clicks each button and checks both ends: the parameter behind it and the part of the page that
// depends on it.
TEST_F (StrumPage, ButtonsWriteTheirParametersAndRefresh)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    const struct
    {
        const char* id;
        int parameter;
        // Compares the page with the parameter's present value instead of a fixed one, so the same
        // check holds whichever way the switch has just gone.
        std::function<bool()> refreshed;
    } toggles[] = {
        { "strum.mode", 18, [&] { return control ("strum.row.0").isEnabled() == list().isOn (18); } },
        { "strum.timeMode", 19, [] { return true; } },
        { "strum.envelope", 21, [&] { return control ("strum.knob.23").isVisible() == list().isOn (21); } },
        { "strum.sync", 30, [&] { return p.getTempoSlider()->isEnabled() == ! list().isOn (30)
                                         && p.getTempoSlider()->getTooltip() == TRANS (list().isOn (30) ? "HostBpmC" : "UserBpmC"); } },
        { "strum.chordMode", 28, [&] { return control ("strum.detectBackdrop").isVisible() == list().isOn (28); } },
    };
    // Two rounds test both directions from whatever value the row starts with, and leave it as
    // found. The slot checks below need that, because row 28 decides whether the chord slots are
    // visible.
    for (const auto& t : toggles)
        for (int round = 0; round < 2; ++round)
        {
            const bool wasOn = list().isOn (t.parameter);
            click (t.id);
            EXPECT_EQ (list().isOn (t.parameter), ! wasOn) << t.id;
            EXPECT_TRUE (t.refreshed()) << t.id;
        }

    // Chord slots and pattern slots: the group's index, one button lit.
    click ("strum.slot.5");
    EXPECT_EQ (list().getIntValue (409), 5);
    // Slots 0 to 11 are the first page; choosing one must put the others out.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (p.getSlotButton (i)->getToggleState(), i == 5) << i;
    click ("strum.pattern.3");
    EXPECT_EQ (list().getIntValue (411), 3);
    // The row stores the index from 0 while the label counts from 1, so pattern 3 reads "SEQ#4".
    EXPECT_EQ (p.getInfoLabel (1)->getText(), "SEQ#4");

    // The chord page button shows the second twelve at the first twelve's places.
    click ("strum.chordPage");
    EXPECT_EQ (list().getIntValue (410), 1);
    EXPECT_FALSE (p.getSlotButton (0)->isVisible());
    EXPECT_TRUE (p.getSlotButton (12)->isVisible());
    EXPECT_EQ (p.getSlotButton (12)->getBounds(), juce::Rectangle<int> (327, 117, 20, 20));

    // Message 0: the tempo field follows the host while synced.
    if (! list().isOn (30))
        click ("strum.sync");
    // The switch may already have been on, hence the conditional click. The tempo checks below
    // mean nothing unless sync is on.
    ASSERT_TRUE (list().isOn (30));
    list().tempoBpm = 97.5;
    post (0);
    // The field shows whole beats per minute, so a host tempo of 97.5 appears as 98.
    EXPECT_EQ (p.getTempoSlider()->getValue(), 98.0);
    EXPECT_EQ (p.getInfoLabel (4)->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    click ("strum.sync");
    // The label's colour tells the two states apart: white while synced, this one when the
    // pattern's own tempo applies.
    EXPECT_EQ (p.getInfoLabel (4)->findColour (juce::Label::textColourId), juce::Colour (0xffeb9b0f));
    EXPECT_EQ (p.getTempoSlider()->getValue(), (double) p.currentPattern()->bpm);
}

TEST_F (StrumPage, GridEditsMarkThePatternAndUnsavedLoadsAsk)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    auto* pattern = p.currentPattern();
    // The fields are set directly, so updateFromStrummer() has to bring the label along. With
    // loaded true the name shows without a star.
    pattern->name = "Basic";
    pattern->loaded = true;
    pattern->steps.clear();
    p.updateFromStrummer();
    EXPECT_EQ (p.getInfoLabel (3)->getText(), "Basic");

    auto& grid = *p.getGrid();
    KSGuiHarness::DesktopHost host (*editor);
    // x = 3 * 18 + 5 = 59 falls in column 3 and y = 4 in the top row. On an empty pattern the
    // click must add exactly one step.
    KSGuiHarness::mouseMove (grid, { 3 * 18 + 5.0f, 4.0f });
    KSGuiHarness::mouseDown (grid, { 3 * 18 + 5.0f, 4.0f });
    KSGuiHarness::mouseUp (grid, { 3 * 18 + 5.0f, 4.0f });
    ASSERT_EQ (pattern->steps.size(), 1u);
    EXPECT_EQ (pattern->steps[0].velocity, list().defaultStepVelocity);
    // The label catches up through the message queue, so it is polled. Its star stands for loaded
    // being false, which the next check confirms.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return p.getInfoLabel (3)->getText() == "*Basic"; }));
    EXPECT_FALSE (pattern->loaded);

    // Loading over the edit asks first: Cancel keeps the window shut, OK opens it.
    click ("strum.load");
    // answerBox() gives the box its answer and returns the text it showed, so one line checks the
    // wording and sets the outcome.
    EXPECT_EQ (answerBox (0), TRANS ("PatternUnsavedWarning"));
    EXPECT_FALSE (p.getPatternLoadWindow()->isVisible());
    click ("strum.load");
    EXPECT_EQ (answerBox (1), TRANS ("PatternUnsavedWarning"));
    EXPECT_TRUE (p.getPatternLoadWindow()->isVisible());
    p.getPatternLoadWindow()->setVisible (false);

    // The chord bank keeps its own flag, separate from the pattern's loaded, and its load button
    // asks with its own message.
    list().chordBank.saved = false;
    click ("strum.chordLoad");
    EXPECT_EQ (answerBox (1), TRANS ("ChordUnsavedWarning"));
    EXPECT_TRUE (p.getChordLoadWindow()->isVisible());
    p.getChordLoadWindow()->setVisible (false);

    // New clears the steps (an empty pattern stays as it is).
    click ("strum.new");
    EXPECT_TRUE (pattern->steps.empty());
}

// Closes each dialog with a chosen result code: 0 must leave the page alone, 1 must apply what was
// saved.
TEST_F (StrumPage, SaveDialogsAreModalAndTheirResultsApply)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    click ("strum.save");
    auto* patternDialog = p.getPatternSaveWindow();
    ASSERT_NE (patternDialog, nullptr);
    EXPECT_TRUE (patternDialog->isCurrentlyModal());
    EXPECT_TRUE (patternDialog->isAlwaysOnTop());
    // Remembered as a base, since opening the page may already have updated it. Cancel must leave
    // the count as it is and OK must raise it by exactly one.
    const int updates = p.calls ("updateFromStrummer");
    patternDialog->exitModalState (0);
    // JUCE reports a modal result to its callback through the message loop, so the effect can be
    // checked after pumping and not before.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (p.calls ("updateFromStrummer"), updates);
    click ("strum.save");
    EXPECT_NE (p.getPatternSaveWindow(), nullptr);
    // The window is asked for again because the first dialog was dismissed and its pointer may no
    // longer be good.
    p.getPatternSaveWindow()->exitModalState (1);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (p.calls ("updateFromStrummer"), updates + 1);

    click ("strum.chordSave");
    auto* chordDialog = p.getChordSaveWindow();
    ASSERT_NE (chordDialog, nullptr);
    EXPECT_TRUE (chordDialog->isCurrentlyModal());
    // The key is changed while the dialog is open, so the page must read it when the result
    // arrives. Combo box ids start at 1, as 0 means no selection, so key 4 selects id 5 while row
    // 29 holds 4.
    list().chordBank.key = 4;
    chordDialog->exitModalState (1);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return control<juce::ComboBox> ("strum.transpose").getSelectedId() == 5; }));
    EXPECT_EQ (list().getIntValue (29), 4);
}

TEST_F (StrumPage, CopyMenuCopiesAWholeSlot)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    auto& source = list().strumPatterns[2];
    source.name = "Third";
    source.loaded = false;
    source.bpm = 140;
    source.timeSignature = 1;
    source.steps = { { 83, 90, 0, 1 }, { 71, 60, 4, 4 } };
    // A copy by value, so the comparison after the dismissed menu is with the old contents and not
    // with the slot itself.
    const auto before = *p.currentPattern();
    p.getCopyButton()->onMenuResult (0);
    EXPECT_EQ (p.currentPattern()->name, before.name);
    // Menu results count from 1 because 0 means dismissed: 3 picks strumPatterns[2], the slot
    // filled above.
    p.getCopyButton()->onMenuResult (3);
    EXPECT_EQ (p.currentPattern()->name, "Third");
    EXPECT_FALSE (p.currentPattern()->loaded);
    EXPECT_EQ (p.currentPattern()->bpm, 140);
    EXPECT_EQ (p.currentPattern()->steps.size(), 2u);
    EXPECT_EQ (p.getInfoLabel (3)->getText(), "*Third");
    // Time signature 1 reads as 3/4, which shows that the signature was copied along with the
    // notes and tempo.
    EXPECT_TRUE (p.getInfoLabel (4)->getText().startsWith ("3/4 | "));
}

TEST_F (StrumPage, ChordMapEditsTheSelectedSlotAndPopupsFollow)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    click ("strum.slot.2");
    auto& chord = list().chordSlots[2];
    auto* map = p.getChordMap();
    KSGuiHarness::DesktopHost host (*editor);
    // Works on a copy: one fret is changed and the chord identifies itself, giving the root, type
    // and variation that the same edit by mouse must produce in the real slot.
    KSChord expected = chord;
    expected.frets[0] = 5;
    const auto identity = expected.identifyFromFrets();
    // The added (8, 5) moves the click from the marker's corner into the marker for string index
    // 0, fret 5.
    const auto cell = KSChordMap::markerPosition (0, 5) + juce::Point<int> (8, 5);
    KSGuiHarness::mouseMove (*map, cell.toFloat());
    KSGuiHarness::mouseDown (*map, cell.toFloat());
    KSGuiHarness::mouseUp (*map, cell.toFloat());
    EXPECT_EQ (chord.frets[0], 5);
    // The popups and the slot's rows take what the chord identified itself as.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return p.getRootPopup (2)->currentIndex == expected.root
                                                       && p.getTypePopup (2)->currentIndex == expected.type; }));
    EXPECT_EQ (p.getPositionPopup (2)->currentIndex, expected.variation);
    // Each chord property has a block of rows, starting at 332, 357 and 382, indexed by slot. Slot
    // 2 therefore uses rows 334, 359 and 384.
    EXPECT_EQ (list().getIntValue (332 + 2), expected.root);
    EXPECT_EQ (list().getIntValue (357 + 2), expected.type);
    EXPECT_EQ (list().getIntValue (382 + 2), expected.variation);
    EXPECT_EQ (chord.root, expected.root);
    (void) identity;
    EditorHarness::keepForReview (p, "strum_page_chord_map");

    // Ctrl on a popup resets it to the row's default when the row allows it, without a list.
    auto* type = p.getTypePopup (2);
    const auto* param = list().getParameter (357 + 2);
    KSGuiHarness::mouseDown (*type, type->getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::ctrlModifier);
    KSGuiHarness::mouseUp (*type, type->getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (type->menuOpen);
    ASSERT_TRUE (param->resetOnCtrlClick);
    EXPECT_EQ (type->currentIndex, (int) param->defaultValue);
    EXPECT_EQ (list().getIntValue (357 + 2), (int) param->defaultValue);

    // The chord rows are not learnable: Alt or the right button opens the
    // list (no learn window); dismissed, it changes nothing.
    ASSERT_FALSE (param->automatable);
    const int typeBefore = list().getIntValue (357 + 2);
    KSGuiHarness::mouseDown (*type, type->getLocalBounds().getCentre().toFloat(), {}, true);
    KSGuiHarness::mouseUp (*type, type->getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (type->menuOpen);
    // The cast gives null when nothing is modal and also when the modal component is of another
    // type, so an open list does not fail this check.
    EXPECT_EQ (dynamic_cast<KSAutomationWindowV1*> (juce::Component::getCurrentlyModalComponent()), nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu reports its dismissal through the message loop, so the flag is polled.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! type->menuOpen; }));
    EXPECT_EQ (list().getIntValue (357 + 2), typeBefore);

    // A dismissed list changes nothing; a choice writes the row. A "User"
    // position is reset to the first before a root is chosen.
    const int rootBefore = list().getIntValue (332 + 2);
    auto* root = p.getRootPopup (2);
    root->menuResult (0);
    EXPECT_EQ (list().getIntValue (332 + 2), rootBefore);
    EXPECT_FALSE (root->menuOpen);
    p.getPositionPopup (2)->setIndex (3);
    // Menu results are one above the index, so 5 + 1 picks root 5. The position set to 3 just
    // before must fall back to 0 in both the popup and its row.
    root->menuResult (5 + 1);
    EXPECT_EQ (list().getIntValue (332 + 2), 5);
    EXPECT_EQ (p.getPositionPopup (2)->currentIndex, 0);
    EXPECT_EQ (list().getIntValue (382 + 2), 0);
    EXPECT_EQ (chord.root, 5);
}

// The SEQ play button goes to the engine as a command; the audio thread
// switches row 413 and runs the sequencer, grid edits and tempo changes
// reach it, and the row buttons sound, without allocating there.
TEST_F (StrumPage, SequencerRunsFromThePageWithoutAudioThreadAllocations)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    list().setParameterValue (18, 1.0f);
    auto& p = page();
    AudioThreadStandIn audio (*processor);
    ASSERT_TRUE (audio.renderBlocks (2));
    // Silence before anything is played is the baseline; without it the peak check after the row
    // button would prove nothing.
    EXPECT_EQ (audio.peak.load(), 0.0f);

    // A row button plays its note while held.
    KSGuiHarness::DesktopHost host (*editor);
    auto& row = control ("strum.row.8");
    KSGuiHarness::mouseDown (row, row.getLocalBounds().getCentre().toFloat());
    // The button stays down while these blocks render, since the note sounds only while it is
    // held.
    ASSERT_TRUE (audio.renderBlocks (20));
    KSGuiHarness::mouseUp (row, row.getLocalBounds().getCentre().toFloat());
    EXPECT_GT (audio.peak.load(), 0.0f);

    click ("strum.play");
    // The click just queues a command. Row 413 and the sequencer change once the audio thread has
    // rendered, so blocks are needed before either is read.
    ASSERT_TRUE (audio.renderBlocks (2));
    EXPECT_TRUE (list().isOn (413));
    EXPECT_TRUE (sequencer().isActive());
    // Row 413 changed on the audio thread; the page follows at the controller's next tick.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! control ("strum.copy").isEnabled(); }));
    EXPECT_FALSE (control ("strum.new").isEnabled());

    // A step at the start, then a faster tempo, while it plays.
    auto* pattern = p.currentPattern();
    pattern->steps.clear();
    // x = 5 is column 0 and y = 8 * 16 + 4 = 132 is row 8, so the step lies at the very start of
    // the bar.
    KSGuiHarness::mouseMove (*p.getGrid(), { 5.0f, 8 * 16 + 4.0f });
    KSGuiHarness::mouseDown (*p.getGrid(), { 5.0f, 8 * 16 + 4.0f });
    KSGuiHarness::mouseUp (*p.getGrid(), { 5.0f, 8 * 16 + 4.0f });
    ASSERT_EQ (pattern->steps.size(), 1u);
    // The tempo moves while the audio thread renders, as a musician drags it
    // during playback: the clock's rate is read there at every sample.
    const int stepsBefore = sequencer().getPlayedSteps();
    // Asks for 120 blocks without waiting, so that the slider moves below overlap with rendering.
    // renderBlocks (0) afterwards asks for no more and waits for these to finish.
    audio.requested += 120;
    for (const double bpm : { 180.0, 200.0, 220.0, 240.0 })
    {
        p.getTempoSlider()->setValue (bpm, juce::sendNotificationSync);
        KSGuiHarness::pumpMessages();
    }
    // The last of the four tempos must be the one the pattern keeps.
    EXPECT_EQ (pattern->bpm, 240);
    ASSERT_TRUE (audio.renderBlocks (0));
    EXPECT_GT (sequencer().getPlayedSteps(), stepsBefore);
    KSGuiHarness::pumpMessages();
    // For the picture: a bar-long stroke that holds the playing step, drawn white.
    pattern->steps.push_back ({ 72, 110, 0, sequencer().getStepsPerBar() - 1 });
    // The step was pushed straight into the pattern, past the grid, so it has to be published for
    // the sequencer to take it up.
    sequencer().publishPattern();
    EditorHarness::keepForReview (p, "strum_page_playing");

    click ("strum.play");
    ASSERT_TRUE (audio.renderBlocks (2));
    EXPECT_FALSE (list().isOn (413));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return control ("strum.copy").isEnabled(); }));
    // Read last so that it covers the row button, the start, the grid edit, the tempo changes and
    // the stop.
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}

//==============================================================================
// "SEQ to riff" on the real riffer: where the pattern lands, one undoable
// "Add Pattern", the riff's length, the page switch; refusals change nothing.
TEST_F (StrumPage, SeqToRiffAppendsAfterTheRiffsContent)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& riffer = Zuno3ProcessorAccess::controlModule (*processor).riffer;
    // A sixteenth is therefore 1920 / 16 = 120 ticks, the step used for column positions below.
    constexpr int L = 1920; // a 4/4 measure
    const struct
    {
        const char* name;
        int contentEnd; // 0: empty riff
        int patternTimeSignature, riffDenominator;
        bool emptyPattern;
        // The content end is rounded up to a whole measure: 2L gives 2, 2L + 1 gives 3. For 255L +
        // 1 it would be 256, which is refused.
        int expectedMeasure; // -1: refused
        const char* box;
    } cases[] = {
        { "empty riff", 0, 2, 4, false, 0, nullptr },
        { "ending at 2L", 2 * L, 2, 4, false, 2, nullptr },
        { "ending at 2L + 1", 2 * L + 1, 2, 4, false, 3, nullptr },
        { "3/4 pattern on a 4/4 riff lands at H x L", L, 1, 4, false, 1, nullptr },
        { "empty pattern", L, 2, 4, true, -1, "Seq2RiffRefused" },
        { "past the last measure", 255 * L + 1, 2, 4, false, -1, "Seq2RiffRefused" },
        { "other denominator", 0, 3, 4, false, -1, "IncompatibleTsAndQuantize" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        closeEditor();
        // Loading null XML empties the riff between cases, as the riffer outlives the editor. The
        // content-end assertion below stops a case that starts with notes left over.
        riffer.loadRiffFromXml (nullptr, ".griff");
        riffer.setTimeSignature (4, c.riffDenominator, true);
        riffer.setQuantize (4); // "1/16", the pattern's
        auto& p = page();
        if (c.contentEnd > 0)
        {
            riffer.setMeasureCount (c.contentEnd / L + 1);
            // The note's end is then set by hand so that the content stops on the exact tick the
            // case names. rebuildMidi() follows so that the note's MIDI matches its new end.
            auto note = riffer.makeToneNoteOnString (riffer, c.contentEnd - 60, 100, 2, 3);
            ASSERT_NE (note, nullptr);
            note->end = c.contentEnd;
            note->rebuildMidi();
            riffer.getEditManager()->addNote (note);
        }
        ASSERT_EQ (KGStrumPanelV2::riffContentEnd (riffer.getRiff()), c.contentEnd);
        sequencer().setTimeSignature (c.patternTimeSignature);
        auto* pattern = p.currentPattern();
        pattern->steps.clear();
        if (! c.emptyPattern)
            pattern->steps = { { 71, 90, 0, 1 }, { 76, 100, 2, 2 } };
        // Ties the switch to the case so that both releases occur: measures 0 and 2 run with the
        // envelope on, 3 and 1 with it off.
        const bool envelope = c.expectedMeasure % 2 == 0;
        list().setParameterValue (21, envelope ? 1.0f : 0.0f);
        // Counted after the setup note went in, so the difference after the click belongs to the
        // button alone.
        const int transactions = riffer.getEditManager()->getNumTransactions();
        const int measuresBefore = riffer.getMeasureCount();
        const auto notesBefore = riffer.getRiff().getTrack (RiffLimits::firstStringTrack + 5).notes.size();

        click ("strum.toRiff");
        if (c.box != nullptr)
        {
            EXPECT_EQ (answerBox (1), TRANS (c.box));
            EXPECT_EQ (riffer.getEditManager()->getNumTransactions(), transactions);
            EXPECT_EQ (riffer.getMeasureCount(), measuresBefore);
            EXPECT_EQ (editor->getCurrentPage(), editor->getStrumPage());
            continue;
        }
        EXPECT_TRUE (boxes.empty());
        ASSERT_EQ (riffer.getEditManager()->getNumTransactions(), transactions + 1);
        // Transactions are indexed from 0, so the old count is the index of the new one.
        EXPECT_EQ (riffer.getEditManager()->getTransactionName (transactions), "Add Pattern");
        // The single-string step: string 5 (note 71) at the measure's start.
        const auto& top = riffer.getRiff().getTrack (RiffLimits::firstStringTrack + 5).notes;
        ASSERT_EQ (top.size(), notesBefore + 1);
        EXPECT_EQ (top.back()->begin, c.expectedMeasure * L);
        EXPECT_GE (riffer.getMeasureCount(), c.expectedMeasure + 1);
        // The up-stroke of column 2, releasing as the envelope switch says.
        std::shared_ptr<KSRiffStrumBlock> stroke;
        // Column 2 begins 2 * 120 = 240 ticks into the measure. In measure 3 that is 3 * 1920 +
        // 240 = 6000.
        for (const auto& b : riffer.getRiff().getStrumBlocks())
            if (b->begin == c.expectedMeasure * L + 2 * 120)
                stroke = b;
        ASSERT_NE (stroke, nullptr);
        EXPECT_EQ (stroke->strumType, (int) KSRiffStrumBlock::up);
        EXPECT_EQ (stroke->releaseType, envelope ? 1 : 0);
        EXPECT_EQ (editor->getCurrentPage(), editor->getRiffPage());
        // Undone in one step.
        EXPECT_TRUE (riffer.getEditManager()->undo());
        EXPECT_EQ (riffer.getRiff().getTrack (RiffLimits::firstStringTrack + 5).notes.size(), notesBefore);
    }
}

// Previous and next step through the pattern folder's files (wrapping), and
// message 20 brings the page's labels along.
TEST_F (StrumPage, PreviousAndNextLoadTheFolderFiles)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    for (const char* name : { "Alpha", "Beta" })
    {
        KSStrumSeqPattern file;
        file.location = list().strumPatternFolder;
        file.name = name;
        file.steps = { { 83, 100, 0, 0 } };
        ASSERT_TRUE (list().saveStrumPatternFile (file)) << name;
    }
    // The files were written just now, so the preset list is scanned again before the buttons step
    // through it.
    list().strumPatternPresets->rescanAll();
    auto& p = page();
    juce::StringArray seen;
    for (const char* id : { "strum.next", "strum.next", "strum.previous" })
    {
        click (id);
        // The click's load comes back through the controller's queues. They are drained by hand,
        // then the message queue is pumped, before the name and label are compared.
        Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
        KSGuiHarness::pumpMessages();
        seen.add (p.currentPattern()->name);
        EXPECT_EQ (p.getInfoLabel (3)->getText(), p.currentPattern()->name) << id;
    }
    ASSERT_EQ (seen.size(), 3);
    // Which file comes first is left open. With two files, two steps forward must give different
    // names, and one step back must return to the first of them.
    EXPECT_NE (seen[0], seen[1]);
    EXPECT_EQ (seen[2], seen[0]);
    for (const auto& name : seen)
        EXPECT_TRUE (name == "Alpha" || name == "Beta") << name;
}

// Drags of bound sliders are host gestures; the default-velocity and tempo
// fields are no parameters and open none. Their values land where they belong.
TEST_F (StrumPage, SliderDragsAreGesturesAndFieldsSetTheirValues)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    // Records gesture starts and ends as words, so one comparison checks their number and order
    // together. Value changes are ignored.
    struct Log : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { lines.add (starting ? "begin" : "end"); }
        juce::StringArray lines;
    } log;
    auto* host = list().getParameter (20)->hostParameter;
    ASSERT_NE (host, nullptr);
    host->addListener (&log);
    auto& knob = control<juce::Slider> ("strum.knob.20");
    // The page's drag callbacks are called directly around a synchronous value change, so the
    // change falls inside the gesture.
    p.sliderDragStarted (&knob);
    knob.setValue (knob.getValue() + 5.0, juce::sendNotificationSync);
    p.sliderDragEnded (&knob);
    // The listener is a local object and the parameter outlives it, so it must be removed before
    // the test ends.
    host->removeListener (&log);
    EXPECT_EQ (log.lines, juce::StringArray ({ "begin", "end" }));
    EXPECT_EQ (list().getParameterValue (20), (float) knob.getValue());

    // The default velocity is the grid's, the tempo the pattern's.
    auto* velocity = p.getDefaultVelocitySlider();
    p.sliderDragStarted (velocity);
    velocity->setValue (64.0, juce::sendNotificationSync);
    p.sliderDragEnded (velocity);
    EXPECT_EQ (list().defaultStepVelocity, 64);
    // While synced the tempo field follows the host, so sync is switched off before the field is
    // used to set the pattern's tempo.
    if (list().isOn (30))
        click ("strum.sync");
    p.getTempoSlider()->setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ (p.currentPattern()->bpm, 90);
}
