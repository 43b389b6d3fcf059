/*
 * Turns a recipe name beginning with "riff" into a callable that draws one frame of a picture.
 * KSRiffPictures::find matches the name, reads the number after the colon and binds it into a
 * lambda that forwards to a drawing function in KSRiffArt. Those functions derive their measures
 * from the frame rectangle, so one recipe serves several sizes. Pictures with a rest and a lit
 * state choose their colours by whether the frame number is 0, while glyphs, cursors and lane
 * glyphs ignore it. The cursors reuse the icon shapes, so changing an icon can change a cursor
 * too.
 */
#include "tools/KSRiffPictures.h"

#include "tools/KSPagePictures.h"

namespace KSRiffArt
{
    using Frame = juce::Rectangle<float>;

    // Packed as alpha, red, green, blue; both are opaque.
    const juce::Colour restGrey (0xff8c8c8c), activeBlue (0xff00b0ec);

    // Rounded ends reach half the width beyond a path's end points, so a stroked line is slightly
    // longer than its coordinates.
    juce::PathStrokeType stroke (float w)
    {
        return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    // Glyphs drawn on notes and in the ruler: white on transparent, centred in the frame.
    void glyph (juce::Graphics& g, Frame f, int kind)
    {
        // s is half the glyph's size and w the bar or line width. Both follow the frame's width
        // alone: 20 pixels give s = 6 and w = 2. The floor of 1.5 keeps lines visible in very
        // small frames.
        g.setColour (juce::Colours::white);
        const auto c = f.getCentre();
        const float s = f.getWidth() * 0.3f;
        const float w = juce::jmax (1.5f, f.getWidth() * 0.1f);
        juce::Path p;
        switch (kind)
        {
            case 0: p.addEllipse (c.x - s, c.y - s, s * 2.0f, s * 2.0f); g.fillPath (p); break;
            case 1: p.addTriangle (c.x - s, c.y - s * 0.7f, c.x + s, c.y - s * 0.7f, c.x, c.y + s); g.fillPath (p); break;
            case 2:
                p.startNewSubPath (c.x, c.y - s); p.lineTo (c.x + s, c.y); p.lineTo (c.x, c.y + s); p.lineTo (c.x - s, c.y);
                p.closeSubPath(); g.fillPath (p); break;
            case 3:
                g.fillRect (c.x - s * 0.7f, c.y - s, w, s * 2.0f);
                g.fillRect (c.x + s * 0.7f - w, c.y - s, w, s * 2.0f);
                break;
            case 4:
                // A chevron pointing right, then an upright bar; kind 7 is the mirrored order,
                // with the bar first and the chevron pointing left.
                p.startNewSubPath (c.x - s, c.y - s); p.lineTo (c.x, c.y); p.lineTo (c.x - s, c.y + s);
                g.strokePath (p, stroke (w));
                g.fillRect (c.x + s * 0.5f, c.y - s * 0.6f, w, s * 1.2f);
                break;
            case 5:
                g.fillRect (c.x - s, c.y - s * 0.6f, w, s * 1.2f);
                g.drawEllipse (c.x - s * 0.2f, c.y - s * 0.6f, s * 1.2f, s * 1.2f, w);
                break;
            case 6:
                // y grows downwards, so this line runs along the bottom, climbs at the centre and
                // leaves along the top.
                p.startNewSubPath (c.x - s, c.y + s * 0.6f); p.lineTo (c.x, c.y + s * 0.6f); p.lineTo (c.x, c.y - s * 0.6f);
                p.lineTo (c.x + s, c.y - s * 0.6f);
                g.strokePath (p, stroke (w));
                break;
            case 7:
                g.fillRect (c.x - s, c.y - s * 0.6f, w, s * 1.2f);
                p.startNewSubPath (c.x + s, c.y - s); p.lineTo (c.x, c.y); p.lineTo (c.x + s, c.y + s);
                g.strokePath (p, stroke (w));
                break;
            case 9:
                p.startNewSubPath (c.x - s * 0.5f, c.y - s); p.lineTo (c.x + s * 0.5f, c.y); p.lineTo (c.x - s * 0.5f, c.y + s);
                g.strokePath (p, stroke (w));
                break;
            // Takes kind 8 and numbers outside the list, so an unknown number still gives a
            // visible picture: a triangle pointing right.
            default: p.addTriangle (c.x - s * 0.7f, c.y - s, c.x - s * 0.7f, c.y + s, c.x + s, c.y); g.fillPath (p); break;
        }
    }

    // Every frame other than 0 is blue, so further frames look the same as frame 1.
    juce::Colour stateColour (int frame) { return frame == 0 ? restGrey : activeBlue; }

    // Appends a triangle to the path and leaves the filling to the caller. (dx, dy) must have
    // length one, or the head is scaled with it. The base lies s behind the tip and reaches 0.6 s
    // to each side: pointing up (0, -1) with s = 10, the corners are 10 below the tip and 6 to its
    // left and right.
    void arrowHead (juce::Path& p, juce::Point<float> tip, float dx, float dy, float s)
    {
        p.addTriangle (tip.x, tip.y, tip.x - dx * s - dy * s * 0.6f, tip.y - dy * s + dx * s * 0.6f,
                       tip.x - dx * s + dy * s * 0.6f, tip.y - dy * s - dx * s * 0.6f);
    }

    // Tool and menu icons: one shape per id, grey or blue by frame.
    void iconIn (juce::Graphics& g, Frame f, juce::Colour colour, int kind)
    {
        // The colour stays set on the context after the call, and cursor relies on that for its
        // plus sign. A kind outside 0 to 20 draws nothing. Sizes follow the width: 50 pixels give
        // s = 14 and w = 3.
        g.setColour (colour);
        const auto c = f.getCentre();
        const float s = f.getWidth() * 0.28f;
        const float w = juce::jmax (2.0f, f.getWidth() * 0.06f);
        juce::Path p;
        switch (kind)
        {
            case 0: // pointer
                p.startNewSubPath (c.x - s * 0.6f, c.y - s); p.lineTo (c.x + s * 0.6f, c.y + s * 0.2f);
                p.lineTo (c.x, c.y + s * 0.2f); p.lineTo (c.x - s * 0.6f, c.y + s); p.closeSubPath(); g.fillPath (p); break;
            case 1: // four arrows
                g.fillRect (c.x - w * 0.5f, c.y - s, w, s * 2.0f); g.fillRect (c.x - s, c.y - w * 0.5f, s * 2.0f, w);
                // The tips stand w beyond the bar ends, 0.34 of the width from the centre, so the
                // whole cross fits a square frame.
                arrowHead (p, { c.x, c.y - s - w }, 0, -1, s * 0.4f); arrowHead (p, { c.x, c.y + s + w }, 0, 1, s * 0.4f);
                arrowHead (p, { c.x - s - w, c.y }, -1, 0, s * 0.4f); arrowHead (p, { c.x + s + w, c.y }, 1, 0, s * 0.4f);
                g.fillPath (p); break;
            case 2: // pencil
                p.startNewSubPath (c.x - s, c.y + s); p.lineTo (c.x + s * 0.7f, c.y - s * 0.7f);
                g.strokePath (p, stroke (w * 2.0f)); break;
            case 3: // tag with a cross
                g.drawRoundedRectangle (c.x - s, c.y - s * 0.6f, s * 2.0f, s * 1.2f, s * 0.2f, w);
                // Each startNewSubPath lifts the pen; without the second one the two strokes would
                // be joined by an extra line.
                p.startNewSubPath (c.x - s * 0.3f, c.y - s * 0.3f); p.lineTo (c.x + s * 0.3f, c.y + s * 0.3f);
                p.startNewSubPath (c.x + s * 0.3f, c.y - s * 0.3f); p.lineTo (c.x - s * 0.3f, c.y + s * 0.3f);
                g.strokePath (p, stroke (w)); break;
            case 4: // page with a plus
                g.drawRect (c.x - s * 0.7f, c.y - s, s * 1.4f, s * 2.0f, w);
                g.fillRect (c.x - s * 0.4f, c.y - w * 0.5f, s * 0.8f, w); g.fillRect (c.x - w * 0.5f, c.y - s * 0.4f, w, s * 0.8f); break;
            case 5: // scissors
                g.drawEllipse (c.x - s, c.y + s * 0.3f, s * 0.7f, s * 0.7f, w);
                g.drawEllipse (c.x + s * 0.3f, c.y + s * 0.3f, s * 0.7f, s * 0.7f, w);
                // Each blade starts at the top of one ring and runs to the opposite upper corner,
                // so the two cross.
                p.startNewSubPath (c.x - s * 0.5f, c.y + s * 0.3f); p.lineTo (c.x + s * 0.6f, c.y - s);
                p.startNewSubPath (c.x + s * 0.5f, c.y + s * 0.3f); p.lineTo (c.x - s * 0.6f, c.y - s);
                g.strokePath (p, stroke (w)); break;
            case 6: // glue bottle
                g.fillRoundedRectangle (c.x - s * 0.5f, c.y - s * 0.3f, s, s * 1.3f, s * 0.2f);
                g.fillRect (c.x - s * 0.15f, c.y - s, s * 0.3f, s * 0.7f); break;
            case 7: // plectrum with strum lines
                p.startNewSubPath (c.x - s * 0.6f, c.y - s * 0.6f); p.quadraticTo (c.x, c.y - s, c.x + s * 0.6f, c.y - s * 0.6f);
                p.lineTo (c.x, c.y + s * 0.6f); p.closeSubPath(); g.fillPath (p);
                g.fillRect (c.x - s, c.y + s * 0.8f, s * 2.0f, w * 0.7f); break;
            case 8: // counter-clockwise arrow
            case 9: // clockwise arrow
            {
                const bool cw = kind == 9;
                // Arc angles are radians clockwise from twelve o'clock. The two directions are
                // mirror images: the arc ends at 1.2 on the right or -1.2 on the left. The head
                // points down on both sides and covers that end, so its position must move along
                // with the angles.
                p.addCentredArc (c.x, c.y, s * 0.8f, s * 0.8f, 0.0f, cw ? -2.2f : 2.2f, cw ? 1.2f : -1.2f, true);
                g.strokePath (p, stroke (w));
                juce::Path head;
                arrowHead (head, { cw ? c.x + s * 0.8f : c.x - s * 0.8f, c.y - s * 0.05f }, 0, 1, s * 0.45f);
                g.fillPath (head);
                break;
            }
            case 10: // stacked pages
                g.drawRect (c.x - s * 0.8f, c.y - s * 0.8f, s * 1.2f, s * 1.4f, w);
                // Filled and drawn second, so the front page hides the outline behind it where
                // they overlap.
                g.fillRect (c.x - s * 0.3f, c.y - s * 0.4f, s * 1.2f, s * 1.4f); break;
            case 11: // clipboard
                g.drawRect (c.x - s * 0.7f, c.y - s * 0.8f, s * 1.4f, s * 1.8f, w);
                g.fillRect (c.x - s * 0.35f, c.y - s, s * 0.7f, s * 0.4f); break;
            case 12: // bin
                g.fillRect (c.x - s * 0.8f, c.y - s * 0.8f, s * 1.6f, w);
                p.startNewSubPath (c.x - s * 0.6f, c.y - s * 0.5f); p.lineTo (c.x - s * 0.45f, c.y + s);
                p.lineTo (c.x + s * 0.45f, c.y + s); p.lineTo (c.x + s * 0.6f, c.y - s * 0.5f); p.closeSubPath();
                g.strokePath (p, stroke (w)); break;
            case 13: // blank page
                g.drawRect (c.x - s * 0.7f, c.y - s, s * 1.4f, s * 2.0f, w); break;
            case 14: // four squares
                // i % 2 picks the column and i / 2 the row. Squares of 0.9 s at a pitch of 1.1 s
                // leave a gap of 0.2 s and fill 2 s in all.
                for (int i = 0; i < 4; ++i)
                    g.fillRect (c.x - s + (float) (i % 2) * s * 1.1f, c.y - s + (float) (i / 2) * s * 1.1f, s * 0.9f, s * 0.9f);
                break;
            case 15: // two linked diamonds
                for (int i = 0; i < 2; ++i)
                {
                    // The centres are 0.9 s apart but each diamond is s wide, so they overlap by
                    // 0.1 s and look linked.
                    const float x = c.x - s * 0.45f + (float) i * s * 0.9f;
                    p.startNewSubPath (x, c.y - s * 0.5f); p.lineTo (x + s * 0.5f, c.y); p.lineTo (x, c.y + s * 0.5f);
                    p.lineTo (x - s * 0.5f, c.y); p.closeSubPath();
                }
                g.strokePath (p, stroke (w)); break;
            case 16: // waves
                for (int i = 0; i < 3; ++i)
                {
                    const float y = c.y - s * 0.6f + (float) i * s * 0.6f;
                    p.startNewSubPath (c.x - s, y);
                    p.cubicTo (c.x - s * 0.5f, y - s * 0.4f, c.x + s * 0.5f, y + s * 0.4f, c.x + s, y);
                }
                g.strokePath (p, stroke (w)); break;
            case 17: // two overlapping squares
                g.drawRect (c.x - s, c.y - s, s * 1.3f, s * 1.3f, w);
                g.drawRect (c.x - s * 0.3f, c.y - s * 0.3f, s * 1.3f, s * 1.3f, w); break;
            case 18: // circular arrows
                // The second arc is the first turned by 3.1 radians, about half a turn, which
                // leaves small gaps near the top and bottom.
                p.addCentredArc (c.x, c.y, s * 0.8f, s * 0.8f, 0.0f, 0.3f, 2.8f, true);
                p.addCentredArc (c.x, c.y, s * 0.8f, s * 0.8f, 0.0f, 3.4f, 5.9f, true);
                g.strokePath (p, stroke (w)); break;
            case 19: // arrows pointing right
            case 20: // arrows pointing left
            {
                // Multiplying each horizontal offset by dir mirrors the picture, so both kinds
                // share one set of coordinates.
                const float dir = kind == 19 ? 1.0f : -1.0f;
                for (int i = 0; i < 2; ++i)
                {
                    const float x = c.x + dir * ((float) i * s * 0.8f - s * 0.3f);
                    p.startNewSubPath (x - dir * s * 0.4f, c.y - s * 0.6f); p.lineTo (x + dir * s * 0.2f, c.y);
                    p.lineTo (x - dir * s * 0.4f, c.y + s * 0.6f);
                }
                g.strokePath (p, stroke (w)); break;
            }
            default: break;
        }
    }

    void icon (juce::Graphics& g, Frame f, int frame, int kind) { iconIn (g, f, stateColour (frame), kind); }

    // Tool cursors: a white shape over a dark copy one pixel down and right, so it shows on any map.
    void cursor (juce::Graphics& g, Frame f, int kind)
    {
        // Draws the whole shape in one colour, moved by offset. It runs twice, and the dark pass
        // must come first or it would cover the white one.
        const auto draw = [&] (juce::Colour colour, float offset) {
            const auto r = f.translated (offset, offset);
            switch (kind)
            {
                case 21: iconIn (g, r, colour, 1); break;
                case 22:
                    // drawDotText is given no colour, so the colour has to be set on the context
                    // beforehand.
                    g.setColour (colour);
                    KSPagePictures::drawDotText (g, "M", r.getCentre(), r.getWidth() / 12.0f);
                    break;
                case 23: iconIn (g, r, colour, 2); break;
                case 24: iconIn (g, r, colour, 3); break;
                case 25:
                    // The pointer gets the left 70 percent of the frame. As iconIn sizes by width,
                    // it also shrinks to 70 percent, which leaves room for the plus sign.
                    iconIn (g, r.withTrimmedRight (r.getWidth() * 0.3f), colour, 0);
                    // The plus sign uses the colour iconIn has just set. Both bars are a quarter
                    // of the width long and 2 pixels thick, centred 0.175 of the width from the
                    // right edge. In a 40 pixel frame the flat bar runs from 28 to 38 and the
                    // upright one from 32 to 34.
                    g.fillRect (r.getRight() - r.getWidth() * 0.3f, r.getCentreY() - 1.0f, r.getWidth() * 0.25f, 2.0f);
                    g.fillRect (r.getRight() - r.getWidth() * 0.175f - 1.0f, r.getCentreY() - r.getWidth() * 0.125f, 2.0f, r.getWidth() * 0.25f);
                    break;
                case 26: iconIn (g, r, colour, 5); break;
                case 27: iconIn (g, r, colour, 6); break;
                // Any other number ends here and shows the plectrum.
                default: iconIn (g, r, colour, 7); break;
            }
        };
        draw (juce::Colour (0xc0000000), 1.0f);
        draw (juce::Colours::white, 0.0f);
    }

    // Controller-lane side glyphs: white on transparent.
    void laneGlyph (juce::Graphics& g, Frame f, int kind)
    {
        g.setColour (juce::Colours::white);
        const auto c = f.getCentre();
        const float s = f.getWidth() * 0.3f;
        const float w = juce::jmax (2.0f, f.getWidth() * 0.07f);
        switch (kind)
        {
            case 0: KSPagePictures::drawDotText (g, "VEL", c, f.getWidth() / 24.0f); break;
            case 1: KSPagePictures::drawDotText (g, "FX", c, f.getWidth() / 14.0f); break;
            case 2:
            {
                // An arrow pointing up on the left and one pointing down on the right, each a
                // triangle with a bar as its shaft.
                juce::Path p;
                p.addTriangle (c.x - s * 0.6f, c.y - s, c.x - s, c.y - s * 0.3f, c.x - s * 0.2f, c.y - s * 0.3f);
                p.addTriangle (c.x + s * 0.6f, c.y + s, c.x + s, c.y + s * 0.3f, c.x + s * 0.2f, c.y + s * 0.3f);
                p.addRectangle (c.x - s * 0.6f - w * 0.5f, c.y - s * 0.3f, w, s);
                p.addRectangle (c.x + s * 0.6f - w * 0.5f, c.y - s * 0.7f, w, s);
                g.fillPath (p);
                break;
            }
            default:
                // Other kinds get a wide bar above one half as long.
                g.fillRect (c.x - s, c.y - s * 0.5f, s * 2.0f, w);
                g.fillRect (c.x - s * 0.5f, c.y + s * 0.4f, s, w);
                break;
        }
    }

    // The top pane's background: a dark stage with a faint band behind the
    // neck. No frets or strings: the pane slides under the instrument view as
    // the page's width changes, so any drawn here would stand beside the
    // view's own strings and the frets a click plays.
    void topPane (juce::Graphics& g, Frame f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2c2e33), f.getTopLeft(), juce::Colour (0xff16171a),
                                                 f.getBottomLeft(), false));
        g.fillRect (f);
        // The band covers 30 to 72 percent of the height, for example 30 to 72 in a pane 100
        // pixels high.
        const float neckTop = f.getY() + f.getHeight() * 0.3f, neckHeight = f.getHeight() * 0.42f;
        // White at alpha 0x18, about 9 percent, so the gradient still shows through.
        g.setColour (juce::Colour (0x18ffffff));
        g.fillRect (f.getX(), neckTop, f.getWidth(), neckHeight);
    }

    // The piano roll's two toggles: linked dots, and a palette of the string colours.
    void connectNotes (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (stateColour (frame));
        const auto c = f.getCentre();
        const float s = f.getWidth() * 0.28f;
        juce::Path p;
        p.startNewSubPath (c.x - s, c.y + s * 0.5f); p.lineTo (c.x, c.y - s * 0.4f); p.lineTo (c.x + s, c.y + s * 0.2f);
        g.strokePath (p, stroke (juce::jmax (2.0f, f.getWidth() * 0.05f)));
        // These are the three corners of the line above, written out again; moving a corner means
        // changing both places.
        for (auto pt : { juce::Point<float> (c.x - s, c.y + s * 0.5f), { c.x, c.y - s * 0.4f }, { c.x + s, c.y + s * 0.2f } })
            g.fillEllipse (pt.x - s * 0.25f, pt.y - s * 0.25f, s * 0.5f, s * 0.5f);
    }

    void noteColour (juce::Graphics& g, Frame f, int frame)
    {
        const juce::uint32 strings[] { 0xff4256b0, 0xff4c7eb0, 0xff6ab04c, 0xffb09c4c, 0xffa66a4c, 0xffec4c42 };
        const auto c = f.getCentre();
        const float s = f.getWidth() * 0.3f;
        g.setColour (stateColour (frame));
        g.drawEllipse (c.x - s, c.y - s, s * 2.0f, s * 2.0f, juce::jmax (2.0f, f.getWidth() * 0.05f));
        for (int i = 0; i < 6; ++i)
        {
            // The first dot sits at three o'clock and the others follow clockwise, 60 degrees
            // apart. Neighbouring centres are 0.55 s apart and the dots 0.4 s wide, so they do not
            // touch, and they reach 0.75 s, inside the ring.
            const float a = juce::MathConstants<float>::twoPi * (float) i / 6.0f;
            g.setColour (juce::Colour (strings[i]).withMultipliedBrightness (frame == 0 ? 0.7f : 1.0f));
            g.fillEllipse (c.x + std::cos (a) * s * 0.55f - s * 0.2f, c.y + std::sin (a) * s * 0.55f - s * 0.2f, s * 0.4f, s * 0.4f);
        }
    }
}

