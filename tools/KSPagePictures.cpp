#include "tools/KSPagePictures.h"

#include <array>
#include <cmath>
#include <map>

namespace KSPageArt
{
    using Frame = juce::Rectangle<float>;

    const juce::Colour panel (0xff1e1f23), groupFill (0xff27292e), groupEdge (0xff3a3c42);
    const juce::Colour dimText (0xff8c8c8c), litText (0xffffffff), blue (0xff00b0ec);

    // Columns of a 5 x 7 dot matrix, least significant bit at the top.
    const std::map<juce::juce_wchar, std::array<juce::uint8, 5>>& glyphs()
    {
        static const std::map<juce::juce_wchar, std::array<juce::uint8, 5>> table {
            { 'A', { 0x7E, 0x11, 0x11, 0x11, 0x7E } }, { 'B', { 0x7F, 0x49, 0x49, 0x49, 0x36 } },
            { 'C', { 0x3E, 0x41, 0x41, 0x41, 0x22 } }, { 'D', { 0x7F, 0x41, 0x41, 0x22, 0x1C } },
            { 'E', { 0x7F, 0x49, 0x49, 0x49, 0x41 } }, { 'F', { 0x7F, 0x09, 0x09, 0x09, 0x01 } },
            { 'G', { 0x3E, 0x41, 0x49, 0x49, 0x7A } }, { 'H', { 0x7F, 0x08, 0x08, 0x08, 0x7F } },
            { 'I', { 0x00, 0x41, 0x7F, 0x41, 0x00 } }, { 'J', { 0x20, 0x40, 0x41, 0x3F, 0x01 } },
            { 'K', { 0x7F, 0x08, 0x14, 0x22, 0x41 } }, { 'L', { 0x7F, 0x40, 0x40, 0x40, 0x40 } },
            { 'M', { 0x7F, 0x02, 0x0C, 0x02, 0x7F } }, { 'N', { 0x7F, 0x04, 0x08, 0x10, 0x7F } },
            { 'O', { 0x3E, 0x41, 0x41, 0x41, 0x3E } }, { 'P', { 0x7F, 0x09, 0x09, 0x09, 0x06 } },
            { 'Q', { 0x3E, 0x41, 0x51, 0x21, 0x5E } }, { 'R', { 0x7F, 0x09, 0x19, 0x29, 0x46 } },
            { 'S', { 0x46, 0x49, 0x49, 0x49, 0x31 } }, { 'T', { 0x01, 0x01, 0x7F, 0x01, 0x01 } },
            { 'U', { 0x3F, 0x40, 0x40, 0x40, 0x3F } }, { 'V', { 0x1F, 0x20, 0x40, 0x20, 0x1F } },
            { 'W', { 0x3F, 0x40, 0x38, 0x40, 0x3F } }, { 'X', { 0x63, 0x14, 0x08, 0x14, 0x63 } },
            { 'Y', { 0x07, 0x08, 0x70, 0x08, 0x07 } }, { 'Z', { 0x61, 0x51, 0x49, 0x45, 0x43 } },
            { '0', { 0x3E, 0x51, 0x49, 0x45, 0x3E } }, { '1', { 0x00, 0x42, 0x7F, 0x40, 0x00 } },
            { '2', { 0x42, 0x61, 0x51, 0x49, 0x46 } }, { '3', { 0x21, 0x41, 0x45, 0x4B, 0x31 } },
            { '4', { 0x18, 0x14, 0x12, 0x7F, 0x10 } }, { '5', { 0x27, 0x45, 0x45, 0x45, 0x39 } },
            { '6', { 0x3C, 0x4A, 0x49, 0x49, 0x30 } }, { '7', { 0x01, 0x71, 0x09, 0x05, 0x03 } },
            { '8', { 0x36, 0x49, 0x49, 0x49, 0x36 } }, { '9', { 0x06, 0x49, 0x49, 0x29, 0x1E } },
            { '-', { 0x08, 0x08, 0x08, 0x08, 0x08 } }, { '.', { 0x00, 0x60, 0x60, 0x00, 0x00 } },
            { '<', { 0x08, 0x14, 0x22, 0x41, 0x00 } }, { '>', { 0x00, 0x41, 0x22, 0x14, 0x08 } },
            { '|', { 0x00, 0x00, 0x7F, 0x00, 0x00 } }, { ' ', { 0x00, 0x00, 0x00, 0x00, 0x00 } },
        };
        return table;
    }

