#include "ui/riff/views/NoteShapeCache.h"

#include "ui/riff/views/RiffMapBase.h"

#include <cmath>

namespace
{
    // Points of an arc about (cx, cy), angles clockwise from 12 o'clock,
    // one segment per 0.05 radians as the framework's arcs are flattened.
    std::vector<juce::Point<float>> arc (float cx, float cy, float r, float from, float to)
    {
        std::vector<juce::Point<float>> points;
        const float span = to - from;
        const int steps = juce::jmax (1, (int) std::ceil (std::abs (span) / 0.05f));
        for (int i = 0; i <= steps; ++i)
        {
            const float a = from + span * (float) i / (float) steps;
            points.push_back ({ cx + r * std::sin (a), cy - r * std::cos (a) });
        }
        return points;
    }

    constexpr float pi = juce::MathConstants<float>::pi;
}

NoteShapeCache::NoteShapeCache()
{
    corners[0] = arc (8, 8, 8, 1.5f * pi, 2.0f * pi);
    corners[1] = arc (8, 0, 8, pi, 1.5f * pi);
    corners[2] = arc (8, 8, 8, 0.0f, 0.5f * pi);
    corners[3] = arc (0, 0, 8, 0.5f * pi, pi);
    corners[4] = arc (7, 7, 7, 0.0f, -0.5f * pi);
    corners[5] = arc (7, 0, 7, 1.5f * pi, pi);
    corners[6] = arc (7, 7, 7, 0.5f * pi, 0.0f);
    corners[7] = arc (0, 0, 7, pi, 0.5f * pi);
    scratch.setUsingNonZeroWinding (true);
    scratch.preallocateSpace (144);
}

void NoteShapeCache::appendCorner (juce::Path& path, int corner, float dx, float dy, bool asLine) const
{
    const auto& points = corners[(size_t) juce::jlimit (0, 7, corner)];
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto p = points[i].translated (dx, dy);
        if (i == 0 && ! asLine)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
}

void NoteShapeCache::buildLinkedOutline (int prevCode, int nextCode, juce::Path& path, float x, float y, float w, float h) const
{
    if (prevCode == 1)
    {
        appendCorner (path, 1, x, y + h - 8.0f, false);
        path.lineTo (x, y);
    }
    else
    {
        appendCorner (path, 0, x, y, false);
    }
    if (nextCode == 2)
    {
        path.lineTo (x + w - 8.0f, y);
        appendCorner (path, 2, x + w - 16.0f, y, true);
        path.lineTo (x + w, y + h);
    }
    else
    {
        path.lineTo (x + w, y);
        path.lineTo (x + w, y + h - 8.0f);
        appendCorner (path, 3, x + w - 8.0f, y + h - 8.0f, true);
    }
    if (prevCode != 1)
        path.lineTo (x, y + h);
    path.closeSubPath();
}

void NoteShapeCache::fillBorderRing (juce::Graphics& g, float x, float y, float w, float h, int prevCode, int nextCode)
{
    if (w <= 0.0f)
        return;
    const float l = x + 1.0f, t = y + 1.0f, r = x + w - 1.0f, b = y + h - 1.0f;
    // Counter-clockwise: top-left, down the left side, along the bottom, up the right side.
    if (prevCode == 0)
        appendCorner (scratch, 4, l, t, false);
    else
        scratch.startNewSubPath (l, t);
    if (prevCode == 1)
    {
        scratch.lineTo (l, b - 7.0f);
        appendCorner (scratch, 5, l, b - 7.0f, true);
    }
    else
    {
        scratch.lineTo (l, b);
    }
    if (nextCode == 3)
    {
        scratch.lineTo (r - 7.0f, b);
        appendCorner (scratch, 7, r - 7.0f, b - 7.0f, true);
    }
    else
    {
        scratch.lineTo (r, b);
    }
    if (nextCode == 2)
    {
        scratch.lineTo (r, t + 7.0f);
        appendCorner (scratch, 6, r - 14.0f, t, true);
    }
    else
    {
        scratch.lineTo (r, t);
    }
    scratch.closeSubPath();
    g.fillPath (scratch);
}

