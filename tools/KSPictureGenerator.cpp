/*
 * Draws a set of pictures in code and writes them as PNG files, driven by a tab-separated
 * manifest. writeAll parses the manifest into rows, draws each one and saves it through a
 * temporary file. For each row, draw looks up a recipe by name and runs it once per frame,
 * stacking the frames from top to bottom in a single image. The recipes are small lambdas in
 * tables shared for the life of the program, with other picture namespaces and names carrying
 * arguments as further sources. A row that asks for a byte count goes through a palette encoder
 * that pads the file to exactly that size, and other rows use the ordinary PNG writer.
 */
#include "tools/KSPictureGenerator.h"

#include "tools/KSEditorPictures.h"
#include "tools/KSHostPictures.h"
#include "tools/KSPagePictures.h"
#include "tools/KSRiffPictures.h"
#include "tools/KSStrumPictures.h"
#include "tools/KSSettingsPictures.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace KSPictureRecipes
{
    using Frame = juce::Rectangle<float>;
    // Draws one frame into its area of the picture.
    using Recipe = std::function<void (juce::Graphics&, Frame, int frame)>;

    // Frame looks: the resting frame first, then hover / pressed / on.
    const juce::Colour closeColours[] { juce::Colour (0xff3c3c3c), juce::Colour (0xffff6e8c) };
    const juce::Colour windowColours[] { juce::Colour (0xff8c8c8c), juce::Colour (0xff00b0ec) };

    // The frame number is clamped, so a picture with more frames than colours repeats the last
    // look: with count 2, frame 3 uses entry 1. The pointer carries no length, so count must match
    // the array and be at least 1.
    juce::Colour pick (const juce::Colour* colours, int count, int frame)
    {
        return colours[juce::jlimit (0, count - 1, frame)];
    }

    // The inset is 32% of the width on each side, so a 100 pixel wide frame gets a cross 36 pixels
    // wide. The vertical inset also comes from the width, which makes the strokes true diagonals
    // only in a square frame.
    void crossInFrame (juce::Graphics& g, Frame f, juce::Colour colour)
    {
        const auto inner = f.reduced (f.getWidth() * 0.32f);
        juce::Path p;
        p.startNewSubPath (inner.getTopLeft());
        p.lineTo (inner.getBottomRight());
        p.startNewSubPath (inner.getTopRight());
        p.lineTo (inner.getBottomLeft());
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (f.getWidth() * 0.07f, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
    }

    // The stroke is centred on the edge of r, so half the thickness falls outside it. Callers must
    // leave that much room inside the frame.
    void squareOutline (juce::Graphics& g, juce::Rectangle<float> r, float thickness, juce::Colour colour)
    {
        juce::Path p;
        p.addRectangle (r);
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (thickness));
    }

    // The preset bars' buttons: previous, next, save and riff play, light on
    // the dark bars and dark on the white one; the second frame is the pressed (or on) look.
    void barGlyph (juce::Graphics& g, Frame f, int frame, int glyph, bool light)
    {
        // Frame 0 is the resting look and the only one that depends on light; every later frame is
        // the same blue on both kinds of bar.
        const auto colour = frame == 0 ? (light ? juce::Colour (0xffdcdcdc) : juce::Colour (0xff3c3c3c))
                                       : juce::Colour (0xff00b0ec);
        const auto c = f.getCentre();
        // s is half the glyph's height and comes from the width: a 40 pixel wide frame gives s = 8
        // and a glyph 16 pixels high, however tall the frame is.
        const auto s = f.getWidth() * 0.2f;
        g.setColour (colour);
        juce::Path p;
        switch (glyph)
        {
            case 0: p.addTriangle (c.x + s * 0.6f, c.y - s, c.x + s * 0.6f, c.y + s, c.x - s * 0.8f, c.y); break;
            case 1: p.addTriangle (c.x - s * 0.6f, c.y - s, c.x - s * 0.6f, c.y + s, c.x + s * 0.8f, c.y); break;
            case 2:
                p.addRoundedRectangle (c.x - s, c.y - s, s * 2.0f, s * 2.0f, s * 0.2f);
                p.addRectangle (c.x - s * 0.5f, c.y - s * 0.8f, s, s * 0.6f);
                // Even-odd filling makes the inner rectangle a hole, so the bar shows through as
                // the label of the save symbol. Under the default winding rule both shapes would
                // merge into one solid square.
                p.setUsingNonZeroWinding (false);
                break;
            default: p.addTriangle (c.x - s * 0.7f, c.y - s, c.x - s * 0.7f, c.y + s, c.x + s, c.y); break;
        }
        g.fillPath (p);
    }

    // The table is built on the first call and then shared, so callers get a reference and nothing
    // is copied. findRecipe searches it first, which means a name added here hides the same name
    // in any other source.
    const std::map<juce::String, Recipe>& recipes()
    {
        static const std::map<juce::String, Recipe> table {
            { "closeCross",
              [] (juce::Graphics& g, Frame f, int frame) { crossInFrame (g, f, pick (closeColours, 2, frame)); } },
            { "maximiseSquare",
              [] (juce::Graphics& g, Frame f, int frame) {
                  squareOutline (g, f.reduced (f.getWidth() * 0.3f), f.getWidth() * 0.06f,
                                 pick (windowColours, 2, frame));
              } },
            { "restoreSquares",
              [] (juce::Graphics& g, Frame f, int frame) {
                  const auto colour = pick (windowColours, 2, frame);
                  const auto side = f.getWidth() * 0.32f;
                  // In a square frame the back square spans 38% to 70% across and 30% to 62% down.
                  // The front one is shifted by 8% to 30%..62% and 38%..70%, so the pair together
                  // is centred.
                  const auto back = juce::Rectangle<float> (side, side).withPosition (f.getX() + f.getWidth() * 0.38f,
                                                                                         f.getY() + f.getHeight() * 0.30f);
                  const auto front = back.translated (-f.getWidth() * 0.08f, f.getHeight() * 0.08f);
                  // Both squares are drawn as whole outlines, so the edges of the back one stay
                  // visible through the front one.
                  squareOutline (g, back, f.getWidth() * 0.05f, colour);
                  squareOutline (g, front, f.getWidth() * 0.05f, colour);
              } },
            { "presetPageIcon",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // A sheet of list rows with a folded corner: the preset browser.
                  const auto colour = pick (windowColours, 2, frame);
                  const auto sheet = f.reduced (f.getWidth() * 0.2f, f.getHeight() * 0.14f);
                  // The folded corner is simply cut off the outline, leaving that triangle
                  // transparent.
                  const auto fold = sheet.getWidth() * 0.3f;
                  juce::Path outline;
                  outline.startNewSubPath (sheet.getX(), sheet.getY());
                  outline.lineTo (sheet.getRight() - fold, sheet.getY());
                  outline.lineTo (sheet.getRight(), sheet.getY() + fold);
                  outline.lineTo (sheet.getRight(), sheet.getBottom());
                  outline.lineTo (sheet.getX(), sheet.getBottom());
                  outline.closeSubPath();
                  g.setColour (colour);
                  g.fillPath (outline);
                  g.setColour (juce::Colours::white);
                  // The rows start at 30%, 46%, 62% and 78% of the sheet's height. In a square
                  // frame the first lies just below the fold. The minimum of one pixel keeps the
                  // rows from fading away in small pictures.
                  for (int row = 0; row < 4; ++row)
                      g.fillRect (sheet.getX() + sheet.getWidth() * 0.15f,
                                  sheet.getY() + sheet.getHeight() * (0.3f + 0.16f * (float) row),
                                  sheet.getWidth() * 0.6f, juce::jmax (1.0f, sheet.getHeight() * 0.06f));
              } },
            { "comboArrow",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // A down arrow in the right-hand square: grey at rest, darker on hover, blue while open.
                  const juce::Colour colours[] { juce::Colour (0xff8c8c8c), juce::Colour (0xff3c3c3c),
                                                 juce::Colour (0xff00b0ec) };
                  juce::Path arrow;
                  const auto c = f.getCentre();
                  // All offsets are multiples of s, which comes from the width alone, so a taller
                  // frame moves the arrow but does not stretch it.
                  const float s = f.getWidth() * 0.16f;
                  arrow.addTriangle (c.x - s, c.y - s * 0.5f, c.x + s, c.y - s * 0.5f, c.x, c.y + s * 0.6f);
                  g.setColour (pick (colours, 3, frame));
                  g.fillPath (arrow);
              } },
            { "velocityThumb",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // A round thumb: grey at rest, blue under the pointer.
                  g.setColour (frame == 0 ? juce::Colour (0xff6e6e6e) : juce::Colour (0xff00b0ec));
                  g.fillEllipse (f.reduced (f.getWidth() * 0.1f));
                  // The ring follows the edge of the disc just filled, half inside and half
                  // outside it, so it must be drawn after the fill.
                  g.setColour (juce::Colours::white);
                  g.drawEllipse (f.reduced (f.getWidth() * 0.1f), f.getWidth() * 0.06f);
              } },
            { "tickOnSquare",
              [] (juce::Graphics& g, Frame f, int) {
                  // The frame number is ignored here, so every frame of this picture looks the
                  // same.
                  g.setColour (juce::Colour (0xff5ac8f0));
                  g.fillRoundedRectangle (f.reduced (f.getWidth() * 0.08f), f.getWidth() * 0.12f);
                  juce::Path tick;
                  tick.startNewSubPath (f.getX() + f.getWidth() * 0.25f, f.getY() + f.getHeight() * 0.52f);
                  tick.lineTo (f.getX() + f.getWidth() * 0.43f, f.getY() + f.getHeight() * 0.70f);
                  tick.lineTo (f.getX() + f.getWidth() * 0.76f, f.getY() + f.getHeight() * 0.32f);
                  g.setColour (juce::Colours::white);
                  g.strokePath (tick, juce::PathStrokeType (f.getWidth() * 0.1f, juce::PathStrokeType::curved,
                                                            juce::PathStrokeType::rounded));
              } },
            { "textButtonFrame",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // A rounded button face: resting, hover, pressed.
                  const juce::Colour faces[] { juce::Colour (0xfff0f0f0), juce::Colour (0xffe4f4fb),
                                               juce::Colour (0xffc8e8f6) };
                  // The inset, corner radius and outline are fixed pixel sizes, not shares of the
                  // width, so the border keeps its weight on buttons of any size. The outline
                  // reaches one pixel beyond the face, and the two pixel inset leaves room for it.
                  const auto face = f.reduced (2.0f);
                  g.setColour (pick (faces, 3, frame));
                  g.fillRoundedRectangle (face, 6.0f);
                  g.setColour (juce::Colour (0xffb4b4b4));
                  g.drawRoundedRectangle (face, 6.0f, 2.0f);
              } },
            { "alertBang",
              [] (juce::Graphics& g, Frame f, int) {
                  // An exclamation mark in an orange disc.
                  g.setColour (juce::Colour (0xfff0a030));
                  g.fillEllipse (f.reduced (2.0f));
                  g.setColour (juce::Colours::white);
                  // The vertical positions are measured in widths too: the bar runs from 0.20 w to
                  // 0.58 w and the dot from 0.66 w to 0.80 w. The mark is therefore centred in the
                  // disc only when the frame is square.
                  const auto w = f.getWidth();
                  g.fillRoundedRectangle (f.getCentreX() - w * 0.06f, f.getY() + w * 0.2f, w * 0.12f, w * 0.38f, w * 0.05f);
                  g.fillEllipse (f.getCentreX() - w * 0.07f, f.getY() + w * 0.66f, w * 0.14f, w * 0.14f);
              } },
            { "resizeGrip",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // Three diagonal strokes in the lower right corner.
                  g.setColour (pick (windowColours, 2, frame));
                  // Each stroke joins the bottom edge to the right edge at equal distances from
                  // the corner. A 50 pixel wide frame gives distances of 11, 22 and 33 pixels,
                  // with a two pixel margin along both edges.
                  for (int k = 1; k <= 3; ++k)
                  {
                      const auto d = f.getWidth() * 0.22f * (float) k;
                      g.drawLine (f.getRight() - d, f.getBottom() - 2.0f, f.getRight() - 2.0f, f.getBottom() - d,
                                  f.getWidth() * 0.05f);
                  }
              } },
            { "starRow",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // Five stars in a row, the first `frame` of them gold.
                  const auto cell = f.getWidth() / 5.0f;
                  // The frame number is the count of lit stars, so a manifest row needs six frames
                  // to cover zero to five. In frame 3, stars 0, 1 and 2 are gold and the other two
                  // grey.
                  for (int k = 0; k < 5; ++k)
                  {
                      juce::Path star;
                      const auto c = juce::Point<float> (f.getX() + cell * ((float) k + 0.5f), f.getCentreY());
                      // Both radii are shares of the cell, so a 20 pixel cell holds a star with an
                      // inner radius of 4 and an outer one of 9, which leaves a small gap to its
                      // neighbours.
                      star.addStar (c, 5, cell * 0.2f, cell * 0.45f);
                      g.setColour (k < frame ? juce::Colour (0xfff5b400) : juce::Colour (0xffc8c8c8));
                      g.fillPath (star);
                  }
              } },
            { "pointDot",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // A round handle: white ring, blue when highlighted.
                  g.setColour (frame == 0 ? juce::Colour (0xffe6e6e6) : juce::Colour (0xff00b0ec));
                  g.fillEllipse (f.reduced (f.getWidth() * 0.12f));
                  // Only the fill changes with the frame; this dark outline is the same in all of
                  // them.
                  g.setColour (juce::Colour (0xff3c3c3c));
                  g.drawEllipse (f.reduced (f.getWidth() * 0.12f), f.getWidth() * 0.06f);
              } },
            { "scaleRing",
              [] (juce::Graphics& g, Frame f, int) {
                  g.setColour (juce::Colour (0xff3a3a3a));
                  g.fillEllipse (f.reduced (4.0f));
                  g.setColour (juce::Colour (0xff1e1e1e));
                  // The hub is painted over the disc, not cut out of it, so the middle of the ring
                  // is opaque. Its radius is 20% of the width, slightly less than the 22% at which
                  // the segments of scaleSegment begin.
                  g.fillEllipse (f.reduced (f.getWidth() * 0.3f));
              } },
            { "scaleSegment",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // Segment `frame` of twelve, clockwise from the top.
                  const auto c = f.getCentre();
                  const float outer = f.getWidth() * 0.48f, inner = f.getWidth() * 0.22f;
                  // JUCE measures these angles clockwise from twelve o'clock, in radians. Each
                  // segment is centred on its step and covers 0.9 of it, so 3 degrees stay free
                  // between neighbours. Frame 3 runs from 76.5 to 103.5 degrees, centred on three
                  // o'clock.
                  const float step = juce::MathConstants<float>::twoPi / 12.0f;
                  juce::Path arc;
                  arc.addPieSegment (c.x - outer, c.y - outer, outer * 2.0f, outer * 2.0f, step * ((float) frame - 0.45f),
                                     step * ((float) frame + 0.45f), inner / outer);
                  g.setColour (juce::Colour (0xff00b0ec));
                  g.fillPath (arc);
              } },
            { "folderIcon",
              [] (juce::Graphics& g, Frame f, int) {
                  // A blue folder with its tab.
                  const auto body = f.reduced (f.getWidth() * 0.12f, f.getHeight() * 0.24f).translated (0.0f, 2.0f);
                  g.setColour (juce::Colour (0xff00b0ec));
                  // The tab starts 8% of the height above the body and is 12% tall, so it overlaps
                  // the body by 4%. As both have the same colour, they read as one shape without a
                  // seam.
                  g.fillRoundedRectangle (body.getX(), body.getY() - f.getHeight() * 0.08f, body.getWidth() * 0.4f,
                                          f.getHeight() * 0.12f, 2.0f);
                  g.fillRoundedRectangle (body, 3.0f);
              } },
            { "chevronRight",
              [] (juce::Graphics& g, Frame f, int frame) {
                  const auto c = f.getCentre();
                  const float s = f.getWidth() * 0.14f;
                  juce::Path p;
                  p.startNewSubPath (c.x - s * 0.5f, c.y - s);
                  p.lineTo (c.x + s * 0.5f, c.y);
                  p.lineTo (c.x - s * 0.5f, c.y + s);
                  g.setColour (pick (windowColours, 2, frame));
                  g.strokePath (p, juce::PathStrokeType (f.getWidth() * 0.06f));
              } },
            { "chevronDown",
              [] (juce::Graphics& g, Frame f, int frame) {
                  const auto c = f.getCentre();
                  const float s = f.getWidth() * 0.14f;
                  juce::Path p;
                  p.startNewSubPath (c.x - s, c.y - s * 0.5f);
                  p.lineTo (c.x, c.y + s * 0.5f);
                  p.lineTo (c.x + s, c.y - s * 0.5f);
                  g.setColour (pick (windowColours, 2, frame));
                  g.strokePath (p, juce::PathStrokeType (f.getWidth() * 0.06f));
              } },
            // The preset bars, browser and save dialogs.
            { "barPrevDark", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 0, true); } },
            { "barNextDark", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 1, true); } },
            { "barSaveDark", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 2, true); } },
            { "barPrevWhite", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 0, false); } },
            { "barNextWhite", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 1, false); } },
            { "barSaveWhite", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 2, false); } },
            { "riffPlayToggle", [] (juce::Graphics& g, Frame f, int frame) { barGlyph (g, f, frame, 3, true); } },
            { "kindAmpHead",
              [] (juce::Graphics& g, Frame f, int) {
                  // An amp head: a cabinet outline with a row of knobs.
                  const auto body = f.reduced (f.getWidth() * 0.14f, f.getHeight() * 0.26f);
                  g.setColour (juce::Colour (0xff00b0ec));
                  g.drawRoundedRectangle (body, 3.0f, 2.0f);
                  // The knobs' left edges stand at 14%, 34%, 54% and 74% of the body's width. The
                  // knobs themselves are a fixed six pixels across.
                  for (int k = 0; k < 4; ++k)
                      g.drawEllipse (body.getX() + body.getWidth() * (0.14f + 0.2f * (float) k),
                                     body.getCentreY() - 3.0f, 6.0f, 6.0f, 1.5f);
              } },
            { "kindFaders",
              [] (juce::Graphics& g, Frame f, int) {
                  // Three faders at different heights.
                  g.setColour (juce::Colour (0xff00b0ec));
                  // These are distances from the top, so a smaller number is a higher fader. They
                  // should stay between 0.2 and 0.8, the span of the tracks drawn below.
                  const float heights[] { 0.35f, 0.6f, 0.45f };
                  for (int k = 0; k < 3; ++k)
                  {
                      const auto x = f.getX() + f.getWidth() * (0.28f + 0.22f * (float) k);
                      g.drawLine (x, f.getY() + f.getHeight() * 0.2f, x, f.getBottom() - f.getHeight() * 0.2f, 2.0f);
                      // The cap is ten pixels wide and starts five to the left of the track, which
                      // centres it there.
                      g.fillRect (x - 5.0f, f.getY() + f.getHeight() * heights[k], 10.0f, 4.0f);
                  }
              } },
            { "kindStrummer",
              [] (juce::Graphics& g, Frame f, int) {
                  // A pick over three strings.
                  g.setColour (juce::Colour (0xff00b0ec));
                  for (int k = 0; k < 3; ++k)
                  {
                      const auto y = f.getY() + f.getHeight() * (0.3f + 0.2f * (float) k);
                      g.drawLine (f.getX() + f.getWidth() * 0.15f, y, f.getRight() - f.getWidth() * 0.15f, y, 1.5f);
                  }
                  // Inside this recipe the path hides the colour function of the same name, so
                  // pick (...) cannot be called after this point. The pick is filled in the same
                  // blue as the strings.
                  juce::Path pick;
                  const auto c = f.getCentre();
                  const auto r = f.getWidth() * 0.16f;
                  pick.startNewSubPath (c.x - r, c.y - r);
                  pick.quadraticTo (c.x, c.y - r * 1.6f, c.x + r, c.y - r);
                  pick.quadraticTo (c.x + r * 0.6f, c.y + r * 0.6f, c.x, c.y + r * 1.4f);
                  pick.quadraticTo (c.x - r * 0.6f, c.y + r * 0.6f, c.x - r, c.y - r);
                  pick.closeSubPath();
                  g.fillPath (pick);
              } },
            { "kindRiffer",
              [] (juce::Graphics& g, Frame f, int) {
                  // A short run of notes on a staff line: a riff.
                  g.setColour (juce::Colour (0xff00b0ec));
                  // One height per note, again measured from the top. The loop count and the right
                  // end of the beam both assume four notes.
                  const float heights[] { 0.62f, 0.48f, 0.56f, 0.38f };
                  for (int k = 0; k < 4; ++k)
                  {
                      const auto x = f.getX() + f.getWidth() * (0.2f + 0.18f * (float) k);
                      const auto y = f.getY() + f.getHeight() * heights[k];
                      g.fillEllipse (x, y, 7.0f, 5.0f);
                      g.drawLine (x + 6.5f, y + 2.0f, x + 6.5f, y - f.getHeight() * 0.22f, 1.5f);
                  }
                  // The beam's ends line up with the first and last stems: 0.2 is the first note's
                  // offset, 0.74 is 0.2 + 3 * 0.18, and 6.5 is the stem's place on the note head.
                  // A change to the spacing above has to be repeated here.
                  g.drawLine (f.getX() + f.getWidth() * 0.2f + 6.5f, f.getY() + f.getHeight() * 0.2f,
                              f.getX() + f.getWidth() * 0.74f + 6.5f, f.getY() + f.getHeight() * 0.16f, 2.5f);
              } },
            { "magnifier",
              [] (juce::Graphics& g, Frame f, int frame) {
                  const auto w = f.getWidth();
                  g.setColour (pick (windowColours, 2, frame));
                  // The lens has its centre at 0.43 w and a radius of 0.17 w, so its rim crosses
                  // the lower right diagonal at about 0.55 w. The handle starts at 0.54 w and so
                  // joins the rim without a gap.
                  g.drawEllipse (f.getX() + w * 0.26f, f.getY() + w * 0.26f, w * 0.34f, w * 0.34f, w * 0.06f);
                  g.drawLine (f.getX() + w * 0.54f, f.getY() + w * 0.54f, f.getX() + w * 0.74f, f.getY() + w * 0.74f,
                              w * 0.07f);
              } },
            { "circularArrow",
              [] (juce::Graphics& g, Frame f, int frame) {
                  const auto c = f.getCentre();
                  const auto r = f.getWidth() * 0.22f;
                  juce::Path arc;
                  // The angles run clockwise from the top, so the arc leaves 0.8 radians open
                  // there: 0.3 before twelve o'clock and 0.5 after it. The arrow head sits in that
                  // opening and points right, the way the arc turns.
                  arc.addCentredArc (c.x, c.y, r, r, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
                  g.setColour (pick (windowColours, 2, frame));
                  g.strokePath (arc, juce::PathStrokeType (f.getWidth() * 0.06f));
                  juce::Path head;
                  head.addTriangle (c.x - r * 0.1f, c.y - r * 1.4f, c.x - r * 0.1f, c.y - r * 0.6f, c.x + r * 0.5f, c.y - r);
                  g.fillPath (head);
              } },
        };
        return table;
    }
}

