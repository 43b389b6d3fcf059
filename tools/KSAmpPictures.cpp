/*
 * Draws the amp pictures in code and hands out each one as a Recipe found by name. find looks in a
 * fixed table first, then reads the name as a kind, a colon and a number, checks the number's
 * range and binds it into the returned function. A recipe paints one frame, and the frame index
 * picks the state: rest or lit, or a position along a knob's, fader's or switch's travel. Sizes
 * are pixels at twice the page's units, so positions from AmpHeadTables are doubled.
 */
#include "tools/KSAmpPictures.h"

#include "base/AmpHeadTables.h"
#include "base/AmpVocabulary.h"

#include <map>

namespace
{
    using Frame = juce::Rectangle<float>;
    using Recipe = KSEditorPictures::Recipe;

    const juce::Colour plate (0xff2b2a2e), rim (0xff55545a), text (0xffe6e2d8), accent (0xffd89a3c);

    // A chrome corner guard of a cabinet or head: a rounded quarter plate
    // with a screw, turned to the corner it sits in.
    void cornerGuard (juce::Graphics& g, juce::Point<float> corner, float size, bool right, bool bottom)
    {
        // The point given is the outer corner, so on the right and bottom sides the square is
        // shifted back by its size to stay inside the box.
        const float x = right ? corner.x - size : corner.x, y = bottom ? corner.y - size : corner.y;
        g.setColour (juce::Colour (0xffb8b8bc));
        g.fillRoundedRectangle (x, y, size, size, size * 0.25f);
        g.setColour (juce::Colour (0xff6e6e74));
        g.drawRoundedRectangle (x, y, size, size, size * 0.25f, size * 0.05f);
        // The screw sits on the side towards the middle of the box. For size 90 at a right edge of
        // 1074 the square starts at 984 and the screw is at 984 + 31.5 = 1015.5; at a left edge of
        // 70 it is at 70 + 58.5 = 128.5.
        const float sx = right ? x + size * 0.35f : x + size * 0.65f, sy = bottom ? y + size * 0.35f : y + size * 0.65f;
        const float r = size * 0.12f;
        g.setColour (juce::Colour (0xff56565c));
        g.fillEllipse (sx - r, sy - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0xffd8d8dc));
        g.drawLine (sx - r * 0.7f, sy, sx + r * 0.7f, sy, size * 0.03f);
    }

    void cornerGuards (juce::Graphics& g, Frame box, float size)
    {
        cornerGuard (g, box.getTopLeft(), size, false, false);
        cornerGuard (g, box.getTopRight(), size, true, false);
        cornerGuard (g, box.getBottomLeft(), size, false, true);
        cornerGuard (g, box.getBottomRight(), size, true, true);
    }

    // A speaker cone.
    void cone (juce::Graphics& g, juce::Point<float> c, float r)
    {
        g.setColour (juce::Colour (0xff111113));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0xff3a3a3e));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, r * 0.06f);
        g.drawEllipse (c.x - r * 0.7f, c.y - r * 0.7f, 1.4f * r, 1.4f * r, r * 0.03f);
        g.setColour (juce::Colour (0xff505056));
        g.fillEllipse (c.x - r * 0.22f, c.y - r * 0.22f, 0.44f * r, 0.44f * r);
    }

    // Drawn on the 1196 x 1114 canvas; only the top-left 1144 x 1090 is shown.
    void cabinet (juce::Graphics& g, Frame, int n)
    {
        const Frame shown (0.0f, 0.0f, 1144.0f, 1090.0f);
        const auto box = shown.reduced (70.0f, 60.0f);
        g.setColour (juce::Colour (0xff1d1c1a));
        g.fillRoundedRectangle (box, 30.0f);
        g.setColour (juce::Colour (0xff6b5a44));
        g.drawRoundedRectangle (box, 30.0f, 14.0f);
        // 904 x 740 after the trim. The 130 taken off the bottom leaves a strip for the name
        // plate, which starts at y 910, below the grille's end at 850.
        const auto grille = box.reduced (50.0f).withTrimmedBottom (130.0f);
        g.setColour (juce::Colour (0xff34302a));
        g.fillRect (grille);
        const juce::String name (AmpVocabulary::CabinetNames[(size_t) n]);
        // The name's prefix sets the count; a name that starts with neither 1x nor 2x gets four
        // cones.
        const int cones = name.startsWith ("1x") ? 1 : name.startsWith ("2x") ? 2 : 4;
        // Offsets and radii keep the cones apart. Two cones: centres 416 apart, radius 181, so
        // about 54 between them. Four: centres 340 apart down the grille, radius 148, so about 44.
        // In the loop for four, bit 0 of i picks the column and bit 1 the row: i = 2 is left,
        // below.
        const auto c = grille.getCentre();
        if (cones == 1)
            cone (g, c, grille.getHeight() * 0.36f);
        else if (cones == 2)
            for (int i = 0; i < 2; ++i)
                cone (g, { c.x + (i == 0 ? -1.0f : 1.0f) * grille.getWidth() * 0.23f, c.y }, grille.getWidth() * 0.2f);
        else
            for (int i = 0; i < 4; ++i)
                cone (g, { c.x + ((i & 1) ? 1.0f : -1.0f) * grille.getWidth() * 0.22f,
                           c.y + ((i & 2) ? 1.0f : -1.0f) * grille.getHeight() * 0.23f },
                      grille.getHeight() * 0.2f);
        const auto label = Frame (box.getX() + 50.0f, box.getBottom() - 120.0f, 330.0f, 90.0f);
        g.setColour (plate);
        g.fillRoundedRectangle (label, 10.0f);
        g.setColour (text);
        g.setFont (juce::Font (60.0f, juce::Font::bold));
        // Only the part after the first dash is printed; a name without one would leave the plate
        // blank.
        g.drawText (name.fromFirstOccurrenceOf ("-", false, false), label, juce::Justification::centred);
        cornerGuards (g, box, 90.0f);
    }

    // Microphone row r of the box, left (even pictures) or right (odd): the
    // shape follows the family; the head points to the cabinet's centre.
    void microphone (juce::Graphics& g, Frame f, int n)
    {
        // n counts left and right pictures in pairs: n = 5 is row 2, right side. find lets n run
        // to 15, which gives the rows 0 to 7.
        const int row = n / 2;
        const bool right = (n & 1) != 0;
        const juce::String name (AmpVocabulary::MicrophoneNames[(size_t) AmpVocabulary::MicrophoneBoxOrder[(size_t) row]]);
        // Undoes the mirroring below on return, so the next drawing starts from the caller's
        // transform.
        juce::Graphics::ScopedSaveState saved (g);
        // Maps x to width - x, so one left-hand drawing also serves the right side.
        if (right)
            g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (f.getWidth(), 0.0f));
        // Stand, then the body lying towards the right (the cabinet).
        g.setColour (juce::Colour (0xff3c3c40));
        g.fillRect (60.0f, 420.0f, 24.0f, 300.0f);
        g.fillRect (20.0f, 690.0f, 110.0f, 24.0f);
        const Frame body (70.0f, 330.0f, 420.0f, 110.0f);
        g.setColour (juce::Colour (0xff9a9aa2));
        if (name.startsWith ("Dyn"))
        {
            g.fillRoundedRectangle (body, 40.0f);
            g.setColour (juce::Colour (0xff505058));
            g.fillRoundedRectangle (body.withLeft (body.getRight() - 120.0f), 50.0f);
        }
        else if (name.startsWith ("Con"))
        {
            g.fillRoundedRectangle (body.withTrimmedRight (140.0f), 20.0f);
            g.setColour (juce::Colour (0xffc8c8cc));
            g.fillEllipse (body.getRight() - 200.0f, body.getY() - 60.0f, 200.0f, 230.0f);
        }
        else
        {
            g.fillRect (body.expanded (0.0f, 40.0f));
            g.setColour (juce::Colour (0xff2a2a2e));
            // Six dark ribs 24 wide start every 60 from x 110; the last ends at 434, inside the
            // body's right edge at 490.
            for (int i = 0; i < 6; ++i)
                g.fillRect (body.getX() + 40.0f + 60.0f * (float) i, body.getY() - 20.0f, 24.0f, body.getHeight() + 40.0f);
        }
        // Drawn while still mirrored, so on the right side it lands at width - 470 to width - 130.
        g.setColour (plate);
        g.fillRoundedRectangle (130.0f, 470.0f, 340.0f, 80.0f, 10.0f);
        // Text reads left to right on both sides.
        if (right)
            g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (f.getWidth(), 0.0f));
        // Mirroring a second time cancels the first, so the text is in plain coordinates and must
        // look for the plate at its mirrored place: 130 + 340 = 470, hence width - 470.
        const float x = right ? f.getWidth() - 470.0f : 130.0f;
        g.setColour (text);
        g.setFont (juce::Font (48.0f, juce::Font::bold));
        g.drawText (name, Frame (x, 470.0f, 340.0f, 80.0f), juce::Justification::centred);
    }

    // Five strips at 16 + 65c (1x), meter wells at y 178 (43 x 129), fader grooves at x + 21.
    void mixer (juce::Graphics& g, Frame f, int)
    {
        g.setColour (juce::Colour (0xff1a1a1d));
        g.fillRoundedRectangle (f, 16.0f);
        for (int c = 0; c < 5; ++c)
        {
            // Strip positions are doubled: strip 1 starts at (16 + 65) * 2 = 162. The well's 356,
            // 86 and 258 are likewise 178, 43 and 129 doubled.
            const float x = (16.0f + 65.0f * (float) c) * 2.0f;
            g.setColour (juce::Colour (0xff26262a));
            g.fillRoundedRectangle (x, 20.0f, 112.0f, 720.0f, 10.0f);
            g.setColour (juce::Colour (0xff0c0c0e));
            g.fillRect (x + 12.0f, 356.0f, 86.0f, 258.0f);
            g.setColour (juce::Colour (0xff3a3a40));
            // The groove takes 54 to 58 within the strip, so it is centred in the strip's 112 and
            // lies over the meter well.
            g.fillRect (x + 42.0f + 12.0f, 356.0f, 4.0f, 258.0f);
        }
    }

    void roomIcon (juce::Graphics& g, Frame f, int)
    {
        g.setColour (plate);
        g.fillRoundedRectangle (f.reduced (4.0f), 14.0f);
        g.setColour (text);
        juce::Path p;
        p.addTriangle (20.0f, 56.0f, 56.0f, 22.0f, 92.0f, 56.0f);
        p.addRectangle (30.0f, 56.0f, 52.0f, 36.0f);
        g.fillPath (p);
    }

    void diIcon (juce::Graphics& g, Frame f, int)
    {
        g.setColour (plate);
        g.fillRoundedRectangle (f.reduced (4.0f), 14.0f);
        g.setColour (text);
        g.fillRoundedRectangle (24.0f, 36.0f, 64.0f, 40.0f, 6.0f);
        g.setColour (plate);
        g.fillEllipse (34.0f, 48.0f, 16.0f, 16.0f);
        g.fillEllipse (62.0f, 48.0f, 16.0f, 16.0f);
    }

    // A box item: frame 0 at rest, 1 selected (lit rim); the short name inside.
    void boxItem (juce::Graphics& g, Frame f, int frame, const juce::String& caption)
    {
        g.setColour (plate);
        g.fillRoundedRectangle (f.reduced (4.0f), 12.0f);
        g.setColour (frame == 1 ? accent : rim);
        g.drawRoundedRectangle (f.reduced (4.0f), 12.0f, 4.0f);
        g.setColour (text);
        // A caption of five characters or more gets smaller type; a line break in it counts as a
        // character.
        g.setFont (juce::Font (caption.length() > 4 ? 26.0f : 34.0f, juce::Font::bold));
        g.drawFittedText (caption, f.reduced (8.0f).toNearestInt(), juce::Justification::centred, 2);
    }

    void panKnob (juce::Graphics& g, Frame f, int frame)
    {
        const auto c = f.getCentre();
        const float r = f.getWidth() * 0.4f;
        g.setColour (juce::Colour (0xff111113));
        g.fillEllipse (c.x - r, c.y - r, r * 2, r * 2);
        g.setColour (rim);
        g.drawEllipse (c.x - r, c.y - r, r * 2, r * 2, 3.0f);
        // Thirty steps cover 270 degrees, 9 each: frame 0 points down left at -135, frame 15
        // straight up at 0, frame 30 down right at 135.
        const float angle = juce::degreesToRadians (-135.0f + 270.0f * (float) frame / 30.0f);
        g.setColour (text);
        // Angles run clockwise from the top, so x takes the sine, and y the negative cosine
        // because y grows downwards.
        g.drawLine ({ c, { c.x + std::sin (angle) * r * 0.85f, c.y - std::cos (angle) * r * 0.85f } }, 5.0f);
    }

    // 33 frames of 26 x 284: the cap travels from the bottom (frame 0) to the top.
    void gainFader (juce::Graphics& g, Frame f, int frame)
    {
        const float capH = 36.0f;
        // In a frame 284 high the cap of 36 has 248 to travel, 7.75 for each of 32 steps: frame 0
        // puts its top at 248, frame 32 at 0.
        const float y = f.getBottom() - capH - (f.getHeight() - capH) * (float) frame / 32.0f;
        g.setColour (juce::Colour (0xffbdbdc4));
        g.fillRoundedRectangle (f.getX() + 1.0f, y, f.getWidth() - 2.0f, capH, 5.0f);
        g.setColour (juce::Colour (0xff202022));
        g.fillRect (f.getX() + 3.0f, y + capH * 0.5f - 2.0f, f.getWidth() - 6.0f, 4.0f);
    }

    void channelMeter (juce::Graphics& g, Frame f, int)
    {
        // Red lies at the top, yellow a quarter down and green at the bottom. The gradient's
        // points start at 0 rather than at f's top, so the colours fit a frame that begins at y 0.
        juce::ColourGradient grad (juce::Colours::red, 0.0f, 0.0f, juce::Colour (0xff2fd05a), 0.0f, f.getHeight(), false);
        grad.addColour (0.25, juce::Colours::yellow);
        g.setGradientFill (grad);
        g.fillRect (f);
    }

    // A square mixer button with a letter; frame 1 lit.
    void mixerButton (juce::Graphics& g, Frame f, int frame, const juce::String& letter, juce::Colour on)
    {
        g.setColour (frame == 1 ? on : plate);
        g.fillRoundedRectangle (f.reduced (4.0f), 8.0f);
        g.setColour (rim);
        g.drawRoundedRectangle (f.reduced (4.0f), 8.0f, 2.0f);
        g.setColour (frame == 1 ? juce::Colours::black : text);
        g.setFont (juce::Font (28.0f, juce::Font::bold));
        g.drawText (letter, f, juce::Justification::centred);
    }

    // The view arrows: frame 1 pressed.
    void arrow (juce::Graphics& g, Frame f, int frame, bool right)
    {
        juce::Path p;
        const float x0 = f.getX() + 8.0f, x1 = f.getRight() - 8.0f, y0 = f.getY() + 16.0f, y1 = f.getBottom() - 16.0f;
        if (right)
            p.addTriangle (x0, y0, x1, f.getCentreY(), x0, y1);
        else
            p.addTriangle (x1, y0, x0, f.getCentreY(), x1, y1);
        g.setColour (frame == 1 ? accent : text);
        g.fillPath (p);
    }
}

