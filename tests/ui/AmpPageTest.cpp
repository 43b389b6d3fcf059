/*
 * Checks the amp page at three levels: the layout arithmetic, the cabinet view alone on a bare
 * host component, and the full page in an editor on a running processor. User input goes from a
 * simulated mouse event or listener call through a control into the parameter list, where the
 * value is read back. Host and preset changes go the other way: the parameter is set first, then a
 * hand-made controller refresh and a message pump carry it to the controls. Both fixtures share
 * that order, and a check on a control made before the refresh would see the old state. Parameters
 * belong to the processor and survive closing the editor, while components found through it do
 * not.
 */
#include "amp/KSAmpModule.h"
#include "base/AmpVocabulary.h"
#include "base/LocalAppInfo.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "tests/ui/HostWatch.h"
#include "presets/KSPresetManager.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/pages/KSAmpCabPanel.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <map>
#include <set>

TEST (AmpCabLayout, MicrophonePicturesCabinetWrapAndColumns)
{
    using namespace KSAmpCabLayout;
    // The expected picture is twice the row plus the box, so the left box uses even pictures and
    // the right box odd ones. Value 7 in box 1 lies in row 7 and gives 2 * 7 + 1 = 15.
    struct Case
    {
        int box, value, picture;
    };
    // "Dyn609" (5) is row 2: left picture 4; "Con87" (2) is row 3: right picture 7;
    // a value in no row shows nothing on that side.
    for (const auto& c : { Case { 0, 5, 4 }, Case { 1, 2, 7 }, Case { 0, 0, 0 }, Case { 1, 7, 15 }, Case { 0, -1, -1 },
                           Case { 1, 8, -1 } })
        EXPECT_EQ (microphonePicture (c.box, c.value), c.picture) << c.box << " " << c.value;
    // There are eight cabinets, 0 to 7, and stepping past either end comes round to the other;
    // true steps forward, false back.
    EXPECT_EQ (stepCabinet (0, false), 7);
    EXPECT_EQ (stepCabinet (7, true), 0);
    EXPECT_EQ (stepCabinet (3, true), 4);
    EXPECT_EQ (stepCabinet (3, false), 2);
    // Columns are 65 pixels apart, so the fifth one starts at 956 + 4 * 65 = 1216.
    EXPECT_EQ (columnX (0), 956);
    EXPECT_EQ (columnX (4), 1216);
    // The caption is what follows the first hyphen. Later hyphens stay in it, and a name without a
    // hyphen is used whole.
    EXPECT_EQ (cabinetCaption ("4x12-Ri"), "Ri");
    EXPECT_EQ (cabinetCaption ("a-b-c"), "b-c");
    EXPECT_EQ (cabinetCaption ("plain"), "plain");
}

// The cabinet view alone on the real processor, shown on the desktop.
class CabinetViewTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test goes on
        // without a processor and a view.
        ASSERT_EQ (generatorError, "");
        startProcessor();
        // Without animation a new cabinet stands at its final place as soon as a click returns;
        // the arrow test switches slides back on for its second round.
        list().animationOff = true;
        host = std::make_unique<juce::Component>();
        host->setSize (1280, 640);
        // The label has to exist before the view, which is given its raw pointer, as it is given
        // those of the processor and the parameter list.
        label = std::make_unique<ValueLabel>();
        host->addAndMakeVisible (*label);
        view = std::make_unique<KSAmpCabPanel> (processor.get(), &list(), label.get());
        host->addAndMakeVisible (*view);
        // JUCE reports a component as showing only when its top-level parent is on the desktop and
        // visible, and metering depends on that, so the host gets a real window.
        host->addToDesktop (0);
        host->setVisible (true);
        KSGuiHarness::pumpMessages();
    }

    void TearDown() override
    {
        // The view goes first because it was built with a pointer to the label; the host, parent
        // of both, goes last. This is the reverse of the order in SetUp.
        view.reset();
        label.reset();
        host.reset();
    }

    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = find<T> (*view, id);
        // This is a non-fatal check because the fatal form needs a function that returns void; the
        // ID in the message tells which lookup failed.
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // A change from the host or a preset: the controller's tick, then the broadcasts.
    void fromHost (int index, float value)
    {
        processor->setParameterFromControl (index, value, nullptr);
        // The refresh is called directly so that the test need not wait for a timer. It must come
        // after the write and before the pump, which delivers the messages it leaves behind.
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        KSGuiHarness::pumpMessages();
    }

    std::vector<int> visibleMicrophones (int side)
    {
        // Side 0 walks the even pictures and side 1 the odd ones. Returning every visible index
        // lets a test prove both that the right picture shows and that no second one does.
        std::vector<int> shown;
        for (int i = side; i < 16; i += 2)
            if (child ("amp.microphone." + juce::String (i)).isVisible())
                shown.push_back (i);
        return shown;
    }

    void drag (juce::Component& c, int dy)
    {
        // The path starts at the centre and moves one pixel at a time; repeated mouseDown calls at
        // new positions act as the drag moves. With dy = -20 the offsets run from -1 to -20,
        // upwards, and the button is released at -20.
        const auto from = c.getLocalBounds().getCentre().toFloat();
        KSGuiHarness::mouseMove (c, from);
        KSGuiHarness::mouseDown (c, from);
        for (int y = 1; y <= std::abs (dy); ++y)
            KSGuiHarness::mouseDown (c, from.translated (0.0f, (float) (dy < 0 ? -y : y)));
        KSGuiHarness::mouseUp (c, from.translated (0.0f, (float) dy));
        KSGuiHarness::pumpMessages();
    }

    std::unique_ptr<juce::Component> host;
    std::unique_ptr<ValueLabel> label;
    std::unique_ptr<KSAmpCabPanel> view;
};

