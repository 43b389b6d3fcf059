/*
 * Builds the white pop-up look from a draggable panel, a see-through window and a resize corner.
 * WhiteComponent computes its band outlines in resized() and fills them in paint(), so a size
 * change has to come before the first useful paint. The window leaves the shadow and rounded
 * corners to its content and routes Escape through the same virtual method as the close button.
 * CornerResizer picks its picture state afresh at each paint.
 */
#include "ui/kit/KSWindowWhite.h"

#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelWhite.h"

#include "KSKitPictures.h"

namespace
{
    // Panel geometry: the shadow margin, the corner and the band colours.
    constexpr int panelMargin = 10;
    constexpr float panelCorner = 8.0f;
    constexpr int settingsInset = 14;
    constexpr float settingsCorner = 4.0f;
    const juce::Colour settingsFill { 0xfff6f4f0 };
    const juce::Colour bandTop { 0xffe8e8e8 };
    const juce::Colour bandBottom { 0xffd0d0d0 };
}

//==============================================================================
DraggableComponent::DraggableComponent (juce::Component* target) : dragTarget (target != nullptr ? target : this) {}

DraggableComponent::~DraggableComponent() = default;

void DraggableComponent::mouseDown (const juce::MouseEvent& e)
{
    // Records where the target was grabbed; the drags that follow are measured from that point, so
    // a subclass overriding mouseDown() must still call this one.
    startDraggingComponent (dragTarget, e);
}

void DraggableComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The null constrainer leaves the target free to go anywhere.
    dragComponent (dragTarget, e, nullptr);
}

//==============================================================================
WhiteComponent::WhiteComponent (juce::Component* dragTarget, bool footer)
    : DraggableComponent (dragTarget), hasFooter (footer)
{
}

WhiteComponent::~WhiteComponent() = default;

// Static and dependent on the width alone, so other windows can use it. For a width of 200 the
// band spans x 11 to 189 and y 11 to 59, with its top edge from 14 to 186 between two small corner
// curves.
juce::Path WhiteComponent::makeHeaderPath (float w)
{
    juce::Path p;
    p.startNewSubPath (11.0f, 59.0f);
    p.lineTo (11.0f, 14.0f);
    p.quadraticTo (13.0f, 13.0f, 14.0f, 11.0f);
    p.lineTo (w - 14.0f, 11.0f);
    p.quadraticTo (w - 13.0f, 13.0f, w - 11.0f, 14.0f);
    p.lineTo (w - 11.0f, 59.0f);
    p.closeSubPath();
    return p;
}

// The outlines hold absolute coordinates and have to be rebuilt for each new size. hasFooter is
// read here as well as in paint(), so a subclass that changes it needs another resized() before
// the footer outline fits.
void WhiteComponent::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    headerPath = makeHeaderPath (w);

    // Emptied first, because the path would otherwise keep the outline of the previous size.
    footerPath.clear();
    if (hasFooter)
    {
        footerPath.startNewSubPath (11.0f, h - 60.0f);
        footerPath.lineTo (11.0f, h - 14.0f);
        footerPath.quadraticTo (14.0f, h - 13.0f, 14.0f, h - 11.0f);
        footerPath.lineTo (w - 14.0f, h - 11.0f);
        footerPath.quadraticTo (w - 13.0f, h - 13.0f, w - 11.0f, h - 14.0f);
        footerPath.lineTo (w - 11.0f, h - 60.0f);
        footerPath.closeSubPath();
    }
}