namespace
{
    namespace HT = AmpHeadTables;

    // One tint for each head number, in the order find uses: 0 to 4 are the plain heads, 5 and up
    // the channel heads.
    const juce::Colour headTints[HT::headCount] { juce::Colour (0xff8a6a3c), juce::Colour (0xff2e2e30),
                                                  juce::Colour (0xff33302c), juce::Colour (0xff505256),
                                                  juce::Colour (0xff241f1a), juce::Colour (0xff3a3c40),
                                                  juce::Colour (0xff1f2124) };

    void plateBehind (juce::Graphics& g, juce::Rectangle<float> r)
    {
        g.setColour (juce::Colour (0xff141416).withAlpha (0.85f));
        g.fillRoundedRectangle (r, 14.0f);
        g.setColour (juce::Colour (0xffb8a888).withAlpha (0.6f));
        g.drawRoundedRectangle (r, 14.0f, 3.0f);
    }

    // 11 px on screen under every control: a narrow switch gets a wider box
    // rather than smaller letters.
    void knobLabel (juce::Graphics& g, const HT::Control& c, const juce::String& name)
    {
        g.setColour (text);
        g.setFont (juce::Font (22.0f, juce::Font::bold));
        // A control at x 100 and 23 wide needs 86, so it gets 130; centred on 2 * 100 + 23 = 223,
        // the box runs from 158 to 288. The x sum doubles the position and adds the undoubled
        // width, which is half the doubled one.
        const int w = juce::jmax (c.w * 2 + 40, 130);
        g.drawFittedText (name, juce::Rectangle<int> (c.x * 2 + c.w - w / 2, (c.y + c.h) * 2 + 2, w, 26),
                          juce::Justification::centred, 1, 0.9f);
    }