namespace KSPictureRecipes
{
    // Key tints by key type 0..4; type 5 (no function) stays plain.
    const juce::Colour keyTints[] { juce::Colour (0xffe05a5a), juce::Colour (0xff4aa0e0), juce::Colour (0xff5cc070),
                                    juce::Colour (0xfff0a030), juce::Colour (0xffa070d8) };

    // Skin 2 has its own dark faces, while the other skins share one pair of colours. The type's
    // tint is mixed in before the pressed look is darkened, so a pressed key keeps its hue.
    juce::Colour keyFace (int skin, int type, bool white, int frame)
    {
        const bool dark = skin == 2;
        auto base = white ? (dark ? juce::Colour (0xff50545a) : juce::Colour (0xfff4f4f4))
                          : (dark ? juce::Colour (0xff141414) : juce::Colour (0xff202020));
        // This range test also guards the array, which has five entries; type 5 or a type outside
        // the range leaves the base colour untouched. Black keys take a larger share of the tint,
        // 0.6 against 0.45, since their base is so dark.
        if (type >= 0 && type < 5)
            base = base.interpolatedWith (keyTints[type], white ? 0.45f : 0.6f);
        // The pressed frame is darker, so a rendering shows it at a glance.
        return frame == 0 ? base : base.darker (0.6f);
    }

