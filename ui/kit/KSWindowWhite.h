#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component that moves its drag target (a null target: itself) when the
// user drags its background. The target is not owned and must outlive it.
// Message thread only.
class DraggableComponent : public juce::Component, public juce::ComponentDragger
{
public:
    explicit DraggableComponent (juce::Component* dragTarget);
    ~DraggableComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    juce::Component* getDragTarget() const noexcept { return dragTarget; }

private:
    juce::Component* dragTarget;
};

// The white, rounded, shadowed panel of the pop-up windows with a grey
// header band and, optionally, a grey footer band. The outer 10 pixels stay
// transparent for the shadow. Message thread only.
class WhiteComponent : public DraggableComponent
{
public:
    WhiteComponent (juce::Component* dragTarget, bool hasFooter);
    ~WhiteComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::Path& getHeaderPath() const noexcept { return headerPath; }
    const juce::Path& getFooterPath() const noexcept { return footerPath; }

    // The header band's outline for a panel of the given width; the alert
    // window draws the same band.
    static juce::Path makeHeaderPath (float width);

protected:
    juce::DropShadow shadow { juce::Colour (0xff000000), 10, {} };
    bool hasFooter;
    juce::Path headerPath, footerPath;
    juce::Colour fillColour { 0xffffffff };
};

// The borderless, transparent document window every white pop-up lives in:
// maximise and close buttons from the white look-and-feel, resizable on the
// bottom and right edges. Escape and the close button end a modal run with
// 0 and hide the window; its owner keeps it for the next opening.
// Message thread only.
class KSWindowWhite : public juce::DocumentWindow
{
public:
    explicit KSWindowWhite (const juce::String& title);
    ~KSWindowWhite() override;

    bool keyPressed (const juce::KeyPress&) override;
    juce::BorderSize<int> getBorderThickness() override;
    juce::BorderSize<int> getContentComponentBorder() override;
    void closeButtonPressed() override;

protected:
    // Resizable from the given minimum up to the user area of the display that holds the window.
    void limitSizeToDisplay (int minimumWidth, int minimumHeight);
};

// The editor's resize corner, drawn from a two-state picture: the lower
// (hover) state only while the pointer is inside. Message thread only.
class CornerResizer : public juce::ResizableCornerComponent
{
public:
    CornerResizer (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer);
    ~CornerResizer() override;

    void paint (juce::Graphics&) override;

private:
    juce::Image cornerImage;
};
