/*
 * Draws the small pictures of the settings, sample editor and envelope views as vector shapes, and
 * hands each one out as a recipe chosen by name. The drawing functions measure nearly everything
 * as fractions of the frame they get, so one recipe serves several sizes. Where a picture has
 * states, frame 0 is the resting look and any other frame the lit or switched-on one. The lookup
 * at the end tries fixed names first, then names of the form kind:argument, and binds the argument
 * into the recipe it returns.
 */
#include "tools/KSSettingsPictures.h"

#include "tools/KSPagePictures.h"

#include <cmath>
#include <map>

namespace KSSettingsArt
{
    using Frame = juce::Rectangle<float>;

    // Grey and blue are the resting and lit colours shared by the tabs and list marks; edge
    // outlines an unchecked box or radio ring.
    const juce::Colour grey (0xff8c8c8c), dark (0xff3c3c3c), blue (0xff00b0ec), edge (0xffb4b4b4);

    // A settings gear with a white hole.
    void gear (juce::Graphics& g, Frame f, juce::Colour colour) { KSSettingsPictures::gear (g, f, colour, juce::Colours::white); }
}

// The hole is painted over the finished body, not cut out of it, so the caller must pass the
// colour that should show through. The teeth reach 1.35 times the radius, about 0.405 of the width
// from the centre, which keeps the gear inside a square frame.
void KSSettingsPictures::gear (juce::Graphics& g, juce::Rectangle<float> f, juce::Colour colour, juce::Colour hole)
{
    const auto c = f.getCentre();
    const float r = f.getWidth() * 0.30f;
    juce::Path p;
    for (int k = 0; k < 8; ++k)
    {
        juce::Path tooth;
        // Each tooth is built above the origin, from 1.35 to 0.85 radii out, so its foot sinks
        // into the body and leaves no gap.
        tooth.addRectangle (-r * 0.22f, -r * 1.35f, r * 0.44f, r * 0.5f);
        // Rotation must come before the move: it turns the tooth about the origin, which then
        // becomes the gear's centre. Tooth 2, for example, is turned by 90 degrees and points
        // right.
        tooth.applyTransform (juce::AffineTransform::rotation ((float) k * juce::MathConstants<float>::pi / 4.0f)
                                  .translated (c.x, c.y));
        p.addPath (tooth);
    }
    // Body and teeth overlap in one path; the path's default non-zero winding fills the overlaps
    // solidly.
    p.addEllipse (c.x - r, c.y - r, r * 2.0f, r * 2.0f);
    g.setColour (colour);
    g.fillPath (p);
    g.setColour (hole);
    g.fillEllipse (c.x - r * 0.45f, c.y - r * 0.45f, r * 0.9f, r * 0.9f);
}

namespace KSSettingsArt
{

