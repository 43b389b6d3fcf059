/*
 * Draws the host's pictures from code and hands them out by name. A lookup turns the name into a
 * recipe, a callable that paints one frame into a given rectangle: names with colons carry
 * parameters that the recipe captures, the others come from a fixed table. Frame 0 is the idle
 * look and any other frame the highlighted or switched-on one; some pictures ignore the number.
 * Most measures are fractions of the rectangle, so the pictures scale, while a few small fields
 * use fixed pixels. The drawing functions share only constant colours.
 */
#include "tools/KSHostPictures.h"

#include "tools/KSSettingsPictures.h"

#include <map>

namespace KSHostArt
{
    using Frame = juce::Rectangle<float>;

    // Colours are written as alpha, red, green, blue; the leading ff makes them opaque.
    const juce::Colour grey (0xff8c8c8c), blue (0xff00b0ec), strip (0xff3c3c3c), light (0xffd2d2d2);

    // Any frame other than 0 counts as on.
    juce::Colour onOff (int frame) { return frame == 0 ? grey : blue; }

    // A product: a body outline and a neck in the category's colour, the
    // short name below; the lower frame is the highlighted look.
    void productThumb (juce::Graphics& g, Frame f, int frame, int category, const juce::String& shortName)
    {
        const auto colour = KSHostPictures::categoryColour (category);
        // A larger amount is darker: 0.9 leaves about 53 percent of the brightness and 0.4 about
        // 71, so the highlighted frame is the lighter one.
        const auto back = frame == 0 ? colour.darker (0.9f) : colour.darker (0.4f);
        juce::ColourGradient gradient (back.brighter (0.3f), f.getTopLeft(), back, f.getBottomRight(), false);
        g.setGradientFill (gradient);
        g.fillRect (f);

        // The width is the unit for heights as well, so the guitar keeps its shape in a taller
        // frame. At a width of 100 the neck runs from y 12 to 48, the upper body from 38 to 62 and
        // the lower from 56 to 86; the overlaps join them into one outline.
        const float s = f.getWidth();
        const auto c = juce::Point<float> (f.getCentreX(), f.getY() + s * 0.58f);
        juce::Path body;
        body.addEllipse (c.x - s * 0.2f, c.y - s * 0.02f, s * 0.4f, s * 0.3f);
        body.addEllipse (c.x - s * 0.15f, c.y - s * 0.2f, s * 0.3f, s * 0.24f);
        juce::Path neck;
        neck.addRoundedRectangle (c.x - s * 0.03f, f.getY() + s * 0.12f, s * 0.06f, s * 0.36f, s * 0.01f);
        g.setColour (colour.brighter (frame == 0 ? 0.1f : 0.6f));
        g.fillPath (body);
        g.fillPath (neck);
        // The sound hole is painted over the body in the background colour, so it has to come
        // after the body and neck.
        g.setColour (back);
        g.fillEllipse (c.x - s * 0.05f, c.y - s * 0.04f, s * 0.1f, s * 0.1f);

        g.setColour (juce::Colours::white.withAlpha (frame == 0 ? 0.85f : 1.0f));
        g.setFont (juce::Font (s * 0.11f, juce::Font::bold));
        // The name hangs from the bottom edge, not from the body, and is fitted into a single
        // line.
        g.drawFittedText (shortName, Frame (f.getX(), f.getBottom() - s * 0.17f, s, s * 0.13f).toNearestInt(),
                          juce::Justification::centred, 1);
    }

    // The default thumbnail: a plug-in of unknown kind, a question mark
    // built from whole-pixel blocks on a plain square (few colours: it is
    // stored small).
    void defaultThumb (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (frame == 0 ? juce::Colour (0xff2a2a2a) : juce::Colour (0xff3a3a3a));
        g.fillRect (f);
        // Whole-number division gives a grid of 16 units: a width of 64 makes 4 pixels a unit, 100
        // makes 6 and leaves 4 pixels over at the right. Below 16 the unit is 0 and no block
        // shows.
        const int u = (int) f.getWidth() / 16, x = (int) f.getX(), y = (int) f.getY();
        g.setColour (frame == 0 ? juce::Colour (0xff6e6e6e) : juce::Colour (0xff00b0ec));
        // Each row is x, y, width and height in units; at 4 pixels a unit the first one is a bar
        // of 24 by 8 at (20, 12).
        const int blocks[][4] { { 5, 3, 6, 2 }, { 10, 4, 2, 4 }, { 7, 7, 4, 2 }, { 7, 8, 2, 3 }, { 7, 12, 2, 2 }, { 4, 4, 2, 2 } };
        for (const auto& b : blocks)
            g.fillRect (x + b[0] * u, y + b[1] * u, b[2] * u, b[3] * u);
    }

