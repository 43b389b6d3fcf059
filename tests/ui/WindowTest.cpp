/*
 * Tests the kit's panel, window, resize corner and alert box by drawing them into images and
 * reading pixels, and by sending them keys, clicks and drags. Alert boxes on screen are opened
 * through ShownBox, which calls JUCE's own showAsync with an owner that carries the kit's look;
 * that look decides which box is built. Modal results come back through the message loop, so a
 * test starts with a result of -1 and pumps messages until it changes. Pixel positions are written
 * in component coordinates, which assumes one pixel per unit.
 */
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSAlertWindow.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSWindowWhite.h"

#include <gtest/gtest.h>

namespace
{
    struct WindowFixture : ::testing::Test
    {
        // The gui member is built before this body runs and destroyed after the destructor's body,
        // so JUCE is up for both calls.
        WindowFixture() { KSGuiHarness::useUnitScale(); }
        ~WindowFixture() override { KSGuiHarness::pumpMessages(); }

        juce::ScopedJuceInitialiser_GUI gui;
    };

    bool isGreyBand (juce::Colour c)
    {
        // Opaque, red equal to green, and 208 to 232. White (255) and the alert's button strip
        // (246) fall outside, so neither passes for a band.
        return c.getAlpha() == 255 && c.getRed() == c.getGreen() && c.getRed() >= 0xd0 && c.getRed() <= 0xe8;
    }
}

TEST_F (WindowFixture, WhitePanelDrawsPanelBandsAndSettingsArea)
{
    struct Case
    {
        const char* name;
        bool footer;
        // The colour in the middle; only the exact lower-case name settings changes it, as the
        // last case shows.
        juce::uint32 centre;
    };
    const Case cases[] { { "", true, 0xffffffff }, { "", false, 0xffffffff }, { "settings", true, 0xfff6f4f0 },
                         { "Settings", true, 0xffffffff } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.footer ? " with footer" : " without footer"));
        WhiteComponent panel (nullptr, c.footer);
        panel.setName (c.name);
        // Margins of 11 leave a panel of 300 - 22 = 278, and its header band runs from y 11 to 59,
        // so the pixel read at y 30 lies in it.
        panel.setSize (300, 240);
        const auto image = KSGuiHarness::render (panel);

        EXPECT_LT (image.getPixelAt (3, 3).getAlpha(), 40) << "the margin stays clear for the shadow";
        EXPECT_EQ (image.getPixelAt (150, 120).getARGB(), c.centre);
        EXPECT_TRUE (isGreyBand (image.getPixelAt (150, 30))) << image.getPixelAt (150, 30).toDisplayString (true);
        EXPECT_EQ (isGreyBand (image.getPixelAt (150, 240 - 30)), c.footer);
        EXPECT_EQ (panel.getFooterPath().isEmpty(), ! c.footer);
        // The header band follows the width after every resize.
        EXPECT_EQ (panel.getHeaderPath().getBounds(), juce::Rectangle<float> (11.0f, 11.0f, 278.0f, 48.0f));
    }
}

TEST_F (WindowFixture, NarrowPanelsDrawNoNegativePanel)
{
    WhiteComponent panel (nullptr, false);
    // 15 wide less two margins of 11 would be -7, which has to count as no panel at all.
    panel.setSize (15, 80);
    const auto image = KSGuiHarness::render (panel);
    // A zero-width panel leaves its middle column unfilled: no white at the centre.
    EXPECT_NE (image.getPixelAt (7, 70).getARGB(), 0xffffffffu);
}

TEST_F (WindowFixture, PanelDragMovesItsTarget)
{
    juce::Component target;
    target.setBounds (100, 100, 400, 300);
    WhiteComponent panel (&target, false);
    panel.setBounds (0, 0, 400, 300);
    target.addAndMakeVisible (panel);

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (juce::Point<float> at) {
        const auto now = juce::Time::getCurrentTime();
        // The press position stays at (50, 100) for both events, as JUCE reports it during a drag.
        return juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel, now,
                                 { 50.0f, 100.0f }, now, 1, false);
    };
    panel.mouseDown (event ({ 50.0f, 100.0f }));
    panel.mouseDrag (event ({ 80.0f, 120.0f }));
    // The drag of (80 - 50, 120 - 100) = (30, 20) is added to the target's own position of (100,
    // 100).
    EXPECT_EQ (target.getPosition(), juce::Point<int> (130, 120));
}

