/*
 * Tests the effects page: which of its four editors shows, how mouse and button actions in the EQ
 * editor become band settings, when metering runs, and what is drawn with OpenGL on and off. All
 * but two of the tests write the GL setting, open the real editor window, act by clicks or
 * parameter writes, pump the message queue, and compare the widgets with the processor's fx
 * module. The test of drawn pixels runs a panel of its own, whose frames are copied on the GL
 * thread and compared under a lock with backgrounds composed in software.
 */
#include "base/KSConfigStore.h"
#include "fx/KSFxModuleV1.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "tests/ui/HostWatch.h"
#include "ui/fx/KSEQUIV1.h"
#include "ui/fx/KSFXPanelV1.h"
#include "ui/kit/KSColours.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace
{
    // Mesa's software renderer under Xvfb, before anything opens a display.
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    constexpr int fxButton = Zuno3AudioProcessorEditor::fxButton;

}

class FxPage : public EditorHarness
{
protected:
    // A mouse event handed straight to a component (the curve's own handlers).
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        // The given point also serves as the mouse-down position, so the offset from the drag
        // start that such an event reports is always zero. A handler that needs the distance
        // dragged has to remember where its press was.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    }

    // The value goes to the configuration store and not to an open window. Each test that opens
    // the editor sets it first, so none depends on what an earlier test left there.
    void setGL (bool on) { KSConfigStore::writeConfigValue ("info", "GLEnabled", on ? "true" : "false"); }

    // Reuses the open window or makes one, so a test can call this again to come back to the page.
    // triggerClick only posts the click; without the pump the page would not have changed yet when
    // the reference is returned.
    FXPanelWrapped& openFxPage()
    {
        auto& ed = editor != nullptr ? *editor : openEditor();
        ed.getPageButton (fxButton)->triggerClick();
        KSGuiHarness::pumpMessages();
        return *ed.getFXPage();
    }

    // This and eqEditor need an open window, while eq reads the processor's module and also works
    // with the window closed.
    KSFXPanelV1& panel() { return editor->getFXPage()->getPanel(); }
    KSEQUIV1& eqEditor() { return *dynamic_cast<KSEQUIV1*> (panel().getEditor (FXEditors::eq)); }
    KSEQV1& eq() { return Zuno3ProcessorAccess::fxModule (*processor).eq; }

    void select (int i)
    {
        panel().getSelector (i)->triggerClick();
        KSGuiHarness::pumpMessages();
    }

    // Joins the IDs of all the visible editors, so comparing with "fx.eq" also proves that no
    // second one is showing: that would give "fx.eq,fx.delay".
    juce::String shownEditors()
    {
        juce::StringArray shown;
        for (int i = 0; i < FXEditors::count; ++i)
            if (panel().getEditor (i)->isVisible())
                shown.add (panel().getEditor (i)->getComponentID());
        return shown.joinIntoString (",");
    }

    // One digit per selector in index order, so the EQ alone, index 1, reads "0100".
    juce::String litSelectors()
    {
        juce::String lit;
        for (int i = 0; i < FXEditors::count; ++i)
            lit << (panel().getSelector (i)->getToggleState() ? "1" : "0");
        return lit;
    }

    // The parameter writes the EQ editor itself makes, as the processor sees them.
    void write (int index, float value)
    {
        processor->setParameterFromControl (index, value, nullptr);
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (FxPage, SelectorsShowOneEditorAndTheChoiceOutlivesTheWindow)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    EXPECT_EQ (shownEditors(), "fx.eq") << "a new instance shows the EQ";
    EXPECT_EQ (litSelectors(), "0100");

    // The first two rows click the same selector twice, because a second click must leave it lit
    // and not toggle it off. The last row has to stay on the delay: the reopened window below is
    // expected to show what was chosen last.
    const struct
    {
        int click;
        const char* shown;
        const char* lit;
        int stored;
    } cases[] = {
        { 2, "fx.delay", "0010", 2 }, { 2, "fx.delay", "0010", 2 }, { 0, "fx.compressor", "1000", 0 },
        { 3, "fx.reverb", "0001", 3 }, { 1, "fx.eq", "0100", 1 },   { 2, "fx.delay", "0010", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.click);
        select (c.click);
        EXPECT_EQ (shownEditors(), c.shown);
        EXPECT_EQ (litSelectors(), c.lit);
        // The choice is kept in the processor's module, not in the window, which is what lets it
        // survive closeEditor. After the pump the requested and the shown editor must agree.
        EXPECT_EQ (Zuno3ProcessorAccess::fxModule (*processor).shownEditor.load(), c.stored);
        EXPECT_EQ (Zuno3ProcessorAccess::fxModule (*processor).requestedEditor.load(), c.stored);
    }
    // The tooltips in index order.
    const char* tips[] { "Compressor", "EQ", "Echo", "Reverb" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel().getSelector (i)->getTooltip(), tips[i]);

    // Closing and reopening the window shows the delay editor again.
    closeEditor();
    openFxPage();
    EXPECT_EQ (shownEditors(), "fx.delay");
    EXPECT_EQ (litSelectors(), "0010");
}

TEST_F (FxPage, WithOpenGLOffNothingAttachesAndEveryEditorPaints)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    auto& ed = openEditor();
    auto& fx = openFxPage();
    EXPECT_FALSE (ed.isOpenGLEnabled());
    EXPECT_FALSE (ed.isTimerRunning()) << "no attach is scheduled";
    EXPECT_FALSE (fx.isGLAttached());
    for (int i = 0; i < FXEditors::count; ++i)
    {
        select (i);
        auto* editorComponent = panel().getEditor (i);
        const auto image = fx.createComponentSnapshot (fx.getLocalBounds(), true, 1.0f);
        // The panel well (dark) at a point no widget covers, over the page band.
        const auto well = image.getPixelAt (1000, 290);
        // The pixel in the middle of the page must be opaque and unlike the one near the top edge.
        // A page that painted only its band would fail the second check.
        EXPECT_EQ (image.getPixelAt (640, 150).getAlpha(), 255) << editorComponent->getComponentID();
        EXPECT_NE (image.getPixelAt (640, 150), image.getPixelAt (640, 5)) << "the editor's panel is drawn over the band";
        juce::ignoreUnused (well);
        // The part of the ID after the dot names the picture: "fx.eq" becomes "fx-page-eq".
        keepForReview (fx, "fx-page-" + editorComponent->getComponentID().fromFirstOccurrenceOf (".", false, false));
    }
    EXPECT_FALSE (fx.isGLAttached());
}