TEST_F (CabinetViewTest, BoxesCaptionsAndPictures)
{
    auto& mic1 = child<KSComboBoxV1> ("amp.mic1Box");
    // The item index is a row of the box and not the parameter's value: row 2 writes 5. The
    // synchronous notification makes the write happen before the next line reads it.
    mic1.setSelectedItemIndex (2, juce::sendNotificationSync); // "Dyn609"
    EXPECT_EQ (list().getParameterValue (287), 5.0f);
    EXPECT_EQ (visibleMicrophones (0), std::vector<int> { 4 });
    EXPECT_EQ (child<juce::Label> ("amp.caption.mic1").getText(), "Dyn609");

    // The opposite direction: value 2 must be mapped back to row 3, so a view that used the value
    // as an index would select the wrong item here.
    fromHost (288, 2.0f); // "Con87", as a preset sets it
    EXPECT_EQ (child<KSComboBoxV1> ("amp.mic2Box").getSelectedItemIndex(), 3);
    EXPECT_EQ (visibleMicrophones (1), std::vector<int> { 7 });
    EXPECT_EQ (child<juce::Label> ("amp.caption.mic2").getText(), "Con87");

    // Unlike the microphone boxes, the cabinet box has item index and value equal, so item 7
    // writes 7.
    child<KSComboBoxV1> ("amp.cabinetBox").setSelectedItemIndex (7, juce::sendNotificationSync); // "4x12-Ri"
    EXPECT_EQ (list().getParameterValue (289), 7.0f);
    EXPECT_EQ (child<juce::Label> ("amp.caption.master").getText(), "Ri");
    // The caption was already right after the box's own notification; the cabinet picture is
    // checked after a refresh, once the written value has come back to the view.
    Zuno3ProcessorAccess::controller (*processor).refreshControls();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (view->getCurrentCabinet(), 7);
    EXPECT_TRUE (child ("amp.cabinet.7").isVisible());
    EXPECT_FALSE (child ("amp.cabinet.0").isVisible());
    EXPECT_EQ (child ("amp.cabinet.7").getBounds(), juce::Rectangle<int> (192, 95, 572, 545));

    // The mixer columns stand at 956 + 65c.
    for (int c = 0; c < 5; ++c)
    {
        const char* names[] { "mic1", "mic2", "room", "di", "master" };
        EXPECT_EQ (child (juce::String ("amp.caption.") + names[c]).getX(), 956 + 65 * c);
        // Gain controls sit 21 pixels right of their column's left edge, so the one in column 2
        // stands at 956 + 130 + 21 = 1107.
        EXPECT_EQ (child (juce::String ("amp.gain.") + names[c]).getX(), 956 + 65 * c + 21);
    }
    keepForReview (*host, "amp_cabinet_view");
}

TEST_F (CabinetViewTest, ArrowsWrapWithAndWithoutSlides)
{
    for (const bool slides : { false, true })
    {
        SCOPED_TRACE (slides ? "slides" : "immediate");
        list().animationOff = ! slides;
        // A round ends on cabinet 1, so the start has to be set again. Going 0, 1, 0 forces real
        // changes whatever the value was before and leaves the view on 0.
        fromHost (289, 0.0f);
        fromHost (289, 1.0f);
        fromHost (289, 0.0f);
        ASSERT_EQ (view->getCurrentCabinet(), 0);
        struct Step
        {
            const char* arrow;
            int expected;
            const char* caption;
        };
        // The steps cover both wraps and one plain move: 0 back to 7, 7 forward to 0, then 0 to 1.
        for (const auto& s : { Step { "amp.cabinetLeft", 7, "Ri" }, Step { "amp.cabinetRight", 0, "57D" },
                               Step { "amp.cabinetRight", 1, "65T" } })
        {
            KSGuiHarness::click (child (s.arrow));
            EXPECT_EQ (view->getCurrentCabinet(), s.expected);
            // The parameter is read straight after the click, before any refresh, so the arrow
            // itself must have written it, even while the picture is still sliding.
            EXPECT_EQ (list().getParameterValue (289), (float) s.expected);
            auto& shown = child ("amp.cabinet." + juce::String (s.expected));
            EXPECT_TRUE (shown.isVisible());
            const juce::Rectangle<int> home (192, 95, 572, 545);
            if (slides)
            {
                // Right after the click the slide has barely begun, so the picture must be visible
                // yet away from its resting place. Without this check a view that ignored the
                // animation setting would pass.
                EXPECT_NE (shown.getBounds(), home) << "the new cabinet slides in";
                EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return shown.getBounds() == home; }, 5000));
            }
            EXPECT_EQ (shown.getBounds(), home);
            // The arrow wrote the parameter and did not touch the box here, so the box and caption
            // are compared after the refresh that brings them in line.
            Zuno3ProcessorAccess::controller (*processor).refreshControls();
            KSGuiHarness::pumpMessages();
            EXPECT_EQ (child<KSComboBoxV1> ("amp.cabinetBox").getSelectedItemIndex(), s.expected);
            EXPECT_EQ (child<juce::Label> ("amp.caption.master").getText(), s.caption);
        }
    }
}

TEST_F (CabinetViewTest, MuteSoloInvertWriteOnOff)
{
    for (const auto& id : { "amp.mute.mic1", "amp.solo.master", "amp.invert.di" })
    {
        auto& b = child<KSStateButton> (id);
        // The index comes from the button itself, so the test checks that a button writes the
        // parameter it is bound to, whichever that is.
        const int index = b.getIndex();
        KSGuiHarness::click (b);
        // These switches start off, so the first click must give 1 and the second -1; off is a
        // negative value here, not 0.
        EXPECT_EQ (list().getParameterValue (index), 1.0f) << id;
        KSGuiHarness::click (b);
        EXPECT_EQ (list().getParameterValue (index), -1.0f) << id;
    }
}