namespace KSRiffArt
{
    // A controller preset's shape from its point list (ticks as fractions of
    // the range): steps for the stair presets, smooth joins for the curves.
    void ccPreset (juce::Graphics& g, Frame f, int frame, int kind)
    {
        // Points run from left to right with y = 1 at the top. A list must not be empty, since its
        // first and last points are read without a check.
        struct Shape
        {
            bool stair;
            std::vector<juce::Point<float>> points;
        };
        static const Shape shapes[7] {
            { true, { { 0.0f, 0.0f }, { 0.02f, 1.0f }, { 1.0f, 0.0f } } },
            { true, { { 0.0f, 0.0f }, { 0.25f, 1.0f }, { 1.0f, 0.0f } } },
            { true, { { 0.0f, 0.0f }, { 0.25f, 1.0f }, { 0.5f, 0.0f }, { 0.75f, 0.5f }, { 1.0f, 0.0f } } },
            { false, { { 0.0f, 0.0f }, { 0.25f, 1.0f }, { 0.75f, 1.0f }, { 1.0f, 0.0f } } },
            { false, { { 0.0f, 0.0f }, { 0.0625f, 1.0f }, { 1.0f, 1.0f }, { 1.03125f, 0.0f } } },
            { false, { { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 0.125f, 1.0f }, { 0.25f, 0.0f } } },
            { false, { { 0.0f, 0.0f }, { 0.125f, 1.0f }, { 0.25f, 1.0f }, { 0.375f, 0.0f } } },
        };
        // A number outside 0 to 6 takes the nearest preset instead of reading past the table.
        const auto& shape = shapes[juce::jlimit (0, 6, kind)];
        const auto area = f.reduced (f.getWidth() * 0.18f, f.getHeight() * 0.26f);
        // Dividing by the last x stretches each shape over the full width: kind 5 ends at 0.25, so
        // its point at 0.125 lands in the middle, and kind 4, ending at 1.03125, stays inside. The
        // test avoids dividing by zero.
        const float span = shape.points.back().x > 0.0f ? shape.points.back().x : 1.0f;
        const auto at = [&] (juce::Point<float> p) {
            return juce::Point<float> (area.getX() + p.x / span * area.getWidth(), area.getBottom() - p.y * area.getHeight());
        };
        juce::Path path;
        path.startNewSubPath (at (shape.points.front()));
        for (size_t i = 1; i < shape.points.size(); ++i)
        {
            const auto a = at (shape.points[i - 1]), b = at (shape.points[i]);
            if (shape.stair)
            {
                // Holds the old level until the next point's x, then jumps. Kind 0 stays at 0 for
                // 2 percent of the width, jumps to 1 and drops back at the right edge.
                path.lineTo (b.x, a.y);
                path.lineTo (b);
            }
            else
            {
                // The control point lies at the target height, 30 percent of the way across, so
                // the curve moves quickly at first and then levels off. Two points of equal height
                // give a straight line, and two with the same x, as at the start of kind 5, a
                // vertical one.
                path.quadraticTo (a.x + (b.x - a.x) * 0.3f, b.y, b.x, b.y);
            }
        }
        g.setColour (stateColour (frame));
        g.strokePath (path, stroke (juce::jmax (2.0f, f.getWidth() * 0.05f)));
    }

