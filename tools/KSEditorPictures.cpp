/*
 * Paints the editor's pictures in code, with plain JUCE shapes. find turns a name into a recipe:
 * fixed names come from a table, names of the form "kind:number" become lambdas that remember
 * their number, and the rest go to KSAmpPictures::find. A recipe is called with the graphics, the
 * rectangle to fill and a frame index, which picks a state such as lit, turned or swinging. The
 * neck and the strings take their geometry from KFGFretTables in view units and double it for the
 * 2x art, so they follow the tables when these change.
 */
#include "tools/KSEditorPictures.h"
#include "tools/KSAmpPictures.h"

#include "ui/instrument/KFGFretTables.h"

#include <cmath>
#include <map>

namespace
{
    using Frame = juce::Rectangle<float>;
    namespace FT = KFGFretTables;

    // The accent for lit buttons and the string marker. playModeOverlay repeats the same RGB with
    // its own alpha values, so a new accent has to be changed there too.
    const juce::Colour blue (0xff00b0ec);
    const juce::Colour grey (0xff8c8c8c);

    // A digit as seven segments, filling r: the large index marks of
    // pictures whose choice is behaviour.
    void drawDigit (juce::Graphics& g, juce::Rectangle<float> r, int digit)
    {
        // Bit k of an entry switches on parts[k] below. For digit 1 the entry is 0x06, binary 110,
        // so bits 1 and 2 light the two right-hand bars, b and c.
        static const int segments[10] { 0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f };
        const float t = r.getWidth() * 0.18f, w = r.getWidth(), h = r.getHeight(), x = r.getX(), y = r.getY();
        // The order has to stay a to g, because the index is the bit number in the table above.
        // The bars overlap at the corners, which doesn't show as long as the caller's colour is
        // opaque.
        const juce::Rectangle<float> parts[7] {
            { x, y, w, t },                      // a: top
            { x + w - t, y, t, h / 2 },          // b: upper right
            { x + w - t, y + h / 2, t, h / 2 },  // c: lower right
            { x, y + h - t, w, t },              // d: bottom
            { x, y + h / 2, t, h / 2 },          // e: lower left
            { x, y, t, h / 2 },                  // f: upper left
            { x, y + (h - t) / 2, w, t },        // g: middle
        };
        // The limit keeps the index inside the table: a digit below 0 draws as 0 and one above 9
        // draws as 9.
        const int bits = segments[juce::jlimit (0, 9, digit)];
        for (int k = 0; k < 7; ++k)
            if ((bits >> k) & 1)
                g.fillRect (parts[k]);
    }

    // The neck between boundaries 0 and 6 from the nut to the strings' end,
    // with the wires exactly where the tables leave gaps, and the inlays.
    void drawNeck (juce::Graphics& g, float s)
    {
        // One closed outline: out along boundary 0 from the nut, straight on to the strings' end,
        // then back along boundary 6 in reverse fret order. Running the second loop forwards would
        // make the outline cross itself.
        juce::Path neck;
        neck.startNewSubPath ((float) FT::fretStartX[0] * s, (float) FT::boundaries[0][0] * s);
        for (int f = 0; f < FT::fretCount; ++f)
            neck.lineTo ((float) FT::fretEndX[f] * s, (float) FT::boundaries[0][f] * s);
        // Past the last fret there are no more table entries, so the neck keeps that fret's height
        // up to x = 1107.
        neck.lineTo (1107.0f * s, (float) FT::boundaries[0][FT::fretCount - 1] * s);
        neck.lineTo (1107.0f * s, (float) FT::boundaries[6][FT::fretCount - 1] * s);
        for (int f = FT::fretCount - 1; f >= 0; --f)
            neck.lineTo ((float) FT::fretEndX[f] * s, (float) FT::boundaries[6][f] * s);
        neck.lineTo ((float) FT::fretStartX[0] * s, (float) FT::boundaries[6][0] * s);
        neck.closeSubPath();
        g.setColour (juce::Colour (0xff2e2019));
        g.fillPath (neck);

        g.setColour (juce::Colour (0xffe8e4da));
        // The nut lies in the 4 units left of the first fret's start, just outside the outline
        // filled above.
        g.fillRect ((float) (FT::fretStartX[0] - 4) * s, (float) FT::boundaries[0][0] * s, 4.0f * s,
                    (float) (FT::boundaries[6][0] - FT::boundaries[0][0]) * s); // the nut
        g.setColour (juce::Colour (0xffb4b4b4));
        // A wire fills the gap from the end of fret f to the start of fret f + 1. The loop stops
        // one short because the last fret has no right-hand neighbour to read.
        for (int f = 0; f + 1 < FT::fretCount; ++f)
        {
            // The edges may differ between the two frets, so the wire takes the outermost of both
            // and reaches across the neck at either side.
            const float top = (float) std::min (FT::boundaries[0][f], FT::boundaries[0][f + 1]);
            const float bottom = (float) std::max (FT::boundaries[6][f], FT::boundaries[6][f + 1]);
            g.fillRect ((float) FT::fretEndX[f] * s, top * s, (float) (FT::fretStartX[f + 1] - FT::fretEndX[f]) * s,
                        (bottom - top) * s);
        }

        g.setColour (juce::Colour (0xffd8d2c4));
        for (const int f : FT::inlayFrets)
        {
            const float cx = (float) (FT::fretStartX[f] + FT::fretEndX[f]) * 0.5f * s;
            const float top = (float) FT::boundaries[0][f], bottom = (float) FT::boundaries[6][f];
            const float r = 4.0f * s;
            // Index 12 gets two dots, at one third and two thirds of the neck's height there; the
            // others get one in the middle. With edges at 100 and 160 the pair sits at 120 and
            // 140.
            if (f == 12)
            {
                g.fillEllipse (cx - r, (top + (bottom - top) / 3.0f) * s - r, r * 2, r * 2);
                g.fillEllipse (cx - r, (top + (bottom - top) * 2.0f / 3.0f) * s - r, r * 2, r * 2);
            }
            else
            {
                g.fillEllipse (cx - r, (top + bottom) * 0.5f * s - r, r * 2, r * 2);
            }
        }
    }

