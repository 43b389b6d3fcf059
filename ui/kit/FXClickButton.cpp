/*
 * Draws four kinds of button from filmstrip pictures, with painted shapes as a fallback for the
 * text button. The constructors of the first three share one setup step that registers the
 * listener and sets the cursor, while the image button calls its handler itself. Painting picks a
 * frame from the pressed, hovered or toggled state, and the click and text buttons also ask which
 * look-and-feel is in force. Listeners and handlers are held by plain pointer, so they must stay
 * valid while the button can be clicked.
 */
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSCursors.h"

#include "ui/kit/KSLookAndFeelWhite.h"

#include <typeinfo>

namespace FXButtonLook
{
    constexpr juce::uint32 whiteHighlightFill = 0xffd0f0fa, whiteHighlightOutline = 0xff00b0ec;
    constexpr juce::uint32 flatFill = 0xfff6f6f6, accent = 0xff00b0ec;
    constexpr juce::uint32 framedHoverOutline = 0xff5a5a5a, framedOutline = 0xff787878;
    constexpr float flatCorner = 3.0f, framedCorner = 10.0f;
    constexpr int urlTextIndent = 6;

    // The white look exactly, not a look derived from it.
    bool isWhiteLook (const juce::Component& c)
    {
        // typeid on a reference gives the object's real type, so a subclass of the white look does
        // not match. getLookAndFeel also finds a look inherited from a parent component.
        return typeid (c.getLookAndFeel()) == typeid (KSLookAndFeelWhite);
    }

    void prepare (juce::Button& b, juce::Button::Listener* listener)
    {
        if (listener != nullptr)
            b.addListener (listener);
        setKitCursor (b, juce::MouseCursor::PointingHandCursor);
    }
}

//==============================================================================
FXClickButton::FXClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize)
    : juce::Button (juce::String()), KSImageControl (imageData, imageSize)
{
    FXButtonLook::prepare (*this, listener);
}

FXClickButton::~FXClickButton() = default;

void FXClickButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace FXButtonLook;
    const int w = getWidth(), h = getHeight();
    g.setOpacity (isEnabled() ? 1.0f : KSFilmstrip::disabledOpacity);

    // The early return keeps the frame drawing below from being reached with an invalid picture.
    if (! image.isValid())
    {
        KSFilmstrip::drawHoverOverlay (g, w, h);
        return;
    }

    const int frame = down ? 1 : 0;
    if (isWhiteLook (*this))
    {
        // The highlight is painted before the frame, so the picture stays on top of it.
        if (highlighted)
        {
            g.setColour (juce::Colour (whiteHighlightFill));
            g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, flatCorner);
            g.setColour (juce::Colour (whiteHighlightOutline));
            // A line one pixel thick centred half a pixel in covers exactly the outermost pixel,
            // so it stays sharp and is not clipped.
            g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, flatCorner, 1.0f);
        }
        KSFilmstrip::drawFrame (g, image, frame, 2, w, h);
        return;
    }

    if (! highlighted)
    {
        KSFilmstrip::drawFrame (g, image, frame, 2, w, h);
    }
    else if (useHoverOverlay && overlayBehindImage)
    {
        // The order decides the look: here the overlay lies behind the picture and shows through
        // its transparent parts, while the next branch lays it on top.
        KSFilmstrip::drawHoverOverlay (g, w, h);
        KSFilmstrip::drawFrame (g, image, frame, 2, w, h);
    }
    else if (useHoverOverlay)
    {
        KSFilmstrip::drawFrame (g, image, frame, 2, w, h);
        KSFilmstrip::drawHoverOverlay (g, w, h);
    }
    else
    {
        // Replaces the opacity set at the start, so the picture's own opacity is the hover sign
        // when the overlay is off.
        g.setOpacity (KSFilmstrip::hoverOpacity);
        KSFilmstrip::drawFrame (g, image, frame, 2, w, h);
    }
}