    // A rounded cap with a label: white-row caps grey, black-row caps dark.
    void keyCap (juce::Graphics& g, Frame f, int frame, bool white, const juce::String& label)
    {
        const auto face = white ? (frame == 0 ? juce::Colour (0xff8a8a8a) : juce::Colour (0xffc8c8c8))
                                : (frame == 0 ? juce::Colour (0xff2c2c2c) : juce::Colour (0xff000000));
        // The margin also leaves room for the outline, which is centred on the cap's edge and so
        // reaches one pixel beyond it.
        const auto cap = f.reduced (f.getWidth() * 0.05f);
        g.setColour (face);
        g.fillRoundedRectangle (cap, f.getWidth() * 0.1f);
        g.setColour (frame == 0 ? juce::Colour (0xff5a5a5a) : blue);
        g.drawRoundedRectangle (cap, f.getWidth() * 0.1f, 2.0f);
        g.setColour (white ? juce::Colour (0xff1e1e1e) : juce::Colour (0xffd2d2d2));
        g.setFont (juce::Font (f.getHeight() * 0.42f, juce::Font::bold));
        g.drawText (label, cap, juce::Justification::centred);
    }

    // The plate under the page and toggle buttons. It has to be drawn first, since it covers what
    // lies below, and it leaves its own colour set, so callers choose theirs afterwards.
    void roundButtonFace (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (frame == 0 ? juce::Colour (0xff4b4b4b) : juce::Colour (0xff2a4a5a));
        g.fillRoundedRectangle (f.reduced (f.getWidth() * 0.06f), f.getWidth() * 0.12f);
    }

    // Three list lines: the editor page.
    void listLines (juce::Graphics& g, Frame f, int frame)
    {
        roundButtonFace (g, f, frame);
        g.setColour (onOff (frame));
        // The lines start at 0.30, 0.48 and 0.66 of the height; the last one ends at 0.73.
        for (int k = 0; k < 3; ++k)
            g.fillRoundedRectangle (f.getX() + f.getWidth() * 0.25f, f.getY() + f.getHeight() * (0.3f + 0.18f * (float) k),
                                    f.getWidth() * 0.5f, f.getHeight() * 0.07f, 2.0f);
    }

    void gear (juce::Graphics& g, Frame f, int frame)
    {
        roundButtonFace (g, f, frame);
        // Uses the settings pictures' gear, inset so that it takes about 73 percent of the width.
        KSSettingsPictures::gear (g, f.reduced (f.getWidth() * 0.133f), onOff (frame), juce::Colour (0xff4b4b4b));
    }

    // A frame with a bar along one side: left (browser) or bottom (panels).
    void frameWithBar (juce::Graphics& g, Frame f, int frame, bool left)
    {
        roundButtonFace (g, f, frame);
        const auto box = f.reduced (f.getWidth() * 0.24f);
        g.setColour (onOff (frame));
        g.drawRect (box, 3.0f);
        // Both bars take 30 percent of the box: the left one by keeping its left edge and
        // narrowing it, the bottom one by cutting 70 percent off the top.
        g.fillRect (left ? box.withWidth (box.getWidth() * 0.3f) : box.withTrimmedTop (box.getHeight() * 0.7f));
    }

    // Frame 0 shows a red disc, any other frame two blue bars.
    void recordButton (juce::Graphics& g, Frame f, int frame)
    {
        roundButtonFace (g, f, frame);
        const auto c = f.getCentre();
        const float r = f.getWidth() * 0.2f;
        if (frame == 0)
        {
            g.setColour (juce::Colour (0xffe03c3c));
            g.fillEllipse (c.x - r, c.y - r, r * 2.0f, r * 2.0f);
            return;
        }
        g.setColour (blue);
        // The bars are 0.7 r wide with a gap of 0.6 r between them, so together they span 2 r,
        // just as the disc does.
        g.fillRect (c.x - r, c.y - r, r * 0.7f, r * 2.0f);
        g.fillRect (c.x + r * 0.3f, c.y - r, r * 0.7f, r * 2.0f);
    }