    void editorBackground (juce::Graphics& g, Frame f, int)
    {
        // The numbers below are view units, and s turns them into art pixels: the stage from y =
        // 50 to 330 fills pixels 100 to 660. Everything is placed from the graphics origin and not
        // from f's corner, so the frame has to start at (0, 0).
        const float s = 2.0f;
        g.setColour (juce::Colour (0xff202125));
        g.fillRect (f);
        // The instrument's stage above the pages, and the top bar.
        g.setColour (juce::Colour (0xff2c2d32));
        g.fillRect (0.0f, 50.0f * s, f.getWidth(), 280.0f * s);
        g.setColour (juce::Colour (0xff17181b));
        g.fillRect (0.0f, 0.0f, f.getWidth(), 50.0f * s);
        g.setColour (juce::Colour (0xff3a3b40));
        g.fillRect (0.0f, 49.0f * s, f.getWidth(), 1.0f * s);
        // The body behind the strings' end, under the attack knobs.
        g.setColour (juce::Colour (0xff5a1c1c));
        // Covers x from 1000 to 1330, so the neck, which ends at 1107, reaches over the body's
        // left part.
        g.fillEllipse (1000.0f * s, 60.0f * s, 330.0f * s, 260.0f * s);
        g.setColour (juce::Colour (0xff2a2a2a));
        g.fillRoundedRectangle (1090.0f * s, 160.0f * s, 24.0f * s, 95.0f * s, 4.0f * s); // bridge
        // The neck comes last so that its end lies on top of the body instead of being covered by
        // it.
        drawNeck (g, s);
    }

    // What stands over the body in both views: the neck with its frets and
    // inlays (the riff view has no body picture of its own: without it the
    // frets a click picks would not show there), then the pickups and the
    // bridge plate on the body's right end.
    void instrumentOverlay (juce::Graphics& g, Frame, int)
    {
        const float s = 2.0f;
        // The neck has to come before the pickups: it runs on to x = 1107, past both of them, and
        // would paint over them if it were drawn later.
        drawNeck (g, s);
        g.setColour (juce::Colour (0xff111111));
        g.fillRoundedRectangle (960.0f * s, 168.0f * s, 34.0f * s, 82.0f * s, 5.0f * s);
        g.fillRoundedRectangle (1030.0f * s, 168.0f * s, 34.0f * s, 82.0f * s, 5.0f * s);
        g.setColour (juce::Colour (0xff5c5c5c));
        // Six dots per pickup, 12 units apart. Their tops run from y = 176 to 236, which keeps
        // them inside the plates that span 168 to 250.
        for (int k = 0; k < 6; ++k)
        {
            g.fillEllipse ((970.0f) * s, (176.0f + 12.0f * (float) k) * s, 6.0f * s, 6.0f * s);
            g.fillEllipse ((1040.0f) * s, (176.0f + 12.0f * (float) k) * s, 6.0f * s, 6.0f * s);
        }
    }