// Links x dragged control: followers move by the same amount, each write in
// its own gesture; the master and the pans never lead.
TEST_F (CabinetViewTest, GainLinks)
{
    struct Case
    {
        std::array<bool, 4> links;
        const char* dragged;
        std::array<bool, 4> followers; // which channel gains move besides the dragged one
    };
    // A gain leads only if its own link is on, and then moves the other linked ones. In the first
    // case mic1 takes mic2 along; in the third the room is unlinked and moves nothing; in the
    // fourth mic1 is unlinked, so the linked mic2 and room stay put.
    const Case cases[] = {
        { { true, true, false, false }, "amp.gain.mic1", { false, true, false, false } },
        { { true, true, false, true }, "amp.gain.di", { true, true, false, false } },
        { { true, true, false, false }, "amp.gain.room", { false, false, false, false } },
        { { false, true, true, false }, "amp.gain.mic1", { false, false, false, false } },
        { { true, true, true, true }, "amp.gain.master", { false, false, false, false } },
        { { true, true, true, true }, "amp.pan.mic1", { false, false, false, false } },
    };
    // The order must match parameters 295 to 298, since the loops below use i both as an index
    // into these arrays and as an offset from 295.
    const char* gains[] { "amp.gain.mic1", "amp.gain.mic2", "amp.gain.room", "amp.gain.di" };
    KSStateButton* links[] { &child<KSStateButton> ("amp.link.mic1"), &child<KSStateButton> ("amp.link.mic2"),
                             &child<KSStateButton> ("amp.link.room"), &child<KSStateButton> ("amp.link.di") };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dragged);
        // Links from the last case end first: a linked leader set from outside moves its followers.
        for (int i = 0; i < 4; ++i)
            links[i]->setToggleState (false, juce::dontSendNotification);
        // The toggles were cleared without notification, so nothing has told the view; it is asked
        // to work out the links again for every channel gain before the values are reset.
        for (int i = 0; i < 4; ++i)
            view->setupGainLinks (&child<KSKnob> (gains[i]));
        for (int i = 0; i < 4; ++i)
        {
            // Each gain is set to 1 before its link is switched on. In the other order, setting a
            // linked gain could shift those already reset, and the followers would not start from
            // 1.
            fromHost (295 + i, 1.0f);
            links[i]->setToggleState (c.links[(size_t) i], juce::dontSendNotification);
        }
        fromHost (299, 1.0f);
        // The watch is created after the resets, so its log holds just what the drag causes.
        // Entries are "[n " for a gesture's start, "wn " for a write and "]n " for its end.
        HostWatch watch (list(), { 295, 296, 297, 298 });
        auto& dragged = child<KSKnob> (c.dragged);
        const double before = dragged.getValue();
        drag (dragged, -20);
        // The distance is measured instead of assumed, so the test does not depend on the knob's
        // sensitivity. Followers start at 1, so a leader that moves by 0.2 must leave them at 1.2.
        const double moved = dragged.getValue() - before;
        EXPECT_NE (moved, 0.0);
        for (int i = 0; i < 4; ++i)
        {
            auto& g = child<KSKnob> (gains[i]);
            if (&g == &dragged)
                continue;
            const float value = list().getParameterValue (295 + i);
            if (c.followers[(size_t) i])
            {
                EXPECT_NEAR (g.getValue(), 1.0 + moved, 1e-6) << gains[i];
                EXPECT_NEAR (value, 1.0 + moved, 1e-6) << gains[i];
                // Every write of a follower lies inside its gesture.
                const auto log = watch.log;
                // The trailing space is part of each entry and keeps one index from matching the
                // start of a longer one.
                const auto open = log.indexOf ("[" + juce::String (295 + i) + " ");
                const auto close = log.indexOf ("]" + juce::String (295 + i) + " ");
                const auto lastWrite = log.lastIndexOf ("w" + juce::String (295 + i) + " ");
                EXPECT_GE (lastWrite, 0);
                EXPECT_LT (open, log.indexOf ("w" + juce::String (295 + i) + " ")) << log;
                // The first gesture end is compared with the last write, so a write after the
                // gesture has closed fails, as does a second gesture that contains writes.
                EXPECT_GT (close, lastWrite) << log;
            }
            else
            {
                EXPECT_EQ (value, 1.0f) << gains[i];
            }
        }
    }
}

TEST_F (CabinetViewTest, DIDelayWrittenOncePerDragAndOnChangesWithoutDrag)
{
    auto& delay = child<KSKnob> ("amp.pan.di");
    fromHost (293, 1.0f);
    {
        HostWatch watch (list(), { 293 });
        // The drag sends fifteen moves, yet the log must hold a single write between the gesture's
        // start and end, and that write must carry the knob's final value.
        drag (delay, -15);
        EXPECT_EQ (watch.log, "[293 w293 ]293 ");
        EXPECT_FLOAT_EQ (list().getParameterValue (293), (float) delay.getValue());
        EXPECT_NE (delay.getValue(), 1.0);
    }
    {
        // Keys, accessibility and the Ctrl reset move the value without a drag bracket.
        HostWatch watch (list(), { 293 });
        // There is no mouse press or release here to open and close the gesture, so the knob has
        // to wrap this change in one itself.
        delay.setValue (2.5, juce::sendNotificationSync);
        EXPECT_EQ (watch.log, "[293 w293 ]293 ");
        EXPECT_FLOAT_EQ (list().getParameterValue (293), 2.5f);
    }
    {
        // A typed value: snapped, written once inside one gesture, with the label showing it.
        label->attachToSlider (&delay);
        HostWatch watch (list(), { 293 });
        label->setText ("3.27", juce::sendNotificationSync);
        EXPECT_EQ (watch.log, "[293 w293 ]293 ");
        // The knob snaps to steps of 0.1: 3.27 becomes 3.3. The knob holds a double and is checked
        // closely, while the parameter is a float and is compared with float tolerance.
        EXPECT_FLOAT_EQ (list().getParameterValue (293), 3.3f);
        EXPECT_NEAR (delay.getValue(), 3.3, 1e-9);
    }
}