    // White-key outline with the cut-outs where black keys sit: shape 0 on the
    // right, 2 on the left, the others on both sides.
    void whiteKey (juce::Graphics& g, Frame f, int frame, int skin, int type, int shape)
    {
        g.setColour (keyFace (skin, type, true, frame));
        // One clear pixel column stays on each side of the key.
        const auto body = f.reduced (1.0f, 0.0f);
        // Skin 1 draws a plain rounded key without cut-outs, so the shape is ignored and the six
        // shapes look alike.
        if (skin == 1)
        {
            g.fillRoundedRectangle (body.withTrimmedBottom (2.0f), 6.0f);
            return;
        }
        // A key whose body is 50 by 200 pixels gets notches 14 wide and 124 high. With both
        // notches, the narrow upper part is 22 pixels wide.
        const float notchW = body.getWidth() * 0.28f, notchH = body.getHeight() * 0.62f;
        const bool left = shape != 0, right = shape != 2;
        juce::Path p;
        // The outline is traced clockwise from the top left with the same eight points for every
        // shape. Where a side has no notch its offsets are zero, so the extra points fall on the
        // corner and change nothing.
        p.startNewSubPath (body.getX() + (left ? notchW : 0.0f), body.getY());
        p.lineTo (body.getRight() - (right ? notchW : 0.0f), body.getY());
        p.lineTo (body.getRight() - (right ? notchW : 0.0f), body.getY() + (right ? notchH : 0.0f));
        p.lineTo (body.getRight(), body.getY() + (right ? notchH : 0.0f));
        p.lineTo (body.getRight(), body.getBottom());
        p.lineTo (body.getX(), body.getBottom());
        p.lineTo (body.getX(), body.getY() + (left ? notchH : 0.0f));
        p.lineTo (body.getX() + (left ? notchW : 0.0f), body.getY() + (left ? notchH : 0.0f));
        p.closeSubPath();
        g.fillPath (p);
    }