    void pageGlyph (juce::Graphics& g, Frame f, int page, juce::Colour c)
    {
        // The margin comes from the width on all four sides. A button 100 wide leaves a glyph 48
        // wide, and a button that isn't square keeps the same margin above and below.
        const auto r = f.reduced (f.getWidth() * 0.26f);
        g.setColour (c);
        juce::Path p;
        switch (page)
        {
            case 0: // main: a guitar neck with three strings
                for (int k = 0; k < 3; ++k)
                    g.fillRect (r.getX(), r.getY() + r.getHeight() * (0.2f + 0.3f * (float) k), r.getWidth(), 2.0f);
                g.fillRect (r.getX(), r.getY(), 3.0f, r.getHeight());
                break;
            case 1: // riffer: two beamed notes
                g.fillEllipse (r.getX(), r.getBottom() - 8.0f, 10.0f, 8.0f);
                g.fillEllipse (r.getRight() - 10.0f, r.getBottom() - 10.0f, 10.0f, 8.0f);
                g.fillRect (r.getX() + 8.0f, r.getY() + 2.0f, 2.5f, r.getHeight() - 6.0f);
                g.fillRect (r.getRight() - 2.5f, r.getY(), 2.5f, r.getHeight() - 6.0f);
                g.fillRect (r.getX() + 8.0f, r.getY(), r.getWidth() - 8.0f, 4.0f);
                break;
            case 2: // strummer: an arrow sweeping down
                p.addArrow ({ r.getCentreX(), r.getY(), r.getCentreX(), r.getBottom() }, 3.0f, 10.0f, 8.0f);
                g.fillPath (p);
                break;
            case 3: // tab: six lines and a number block
                for (int k = 0; k < 6; ++k)
                    g.fillRect (r.getX(), r.getY() + r.getHeight() * (float) k / 5.0f, r.getWidth(), 1.5f);
                g.fillRect (r.getCentreX() - 3.0f, r.getCentreY() - 5.0f, 6.0f, 10.0f);
                break;
            case 4: // amp: a cabinet with a speaker
                g.drawRoundedRectangle (r, 3.0f, 2.5f);
                g.drawEllipse (r.reduced (r.getWidth() * 0.22f), 2.5f);
                break;
            case 5: // effects: three faders
                for (int k = 0; k < 3; ++k)
                {
                    const float x = r.getX() + r.getWidth() * (0.15f + 0.35f * (float) k);
                    g.fillRect (x, r.getY(), 2.0f, r.getHeight());
                    g.fillRect (x - 4.0f, r.getY() + r.getHeight() * (0.2f + 0.25f * (float) k), 10.0f, 5.0f);
                }
                break;
            case 6: // settings: a cog
                // The star's inner and outer radii, 0.32 and 0.5 of the width, make the teeth; the
                // hole is then painted over it in a second colour.
                p.addStar (r.getCentre(), 8, r.getWidth() * 0.32f, r.getWidth() * 0.5f);
                g.fillPath (p);
                g.setColour (juce::Colour (0xff303236));
                g.fillEllipse (r.withSizeKeepingCentre (r.getWidth() * 0.34f, r.getWidth() * 0.34f));
                break;
            // find refuses page numbers from 8 up, so page 7 is the one that lands here.
            default: // sample editor: a waveform
                p.startNewSubPath (r.getX(), r.getCentreY());
                // Odd points swing below the centre line and even ones above, and the swing
                // shrinks as k grows: point 1 lies 0.4 of the height below, point 8 only 0.05
                // above.
                for (int k = 1; k <= 8; ++k)
                    p.lineTo (r.getX() + r.getWidth() * (float) k / 8.0f,
                              r.getCentreY() + (k % 2 == 0 ? -1.0f : 1.0f) * r.getHeight() * 0.4f * (float) (9 - k) / 8.0f);
                g.strokePath (p, juce::PathStrokeType (2.5f));
                break;
        }
    }