    void indicator (juce::Graphics& g, Frame f, int frame)
    {
        const auto c = f.getCentre();
        const float r = f.getWidth() * 0.28f;
        // The dark rim is 1.3 times the lamp's radius and drawn first, so that it shows as a ring
        // around the lamp.
        g.setColour (juce::Colour (0xff1e1e1e));
        g.fillEllipse (c.x - r * 1.3f, c.y - r * 1.3f, r * 2.6f, r * 2.6f);
        g.setColour (onOff (frame));
        g.fillEllipse (c.x - r, c.y - r, r * 2.0f, r * 2.0f);
    }

    // The logo: an emblem (a ring with a note head) and the host's name.
    void logo (juce::Graphics& g, Frame f)
    {
        const float h = f.getHeight();
        g.setColour (blue);
        // Ring and disc sit in a square as wide as the frame is high. The disc starts at 0.34 and
        // measures 0.32, which centres it at 0.5; the name begins 6 pixels after the square.
        g.drawEllipse (f.getX() + 4.0f, f.getY() + 4.0f, h - 8.0f, h - 8.0f, 5.0f);
        g.fillEllipse (f.getX() + h * 0.34f, f.getY() + h * 0.34f, h * 0.32f, h * 0.32f);
        g.setColour (light);
        g.setFont (juce::Font (h * 0.62f, juce::Font::bold));
        g.drawText ("Plenova", f.withTrimmedLeft (h + 6.0f), juce::Justification::centredLeft);
    }

    // A quarter note and an equals sign: the tempo field's label. The strip
    // draws the field over the right two thirds, so the glyph keeps left.
    void tempoLabel (juce::Graphics& g, Frame f)
    {
        // Sizes follow the height, so a wide frame keeps the glyph at the left: at 90 by 30 it
        // ends near 27, inside the free third. The stem's right edge meets that of the note head,
        // both at 0.3 of the height.
        const float h = f.getHeight();
        const float x = f.getX() + f.getWidth() * 0.02f;
        g.setColour (light);
        g.fillEllipse (x, f.getY() + h * 0.55f, h * 0.3f, h * 0.22f);
        g.fillRect (x + h * 0.25f, f.getY() + h * 0.18f, h * 0.05f, h * 0.5f);
        g.fillRect (x + h * 0.5f, f.getY() + h * 0.42f, h * 0.35f, h * 0.06f);
        g.fillRect (x + h * 0.5f, f.getY() + h * 0.56f, h * 0.35f, h * 0.06f);
    }

    // A loudspeaker: the gain field's label, left of the field like the tempo's.
    void gainLabel (juce::Graphics& g, Frame f)
    {
        const float h = f.getHeight();
        const float x = f.getX() + f.getWidth() * 0.04f, y = f.getY();
        // The outline mirrors around half the height: a small box from 0.38 to 0.62 that flares
        // into a cone from 0.2 to 0.8.
        juce::Path p;
        p.startNewSubPath (x, y + h * 0.38f);
        p.lineTo (x + h * 0.15f, y + h * 0.38f);
        p.lineTo (x + h * 0.35f, y + h * 0.2f);
        p.lineTo (x + h * 0.35f, y + h * 0.8f);
        p.lineTo (x + h * 0.15f, y + h * 0.62f);
        p.lineTo (x, y + h * 0.62f);
        p.closeSubPath();
        g.setColour (light);
        g.fillPath (p);
        juce::Path waves;
        // Angles run clockwise from the top in radians, so 0.6 to 2.5 is an arc open to the left
        // and centred on the right. Each arc starts a new sub-path; otherwise a line would join
        // the two.
        waves.addCentredArc (x + h * 0.38f, y + h * 0.5f, h * 0.2f, h * 0.2f, 0.0f, 0.6f, 2.5f, true);
        waves.addCentredArc (x + h * 0.38f, y + h * 0.5f, h * 0.33f, h * 0.33f, 0.0f, 0.6f, 2.5f, true);
        g.strokePath (waves, juce::PathStrokeType (h * 0.05f));
    }

