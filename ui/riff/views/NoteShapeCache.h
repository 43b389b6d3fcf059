#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <unordered_map>
#include <vector>

// The corner paths of linked note shapes, built once per map, and a scratch
// path that keeps its storage between notes. Corner codes: 0 top-left,
// 1 bottom-left, 2 top-right, 3 bottom-right (radius 8, clockwise); 4..7 the
// same corners at radius 7 traced the other way (the border ring's inside).
class NoteShapeCache
{
public:
    NoteShapeCache();

    // Appends a corner shifted by (dx, dy): its first point starts a
    // sub-path (or continues with a line when `asLine`), the rest are lines.
    void appendCorner (juce::Path& path, int corner, float dx, float dy, bool asLine) const;
    // The body of a note linked on both sides (prevCode 0/1, nextCode 2/3).
    void buildLinkedOutline (int prevCode, int nextCode, juce::Path& path, float x, float y, float w, float h) const;
    // Appends the inset outline to the scratch path and fills it: a 1 px
    // ring that follows the body's shape. Code 4 means a square corner.
    void fillBorderRing (juce::Graphics& g, float x, float y, float w, float h, int prevCode, int nextCode);

    juce::Path scratch;

private:
    std::array<std::vector<juce::Point<float>>, 8> corners;
};

// Left-justified one-line labels laid out once per text and font, then drawn
// on exactly the pixels the framework's drawText (text, area, centredLeft,
// false) gives: the framework keys its own layout cache by the area too, so a
// map full of labels at different places lays every one out again.
class LabelLayoutCache
{
public:
    void drawCentredLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);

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