    void blackKey (juce::Graphics& g, Frame f, int frame, int skin, int type)
    {
        g.setColour (keyFace (skin, type, false, frame));
        // Skin 1 makes black keys narrower, with four pixels off each side instead of one. The two
        // pixels trimmed from the bottom let the rounded end stand clear of the frame below.
        g.fillRoundedRectangle (f.reduced (skin == 1 ? 4.0f : 1.0f, 0.0f).withTrimmedBottom (2.0f), 3.0f);
    }

    // Recipes with arguments: "whiteKey:<skin>:<type>:<shape>" and "blackKey:<skin>:<type>".
    std::optional<Recipe> recipeWithArguments (const juce::String& text)
    {
        // The first part is the recipe's name and the rest are its numbers: "blackKey:2:5" becomes
        // "blackKey" with the arguments 2 and 5.
        const auto parts = juce::StringArray::fromTokens (text, ":", "");
        if (parts.size() < 2)
            return std::nullopt;
        std::vector<int> args;
        for (int i = 1; i < parts.size(); ++i)
        {
            // A minus sign or a letter makes the whole name unknown, where getIntValue alone would
            // quietly turn a word into 0. The range checks below compare with upper limits only.
            if (! parts[i].containsOnly ("0123456789"))
                return std::nullopt;
            args.push_back (parts[i].getIntValue());
        }
        // Count and ranges are checked once here, so whiteKey can use its arguments unchecked. The
        // lambda copies the numbers, because it outlives this call and its local vector.
        if (parts[0] == "whiteKey" && args.size() == 3 && args[0] <= 2 && args[1] <= 5 && args[2] <= 5)
            return Recipe ([args] (juce::Graphics& g, Frame f, int frame) { whiteKey (g, f, frame, args[0], args[1], args[2]); });
        if (parts[0] == "blackKey" && args.size() == 2 && args[0] <= 2 && args[1] <= 5)
            return Recipe ([args] (juce::Graphics& g, Frame f, int frame) { blackKey (g, f, frame, args[0], args[1]); });
        return std::nullopt;
    }

