/*
 * Checks how the kit's buttons paint and when they report clicks. The painting tests call
 * paintButton directly with chosen highlight and press states and compare pixels of the resulting
 * image, so they need no window or mouse. The click tests put the button on a desktop host, send
 * mouse events and read the counts of a Clicks listener. The last test checks the harness itself:
 * its key delivery and its log capture.
 */
#include "tests/ui/KitTestPictures.h"

#include "tests/support/GuiHarness.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSSimpleStateButton.h"

#include <gtest/gtest.h>

namespace
{
    // JUCE is initialised by the member before the constructor body sets the scale, and it is shut
    // down again after each test.
    struct ButtonFixture : ::testing::Test
    {
        ButtonFixture() { KSGuiHarness::useUnitScale(); }
        juce::ScopedJuceInitialiser_GUI gui;
    };

    // Counts clicks and keeps the last sender. The optional onClick lets a test act as the owner
    // that reacts to the click.
    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button* b) override
        {
            ++count;
            last = b;
            if (onClick)
                onClick (b);
        }
        int count = 0;
        juce::Button* last = nullptr;
        std::function<void (juce::Button*)> onClick;
    };

    template <typename ButtonType>
    juce::Image paintButton (ButtonType& b, bool highlighted, bool down)
    {
        // The image starts fully transparent, so any alpha found later was painted by the button.
        // The software type keeps the pixels in memory, where they can be read one by one.
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        b.paintButton (g, highlighted, down);
        return image;
    }

    juce::Image region (const juce::Image& image, juce::Rectangle<int> area)
    {
        // A clipped image still shares its pixels with the source; the copy makes it independent.
        return image.getClippedImage (area).createCopy();
    }

    // Walks over the size of the first image only, so both must be equally large for the result to
    // mean equality.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // Counts the columns that hold at least one painted pixel. The break leaves a column at its
    // first hit, so it is counted once however tall the glyph is.
    int inkColumns (const juce::Image& image)
    {
        int columns = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    ++columns;
                    break;
                }
        return columns;
    }
}

TEST_F (ButtonFixture, TrailingStarStaysVisibleOnANarrowButton)
{
    constexpr int W = 60, H = 20;
    auto render = [] (bool keep, const juce::String& text) {
        FXClickTextButton b (nullptr, nullptr, 0);
        // Without the background, whatever is painted is text.
        b.noBackground = true;
        b.setTextColour (juce::Colours::black);
        b.setButtonText (text);
        if (keep)
            b.setKeepTrailingStar();
        b.setSize (W, H);
        return paintButton (b, false, false);
    };
    // The star's width plus 2 pixels, cut to a whole number: a width of 5.5 would give 7, and the
    // star area would start at x = 53 of 60.
    const int s = (int) (getUIFont().getStringWidthFloat ("*") + 2.0f);
    const juce::Rectangle<int> starArea (W - s, 0, s, H);

    // The star alone, as it must appear at the right edge.
    juce::Image star (juce::Image::ARGB, W, H, true, juce::SoftwareImageType());
    {
        juce::Graphics g (star);
        g.setFont (getUIFont());
        g.setColour (juce::Colours::black);
        g.drawText ("*", starArea, juce::Justification::centred, false);
    }
    const auto kept = render (true, "A very long preset name*");
    EXPECT_TRUE (samePixels (region (kept, starArea), region (star, starArea)));
    // The star must not push the name out: the space left of it still shows the shortened text,
    // over more than 20 columns.
    EXPECT_GT (inkColumns (region (kept, { 0, 0, W - s, H })), 20);

    // Without the flag the star is lost to the shortening.
    EXPECT_FALSE (samePixels (region (render (false, "A very long preset name*"), starArea), region (star, starArea)));
    // A text that fits is drawn whole, as without the flag.
    EXPECT_TRUE (samePixels (render (true, "Ab*"), render (false, "Ab*")));
}

TEST_F (ButtonFixture, UrlButtonsDrawTheirTextFromTheLeft)
{
    // Finds the leftmost column with a clearly painted pixel. The threshold of 64 skips faint
    // smoothed edges, and -1 for an empty image fails the lower bounds below.
    auto firstInk = [] (const juce::String& name) {
        FXClickTextButton b (nullptr, nullptr, 0);
        b.noBackground = true;
        b.setTextColour (juce::Colours::black);
        b.setName (name);
        b.setButtonText ("link");
        b.setSize (200, 20);
        const auto image = paintButton (b, false, false);
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                    return x;
        return -1;
    };
    // The text is the same in all cases; the button's name alone decides. Named URL, in either
    // case, the text starts at 6 to 9 pixels; otherwise it is centred, which on 200 pixels puts it
    // beyond 60.
    EXPECT_GE (firstInk ("URL"), 6);
    EXPECT_LT (firstInk ("URL"), 10);
    EXPECT_EQ (firstInk ("url"), firstInk ("URL"));
    EXPECT_GT (firstInk ("link"), 60);
}