    // A head's face: tolex, the caption as a logo, a plate along each row of
    // controls, a name under each knob, chrome guards on the corners.
    void headFace (juce::Graphics& g, Frame f, int n)
    {
        // The order of painting matters: body, plates, labels and logo, then the corner guards on
        // top.
        g.setColour (headTints[n]);
        g.fillRoundedRectangle (f.reduced (6.0f), 40.0f);
        g.setColour (juce::Colour (0xff0e0e10));
        g.drawRoundedRectangle (f.reduced (6.0f), 40.0f, 12.0f);
        juce::String caption;
        std::vector<HT::Control> controls;
        std::vector<juce::String> names;
        if (n < 5)
        {
            const auto& head = *HT::plainHeads[n];
            caption = head.caption;
            for (int i = 0; i < head.controlCount; ++i)
                controls.push_back (head.controls[(size_t) i]);
            // Head 3 has one control kept outside its table, added here so that it counts for the
            // plate like the others.
            if (n == 3)
                controls.push_back (HT::jc120Chorus);
        }
        else
        {
            const auto& head = *HT::channelHeads[n - 5];
            caption = head.caption;
            controls.push_back (HT::channelPower);
            controls.push_back (HT::channelLampRect);
            // Names repeat every three knobs, and each run of nine has its own three: k = 4 takes
            // name 0 + 1 = 1, and k = 13 takes 3 + 1 = 4.
            for (int k = 0; k < HT::channelKnobs; ++k)
                controls.push_back ({ HT::Kind::knob, head.firstKnob + k, HT::channelKnobX (k), HT::channelKnobY (k),
                                      HT::channelKnobW, HT::channelKnobH,
                                      HT::channelKnobNames[(size_t) ((k / 9) * 3 + k % 3)], 0.1 });
            // The channel radios have an empty name, so knobLabel writes nothing for them.
            for (int j = 0; j < 3; ++j)
                controls.push_back ({ HT::Kind::toggle, -1, HT::channelRadioX (j), HT::radioY, 23, 60, "", 0 });
        }
        // Plates: one behind all controls of a plain head; on the channel
        // heads one behind power and lamp and one per channel group.
        auto rectOf = [] (const HT::Control& c) {
            return juce::Rectangle<float> ((float) c.x * 2.0f, (float) c.y * 2.0f, (float) c.w * 2.0f, (float) c.h * 2.0f);
        };
        std::vector<juce::Rectangle<float>> plates;
        if (n < 5)
        {
            // The first rectangle replaces the empty start value. A union with an empty rectangle
            // at (0, 0) would stretch the plate to the picture's corner.
            juce::Rectangle<float> all;
            for (const auto& c : controls)
                all = all.isEmpty() ? rectOf (c) : all.getUnion (rectOf (c));
            plates.push_back (all);
        }
        else
        {
            plates.push_back (rectOf (HT::channelPower).getUnion (rectOf (HT::channelLampRect)));
            for (int group = 0; group < 3; ++group)
            {
                // Groups run left to right and channels right to left, so group 0 takes radio 2.
                // The plate goes from the group's first knob to the radio's right edge; 23 is the
                // radio's width from the control list.
                const int first = HT::channelKnobX (group * 3), radio = HT::channelRadioX (2 - group);
                plates.push_back ({ (float) first * 2.0f, 293.0f * 2.0f, (float) (radio + 23 - first) * 2.0f,
                                    (float) (352 + HT::channelKnobH - 293) * 2.0f });
            }
        }
        // The negative trim lowers the bottom edge by 30, so the plate ends 42 below its lowest
        // control. A label starts 2 below a control and is 26 high, so it ends at 28 and fits.
        for (const auto& r : plates)
            plateBehind (g, r.expanded (20.0f, 12.0f).withTrimmedBottom (-30.0f));
        for (const auto& c : controls)
            if (c.kind == HT::Kind::knob || c.kind == HT::Kind::toggle || c.kind == HT::Kind::power)
                knobLabel (g, c, c.shortName);
        if (n >= 5)
        {
            // Channel 3 on the left, channel 1 on the right.
            g.setColour (text);
            g.setFont (juce::Font (30.0f, juce::Font::bold));
            // Group 0 is CH3. The text ends at 586 - 70 + 40 = 556, above the plate's top edge at
            // 586 - 12 = 574.
            for (int group = 0; group < 3; ++group)
                g.drawText ("CH" + juce::String (3 - group),
                            juce::Rectangle<int> (HT::channelKnobX (group * 3) * 2, 2 * 293 - 70, 2 * 150, 40),
                            juce::Justification::centred);
        }
        // The caption as a logo, clear of the controls.
        int top = 1000;
        for (const auto& c : controls)
            top = juce::jmin (top, c.y);
        // With the highest control below y 200, which is 400 in the picture, the logo fits above
        // at 120 to 280. Otherwise it goes to 680.
        const float logoY = top > 200 ? 120.0f : 680.0f;
        g.setColour (text);
        g.setFont (juce::Font (110.0f, juce::Font::bold | juce::Font::italic));
        g.drawText (caption, Frame (120.0f, logoY, f.getWidth() - 240.0f, 160.0f), juce::Justification::centred);
        cornerGuards (g, f.reduced (6.0f), 70.0f);
    }