    void pageButton (juce::Graphics& g, Frame f, int frame, int page)
    {
        // Frame 0 is the resting look, and any other frame is the lit one. The tile goes down
        // first because the glyph is drawn straight onto it.
        g.setColour (frame == 0 ? juce::Colour (0xff303236) : juce::Colour (0xff1d3f4d));
        g.fillRoundedRectangle (f.reduced (2.0f), 8.0f);
        pageGlyph (g, f, page, frame == 0 ? juce::Colour (0xffc8c8c8) : blue);
    }

    // A pickup picture with the library's number, large: neck, both, bridge, finger.
    void libraryEntry (juce::Graphics& g, Frame f, int frame, int library)
    {
        g.setColour (frame == 0 ? juce::Colour (0xff303236) : juce::Colour (0xff1d3f4d));
        g.fillRoundedRectangle (f.reduced (2.0f), 8.0f);
        g.setColour (frame == 0 ? juce::Colour (0xffdcdcdc) : blue);
        // The library index counts from 0 but the printed number from 1, so library 0 shows a 1.
        drawDigit (g, { f.getX() + 14.0f, f.getY() + 12.0f, 22.0f, 30.0f }, library + 1);
        const float x = f.getX() + 48.0f;
        for (int k = 0; k < 2; ++k)
        {
            const bool lit = library == 1 || library == k;
            g.setColour (lit ? juce::Colour (0xfff0c020) : juce::Colour (0xff5a5a5a));
            g.fillRoundedRectangle (x + 16.0f * (float) k, f.getY() + 10.0f, 10.0f, f.getHeight() - 20.0f, 3.0f);
        }
        if (library == 3)
        {
            g.setColour (juce::Colour (0xfff0c020));
            g.fillEllipse (x + 2.0f, f.getCentreY() - 8.0f, 24.0f, 16.0f); // a fingertip
        }
    }

