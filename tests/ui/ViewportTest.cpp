/*
 * Checks a viewport that moves its content by listening to two scroll bars owned outside it. Most
 * tests build an Owner, send a position through the bars, the viewport or the content, and read
 * back the content's negative position, the view position or a bar's start. The view is 300 x 200,
 * so the largest start is the content's size minus 300 across or minus 200 down.
 */
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSViewport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // An owner as the riff editor builds one: content, its own bars routed
    // to the viewport, a 300 x 200 view.
    struct Owner
    {
        // The limits are never smaller than the page, so content that fits has nothing to scroll:
        // width 250 gives limits 0 to 300 for a page of 300, and width 1000 lets the start run
        // from 0 to 700. A bar left out reaches the viewport as null.
        Owner (int contentW, int contentH, bool withHorizontal = true, bool withVertical = true)
        {
            content.setSize (contentW, contentH);
            if (withHorizontal)
                horizontal = std::make_unique<juce::ScrollBar> (false);
            if (withVertical)
                vertical = std::make_unique<juce::ScrollBar> (true);
            viewport = std::make_unique<KSViewport> (&content, horizontal.get(), vertical.get());
            viewport->setSize (300, 200);
            if (horizontal != nullptr)
            {
                horizontal->setRangeLimits (0.0, juce::jmax (contentW, 300));
                horizontal->setCurrentRange (0.0, 300.0);
                horizontal->addListener (viewport.get());
            }
            if (vertical != nullptr)
            {
                vertical->setRangeLimits (0.0, juce::jmax (contentH, 200));
                vertical->setCurrentRange (0.0, 200.0);
                vertical->addListener (viewport.get());
            }
        }

        // Synchronous notification lets the bars call the viewport before this returns, so
        // positions can be read at once.
        void viewAt (int x, int y)
        {
            if (horizontal != nullptr)
                horizontal->setCurrentRangeStart (x, juce::sendNotificationSync);
            if (vertical != nullptr)
                vertical->setCurrentRangeStart (y, juce::sendNotificationSync);
        }

        KSViewPortContentComponent content;
        std::unique_ptr<juce::ScrollBar> horizontal, vertical;
        // Declared last and so destroyed first, because it was given raw pointers to the content
        // and bars above.
        std::unique_ptr<KSViewport> viewport;
    };

    struct ViewportFixture : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
    };
}

TEST_F (ViewportFixture, BarsMoveTheContentAndTheContentKnowsItsViewport)
{
    Owner o (1000, 800);
    EXPECT_EQ (o.content.getViewport(), o.viewport.get());
    EXPECT_EQ (o.viewport->getViewedComponent(), &o.content);
    EXPECT_TRUE (o.viewport->isOpaque());
    EXPECT_TRUE (o.content.isOpaque());

    o.viewAt (120, 45);
    EXPECT_EQ (o.content.getPosition(), juce::Point<int> (-120, -45));
    EXPECT_EQ (o.viewport->getViewPosition(), juce::Point<int> (120, 45));

    // Setting one axis directly resets the other, from 45 to 0. The bars are not moved by it: the
    // next content still takes 120 and 45 from them.
    o.viewport->setViewPositionX (30);
    EXPECT_EQ (o.viewport->getViewPosition(), juce::Point<int> (30, 0)) << "back to the top";

    // A new content takes the bars' positions; the old one is left to its owner.
    KSViewPortContentComponent other;
    other.setSize (500, 500);
    o.viewport->setContentComponent (&other);
    EXPECT_EQ (other.getPosition(), juce::Point<int> (-120, -45));
    EXPECT_EQ (o.content.getParentComponent(), nullptr);
    EXPECT_EQ (other.getViewport(), o.viewport.get());
    // The second content is destroyed before the owner, so the viewport goes back to the owner's
    // content first.
    o.viewport->setContentComponent (&o.content);
}