    void headKnob (juce::Graphics& g, Frame f, int frame)
    {
        const auto c = f.getCentre();
        const float r = juce::jmin (f.getWidth(), f.getHeight()) * 0.42f;
        g.setColour (juce::Colour (0xff0d0d0f));
        g.fillEllipse (c.x - r, c.y - r, r * 2, r * 2);
        g.setColour (juce::Colour (0xffc9b27c));
        g.drawEllipse (c.x - r, c.y - r, r * 2, r * 2, juce::jmax (2.0f, r * 0.08f));
        const float angle = juce::degreesToRadians (-135.0f + 270.0f * (float) frame / 30.0f);
        g.setColour (text);
        // Widths follow the radius but stop at 3 for the pointer and 2 for the rim, so small knobs
        // stay legible.
        g.drawLine ({ c, { c.x + std::sin (angle) * r * 0.85f, c.y - std::cos (angle) * r * 0.85f } },
                    juce::jmax (3.0f, r * 0.12f));
    }

    // A toggle of two or three positions: the lever's end moves with the frame.
    void headSwitch (juce::Graphics& g, Frame f, int frame)
    {
        const auto inner = f.reduced (f.getWidth() * 0.12f, f.getHeight() * 0.08f);
        g.setColour (juce::Colour (0xff1a1a1c));
        g.fillRoundedRectangle (inner, inner.getWidth() * 0.2f);
        g.setColour (juce::Colour (0xffd0d0d4));
        const float knobH = inner.getHeight() * 0.4f;
        // Frame 0 is down, 1 up and any other the middle, so the frames do not follow the lever's
        // order. A switch of two positions needs frames 0 and 1 only.
        const float y = frame == 0 ? inner.getBottom() - knobH : frame == 1 ? inner.getY() : inner.getCentreY() - knobH * 0.5f;
        g.fillRoundedRectangle (inner.getX() + 3.0f, y, inner.getWidth() - 6.0f, knobH, inner.getWidth() * 0.2f);
    }

