/*
 * Builds a typeface in memory whose tablature signs are vector paths, while its digits and trill
 * letters are taken from an embedded font. The helpers return filled outlines, because a glyph is
 * filled rather than stroked. create() registers each outline under a character code together with
 * its advance width, and characters() repeats those codes by hand, so the two must be changed
 * together. All shapes share one coordinate space of unit height, which lets the font height scale
 * them.
 */
#include "ui/kit/KSTabSymbolTypeface.h"

#include <KSKitFontData.h>

namespace KSTabGlyphs
{
    // Glyph space: font height 1, baseline at 0, y grows downward.
    constexpr float ascent = 0.8f;
    // Default stroke width as a fraction of the font height: 1.4 pixels at a height of 20.
    constexpr float line = 0.07f;

    // Converts a centre line into the outline of a pen stroke with curved joints and rounded ends,
    // ready to be filled as part of a glyph.
    juce::Path stroked (const juce::Path& p, float thickness = line)
    {
        juce::Path out;
        juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (out, p);
        return out;
    }

    juce::Path polyline (std::initializer_list<juce::Point<float>> points)
    {
        juce::Path p;
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        return p;
    }

    void addArrowHead (juce::Path& target, juce::Point<float> tip, juce::Point<float> from)
    {
        juce::Path head;
        // The shaft has zero thickness, so only the head shows, 0.2 wide and 0.16 long; the from
        // point serves to give the direction.
        head.addArrow ({ from, tip }, 0.0f, 0.2f, 0.16f);
        target.addPath (head);
    }

    // Outline of some text in the given face, scaled and moved.
    juce::Path textOutline (const juce::Typeface::Ptr& face, const juce::String& text, float scale, float x, float y)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (text, glyphs, offsets);
        juce::Path out;
        // The framework returns one more offset than glyphs, the end position of the text, so the
        // loop is bounded by the glyphs.
        for (int i = 0; i < glyphs.size(); ++i)
        {
            juce::Path g;
            face->getOutlineForGlyph (glyphs[i], g);
            // The offset is applied before the scale, so spacing shrinks with the letters: at
            // scale 0.5 an offset of 0.6 becomes 0.3. The final translation is not scaled.
            out.addPath (g, juce::AffineTransform::translation (offsets[i], 0.0f).scaled (scale).translated (x, y));
        }
        return out;
    }

    juce::Path rest (int flags)
    {
        juce::Path p;
        if (flags == 0)
        {
            // Quarter rest: a zigzag with a hooked tail.
            p = stroked (polyline ({ { 0.12f, -0.75f }, { 0.3f, -0.52f }, { 0.14f, -0.36f }, { 0.3f, -0.14f } }), 0.09f);
            juce::Path tail;
            // Starts where the zigzag ends, so the two strokes join.
            tail.startNewSubPath (0.3f, -0.14f);
            tail.quadraticTo (0.05f, -0.16f, 0.2f, 0.02f);
            p.addPath (stroked (tail));
            return p;
        }
        // Eighth and shorter: a slanted stem with one flag per halving.
        const float top = -0.75f, bottom = -0.05f + 0.0f;
        p = stroked (polyline ({ { 0.36f, top }, { 0.2f, bottom } }));
        for (int f = 0; f < flags; ++f)
        {
            const float y = top + 0.17f * (float) f;
            // Each flag shifts left by 0.04 to follow the slanted stem. For f = 2, y is -0.41 and
            // x is 0.28, while the stem at that height lies at about 0.282.
            const float x = 0.36f - 0.04f * (float) f;
            p.addEllipse (x - 0.24f, y - 0.02f, 0.1f, 0.1f);
            juce::Path hook;
            // Starts inside the dot just added, whose centre is at x - 0.19 and y + 0.03, so dot
            // and hook form one flag.
            hook.startNewSubPath (x - 0.19f, y + 0.06f);
            hook.quadraticTo (x - 0.08f, y + 0.1f, x, y);
            p.addPath (stroked (hook));
        }
        return p;
    }

    juce::Path tremoloPicking (int slashes)
    {
        juce::Path p;
        for (int s = 0; s < slashes; ++s)
        {
            // Up to three slashes sit at -0.55, -0.39 and -0.23; the 0.16 step is twice the stroke
            // width, which keeps a gap between them.
            const float y = -0.55f + 0.16f * (float) s;
            p.addPath (stroked (polyline ({ { 0.1f, y + 0.06f }, { 0.5f, y - 0.06f } }), 0.08f));
        }
        return p;
    }

    juce::Path bend (int type)
    {
        juce::Path p;
        juce::Path curve;
        switch (type)
        {
            case 1: // bend
                curve.startNewSubPath (0.05f, -0.05f);
                curve.quadraticTo (0.45f, -0.05f, 0.45f, -0.6f);
                p = stroked (curve);
                // The head's base lies at -0.59, 0.16 below its tip, and the curve ends at -0.6,
                // so the two overlap without a gap.
                addArrowHead (p, { 0.45f, -0.75f }, { 0.45f, -0.55f });
                break;
            case 2: // bend and release
                curve.startNewSubPath (0.05f, -0.05f);
                curve.quadraticTo (0.3f, -0.75f, 0.55f, -0.2f);
                p = stroked (curve);
                addArrowHead (p, { 0.6f, -0.05f }, { 0.55f, -0.25f });
                break;
            case 3: // release
                curve.startNewSubPath (0.1f, -0.75f);
                curve.quadraticTo (0.1f, -0.1f, 0.45f, -0.15f);
                p = stroked (curve);
                addArrowHead (p, { 0.6f, -0.15f }, { 0.4f, -0.15f });
                break;
            case 4: // pre-bend
                p = stroked (polyline ({ { 0.3f, -0.05f }, { 0.3f, -0.6f } }));
                addArrowHead (p, { 0.3f, -0.78f }, { 0.3f, -0.55f });
                break;
            // Stands for type 5, the last one create() asks for.
            default: // pre-bend and release
                p = stroked (polyline ({ { 0.15f, -0.05f }, { 0.15f, -0.7f }, { 0.45f, -0.7f }, { 0.45f, -0.2f } }));
                addArrowHead (p, { 0.45f, -0.02f }, { 0.45f, -0.25f });
                break;
        }
        return p;
    }

    // Numbering continues after the bend types 1 to 5. With y growing downward, -0.6 is the upper
    // level and -0.1 the lower.
    juce::Path tremoloBar (int type)
    {
        // Types 6..11: dip, dive, release up, release down, return, inverted dip.
        switch (type)
        {
            case 6: return stroked (polyline ({ { 0.05f, -0.6f }, { 0.35f, -0.1f }, { 0.65f, -0.6f } }));
            case 7: return stroked (polyline ({ { 0.05f, -0.6f }, { 0.65f, -0.1f } }));
            case 8: return stroked (polyline ({ { 0.05f, -0.1f }, { 0.35f, -0.1f }, { 0.65f, -0.6f } }));
            case 9: return stroked (polyline ({ { 0.05f, -0.6f }, { 0.35f, -0.6f }, { 0.65f, -0.1f } }));
            case 10: return stroked (polyline ({ { 0.05f, -0.1f }, { 0.35f, -0.6f }, { 0.65f, -0.6f } }));
            default: return stroked (polyline ({ { 0.05f, -0.1f }, { 0.35f, -0.6f }, { 0.65f, -0.1f } }));
        }
    }
}

