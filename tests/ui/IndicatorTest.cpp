/*
 * Exercises the kit's small indicators (rating stars, segment circle, spinner, round handle and
 * image pairs) through simulated mouse input, rendered pictures and getters. The mouse tests put a
 * control on a DesktopHost and send presses through the harness. Where change messages count, they
 * pump the message loop before comparing the state and the number of messages received. The
 * fixture keeps JUCE running around each test and sets the unit scale before the test body starts.
 */
#include "tests/support/GuiHarness.h"
#include "tests/ui/KitTestPictures.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSSpinner.h"
#include "ui/kit/KSStarsV4.h"

#include <KSKitPictures.h>

#include <gtest/gtest.h>

namespace
{
    struct IndicatorFixture : ::testing::Test
    {
        IndicatorFixture() { KSGuiHarness::useUnitScale(); }
        ~IndicatorFixture() override { KSGuiHarness::pumpMessages(); }

        // As a member this is built before the constructor body and destroyed after the destructor
        // body, so JUCE is up both when the scale is set and when leftover messages are pumped.
        juce::ScopedJuceInitialiser_GUI gui;
    };

    // Counts callbacks, so a test can tell one change message from none or from several.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
}

TEST_F (IndicatorFixture, StarsDragFifteenPixelsPerStarFromTheRatingAtMouseDown)
{
    struct Case
    {
        int start;
        float dx;
        int expected;
    };
    // The distance is rounded to whole stars, added to the starting rating and held to 0..5. 7 px
    // is 0.47 of a star and leaves 2, 8 px is 0.53 and gives 3, -16 px is -1.07 and takes 4 to 3,
    // and 300 px stops at 5.
    const Case cases[] { { 2, 7.0f, 2 }, { 2, 8.0f, 3 }, { 2, 300.0f, 5 }, { 2, -300.0f, 0 }, { 4, -16.0f, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " dragged " + juce::String (c.dx));
        ChangeCounter changes;
        KSStarsV4 stars (&changes);
        juce::Component holder;
        holder.setSize (400, 60);
        // The press lands at x = 190 in a holder 400 wide, so the 300 px drags end at 490 and
        // -110, outside both the stars and the holder, and must still count.
        stars.setTopLeftPosition (160, 10);
        holder.addAndMakeVisible (stars);
        KSGuiHarness::DesktopHost host (holder);
        stars.setRating (c.start);

        const juce::Point<float> from (30.0f, 13.0f);
        KSGuiHarness::mouseDown (stars, from);
        // With no release in between, this second event at the shifted point plays the drag.
        KSGuiHarness::mouseDown (stars, from + juce::Point<float> (c.dx, 0.0f));
        KSGuiHarness::mouseUp (stars, from + juce::Point<float> (c.dx, 0.0f));
        // The modifier state is global to JUCE; clearing it keeps a held button from leaking into
        // the next case.
        juce::ModifierKeys::currentModifiers = {};
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (stars.getRating(), c.expected);
        // A drag that ends on the starting rating, such as 2 moved by 7 px, must stay silent.
        EXPECT_EQ (changes.count, c.expected != c.start ? 1 : 0);
    }
}

TEST_F (IndicatorFixture, StarsClearWithRightButtonOrAltAndSetRatingIsSilent)
{
    ChangeCounter changes;
    KSStarsV4 stars (&changes);
    EXPECT_EQ (stars.getBounds().getWidth(), 75);
    EXPECT_EQ (stars.getBounds().getHeight(), 26);
    KSGuiHarness::DesktopHost host (stars);

    // Too high a rating is cut to 5, and setting it from code sends no message, unlike the
    // clearing click below.
    stars.setRating (9);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (stars.getRating(), 5);
    EXPECT_EQ (changes.count, 0);

    KSGuiHarness::click (stars, juce::ModifierKeys::altModifier);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (stars.getRating(), 0);
    EXPECT_EQ (changes.count, 1);

    KSGuiHarness::click (stars, {}, true);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (changes.count, 1) << "clearing nothing sends nothing";

    stars.setRating (3);
    KSGuiHarness::click (stars);
    EXPECT_EQ (stars.getRating(), 3) << "a plain click changes nothing";

    // The handler is fetched once and asked again after setRating (0), so its value text has to
    // follow the rating and not be fixed at creation.
    auto* handler = stars.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "Rating");
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::label);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "3 Stars");
    stars.setRating (0);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "0 Stars");
}