    void headLamp (juce::Graphics& g, Frame f, int frame)
    {
        const auto r = f.reduced (f.getWidth() * 0.1f);
        g.setColour (frame == 1 ? juce::Colour (0xffff4a2a) : juce::Colour (0xff4a1810));
        g.fillEllipse (r);
        g.setColour (juce::Colour (0xff9a9a9a));
        g.drawEllipse (r, juce::jmax (2.0f, r.getWidth() * 0.08f));
    }

    void bottomBar (juce::Graphics& g, Frame f, int)
    {
        g.setColour (juce::Colour (0xff151517));
        g.fillRect (f);
        g.setColour (juce::Colour (0xff303034));
        g.fillRect (f.withHeight (2.0f));
        // The meter wells (input at 20, 20; output at 2234, 20).
        g.setColour (juce::Colour (0xff0a0a0b));
        g.fillRoundedRectangle (20.0f, 20.0f, 306.0f, 60.0f, 8.0f);
        g.fillRoundedRectangle (2234.0f, 20.0f, 306.0f, 60.0f, 8.0f);
    }

    void viewToggle (juce::Graphics& g, Frame f, int frame, int which)
    {
        g.setColour (frame == 1 ? accent : plate);
        g.fillRoundedRectangle (f.reduced (3.0f), 8.0f);
        g.setColour (frame == 1 ? juce::Colours::black : text);
        if (which == 0)
        {
            g.drawRect (f.reduced (12.0f, 16.0f), 3.0f);
            g.fillEllipse (f.getCentreX() - 5.0f, f.getCentreY() - 5.0f, 10.0f, 10.0f);
        }
        else
        {
            g.drawEllipse (f.reduced (12.0f), 3.0f);
            g.drawEllipse (f.reduced (21.0f), 2.0f);
        }
    }