TEST_F (FxPage, WithOpenGLOnTheContextAttachesLateAndDetachesOnLeavingAndClosing)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (true);
    auto& ed = openEditor();
    // Taken before the click, so the time measured includes opening the page and can only
    // overstate the wait.
    const auto clicked = juce::Time::getMillisecondCounterHiRes();
    auto& fx = openFxPage();
    // On a slow machine the attach delay may already be over by now. The check is made only if
    // less than 250 ms have passed, which leaves 50 ms to spare before the attach is due.
    if (juce::Time::getMillisecondCounterHiRes() - clicked < 250.0)
    {
        EXPECT_FALSE (fx.isGLAttached()) << "not before 300 ms";
    }
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return fx.isGLAttached(); }, 3000));
    EXPECT_TRUE (eqEditor().isLive());

    // Leaving detaches; coming back attaches again.
    ed.getPageButton (Zuno3AudioProcessorEditor::mainButton)->triggerClick();
    KSGuiHarness::pumpMessages();
    // Checked straight after one pump, without waiting: the context has to go with the page change
    // itself, not some time later.
    EXPECT_FALSE (fx.isGLAttached());
    EXPECT_FALSE (eqEditor().isLive());
    openFxPage();
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return fx.isGLAttached(); }, 3000));

    // Closing the window while attached returns promptly, the context stopped first.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The editor is destroyed while its context is attached. The limit of 1500 ms catches a
    // shutdown that waits for a frame which never comes.
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0);
}

TEST_F (FxPage, TooltipWindowFollowsTheSetting)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    auto& p = panel();
    // Whatever the pointer did meanwhile, leaving the page lets its window go.
    p.mouseExit (mouseAt (p, { -10.0f, -10.0f }));
    ASSERT_EQ (p.getTooltipWindow(), nullptr);
    // The window is made lazily: entering the panel with tooltips off makes none, and entering
    // with them on makes one. Switching them off later keeps the window and only stops its
    // polling, so the pointer may be non-null while tooltips are off.
    p.setTimerActive (false);
    p.mouseEnter (mouseAt (p, { 100.0f, 100.0f }));
    EXPECT_EQ (p.getTooltipWindow(), nullptr) << "tooltips off: none made";
    p.setTimerActive (true);
    p.mouseEnter (mouseAt (p, { 100.0f, 100.0f }));
    ASSERT_NE (p.getTooltipWindow(), nullptr);
    EXPECT_TRUE (p.getTooltipWindow()->isPolling());
    p.setTimerActive (false);
    ASSERT_NE (p.getTooltipWindow(), nullptr) << "kept, its polling stopped";
    EXPECT_FALSE (p.getTooltipWindow()->isPolling());
}

