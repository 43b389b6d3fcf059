/*
 * Draws notes, row strips, glows and labels while keeping the costly parts for reuse. A note
 * picture is made by fillNote(), which fills plain rectangles and takes its rounded corners from
 * drawCorner(), whose small pictures are cut from the outline of buildElementOutline().
 * NoteRowStrip gathers such pictures and trails for one row between begin() and finish(), and
 * finish() records which pixels the next begin() must clear. The caches are emptied whole when
 * they reach a limit, so references into them are short-lived. LabelLayoutCache holds layouts for
 * one font at a time and drops them when the font changes.
 */
#include "ui/riff/views/NoteShapeCache.h"

#include "ui/riff/views/RiffMapBase.h"

#include <cmath>
#include <cstring>

size_t NoteShapeCache::CornerKeyHash::operator() (const CornerKey& k) const noexcept
{
    size_t h = k.body;
    h = h * 1000003u ^ k.border;
    // Code takes bits 0 to 2, width (at most 8) bits 3 to 6 and the scale the bits above. Code 2,
    // width 8 and scale 2.0 give 2 + 64 + 25600 = 25666.
    h = h * 1000003u ^ (size_t) (k.code | (k.width << 3) | (k.scaleHundredths << 7));
    return h;
}

// The label comes last, so the string comparison runs only when all the plain values match.
bool NoteShapeCache::LookKey::operator== (const LookKey& o) const noexcept
{
    const auto& a = look;
    const auto& b = o.look;
    return scale == o.scale && a.width == b.width && a.height == b.height && a.leftCode == b.leftCode && a.rightCode == b.rightCode
           && a.body == b.body && a.border == b.border && a.labelColour == b.labelColour && a.label == b.label;
}

size_t NoteShapeCache::LookKeyHash::operator() (const LookKey& k) const noexcept
{
    const auto& l = k.look;
    size_t h = l.body.getARGB();
    h = h * 1000003u ^ l.border.getARGB();
    h = h * 1000003u ^ l.labelColour.getARGB();
    // Fields keep to their own bits for widths below 4096 and heights below 1024. Larger ones
    // overlap, which costs collisions but no wrong match, since operator== compares the real
    // values.
    h = h * 1000003u ^ (size_t) (l.width | (l.height << 12) | (l.leftCode << 22) | (l.rightCode << 25) | (k.scale << 28));
    h = h * 1000003u ^ (size_t) l.label.hashCode64();
    return h;
}

// Angles run clockwise from the top, so each arc here goes backwards, in the counter-clockwise
// order the outline needs. T0 runs from (7, 0) to (0, 7) and T2 from (14, 7) to (7, 0).
ElementShapes::ElementShapes()
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const auto make = [] (juce::Point<float> centre, juce::Point<float> from, float fromAngle, float toAngle) {
        juce::Path arc;
        arc.startNewSubPath (from);
        arc.addCentredArc (centre.x, centre.y, 7.0f, 7.0f, 0.0f, fromAngle, toAngle, false);
        // The arc is added as short straight segments, so the start and line points are the whole
        // curve.
        std::vector<juce::Point<float>> points;
        for (juce::Path::Iterator i (arc); i.next();)
            if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
                points.push_back ({ i.x1, i.y1 });
        return points;
    };
    templates[0] = make ({ 7, 7 }, { 7, 0 }, 2.0f * pi, 1.5f * pi);
    templates[1] = make ({ 7, 0 }, { 0, 0 }, 1.5f * pi, pi);
    templates[2] = make ({ 7, 7 }, { 14, 7 }, 0.5f * pi, 0.0f);
    templates[3] = make ({ 0, 0 }, { 0, 7 }, pi, 0.5f * pi);
}