    void powerSwitch (juce::Graphics& g, Frame f, int frame)
    {
        g.setColour (frame == 1 ? juce::Colour (0xff3fd06a) : plate);
        g.fillEllipse (f.reduced (3.0f));
        g.setColour (frame == 1 ? juce::Colours::black : text);
        juce::Path p;
        // The arc runs clockwise from 0.6 radians to 0.6 short of a full turn, which leaves a gap
        // of about 69 degrees at the top for the line.
        p.addCentredArc (f.getCentreX(), f.getCentreY(), 12.0f, 12.0f, 0.0f, 0.6f, 2.0f * juce::MathConstants<float>::pi - 0.6f, true);
        g.strokePath (p, juce::PathStrokeType (3.0f));
        g.drawLine (f.getCentreX(), f.getCentreY() - 15.0f, f.getCentreX(), f.getCentreY() - 2.0f, 3.0f);
    }
}

std::optional<Recipe> KSAmpPictures::find (const juce::String& name)
{
    // Built once on the first call and only read after that.
    static const std::map<juce::String, Recipe> plain {
        { "ampMixer", mixer },
        { "ampRoomIcon", roomIcon },
        { "ampDIIcon", diIcon },
        { "ampPanKnob", panKnob },
        { "ampGainFader", gainFader },
        { "ampChannelMeter", channelMeter },
        { "ampMute", [] (juce::Graphics& g, Frame f, int fr) { mixerButton (g, f, fr, "M", juce::Colour (0xffe0c040)); } },
        { "ampSolo", [] (juce::Graphics& g, Frame f, int fr) { mixerButton (g, f, fr, "S", juce::Colour (0xff40c0e0)); } },
        { "ampInvert", [] (juce::Graphics& g, Frame f, int fr) { mixerButton (g, f, fr, juce::CharPointer_UTF8 ("\xc3\x98"), accent); } },
        { "ampLink", [] (juce::Graphics& g, Frame f, int fr) { mixerButton (g, f, fr, "L", juce::Colour (0xff80e080)); } },
        { "ampArrowLeft", [] (juce::Graphics& g, Frame f, int fr) { arrow (g, f, fr, false); } },
        { "ampArrowRight", [] (juce::Graphics& g, Frame f, int fr) { arrow (g, f, fr, true); } },
        { "ampHeadKnob", headKnob },
        { "ampHeadSwitch", headSwitch },
        { "ampHeadLamp", headLamp },
        { "ampBar", bottomBar },
        { "ampMeterH", [] (juce::Graphics& g, Frame f, int) {
             juce::ColourGradient grad (juce::Colour (0xff2fd05a), 0.0f, 0.0f, juce::Colours::red, f.getWidth(), 0.0f, false);
             // Green starts at the left, so yellow sits at three quarters; channelMeter starts
             // with red and has it at one quarter.
             grad.addColour (0.75, juce::Colours::yellow);
             g.setGradientFill (grad);
             g.fillRect (f);
         } },
        { "ampPowerSwitch", powerSwitch },
    };
    if (const auto found = plain.find (name); found != plain.end())
        return found->second;

    const auto kind = name.upToFirstOccurrenceOf (":", false, false);
    // A name without a colon leaves an empty number text, which containsOnly accepts, so the colon
    // is checked separately. A sign or a second colon fails the digit test.
    if (! name.containsChar (':') || ! name.fromFirstOccurrenceOf (":", false, false).containsOnly ("0123456789"))
        return std::nullopt;
    const int n = name.fromFirstOccurrenceOf (":", false, false).getIntValue();
    // n is copied into the function, because the recipe is used after find has returned.
    if (kind == "ampCabinet" && n < 8)
        return Recipe ([n] (juce::Graphics& g, Frame f, int) { cabinet (g, f, n); });
    if (kind == "ampMicrophone" && n < 16)
        return Recipe ([n] (juce::Graphics& g, Frame f, int) { microphone (g, f, n); });
    if (kind == "ampHead" && n < AmpHeadTables::headCount)
        return Recipe ([n] (juce::Graphics& g, Frame f, int) { headFace (g, f, n); });
    if (kind == "ampToggle" && n < 2)
        return Recipe ([n] (juce::Graphics& g, Frame f, int fr) { viewToggle (g, f, fr, n); });
    if (kind == "ampCabinetItem" && n < 8)
        return Recipe ([n] (juce::Graphics& g, Frame f, int fr) {
            // The dash becomes a line break, so boxItem sets the name in two lines.
            boxItem (g, f, fr, juce::String (AmpVocabulary::CabinetNames[(size_t) n]).replace ("-", "\n"));
        });
    if (kind == "ampMicrophoneItem" && n < 8)
        return Recipe ([n] (juce::Graphics& g, Frame f, int fr) {
            // The same box order as in microphone, so item n belongs to the pictures 2n and 2n +
            // 1.
            boxItem (g, f, fr, AmpVocabulary::MicrophoneNames[(size_t) AmpVocabulary::MicrophoneBoxOrder[(size_t) n]]);
        });
    // An unknown kind and a number beyond its range both end here.
    return std::nullopt;
}