TEST_F (IndicatorFixture, StarsDrawTheFrameOfTheirRating)
{
    const auto picture = KSImageCache::getFromMemory (KSKitPictures::rating_stars_png, KSKitPictures::rating_stars_pngSize);
    ASSERT_TRUE (picture.isValid());
    KSStarsV4 stars (nullptr);
    // Six ratings, 0 to 5, match the six frames of the picture, and frame k belongs to rating k.
    for (int k = 0; k <= 5; ++k)
    {
        stars.setRating (k);
        EXPECT_EQ (KitTestPictures::halfSizeFrameShown (KSGuiHarness::render (stars), { 0, 0 }, picture, 6), k)
            << "rating " << k;
    }
}

TEST_F (IndicatorFixture, CircleLightsTheCurrentSegmentOnlyInsideItsFlags)
{
    // The circle writes into this array, which the test owns, so an index outside 0..11 must not
    // reach it. Such an index is still stored and returned by getCurrent.
    bool flags[12] {};
    KSCircleV4 circle ({}, {}, 12, flags, 0);
    circle.setCurrent (3);
    EXPECT_TRUE (flags[3]);
    for (const int outside : { -1, 12, 1000 })
    {
        circle.setCurrent (outside);
        EXPECT_EQ (circle.getCurrent(), outside);
    }
    // Exactly one flag set means the outside values neither lit another segment nor cleared the
    // lit one.
    EXPECT_EQ (std::count (std::begin (flags), std::end (flags), true), 1);
}

TEST_F (IndicatorFixture, SpinnerRunsOnlyWhileVisibleAndStepsRoundTheRing)
{
    juce::Component holder;
    holder.setSize (100, 100);
    KSSpinner spinner (false);
    spinner.setBounds (0, 0, 100, 100);
    // Added without being made visible, so the spinner must not run yet, even once the holder is
    // on the desktop.
    holder.addChildComponent (spinner);
    EXPECT_FALSE (spinner.isRunning());
    KSGuiHarness::DesktopHost host (holder);

    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isRunning());
    KSGuiHarness::render (spinner);
    juce::Array<int> indices;
    // Steps are made by hand instead of waiting for time to pass. The ring has places 1 to 12, so
    // the thirteenth step is back at 1.
    for (int i = 0; i < 13; ++i)
    {
        spinner.step();
        indices.add (spinner.getCurrentIndex());
    }
    EXPECT_EQ (indices, juce::Array<int> ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1 }));
    // Petals leave at once; what stays are the animator's fading proxies.
    for (auto* child : spinner.getChildren())
        EXPECT_EQ (dynamic_cast<KSSpinner::ProgressPetal*> (child), nullptr);

    spinner.setVisible (false);
    EXPECT_FALSE (spinner.isRunning());
}

TEST_F (IndicatorFixture, TransparentHandlesPassTheMouseToTheirParent)
{
    struct Panel : juce::Component
    {
        void mouseDown (const juce::MouseEvent& e) override { downs.add (e.getPosition()); }
        juce::Array<juce::Point<int>> downs;
    } panel;
    panel.setSize (200, 100);
    FXRoundPoint point (getGLPanelImages()[1]);
    point.setTooltip ("tap");
    point.setTopLeftPosition (50, 20);
    panel.addAndMakeVisible (point);
    KSGuiHarness::DesktopHost host (panel);

    EXPECT_EQ (point.getBounds().getWidth(), 19);
    KSGuiHarness::mouseDown (point, { 5.0f, 5.0f });
    KSGuiHarness::mouseUp (point, { 5.0f, 5.0f });
    ASSERT_EQ (panel.downs.size(), 1);
    // The panel hears the press in its own coordinates: the handle sits at (50, 20) and was
    // pressed at (5, 5), which gives (55, 25).
    EXPECT_EQ (panel.downs[0], juce::Point<int> (55, 25));
    EXPECT_EQ (point.getTooltip(), "tap");
}

TEST_F (IndicatorFixture, PointPicturesAndImagePairs)
{
    const auto& points = getGLPanelImages();
    ASSERT_EQ (points.size(), 9u);
    for (const auto& p : points)
    {
        EXPECT_EQ (p.getWidth(), 38);
        EXPECT_EQ (p.getHeight(), 76);
    }
    // The same address on a second call shows that callers share one set, so references to it stay
    // usable.
    EXPECT_EQ (&getGLPanelImages(), &points);

    // The image is split into an upper and a lower half with integer division: height 7 gives two
    // halves of 3, width 10 gives size 5, and half of that gives radius 2. An empty image gives
    // size 0.
    const auto odd = KSImagePair::fromImage (juce::Image (juce::Image::ARGB, 10, 7, true));
    EXPECT_EQ (odd.normal.getHeight(), 3);
    EXPECT_EQ (odd.alternate.getHeight(), 3);
    EXPECT_EQ (odd.size, 5);
    EXPECT_EQ (odd.radius, 2);
    const auto none = KSImagePair::fromImage ({});
    EXPECT_EQ (none.size, 0);
}