TEST_F (CabinetViewTest, ChannelMeteringFollowsShowingAndAmpSwitch)
{
    auto* amp = list().ampModule;
    ASSERT_NE (amp, nullptr);
    struct Case
    {
        bool hostShown, viewVisible, ampOn, metering;
    };
    // Channel metering needs all three conditions at once. The first case meets them; each later
    // one drops exactly one, so a condition that was ignored would show up by itself.
    for (const auto& c : { Case { true, true, true, true }, Case { true, true, false, false },
                           Case { false, true, true, false }, Case { true, false, true, false } })
    {
        SCOPED_TRACE (testing::Message() << c.hostShown << c.viewVisible << c.ampOn);
        list().setParameterValue (202, c.ampOn ? 1.0f : -1.0f);
        host->setVisible (c.hostShown);
        view->setVisible (c.viewVisible);
        // Called by hand because JUCE sends no visibility callback when the state stays the same,
        // as in the first two cases, and the view would then not look at the amp switch again.
        view->visibilityChanged();
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ (amp->getChannelMeters (ch).isEnabled(), c.metering) << ch;
        // Both are shown again so that the next case starts from the same state and hides just
        // what it names.
        host->setVisible (true);
        view->setVisible (true);
    }
}

//==============================================================================
TEST (AmpHeadLayout, ChannelPlacementWrapAndCabinets)
{
    using namespace AmpHeadTables;
    // The columns form three groups of three, 56 pixels apart within a group and 209 from one
    // group to the next. The lower row uses the same columns, so knob 10 belongs at column 1: x
    // 403, y 352.
    const int xs[9] { 347, 403, 459, 556, 612, 668, 765, 821, 877 };
    for (int k = 0; k < channelKnobs; ++k)
    {
        EXPECT_EQ (channelKnobX (k), xs[k % 9]) << k;
        EXPECT_EQ (channelKnobY (k), k < 9 ? 293 : 352) << k;
    }
    // Radio and lamp j belong to channel j + 1 (the right group first); mode switch i to channel 3 - i.
    EXPECT_EQ (channelRadioX (0), 931);
    // Radios count from right to left: going from j = 0 to j = 2 moves two groups, 2 * 209 = 418
    // pixels, to the left. Lamps are 4 pixels right of their radio, and mode switches count the
    // other way.
    EXPECT_EQ (channelRadioX (2), 513);
    EXPECT_EQ (channelLampX (0), 935);
    EXPECT_EQ (channelLampX (2), 517);
    EXPECT_EQ (modeSwitchX (0), 513);
    EXPECT_EQ (modeSwitchX (2), 931);

    using KSAmpHeadLayout::stepHead;
    EXPECT_EQ (stepHead (6, true), 0);
    EXPECT_EQ (stepHead (0, false), 6);
    EXPECT_EQ (stepHead (2, true), 3);
    // Heads 0 to 4 take the cabinet of the same number, but heads 5 and 6 take 6 and 7. No head
    // selects cabinet 5, so the head index cannot serve as the cabinet index.
    const int cabinets[7] { 0, 1, 2, 3, 4, 6, 7 };
    for (int h = 0; h < 7; ++h)
        EXPECT_EQ (KSAmpHeadLayout::cabinetFor (h), cabinets[h]) << h;
    EXPECT_EQ (KSAmpHeadLayout::dotX (6), 1239);
}

// The page in the real editor on the real processor.
class AmpPageTest : public EditorHarness
{
protected:
    KSAmpPanel& openAmpPage (bool animationsOff = true)
    {
        EXPECT_EQ (generatorError, "");
        // A running processor is kept, so a test may set parameters before the page is opened, or
        // close the editor and open it again on the same state.
        if (processor == nullptr)
            startProcessor();
        // Set before the editor is opened, so the page already has the wanted animation mode when
        // it is built.
        list().animationOff = animationsOff;
        auto& ed = openEditor();
        // triggerClick posts its click as a message, so the page is not switched until the pump on
        // the next line has run.
        ed.getPageButton (Zuno3AudioProcessorEditor::ampButton)->triggerClick();
        KSGuiHarness::pumpMessages();
        auto* page = ed.getAmpPage();
        EXPECT_NE (page, nullptr);
        return *page;
    }

    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        // The search covers the current editor, so references obtained here are dead once the
        // editor is closed and have to be looked up again after it is reopened.
        auto* c = find<T> (*editor, id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    void tick()
    {
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (AmpPageTest, ViewTogglesAndTheViewOutliveTheEditor)
{
    auto& page = openAmpPage();
    EXPECT_TRUE (page.isShowing());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 1280, 640));
    EXPECT_TRUE (page.getHeadView().isVisible());
    EXPECT_FALSE (page.getCabinetView().isVisible());
    EXPECT_EQ (page.getValueLabel().getText(), "VALUE");

    KSGuiHarness::click (child ("amp.cabinetToggle"));
    EXPECT_TRUE (page.getCabinetView().isVisible());
    EXPECT_FALSE (page.getHeadView().isVisible());
    EXPECT_FALSE (child<juce::Button> ("amp.headsToggle").getToggleState());
    // The choice of view is kept in the parameter list, 0 for heads and 1 for cabinets. That is
    // why the page opened after the editor is closed can come up with the cabinets.
    EXPECT_EQ (list().ampViewState, 1);

    closeEditor();
    auto& again = openAmpPage();
    EXPECT_TRUE (again.getCabinetView().isVisible());
    EXPECT_TRUE (child<juce::Button> ("amp.cabinetToggle").getToggleState());
    EXPECT_FALSE (child<juce::Button> ("amp.headsToggle").getToggleState());
    keepForReview (again, "amp_page_cabinet");

    // The room caption and the value label are worded in the language.
    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        // The language is set before the editor is rebuilt, so the new page is created with it.
        // The label is merely required to differ from the English word, which leaves the
        // translation free to change.
        LocalAppInfo::getInstance().setLanguage (language);
        closeEditor();
        auto& worded = openAmpPage();
        EXPECT_NE (worded.getValueLabel().getText(), "VALUE") << suffix;
        keepForReview (worded, juce::String ("amp_page_cabinet") + suffix);
    }
    // The language lives in an object shared by the whole process, so it is put back to 0;
    // otherwise later tests that compare English texts would depend on the test order.
    LocalAppInfo::getInstance().setLanguage (0);
    closeEditor();
    auto& english = openAmpPage();