TEST_F (ButtonFixture, PressButtonActsOnPressOnly)
{
    Clicks clicks;
    const auto picture = KitTestPictures::make (3, 40, 20, 2);
    KSDStateButton button (&clicks, picture.data, picture.size);
    button.setSize (20, 10);
    KSGuiHarness::DesktopHost host (button);

    KSGuiHarness::mouseMove (button, { 5, 5 });
    KSGuiHarness::mouseDown (button, { 5, 5 });
    // Checked before any release: the listener is called by the press itself.
    EXPECT_EQ (clicks.count, 1);
    EXPECT_TRUE (button.isPressed);
    // The left button stays down in this move, so it is a drag that leaves the 20 by 10 button
    // before the release.
    KSGuiHarness::mouseMove (button, { 50, 50 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    KSGuiHarness::mouseUp (button, { 50, 50 });
    EXPECT_EQ (clicks.count, 1) << "released outside";
    EXPECT_FALSE (button.isPressed);

    KSGuiHarness::click (button);
    EXPECT_EQ (clicks.count, 2) << "released inside: still one call per press";
}

TEST_F (ButtonFixture, RadioButtonsWaitForTheirOwner)
{
    Clicks clicks;
    FXRadioButton a (&clicks, nullptr, 0), b (&clicks, nullptr, 0);
    juce::Component panel;
    panel.setSize (40, 10);
    a.setBounds (0, 0, 20, 10);
    b.setBounds (20, 0, 20, 10);
    panel.addAndMakeVisible (a);
    panel.addAndMakeVisible (b);
    KSGuiHarness::DesktopHost host (panel);

    KSGuiHarness::click (b);
    EXPECT_EQ (clicks.count, 1);
    EXPECT_FALSE (b.getToggleState()) << "the owner switches it";

    // Plays the owner: switches exactly one button on. The state is set without notification, so
    // the change does not call back into this handler.
    clicks.onClick = [&] (juce::Button* clicked) {
        a.setToggleState (clicked == &a, juce::dontSendNotification);
        b.setToggleState (clicked == &b, juce::dontSendNotification);
    };
    KSGuiHarness::click (b);
    EXPECT_TRUE (b.getToggleState());
    EXPECT_FALSE (a.getToggleState());
}

TEST_F (ButtonFixture, ClickButtonHoverLooks)
{
    const auto picture = KitTestPictures::make (4, 40, 20, 2);
    FXClickButton button (nullptr, picture.data, picture.size);
    button.setSize (20, 10);

    // No picture: the faint overlay in every state.
    FXClickButton empty (nullptr, nullptr, 0);
    empty.setSize (20, 10);
    // 0x1a is 26 of 255, an overlay of about a tenth opacity.
    EXPECT_EQ (paintButton (empty, false, false).getPixelAt (10, 5).getAlpha(), 0x1a);

    // Under the white look: the light-blue highlight outside the picture's frame area.
    juce::Component whiteParent;
    whiteParent.setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    // The button takes its look from the parent it is added to. It need not be visible, since it
    // is painted by a direct call.
    whiteParent.addChildComponent (button);
    const auto highlighted = paintButton (button, true, false);
    EXPECT_EQ (KitTestPictures::frameAt (highlighted, 10, 5, 4, 2), 0);
    EXPECT_EQ (KitTestPictures::frameAt (paintButton (button, true, true), 10, 5, 4, 2), 1);
    // Taken out again so that the parent can lose its look and be used once more for the next
    // button.
    whiteParent.removeChildComponent (&button);
    whiteParent.setLookAndFeel (nullptr);

    // A transparent picture shows what lies behind it.
    juce::Image clear (juce::Image::ARGB, 40, 40, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (clear, png);
    // The button is given only a pointer to these bytes; being static, they stay at the same
    // address beyond the end of the test.
    static const juce::MemoryBlock clearData = png.getMemoryBlock();
    FXClickButton glass (nullptr, clearData.getData(), (int) clearData.getSize());
    glass.setSize (20, 10);
    whiteParent.setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    whiteParent.addChildComponent (glass);
    // With nothing opaque in the picture, the white look's highlight colour shows through
    // unchanged.
    EXPECT_EQ (paintButton (glass, true, false).getPixelAt (10, 5), juce::Colour (0xffd0f0fa));
    glass.setUseHoverOverlay (false);
    EXPECT_EQ (paintButton (glass, true, false).getPixelAt (10, 5), juce::Colour (0xffd0f0fa)) << "no effect there";
    whiteParent.removeChildComponent (&glass);
    whiteParent.setLookAndFeel (nullptr);

    // Out of the white parent the setting does count: the same highlighted button paints the
    // overlay with it and nothing at all without it.
    glass.setUseHoverOverlay (true);
    EXPECT_EQ (paintButton (glass, true, false).getPixelAt (10, 5).getAlpha(), 0x1a) << "overlay elsewhere";
    glass.setUseHoverOverlay (false);
    EXPECT_EQ (paintButton (glass, true, false).getPixelAt (10, 5).getAlpha(), 0);
}

TEST_F (ButtonFixture, ImageButtonCallsItsHandlerDirectly)
{
    Clicks handler;
    FXImageButton button (&handler);
    button.setSize (20, 10);
    KSGuiHarness::DesktopHost host (button);
    KSGuiHarness::click (button);
    EXPECT_EQ (handler.count, 1);
    EXPECT_EQ (handler.last, &button);
    // A default-built cursor is the normal arrow, so the button must not set one of its own.
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor());
}

TEST_F (ButtonFixture, HarnessDeliversKeysAndKeepsLogLines)
{
    // Asks for keyboard focus so that keys can reach it, and returns true to mark each one as
    // used; pressKey passes that result back.
    struct KeyTaker : juce::Component
    {
        KeyTaker() { setWantsKeyboardFocus (true); }
        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.add (key);
            return true;
        }
        juce::Array<juce::KeyPress> keys;
    };
    KeyTaker taker;
    taker.setSize (20, 10);
    KSGuiHarness::DesktopHost host (taker);
    EXPECT_TRUE (KSGuiHarness::pressKey (taker, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_EQ (taker.keys.size(), 1);
    EXPECT_EQ (taker.keys[0], juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));

    KSGuiHarness::CapturingLogger log;
    juce::Logger::writeToLog ("mouse enter: 3");
    // Comparing the whole array also shows that nothing else was logged in between.
    EXPECT_EQ (log.lines, juce::StringArray ("mouse enter: 3"));
}