void buildElementOutline (const ElementShapes& shapes, int leftStyle, int rightStyle, juce::Path& out, float x, float y,
                          float w, float h)
{
    if (w <= 0.0f)
        return;
    const float l = x + 1.0f, t = y + 1.0f, r = x + w - 1.0f, b = y + h - 1.0f;
    bool started = false;
    // The first point opens a new sub-path, so shapes already in the path stay separate.
    const auto point = [&] (float px, float py) {
        if (started)
            out.lineTo (px, py);
        else
            out.startNewSubPath (px, py);
        started = true;
    };
    // Template n's points, each moved by (px, py), as straight segments.
    const auto templ = [&] (int n, float px, float py) {
        for (const auto& p : shapes.templates[(size_t) n])
            point (p.x + px, p.y + py);
    };
    // Counter-clockwise from the top-left: down the left side, along the bottom, up the right side.
    if (leftStyle == 0)
        templ (0, l, t);
    else
        point (l, t);
    if (leftStyle == 1)
    {
        point (l, b - 7.0f);
        templ (1, l, b - 7.0f);
    }
    else
        point (l, b);
    if (rightStyle == 3)
    {
        point (r - 7.0f, b);
        templ (3, r - 7.0f, b - 7.0f);
    }
    else
        point (r, b);
    if (rightStyle == 2)
    {
        point (r, t + 7.0f);
        // T2 occupies x 7 to 14 of its box, hence the shift by 14 where T3, which occupies 0 to 7,
        // needs only 7.
        templ (2, r - 14.0f, t);
    }
    else
        point (r, t);
    out.closeSubPath();
}

void NoteShapeCache::drawCorner (juce::Graphics& g, int code, int width, int x, int y, juce::Colour body, juce::Colour border)
{
    const float scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Scales that round to the same hundredth share a picture; 1.25 becomes 125.
    const CornerKey key { body.getARGB(), border.getARGB(), code, width, juce::roundToInt (scale * 100.0f) };
    auto found = corners.find (key);
    if (found == corners.end())
    {
        // Colours come from velocities, states and themes: few, but bounded all the same.
        if (corners.size() >= 1024)
            corners.clear();
        // The corner's 8 px box cut from a 16 x 16 note with only that corner rounded, at the device's scale.
        const bool right = code == 2 || code == 3, bottom = code == 1 || code == 3;
        // Rounded up so that a fractional size is not cut short: width 5 at scale 1.25 gives 7 x
        // 10 pixels.
        juce::Image picture (juce::Image::ARGB, (int) std::ceil ((float) width * scale), (int) std::ceil (8.0f * scale), true,
                             juce::SoftwareImageType());
        {
            juce::Graphics p (picture);
            // Moves the wanted corner into the picture before scaling. For code 3 at width 8 the
            // shift is (-8, -8), so the note's corner at (16, 16) lands on (8, 8); at width 5 a
            // right corner shows columns 11 to 16.
            p.addTransform (juce::AffineTransform::translation (right ? (float) (width - 16) : 0.0f, bottom ? -8.0f : 0.0f).scaled (scale));
            juce::Path outer;
            outer.addRoundedRectangle (0.0f, 0.0f, 16.0f, 16.0f, 8.0f, 8.0f, code == 0, code == 2, code == 1, code == 3);
            p.setColour (border);
            p.fillPath (outer);
            // The body inside the 1 px border follows the radius-7 templates.
            static const ElementShapes shapes;
            juce::Path inner;
            // The corner codes double as outline styles, with 4 for the side that stays square.
            // The radius 7 curve inset by 1 shares its centre, (8, 8) for the top-left, with the
            // outer radius 8, so the ring keeps an even width.
            buildElementOutline (shapes, right ? 4 : code, right ? code : 4, inner, 0.0f, 0.0f, 16.0f, 16.0f);
            p.setColour (body);
            p.fillPath (inner);
        }
        found = corners.emplace (key, std::move (picture)).first;
    }
    g.setColour (body); // an image is drawn at the current colour's opacity
    g.drawImageTransformed (found->second, juce::AffineTransform::scale (1.0f / scale).translated ((float) x, (float) y));
}