TEST_F (WindowFixture, WhiteWindowEscapeAndCloseEndModalRunsWithZeroAndHide)
{
    for (const bool viaEscape : { true, false })
    {
        SCOPED_TRACE (viaEscape ? "escape" : "close button");
        KSWindowWhite window ("white");
        window.setContentNonOwned (new WhiteComponent (&window, true), false);
        std::unique_ptr<juce::Component> content (window.getContentComponent());
        window.setSize (300, 200);
        window.setVisible (true);
        // BorderSize lists top, left, bottom, right: the border lies below and to the right only.
        // The content border is zero, so the content still fills all of 300 x 200.
        EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int> (0, 0, 11, 11));
        EXPECT_EQ (window.getContentComponentBorder(), juce::BorderSize<int> (0));
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
        EXPECT_EQ (&window.getLookAndFeel(), &KSLookAndFeelWhite::getInstance());

        // Zero is the expected answer, so the start value has to be something else.
        int result = -1;
        // The last argument is false because the window lives on the stack and the modal manager
        // must not delete it.
        window.enterModalState (true, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }), false);
        if (viaEscape)
            EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            window.closeButtonPressed();
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return result != -1; }));
        EXPECT_EQ (result, 0);
        EXPECT_FALSE (window.isVisible());
        EXPECT_FALSE (window.keyPressed (juce::KeyPress ('a')));
        // Detaches the content while it and the window both exist. The window does not own it; the
        // unique_ptr deletes it, and does so before the window goes.
        window.clearContentComponent();
    }
}

TEST_F (WindowFixture, ClosingAWindowThatIsNotModalOnlyHidesIt)
{
    KSWindowWhite window ("white");
    window.setSize (200, 100);
    window.setVisible (true);
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.isCurrentlyModal());
}

TEST_F (WindowFixture, CornerShowsHoverOnlyWhileThePointerIsInside)
{
    juce::Component editor;
    editor.setSize (200, 200);
    CornerResizer corner (&editor, nullptr);
    // 174 + 26 = 200 puts the corner flush with the editor's bottom right.
    corner.setBounds (174, 174, 26, 26);
    editor.addAndMakeVisible (corner);
    // On the desktop the corner has a real screen position, which pointerAt needs for its
    // conversion.
    KSGuiHarness::DesktopHost host (editor);

    // The corner asks where the pointer really is, so move the display's pointer.
    const auto pointerAt = [&] (juce::Point<int> local) {
        const auto global = corner.localPointToGlobal (local);
        juce::Desktop::setMousePosition (global);
        // The move may not show at once on a real display, so messages are pumped until the new
        // position is reported.
        KSGuiHarness::pumpUntil ([&] { return juce::Desktop::getMousePosition() == global; }, 2000);
        return KSGuiHarness::render (corner);
    };
    const auto outside = pointerAt ({ -150, -150 });
    const auto inside = pointerAt ({ 13, 13 });
    // The corner covers x 0 to 25, so x 26 is the first position outside it and tests the exact
    // edge.
    const auto leftAgain = pointerAt ({ 26, 13 });

    // One differing pixel is enough. The result is used both ways: hover must change the picture,
    // and leaving must restore it completely.
    const auto differs = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE (differs (outside, inside));
    EXPECT_FALSE (differs (outside, leftAgain));
}

//==============================================================================
namespace
{
    enum class Action
    {
        ok,
        middle,
        cancel,
        close,
        returnKey,
        escapeKey
    };