//==============================================================================
TEST_F (FxPage, DoubleClicksAddBandsAndTheRowFollowsTheSelection)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    auto& ui = eqEditor();
    auto& curve = ui.getCurvePanel();
    KSGuiHarness::CapturingLogger logger;

    // Start from no band at all.
    write (102, -1.0f);
    EXPECT_EQ (curve.getSelectedBand(), -1);
    EXPECT_FALSE (find (ui, "eq.frequency")->isEnabled());
    EXPECT_FALSE (find (ui, "eq.bandEnable")->isEnabled());
    EXPECT_TRUE (logger.lines.contains ("EQUI, controls are disabled"));

    const auto axes = curve.getAxes();
    // Inverts the curve's axis, where log10(hz) = offsetX + scaleX * x. For 80 Hz the x is (1.903
    // - offsetX) / scaleX. The height is fixed at 60, so the clicks differ only in frequency.
    const auto at = [&] (double hz) { return juce::Point<float> ((float) (std::log10 (hz) - axes.offsetX) / (float) axes.scaleX, 60.0f); };
    // With no low cut present, a double click at 80 Hz makes one, with gain 0 although the click's
    // height would mean another gain for a peak.
    KSGuiHarness::doubleClick (curve, at (80.0));
    KSGuiHarness::pumpMessages();
    ASSERT_EQ (curve.getSelectedBand(), 0);
    auto s = eq().getBandSettings (0);
    EXPECT_EQ (s.filterType, 0) << "low cut";
    EXPECT_NEAR (s.frequency, 80.0f, 1.0f);
    EXPECT_FLOAT_EQ (s.gainDb, 0.0f);
    EXPECT_FLOAT_EQ (s.q, 1.0f);
    EXPECT_EQ (s.order, 2);
    EXPECT_TRUE (s.activated && s.enabled);
    EXPECT_TRUE (eq().initialized.load());
    EXPECT_TRUE (logger.lines.contains ("EQUI, controls are enabled"));
    EXPECT_FALSE (find (ui, "eq.gain")->isVisible()) << "a cut shows its order box";
    EXPECT_TRUE (find (ui, "eq.orderBox")->isVisible());

    // Also a low frequency, but the low cut is now taken, so the same gesture gives a peak and
    // this time the height sets the gain.
    KSGuiHarness::doubleClick (curve, at (60.0));
    KSGuiHarness::pumpMessages();
    ASSERT_EQ (curve.getSelectedBand(), 1);
    s = eq().getBandSettings (1);
    EXPECT_EQ (s.filterType, 2) << "a low cut exists: a peak";
    // The 60.0 is the height of the click, the y that the at helper uses, and not the 60 Hz it was
    // aimed at.
    EXPECT_NEAR (s.gainDb, axes.gainAt (60.0), 0.2);
    auto* label = find<juce::Label> (ui, "eq.bandLabel");
    EXPECT_EQ (label->getText(), "Q2");
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (BandColours[2]));
    EXPECT_TRUE (find (ui, "eq.gain")->isVisible());
    EXPECT_FALSE (find (ui, "eq.orderBox")->isVisible());

    // Six more fill the bands; a ninth double click does nothing.
    for (int k = 0; k < 6; ++k)
        KSGuiHarness::doubleClick (curve, at (300.0 + 1000.0 * k));
    // The low cut, the peak and six more at 300, 1300 and so on up to 5300 Hz make eight, the
    // limit. The click at 15000 Hz must leave the count at 8.
    EXPECT_EQ (eq().activatedBandCount(), 8);
    KSGuiHarness::doubleClick (curve, at (15000.0));
    EXPECT_EQ (eq().activatedBandCount(), 8);

    KSGuiHarness::pumpMessages();
    EXPECT_EQ (find<juce::Label> (ui, "eq.bandLabel")->getText(), "Q8") << "the row follows the last band added";
    keepForReview (ui, "eq-editor-bands");
}

TEST_F (FxPage, TypeChangesWriteTheirCompanionsAndTheRowShowsTheMatchingControls)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    auto& ui = eqEditor();
    // Band 1 is a peak at 1 kHz by default; its point is selected.
    ASSERT_EQ (ui.getCurvePanel().getSelectedBand(), 0);
    write (86, 4.0f);

    // Each row starts from the type that the row before it left, so from must equal the previous
    // to, and reordering the rows breaks the chain 2, 5, 0, 2, 1, 4. Changing to type 1 sets a
    // gain of 6 and the other changes set 0. The upper edge is 1.2 times the frequency: 1000 gives
    // 1200.
    const struct
    {
        int from, to;
        float gain, upper;
        int order;
        bool gainShown, orderShown, qShown, upperShown;
        const char* frequencyTip;
    } cases[] = {
        { 2, 5, 0.0f, 1200.0f, 2, false, true, false, true, "EQFreqLf" },
        { 5, 0, 0.0f, 1200.0f, 2, false, true, true, false, "EQFreq" },
        { 0, 2, 0.0f, 1200.0f, 2, true, false, true, false, "EQFreq" },
        { 2, 1, 6.0f, 1200.0f, 2, true, false, true, false, "EQFreq" },
        { 1, 4, 0.0f, 1200.0f, 2, false, true, true, false, "EQFreq" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        // Puts the frequency back before each change, so the expected upper edge of 1200 does not
        // depend on what the last change did.
        write (70, 1000.0f);
        ASSERT_EQ (eq().getBandSettings (0).filterType, c.from);
        auto& selector = ui.getTypeSelector();
        find<juce::Button> (ui, "eq.typeButton")->triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_TRUE (selector.isVisible());
        // The buttons are indexed by filter type, so c.to picks the button and is also the type
        // expected afterwards. Choosing one must also close the selector.
        selector.itemButtons[(size_t) c.to]->triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_FALSE (selector.isVisible());
        const auto s = eq().getBandSettings (0);
        EXPECT_EQ (s.filterType, c.to);
        EXPECT_FLOAT_EQ (s.gainDb, c.gain);
        EXPECT_NEAR (s.frequencyEx, c.upper, 0.01f);
        EXPECT_EQ (s.order, c.order);
        EXPECT_TRUE (eq().initialized.load());
        EXPECT_EQ (find (ui, "eq.gain")->isVisible(), c.gainShown);
        EXPECT_EQ (find (ui, "eq.orderBox")->isVisible(), c.orderShown);
        EXPECT_EQ (find (ui, "eq.q")->isVisible(), c.qShown);
        EXPECT_EQ (find (ui, "eq.upperFrequency")->isVisible(), c.upperShown);
        EXPECT_EQ (find<juce::SettableTooltipClient> (ui, "eq.frequency")->getTooltip(), juce::translate (c.frequencyTip));
    }

    // A high cut of order 1 hides Q; "12" (order 2) shows it again.
    auto* box = find<juce::ComboBox> (ui, "eq.orderBox");
    // The synchronous notification runs the box's handler before the call returns, so the band can
    // be checked without a pump. The item IDs are the orders themselves.
    box->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (eq().getBandSettings (0).order, 1);
    EXPECT_FALSE (find (ui, "eq.q")->isVisible());
    box->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (eq().getBandSettings (0).order, 2);
    EXPECT_TRUE (find (ui, "eq.q")->isVisible());

    // A peak at 20 kHz made a band-pass: the lower edge moves down to leave
    // the upper one room below 20 kHz.
    write (62, 2.0f);
    write (70, 20000.0f);
    find<juce::Button> (ui, "eq.typeButton")->triggerClick();
    KSGuiHarness::pumpMessages();
    ui.getTypeSelector().itemButtons[5]->triggerClick();
    KSGuiHarness::pumpMessages();
    const auto s = eq().getBandSettings (0);
    EXPECT_EQ (s.filterType, 5);
    // At 20000 Hz an upper edge 1.2 times higher would be out of range, so the lower edge becomes
    // 20000 / 1.2001, about 16665.28. Times 1.2 that is about 19998.33, so the upper edge keeps
    // its ratio and stays within 20000. Dividing by exactly 1.2 would leave nothing for float
    // rounding.
    EXPECT_NEAR (s.frequency, 20000.0f / 1.2001f, 0.01f);
    EXPECT_GE (s.frequencyEx / s.frequency, 1.2f);
    EXPECT_LE (s.frequencyEx, 20000.0f);
}