    // A small waveform across the frame.
    void wave (juce::Graphics& g, Frame f, juce::Colour colour, float thickness)
    {
        juce::Path p;
        const auto area = f.reduced (f.getWidth() * 0.18f);
        for (int i = 0; i <= 40; ++i)
        {
            const float t = (float) i / 40.0f;
            // Three full sine periods fade linearly to nothing at the right end. The minus sign
            // makes the first swing go up, since y grows downwards: at t = 1/12 the sine is 1 and
            // the curve stands about 0.37 of the area's height above the centre.
            const float y = area.getCentreY()
                            - area.getHeight() * 0.4f * std::sin (t * 6.0f * juce::MathConstants<float>::pi) * (1.0f - t);
            const float x = area.getX() + t * area.getWidth();
            if (i == 0)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
        }
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (thickness));
    }

    // The five settings tabs: system gear, MIDI socket, sample wave, display, about.
    void settingsTab (juce::Graphics& g, Frame f, int frame, int tab)
    {
        const auto colour = frame == 0 ? grey : blue;
        const auto c = f.getCentre();
        const float w = f.getWidth();
        switch (tab)
        {
            case 0: gear (g, f, colour); break;
            case 1:
            {
                g.setColour (colour);
                g.drawEllipse (f.reduced (w * 0.2f), w * 0.07f);
                for (int k = 0; k < 5; ++k)
                {
                    // The five pins run from 0.75 pi (lower left) over the top at 1.5 pi to 2.25
                    // pi (lower right), leaving the gap at the bottom. Subtracting 0.04 of the
                    // width centres each dot on its point.
                    const float a = juce::MathConstants<float>::pi * (0.75f + 0.375f * (float) k);
                    g.fillEllipse (c.x + std::cos (a) * w * 0.17f - w * 0.04f, c.y + std::sin (a) * w * 0.17f - w * 0.04f,
                                   w * 0.08f, w * 0.08f);
                }
                break;
            }
            case 2: wave (g, f, colour, w * 0.06f); break;
            case 3:
                g.setColour (colour);
                // The screen is shifted up by 0.05 of the width to make room for the stand bar
                // below it.
                g.drawRoundedRectangle (f.reduced (w * 0.2f, w * 0.26f).translated (0.0f, -w * 0.05f), w * 0.04f, w * 0.07f);
                g.fillRect (c.x - w * 0.15f, c.y + w * 0.24f, w * 0.3f, w * 0.06f);
                break;
            // Takes tab 4 and any other number: a ring around a letter i made of a stem and a dot.
            default:
                g.setColour (colour);
                g.drawEllipse (f.reduced (w * 0.2f), w * 0.07f);
                g.fillRect (c.x - w * 0.035f, c.y - w * 0.05f, w * 0.07f, w * 0.2f);
                g.fillEllipse (c.x - w * 0.045f, c.y - w * 0.18f, w * 0.09f, w * 0.09f);
                break;
        }
    }

    // A check box: an empty square, or a blue one with a tick.
    void checkBox (juce::Graphics& g, Frame f, int frame)
    {
        const auto box = f.reduced (f.getWidth() * 0.12f);
        if (frame == 0)
        {
            g.setColour (juce::Colours::white);
            g.fillRoundedRectangle (box, f.getWidth() * 0.1f);
            g.setColour (edge);
            g.drawRoundedRectangle (box, f.getWidth() * 0.1f, f.getWidth() * 0.06f);
            return;
        }
        g.setColour (blue);
        g.fillRoundedRectangle (box, f.getWidth() * 0.1f);
        juce::Path tick;
        tick.startNewSubPath (f.getX() + f.getWidth() * 0.28f, f.getY() + f.getHeight() * 0.52f);
        tick.lineTo (f.getX() + f.getWidth() * 0.44f, f.getY() + f.getHeight() * 0.68f);
        tick.lineTo (f.getX() + f.getWidth() * 0.74f, f.getY() + f.getHeight() * 0.34f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (f.getWidth() * 0.1f));
    }

    void radioDot (juce::Graphics& g, Frame f, int frame)
    {
        const auto ring = f.reduced (f.getWidth() * 0.12f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (ring);
        g.setColour (frame == 0 ? edge : blue);
        g.drawEllipse (ring, f.getWidth() * 0.07f);
        // The inner dot uses the blue still set for the ring.
        if (frame != 0)
            g.fillEllipse (f.reduced (f.getWidth() * 0.3f));
    }

    // A round link badge with its letters.
    void linkBadge (juce::Graphics& g, Frame f, int frame, const juce::String& letters, juce::Colour colour)
    {
        g.setColour (frame == 0 ? colour : colour.brighter (0.3f));
        g.fillEllipse (f.reduced (f.getWidth() * 0.06f));
        g.setColour (juce::Colours::white);
        // The width at dot size 1 tells how many dots wide the text is. In a frame 140 wide the
        // cap is 10; text 12 units wide gets 84 / 12 = 7, while text 6 units wide would get 14 and
        // is held at 10. The lower bound of 1 prevents a division by zero.
        const float dot = juce::jmin (f.getWidth() / 14.0f,
                                      f.getWidth() * 0.6f / juce::jmax (1.0f, KSPagePictures::dotTextWidth (letters, 1.0f)));
        KSPagePictures::drawDotText (g, letters, f.getCentre(), dot);
    }

    void websiteButton (juce::Graphics& g, Frame f, int frame)
    {
        const auto body = f.reduced (f.getHeight() * 0.06f);
        g.setColour (frame == 0 ? dark : blue);
        g.fillRoundedRectangle (body, f.getHeight() * 0.2f);
        g.setColour (juce::Colours::white);
        const juce::String text ("KELVANE SOUND");
        const float dot = juce::jmin (body.getHeight() / 14.0f,
                                      body.getWidth() * 0.85f / KSPagePictures::dotTextWidth (text, 1.0f));
        KSPagePictures::drawDotText (g, text, body.getCentre(), dot);
    }

    // Select all: a list with ticks; deselect all: the same list with empty boxes.
    void listMarks (juce::Graphics& g, Frame f, int frame, bool ticked)
    {
        const auto colour = frame == 0 ? grey : blue;
        const float w = f.getWidth();
        for (int row = 0; row < 3; ++row)
        {
            // Rows start at 0.24, 0.44 and 0.64 of the width; vertical steps use the width too, so
            // the layout suits a square frame.
            const float y = f.getY() + w * (0.24f + 0.2f * (float) row);
            const Frame box (f.getX() + w * 0.2f, y, w * 0.14f, w * 0.14f);
            g.setColour (colour);
            // A ticked row is a solid square, an unticked one only its outline.
            if (ticked)
                g.fillRect (box);
            else
                g.drawRect (box, w * 0.03f);
            g.fillRect (f.getX() + w * 0.42f, y + w * 0.05f, w * 0.38f, w * 0.05f);
        }
    }

    // Indexed by handle number, so the order matters, and the count must agree with the clamp in
    // envelopeHandle and the digits accepted in find.
    const juce::Colour envelopeColours[] { juce::Colour (0xff00b0ee), juce::Colour (0xff5ac85a), juce::Colour (0xffe8a23c),
                                           juce::Colour (0xffd85ac8), juce::Colour (0xffe85a5a) };

    void envelopeHandle (juce::Graphics& g, Frame f, int frame, int handle)
    {
        const auto colour = envelopeColours[juce::jlimit (0, 4, handle)];
        const auto dot = f.reduced (f.getWidth() * 0.14f);
        g.setColour (frame == 0 ? colour : colour.brighter (0.4f));
        g.fillEllipse (dot);
        // The lit handle swaps its thin white outline for a thicker dark one, besides brightening
        // its fill.
        g.setColour (frame == 0 ? juce::Colours::white : juce::Colour (0xff3c3c3c));
        g.drawEllipse (dot, f.getWidth() * (frame == 0 ? 0.08f : 0.12f));
    }
}