// Splits the note into a middle part and up to two side columns, each a corner picture plus a
// rectangle for the rest of the height. Nothing overlaps, and only sides on the note's own edge
// get a border, so no line shows at the seams.
void NoteShapeCache::fillNote (juce::Graphics& g, juce::Rectangle<int> area, int leftCode, int rightCode, juce::Colour body, juce::Colour border)
{
    if (area.isEmpty())
        return;
    const int w = area.getWidth(), h = area.getHeight();
    const int x0 = area.getX(), x1 = area.getRight(), y0 = area.getY(), y1 = area.getBottom();
    // A rounded corner needs its 8 px of height; two share a narrow note's width.
    const bool roundLeft = (leftCode == 0 || leftCode == 1) && h >= 8;
    const bool roundRight = (rightCode == 2 || rightCode == 3) && h >= 8;
    // With both sides rounded, width 11 gives columns of 5 and 5 and a middle of 1. Width 1 gives
    // 0 and 0, and the middle then draws the whole note square.
    const int cl = roundLeft ? std::min (8, roundRight ? w / 2 : w) : 0;
    const int cr = roundRight ? std::min (8, roundLeft ? w / 2 : w) : 0;

    // A part of the shape: border colour, then the body inside the sides on the shape's edge.
    const auto framed = [&] (juce::Rectangle<int> r, bool left, bool right, bool top, bool bottom) {
        if (r.isEmpty())
            return;
        g.setColour (border);
        g.fillRect (r);
        // A part too thin for its borders stays entirely in the border colour.
        const auto inner = r.withTrimmedLeft (left ? 1 : 0).withTrimmedRight (right ? 1 : 0).withTrimmedTop (top ? 1 : 0).withTrimmedBottom (bottom ? 1 : 0);
        if (! inner.isEmpty())
        {
            g.setColour (body);
            g.fillRect (inner);
        }
    };

    framed ({ x0 + cl, y0, w - cl - cr, h }, cl == 0, cr == 0, true, true);
    if (cl > 0)
    {
        const bool top = leftCode == 0;
        drawCorner (g, leftCode, cl, x0, top ? y0 : y1 - 8, body, border);
        // Fills the column beyond the corner: at height 20 with a rounded top, the 12 px below it
        // with a bottom border. At height 8 nothing is left and framed() returns.
        framed ({ x0, top ? y0 + 8 : y0, cl, h - 8 }, true, false, ! top, top);
    }
    if (cr > 0)
    {
        const bool top = rightCode == 2;
        drawCorner (g, rightCode, cr, x1 - cr, top ? y0 : y1 - 8, body, border);
        framed ({ x1 - cr, top ? y0 + 8 : y0, cr, h - 8 }, false, true, ! top, top);
    }
}

// The returned reference lasts until a later call empties the cache. drawLabel is not part of the
// key, so whatever it draws must depend on the look and scale alone; otherwise a kept picture
// would show an old result.
const juce::Image& NoteShapeCache::notePicture (const Look& look, int scale, const std::function<void (juce::Graphics&, const Look&)>& drawLabel)
{
    LookKey key { look, scale };
    auto found = pictures.find (key);
    if (found != pictures.end())
        return found->second;
    // A few hundred looks fill a map; a flood of new ones (every width while zooming) starts afresh.
    if (pictures.size() >= 2048 || picturePixels > (size_t) 4 << 20)
    {
        pictures.clear();
        picturePixels = 0;
    }
    juce::Image picture (juce::Image::ARGB, look.width * scale, look.height * scale, true, juce::SoftwareImageType());
    {
        juce::Graphics p (picture);
        p.addTransform (juce::AffineTransform::scale ((float) scale));
        fillNote (p, { 0, 0, look.width, look.height }, look.leftCode, look.rightCode, look.body, look.border);
        p.setColour (look.labelColour);
        drawLabel (p, look);
    }
    // Counted before the picture is moved into the map, as a moved-from image has no size.
    picturePixels += (size_t) (picture.getWidth() * picture.getHeight());
    return pictures.emplace (std::move (key), std::move (picture)).first->second;
}

//==============================================================================
void NoteRowStrip::begin (juce::Rectangle<int> rowArea, int deviceScale)
{
    area = rowArea;
    scale = std::max (1, deviceScale);
    // Left starts at the right edge and right at the left edge, so the first min and max set the
    // span and an untouched row is seen as empty.
    usedLeft = area.getRight();
    usedRight = area.getX();
    const int w = area.getWidth() * scale, h = area.getHeight() * scale;
    if (w <= 0 || h <= 0)
        return;
    if (strip.getWidth() < w || strip.getHeight() < h)
    {
        // The strip only grows, in each direction separately, so rows of changing size do not
        // reallocate it each time. A new image starts clear, so nothing is dirty.
        strip = juce::Image (juce::Image::ARGB, std::max (w, strip.getWidth()), std::max (h, strip.getHeight()), true, juce::SoftwareImageType());
        dirty = {};
    }
    // Only what the last row laid down needs clearing.
    if (! dirty.isEmpty())
    {
        // Leftover pixels would show through, since trails and pictures blend with what is already
        // there.
        const juce::Image::BitmapData data (strip, juce::Image::BitmapData::writeOnly);
        for (int y = dirty.getY(); y < dirty.getBottom(); ++y)
            std::memset (data.getPixelPointer (dirty.getX(), y), 0, (size_t) dirty.getWidth() * (size_t) data.pixelStride);
    }
    dirty = {};
}