    // Shows a box through the framework's asynchronous call with an
    // associated component that carries the kit's look; answers the modal
    // box and the result holder.
    struct ShownBox
    {
        explicit ShownBox (int buttons)
        {
            owner.setLookAndFeel (&look);
            owner.setSize (500, 300);
            auto options = juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle ("Title")
                               .withMessage ("Message")
                               .withButton (juce::translate (buttons == 3 ? "Replace" : "OK"));
            if (buttons == 3)
                options = options.withButton (juce::translate ("Merge"));
            if (buttons > 1)
                options = options.withButton (juce::translate ("Cancel"));
            // This component's look is the one asked to build the box; without it JUCE falls back
            // to the default look, as the last test shows.
            options = options.withAssociatedComponent (&owner);
            juce::AlertWindow::showAsync (options, [this] (int r) { result = r; });
            KSGuiHarness::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent (0) != nullptr; });
            // Stays null when the modal box is not the kit's, so the tests check it before use.
            box = dynamic_cast<KSAlertWindow*> (juce::Component::getCurrentlyModalComponent (0));
        }

        // The callback writes to this object, so a box still open is ended and its callback run
        // before the members go. The look is taken off the owner last, once no box needs it.
        ~ShownBox()
        {
            if (auto* modal = juce::Component::getCurrentlyModalComponent (0))
                modal->exitModalState (-2);
            KSGuiHarness::pumpMessages();
            owner.setLookAndFeel (nullptr);
        }

        KSLookAndFeelV1 look;
        juce::Component owner;
        KSAlertWindow* box = nullptr;
        int result = -1;
    };
}

TEST_F (WindowFixture, AlertLayoutWithOneTwoAndThreeButtons)
{
    {
        // Buttons are 90 wide with gaps of 10, set from the right: the last ends at 350 + 90 =
        // 440, 20 short of the box's 460. Each further button starts 100 to the left, at 250 and
        // then 150.
        ShownBox one (1);
        ASSERT_NE (one.box, nullptr) << "the kit look builds the kit's box";
        EXPECT_EQ (one.box->getBounds().getWidth(), 460);
        EXPECT_EQ (one.box->getBounds().getHeight(), 180);
        EXPECT_EQ (one.box->getOkButton().getBounds(), juce::Rectangle<int> (350, 138, 90, 20));
        EXPECT_EQ (one.box->getCancelButton(), nullptr);
        EXPECT_EQ (one.box->getCloseButton().getBounds(), juce::Rectangle<int> (419, 23, 26, 26));
        EXPECT_EQ (one.box->getOkButton().getButtonText(), "OK");
        EXPECT_EQ (&one.box->getLookAndFeel(), &KSLookAndFeelWhite::getInstance());
        const auto image = KSGuiHarness::render (*one.box);
        EXPECT_EQ (image.getPixelAt (30, 150).getARGB(), 0xfff6f6f6u);
        EXPECT_TRUE (isGreyBand (image.getPixelAt (200, 15)));
    }
    {
        ShownBox two (2);
        ASSERT_NE (two.box, nullptr);
        EXPECT_EQ (two.box->getOkButton().getBounds(), juce::Rectangle<int> (250, 138, 90, 20));
        ASSERT_NE (two.box->getCancelButton(), nullptr);
        EXPECT_EQ (two.box->getCancelButton()->getBounds(), juce::Rectangle<int> (350, 138, 90, 20));
        EXPECT_EQ (two.box->getCancelButton()->getButtonText(), "Cancel");
        // A new look does not lay the box out again.
        two.box->setLookAndFeel (&two.look);
        EXPECT_EQ (two.box->getBounds().getWidth(), 460);
        EXPECT_EQ (two.box->getOkButton().getBounds(), juce::Rectangle<int> (250, 138, 90, 20));
    }
    {
        ShownBox three (3);
        ASSERT_NE (three.box, nullptr);
        ASSERT_NE (three.box->getMiddleButton(), nullptr);
        ASSERT_NE (three.box->getCancelButton(), nullptr);
        const std::pair<juce::Button*, juce::Rectangle<int>> places[] {
            { &three.box->getOkButton(), { 150, 138, 90, 20 } },
            { three.box->getMiddleButton(), { 250, 138, 90, 20 } },
            { three.box->getCancelButton(), { 350, 138, 90, 20 } },
        };
        juce::StringArray texts;
        for (const auto& [button, bounds] : places)
        {
            EXPECT_EQ (button->getBounds(), bounds);
            texts.add (button->getButtonText());
        }
        EXPECT_EQ (texts.joinIntoString ("/"), "Replace/Merge/Cancel") << "every text the question gave";
    }
}