TEST_F (FxPage, SoloEnableRemoveAndAutomation)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    auto& ui = eqEditor();
    auto& curve = ui.getCurvePanel();
    // Activates, enables and tunes the second band by parameter alone. None of these writes may
    // take the selection away from the first band.
    write (103, 1.0f); // band 2 activated (a peak at 20 Hz by default)
    write (111, 1.0f);
    write (71, 5000.0f);
    EXPECT_EQ (curve.getSelectedBand(), 0) << "the selected band stays while it is activated";
    // Hovering its point selects band 2.
    curve.mouseMove (mouseAt (curve, { (float) curve.getPoint (1).x, (float) curve.getPoint (1).y }));
    KSGuiHarness::pumpMessages();
    ASSERT_EQ (curve.getSelectedBand(), 1);
    EXPECT_EQ (find<juce::Label> (ui, "eq.bandLabel")->getText(), "Q2");

    auto* solo = find<juce::Button> (ui, "eq.solo");
    solo->triggerClick();
    KSGuiHarness::pumpMessages();
    // Bands are counted from 0 here, so 1 is the band labelled Q2, and -1 below means that no band
    // is soloed. Solo locks the gain control, and ending it has to unlock it.
    EXPECT_EQ (eq().getSoloBand(), 1);
    EXPECT_FALSE (find (ui, "eq.gain")->isEnabled());
    EXPECT_FALSE (curve.getSoloSpan().isEmpty());
    keepForReview (ui, "eq-editor-solo");
    solo->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (eq().getSoloBand(), -1);
    EXPECT_TRUE (find (ui, "eq.gain")->isEnabled());

    find<juce::Button> (ui, "eq.bandEnable")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_FALSE (eq().getBandSettings (1).enabled);
    EXPECT_LT (list().getParameterValue (111), 0.0f) << "off is written as -1";

    // Automation moves the point and the row without writing back.
    const int before = curve.getPoint (1).x;
    write (71, 200.0f);
    EXPECT_LT (curve.getPoint (1).x, before);
    EXPECT_NEAR (find<juce::Slider> (ui, "eq.frequency")->getValue(), 200.0, 0.5);
    // Exactly the value written: had the slider or the point sent its own rounded value back, this
    // comparison could fail although the row looks right.
    EXPECT_FLOAT_EQ (list().getParameterValue (71), 200.0f);

    // Removing the selected band must move the selection to one that still exists. Only the first
    // is left, so the index falls to 0.
    find<juce::Button> (ui, "eq.remove")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_FALSE (eq().getBandSettings (1).activated);
    EXPECT_EQ (curve.getSelectedBand(), 0) << "the highest remaining band";
}

TEST_F (FxPage, DragsAreGesturesClosedAsOpenedAndCtrlChangesOnlyQ)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    auto& ui = eqEditor();
    auto& curve = ui.getCurvePanel();
    // A low starting Q leaves the upward drag room to raise it.
    write (78, 0.1f);
    // The log gets "[n " when a gesture on parameter n opens and "]n " when it closes. Value
    // changes are left out, so the string shows the bracketing alone. 118 is watched too, and its
    // absence from the expected log shows that no gesture touches it.
    HostWatch host (list(), { 70, 78, 86, 118 }, HostWatch::Writes::none);
    const auto p = curve.getPoint (0);
    const juce::Point<float> start ((float) p.x, (float) p.y);

    KSGuiHarness::CapturingLogger logger;
    // The left button is included because a real ctrl drag has both flags set.
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    curve.mouseDown (mouseAt (curve, start, ctrl));
    curve.mouseDrag (mouseAt (curve, start.translated (0.0f, -50.0f), ctrl));
    curve.mouseDrag (mouseAt (curve, start.translated (0.0f, -100.0f), ctrl));
    curve.mouseUp (mouseAt (curve, start.translated (0.0f, -100.0f), ctrl));
    // The drag of 100 points upwards takes Q from 0.1 to 40. The point's height must not follow,
    // because with ctrl held the vertical movement belongs to Q and not to the gain.
    EXPECT_NEAR (list().getParameterValue (78), 40.0f, 0.01f);
    EXPECT_EQ (curve.getPoint (0).y, p.y) << "the point stays";
    EXPECT_TRUE (logger.lines.contains ("drag started"));
    EXPECT_TRUE (logger.lines.joinIntoString ("\n").contains ("mouse drag, offset from start, x:0, y:-100"));
    // The press opens all three gestures even though ctrl lets only 78 change, and the release
    // closes them in the order they were opened. A host that sees an opening without its closing
    // may treat the control as still held.
    EXPECT_EQ (host.log, "[70 [86 [78 ]70 ]86 ]78 ");

    // Automation turns the band into a band-pass mid-drag: the release still
    // closes what the press opened.
    host.log.clear();
    curve.mouseDown (mouseAt (curve, start));
    write (62, 5.0f);
    curve.mouseUp (mouseAt (curve, start));
    // The log has to match the plain case although the band had another type at the release. A
    // release that chose its parameters by the current type could leave one of them open or close
    // one that was never opened.
    EXPECT_EQ (host.log, "[70 [86 [78 ]70 ]86 ]78 ");
}

