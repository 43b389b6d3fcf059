/*
 * Paints the host's picture buttons and text tabs, and hands background mouse events to the
 * window. The click and state buttons share one path: they set the opacity for hovering, have the
 * shared base draw the upper or lower half of their picture, then write their text over it. What
 * picks the half differs: a press or a forced state for one, the toggle state for the other. The
 * tab draws plain shapes instead, and the panel base only translates and forwards events.
 */
#include "host/KSHostButtons.h"

#include "host/KSHostLookAndFeel.h"

namespace plenova
{
    // Null data leaves an invalid image, for which drawHalf draws nothing, so the button shows its
    // text alone.
    KSImageControl::KSImageControl (const void* imageData, int imageSize)
        : image (imageData != nullptr ? juce::ImageCache::getFromMemory (imageData, imageSize) : juce::Image()),
          font (getHostDefaultFont())
    {
    }

    void KSImageControl::drawHalf (juce::Graphics& g, juce::Rectangle<int> area, bool lower) const
    {
        if (! image.isValid())
            return;
        // Both states are stacked in one picture: a height of 68 gives rows 0 to 33 for the upper
        // state and 34 to 67 for the lower.
        const int half = image.getHeight() / 2;
        g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, lower ? half : 0,
                     image.getWidth(), half);
    }

    KSClickButton::KSClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                                  const juce::String& name)
        : juce::Button (juce::String()), KSImageControl (imageData, imageSize)
    {
        if (listener != nullptr)
            addListener (listener);
        setButtonText (name);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // Holds the picture in its pressed half independently of the mouse; an unchanged value returns
    // early and saves a repaint.
    void KSClickButton::setForcedDown (bool down)
    {
        if (down == forcedDown)
            return;
        forcedDown = down;
        repaint();
    }

    void KSClickButton::setJustification (int j)
    {
        justification = j;
        repaint();
    }

    void KSClickButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
    {
        g.setOpacity (isHighlighted ? 0.75f : 1.0f);
        drawHalf (g, getLocalBounds(), isDown || forcedDown);
        g.setFont (font);
        // setColour replaces the opacity set for the picture, so the hover fade has to be put into
        // the text colour again.
        g.setColour (textColour.withMultipliedAlpha (isHighlighted ? 0.75f : 1.0f));
        g.drawText (getButtonText(), textOffsetX, textOffsetY, getWidth(), getHeight(), juce::Justification (justification),
                    false);
    }

    KSStateButton::KSStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                                  const juce::String& name)
        : juce::ToggleButton (juce::String()), KSImageControl (imageData, imageSize)
    {
        if (listener != nullptr)
            addListener (listener);
        setButtonText (name);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setToggleState (false, juce::dontSendNotification);
    }

    void KSStateButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
    {
        g.setOpacity (isHighlighted ? 0.75f : 1.0f);
        // The press itself isn't drawn: the picture changes only once the toggle state does.
        drawHalf (g, getLocalBounds(), getToggleState());
        g.setFont (font);
        g.setColour (textColour.withMultipliedAlpha (isHighlighted ? 0.75f : 1.0f));
        g.drawText (getButtonText(), textOffsetX, textOffsetY, getWidth(), getHeight(), juce::Justification::centred, false);
    }

    KSTabButton::KSTabButton (juce::Button::Listener* listener, const juce::String& name) : juce::ToggleButton (juce::String())
    {
        if (listener != nullptr)
            addListener (listener);
        setButtonText (name);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void KSTabButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
    {
        const float alpha = isHighlighted ? 0.75f : 1.0f;
        // An unselected tab gets no fill or frame, so whatever is behind shows through around its
        // text.
        if (getToggleState())
        {
            g.setColour (juce::Colour (0xff1e1e1e).withMultipliedAlpha (alpha));
            g.fillRect (getLocalBounds());
            g.setColour (juce::Colour (0xff4b4b4b).withMultipliedAlpha (alpha));
            g.drawRect (getLocalBounds().toFloat(), 1.0f);
        }
        g.setColour (juce::Colour (0xffdedede).withMultipliedAlpha (alpha));
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
    }

    namespace
    {
        template <typename Call>
        void passToTop (juce::Component& self, const juce::MouseEvent& e, Call call)
        {
            auto* top = self.getTopLevelComponent();
            // A component that is itself the top level must stop here: its own handler would be
            // called again and recurse without end.
            if (top != nullptr && top != &self)
                call (*top, e.getEventRelativeTo (top));
        }
    }

    void MouseTransparentComponent::mouseDown (const juce::MouseEvent& e)
    {
        passToTop (*this, e, [] (juce::Component& top, const juce::MouseEvent& m) { top.mouseDown (m); });
    }

    void MouseTransparentComponent::mouseDrag (const juce::MouseEvent& e)
    {
        passToTop (*this, e, [] (juce::Component& top, const juce::MouseEvent& m) { top.mouseDrag (m); });
    }

    void MouseTransparentComponent::mouseUp (const juce::MouseEvent& e)
    {
        passToTop (*this, e, [] (juce::Component& top, const juce::MouseEvent& m) { top.mouseUp (m); });
    }
}