void NoteRowStrip::addTrail (juce::Range<int> xs, juce::Colour colour)
{
    // Map coordinates cut to the row: with a row from 100 and scale 2, a trail from 90 to 130
    // becomes 100 to 130, which is 60 strip pixels from column 0.
    const int x0 = std::max (xs.getStart(), area.getX()), x1 = std::min (xs.getEnd(), area.getRight());
    if (x0 >= x1 || area.isEmpty())
        return;
    usedLeft = std::min (usedLeft, x0);
    usedRight = std::max (usedRight, x1);
    const juce::Image::BitmapData data (strip, juce::Image::BitmapData::readWrite);
    const auto pixel = colour.getPixelARGB();
    for (int y = 0; y < area.getHeight() * scale; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer ((x0 - area.getX()) * scale, y));
        for (int i = (x1 - x0) * scale; --i >= 0; ++p)
        {
            if (p->getNativeARGB() == 0)
                *p = pixel; // over nothing: the colour itself
            else
                p->blend (pixel);
        }
    }
}

void NoteRowStrip::addPicture (const juce::Image& picture, int x, int y)
{
    // In strip pixels: the part of the picture inside the row.
    const juce::Rectangle<int> target ((x - area.getX()) * scale, (y - area.getY()) * scale, picture.getWidth(), picture.getHeight());
    const auto shown = target.getIntersection ({ 0, 0, area.getWidth() * scale, area.getHeight() * scale });
    if (shown.isEmpty())
        return;
    // The left edge rounds down and the right edge up, so partly covered columns count: strip
    // pixels 20 to 35 at scale 2 mark columns 10 to 18 of the row.
    usedLeft = std::min (usedLeft, area.getX() + shown.getX() / scale);
    usedRight = std::max (usedRight, area.getX() + (shown.getRight() + scale - 1) / scale);
    const juce::Image::BitmapData to (strip, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    for (int y = shown.getY(); y < shown.getBottom(); ++y)
    {
        auto* d = reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (shown.getX(), y));
        // Where the row cuts the picture's left or top, reading starts that far into the picture.
        const auto* s = reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (shown.getX() - target.getX(), y - target.getY()));
        for (int i = shown.getWidth(); --i >= 0; ++d, ++s)
        {
            const auto alpha = s->getAlpha();
            if (alpha == 255)
                *d = *s;
            else if (alpha != 0)
                d->blend (*s);
        }
    }
}

// Marking the full width makes finish() draw the whole row and the next begin() clear it. The
// image can be larger than the row, so callers must keep to the row's own size.
juce::Image& NoteRowStrip::pixels()
{
    usedLeft = area.getX();
    usedRight = area.getRight();
    return strip;
}

void NoteRowStrip::finish (juce::Graphics& g)
{
    if (usedLeft >= usedRight)
        return;
    // Kept in strip pixels and over the full height, ready for the next begin().
    dirty = { (usedLeft - area.getX()) * scale, 0, (usedRight - usedLeft) * scale, area.getHeight() * scale };
    juce::Graphics::ScopedSaveState state (g);
    // Limits the draw to the columns in use, as the strip may reach beyond them and beyond the
    // row.
    g.reduceClipRegion (area.withLeft (usedLeft).withRight (usedRight));
    g.setOpacity (1.0f);
    g.drawImageTransformed (strip, juce::AffineTransform::scale (1.0f / (float) scale).translated ((float) area.getX(), (float) area.getY()));
    // An empty span, so a second finish() without a new row draws nothing.
    usedLeft = usedRight = 0;
}

