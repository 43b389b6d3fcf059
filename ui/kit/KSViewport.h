#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KSViewport;

// Content shown through a KSViewport; knows its viewport so it can bring a
// position into view. Opaque; paints nothing itself.
class KSViewPortContentComponent : public juce::Component
{
public:
    KSViewPortContentComponent();

    void setViewport (KSViewport* v) noexcept { viewport = v; }
    KSViewport* getViewport() const noexcept { return viewport; }

    // Scroll so that x (y) is the view start, or the last page when that
    // would pass the end; position 0 when the content is shorter than the
    // bar. Needs a viewport with that bar; synchronous.
    void scrollToX (int x);
    void scrollToY (int y);

    void paint (juce::Graphics&) override {}

private:
    KSViewport* viewport = nullptr;
};

// A light viewport: one content component moved by scroll bars its owner
// creates, places and routes here (as their listener), and that moves those
// bars when a drag reaches its edges. Owns nothing. Message thread only.
class KSViewport : public juce::Component,
                   public juce::ScrollBar::Listener
{
public:
    static constexpr int edgeZone = 10;
    static constexpr int maximumAutoScrollSpeed = 30;
    static constexpr juce::uint32 backgroundColour = 0xff282828;

    KSViewport (KSViewPortContentComponent* content, juce::ScrollBar* horizontalBar, juce::ScrollBar* verticalBar);
    ~KSViewport() override;

    void setContentComponent (KSViewPortContentComponent* newContent);

    KSViewPortContentComponent* getViewedComponent() const noexcept { return content; }
    juce::ScrollBar* getHorizontalScrollBar() const noexcept { return horizontalBar; }
    juce::ScrollBar* getVerticalScrollBar() const noexcept { return verticalBar; }

    int getViewPositionX() const noexcept;
    int getViewPositionY() const noexcept;
    juce::Point<int> getViewPosition() const noexcept { return { getViewPositionX(), getViewPositionY() }; }
    bool canScrollHorizontally() const noexcept;
    bool canScrollVertically() const noexcept;

    // Puts the content at (-x, 0): the vertical position goes back to the top.
    void setViewPositionX (int x);

    // Called by the content during a drag, with the mouse in viewport coordinates.
    void autoScrollVertically (int y, int maximumSpeed);
    void autoScrollHorizontally (int x);
    void autoScroll (int x, int y);

    void paint (juce::Graphics& g) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    // The step one axis scrolls by: positive towards the start. Zero outside
    // the edge zones, never past either end.
    static int autoScrollStep (int mouse, int extent, int contentPosition, int contentSize, int maximumSpeed) noexcept;

private:
    // Moves a bar by a step (content moves in the same call).
    void stepBar (juce::ScrollBar& bar, int contentPosition, int step);

    KSViewPortContentComponent* content = nullptr;
    juce::ScrollBar* horizontalBar = nullptr;
    juce::ScrollBar* verticalBar = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSViewport)
};

// One picture at half its size; takes no clicks.
class KSSimpleImageComponent : public juce::Component
{
public:
    explicit KSSimpleImageComponent (const juce::Image& image);

    void paint (juce::Graphics& g) override;

    juce::Image image;
};