    // Level bars: green at the quiet end, amber, red at the loud end.
    void levelGradient (juce::Graphics& g, juce::Rectangle<float> r, bool vertical)
    {
        // The gradient runs from the quiet end to the loud one, so the direction only swaps its
        // end points. The amber stop at 0.7 lies 140 pixels above the bottom of a vertical bar 200
        // pixels high.
        const auto quiet = vertical ? r.getBottomLeft() : r.getTopLeft();
        const auto loud = vertical ? r.getTopLeft() : r.getTopRight();
        juce::ColourGradient gradient (juce::Colour (0xff039a50), quiet, juce::Colour (0xffd93a03), loud, false);
        gradient.addColour (0.7, juce::Colour (0xffdaa503));
        g.setGradientFill (gradient);
        g.fillRect (r);
    }

    // Looks a name up in a fixed order: the general table, the meters, the other picture
    // namespaces, then names with arguments. The first match wins, so a new name must not repeat
    // one from an earlier source. An unknown name gives an empty result, which draw turns into a
    // null image.
    std::optional<Recipe> findRecipe (const juce::String& name)
    {
        static const std::map<juce::String, Recipe> meters {
            { "meterBarVertical",
              [] (juce::Graphics& g, Frame f, int) { levelGradient (g, f.reduced (2.0f, 0.0f), true); } },
            { "meterBarHorizontal",
              [] (juce::Graphics& g, Frame f, int) { levelGradient (g, f.reduced (0.0f, 2.0f), false); } },
            { "meterBarGainReduction",
              [] (juce::Graphics& g, Frame f, int) {
                  // Gain reduction hangs from the top: amber there, deep orange further down.
                  const auto r = f.reduced (2.0f, 0.0f);
                  juce::ColourGradient gradient (juce::Colour (0xfff0a020), r.getTopLeft(), juce::Colour (0xffd05010),
                                                 r.getBottomLeft(), false);
                  g.setGradientFill (gradient);
                  g.fillRect (r);
              } },
            { "faderThumb",
              [] (juce::Graphics& g, Frame f, int) {
                  // A grey cap with a dark grip line across its middle.
                  const auto cap = f.reduced (1.0f, 2.0f);
                  juce::ColourGradient gradient (juce::Colour (0xffd8dade), cap.getTopLeft(), juce::Colour (0xff8e9196),
                                                 cap.getBottomLeft(), false);
                  g.setGradientFill (gradient);
                  g.fillRoundedRectangle (cap, 4.0f);
                  g.setColour (juce::Colour (0xff2a2b2f));
                  g.drawRoundedRectangle (cap, 4.0f, 2.0f);
                  // The grip line uses the outline's colour, still set from the line before.
                  // Starting 1.5 pixels above the centre puts its three pixels evenly around the
                  // middle.
                  g.fillRect (cap.getX() + 4.0f, cap.getCentreY() - 1.5f, cap.getWidth() - 8.0f, 3.0f);
              } },
            { "handleRing",
              [] (juce::Graphics& g, Frame f, int frame) {
                  // A ring on a dark disc; lit (blue and thicker) while dragged.
                  const auto ring = f.reduced (f.getWidth() * 0.16f);
                  // The top byte makes this disc about three quarters opaque, so whatever lies
                  // behind the handle shows through. The picture needs its alpha channel kept for
                  // that.
                  g.setColour (juce::Colour (0xc0101214));
                  g.fillEllipse (ring);
                  g.setColour (frame == 0 ? juce::Colour (0xffe6e6e6) : juce::Colour (0xff00b0ee));
                  g.drawEllipse (ring, f.getWidth() * (frame == 0 ? 0.08f : 0.12f));
              } },
            { "meterBackground",
              [] (juce::Graphics& g, Frame f, int) {
                  g.setColour (juce::Colour (0xff1e1e1e));
                  g.fillRect (f);
                  g.setColour (juce::Colour (0xff3a3a3a));
                  // The first line stands on the left edge and there are ten steps across: a 200
                  // pixel wide picture has lines at 0, 20, 40 and so on up to 180.
                  for (float x = f.getX(); x < f.getRight(); x += f.getWidth() / 10.0f)
                      g.fillRect (x, f.getY(), 1.0f, f.getHeight());
              } },
        };
        const auto& table = recipes();
        if (const auto found = table.find (name); found != table.end())
            return found->second;
        if (const auto found = meters.find (name); found != meters.end())
            return found->second;
        // An empty optional means the namespace does not know the name, and the search simply
        // moves on.
        if (auto editor = KSEditorPictures::find (name))
            return editor;
        if (auto page = KSPagePictures::find (name))
            return page;
        if (auto riff = KSRiffPictures::find (name))
            return riff;
        if (auto strum = KSStrumPictures::find (name))
            return strum;
        if (auto settings = KSSettingsPictures::find (name))
            return settings;
        if (auto host = KSHostPictures::find (name))
            return host;
        return recipeWithArguments (name);
    }
}