    // The keyboard's slider backgrounds: a caption on the left, the value
    // field's dark box on the right.
    void sliderBackground (juce::Graphics& g, Frame f, bool octave)
    {
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRect (f);
        g.setColour (juce::Colour (0xff4b4b4b));
        g.drawRect (f, 2.0f);
        const auto caption = f.withWidth (f.getWidth() * 0.34f);
        g.setColour (grey);
        if (octave)
        {
            g.setFont (juce::Font (f.getHeight() * 0.3f, juce::Font::bold));
            g.drawText ("OCT", caption, juce::Justification::centred);
        }
        else
            for (int k = 0; k < 3; ++k)
            {
                // The bars grow from 0.2 to 0.48 of the height. Subtracting the bar's height from
                // a common baseline, a quarter of the height below the centre, makes them stand on
                // one line.
                const float bh = f.getHeight() * (0.2f + 0.14f * (float) k);
                g.fillRect (caption.getX() + caption.getWidth() * (0.25f + 0.18f * (float) k), f.getCentreY() + f.getHeight() * 0.25f - bh,
                            caption.getWidth() * 0.12f, bh);
            }
    }

    // A letter i in fixed pixels: the dot covers y 7 to 11 and the stem 13 to 25, which leaves 7
    // pixels above and below in a frame 32 high.
    void infoIcon (juce::Graphics& g, Frame f)
    {
        g.setColour (grey);
        g.drawRoundedRectangle (f.reduced (2.0f), 6.0f, 2.0f);
        g.fillRect (f.getCentreX() - 2.0f, f.getY() + 13.0f, 4.0f, 12.0f);
        g.fillRect (f.getCentreX() - 2.0f, f.getY() + 7.0f, 4.0f, 4.0f);
    }

    // Flat fields: few colours, so the stored pictures stay small.
    void pathButton (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (frame == 0 ? juce::Colour (0xff2d2d2d) : juce::Colour (0xff3c3c3c));
        g.fillRect (f);
        g.setColour (juce::Colour (0xff4b4b4b));
        g.drawRect (f, 4.0f);
    }

    void comboField (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (frame == 0 ? juce::Colour (0xff2d2d2d) : juce::Colour (0xff505050));
        g.fillRect (f);
        g.setColour (light);
        g.fillRect (f.getRight() - 8.0f, f.getY(), 8.0f, f.getHeight());
        const float s = f.getHeight() * 0.16f;
        // At a height of 40 the arrow is centred 24 pixels from the right edge and ends 17.6 from
        // it, clear of the 8-pixel strip.
        const auto c = juce::Point<float> (f.getRight() - f.getHeight() * 0.6f, f.getCentreY());
        juce::Path arrow;
        arrow.addTriangle (c.x - s, c.y - s * 0.5f, c.x + s, c.y - s * 0.5f, c.x, c.y + s * 0.6f);
        g.fillPath (arrow);
    }

    void checkBox (juce::Graphics& g, Frame f, int frame)
    {
        const auto box = f.reduced (3.0f);
        g.setColour (frame == 0 ? juce::Colour (0xff5a5a5a) : light);
        g.fillRect (box);
        // An empty box is a grey square with a dark one laid inside it, so a border of 2 pixels
        // remains.
        if (frame == 0)
        {
            g.setColour (juce::Colour (0xff1e1e1e));
            g.fillRect (box.reduced (2.0f));
            return;
        }
        g.setColour (juce::Colour (0xff1e1e1e));
        // The tick is three blocks that touch at their corners or sides. Together they cover 5 to
        // 17 both ways, which is centred when the box measures 22, that is in a frame of 28.
        g.fillRect (box.getX() + 5.0f, box.getY() + 9.0f, 4.0f, 4.0f);
        g.fillRect (box.getX() + 9.0f, box.getY() + 13.0f, 4.0f, 4.0f);
        g.fillRect (box.getX() + 13.0f, box.getY() + 5.0f, 4.0f, 8.0f);
    }

    void tabCap (juce::Graphics& g, Frame f, int frame)
    {
        keyCap (g, f, frame, false, "Tab");
    }
}