TEST_F (WindowFixture, AlertMessagesAreFittedIntoTwoLines)
{
    const juce::String sentence ("The preset could not be written to the folder you chose. ");
    const struct
    {
        const char* name;
        juce::String message;
        // Rows of text expected. Breaks in the message do not count as lines: One to Four fit on
        // one row, and longer text is cut off after two.
        int lines;
    } cases[] = { { "one line", "Saved.", 1 },
                  { "two lines' worth", sentence + sentence, 2 },
                  { "far beyond two lines", juce::String::repeatedString (sentence, 8), 2 },
                  { "line breaks of its own", "One\nTwo\r\nThree\nFour", 1 },
                  { "many lines of its own", juce::String::repeatedString (sentence + "\n", 6), 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::AlertWindow> box (KSAlertWindow::create ("Title", c.message, "OK", {}, {},
                                                                       juce::MessageBoxIconType::InfoIcon, 1, nullptr));
        const auto image = KSGuiHarness::render (*box);
        // Text rows between the header and the buttons, and ink outside the message area.
        const juce::Rectangle<int> messageArea (21, 70, 460 - 42, 180 - 123);
        // The message area spans x 21 to 438 and y 70 to 126. The scan covers x 11 to 448 and y 50
        // to 137, so text running out on any side is counted as stray.
        int bands = 0, stray = 0;
        bool inBand = false;
        for (int y = 50; y < 138; ++y)
        {
            bool ink = false;
            for (int x = 11; x < 449; ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                {
                    ink = true;
                    stray += messageArea.contains (x, y) ? 0 : 1;
                }
            // A band starts where a row with ink follows one without: ink, ink, clear, ink makes
            // two bands.
            bands += ink && ! inBand ? 1 : 0;
            inBand = ink;
        }
        EXPECT_EQ (bands, c.lines);
        EXPECT_EQ (stray, 0) << "nothing is drawn outside the message area";
    }
}

// The first button gives 1, a middle one 2 and the last of several 0. A single button is also the
// last one, so closing that box gives 1. Escape does nothing without a cancel button, and return
// does nothing in the box with three buttons, so those boxes stay open.
TEST_F (WindowFixture, AlertResultsByButtonAndKey)
{
    struct Case
    {
        int buttons;
        Action action;
        int expected; // -1: the box stays open
    };
    const Case cases[] {
        { 1, Action::ok, 1 },        { 1, Action::close, 1 },      { 1, Action::returnKey, 1 },
        { 1, Action::escapeKey, -1 }, { 2, Action::ok, 1 },         { 2, Action::cancel, 0 },
        // Closing a question is no answer to it: the last button's result.
        { 2, Action::close, 0 },     { 2, Action::returnKey, 1 },  { 2, Action::escapeKey, 0 },
        { 3, Action::ok, 1 },        { 3, Action::middle, 2 },     { 3, Action::cancel, 0 },
        { 3, Action::close, 0 },     { 3, Action::returnKey, -1 }, { 3, Action::escapeKey, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.buttons) + " buttons, action " + juce::String ((int) c.action));
        ShownBox shown (c.buttons);
        ASSERT_NE (shown.box, nullptr);
        auto& box = *shown.box;
        switch (c.action)
        {
            case Action::ok: KSGuiHarness::click (box.getOkButton()); break;
            case Action::middle: KSGuiHarness::click (*box.getMiddleButton()); break;
            case Action::cancel: KSGuiHarness::click (*box.getCancelButton()); break;
            case Action::close: KSGuiHarness::click (box.getCloseButton()); break;
            case Action::returnKey: KSGuiHarness::pressKey (box, juce::KeyPress (juce::KeyPress::returnKey)); break;
            case Action::escapeKey: KSGuiHarness::pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey)); break;
        }
        if (c.expected < 0)
        {
            // A result would come through the message loop, so the queue is emptied before the box
            // is taken to be still open.
            KSGuiHarness::pumpMessages();
            EXPECT_EQ (shown.result, -1);
            EXPECT_TRUE (box.isCurrentlyModal());
        }
        else
        {
            ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return shown.result != -1; }));
            EXPECT_EQ (shown.result, c.expected);
        }
    }
}

// Without an owner the default look builds the box, so the cast to the kit's type fails.
TEST_F (WindowFixture, ABoxWithoutAnAssociatedComponentIsTheFrameworkOne)
{
    int result = -1;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("T").withMessage ("M").withButton ("OK"),
                                  [&] (int r) { result = r; });
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent (0) != nullptr; }));
    auto* modal = juce::Component::getCurrentlyModalComponent (0);
    EXPECT_EQ (dynamic_cast<KSAlertWindow*> (modal), nullptr);
    modal->exitModalState (1);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 1);
}