// Each usable line has six or seven fields separated by tabs; a missing seventh counts as 0,
// meaning no fixed file size. Lines that do not fit are skipped without a message, so a mistyped
// row shows up only as a picture that is not written.
std::vector<KSPictureGenerator::Row> KSPictureGenerator::parseManifest (const juce::String& text)
{
    std::vector<Row> rows;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
            continue;
        // The empty third argument switches off quote handling, so a quote mark in a field is an
        // ordinary character.
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() != 6 && fields.size() != 7)
            continue;
        Row row { fields[0].trim(), fields[1].trim(), fields[2].getIntValue(), fields[3].getIntValue(),
                  fields[4].getIntValue(), fields[5].trim(), fields.size() == 7 ? fields[6].getIntValue() : 0 };
        // getIntValue gives 0 for text that is no number, and this check drops such rows. The
        // height covers all frames together and must divide evenly: 120 with 3 frames gives 40
        // each, while 121 is refused.
        if (row.width <= 0 || row.height <= 0 || row.frames <= 0 || row.height % row.frames != 0)
            continue;
        rows.push_back (row);
    }
    return rows;
}

// Returns a null image when the recipe is unknown or a size is not positive. The sizes are tested
// again because a row need not come from parseManifest.
juce::Image KSPictureGenerator::draw (const Row& row)
{
    const auto recipe = KSPictureRecipes::findRecipe (row.recipe);
    if (! recipe || row.width <= 0 || row.frameHeight() <= 0)
        return {};

    // The image starts fully transparent, so anything a recipe leaves unpainted stays see-through.
    // The software type keeps the pixels in ordinary memory, independent of the platform's native
    // image format.
    juce::Image image (juce::Image::ARGB, row.width, row.height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (int frame = 0; frame < row.frames; ++frame)
    {
        // A row of 32 by 96 pixels with 3 frames gives areas starting at y = 0, 32 and 64. Nothing
        // clips a recipe to its area, and the graphics context is shared, so each recipe must stay
        // inside its frame and set its own colour.
        const auto area = juce::Rectangle<int> (0, frame * row.frameHeight(), row.width, row.frameHeight());
        (*recipe) (g, area.toFloat(), frame);
    }
    return image;
}

// Returns true only if every row was written. The first failure ends the run, and pictures already
// replaced by then stay replaced.
bool KSPictureGenerator::writeAll (const juce::File& manifest, const juce::File& folder)
{
    const auto rows = parseManifest (manifest.loadFileAsString());
    // A manifest that is missing or has no usable rows counts as a failure, not as an empty
    // success.
    if (rows.empty() || ! folder.createDirectory())
        return false;
    for (int id = 0; id < (int) rows.size(); ++id)
    {
        const auto image = draw (rows[(size_t) id]);
        if (! image.isValid())
            return false;
        const auto target = folder.getChildFile (rows[(size_t) id].file);
        // getChildFile resolves ".." and absolute paths, so a name in the manifest could point
        // outside the folder. Such a row stops the run before anything is written for it.
        if (! target.isAChildOf (folder))
            return false;
        // The picture goes to a temporary file first, so the old one stays in place until the new
        // one is complete. On an early return the temporary file is deleted by its destructor.
        juce::TemporaryFile temp (target);
        {
            // The inner block closes the stream before the file is moved over its target. Without
            // it, buffered data might still be unwritten and some systems would refuse to replace
            // an open file.
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk())
                return false;
            if (rows[(size_t) id].bytes > 0)
            {
                const auto data = encodePalettePng (image, rows[(size_t) id].bytes);
                // An empty block means the picture cannot be encoded within the requested size.
                if (data.isEmpty() || ! out.write (data.getData(), data.getSize()))
                    return false;
            }
            else if (! juce::PNGImageFormat().writeImageToStream (image, out))
                return false;
        }
        if (! temp.overwriteTargetFileWithTemporary())
            return false;
    }
    return true;
}

