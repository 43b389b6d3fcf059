/*
 * Scrolls one content component through bars that belong to someone else. Scroll and edge-drag
 * requests don't move the content themselves: they set a bar's range with a synchronous
 * notification, the bar calls scrollBarMoved(), and that places the content at minus the bar's
 * start. This works if the viewport is registered as a listener of its bars and their ranges count
 * content pixels. setContentComponent() and setViewPositionX() place the content directly instead.
 * The last class shows a single picture at half size.
 */
#include "ui/kit/KSViewport.h"

#include "ui/kit/KSImageControl.h"

namespace
{
    void setBarStart (juce::ScrollBar& bar, double start)
    {
        // The page length is carried over unchanged, so just the start moves; a negative size
        // counts as 0.
        const double length = juce::jmax (0.0, bar.getCurrentRangeSize());
        bar.setCurrentRange (start, length, juce::sendNotificationSync);
    }

    // Start that shows `position` but never runs past the end of `contentSize`.
    double scrollStart (int position, int barLength, int contentSize)
    {
        // With 1000 pixels of content and a bar length of 300, position 800 would end at 1100, so
        // the start becomes 700. With 200 pixels of content the difference is negative and the
        // start is 0.
        if (position + barLength > contentSize)
            return juce::jmax (0, contentSize - barLength);
        return position;
    }
}

KSViewPortContentComponent::KSViewPortContentComponent()
{
    // An opaque component keeps JUCE from painting what lies behind it, and paint() is empty here,
    // so the children or a subclass have to cover the whole area.
    setOpaque (true);
}

void KSViewPortContentComponent::scrollToX (int x)
{
    auto* bar = viewport != nullptr ? viewport->getHorizontalScrollBar() : nullptr;
    if (bar == nullptr)
        return;
    setBarStart (*bar, scrollStart (x, (int) bar->getCurrentRangeSize(), getWidth()));
}

void KSViewPortContentComponent::scrollToY (int y)
{
    auto* bar = viewport != nullptr ? viewport->getVerticalScrollBar() : nullptr;
    if (bar == nullptr)
        return;
    setBarStart (*bar, scrollStart (y, (int) bar->getCurrentRangeSize(), getHeight()));
}

//==============================================================================
KSViewport::KSViewport (KSViewPortContentComponent* c, juce::ScrollBar* h, juce::ScrollBar* v)
    : content (c), horizontalBar (h), verticalBar (v)
{
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->setViewport (this);
        content->setTopLeftPosition (0, 0);
    }
    // Clicks pass through the viewport's own area but still reach the content.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
    setOpaque (true);
}

// The content may already be gone (its owner decides the order), so it is not touched here.
KSViewport::~KSViewport() = default;

// The old content is dereferenced here, so it must still exist when it is replaced. The new one
// may be null, which leaves the viewport empty.
void KSViewport::setContentComponent (KSViewPortContentComponent* newContent)
{
    if (content != nullptr)
    {
        removeChildComponent (content);
        // The back pointer is cleared just when it still points here, since the content may
        // already have been handed to another viewport.
        if (content->getViewport() == this)
            content->setViewport (nullptr);
    }
    content = newContent;
    if (content == nullptr)
        return;
    content->setViewport (this);
    addAndMakeVisible (*content);
    // New content takes over the position the bars show now, so bars and content agree without a
    // notification.
    const int x = horizontalBar != nullptr ? (int) horizontalBar->getCurrentRangeStart() : 0;
    const int y = verticalBar != nullptr ? (int) verticalBar->getCurrentRangeStart() : 0;
    content->setTopLeftPosition (-x, -y);
}

int KSViewport::getViewPositionX() const noexcept
{
    return content != nullptr ? -content->getX() : 0;
}

int KSViewport::getViewPositionY() const noexcept
{
    return content != nullptr ? -content->getY() : 0;
}

bool KSViewport::canScrollHorizontally() const noexcept
{
    // True as soon as part of the content lies outside the view on either side.
    return content != nullptr && (content->getX() < 0 || content->getRight() > getWidth());
}