//==============================================================================
TEST_F (FxPage, MeteringRunsOnlyWhileShownWithTheEqAndEffectsOn)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openFxPage();
    auto& ui = eqEditor();
    // Metering needs all three conditions, and each row in the middle removes one of them. The
    // last row restores them all, so the switch test after the loop starts with the EQ on.
    const struct
    {
        bool shown;
        float eqOn, fxOn;
        bool runs;
    } cases[] = {
        { true, 1.0f, 1.0f, true },  { true, 0.0f, 1.0f, false }, { true, 1.0f, 0.0f, false },
        { false, 1.0f, 1.0f, false }, { true, 1.0f, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.shown) + " " + juce::String (c.eqOn) + " " + juce::String (c.fxOn));
        select (c.shown ? FXEditors::eq : FXEditors::delay);
        write (60, c.eqOn);
        write (47, c.fxOn);
        // The timer and the module's history flag have to change together: with the timer stopped,
        // a history still being filled would cost audio time with nobody reading it.
        EXPECT_EQ (ui.isMeterTimerRunning(), c.runs);
        EXPECT_EQ (eq().historyEnabled.load(), c.runs);
        if (c.runs)
            EXPECT_EQ (ui.getMeterInterval(), 20);
        else
        {
            // Stopping also clears what was drawn and puts both meter levels at -60, so no old
            // reading stays on the screen.
            EXPECT_TRUE (ui.isBlank());
            EXPECT_FLOAT_EQ (ui.getOutputMeter().levelLeft, -60.0f);
            EXPECT_FLOAT_EQ (ui.getOutputMeter().levelRight, -60.0f);
        }
    }

    // The EQ switch writes its parameter itself and metering follows at once.
    auto* eqSwitch = find<juce::Button> (ui, "eq.switch");
    // The EQ was left on, so the first click turns it off and the second turns it on again.
    for (const float expected : { 0.0f, 1.0f })
    {
        eqSwitch->triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (list().isOn (60), expected > 0.5f);
        EXPECT_EQ (ui.isMeterTimerRunning(), expected > 0.5f);
    }
}

TEST_F (FxPage, SpectraAndMeterMoveWhileTheAudioThreadRendersWithoutAllocating)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    startProcessor();
    list().setParameterValue (60, 1.0f);
    openFxPage();
    auto& ui = eqEditor();
    write (60, 1.0f);
    ASSERT_TRUE (ui.isMeterTimerRunning());
    AudioThreadStandIn audio (*processor);
    audio.playNote (52);
    ASSERT_TRUE (audio.renderBlocks (40));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! ui.isBlank() && ui.getOutputMeter().levelLeft > -60.0f; }, 10000))
        << "spectra and meter follow the sound";
    // Bands edited and the EQ switched under the running audio.
    write (86, 6.0f);
    write (60, 0.0f);
    write (60, 1.0f);
    // Twenty more blocks after the edits, so the audio side has to take in the changed band and
    // the EQ switched off and on before the allocation count is read.
    ASSERT_TRUE (audio.renderBlocks (20));
    // A peak above zero proves that sound was rendered; a count of zero over silence would say
    // little.
    EXPECT_GT (audio.peak.load(), 0.0f);
    EXPECT_EQ (audio.heapCalls.load(), 0) << "the audio thread allocated";
}

namespace
{
    // The panel on its own, each frame's GL drawing read back before the
    // widgets are laid over it.
    struct ReadBackPanel : KSFXPanelV1
    {
        using KSFXPanelV1::KSFXPanelV1;
        // The override below uses lock and frames, which are destroyed before the base destructor
        // runs. Rendering therefore has to be stopped here, while they still exist.
        ~ReadBackPanel() override { stopAndWaitForClose (2000); }

        // Called on the GL thread with the context current. The pixels are read right after the
        // base class has drawn, before anything else can change the framebuffer.
        void renderOpenGL() override
        {
            KSFXPanelV1::renderOpenGL();
            GLint size[4] {};
            // The viewport comes back as x, y, width and height, so the last two give the real
            // size in pixels.
            juce::gl::glGetIntegerv (juce::gl::GL_VIEWPORT, size);
            std::vector<juce::uint8> rgba ((size_t) (size[2] * size[3] * 4));
            juce::gl::glPixelStorei (juce::gl::GL_PACK_ALIGNMENT, 1);
            juce::gl::glReadPixels (0, 0, size[2], size[3], juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, rgba.data());
            // Taken only after the slow read, so the message thread waits for no longer than a
            // push to the list.
            const std::lock_guard<std::mutex> hold (lock);
            frames.push_back ({ fx().shownEditor.load(), size[2], size[3], std::move (rgba) });
        }