std::optional<KSSettingsPictures::Recipe> KSSettingsPictures::find (const juce::String& name)
{
    using namespace KSSettingsArt;
    // Built once, on the first call. The gear needs its namespace spelled out, because inside this
    // function the plain name finds the four-argument version first.
    static const std::map<juce::String, Recipe> plain {
        { "settingsIcon", [] (juce::Graphics& g, Frame f, int) { KSSettingsArt::gear (g, f, KSSettingsArt::blue); } },
        { "sampleEditorIcon",
          [] (juce::Graphics& g, Frame f, int) {
              g.setColour (KSSettingsArt::blue);
              g.fillRoundedRectangle (f.reduced (f.getWidth() * 0.14f), f.getWidth() * 0.1f);
              wave (g, f, juce::Colours::white, f.getWidth() * 0.05f);
          } },
        { "checkBox", checkBox },
        { "radioDot", radioDot },
        { "websiteButton", websiteButton },
        { "selectAll", [] (juce::Graphics& g, Frame f, int frame) { listMarks (g, f, frame, true); } },
        { "deselectAll", [] (juce::Graphics& g, Frame f, int frame) { listMarks (g, f, frame, false); } },
    };
    if (const auto found = plain.find (name); found != plain.end())
        return found->second;

    // "settingsTab:3" splits into "settingsTab" and "3"; a name without a colon leaves the
    // argument empty.
    const auto kind = name.upToFirstOccurrenceOf (":", false, false);
    const auto argument = name.fromFirstOccurrenceOf (":", false, false);
    // Must precede the digit tests, because an empty string passes containsOnly and would then
    // read as 0.
    if (argument.isEmpty())
        return std::nullopt;
    // The number is captured by value, since the recipe runs after this call has returned.
    if (kind == "settingsTab" && argument.containsOnly ("01234"))
        return Recipe ([tab = argument.getIntValue()] (juce::Graphics& g, Frame f, int frame) { settingsTab (g, f, frame, tab); });
    if (kind == "envelopeHandle" && argument.containsOnly ("01234"))
        return Recipe ([h = argument.getIntValue()] (juce::Graphics& g, Frame f, int frame) { envelopeHandle (g, f, frame, h); });
    if (kind == "linkBadge")
    {
        // The argument is both the key to the badge's colour and the text drawn on it; letters not
        // listed here yield no recipe.
        static const std::map<juce::String, juce::Colour> colours {
            { "F", juce::Colour (0xff3b5998) }, { "SC", juce::Colour (0xffff7700) }, { "YT", juce::Colour (0xffe02020) },
            { "T", juce::Colour (0xff1da1f2) }, { "KVR", juce::Colour (0xff5a5a5a) },
        };
        if (const auto found = colours.find (argument); found != colours.end())
            return Recipe ([letters = argument, colour = found->second] (juce::Graphics& g, Frame f, int frame) {
                linkBadge (g, f, frame, letters, colour);
            });
    }
    return std::nullopt;
}