    // The product's mark as strokes: Z U N O 3.
    void titleMark (juce::Graphics& g, Frame f, int)
    {
        // All sizes follow from the frame's height; the width only serves to centre the mark. A
        // height of 100 gives letters 70 high and 49 wide with gaps of 24.5.
        const float h = f.getHeight() * 0.7f, w = h * 0.7f, gap = h * 0.35f, y = f.getY() + (f.getHeight() - h) / 2;
        // Starts half of the total width, five letters and four gaps, left of the centre. With the
        // sizes above that total is 343.
        float x = f.getCentreX() - (5 * w + 4 * gap) / 2;
        juce::Path p;
        // Takes points in a unit box, (0, 0) at the top left and (1, 1) at the bottom right, and
        // adds them to the shared path. Each call also moves x on by a letter and a gap, so the
        // order of the calls is the order of the letters.
        auto glyph = [&] (std::initializer_list<juce::Point<float>> pts, bool closed) {
            bool first = true;
            for (auto pt : pts)
            {
                const juce::Point<float> q (x + pt.x * w, y + pt.y * h);
                if (first)
                    p.startNewSubPath (q);
                else
                    p.lineTo (q);
                first = false;
            }
            if (closed)
                p.closeSubPath();
            x += w + gap;
        };
        glyph ({ { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }, false);
        glyph ({ { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } }, false);
        glyph ({ { 0, 1 }, { 0, 0 }, { 1, 1 }, { 1, 0 } }, false);
        // This letter alone is closed, so its last corner is joined like the others instead of
        // ending in two loose strokes.
        glyph ({ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, true);
        // The middle bar runs in to 0.2 and back along itself, which keeps the whole figure one
        // unbroken line.
        glyph ({ { 0, 0 }, { 1, 0 }, { 1, 0.5f }, { 0.2f, 0.5f }, { 1, 0.5f }, { 1, 1 }, { 0, 1 } }, false);
        g.setColour (juce::Colour (0xffdcdcdc));
        g.strokePath (p, juce::PathStrokeType (h * 0.14f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
    }

    void riffBody (juce::Graphics& g, Frame f, int)
    {
        g.setColour (juce::Colour (0xff2c2d32));
        g.fillRect (f);
        g.setColour (juce::Colour (0xff2e2019));
        // The dark band takes the middle 40 percent of the height, with 30 percent left above and
        // below.
        g.fillRect (f.getX(), f.getY() + f.getHeight() * 0.3f, f.getWidth(), f.getHeight() * 0.4f);
    }

    // A tuning peg, turned by frame (tuning 0, -1, -2); the post mark sits at
    // the frame's centre, (14.5, 21.5) in the peg's own coordinates.
    void peg (juce::Graphics& g, Frame f, int frame, bool upperRow)
    {
        const auto c = f.getCentre();
        g.setColour (juce::Colour (0xffb8b8b0));
        // Each frame adds 0.35 radians, about 20 degrees. The key sits above the post in the upper
        // row and below it in the lower one, so the sign flips to make both swing to the left.
        const float angle = (upperRow ? -1.0f : 1.0f) * (0.35f * (float) frame);
        juce::Path key;
        key.addRoundedRectangle (c.x - 16.0f, c.y + (upperRow ? -40.0f : 8.0f), 32.0f, 32.0f, 10.0f);
        // Turning about the frame's centre carries the key around the post. The post is drawn
        // afterwards, so it stays put and covers the key's inner edge.
        key.applyTransform (juce::AffineTransform::rotation (angle, c.x, c.y));
        g.fillPath (key);
        g.setColour (juce::Colour (0xff6a6a64));
        g.fillEllipse (c.x - 9.0f, c.y - 9.0f, 18.0f, 18.0f);
        g.setColour (juce::Colour (0xffe0e0d8));
        g.fillEllipse (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f);
    }

    // A knob whose pointer turns from -135 to +135 degrees over 31 frames.
    void attackKnob (juce::Graphics& g, Frame f, int frame)
    {
        const auto c = f.getCentre();
        const float r = f.getWidth() * 0.42f;
        g.setColour (juce::Colour (0xff1b1b1d));
        g.fillEllipse (c.x - r, c.y - r, r * 2, r * 2);
        g.setColour (juce::Colour (0xff48484c));
        g.drawEllipse (c.x - r, c.y - r, r * 2, r * 2, 3.0f);
        // Frame 0 gives -135 degrees, frame 15 gives 0 and frame 30 gives +135. A different number
        // of frames needs a new divisor, the count less one.
        const float angle = juce::degreesToRadians (-135.0f + 270.0f * (float) frame / 30.0f);
        // The angle is measured clockwise from straight up, and y grows downwards, hence sine for
        // x and minus cosine for y. At frame 30 the tip ends up to the right and below the centre.
        const juce::Point<float> tip (c.x + std::sin (angle) * r * 0.8f, c.y - std::cos (angle) * r * 0.8f);
        g.setColour (juce::Colours::white);
        g.drawLine ({ c, tip }, 5.0f);
    }

    // The library frame of the instrument view: the number 1..4 large, one tint per library.
    void libraryFrame (juce::Graphics& g, Frame f, int frame)
    {
        const juce::Colour tints[] { juce::Colour (0xff2f6f8f), juce::Colour (0xff6f8f2f), juce::Colour (0xff8f5f2f),
                                     juce::Colour (0xff7f3f8f) };
        // The mask keeps the index within the four tints, so frame 4 would use the first one
        // again. The digit isn't wrapped and goes on counting.
        g.setColour (tints[frame & 3]);
        g.fillRoundedRectangle (f.reduced (4.0f), 12.0f);
        g.setColour (juce::Colours::white);
        drawDigit (g, f.withSizeKeepingCentre (40.0f, 64.0f), frame + 1);
    }

    void stringMarker (juce::Graphics& g, Frame f, int)
    {
        juce::Path p;
        // The tip is at the middle of the left edge, so the marker points left.
        p.addTriangle (f.getX() + 2.0f, f.getCentreY(), f.getRight() - 2.0f, f.getY() + 3.0f, f.getRight() - 2.0f,
                       f.getBottom() - 3.0f);
        g.setColour (blue);
        g.fillPath (p);
    }

    void headstock (juce::Graphics& g, Frame f, int)
    {
        juce::Path p;
        // The outline begins and ends on the right edge, at 30 and 70 percent of the height, and
        // widens towards the left. Two curves that meet near the left edge at mid-height round off
        // the far end.
        p.startNewSubPath (f.getRight(), f.getY() + f.getHeight() * 0.3f);
        p.lineTo (f.getX() + 30.0f, f.getY() + 8.0f);
        p.quadraticTo (f.getX(), f.getY() + 8.0f, f.getX() + 4.0f, f.getCentreY());
        p.quadraticTo (f.getX(), f.getBottom() - 8.0f, f.getX() + 30.0f, f.getBottom() - 8.0f);
        p.lineTo (f.getRight(), f.getY() + f.getHeight() * 0.7f);
        p.closeSubPath();
        g.setColour (juce::Colour (0xff4a3426));
        g.fillPath (p);
        g.setColour (juce::Colour (0xff6b4c37));
        g.strokePath (p, juce::PathStrokeType (3.0f));
    }

    void capo (juce::Graphics& g, Frame f, int)
    {
        g.setColour (juce::Colour (0xff9a9a9a));
        g.fillRoundedRectangle (f.reduced (4.0f, 2.0f), 8.0f);
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRoundedRectangle (f.reduced (9.0f, 10.0f), 4.0f);
    }

    void playModeOverlay (juce::Graphics& g, Frame f, int)
    {
        // Both colours are translucent, so what lies beneath stays visible: the fill covers about
        // 31 percent and the border 75 percent.
        g.setColour (juce::Colour (0x5000b0ec));
        g.fillRoundedRectangle (f.reduced (2.0f), 16.0f);
        g.setColour (juce::Colour (0xc000b0ec));
        g.drawRoundedRectangle (f.reduced (2.0f), 16.0f, 4.0f);
    }

    // Icons A..M: one hue each, so a rendering tells them apart.
    void articulationIcon (juce::Graphics& g, Frame f, int, int icon)
    {
        // Dividing by 13 spreads the icons evenly around the colour wheel. Icon 12 gets 0.92,
        // short of 1.0, where the hue would be back at icon 0's red. The divisor has to match the
        // limit in find.
        g.setColour (juce::Colour::fromHSV ((float) icon / 13.0f, 0.75f, 0.95f, 1.0f));
        g.fillEllipse (f.reduced (1.0f));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (f.reduced (1.0f), 1.5f);
    }

    // A string along its centre line; frames 1 and 2 swing 1 px (2 in the
    // art) up and down as a half sine, in opposite phase.
    void stringStrip (juce::Graphics& g, Frame f, int frame, int s)
    {
        // The strip's left edge, top and length in view units. s indexes the table directly,
        // without the limit that stringCentreAt applies, so it has to be a valid string number
        // already.
        const float x0 = (float) FT::stringStrips[s][0], top = (float) FT::stringStrips[s][1];
        const float length = (float) FT::stringStrips[s][2];
        // Thickness grows as s falls: string 5 is 2 pixels wide and string 0 is 4.5.
        const float thickness = 2.0f * (1.0f + 0.25f * (float) (5 - s));
        const float swing = frame == 0 ? 0.0f : (frame == 1 ? 2.0f : -2.0f);
        juce::Path p;
        // One point every 4 pixels lets the line follow the bends between the frets as well as the
        // swing.
        for (int px = 0; px <= (int) f.getWidth(); px += 4)
        {
            const float t = (float) px / f.getWidth();
            // Maps the pixel back to a place on the instrument, so that the strip shows the string
            // just where stringCentreAt puts it.
            const float viewX = x0 + t * length;
            // Subtracting the strip's top and doubling gives pixels within the frame. The sine is
            // 0 at the left end and falls back to 0 at the right, so the ends hold still while the
            // middle moves, down in frame 1 and up in frame 2.
            const float y = (KSEditorPictures::stringCentreAt (s, viewX) - top) * 2.0f
                            + swing * std::sin (juce::MathConstants<float>::pi * t);
            if (px == 0)
                p.startNewSubPath (f.getX() + (float) px, f.getY() + y);
            else
                p.lineTo (f.getX() + (float) px, f.getY() + y);
        }
        g.setColour (s < 3 ? juce::Colour (0xffd6c8a0) : juce::Colour (0xffe0e0e0));
        g.strokePath (p, juce::PathStrokeType (thickness));
    }

    void pickShape (juce::Graphics& g, Frame f, int)
    {
        const auto c = f.getCentre();
        const float r = f.getWidth() * 0.36f;
        juce::Path pick;
        // Three curves: a bulging top edge, then the two sides, which narrow to a rounded tip
        // below the centre.
        pick.startNewSubPath (c.x - r, c.y - r * 0.9f);
        pick.quadraticTo (c.x, c.y - r * 1.5f, c.x + r, c.y - r * 0.9f);
        pick.quadraticTo (c.x + r * 0.7f, c.y + r * 0.6f, c.x, c.y + r * 1.4f);
        pick.quadraticTo (c.x - r * 0.7f, c.y + r * 0.6f, c.x - r, c.y - r * 0.9f);
        pick.closeSubPath();
        g.setColour (juce::Colour (0xfff0b020));
        g.fillPath (pick);
        g.setColour (juce::Colour (0xff7a5200));
        g.strokePath (pick, juce::PathStrokeType (3.0f));
    }

    // Reads the number after the first colon. find calls it only after checking that nothing but
    // digits follows, so a sign or other text doesn't get this far.
    int argumentOf (const juce::String& name)
    {
        return name.fromFirstOccurrenceOf (":", false, false).getIntValue();
    }
}

// Gives the height of string s at x, both in view units, by joining the table's values at the
// middle of each fret with straight lines. It relies on the fret middles rising from left to
// right.
float KSEditorPictures::stringCentreAt (int s, float x)
{
    // An unknown string number falls back to the nearest real one instead of reading outside the
    // tables.
    s = juce::jlimit (0, FT::stringCount - 1, s);
    const auto centreX = [] (int f) { return (float) (FT::fretStartX[f] + FT::fretEndX[f]) * 0.5f; };
    // Left of the first fret's middle there is nothing to blend with, so the string stays level.
    if (x <= centreX (0))
        return (float) FT::centreLines[s][0];
    for (int f = 0; f + 1 < FT::fretCount; ++f)
        if (x <= centreX (f + 1))
        {
            // The first match is the right pair, since the earlier tests have shown that x lies
            // beyond centreX (f). With middles at 100 and 140 and heights of 50 and 54, x = 110
            // gives t = 0.25 and a height of 51.
            const float t = (x - centreX (f)) / (centreX (f + 1) - centreX (f));
            return (float) FT::centreLines[s][f] + t * (float) (FT::centreLines[s][f + 1] - FT::centreLines[s][f]);
        }
    // Beyond the last fret's middle the string keeps its last height, which also serves the
    // stretch over the body.
    return (float) FT::centreLines[s][FT::fretCount - 1];
}

// Looks a picture up in three steps: the fixed names, then the numbered kinds, then the amp page's
// pictures. The recipe is only returned here; nothing is drawn until the caller runs it.
std::optional<KSEditorPictures::Recipe> KSEditorPictures::find (const juce::String& name)
{
    // Built once, on the first call. A function can stand here directly if it takes just graphics,
    // frame and frame index; one that needs a further number has to go through a lambda below.
    static const std::map<juce::String, Recipe> plain {
        { "editorBackground", editorBackground }, { "instrumentOverlay", instrumentOverlay },
        { "titleMark", titleMark },               { "riffBody", riffBody },
        { "attackKnob", attackKnob },             { "libraryFrame", libraryFrame },
        { "stringMarker", stringMarker },         { "headstock", headstock },
        { "capo", capo },                         { "playModeOverlay", playModeOverlay },
        { "pick", pickShape },
    };
    if (const auto found = plain.find (name); found != plain.end())
        return found->second;

    const auto kind = name.upToFirstOccurrenceOf (":", false, false);
    // Without a colon, or with anything but digits after it, the name can't be one of the numbered
    // kinds, so it goes on whole.
    if (! name.containsChar (':') || ! name.fromFirstOccurrenceOf (":", false, false).containsOnly ("0123456789"))
        return KSAmpPictures::find (name);
    const int n = argumentOf (name);
    // n is captured by value because the recipe outlives this call. The limit matches the pages
    // that pageGlyph can tell apart, 0 to 7.
    if (kind == "pageButton" && n < 8)
        return Recipe ([n] (juce::Graphics& g, Frame f, int frame) { pageButton (g, f, frame, n); });
    if (kind == "libraryEntry" && n < 4)
        return Recipe ([n] (juce::Graphics& g, Frame f, int frame) { libraryEntry (g, f, frame, n); });
    // Number 1 is the upper row and 0 the lower.
    if (kind == "peg" && n < 2)
        return Recipe ([n] (juce::Graphics& g, Frame f, int frame) { peg (g, f, frame, n == 1); });
    if (kind == "articulationIcon" && n < 13)
        return Recipe ([n] (juce::Graphics& g, Frame f, int frame) { articulationIcon (g, f, frame, n); });
    // The limit stands in for a range check in stringStrip, which uses the number as a table
    // index.
    if (kind == "string" && n < 6)
        return Recipe ([n] (juce::Graphics& g, Frame f, int frame) { stringStrip (g, f, frame, n); });
    // An unknown kind or a number past its limit, such as "pageButton:8", ends up here, and the
    // answer is whatever the amp pictures give for the full name.
    return KSAmpPictures::find (name);
}