    KSGuiHarness::click (child ("amp.headsToggle"));
    EXPECT_TRUE (english.getHeadView().isVisible());
    EXPECT_EQ (list().ampViewState, 0);
}

// Every switch of every head: the parameter it writes, on and off, and that
// the writer is not told of its own write while its siblings on the same
// parameter are.
TEST_F (AmpPageTest, EverySwitchOfEveryHeadWritesItsParameter)
{
    openAmpPage();
    auto& heads = editor->getAmpPage()->getHeadView();
    for (int h = 0; h < 7; ++h)
    {
        // The head must be on screen before its buttons are clicked, hence the fatal check on
        // isShowing below.
        KSGuiHarness::click (child ("amp.dot" + juce::String (h)));
        auto& head = heads.getHead (h);
        SCOPED_TRACE (head.getName());
        ASSERT_TRUE (head.isShowing());
        std::vector<KSStateButton*> buttons (head.switches.begin(), head.switches.end());
        // The power button is held apart from the switches, so it is added here to go through the
        // same checks.
        buttons.push_back (head.powerButton.get());
        for (auto* b : buttons)
        {
            SCOPED_TRACE (b->getComponentID());
            const int index = b->getIndex();
            auto* radio = dynamic_cast<KSRadioButton*> (b);
            if (radio != nullptr)
            {
                // Channel radios write the group's value: 0, 1 or 2.
                b->clearChanged();
                KSGuiHarness::click (*b);
                EXPECT_EQ (list().getParameterValue (index), (float) radio->value);
                // The flag was cleared just before the click, so finding it still clear shows that
                // the button was left out when its own write was announced.
                EXPECT_FALSE (b->isChanged());
                continue;
            }
            // Off is written as -1.0, which a parameter starting at 0 keeps as 0.
            const float off = std::max (-1.0f, list().getParameter (index)->minValue);
            // Both expected values are fixed before the first click. A button that starts on must
            // give off, then on; one that starts off must give on, then off. Either way two clicks
            // bring it back to where it began.
            for (const float expected : { b->getToggleState() ? off : 1.0f, b->getToggleState() ? 1.0f : off })
            {
                b->clearChanged();
                KSGuiHarness::click (*b);
                // Off may be stored as -1 or as 0, depending on the parameter's minimum, so it is
                // checked as not above zero, while on must be exactly 1.
                if (expected > 0.0f)
                    EXPECT_EQ (list().getParameterValue (index), 1.0f);
                else
                    EXPECT_LE (list().getParameterValue (index), 0.0f);
                EXPECT_FALSE (b->isChanged()) << "the writer is its own sender";
            }
        }
        for (auto* m : head.modeSwitches)
        {
            KSGuiHarness::click (*m);
            // The switch advances its own index on the click, so the parameter is compared with
            // the index it has afterwards and not with a fixed value.
            EXPECT_EQ (list().getParameterValue (m->getIndex()), (float) m->currentIndex) << m->getComponentID();
        }
    }
    // The power buttons of all heads and the page's switch follow one another.
    tick();
    // The common state is read from the parameter, not assumed, and every head's power button and
    // the page's switch must then agree with it.
    const bool on = list().isOn (202);
    for (int h = 0; h < 7; ++h)
        EXPECT_EQ (heads.getHead (h).powerButton->getToggleState(), on) << h;
    EXPECT_EQ (child<juce::Button> ("amp.switch").getToggleState(), on);
}

TEST_F (AmpPageTest, KnobDragsAndTypedValuesAreGestures)
{
    auto& page = openAmpPage();
    auto& heads = page.getHeadView();
    KSGuiHarness::click (child ("amp.dot3")); // "Jazz 120"
    auto& volume = *heads.getHead (3).knobs[0];
    ASSERT_EQ (volume.getIndex(), 227);
    ASSERT_EQ (volume.getMaximum(), 10.0);
    HostWatch watch (list(), { 227 });
    const auto from = volume.getLocalBounds().getCentre().toFloat();
    KSGuiHarness::mouseDown (volume, from);
    for (int y = 1; y <= 10; ++y)
        KSGuiHarness::mouseDown (volume, from.translated (0.0f, (float) -y));
    KSGuiHarness::mouseUp (volume, from.translated (0.0f, -10.0f));
    // The prefix has no space at its end because this knob may write many times in a drag, unlike
    // the delay knob, which writes once on release. The log must still open and close with the
    // gesture.
    EXPECT_TRUE (watch.log.startsWith ("[227 w227")) << watch.log;
    EXPECT_TRUE (watch.log.endsWith ("]227 ")) << watch.log;
    // Touching the knob attached it to the label, which is why the text typed below reaches this
    // parameter without any explicit attachment.
    EXPECT_EQ (page.getValueLabel().slider, &volume);

    // The drag's entries are removed so that the comparison below counts the typed value's writes
    // alone.
    watch.log.clear();
    page.getValueLabel().setText ("7.25", juce::sendNotificationSync);
    EXPECT_EQ (watch.log, "[227 w227 ]227 ") << "once, by one of the label's listeners";
    // The typed 7.25 snaps to the 0.1 step as 7.3, and the parameter receives the snapped value,
    // not the text as entered.
    EXPECT_NEAR (volume.getValue(), 7.3, 1e-9);
    EXPECT_FLOAT_EQ (list().getParameterValue (227), 7.3f);
    keepForReview (heads.getHead (3), "amp_head_3");
}

