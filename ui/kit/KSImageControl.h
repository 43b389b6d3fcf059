#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The process-wide holder of decoded embedded pictures. A picture is PNG data
// inside the program, handed around as (address, length); it is decoded the
// first time its address is asked for and kept until the process ends, so
// every widget built from the same data shares one image. (The framework's
// image cache drops unused images after a few seconds and would decode again.)
// Any thread.
class KSImageCache
{
public:
    // The decoded picture of the data; a null image for null or undecodable data.
    static juce::Image getFromMemory (const void* data, int size);

    // Decodes done so far in this process, and the pixels they produced.
    static int decodeCount();
    static juce::int64 decodedPixels();
};

// A widget's picture and the look of the text it draws over it. Always a
// second base of a juce::Component-derived widget. Setters do not repaint.
class KSImageControl
{
public:
    // Null data leaves the picture null.
    KSImageControl (const void* imageData, int imageSize);
    virtual ~KSImageControl() = default;

    void setImage (const juce::Image& newImage) { image = newImage; }
    void setTextOffset (int x, int y)
    {
        textOffsetX = x;
        textOffsetY = y;
    }
    void setTextColour (juce::Colour c) { textColour = c; }
    void setFont (const juce::Font& f) { font = f; }

    juce::Image image;
    juce::Font font { 11.0f, juce::Font::plain };
    juce::Colour textColour { 0xffffffff };
    int textOffsetX = 0, textOffsetY = 0;
    int justification = juce::Justification::centred;
};

// Conventions shared by the kit's picture widgets: 2x art, states as frames
// of a vertical filmstrip, the hover overlay and the dimmed looks.
namespace KSFilmstrip
{
    constexpr juce::uint32 hoverOverlayColour = 0x1affffff;
    constexpr float hoverOverlayCorner = 3.0f;
    constexpr float hoverOpacity = 0.75f;
    constexpr float disabledOpacity = 0.5f;

    // Picture height over widget height (whole-number division); 0 for a null picture or an empty widget.
    int heightRatio (const juce::Image& image, int widgetHeight);

    // Frame `frame` of `frameCount` equal vertical parts, scaled into (0, 0, w, h).
    void drawFrame (juce::Graphics& g, const juce::Image& image, int frame, int frameCount, int w, int h);

    // The faint white rounded rectangle over (0, 0, w, h).
    void drawHoverOverlay (juce::Graphics& g, int w, int h);
}

// Draws the whole picture with its top-left at (x, y) at half its pixel size
// (whole-number halves). A null picture draws nothing.
void drawImageHalfSize (juce::Graphics& g, int x, int y, const juce::Image& image);

// True when any code point lies in U+4E00..U+9FFF (CJK unified ideographs).
bool containsCJKIdeographs (const juce::String& text);