        // Needs owner, which is null until the test sets it, and renderOpenGL calls this for each
        // frame. It has to be set before rendering starts.
        KSFxModuleV1& fx() { return Zuno3ProcessorAccess::fxModule (*owner); }

        struct Frame
        {
            int shown, width, height;
            std::vector<juce::uint8> rgba; // bottom row first

            // OpenGL delivers the bottom row first and an image starts at the top, so the rows are
            // flipped: in a frame 310 high, y 0 reads row 309. Alpha is dropped.
            juce::Image image() const
            {
                juce::Image picture (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                    {
                        const auto* p = rgba.data() + 4 * ((size_t) (height - 1 - y) * (size_t) width + (size_t) x);
                        picture.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
                    }
                return picture;
            }
        };
        Zuno3AudioProcessor* owner = nullptr;
        std::mutex lock;
        std::vector<Frame> frames;
    };

    // Compares red, green and blue and ignores alpha. The shift is 16, 8 and 0 for c = 0, 1 and 2.
    // A difference of 3 still counts as alike and 4 does not, which leaves room for rounding in
    // the driver.
    bool near (const juce::uint8* rgb, juce::uint32 argb)
    {
        for (int c = 0; c < 3; ++c)
            if (std::abs ((int) rgb[c] - (int) ((argb >> (16 - 8 * c)) & 0xffu)) > 3)
                return false;
        return true;
    }

    // The share of pixels of a read-back frame within 3 per channel of what
    // a texture of `background` halved shows.
    double shareLike (const std::vector<juce::uint8>& rgba, const juce::Image& background)
    {
        // Gives the expected picture at half size with the bottom row first, in the same order as
        // the frame, so one index serves both. A 2560 by 620 background yields 1280 * 310 = 396800
        // pixels, matching 1587200 bytes. Any other size returns 0 and fails the caller's
        // threshold.
        const auto expected = GLTextureSlot::bottomUpPixels (background, 2);
        if (expected.size() * 4 != rgba.size() || expected.empty())
            return 0.0;
        size_t alike = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            alike += near (rgba.data() + 4 * i, expected[i]) ? 1u : 0u;
        return (double) alike / (double) expected.size();
    }

    // Of the pixels where `own` and `other` differ, the share where the frame shows `own`.
    double shareOfDifferenceLike (const std::vector<juce::uint8>& rgba, const juce::Image& own,
                                  const juce::Image& other)
    {
        // The backgrounds have large parts in common, so a plain share would be high even for the
        // wrong editor. Only the pixels that tell the two apart are counted here.
        const auto a = GLTextureSlot::bottomUpPixels (own, 2), b = GLTextureSlot::bottomUpPixels (other, 2);
        if (a.size() * 4 != rgba.size() || a.size() != b.size())
            return 0.0;
        size_t differing = 0, alike = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            // Unpacks the packed pixel into the byte order that near expects, so the same
            // tolerance decides whether two backgrounds differ at a pixel.
            const juce::uint8 rgbOfA[3] { (juce::uint8) (a[i] >> 16), (juce::uint8) (a[i] >> 8), (juce::uint8) a[i] };
            if (near (rgbOfA, b[i]))
                continue;
            ++differing;
            alike += near (rgba.data() + 4 * i, a[i]) ? 1u : 0u;
        }
        // Two identical backgrounds give 0 and not 1, so a comparison that could prove nothing
        // fails.
        return differing > 0 ? (double) alike / (double) differing : 0.0;
    }
}