//==============================================================================
void GlowEffect::drawForPath (juce::Graphics& g, const juce::DropShadow& shadow, juce::Rectangle<int> area, bool fillCentre)
{
    const auto colour = shadow.colour;
    juce::ColourGradient cg (colour, 0, 0, colour.withAlpha ((juce::uint8) 0), 0, 0, false);
    for (float i = 0.05f; i < 1.0f; i += 0.1f)
        cg.addColour (1.0 - i, colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * i * i))));

    const float radiusInset = (float) shadow.radius / 2.0f;
    const float expanded = (float) shadow.radius + radiusInset;
    const auto inner = area.toFloat().reduced (radiusInset) + shadow.offset.toFloat();

    const auto section = [&g, &cg] (juce::Rectangle<float> a, bool corner, float cx, float cy, float ex, float ey) {
        cg.point1 = a.getRelativePoint (cx, cy);
        cg.point2 = a.getRelativePoint (ex, ey);
        cg.isRadial = corner;
        g.setGradientFill (cg);
        g.fillRect (a);
    };

    auto r = inner.expanded (expanded);
    auto top = r.removeFromTop (expanded);
    auto bottom = r.removeFromBottom (expanded);
    section (top.removeFromLeft (expanded), true, 1.0f, 1.0f, 0, 1.0f);
    section (top.removeFromRight (expanded), true, 0, 1.0f, 1.0f, 1.0f);
    section (top, false, 0, 1.0f, 0, 0);
    section (bottom.removeFromLeft (expanded), true, 1.0f, 0, 0, 0);
    section (bottom.removeFromRight (expanded), true, 0, 0, 1.0f, 0);
    section (bottom, false, 0, 0, 0, 1.0f);
    section (r.removeFromLeft (expanded), false, 1.0f, 0, 0, 0);
    section (r.removeFromRight (expanded), false, 0, 0, 1.0f, 0);

    if (fillCentre)
    {
        g.setColour (colour);
        g.fillRect (inner);
    }
}

//==============================================================================
void RowMarkerList::updateCentres()
{
    if (hold != nullptr && *hold)
        return;
    for (auto& m : markers)
    {
        const auto span = map.getRowBounds (53 + m.stringIndex);
        m.centre = span.getStart() + (span.getEnd() - span.getStart()) / 2;
    }
}

//==============================================================================
LabelLayoutCache::Layout& LabelLayoutCache::layoutFor (const juce::String& text)
{
    auto found = layouts.find (text);
    if (found != layouts.end())
        return found->second;
    // Labels are few (frets, note names, marks); a flood of new ones starts afresh.
    if (layouts.size() >= 512)
        layouts.clear();
    Layout layout;
    layout.glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Array<float> offsets;
    font.getGlyphPositions (text, layout.glyphNumbers, offsets);
    for (int i = 1; i < offsets.size(); ++i)
        layout.rightEdges.add (offsets.getUnchecked (i));
    return layouts.emplace (text, std::move (layout)).first->second;
}

void LabelLayoutCache::drawCentredLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    auto& context = g.getInternalContext();
    const auto current = context.getFont();
    if (current != font)
    {
        layouts.clear();
        font = current;
    }
    auto& layout = layoutFor (text);

    // The glyphs the framework keeps: those before the first that ends past the width + 1.
    const float limit = area.getWidth() + 1.0f;
    int kept = 0;
    while (kept < layout.rightEdges.size() && kept < layout.glyphs.getNumGlyphs() && kept < layout.glyphNumbers.size() && ! (layout.rightEdges.getUnchecked (kept) > limit))
        ++kept;
    if (kept == 0)
        return;

    // The framework's left and vertically centred justification, step by step.
    const auto box = layout.glyphs.getBoundingBox (0, kept, true);
    float dx = area.getX(), dy = area.getY();
    dx -= box.getX();
    dy += (area.getHeight() - box.getHeight()) * 0.5f - box.getY();
    for (int i = 0; i < kept; ++i)
    {
        auto& glyph = layout.glyphs.getGlyph (i);
        if (! glyph.isWhitespace())
            context.drawGlyph (layout.glyphNumbers.getUnchecked (i), juce::AffineTransform::translation (glyph.getLeft() + dx, glyph.getBaselineY() + dy));
    }
}