juce::Colour KSHostPictures::categoryColour (int category)
{
    static const juce::uint32 colours[] { 0xffc08a3e, 0xff3e7fc0, 0xffb03030, 0xff8a6a3e, 0xff3ea07a,
                                          0xffc03e7a, 0xff8a3ec0, 0xff3eb0b0, 0xff6ab03e, 0xff6e6e6e };
    // Numbers outside the list are clamped, so 12 gets the last colour, the grey, and -1 the
    // first.
    return juce::Colour (colours[juce::jlimit (0, 9, category)]);
}

// Parameterised names are tried first, then the table. The result is empty for a name that matches
// neither, which the caller has to check.
std::optional<KSHostPictures::Recipe> KSHostPictures::find (const juce::String& name)
{
    using namespace KSHostArt;
    // Reading parts[0] is fine even for an empty name, because the array answers an index out of
    // range with an empty string. A label that itself contains a colon yields more than three
    // parts and is not matched.
    const auto parts = juce::StringArray::fromTokens (name, ":", "");
    if (parts[0] == "productThumb" && parts.size() == 3 && parts[1].containsOnly ("0123456789"))
    {
        const int category = parts[1].getIntValue();
        const auto shortName = parts[2];
        // The values are captured by copy, since the recipe outlives this call.
        return Recipe ([category, shortName] (juce::Graphics& g, Frame f, int frame) {
            productThumb (g, f, frame, category, shortName);
        });
    }
    if (parts[0] == "keyCap" && parts.size() == 3 && (parts[1] == "white" || parts[1] == "black"))
    {
        const bool white = parts[1] == "white";
        // Punctuation is named in the manifest (its tools read ";" and brackets).
        static const std::map<juce::String, juce::String> named { { "semicolon", ";" }, { "apostrophe", "'" },
                                                                  { "bracketLeft", "[" }, { "bracketRight", "]" } };
        // A label that is not in the map is drawn as it stands: keyCap:white:Q shows Q, while
        // keyCap:black:semicolon shows a semicolon.
        const auto found = named.find (parts[2]);
        const auto label = found != named.end() ? found->second : parts[2];
        return Recipe ([white, label] (juce::Graphics& g, Frame f, int frame) { keyCap (g, f, frame, white, label); });
    }
    // Built on the first call that gets this far and kept from then on. Functions without a frame
    // number are wrapped in a lambda that drops it, so these pictures look the same in every
    // frame.
    static const std::map<juce::String, Recipe> table {
        { "defaultThumb", defaultThumb },
        { "hostLogo", [] (juce::Graphics& g, Frame f, int) { logo (g, f); } },
        { "tempoLabel", [] (juce::Graphics& g, Frame f, int) { tempoLabel (g, f); } },
        { "gainLabel", [] (juce::Graphics& g, Frame f, int) { gainLabel (g, f); } },
        { "pageList", listLines },
        { "pageGear", gear },
        { "browserToggle", [] (juce::Graphics& g, Frame f, int frame) { frameWithBar (g, f, frame, true); } },
        { "panelsToggle", [] (juce::Graphics& g, Frame f, int frame) { frameWithBar (g, f, frame, false); } },
        { "recordToggle", recordButton },
        { "inputIndicator", indicator },
        { "octaveBackground", [] (juce::Graphics& g, Frame f, int) { sliderBackground (g, f, true); } },
        { "levelBackground", [] (juce::Graphics& g, Frame f, int) { sliderBackground (g, f, false); } },
        { "tabCap", tabCap },
        { "blankCap",
          [] (juce::Graphics& g, Frame f, int) {
              // Same inset, corners and colour as an idle black key cap, but without outline or
              // label.
              g.setColour (juce::Colour (0xff2c2c2c));
              g.fillRoundedRectangle (f.reduced (f.getWidth() * 0.05f), f.getWidth() * 0.1f);
          } },
        { "infoIcon", [] (juce::Graphics& g, Frame f, int) { infoIcon (g, f); } },
        { "pathButton", pathButton },
        { "comboField", comboField },
        { "midiCheckBox", checkBox },
    };
    // The whole name is looked up, not its first part, so pageGear:1 finds nothing.
    if (const auto found = table.find (name); found != table.end())
        return found->second;
    return std::nullopt;
}