    // The lane visibility toggle: an eye, open and lit when on.
    void laneToggle (juce::Graphics& g, Frame f, int frame)
    {
        const auto c = f.getCentre();
        // w is half the eye's width. A quadratic curve reaches only half as far as its control
        // point, so lids aimed at 1.6 h peak at 0.8 h, which leaves room for the pupil of radius
        // 0.55 h.
        const float w = f.getWidth() * 0.42f, h = w * 0.6f;
        juce::Path eye;
        eye.startNewSubPath (c.x - w, c.y);
        eye.quadraticTo (c.x, c.y - h * 1.6f, c.x + w, c.y);
        eye.quadraticTo (c.x, c.y + h * 1.6f, c.x - w, c.y);
        eye.closeSubPath();
        // Has its own pair of greys instead of stateColour; the pupil is drawn only in the lit
        // state.
        g.setColour (frame == 0 ? juce::Colour (0xff5a5a5a) : juce::Colour (0xffececec));
        g.strokePath (eye, stroke (juce::jmax (1.5f, f.getWidth() * 0.06f)));
        if (frame != 0)
            g.fillEllipse (c.x - h * 0.55f, c.y - h * 0.55f, h * 1.1f, h * 1.1f);
    }
}

// Numbered recipes are matched by a prefix that includes the colon, the others by their whole
// name, so the order of the tests does not matter. The number is not checked here; each drawing
// function decides what an unlisted one gives.
std::optional<KSRiffPictures::Recipe> KSRiffPictures::find (const juce::String& name)
{
    // "riffIcon:12" gives 12. A name without a colon, or with no digits after it, gives 0, so
    // "riffGlyph:" draws the circle of kind 0. The lambdas capture the number by value because
    // they are called after this function has returned.
    const auto kind = name.fromFirstOccurrenceOf (":", false, false).getIntValue();
    if (name.startsWith ("riffGlyph:"))
        return Recipe ([kind] (juce::Graphics& g, juce::Rectangle<float> f, int) { KSRiffArt::glyph (g, f, kind); });
    if (name.startsWith ("riffIcon:"))
        return Recipe ([kind] (juce::Graphics& g, juce::Rectangle<float> f, int frame) { KSRiffArt::icon (g, f, frame, kind); });
    if (name.startsWith ("riffCursor:"))
        return Recipe ([kind] (juce::Graphics& g, juce::Rectangle<float> f, int) { KSRiffArt::cursor (g, f, kind); });
    if (name.startsWith ("riffLane:"))
        return Recipe ([kind] (juce::Graphics& g, juce::Rectangle<float> f, int) { KSRiffArt::laneGlyph (g, f, kind); });
    if (name == "riffTopPane")
        return Recipe ([] (juce::Graphics& g, juce::Rectangle<float> f, int) { KSRiffArt::topPane (g, f); });
    if (name == "riffConnectNotes")
        return Recipe ([] (juce::Graphics& g, juce::Rectangle<float> f, int frame) { KSRiffArt::connectNotes (g, f, frame); });
    if (name.startsWith ("riffCCPreset:"))
        return Recipe ([kind] (juce::Graphics& g, juce::Rectangle<float> f, int frame) { KSRiffArt::ccPreset (g, f, frame, kind); });
    if (name == "riffLaneToggle")
        return Recipe ([] (juce::Graphics& g, juce::Rectangle<float> f, int frame) { KSRiffArt::laneToggle (g, f, frame); });
    if (name == "riffNoteColour")
        return Recipe ([] (juce::Graphics& g, juce::Rectangle<float> f, int frame) { KSRiffArt::noteColour (g, f, frame); });
    // An empty result means the name is not one of these recipes, which differs from a known
    // recipe that draws nothing.
    return std::nullopt;
}