bool KSViewport::canScrollVertically() const noexcept
{
    return content != nullptr && (content->getY() < 0 || content->getBottom() > getHeight());
}

// Moves the content alone; the bars keep their ranges and get no notification.
void KSViewport::setViewPositionX (int x)
{
    if (content != nullptr)
        content->setTopLeftPosition (-x, 0);
}

int KSViewport::autoScrollStep (int mouse, int extent, int contentPosition, int contentSize, int maximumSpeed) noexcept
{
    int step = 0;
    // The step grows with the depth in the edge zone: mouse 4 gives 6, and a mouse at -50 gives
    // 60, which the speed limit then cuts. At the far edge of a 300 pixel view, mouse 295 gives
    // 290 - 295 = -5; if just 2 pixels remain hidden there, the step becomes -2.
    if (mouse < edgeZone)
        step = edgeZone - mouse;
    else if (mouse >= extent - edgeZone)
        step = (extent - edgeZone) - mouse;

    // The limits never turn a step around: content that already fits, or
    // sits at an end, stays where it is.
    if (step > 0)
        step = juce::jmax (0, juce::jmin (step, maximumSpeed, -contentPosition));
    else if (step < 0)
        step = juce::jmin (0, juce::jmax (step, -maximumSpeed, extent - (contentPosition + contentSize)));
    return step;
}

void KSViewport::stepBar (juce::ScrollBar& bar, int contentPosition, int step)
{
    // The bar start is the negated content position: content at -100 with step 6 goes to -94, so
    // the bar starts at 94.
    if (step != 0)
        setBarStart (bar, -(contentPosition + step));
}

void KSViewport::autoScrollVertically (int y, int maximumSpeed)
{
    if (content == nullptr || verticalBar == nullptr || ! canScrollVertically())
        return;
    stepBar (*verticalBar, content->getY(),
             autoScrollStep (y, getHeight(), content->getY(), content->getHeight(), maximumSpeed));
}

void KSViewport::autoScrollHorizontally (int x)
{
    if (content == nullptr || horizontalBar == nullptr || ! canScrollHorizontally())
        return;
    stepBar (*horizontalBar, content->getX(),
             autoScrollStep (x, getWidth(), content->getX(), content->getWidth(), maximumAutoScrollSpeed));
}

void KSViewport::autoScroll (int x, int y)
{
    // No canScroll check is needed here, because the limits in autoScrollStep() already give 0 for
    // content that fits.
    if (content == nullptr)
        return;
    // Both steps are taken from the position before either bar moves.
    const int cx = content->getX(), cy = content->getY();
    const int stepX = autoScrollStep (x, getWidth(), cx, content->getWidth(), maximumAutoScrollSpeed);
    const int stepY = autoScrollStep (y, getHeight(), cy, content->getHeight(), maximumAutoScrollSpeed);
    // A direction without a bar never moves.
    if (horizontalBar != nullptr)
        stepBar (*horizontalBar, cx, stepX);
    if (verticalBar != nullptr)
        stepBar (*verticalBar, cy, stepY);
}

void KSViewport::paint (juce::Graphics& g)
{
    // An opaque component must fill its area itself; a subclass that turns opacity off gets no
    // background.
    if (isOpaque())
        g.fillAll (juce::Colour (backgroundColour));
}

void KSViewport::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (content == nullptr)
        return;
    // The null test matters because a missing bar is stored as null and would otherwise match a
    // null argument. The other axis keeps its position.
    if (bar == horizontalBar && bar != nullptr)
        content->setTopLeftPosition (-juce::roundToInt (newRangeStart), content->getY());
    else if (bar == verticalBar && bar != nullptr)
        content->setTopLeftPosition (content->getX(), -juce::roundToInt (newRangeStart));
}

//==============================================================================
KSSimpleImageComponent::KSSimpleImageComponent (const juce::Image& picture) : image (picture)
{
    // Integer division drops the odd pixel: a picture 101 wide gives a component 50 wide.
    setSize (image.getWidth() / 2, image.getHeight() / 2);
    setInterceptsMouseClicks (false, false);
}

void KSSimpleImageComponent::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, image);
}