void WhiteComponent::paint (juce::Graphics& g)
{
    // The layers go from back to front: shadow, white panel, optional inner fill, then the bands.
    // A component smaller than its margins gets an empty panel instead of a negative size.
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<int> panel (panelMargin, panelMargin, juce::jmax (0, w - 2 * panelMargin),
                                      juce::jmax (0, h - 2 * panelMargin));
    shadow.drawForRectangle (g, panel);
    g.setColour (fillColour);
    g.fillRoundedRectangle (panel.toFloat(), panelCorner);

    // The component's name selects the tinted inner area, so renaming the component changes how it
    // looks. It starts 4 pixels inside the white panel.
    if (getName() == "settings")
    {
        g.setColour (settingsFill);
        g.fillRoundedRectangle (juce::Rectangle<int> (settingsInset, settingsInset,
                                                      juce::jmax (0, w - 2 * settingsInset),
                                                      juce::jmax (0, h - 2 * settingsInset))
                                    .toFloat(),
                                settingsCorner);
    }

    // The gradient runs from y 1 to 49 but the band from 11 to 59: the top edge is already 10/48
    // of the way to the darker grey, and the last ten rows are flat.
    g.setGradientFill (juce::ColourGradient (bandTop, 0.0f, 1.0f, bandBottom, 0.0f, 49.0f, false));
    g.fillPath (headerPath);

    if (hasFooter)
    {
        // Here the band starts at h - 60, ten rows before the gradient, so those rows keep the
        // light grey.
        g.setGradientFill (
            juce::ColourGradient (bandTop, 0.0f, (float) h - 50.0f, bandBottom, 0.0f, (float) h - 1.0f, false));
        g.fillPath (footerPath);
    }
}

//==============================================================================
KSWindowWhite::KSWindowWhite (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0x00ffffff),
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true)
{
    setResizable (true, false);
    // setResizable() has just added the border as the last child. Keeping it on top stops content
    // added later from covering it and taking its mouse events.
    if (auto* border = getChildComponent (getNumChildComponents() - 1))
        if (dynamic_cast<juce::ResizableBorderComponent*> (border) != nullptr)
            border->setAlwaysOnTop (true);
    setOpaque (false);
    // WhiteComponent paints its own shadow inside its margin; a window shadow would follow the
    // rectangular bounds instead.
    setDropShadowEnabled (false);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

KSWindowWhite::~KSWindowWhite()
{
    // Drops the reference to the shared look-and-feel before the window goes away.
    setLookAndFeel (nullptr);
}

bool KSWindowWhite::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // The call is virtual, so a subclass that handles the close button handles Escape with it.
        closeButtonPressed();
        return true;
    }
    return false;
}

juce::BorderSize<int> KSWindowWhite::getBorderThickness()
{
    // The order is top, left, bottom, right: just the bottom and right edges get a strip to drag.
    return { 0, 0, 11, 11 };
}

juce::BorderSize<int> KSWindowWhite::getContentComponentBorder()
{
    // Without a border the content fills the window, including the strip a title bar would take.
    return { 0, 0, 0, 0 };
}

// The display is looked up from the window's current bounds, so place the window first. With a
// minimum of 800 x 600 and a user area of 1366 x 728 the limits are 800 to 1366 and 600 to 728.
void KSWindowWhite::limitSizeToDisplay (int minimumWidth, int minimumHeight)
{
    auto area = juce::Rectangle<int> (minimumWidth, minimumHeight);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        area = display->userArea;
    // The maximum is raised to the minimum on a small display, since the limits must not cross.
    // When no display is found both are equal.
    setResizeLimits (minimumWidth, minimumHeight, juce::jmax (minimumWidth, area.getWidth()),
                     juce::jmax (minimumHeight, area.getHeight()));
}

void KSWindowWhite::closeButtonPressed()
{
    // Modal state is ended just when this window is the front modal one; otherwise it is simply
    // hidden.
    if (juce::Component::getCurrentlyModalComponent (0) == this)
        exitModalState (0);
    setVisible (false);
}

//==============================================================================
CornerResizer::CornerResizer (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer)
    : juce::ResizableCornerComponent (componentToResize, constrainer),
      cornerImage (KSImageCache::getFromMemory (KSKitPictures::resize_corner_png, KSKitPictures::resize_corner_pngSize))
{
}

CornerResizer::~CornerResizer() = default;

void CornerResizer::paint (juce::Graphics& g)
{
    if (! cornerImage.isValid())
        return;
    const auto mouse = getMouseXYRelative();
    const bool inside = mouse.x >= 0 && mouse.y >= 0 && mouse.x < getWidth() && mouse.y < getHeight();
    // The two states are stacked in one picture: at 80 pixels high, rows 0 to 39 are the normal
    // state and rows 40 to 79 the hover state.
    const int half = cornerImage.getHeight() / 2;
    g.drawImage (cornerImage, 0, 0, getWidth(), getHeight(), 0, inside ? half : 0, cornerImage.getWidth(), half);
}