TEST_F (FxPage, WithOpenGLEverySwitchDrawsTheShownEditorsBackgroundWhichOnlyItHolds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the software OpenGL driver's allocations outlive the process";
#endif
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    juce::Image page (juce::Image::ARGB, 2560, 620, true, juce::SoftwareImageType());
    page.clear (page.getBounds(), juce::Colour (0xff202428));
    std::array<juce::Image, FXEditors::count> composed;
    for (int i = 0; i < FXEditors::count; ++i)
        composed[(size_t) i] = KSFXPanelV1::composeBackground (page, i);

    ReadBackPanel panel (&processor->getEditorServices(), page);
    // Set before startGLRendering, because the first frame already needs it.
    panel.owner = processor.get();
    KSGuiHarness::DesktopHost host (panel);
    panel.startGLRendering();
    auto framesSoFar = [&] {
        const std::lock_guard<std::mutex> hold (panel.lock);
        return panel.frames.size();
    };
    // Each poll asks for a frame, as nothing else here makes the panel draw. A machine without a
    // usable context skips the test and does not fail it.
    if (! KSGuiHarness::pumpUntil ([&] { panel.requestFrame(); return framesSoFar() >= 2; }, 20000))
        GTEST_SKIP() << "no OpenGL context appeared on this display";

    // An editor keeps its background either as the primary image of a texture pool or in an image
    // component, so both kinds are tried.
    auto holdsBackground = [&] (int i) {
        auto* editor = panel.getEditor (i);
        if (auto* pool = dynamic_cast<GLTexturePool*> (editor))
            return pool->primaryImage.isValid();
        return dynamic_cast<juce::ImageComponent*> (editor)->getImage().isValid();
    };
    // Back to every editor after its background was let go, the reverb included.
    int step = 0;
    // Reverb and compressor come twice, the second time after their backgrounds were let go, so
    // composing them again is covered as well. No editor follows itself, so each step is a real
    // change.
    for (const int i : { FXEditors::compressor, FXEditors::reverb, FXEditors::delay, FXEditors::eq,
                         FXEditors::reverb, FXEditors::compressor })
    {
        SCOPED_TRACE (i);
        // Remembered because the GL thread may still finish a frame for the previous editor after
        // the click. Such a frame is accepted below, provided it shows that editor's own
        // background.
        const int before = panel.fx().shownEditor.load();
        {
            const std::lock_guard<std::mutex> hold (panel.lock);
            // Dropped before the click, so the frames counted afterwards belong to this switch or
            // to the moment before it.
            panel.frames.clear();
        }
        panel.getSelector (i)->triggerClick();
        ASSERT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                panel.requestFrame();
                const std::lock_guard<std::mutex> hold (panel.lock);
                const auto drawn = std::count_if (panel.frames.begin(), panel.frames.end(),
                                                  [&] (auto& f) { return f.shown == i; });
                return drawn >= 2;
            },
            20000));
        // Only the shown editor may keep its background; the others must have let theirs go to
        // save memory.
        for (int k = 0; k < FXEditors::count; ++k)
            EXPECT_EQ (holdsBackground (k), k == i) << k;

        // The GL thread may still add frames, and a push can move the whole vector, so the lock is
        // held for as long as the frames are read.
        const std::lock_guard<std::mutex> hold (panel.lock);
        for (const auto& frame : panel.frames)
        {
            // Each frame shows the editor it was drawn for, never a blank one; the
            // EQ, compressor and delay draw their displays over parts of it.
            EXPECT_GT (shareLike (frame.rgba, composed[(size_t) frame.shown]), 0.6) << "drawn for " << frame.shown;
            for (int k = 0; k < FXEditors::count; ++k)
                if (k != frame.shown)
                {
                    EXPECT_GT (shareOfDifferenceLike (frame.rgba, composed[(size_t) frame.shown], composed[(size_t) k]),
                               0.8)
                        << "drawn for " << frame.shown << ", not like " << k;
                }
            EXPECT_TRUE (frame.shown == i || frame.shown == before);
        }
        ASSERT_EQ (panel.frames.back().width, 1280);
        ASSERT_EQ (panel.frames.back().height, 310);
        if (i == FXEditors::reverb)
        {
            EXPECT_GT (shareLike (panel.frames.back().rgba, composed[(size_t) i]), 0.99)
                << "all of the reverb's is the picture";
        }
        // With ZUNO_EDITOR_PICTURE_DIR set: the GL frame with the editor's widgets painted over it.
        if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
        {
            auto image = panel.frames.back().image();
            {
                // The inner block ends the life of the Graphics object before the image is written
                // to the file.
                juce::Graphics g (image);
                for (auto* c : panel.getEditor (i)->getChildren())
                    if (c->isVisible())
                    {
                        juce::Graphics::ScopedSaveState state (g);
                        // Moves the origin to the child's corner, since a component paints from
                        // its own 0, 0. The saved state puts it back for the next child.
                        g.setOrigin (c->getPosition());
                        c->paintEntireComponent (g, true);
                    }
            }
            const auto file = juce::File (dir).getChildFile ("fx-gl-switch-" + juce::String (step++) + ".png");
            // A JUCE file stream appends to a file that exists, so an old picture has to go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    panel.stopGLRendering();
}

// At one device pixel per unit the shown editor's background is composed at
// the size it is drawn at, from the page's and the panel's half-size copies,
// and looks like the full one halved; a paint at two pixels per unit has it
// composed at full size again, and one at one pixel per unit back.
TEST_F (FxPage, BackgroundsAreComposedAtTheSizeTheyAreDrawnAt)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (false);
    openEditor();
    auto& fx = openFxPage();
    const auto& page = fx.getBackground();
    ASSERT_EQ (page.getBounds(), juce::Rectangle<int> (2560, 620));
    const auto backgroundOf = [this] (int i) {
        auto* editor = panel().getEditor (i);
        if (auto* pool = dynamic_cast<GLTexturePool*> (editor))
            return pool->primaryImage;
        return dynamic_cast<juce::ImageComponent*> (editor)->getImage();
    };
    for (int i = 0; i < FXEditors::count; ++i)
    {
        SCOPED_TRACE (i);
        select (i);
        const auto shown = backgroundOf (i);
        ASSERT_EQ (shown.getBounds(), juce::Rectangle<int> (1280, 310));
        // The reference takes the longer way, composing at full size and then halving, while the
        // page composes from copies that were halved beforehand.
        const auto expected = KSImageCache::halvedByBlocks (KSFXPanelV1::composeBackground (page, i));
        int worst = 0, differing = 0;
        for (int y = 0; y < 310; ++y)
            for (int x = 0; x < 1280; ++x)
            {
                const auto p = shown.getPixelAt (x, y), q = expected.getPixelAt (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
                // worst is the largest difference in any one channel, and differing counts the
                // pixels that are off by more than 1. Fewer than 1280 * 310 / 100 = 3968 such
                // pixels are allowed.
                worst = std::max (worst, d);
                differing += d > 1 ? 1 : 0;
            }
        // Only where the panel's edges are partly transparent can the two differ, and then little.
        EXPECT_LE (worst, 12);
        EXPECT_LT (differing, 1280 * 310 / 100);
    }

    // The window paints the page at twice the scale, then at its own again.
    const int last = FXEditors::count - 1;
    // Scaled about the page's own corner, so the page stays where it is and only grows.
    fx.setTransform (juce::AffineTransform::scale (2.0f, 2.0f, (float) fx.getX(), (float) fx.getY()));
    // Asks for a repaint at each poll, because it is a paint that discovers the new scale.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { fx.repaint(); return ! panel().composesAtDisplaySize(); }, 5000));
    EXPECT_EQ (backgroundOf (last).getBounds(), juce::Rectangle<int> (2560, 620));
    fx.setTransform ({});
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { fx.repaint(); return panel().composesAtDisplaySize(); }, 5000));
    EXPECT_EQ (backgroundOf (last).getBounds(), juce::Rectangle<int> (1280, 310));
}