//==============================================================================
FXClickTextButton::FXClickTextButton (juce::Button::Listener* listener, const void* imageData, int imageSize)
    : juce::TextButton (juce::String()), image (KSImageCache::getFromMemory (imageData, imageSize))
{
    FXButtonLook::prepare (*this, listener);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

FXClickTextButton::~FXClickTextButton()
{
    // The button does not own the shared look, so it lets go of it before the base class is torn
    // down.
    setLookAndFeel (nullptr);
}

// Paints in two stages: a background chosen in the order picture, no background, flat, framed, and
// then the text over whichever was drawn.
void FXClickTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace FXButtonLook;
    const int w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;

    if (image.isValid())
    {
        // The ratio tells how many frames the picture holds, at about two button heights per
        // frame. A picture 80 high on a button 20 high gives 4, so it has two frames. With a ratio
        // outside 2 to 7 no picture is drawn, but the text still is.
        switch (KSFilmstrip::heightRatio (image, h))
        {
            case 2:
            case 3:
                if (highlighted)
                    KSFilmstrip::drawHoverOverlay (g, w, h);
                KSFilmstrip::drawFrame (g, image, 0, 1, w, h);
                break;
            case 4:
            case 5:
                if (highlighted)
                    KSFilmstrip::drawHoverOverlay (g, w, h);
                KSFilmstrip::drawFrame (g, image, down ? 1 : 0, 2, w, h);
                break;
            case 6:
            // A three-frame picture has its own hover frame, so no overlay is added. Pressed wins
            // over hovered.
            case 7: KSFilmstrip::drawFrame (g, image, down ? 2 : (highlighted ? 1 : 0), 3, w, h); break;
            default: break;
        }
    }
    else if (noBackground)
    {
        if (highlighted)
            KSFilmstrip::drawHoverOverlay (g, w, h);
    }
    else if (frameStyle == 0)
    {
        if (down)
        {
            g.setColour (juce::Colour (flatFill));
            g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, flatCorner);
            g.setColour (juce::Colour (accent));
            // The inset of 1 is half the line's thickness, which keeps the whole outline inside
            // the button.
            g.drawRoundedRectangle (1.0f, 1.0f, fw - 2.0f, fh - 2.0f, flatCorner, 2.0f);
        }
        else
        {
            g.setColour (highlighted ? juce::Colours::white : juce::Colour (flatFill));
            g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, flatCorner);
        }
    }
    else
    {
        const juce::Rectangle<float> r (1.0f, 1.0f, fw - 2.0f, fh - 2.0f);
        if (down)
        {
            g.setColour (juce::Colour (accent));
            g.fillRoundedRectangle (r, framedCorner);
        }
        else
        {
            g.setColour (highlighted ? juce::Colours::white : juce::Colour (flatFill));
            g.fillRoundedRectangle (r, framedCorner);
            g.setColour (juce::Colour (highlighted ? framedHoverOutline : framedOutline));
            g.drawRoundedRectangle (r, framedCorner, 2.0f);
        }
    }

    const auto text = getButtonText();
    if (text.isEmpty())
        return;
    const auto font = getLookAndFeel().getTextButtonFont (*this, h);
    g.setFont (font);
    // While pressed under the white look, white wins even over a custom colour. Otherwise a custom
    // colour comes before the look's own.
    if (isWhiteLook (*this) && down)
        g.setColour (juce::Colours::white);
    else if (hasCustomTextColour)
        g.setColour (customTextColour);
    else
        g.setColour (getLookAndFeel().findColour (juce::TextButton::textColourOnId));

    if (keepTrailingStar && text.endsWithChar ('*'))
    {
        if (font.getStringWidthFloat (text) > fw)
        {
            // Reserves room for the star at the right edge: with a star 6 wide, s is 8, and on a
            // button 80 wide the rest of the text gets 72. The star is dropped from that text so
            // that it is not drawn twice, and an ellipsis can shorten only the rest.
            const int s = (int) (font.getStringWidthFloat ("*") + 2.0f);
            g.drawText (text.dropLastCharacters (1), 0, 0, w - s, h, juce::Justification::centred, true);
            g.drawText ("*", w - s, 0, s, h, juce::Justification::centred, false);
        }
        else
        {
            g.drawText (text, 0, 0, w, h, juce::Justification::centred, false);
        }
    }
    else if (getName().equalsIgnoreCase ("url"))
    {
        g.drawText (text, urlTextIndent, 0, w, h, juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText (text, 0, 0, w, h, juce::Justification::centred, false);
    }
}

//==============================================================================
FXRadioButton::FXRadioButton (juce::Button::Listener* listener, const void* imageData, int imageSize)
    : juce::ToggleButton (juce::String()), image (KSImageCache::getFromMemory (imageData, imageSize))
{
    FXButtonLook::prepare (*this, listener);
    // A juce::ToggleButton flips itself on a click by default. Turning that off leaves the state
    // to the owner, so clicking the page already shown cannot switch it off.
    setClickingTogglesState (false);
    setToggleState (false, juce::dontSendNotification);
}

FXRadioButton::~FXRadioButton() = default;

void FXRadioButton::paintButton (juce::Graphics& g, bool, bool)
{
    KSFilmstrip::drawFrame (g, image, getToggleState() ? 1 : 0, 2, getWidth(), getHeight());
}

//==============================================================================
FXImageButton::FXImageButton (juce::Button::Listener* handler, const void* imageData, int imageSize)
    : juce::Button (juce::String()), image (KSImageCache::getFromMemory (imageData, imageSize)), clickHandler (handler)
{
}

// The picture stays invalid until setImage supplies one.
FXImageButton::FXImageButton (juce::Button::Listener* handler) : juce::Button (juce::String()), clickHandler (handler) {}

FXImageButton::~FXImageButton() = default;

void FXImageButton::setImage (juce::Image newImage)
{
    image = newImage;
    repaint();
}

void FXImageButton::clicked()
{
    // Registering the same object with addListener as well would call it twice for each click.
    if (clickHandler != nullptr)
        clickHandler->buttonClicked (this);
}

void FXImageButton::paintButton (juce::Graphics& g, bool, bool)
{
    KSFilmstrip::drawFrame (g, image, 0, 1, getWidth(), getHeight());
}