TEST_F (AmpPageTest, ArrowsAndDotsSwitchHeadsAndCabinets)
{
    for (const bool slides : { false, true })
    {
        SCOPED_TRACE (slides ? "slides" : "immediate");
        auto& page = openAmpPage (! slides);
        auto& heads = page.getHeadView();
        struct Step
        {
            const char* button;
            int head, cabinet;
        };
        // From head 0: left wraps to 6, right wraps back to 0, dots jump both ways.
        KSGuiHarness::click (child ("amp.dot0"));
        // Each step names the head and the cabinet that comes with it: heads 6, 0, 5 and 2 bring
        // cabinets 7, 0, 6 and 2.
        for (const auto& s : { Step { "amp.headLeft", 6, 7 }, Step { "amp.headRight", 0, 0 }, Step { "amp.dot5", 5, 6 },
                               Step { "amp.dot2", 2, 2 } })
        {
            SCOPED_TRACE (s.button);
            KSGuiHarness::click (child (s.button));
            EXPECT_EQ (heads.getCurrentHead(), s.head);
            // The head is in parameter 203 at once, even when the picture still has to slide in.
            EXPECT_EQ (list().getIntValue (203), s.head);
            auto& shown = heads.getHead (s.head);
            const juce::Point<int> home (106, 111);
            // The wait covers the head's position and the cabinet parameter together, so the test
            // does not rely on which of the two is finished first.
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return shown.getPosition() == home && list().getIntValue (289) == s.cabinet; }, 5000));
            EXPECT_EQ (list().getIntValue (289), s.cabinet);
            EXPECT_TRUE (child<juce::Button> ("amp.dot" + juce::String (s.head)).getToggleState());
            for (int h = 0; h < 7; ++h)
                if (h != s.head)
                {
                    // The other heads must be hidden when changes are immediate; with slides one
                    // may still be visible on its way out, so the condition is relaxed.
                    EXPECT_TRUE (! heads.getHead (h).isVisible() || slides) << h;
                }
        }
        EXPECT_EQ (heads.getHead (0).getBounds().getWidth(), 1068);
        EXPECT_EQ (heads.getHead (0).getBounds().getHeight(), 529);

        // The model from the host: the head follows, the cabinet stays.
        const int cabinet = list().getIntValue (289);
        processor->setParameterFromControl (203, 4.0f, nullptr);
        tick();
        EXPECT_EQ (heads.getCurrentHead(), 4);
        EXPECT_TRUE (heads.getHead (4).isVisible());
        EXPECT_FALSE (heads.getHead (2).isVisible());
        EXPECT_EQ (list().getIntValue (289), cabinet);
        // Closed here so that the next round builds a new editor with the other animation setting.
        closeEditor();
    }
}

// Each head and each cabinet as the page shows it (kept for review when
// asked): a picture of its own, different from every other one's.
TEST_F (AmpPageTest, EachHeadAndCabinetShowsAPictureOfItsOwn)
{
    auto& page = openAmpPage();
    auto& heads = page.getHeadView();
    // What the page shows, as a digest of its pixels.
    const auto shownPicture = [&page] {
        const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
        juce::uint64 digest = 1469598103934665603ull;
        // Every second pixel in both directions is enough to tell the pictures apart and needs a
        // quarter of the reads. The multiplication makes the order of the colours count, and
        // unsigned overflow simply wraps.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                digest = (digest ^ image.getPixelAt (x, y).getARGB()) * 1099511628211ull;
        return digest;
    };

    // Equal digests fall together in a set, so its size equals the number of snapshots only if no
    // two pictures match.
    std::set<juce::uint64> headPictures, cabinetPictures;
    for (int h = 0; h < 7; ++h)
    {
        SCOPED_TRACE ("head " + juce::String (h));
        KSGuiHarness::click (child ("amp.dot" + juce::String (h)));
        auto& shown = heads.getHead (h);
        // The snapshot must be taken at rest, because a head caught in mid-slide would give a
        // different digest through its position alone. The check is fatal for that reason.
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return shown.getPosition() == juce::Point<int> (106, 111); }, 5000))
            << "the head has slid home";
        headPictures.insert (shownPicture());
        // Asked after the snapshot, since a picture is decoded by being painted.
        EXPECT_TRUE (shown.isPictureDecoded()) << "painted from its picture";
        keepForReview (page, "amp_page_head_" + juce::String (h));
    }
    EXPECT_EQ (headPictures.size(), 7u);

    KSGuiHarness::click (child ("amp.cabinetToggle"));
    ASSERT_TRUE (page.getCabinetView().isVisible());
    for (int c = 0; c < 8; ++c)
    {
        SCOPED_TRACE ("cabinet " + juce::String (c));
        processor->setParameterFromControl (289, (float) c, nullptr);
        processor->setParameterFromControl (287, (float) (c % 8), nullptr);
        // The right microphone runs three values ahead and wraps to stay within 0 to 7: cabinet 6
        // gets (6 + 3) % 8 = 1.
        processor->setParameterFromControl (288, (float) ((c + 3) % 8), nullptr);
        tick();
        auto& cabinet = child<KSAmpArt::Picture> ("amp.cabinet." + juce::String (c));
        EXPECT_TRUE (cabinet.isVisible());
        cabinetPictures.insert (shownPicture());
        EXPECT_TRUE (cabinet.isDecoded()) << "painted from its picture";
        keepForReview (page, "amp_page_cabinet_" + juce::String (c));
    }
    EXPECT_EQ (cabinetPictures.size(), 8u);
}