// Drawn through OpenGL, the page draws a frame only when something it shows
// changed: none while the EQ meters silence, and while it plays at most one
// a frame interval (a third of a second on this software rasteriser).
TEST_F (FxPage, WithOpenGLASilentPageDrawsNoFramesAndAPlayingOneIsPaced)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the software OpenGL driver's allocations outlive the process";
#endif
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    setGL (true);
    startProcessor();
    list().setParameterValue (60, 1.0f);
    openFxPage();
    auto& ui = eqEditor();
    write (60, 1.0f);
    write (47, 1.0f);
    ASSERT_TRUE (ui.isMeterTimerRunning());
    auto& p = panel();
    if (! KSGuiHarness::pumpUntil ([&] { return p.rendersInGL() && p.getFramesDrawn() > 0; }, 10000))
        GTEST_SKIP() << "no OpenGL context appeared on this display";

    AudioThreadStandIn audio (*processor);
    // Audio for `ms` of the message loop, about as fast as a host gives it.
    const auto run = [&] (int ms, bool strike) {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        for (int round = 0; juce::Time::getMillisecondCounterHiRes() < end; ++round)
        {
            if (strike && round % 20 == 0)
                audio.playNote (40 + round % 12);
            ASSERT_TRUE (audio.renderBlocks (2));
            KSGuiHarness::pumpUntil ([] { return false; }, 20);
        }
    };
    // Silence: the first spectra, the meter at rest, then nothing moves.
    run (1500, false);
    const int settled = p.getFramesDrawn();
    run (1500, false);
    EXPECT_EQ (p.getFramesDrawn(), settled) << "nothing shown changed";

    const double start = juce::Time::getMillisecondCounterHiRes();
    run (2500, true);
    // The time really spent is used, not the nominal 2500 ms, because the last round can overrun
    // on a slow machine.
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    const int drawn = p.getFramesDrawn() - settled;
    EXPECT_GT (drawn, 0) << "the spectra and the meter move";
    // At an interval of a third of a second, 2500 ms allow 7 whole frames, plus 2 for one at each
    // end of the measurement, so 9.
    EXPECT_LE (drawn, (int) (elapsed / p.getFrameIntervalMs()) + 2) << "paced by " << p.getFrameIntervalMs() << " ms";
    EXPECT_EQ (audio.heapCalls.load(), 0) << "the audio thread allocated";
}

// The delay's taps are read against the tap grid of its background: the
// half-rings of the eight times about the grid's centre and the centre line.
TEST (DelayEditorBackground, ShowsTheTapGridsRingsAndCentreLine)
{
    // This test has no fixture, so it starts JUCE itself before it makes any image.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image page (juce::Image::ARGB, 2560, 620, true, juce::SoftwareImageType());
    // A flat page, so any brightness found later comes from the delay's own picture and not from
    // the page behind it.
    page.clear (page.getBounds(), juce::Colour (0xff202428));
    const auto background = KSFXPanelV1::composeBackground (page, FXEditors::delay);
    ASSERT_EQ (background.getBounds(), page.getBounds());
    const auto brightness = [&] (float x, float y) {
        // Editor points; the picture is twice their size. The brightest pixel
        // within a point, wherever the line's antialiasing put its ink.
        float peak = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                peak = std::max (peak, background.getPixelAt (juce::roundToInt (2.0f * x) + dx, juce::roundToInt (2.0f * y) + dy)
                                           .getPerceivedBrightness());
        return peak;
    };
    const float centreX = 626.0f, centreY = 242.0f;
    const int radii[] { 24, 49, 74, 100, 125, 150, 175, 200 };
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE (k);
        // The comparison point lies half-way to the next ring: for 24 and 49 it is 36.5. The
        // outermost ring has no next one, so a point 12 inside it is used, 188 for 200.
        const float r = (float) radii[k], between = k < 7 ? (float) (radii[k] + radii[k + 1]) / 2.0f : r - 12.0f;
        // At the ring's top, and half-way round to the left, against the well between two rings.
        EXPECT_GT (brightness (centreX, centreY - r), brightness (centreX, centreY - between) + 0.05f);
        // 0.7071 is the cosine of 45 degrees, so the point lies on the same circle, equally far
        // left and up: about 141.4 each for radius 200. A straight line through the ring's top
        // would pass the first check but not this one.
        const float d = r * 0.7071f, e = between * 0.7071f;
        EXPECT_GT (brightness (centreX - d, centreY - d), brightness (centreX - e, centreY - e) + 0.05f);
    }
    // All four points lie between two rings, so neither sample lands on a ring: 440 is 186 left of
    // the centre, between 175 and 200, and 560 is 66 left, between 49 and 74.
    for (const float x : { 440.0f, 560.0f, 690.0f, 810.0f })
        EXPECT_GT (brightness (x, centreY), brightness (x, centreY - 6.0f) + 0.05f) << "the centre line at " << x;
}
