#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

// Note shapes on whole pixels: an opaque body with a 1 px border ring inside
// its edge, each side's corner square or rounded (radius 8). The straight
// parts are integer rectangles; a rounded corner is a small picture drawn
// once per corner, width, colour pair and pixel scale, so a note fills no
// path. Corner codes: left 0 top-rounded, 1 bottom-rounded; right
// 2 top-rounded, 3 bottom-rounded; 4 square on either side.
// The radius-7 corner templates T0..T3 (top-left, bottom-left, top-right,
// bottom-right), built once with the framework's arcs, each a point sequence
// its start included.
struct ElementShapes
{
    ElementShapes();
    std::array<std::vector<juce::Point<float>>, 4> templates;
};

// Appends one closed sub-path to `out`: the outline of a riff element inside
// its rectangle inset by one pixel. Left style 0 curves the top-left corner,
// 1 the bottom-left, 4 neither; right style 2 the top-right, 3 the
// bottom-right, 4 neither. Nothing for w <= 0.
void buildElementOutline (const ElementShapes& shapes, int leftStyle, int rightStyle, juce::Path& out, float x, float y,
                          float w, float h);

class NoteShapeCache
{
public:
    // `body` and `border` are opaque (the border already laid over the body).
    void fillNote (juce::Graphics& g, juce::Rectangle<int> area, int leftCode, int rightCode, juce::Colour body, juce::Colour border);

    // What a note looks like, label included, for the row strips below.
    struct Look
    {
        int width = 0, height = 0, leftCode = 4, rightCode = 4;
        juce::Colour body, border, labelColour;
        juce::String label;
    };
    // The look drawn once at `scale` device pixels per pixel and kept; `drawLabel`
    // draws the label into the new picture.
    const juce::Image& notePicture (const Look& look, int scale, const std::function<void (juce::Graphics&, const Look&)>& drawLabel);

private:
    struct CornerKey
    {
        juce::uint32 body, border;
        int code, width, scaleHundredths;
        bool operator== (const CornerKey& o) const noexcept
        {
            return body == o.body && border == o.border && code == o.code && width == o.width && scaleHundredths == o.scaleHundredths;
        }
    };
    struct CornerKeyHash
    {
        size_t operator() (const CornerKey& k) const noexcept;
    };
    struct LookKey
    {
        Look look;
        int scale;
        bool operator== (const LookKey& o) const noexcept;
    };
    struct LookKeyHash
    {
        size_t operator() (const LookKey& k) const noexcept;
    };

    void drawCorner (juce::Graphics& g, int code, int width, int x, int y, juce::Colour body, juce::Colour border);

    std::unordered_map<CornerKey, juce::Image, CornerKeyHash> corners;
    std::unordered_map<LookKey, juce::Image, LookKeyHash> pictures;
    size_t picturePixels = 0;
};

// One row of notes composed on whole device pixels: note pictures and
// translucent trails are laid into a strip image as the framework would
// draw them, and the strip is drawn once. Drawing hundreds of small images
// costs the framework a clip region each; copying their pixels costs little.
class NoteRowStrip
{
public:
    // Starts a row over `area` (map coordinates) at a whole device scale.
    void begin (juce::Rectangle<int> area, int scale);
    // A span of the row's full height laid over what is there.
    void addTrail (juce::Range<int> xs, juce::Colour colour);
    // A picture with its top-left corner at (x, y), laid over what is there.
    void addPicture (const juce::Image& picture, int x, int y);
    // Draws what the row holds and ends it.
    void finish (juce::Graphics& g);
    // The strip's device pixels (the row's top-left at 0, 0), for callers that
    // compose their own shapes there; the whole row then counts as drawn.
    juce::Image& pixels();

private:
    juce::Image strip;
    juce::Rectangle<int> area, dirty; // dirty: strip pixels the last row drew

    int scale = 1, usedLeft = 0, usedRight = 0;
};

// Left-justified one-line labels laid out once per text and font, then drawn
// on exactly the pixels the framework's drawText (text, area, centredLeft,
// false) gives where the text fits whole: the framework keys its own layout cache by the area too, so a
// map full of labels at different places lays every one out again.
class LabelLayoutCache
{
public:
    // Draws the text only when all of it fits the area: a cut label ("C#"
    // of "C#3", "1" of fret 12) would tell something else.
    void drawCentredLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);
    // Whether drawCentredLeft shows the text in that font at that width.
    bool fits (const juce::Font& font, const juce::String& text, float width);

private:
    struct Layout
    {
        juce::GlyphArrangement glyphs;  // the whole text at the origin
        juce::Array<int> glyphNumbers;
        juce::Array<float> rightEdges; // of each glyph, where the layout cuts the text
    };

    Layout& layoutFor (const juce::String& text);

    juce::Font font;
    std::unordered_map<juce::String, Layout> layouts;
};

// The glow of selected and playing elements, laid out as the framework's
// drop shadow of a rectangle.
namespace GlowEffect
{
    void drawForPath (juce::Graphics& g, const juce::DropShadow& shadow, juce::Rectangle<int> area, bool fillCentre);
}

class RiffMapBase;

// Markers at the centres of the string rows, recentred when a map resizes.
class RowMarkerList
{
public:
    struct Marker
    {
        int stringIndex = 0, centre = 0;
    };

    explicit RowMarkerList (RiffMapBase& map, const bool* hold = nullptr) : map (map), hold (hold) {}
    void updateCentres();

    std::vector<Marker> markers;

private:
    RiffMapBase& map;
    const bool* hold;
};
