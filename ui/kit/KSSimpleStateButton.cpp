/*
 * Buttons and a lamp drawn from stacked picture frames. The toggles leave state and clicks to the
 * framework and just choose a frame from what paintButton is told. KSDStateButton instead handles
 * the mouse itself and calls its listener on the press, and the lamp shows whatever isOn was last
 * set to.
 */
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSCursors.h"

#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelWhite.h"

#include <typeinfo>

KSSimpleStateButton::KSSimpleStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                                          bool hoverOverlay)
    : juce::ToggleButton (juce::String()), image (KSImageCache::getFromMemory (imageData, imageSize)), useHoverOverlay (hoverOverlay)
{
    if (listener != nullptr)
        addListener (listener);
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
}

KSSimpleStateButton::~KSSimpleStateButton() = default;

void KSSimpleStateButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    g.setOpacity (isEnabled() ? 1.0f : KSFilmstrip::disabledOpacity);
    // The ratio of picture height to button height tells the layout: 4 is two double-size frames
    // for off and on, 6 is three for rest, hover and pressed. Any other ratio, as with a missing
    // picture, leaves just the text.
    switch (KSFilmstrip::heightRatio (image, h))
    {
        case 4:
            KSFilmstrip::drawFrame (g, image, getToggleState() ? 1 : 0, 2, w, h);
            // Two-frame pictures have no hover frame of their own, so the highlight is laid over
            // them.
            if (highlighted && useHoverOverlay)
                KSFilmstrip::drawHoverOverlay (g, w, h);
            break;
        case 6: KSFilmstrip::drawFrame (g, image, down ? 2 : (highlighted ? 1 : 0), 3, w, h); break;
        default: break;
    }

    const auto text = getButtonText();
    if (text.isEmpty())
        return;
    // Compares the exact class, so a look derived from the white one takes the other branch, which
    // keeps the current font.
    if (typeid (getLookAndFeel()) == typeid (KSLookAndFeelWhite))
    {
        g.setFont (UIFontRegular.toFont());
        // Text while not pressed: the white look's text colour.
        g.setColour (down ? juce::Colours::white : juce::Colours::black);
    }
    else
    {
        g.setColour (getLookAndFeel().findColour (juce::ToggleButton::textColourId));
    }
    g.drawText (text, 0, 0, w, h, juce::Justification::centred, true);
}

//==============================================================================
KSDStateButton::KSDStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize)
    : juce::Button (juce::String()), image (KSImageCache::getFromMemory (imageData, imageSize)), clickListener (listener)
{
    if (listener != nullptr)
        addListener (listener);
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    if (image.isValid())
    {
        // Splits the picture once here, so each paint draws a ready half as a single frame.
        const int half = image.getHeight() / 2;
        normalImage = image.getClippedImage ({ 0, 0, image.getWidth(), half });
        pressedImage = image.getClippedImage ({ 0, half, image.getWidth(), half });
    }
}

KSDStateButton::~KSDStateButton() = default;

void KSDStateButton::mouseEnter (const juce::MouseEvent&)
{
    // The base handlers are not called in these four methods, so the framework's button never sees
    // the mouse press and cannot add a click of its own on release.
    isHovered = true;
    repaint();
}

void KSDStateButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void KSDStateButton::mouseDown (const juce::MouseEvent&)
{
    isPressed = true;
    // Called directly because no framework click follows. isPressed is already set when the
    // listener runs, and the button must survive the call, as repaint comes after it.
    if (clickListener != nullptr)
        clickListener->buttonClicked (this);
    repaint();
}

void KSDStateButton::mouseUp (const juce::MouseEvent&)
{
    isPressed = false;
    repaint();
}

void KSDStateButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Uses the button's own flags; those passed in stay unaware of the mouse, since the base
    // handlers are bypassed.
    if (isPressed)
    {
        KSFilmstrip::drawFrame (g, pressedImage, 0, 1, getWidth(), getHeight());
        return;
    }
    g.setOpacity (isHovered ? KSFilmstrip::hoverOpacity : 1.0f);
    KSFilmstrip::drawFrame (g, normalImage, 0, 1, getWidth(), getHeight());
}

//==============================================================================
KSDualStateButton::KSDualStateButton (juce::Button::Listener* listener, juce::Image off, juce::Image on)
    : juce::ToggleButton (juce::String()), offImage (off), onImage (on)
{
    if (listener != nullptr)
        addListener (listener);
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    // Art at display resolution: a 40 x 60 picture holds two frames and makes a 40 x 30 button.
    // The size comes from the off picture alone, so the on picture should match it.
    setSize (offImage.getWidth(), offImage.getHeight() / 2);
}

KSDualStateButton::~KSDualStateButton() = default;

void KSDualStateButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    KSFilmstrip::drawFrame (g, getToggleState() ? onImage : offImage, highlighted ? 1 : 0, 2, getWidth(), getHeight());
}

//==============================================================================
KSStateIndicator::KSStateIndicator (const void* imageData, int imageSize) : KSImageControl (imageData, imageSize) {}

KSStateIndicator::~KSStateIndicator() = default;

void KSStateIndicator::paint (juce::Graphics& g)
{
    g.setOpacity (1.0f);
    // Changing isOn does not redraw by itself; whoever writes it must ask for a repaint.
    KSFilmstrip::drawFrame (g, image, isOn ? 1 : 0, 2, getWidth(), getHeight());
}