// Hidden heads, cabinets and microphones are decoded only when first shown;
// the instrument on the editor's background stays hidden behind both views.
TEST_F (AmpPageTest, PicturesAreDecodedWhenFirstShownOverABareWall)
{
    // The processor is started and set up before the page opens, so head 2 is the first one shown
    // and no default head gets decoded by the way.
    startProcessor();
    list().ampViewState = 0;
    processor->setParameterFromControl (203, 2.0f, nullptr);
    processor->setParameterFromControl (289, 5.0f, nullptr);
    processor->setParameterFromControl (287, 5.0f, nullptr); // row 2: left picture 4
    processor->setParameterFromControl (288, 2.0f, nullptr); // row 3: right picture 7
    auto& page = openAmpPage();
    // Collects the decoded pictures by name, always heads first, then cabinets, then microphones,
    // so the result can be compared as one string whatever order they were decoded in.
    const auto decoded = [&] {
        juce::StringArray names;
        for (int h = 0; h < 7; ++h)
            if (child<AmpHead> ("amp.head" + juce::String (h)).isPictureDecoded())
                names.add ("head" + juce::String (h));
        for (int c = 0; c < 8; ++c)
            if (child<KSAmpArt::Picture> ("amp.cabinet." + juce::String (c)).isDecoded())
                names.add ("cabinet" + juce::String (c));
        for (int m = 0; m < 16; ++m)
            if (child<KSAmpArt::Picture> ("amp.microphone." + juce::String (m)).isDecoded())
                names.add ("microphone" + juce::String (m));
        return names.joinIntoString (" ");
    };
    const juce::Colour wall (0xff2c2d32);
    // Rendering is what triggers the decoding, so it has to come before the list is read. The
    // selected cabinet and microphones are not in it yet because their view is hidden.
    auto image = KSGuiHarness::render (page);
    EXPECT_EQ (decoded(), "head2");
    EXPECT_EQ (child ("amp.head2").getBounds(), juce::Rectangle<int> (106, 111, 1068, 529));
    EXPECT_EQ (image.getPixelAt (1250, 150), wall) << "the guitar body is covered";

    KSGuiHarness::click (child ("amp.cabinetToggle"));
    image = KSGuiHarness::render (page);
    // Head 2 stays in the list although it is now hidden: decoded pictures are kept, and showing
    // the other view adds just its selected cabinet and two microphones.
    EXPECT_EQ (decoded(), "head2 cabinet5 microphone4 microphone7");
    EXPECT_EQ (child ("amp.cabinet.5").getBounds(), juce::Rectangle<int> (192, 95, 572, 545));
    EXPECT_EQ (image.getPixelAt (1250, 150), wall);
    EXPECT_EQ (image.getPixelAt (800, 200), wall) << "the neck is covered";

    // The arrow moves from cabinet 5 to 6, so one more picture is decoded and the microphones are
    // unchanged.
    KSGuiHarness::click (child ("amp.cabinetRight"));
    KSGuiHarness::render (page);
    EXPECT_EQ (decoded(), "head2 cabinet5 cabinet6 microphone4 microphone7");
}