juce::String KSTabSymbolTypeface::characters()
{
    // The space is left out, although create() gives it a blank glyph.
    return "0123456789FGHIJspqrtuvwxy:;<efghio";
}

juce::Typeface::Ptr KSTabSymbolTypeface::create()
{
    using namespace KSTabGlyphs;
    auto digitsFace = juce::Typeface::createSystemTypefaceFor (KSKitFontData::DejaVuSansCondensedBold_ttf,
                                                               (size_t) KSKitFontData::DejaVuSansCondensedBold_ttfSize);

    // Held by a raw pointer until the return converts it to a reference-counted Ptr, so an early
    // return added in between would have to release it.
    auto face = new juce::CustomTypeface();
    // The ascent of 0.8 leaves 0.2 of the height below the baseline, for parts such as the tail of
    // the quarter rest.
    face->setCharacteristics ("KelvaneSoundTab", ascent, false, false, ' ');
    face->addGlyph (' ', {}, 0.3f);

    const juce::Font digitsFont (digitsFace);
    for (juce::juce_wchar c = '0'; c <= '9'; ++c)
    {
        const juce::String text = juce::String::charToString (c);
        // The advance is measured at height 1 to match the unit-height outlines.
        face->addGlyph (c, textOutline (digitsFace, text, 1.0f, 0.0f, 0.0f),
                        digitsFont.withHeight (1.0f).getStringWidthFloat (text));
    }

    const char* rests = "FGHIJ";
    // The index is the flag count: F is the quarter rest, G the eighth, and J has four flags.
    for (int i = 0; i < 5; ++i)
        face->addGlyph ((juce::juce_wchar) rests[i], rest (i), 0.5f);

    juce::Path dot;
    dot.addEllipse (0.06f, -0.44f, 0.18f, 0.18f);
    face->addGlyph ('s', dot, 0.3f);

    for (int i = 0; i < 3; ++i)
        face->addGlyph ((juce::juce_wchar) ('p' + i), tremoloPicking (i + 1), 0.6f);
    // Maps t to type 6 and so on up to y, type 11.
    for (int i = 0; i < 6; ++i)
        face->addGlyph ((juce::juce_wchar) ('t' + i), tremoloBar (6 + i), 0.7f);

    const char* numerators = "113";
    const char* denominators = "424";
    // The strings are read in pairs, giving 1/4, 1/2 and 3/4 on three consecutive codes from the
    // colon. Both digits are at half size, with the numerator raised by 0.38 and the denominator
    // on the baseline.
    for (int i = 0; i < 3; ++i)
    {
        juce::Path p = textOutline (digitsFace, juce::String::charToString ((juce::juce_wchar) numerators[i]), 0.5f, 0.02f, -0.38f);
        p.addPath (stroked (polyline ({ { 0.12f, -0.02f }, { 0.48f, -0.72f } }), 0.05f));
        p.addPath (textOutline (digitsFace, juce::String::charToString ((juce::juce_wchar) denominators[i]), 0.5f, 0.3f, 0.0f));
        face->addGlyph ((juce::juce_wchar) (':' + i), p, 0.6f);
    }

    for (int i = 0; i < 5; ++i)
        face->addGlyph ((juce::juce_wchar) ('e' + i), bend (i + 1), 0.7f);

    // One character draws both letters, so its advance is the width of the pair.
    face->addGlyph ('o', textOutline (digitsFace, "tr", 1.0f, 0.0f, 0.0f),
                    digitsFont.withHeight (1.0f).getStringWidthFloat ("tr"));
    return face;
}