namespace
{
    // Computes the CRC that PNG chunks use, one byte at a time through a table. The nine
    // characters "123456789" give 0xcbf43926, a handy check after a change.
    juce::uint32 crc32 (const juce::uint8* data, size_t size, juce::uint32 crc = 0)
    {
        // Each entry is the effect of one byte value, found by running its eight bits through the
        // polynomial. The table is built once, on the first call.
        static const auto table = [] {
            std::array<juce::uint32, 256> t {};
            for (juce::uint32 n = 0; n < 256; ++n)
            {
                auto c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        // Inverting here and again at the end lets a call continue an earlier one: passing the
        // previous result as crc undoes its final inversion.
        crc = ~crc;
        for (size_t i = 0; i < size; ++i)
            crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
        return ~crc;
    }

    // Writes length, type, data and CRC. The length counts the data alone, while the CRC covers
    // the type as well, which is why both are gathered in one block first. The type must have four
    // characters, and data may be null when size is 0.
    void appendChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
    {
        out.writeIntBigEndian ((int) size);
        juce::MemoryBlock body (type, 4);
        body.append (data, size);
        out.write (body.getData(), body.getSize());
        out.writeIntBigEndian ((int) crc32 ((const juce::uint8*) body.getData(), body.getSize()));
    }
}

// Returns a PNG with a palette that is exactly `bytes` long, or of its natural size when bytes is
// 0 or less. An empty block means failure. Colours may lose precision to fit the palette.
juce::MemoryBlock KSPictureGenerator::encodePalettePng (const juce::Image& source, int bytes)
{
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Packs a pixel as alpha, red, green, blue from the top byte down. The same key and mask must
    // serve both the palette and the pixel rows, or the lookup below would miss.
    const auto colourAt = [&pixels] (int x, int y, juce::uint32 mask) {
        const auto c = pixels.getPixelColour (x, y);
        return (juce::uint32) ((c.getAlpha() << 24) | (c.getRed() << 16) | (c.getGreen() << 8) | c.getBlue()) & mask;
    };

    // Fewer bits per channel until the colours fit one palette.
    std::map<juce::uint32, int> palette;
    juce::uint32 mask = 0xffffffff;
    for (int dropped = 0; dropped <= 7; ++dropped)
    {
        // Dropping 3 bits gives a channel mask of 0xf8, so 0xf4 and 0xf1 both become 0xf0. With 6
        // bits dropped, at most 4 * 4 * 4 * 4 = 256 colours remain, so the loop always finds a
        // fit.
        const juce::uint32 channel = (0xffu << dropped) & 0xffu;
        mask = (channel << 24) | (channel << 16) | (channel << 8) | channel;
        palette.clear();
        // Both loops stop at the 257th colour, since this mask has then failed and the remaining
        // pixels cannot change that.
        for (int y = 0; y < h && palette.size() <= 256; ++y)
            for (int x = 0; x < w && palette.size() <= 256; ++x)
                palette.emplace (colourAt (x, y, mask), 0);
        if (palette.size() <= 256)
            break;
    }
    if (palette.size() > 256)
        return {};
    // Entries sort by alpha first, so the translucent ones lead and the
    // transparency chunk ends at the last of them.
    int index = 0, translucent = 0;
    juce::MemoryBlock plte, trns;
    for (auto& entry : palette)
    {
        // The map is walked in key order, so the number stored here matches the entry's place in
        // the palette chunk. The pixel rows read it back below.
        entry.second = index++;
        const juce::uint8 rgb[] { (juce::uint8) (entry.first >> 16), (juce::uint8) (entry.first >> 8), (juce::uint8) entry.first };
        plte.append (rgb, 3);
        const auto alpha = (juce::uint8) (entry.first >> 24);
        trns.append (&alpha, 1);
        if (alpha != 0xff)
            translucent = index;
    }
    // Entries without a transparency byte count as opaque, so the tail can go. Alphas of 0x00,
    // 0x80 and 0xff leave two bytes, and a fully opaque picture leaves none and gets no chunk.
    trns.setSize ((size_t) translucent);
    // PNG allows 1, 2, 4 or 8 bits per palette index, and the smallest that fits is taken: 5
    // colours need 4 bits, 17 need 8.
    const int depth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;

    juce::MemoryOutputStream raw;
    for (int y = 0; y < h; ++y)
    {
        // Every PNG row begins with a byte naming its filter, even when none is used.
        raw.writeByte (0); // no filter
        int bits = 0, filled = 0;
        for (int x = 0; x < w; ++x)
        {
            // The first pixel ends up in the highest bits. At depth 2 the indices 1, 0, 3, 2 pack
            // into 01001110, or 0x4e. Each depth divides 8, so filled hits 8 exactly.
            bits = (bits << depth) | palette[colourAt (x, y, mask)];
            filled += depth;
            if (filled == 8)
            {
                raw.writeByte ((char) bits);
                bits = filled = 0;
            }
        }
        // A row that ends inside a byte is padded with zero bits on the right, because the next
        // row must start on a new byte. At depth 2, a fifth pixel with index 3 becomes 0xc0.
        if (filled > 0)
            raw.writeByte ((char) (bits << (8 - filled)));
    }
    juce::MemoryOutputStream compressed;
    {
        // The compressor writes its last bytes when it is destroyed, so this block must end before
        // the result is read. By default it produces the zlib format that PNG requires.
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        zlib.write (raw.getData(), raw.getDataSize());
    }

    juce::MemoryOutputStream out;
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));
    juce::MemoryOutputStream header;
    header.writeIntBigEndian (w);
    header.writeIntBigEndian (h);
    // These five bytes complete the 13 byte header: bit depth, colour type 3 for a palette, then
    // the standard compression, the standard filtering and no interlacing.
    const juce::uint8 rest[] { (juce::uint8) depth, 3, 0, 0, 0 }; // palette indices
    header.write (rest, sizeof (rest));
    // The order of the chunks is fixed by the format: the header first, the palette before the
    // transparency, and both before the pixel data.
    appendChunk (out, "IHDR", header.getData(), header.getDataSize());
    appendChunk (out, "PLTE", plte.getData(), plte.getSize());
    if (trns.getSize() > 0)
        appendChunk (out, "tRNS", trns.getData(), trns.getSize());
    appendChunk (out, "IDAT", compressed.getData(), compressed.getDataSize());
    // The two twelves are the length, type and CRC of the padding chunk and of the closing IEND.
    // With 1000 bytes asked for and 700 written, 276 zeros are added: 700 + 12 + 276 + 12 = 1000.
    if (bytes > 0)
    {
        // A private, ancillary, safe-to-copy chunk ("ksPd") fills the rest.
        const auto padding = (juce::int64) bytes - (juce::int64) out.getDataSize() - 12 - 12;
        // The sum is signed, so a picture that is too large shows up as a negative number and is
        // refused. Exactly 0 is fine and gives a padding chunk without data.
        if (padding < 0)
            return {};
        const juce::MemoryBlock zeros ((size_t) padding, true);
        appendChunk (out, "ksPd", zeros.getData(), zeros.getSize());
    }
    appendChunk (out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}