// Metering: page shown or hidden x amp on or off x view.
TEST_F (AmpPageTest, MeteringFollowsThePageTheAmpSwitchAndTheView)
{
    auto& page = openAmpPage();
    auto* amp = list().ampModule;
    struct Case
    {
        bool shown, ampOn, cabinetView;
        bool timer, moduleMetering, channelMetering;
    };
    // The timer and the module's meters need the page shown and the amp on; the channel meters
    // need the cabinet view as well. The first two cases differ only in the view, and so only in
    // the last column.
    const Case cases[] = {
        { true, true, false, true, true, false },   { true, true, true, true, true, true },
        { true, false, true, false, false, false }, { false, true, true, false, false, false },
        { false, false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shown " << c.shown << " on " << c.ampOn << " cabinet " << c.cabinetView);
        KSGuiHarness::click (child (c.cabinetView ? "amp.cabinetToggle" : "amp.headsToggle"));
        // The amp switch from the host: the page follows at the controller's tick, with no click.
        processor->setParameterFromControl (202, c.ampOn ? 1.0f : -1.0f, nullptr);
        tick();
        // Going to the main page is how the amp page is hidden here, so its response to a real
        // page change is tested.
        editor->getPageButton (c.shown ? Zuno3AudioProcessorEditor::ampButton : Zuno3AudioProcessorEditor::mainButton)
            ->triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (page.isShowing(), c.shown);
        EXPECT_EQ (page.isTimerRunning(), c.timer);
        EXPECT_EQ (amp->getMeters().isEnabled(), c.moduleMetering);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ (amp->getChannelMeters (ch).isEnabled(), c.channelMetering) << ch;
        if (! c.timer)
        {
            // When the timer stops, no later tick can bring the levels down, so they must already
            // have been set to the -80 floor instead of freezing at their last reading.
            EXPECT_EQ (page.getInputMeter().levelLeft, -80.0f);
            EXPECT_EQ (page.getCabinetView().getChannelMeter (2).levelRight, -80.0f);
        }
    }
}

// The real processor renders on the stand-in audio thread with the amp on
// while notes play: the page's meters and the cabinet view's move, metering
// switches under it, and that thread allocates nothing.
TEST_F (AmpPageTest, MetersMoveWhileTheAudioThreadRendersWithoutAllocating)
{
    auto& page = openAmpPage();
    KSGuiHarness::click (child ("amp.cabinetToggle"));
    processor->setParameterFromControl (202, 1.0f, nullptr);
    for (int index : { 437, 438, 439, 440, 441 })
        processor->setParameterFromControl (index, -1.0f, nullptr);
    tick();
    ASSERT_TRUE (page.isTimerRunning());
    AudioThreadStandIn audio (*processor);
    // The page's timer callback is called directly, so a check reads fresh levels without waiting
    // for the timer. The -60 threshold is well above the -80 idle level, so resting meters cannot
    // pass.
    auto moving = [&] {
        page.timerCallback();
        bool all = page.getInputMeter().levelLeft > -60.0f && page.getOutputMeter().levelLeft > -60.0f;
        for (int c : { 0, 1, 4 })
            all = all && page.getCabinetView().getChannelMeter (c).levelLeft > -60.0f;
        return all;
    };
    bool moved = false;
    // Levels need some rendered audio to rise, so up to 40 rounds are tried and the loop ends at
    // the first success. Notes run from 40 to 51 and then repeat; round 13 plays 41.
    for (int round = 0; round < 40 && ! moved; ++round)
    {
        audio.playNote (40 + round % 12);
        ASSERT_TRUE (audio.renderBlocks (8));
        moved = moving();
    }
    EXPECT_TRUE (moved);
    keepForReview (page.getCabinetView(), "amp_mixer_live");
    // Metering off and on again under the running audio.
    KSGuiHarness::click (child ("amp.switch"));
    EXPECT_FALSE (page.isTimerRunning());
    // Rendering continues between the two clicks so that the audio thread runs with metering off
    // as well as on.
    ASSERT_TRUE (audio.renderBlocks (8));
    KSGuiHarness::click (child ("amp.switch"));
    EXPECT_TRUE (page.isTimerRunning());
    ASSERT_TRUE (audio.renderBlocks (8));
    // Read at the very end, so the count covers the notes, both metering switches and the blocks
    // rendered after them.
    EXPECT_EQ (audio.heapCalls.load(), 0);
}

// An amp preset stepped in through the page's bar: heads, cabinet,
// microphones and mixer follow it.
TEST_F (AmpPageTest, AmpPresetsThroughTheBarMoveEveryView)
{
    startProcessor();
    auto& presets = *presetManagerForKind (&list(), 10, nullptr);
    const juce::File root (presets.getRootPath());
    ASSERT_TRUE (root.createDirectory());
    // Preset "A": head 5, cabinet 2, microphones 5 and 2, room gain 0.5; "B" the defaults.
    for (int i : { 203, 289, 287, 288, 297 })
        processor->setParameterFromControl (i, list().getParameter (i)->defaultValue, nullptr);
    ASSERT_TRUE (list().saveAmpPresetFile (root.getChildFile ("B." + presets.getFileExtension()).getFullPathName(), "T", "Rock"));
    for (auto [index, value] : { std::pair { 203, 5.0f }, { 289, 2.0f }, { 287, 5.0f }, { 288, 2.0f }, { 297, 0.5f } })
        processor->setParameterFromControl (index, value, nullptr);
    ASSERT_TRUE (list().saveAmpPresetFile (root.getChildFile ("A." + presets.getFileExtension()).getFullPathName(), "T", "Rock"));
    // Going back to the defaults after saving "A" means the values checked at the end can only
    // come from loading the preset, not from having been set by hand.
    for (int i : { 203, 289, 287, 288, 297 })
        processor->setParameterFromControl (i, list().getParameter (i)->defaultValue, nullptr);
    // The files were written directly through the parameter list, so the manager has to scan its
    // folder again before the bar can step to them.
    presets.rescanAll();

    auto& page = openAmpPage();
    auto& bar = child<PresetComponent> ("amp.presetBar");
    bar.buttonClicked (bar.prevButton.get()); // from the default, back to the last: "B"
    bar.buttonClicked (bar.prevButton.get()); // "A"
    ASSERT_EQ (bar.getLoadButton().getButtonText(), "A");
    tick();
    tick();
    EXPECT_EQ (page.getHeadView().getCurrentHead(), 5);
    EXPECT_TRUE (page.getHeadView().getHead (5).isVisible());
    auto& cab = page.getCabinetView();
    // Head 5 would bring cabinet 6 if chosen by a click, so finding 2 shows that the preset's own
    // cabinet is not overwritten when the head changes.
    EXPECT_EQ (cab.getCurrentCabinet(), 2);
    // The stored values 5 and 2 appear as rows 2 and 3 of the boxes and as pictures 4 and 7,
    // checked further down.
    EXPECT_EQ (cab.getBox (KSAmpCabPanel::micBox1).getSelectedItemIndex(), 2);
    EXPECT_EQ (cab.getBox (KSAmpCabPanel::micBox2).getSelectedItemIndex(), 3);
    EXPECT_EQ (child<juce::Label> ("amp.caption.master").getText(), "65D");
    EXPECT_NEAR (child<KSKnob> ("amp.gain.room").getValue(), 0.5, 1e-6);
    EXPECT_TRUE (child ("amp.microphone.4").isVisible());
    EXPECT_TRUE (child ("amp.microphone.7").isVisible());
}