    // A label that fits `width`: dots of at most `maxDot`.
    void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float width, float maxDot)
    {
        const float dot = juce::jmin (maxDot, width / juce::jmax (1.0f, KSPagePictures::dotTextWidth (text, 1.0f)));
        KSPagePictures::drawDotText (g, text, centre, dot);
    }

    void group (juce::Graphics& g, float x, float y, float w, float h)
    {
        const float s = 2.0f;
        g.setColour (groupFill);
        g.fillRoundedRectangle (x * s, y * s, w * s, h * s, 6.0f * s);
        g.setColour (groupEdge);
        g.drawRoundedRectangle (x * s, y * s, w * s, h * s, 6.0f * s, 1.0f * s);
    }

    // The main page: groups behind the articulation buttons, the mixer row,
    // the knobs, the noise faders, the playing switches, the meter, the
    // wheels and the keyboard.
    void mainBackground (juce::Graphics& g, Frame f, int)
    {
        g.setColour (panel);
        g.fillRect (f);
        group (g, 96, 20, 214, 110);   // articulations
        group (g, 320, 20, 180, 135);  // microphones and master
        group (g, 500, 20, 272, 135);  // pan, width, doubling, capo
        group (g, 790, 20, 175, 135);  // noise gains
        group (g, 975, 44, 116, 80);   // playing switches
        group (g, 1180, 20, 80, 142);  // meter
        group (g, 40, 190, 80, 90);    // wheels
        group (g, 172, 164, 996, 142); // keyboard
        group (g, 1205, 190, 50, 90);  // hold pedal
        g.setColour (dimText);
        const float s = 2.0f;
        KSPagePictures::drawDotText (g, "ARTICULATION", { 203.0f * s, 30.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "MODE", { 1033.0f * s, 126.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "PB", { 60.0f * s, 274.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "MOD", { 101.0f * s, 274.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "HOLD", { 1230.0f * s, 198.0f * s }, 1.6f);
        KSPagePictures::drawDotText (g, "OUT", { 1220.0f * s, 28.0f * s }, 1.6f);
        // The fingering-sound switch lies right of the caption picture's reach.
        g.setColour (juce::Colour (0xffc8c8c8));
        KSPagePictures::drawDotText (g, "FINGER", { 939.0f * s, 31.0f * s + 8.0f }, 2.0f);
        for (int k = 0; k <= 12; k += 3) // dB marks beside the meter's 13 bars
            KSPagePictures::drawDotText (g, k == 0 ? "0" : "-" + juce::String (k * 5),
                                         { 1243.0f * s, (42.0f + 8.0f * (float) k) * s }, 1.0f);
    }

    // The labels over the mixer and knob rows (drawn at (373, 25)); in
    // Chinese the page draws its words in code and the picture is clear.
    void mainCaption (juce::Graphics& g, Frame, int, bool chinese)
    {
        if (chinese)
            return;
        const float s = 2.0f;
        const float ox = 373.0f, y = 25.0f + 6.0f;
        const struct
        {
            const char* text;
            float centreX;
        } labels[] {
            { "MIC 1", 393 }, { "MIC 2", 433 }, { "MASTER", 473 }, { "PAN", 537 }, { "WIDTH", 603 }, { "DBL", 649 },
            { "CAPO", 705 },  { "LOGIC", 751 }, { "REL", 815 },    { "FX", 855 },  { "FRET", 895 },
        };
        g.setColour (juce::Colour (0xffc8c8c8));
        for (const auto& l : labels)
            drawFittedText (g, l.text, { (l.centreX - ox) * s, (y - 25.0f) * s + 8.0f }, 38.0f * s, 2.0f);
    }

    // Off above (dim face, grey label), lit below (blue face, white label);
    // a three-frame strip adds the hover frame between them.
    void labelledButton (juce::Graphics& g, Frame f, int frame, int frames, const juce::String& label)
    {
        const bool lit = frame == frames - 1, hover = frames == 3 && frame == 1;
        const auto face = f.reduced (f.getWidth() * 0.06f);
        g.setColour (lit ? juce::Colour (0xff1d5a78) : (hover ? juce::Colour (0xff3a3d44) : juce::Colour (0xff2e3036)));
        g.fillRoundedRectangle (face, face.getWidth() * 0.15f);
        g.setColour (lit ? blue : juce::Colour (0xff4a4d55));
        g.drawRoundedRectangle (face, face.getWidth() * 0.15f, juce::jmax (1.0f, f.getWidth() * 0.03f));
        g.setColour (lit ? litText : dimText);
        drawFittedText (g, label, face.getCentre(), face.getWidth() * 0.82f, f.getWidth() / 16.0f);
    }

    // One lamp per state over the label; state k lights lamp k in its own colour.
    void lampSwitch (juce::Graphics& g, Frame f, int frame, int frames, const juce::String& label)
    {
        const juce::Colour lamps[] { juce::Colour (0xff8c8c8c), juce::Colour (0xff39c06a), juce::Colour (0xfff0b020) };
        const auto face = f.reduced (f.getWidth() * 0.05f);
        g.setColour (juce::Colour (0xff2e3036));
        g.fillRoundedRectangle (face, 6.0f);
        const float r = face.getHeight() * 0.12f, gap = face.getWidth() / (float) (frames + 1);
        for (int k = 0; k < frames; ++k)
        {
            g.setColour (k == frame ? lamps[k % 3] : juce::Colour (0xff45474d));
            g.fillEllipse (face.getX() + gap * (float) (k + 1) - r, face.getY() + face.getHeight() * 0.25f - r, r * 2, r * 2);
        }
        g.setColour (frame == 0 ? dimText : litText);
        drawFittedText (g, label, { face.getCentreX(), face.getY() + face.getHeight() * 0.68f }, face.getWidth() * 0.85f,
                        face.getHeight() / 14.0f);
    }

    // A fader's thumb rising over 31 frames along its slot.
    void fader (juce::Graphics& g, Frame f, int frame)
    {
        const float slotW = f.getWidth() * 0.2f;
        g.setColour (juce::Colour (0xff111214));
        g.fillRoundedRectangle (f.getCentreX() - slotW / 2, f.getY() + 6.0f, slotW, f.getHeight() - 12.0f, slotW / 2);
        const float thumbH = 16.0f, travel = f.getHeight() - thumbH - 4.0f;
        const float top = f.getY() + 2.0f + travel * (1.0f - (float) frame / 30.0f);
        g.setColour (juce::Colour (0xffd0d2d6));
        g.fillRoundedRectangle (f.getX() + 1.0f, top, f.getWidth() - 2.0f, thumbH, 3.0f);
        g.setColour (blue);
        g.fillRect (f.getX() + 3.0f, top + thumbH / 2 - 1.0f, f.getWidth() - 6.0f, 2.0f);
    }

    // A wheel whose ridges scroll over 31 frames.
    void wheel (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (juce::Colour (0xff15161a));
        g.fillRoundedRectangle (f, 6.0f);
        g.setColour (juce::Colour (0xff55585f));
        const float pitch = 12.0f, shift = std::fmod ((float) frame * 4.0f, pitch);
        for (float y = f.getY() + 6.0f + shift; y < f.getBottom() - 6.0f; y += pitch)
            g.fillRect (f.getX() + 3.0f, y, f.getWidth() - 6.0f, 3.0f);
        g.setColour (blue);
        g.fillRect (f.getX() + 2.0f, f.getY() + 6.0f + (f.getHeight() - 14.0f) * (1.0f - (float) frame / 30.0f), f.getWidth() - 4.0f, 2.0f);
    }

    // A pedal: up above, pressed (lit) below.
    void holdPedal (juce::Graphics& g, Frame f, int frame)
    {
        const auto body = f.reduced (4.0f, 8.0f);
        g.setColour (frame == 1 ? juce::Colour (0xff1d5a78) : juce::Colour (0xff2e3036));
        g.fillRoundedRectangle (body, 8.0f);
        g.setColour (frame == 1 ? blue : juce::Colour (0xff4a4d55));
        g.drawRoundedRectangle (body, 8.0f, 2.0f);
        g.setColour (frame == 1 ? litText : dimText);
        for (int k = 0; k < 5; ++k)
            g.fillRect (body.getX() + 8.0f, body.getY() + 20.0f + 16.0f * (float) k, body.getWidth() - 16.0f, 3.0f);
    }

    // The play-mode box's five item faces stacked in one picture.
    void playModeItems (juce::Graphics& g, Frame f, int)
    {
        const char* names[] { "INST", "KB", "SOLO", "5TH", "OCT" };
        const float h = f.getHeight() / 5.0f;
        for (int k = 0; k < 5; ++k)
            labelledButton (g, { f.getX(), f.getY() + h * (float) k, f.getWidth(), h }, 1, 2, names[k]);
    }

    // The tab page: the viewer's well with a sheet of paper in it, which the
    // tablature's black marks and its paper-coloured number boxes are drawn
    // for, and the control strip under it.
    void tabBackground (juce::Graphics& g, Frame f, int)
    {
        g.setColour (panel);
        g.fillRect (f);
        const float s = 2.0f;
        g.setColour (juce::Colour (0xff15161a));
        g.fillRoundedRectangle (38.0f * s, 36.0f * s, 1204.0f * s, 226.0f * s, 6.0f * s);
        // The viewer lies at (42, 40), 1188 x 183; the sheet reaches the well's foot.
        g.setColour (juce::Colour (0xffdedece));
        g.fillRoundedRectangle (42.0f * s, 40.0f * s, 1196.0f * s, 218.0f * s, 4.0f * s);
        group (g, 10, 268, 1260, 38);
    }

    // The delay editor's tap grid (s pixels per editor point): the tap
    // panel's well (416, 33, 420, 219) when asked, the half-rings of radii
    // 24 .. 200 about editor point (626, 242) labelled 1-8 under their left
    // ends in dots of `labelDot` pixels, and the centre line, where the taps'
    // times and pans are read.
    void delayTapGrid (juce::Graphics& g, float s, bool withWell, float labelDot)
    {
        if (withWell)
        {
            g.setColour (juce::Colour (0xff15161a));
            g.fillRoundedRectangle (416.0f * s, 33.0f * s, 420.0f * s, 219.0f * s, 6.0f * s);
        }
        const juce::Point<float> centre { 626.0f * s, 242.0f * s };
        const int radii[8] { 24, 49, 74, 100, 125, 150, 175, 200 };
        for (int i = 0; i < 8; ++i)
        {
            const float r = (float) radii[i] * s;
            juce::Path ring;
            ring.addCentredArc (centre.x, centre.y, r, r, 0.0f, -juce::MathConstants<float>::halfPi,
                                juce::MathConstants<float>::halfPi, true);
            g.setColour (groupEdge.brighter (0.1f * (float) (i % 2)));
            g.strokePath (ring, juce::PathStrokeType (1.0f * s));
            g.setColour (dimText);
            KSPagePictures::drawDotText (g, juce::String (i + 1), { centre.x - r, centre.y + 7.0f * s }, labelDot);
        }
        g.setColour (groupEdge);
        g.drawLine (centre.x - 200.0f * s, centre.y, centre.x + 200.0f * s, centre.y, 1.0f * s);
    }

    // The delay editor's panel: the tap grid, the tap row's group and the
    // send column's well.
    void delayPanel (juce::Graphics& g, Frame f, int)
    {
        const float s = 2.0f;
        g.setColour (panel);
        g.fillRect (f);
        delayTapGrid (g, s, true, 1.2f);
        KSPagePictures::drawDotText (g, "ECHO", { 60.0f * s, 30.0f * s }, 2.0f);
        KSPagePictures::drawDotText (g, "SYNC", { 270.0f * s, 222.0f * s }, 1.2f);
        KSPagePictures::drawDotText (g, "GRID", { 966.0f * s, 222.0f * s }, 1.2f);
        group (g, 326, 265, 640, 34);
        group (g, 1144, 34, 130, 272);
    }

    // The reverb editor's panel: the wells of the four knobs and the frame of
    // the spectrum view (385, 50, 479, 180), the value row's group.
    void reverbPanel (juce::Graphics& g, Frame f, int)
    {
        const float s = 2.0f;
        g.setColour (panel);
        g.fillRect (f);
        g.setColour (juce::Colour (0xff15161a));
        g.fillRoundedRectangle (385.0f * s, 50.0f * s, 479.0f * s, 180.0f * s, 6.0f * s);
        g.setColour (groupEdge);
        g.drawRoundedRectangle (385.0f * s, 50.0f * s, 479.0f * s, 180.0f * s, 6.0f * s, 1.0f * s);
        const char* captions[4] { "SIZE", "PRE", "BASS", "TREB" };
        const float wells[4][2] { { 945, 88 }, { 945, 176 }, { 1031, 88 }, { 1031, 176 } };
        for (int i = 0; i < 4; ++i)
        {
            const float cx = (wells[i][0] + 27.0f) * s, cy = (wells[i][1] + 29.0f) * s;
            g.setColour (juce::Colour (0xff15161a));
            g.fillEllipse (cx - 34.0f * s, cy - 34.0f * s, 68.0f * s, 68.0f * s);
            g.setColour (dimText);
            KSPagePictures::drawDotText (g, captions[i], { cx, cy - 40.0f * s }, 1.2f);
        }
        KSPagePictures::drawDotText (g, "REVERB", { 70.0f * s, 30.0f * s }, 2.0f);
        group (g, 370, 264, 540, 36);
        group (g, 190, 70, 160, 160);
        group (g, 1168, 34, 106, 272);
    }

    // An effects editor's panel, transparent where the page band shows
    // through: its name in the header, the display well, and for the EQ the
    // curve panel's frame (121, 35, 1050, 228) with its grid (1x coordinates).
    void fxPanel (juce::Graphics& g, Frame f, const juce::String& name)
    {
        const float s = f.getWidth() / 1280.0f;
        g.setColour (juce::Colour (0xffb4b8c0));
        drawFittedText (g, name, { 640.0f * s, 18.0f * s }, 300.0f * s, 3.0f * s);
        g.setColour (juce::Colour (0xc0101114));
        g.fillRoundedRectangle (60.0f * s, 35.0f * s, 1175.0f * s, 235.0f * s, 6.0f * s);
        g.setColour (groupEdge);
        g.drawRoundedRectangle (60.0f * s, 35.0f * s, 1175.0f * s, 235.0f * s, 6.0f * s, s);
        // The delay's taps sit on their grid, drawn in the editor's background
        // over the display well, its labels readable at display size.
        if (name == "ECHO")
            delayTapGrid (g, s, false, s);
        if (name != "EQ")
            return;
        // The make-up fader's groove and the output meter's well.
        g.setColour (juce::Colour (0xff0b0c0e));
        g.fillRoundedRectangle (1256.0f * s, 40.0f * s, 6.0f * s, 225.0f * s, 3.0f * s);
        g.fillRect (1242.0f * s, 40.0f * s, 12.0f * s, 225.0f * s);
        g.fillRect (1265.0f * s, 40.0f * s, 12.0f * s, 225.0f * s);
        const juce::Rectangle<float> well (121.0f * s, 35.0f * s, 1050.0f * s, 228.0f * s);
        g.setColour (juce::Colour (0xff0b0c0e));
        g.fillRect (well);
        g.setColour (juce::Colour (0xff4a4d55));
        g.drawRect (well, s);
        // Gain rows every 6 dB over the grid's 211 pixels (+18 at the top).
        const juce::Rectangle<float> grid (130.0f * s, 44.0f * s, 1032.0f * s, 211.0f * s);
        for (int k = 0; k <= 6; ++k)
        {
            g.setColour (k == 3 ? juce::Colour (0xff3a3d44) : juce::Colour (0xff23252a));
            g.fillRect (grid.getX(), grid.getY() + grid.getHeight() * (float) k / 6.0f - s * 0.5f, grid.getWidth(), s);
        }
        // The frequency labels under the grid.
        g.setColour (dimText);
        const std::pair<float, const char*> marks[] { { 20.0f, "20" },     { 50.0f, "50" },  { 100.0f, "100" },
                                                      { 200.0f, "200" },   { 500.0f, "500" }, { 1000.0f, "1K" },
                                                      { 2000.0f, "2K" },   { 5000.0f, "5K" }, { 10000.0f, "10K" },
                                                      { 20000.0f, "20K" } };
        for (const auto& [hz, text] : marks)
        {
            const float x = grid.getX() + grid.getWidth() * std::log10 (hz / 20.0f) / 3.0f;
            drawFittedText (g, text, { juce::jlimit (grid.getX() + 12.0f * s, grid.getRight() - 12.0f * s, x), 259.0f * s }, 24.0f * s, 0.8f * s);
        }
    }

    juce::String labelOf (const juce::String& name)
    {
        return name.fromFirstOccurrenceOf (":", false, false).replaceCharacter ('_', ' ').toUpperCase();
    }
}

float KSPagePictures::dotTextWidth (const juce::String& text, float dot)
{
    return text.isEmpty() ? 0.0f : (6.0f * (float) text.length() - 1.0f) * dot;
}

void KSPagePictures::drawDotText (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float dot)
{
    float x = centre.x - dotTextWidth (text, dot) / 2.0f;
    const float top = centre.y - 3.5f * dot;
    const auto& table = KSPageArt::glyphs();
    for (const auto c : text.toUpperCase())
    {
        if (const auto found = table.find (c); found != table.end())
            for (int col = 0; col < 5; ++col)
                for (int row = 0; row < 7; ++row)
                    if ((found->second[(size_t) col] >> row) & 1)
                        g.fillRect (x + (float) col * dot, top + (float) row * dot, dot, dot);
        x += 6.0f * dot;
    }
}

std::optional<KSPagePictures::Recipe> KSPagePictures::find (const juce::String& name)
{
    using namespace KSPageArt;
    static const std::map<juce::String, Recipe> plain {
        { "mainBackground", mainBackground },
        { "mainCaption:0", [] (juce::Graphics& g, Frame f, int frame) { mainCaption (g, f, frame, false); } },
        { "mainCaption:1", [] (juce::Graphics& g, Frame f, int frame) { mainCaption (g, f, frame, true); } },
        { "fader", fader },
        { "wheel", wheel },
        { "holdPedal", holdPedal },
        { "playModeItems", playModeItems },
        { "tabBackground", tabBackground },
        { "delayPanel", delayPanel },
        { "reverbPanel", reverbPanel },
    };
    if (const auto found = plain.find (name); found != plain.end())
        return found->second;

    // "button2:LABEL", "button3:LABEL", "lamps2:LABEL", "lamps3:LABEL", "icon:LABEL" (blank as '_').
    const auto kind = name.upToFirstOccurrenceOf (":", false, false);
    const auto label = labelOf (name);
    if (! name.containsChar (':') || label.isEmpty())
        return std::nullopt;
    if (kind == "button2" || kind == "button3")
    {
        const int frames = kind.getLastCharacters (1).getIntValue();
        return Recipe ([frames, label] (juce::Graphics& g, Frame f, int frame) { labelledButton (g, f, frame, frames, label); });
    }
    if (kind == "lamps2" || kind == "lamps3")
    {
        const int frames = kind.getLastCharacters (1).getIntValue();
        return Recipe ([frames, label] (juce::Graphics& g, Frame f, int frame) { lampSwitch (g, f, frame, frames, label); });
    }
    // "pill:OFF:ON": a rounded pill with one label per state.
    if (kind == "pill" && label.containsChar (':'))
    {
        const auto labels = juce::StringArray::fromTokens (label, ":", "");
        return Recipe ([labels] (juce::Graphics& g, Frame f, int frame) {
            const bool lit = frame == 1;
            const auto face = f.reduced (f.getHeight() * 0.08f);
            g.setColour (lit ? juce::Colour (0xff1d5a78) : juce::Colour (0xff2e3036));
            g.fillRoundedRectangle (face, face.getHeight() / 2);
            g.setColour (lit ? KSPageArt::blue : juce::Colour (0xff4a4d55));
            g.drawRoundedRectangle (face, face.getHeight() / 2, juce::jmax (1.0f, f.getHeight() * 0.04f));
            g.setColour (lit ? KSPageArt::litText : KSPageArt::dimText);
            drawFittedText (g, labels[juce::jmin (frame, labels.size() - 1)], face.getCentre(), face.getWidth() * 0.7f,
                            f.getHeight() / 16.0f);
        });
    }
    // A wide two-state face whose label is sized by its height.
    if (kind == "wide2")
        return Recipe ([label] (juce::Graphics& g, Frame f, int frame) {
            const bool lit = frame == 1;
            const auto face = f.reduced (f.getHeight() * 0.06f);
            g.setColour (lit ? juce::Colour (0xff1d5a78) : juce::Colour (0xff2e3036));
            g.fillRoundedRectangle (face, face.getHeight() * 0.2f);
            g.setColour (lit ? KSPageArt::blue : juce::Colour (0xff4a4d55));
            g.drawRoundedRectangle (face, face.getHeight() * 0.2f, juce::jmax (1.0f, f.getHeight() * 0.04f));
            g.setColour (lit ? KSPageArt::litText : KSPageArt::dimText);
            drawFittedText (g, label, face.getCentre(), face.getWidth() * 0.7f, face.getHeight() / 14.0f);
        });
    if (kind == "fxPanel")
        return Recipe ([label] (juce::Graphics& g, Frame f, int) { fxPanel (g, f, label); });
    if (kind == "icon")
        return Recipe ([label] (juce::Graphics& g, Frame f, int) {
            g.setColour (juce::Colour (0xff9aa0a8));
            drawFittedText (g, label, f.getCentre(), f.getWidth() * 0.9f, f.getWidth() / 14.0f);
        });
    return std::nullopt;
}