TEST_F (ViewportFixture, AutoScrollAtTheEdgesPerAxis)
{
    enum Call { vertical, horizontal, both };
    struct Case
    {
        const char* what;
        Call call;
        int contentW, contentH, viewX, viewY, mouseX, mouseY;
        // The expected starts fit a zone 10 deep at each edge and a step of 10 minus the distance
        // to the edge. Mouse 3 from the top at 50 gives 50 - 7 = 43; mouse 195 of 200 gives + 5.
        // At -40 the step would be 50 and is cut to 30. The result is then held in range: 598 + 9
        // stops at 600.
        int expectX, expectY;
    };
    const Case cases[] {
        { "3 from the top at 2 stops at the start", vertical, 1000, 800, 0, 2, 150, 3, 0, 0 },
        { "3 from the top at 50", vertical, 1000, 800, 0, 50, 150, 3, 0, 43 },
        { "far above: the speed limit", vertical, 1000, 800, 0, 100, 150, -40, 0, 70 },
        { "bottom zone", vertical, 1000, 800, 0, 0, 150, 195, 0, 5 },
        { "bottom zone near the end", vertical, 1000, 800, 0, 598, 150, 199, 0, 600 },
        { "middle", vertical, 1000, 800, 0, 300, 150, 100, 0, 300 },
        { "content that fits", vertical, 1000, 150, 0, 0, 150, 195, 0, 0 },
        { "left zone", horizontal, 1000, 800, 100, 0, 4, 100, 94, 0 },
        { "right zone near the end", horizontal, 1000, 800, 695, 0, 299, 100, 700, 0 },
        { "far right: the speed limit", horizontal, 1000, 800, 0, 0, 400, 100, 30, 0 },
        { "wide content that fits", horizontal, 250, 800, 0, 0, 299, 100, 0, 0 },
        { "top-left corner", both, 1000, 800, 20, 20, 3, 3, 13, 13 },
        { "bottom-right corner near both ends", both, 1000, 800, 699, 598, 299, 199, 700, 600 },
        { "corner of content that fits", both, 250, 150, 0, 0, 299, 199, 0, 0 },
    };
    for (const auto& c : cases)
    {
        Owner o (c.contentW, c.contentH);
        o.viewAt (c.viewX, c.viewY);
        switch (c.call)
        {
            case vertical: o.viewport->autoScrollVertically (c.mouseY, 30); break;
            case horizontal: o.viewport->autoScrollHorizontally (c.mouseX); break;
            case both: o.viewport->autoScroll (c.mouseX, c.mouseY); break;
        }
        EXPECT_EQ (o.viewport->getViewPosition(), juce::Point<int> (c.expectX, c.expectY)) << c.what;
        EXPECT_EQ ((int) o.horizontal->getCurrentRangeStart(), c.expectX) << c.what;
        EXPECT_EQ ((int) o.vertical->getCurrentRangeStart(), c.expectY) << c.what;
    }
}

TEST_F (ViewportFixture, WithOnlyAHorizontalBarTheViewNeverMovesVertically)
{
    Owner o (1000, 800, true, false);
    o.viewAt (50, 0);
    o.viewport->autoScrollVertically (3, 30);
    // Across, 50 becomes 43; down, 195 lies in the bottom zone and would move the view by 5 if
    // there were a vertical bar.
    o.viewport->autoScroll (3, 195);
    EXPECT_EQ (o.viewport->getViewPosition(), juce::Point<int> (43, 0));
    o.content.scrollToY (300);
    EXPECT_EQ (o.viewport->getViewPositionY(), 0);
}

TEST_F (ViewportFixture, ScrollToShowsAPositionOrTheLastPage)
{
    // A 300 x 200 view over square content.
    struct Case
    {
        int content, target, expectX, expectY;
    };
    // For content of 1000 the starts end at 700 across and 800 down, so target 900 shows the last
    // page on both axes. Content of 200 fits and stays at 0.
    const Case cases[] { { 1000, 500, 500, 500 }, { 1000, 900, 700, 800 }, { 1000, 0, 0, 0 }, { 200, 100, 0, 0 } };
    for (const auto& c : cases)
    {
        Owner o (c.content, c.content);
        o.content.scrollToX (c.target);
        EXPECT_EQ (o.viewport->getViewPositionX(), c.expectX) << c.content << " x " << c.target;
        o.content.scrollToY (c.target);
        EXPECT_EQ (o.viewport->getViewPositionY(), c.expectY) << c.content << " y " << c.target;
    }
}

TEST_F (ViewportFixture, SimpleImageShowsItsPictureAtHalfSize)
{
    juce::Image picture (juce::Image::ARGB, 40, 20, true, juce::SoftwareImageType());
    juce::Graphics (picture).fillAll (juce::Colours::orange);
    KSSimpleImageComponent image (picture);
    EXPECT_EQ (image.getWidth(), 20);
    EXPECT_EQ (image.getHeight(), 10);
    // Both start as true so that the false values can only come from the call.
    bool clicks = true, childClicks = true;
    image.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (KSGuiHarness::render (image).getPixelAt (10, 5), juce::Colours::orange);
}
