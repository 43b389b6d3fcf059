#include "tools/KSStrumPictures.h"

#include "tools/KSPagePictures.h"

#include <map>

namespace KSStrumArt
{
    using Frame = juce::Rectangle<float>;
    constexpr float s = 2.0f;

    const juce::Colour panel (0xff1e1f23), groupFill (0xff27292e), groupEdge (0xff3a3c42), well (0xff15161a);
    const juce::Colour captionText (0xffc8c8c8);

    void group (juce::Graphics& g, float x, float y, float w, float h)
    {
        g.setColour (groupFill);
        g.fillRoundedRectangle (x * s, y * s, w * s, h * s, 6.0f * s);
        g.setColour (groupEdge);
        g.drawRoundedRectangle (x * s, y * s, w * s, h * s, 6.0f * s, 1.0f * s);
    }

    // Labels centred at display x (relative to the picture) on display row y.
    void labels (juce::Graphics& g, std::initializer_list<std::pair<const char*, float>> items, float y, float dot)
    {
        g.setColour (captionText);
        for (const auto& [text, x] : items)
            KSPagePictures::drawDotText (g, text, { x * s, y * s }, dot);
    }

    // Three groups: strum controls, chord area, sequence area.
    void background (juce::Graphics& g, Frame f, int)
    {
        g.setColour (panel);
        g.fillRect (f);
        group (g, 40, 14, 276, 298 - 14);  // strum controls
        group (g, 320, 10, 318, 298);      // chords
        group (g, 642, 10, 630, 298);      // sequence
        g.setColour (juce::Colour (0xff8c8c8c));
        KSPagePictures::drawDotText (g, "STRUM", { 178.0f * s, 22.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "SEQUENCE", { 820.0f * s, 20.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "MODE", { 70.0f * s, 268.0f * s }, 1.4f);
        KSPagePictures::drawDotText (g, "CHORD", { 340.0f * s, 268.0f * s }, 1.4f);
    }

    // The grid's well: a dark field with faint row bands (16 px) and step columns (18 px).
    void gridBackdrop (juce::Graphics& g, Frame f, int)
    {
        g.setColour (well);
        g.fillRect (f);
        for (int r = 0; r < 14; ++r)
        {
            g.setColour (r < 8 ? juce::Colour (0xff1b1c21) : juce::Colour (0xff191b1f));
            if (r % 2 == 0)
                g.fillRect (f.getX(), f.getY() + (float) r * 16.0f * s, f.getWidth(), 16.0f * s);
        }
        g.setColour (juce::Colour (0xff25272c));
        for (int c = 1; c < 16; ++c)
            g.fillRect (f.getX() + (float) c * 18.0f * s - 1.0f, f.getY(), 1.0f, f.getHeight());
        g.setColour (juce::Colour (0xff30333a));
        g.fillRect (f.getX(), f.getY() + 8.0f * 16.0f * s - 1.0f, f.getWidth(), 2.0f);
    }

    // Drawn at (53, 38): names over the two knob rows. In Chinese the page
    // draws the knobs' names in code; the switches' marks stay in the picture.
    void strumCaption (juce::Graphics& g, Frame, int, bool chinese)
    {
        labels (g, { { "T MODE", 77.0f }, { "ENV", 173.0f } }, 44.0f, 1.2f);
        if (chinese)
            return;
        labels (g, { { "TIME", 29.0f }, { "BODY|MUTE", 125.0f }, { "NOISE", 221.0f } }, 14.0f, 1.6f);
        labels (g, { { "HUM ALL", 29.0f }, { "HUM EACH", 125.0f }, { "HUM VEL", 221.0f } }, 118.0f, 1.6f);
    }

    // Drawn at (972, 147): names over the swing, quantize and time-signature
    // knobs; in Chinese the page draws them in code and the picture is clear.
    void seqCaption (juce::Graphics& g, Frame, int, bool chinese)
    {
        if (chinese)
            return;
        labels (g, { { "SWING", 34.0f }, { "QUANTIZE", 130.0f }, { "TIME SIG", 226.0f } }, 7.5f, 1.6f);
    }

    // The detected-chord display: five wells under the caption row.
    void detectBackdrop (juce::Graphics& g, Frame f, int)
    {
        g.setColour (juce::Colour (0xff202227));
        g.fillRoundedRectangle (f, 6.0f * s);
        g.setColour (groupEdge);
        g.drawRoundedRectangle (f.reduced (1.0f), 6.0f * s, 2.0f);
        for (int k = 0; k < 5; ++k)
        {
            g.setColour (well);
            g.fillRoundedRectangle ((5.0f + 59.0f * (float) k) * s, 40.0f * s, 56.0f * s, 65.0f * s, 4.0f * s);
        }
    }

    // Drawn at (10, 13) over the backdrop: the wells' names (in Chinese the
    // page draws them in code and the picture is clear).
    void detectCaption (juce::Graphics& g, Frame, int, bool chinese)
    {
        if (chinese)
            return;
        labels (g, { { "ROOT", 23.0f }, { "TYPE", 82.0f }, { "BASS", 141.0f }, { "TREBLE", 200.0f }, { "POS", 259.0f } },
                7.5f, 1.6f);
    }

    // Six strings (top row string 1) over frets 0..24: the nut at 20, wires at
    // 42, 62 ... 482 (the map's column edges), inlays at the usual frets.
    void chordMapFretboard (juce::Graphics& g, Frame f, int)
    {
        g.setColour (juce::Colour (0xff2a2118));
        g.fillRect (f.getX(), f.getY(), f.getWidth(), f.getHeight());
        g.setColour (juce::Colour (0xff5a4a38));
        for (const int fret : { 3, 5, 7, 9, 15, 17, 19, 21 })
            g.fillEllipse ((31.0f + 20.0f * (float) (fret - 1)) * s + 2.0f * s - 5.0f, f.getCentreY() - 5.0f, 10.0f, 10.0f);
        for (const int fret : { 12, 24 })
            for (const float dy : { -14.0f, 14.0f })
                g.fillEllipse ((33.0f + 20.0f * (float) (fret - 1)) * s - 5.0f, f.getCentreY() + dy - 5.0f, 10.0f, 10.0f);
        g.setColour (juce::Colour (0xffe8e0d0));
        g.fillRect (20.0f * s - 3.0f, f.getY(), 5.0f, f.getHeight());
        g.setColour (juce::Colour (0xff9a9288));
        for (int i = 2; i < 25; ++i)
            g.fillRect ((42.0f + 20.0f * (float) (i - 2)) * s - 1.0f, f.getY(), 2.0f, f.getHeight());
        for (int row = 0; row < 6; ++row)
        {
            g.setColour (juce::Colour (0xffc8c4bc));
            const float y = f.getY() + (12.0f * (float) row + 0.5f + 3.0f) * s;
            g.fillRect (f.getX(), y - (1.0f + 0.25f * (float) row), f.getWidth(), 1.0f + 0.5f * (float) row);
        }
    }
}

std::optional<KSStrumPictures::Recipe> KSStrumPictures::find (const juce::String& name)
{
    using namespace KSStrumArt;
    static const std::map<juce::String, Recipe> table {
        { "strumBackground", background },
        { "strumGridBackdrop", gridBackdrop },
        { "strumCaption:0", [] (juce::Graphics& g, Frame f, int k) { strumCaption (g, f, k, false); } },
        { "strumCaption:1", [] (juce::Graphics& g, Frame f, int k) { strumCaption (g, f, k, true); } },
        { "strumSeqCaption:0", [] (juce::Graphics& g, Frame f, int k) { seqCaption (g, f, k, false); } },
        { "strumSeqCaption:1", [] (juce::Graphics& g, Frame f, int k) { seqCaption (g, f, k, true); } },
        { "strumDetectBackdrop", detectBackdrop },
        { "strumDetectCaption:0", [] (juce::Graphics& g, Frame f, int k) { detectCaption (g, f, k, false); } },
        { "strumDetectCaption:1", [] (juce::Graphics& g, Frame f, int k) { detectCaption (g, f, k, true); } },
        { "chordMapFretboard", chordMapFretboard },
    };
    if (const auto found = table.find (name); found != table.end())
        return found->second;
    return std::nullopt;
}