//==============================================================================
void GlowEffect::drawForPath (juce::Graphics& g, const juce::DropShadow& shadow, juce::Rectangle<int> area, bool fillCentre)
{
    const auto colour = shadow.colour;
    juce::ColourGradient cg (colour, 0, 0, colour.withAlpha ((juce::uint8) 0), 0, 0, false);
    // Alpha falls with the square of the distance left to the outer edge: for a colour of alpha
    // 100, i = 0.55 puts alpha 30 at position 0.45.
    for (float i = 0.05f; i < 1.0f; i += 0.1f)
        cg.addColour (1.0 - i, colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * i * i))));

    // For radius 8 the inner rectangle is inset by 4 and the fade is 12 wide, so the glow reaches
    // 8 px beyond the area and 4 px into it.
    const float radiusInset = (float) shadow.radius / 2.0f;
    const float expanded = (float) shadow.radius + radiusInset;
    const auto inner = area.toFloat().reduced (radiusInset) + shadow.offset.toFloat();

    // Takes the full-colour point (cx, cy) and the transparent point (ex, ey) as fractions of the
    // section's rectangle.
    const auto section = [&g, &cg] (juce::Rectangle<float> a, bool corner, float cx, float cy, float ex, float ey) {
        cg.point1 = a.getRelativePoint (cx, cy);
        cg.point2 = a.getRelativePoint (ex, ey);
        cg.isRadial = corner;
        g.setGradientFill (cg);
        g.fillRect (a);
    };

    auto r = inner.expanded (expanded);
    // The order matters: each removal shrinks what remains, so the corners have to be cut off
    // before the rest of a strip is painted as a side. What is left of r at the end is the inner
    // rectangle.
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
    // While the flag is set the markers keep their old centres. The flag is read through its
    // pointer at each call, so it must outlive the list.
    if (hold != nullptr && *hold)
        return;
    for (auto& m : markers)
    {
        const auto span = map.getRowBounds (53 + m.stringIndex);
        // A whole number, rounded down for odd spans: a row from 20 to 45 has its centre at 32.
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
    // The first offset is the start of the text and each later one the end of a glyph: offsets 0,
    // 7, 14, 20 give right edges 7, 14, 20.
    for (int i = 1; i < offsets.size(); ++i)
        layout.rightEdges.add (offsets.getUnchecked (i));
    return layouts.emplace (text, std::move (layout)).first->second;
}

bool LabelLayoutCache::fits (const juce::Font& f, const juce::String& text, float width)
{
    if (text.isEmpty())
        return true;
    // Layouts belong to one font, so switching between two fonts from call to call lays every
    // label out again.
    if (f != font)
    {
        layouts.clear();
        font = f;
    }
    const auto& layout = layoutFor (text);
    // The same limit as in drawCentredLeft(), so the two agree: a last edge of 20 fits a width of
    // 19 but not 18.5.
    return ! layout.rightEdges.isEmpty() && ! (layout.rightEdges.getLast() > width + 1.0f);
}

void LabelLayoutCache::drawCentredLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    auto& context = g.getInternalContext();
    // The font comes from the graphics context, so it must be set there before the call.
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
    // Stops at the shortest of the three lists, so no index runs past its end. With edges 7, 14,
    // 20 and a width of 12 only one glyph is kept, and the label is not drawn at all.
    while (kept < layout.rightEdges.size() && kept < layout.glyphs.getNumGlyphs() && kept < layout.glyphNumbers.size() && ! (layout.rightEdges.getUnchecked (kept) > limit))
        ++kept;
    if (kept == 0 || kept < layout.glyphs.getNumGlyphs())
        return;

    // The framework's left and vertically centred justification, step by step.
    const auto box = layout.glyphs.getBoundingBox (0, kept, true);
    float dx = area.getX(), dy = area.getY();
    dx -= box.getX();
    // The layout's baseline is at 0, so the box top is normally negative. An area at y 100 and 20
    // high with a box from -9 and 12 high gives 100 + 4 + 9 = 113 for the baseline.
    dy += (area.getHeight() - box.getHeight()) * 0.5f - box.getY();
    for (int i = 0; i < kept; ++i)
    {
        auto& glyph = layout.glyphs.getGlyph (i);
        // Spaces have already moved the glyphs after them, so they need no drawing.
        if (! glyph.isWhitespace())
            context.drawGlyph (layout.glyphNumbers.getUnchecked (i), juce::AffineTransform::translation (glyph.getLeft() + dx, glyph.getBaselineY() + dy));
    }
}
