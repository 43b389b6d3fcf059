/*
 * Checks the preset buttons by rendering them to images and probing single pixels, and by
 * comparing the lengths and decisions they report. The fixture gives the menu button a callback
 * that reads a plain float; a test sets that float, calls updateProgress() and then looks at the
 * image or the drawn length. Colour checks allow for blending, except where a reference image is
 * drawn with the same font and compared pixel for pixel.
 */
#include "presets/PresetMenuButton.h"

#include "tests/support/GuiHarness.h"

#include <gtest/gtest.h>

namespace
{
    // The line's colour, allowing for the rounding of strokes blended over it.
    bool isLine (juce::Colour c)
    {
        const juce::Colour line (PresetMenuButton::progressColour);
        return c.getAlpha() >= 0xf0 && std::abs (c.getRed() - line.getRed()) <= 6
               && std::abs (c.getGreen() - line.getGreen()) <= 6 && std::abs (c.getBlue() - line.getBlue()) <= 6;
    }

    bool isBright (juce::Colour c) { return c.getBrightness() > 0.6f && c.getAlpha() > 0x80; }

    // The callback holds a pointer to this fixture and reads the fraction anew at each call, so
    // the fixture must stay where it was built. JUCE is set up before the button because members
    // are built in the order they are declared.
    struct Fixture
    {
        Fixture() { KSGuiHarness::useUnitScale(); }
        juce::ScopedJuceInitialiser_GUI gui;
        float fraction = 0.0f;
        PresetMenuButton button { nullptr, [this] { return fraction; } };
    };
}

TEST (PresetMenuButton, OutlineGeometry)
{
    // The pill is 200 by 26 with a radius of 13: half a circle is 13 pi = 40.84, and the outline
    // is two straights of 174 plus two half circles, 348 + 81.68 = 429.68.
    EXPECT_NEAR (PresetMenuButton::halfCircleLength, 40.840706f, 1.0e-4f);
    EXPECT_NEAR (PresetMenuButton::outlineLength, 429.6814f, 1.0e-3f);
    Fixture f;
    EXPECT_EQ (f.button.getWidth(), 200);
    EXPECT_EQ (f.button.getHeight(), 26);
}

TEST (PresetMenuButton, ProgressLineRunsClockwiseFromTheTopMiddle)
{
    // At 0.1 the line is 42.97 long and ends near x = 143 on the top edge, so 141 is covered and
    // 143 is not. At 0.5 it has gone 87 along the top, 40.84 round the right end and 87 back,
    // which is the bottom middle. Fractions above 1 draw the whole outline.
    const struct
    {
        float fraction;
        std::vector<juce::Point<int>> line, clear;
    } cases[] = {
        { 0.0f, {}, { { 150, 0 }, { 150, 25 }, { 50, 0 } } },
        { 0.1f, { { 100, 0 }, { 141, 1 } }, { { 99, 0 }, { 143, 0 }, { 150, 25 } } },
        { 0.5f, { { 150, 0 }, { 186, 1 }, { 198, 13 }, { 186, 25 }, { 100, 24 } }, { { 99, 25 }, { 60, 25 }, { 0, 13 }, { 50, 0 } } },
        { 1.0f, { { 150, 0 }, { 150, 25 }, { 50, 0 }, { 50, 25 } }, {} },
        { 1.7f, { { 150, 0 }, { 150, 25 }, { 50, 0 }, { 50, 25 } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fraction);
        Fixture f;
        f.fraction = c.fraction;
        f.button.updateProgress();
        const auto image = KSGuiHarness::render (f.button);
        for (const auto& p : c.line)
            EXPECT_TRUE (isLine (image.getPixelAt (p.x, p.y))) << p.toString();
        for (const auto& p : c.clear)
            EXPECT_FALSE (isLine (image.getPixelAt (p.x, p.y))) << p.toString();
    }
}

TEST (PresetMenuButton, MovesInHalfPixelStepsButReachesBothEnds)
{
    Fixture f;
    const auto P = PresetMenuButton::outlineLength;
    // The steps build on each other, as each is measured from the length last drawn. From 0.6 a
    // move to 0.9 is only 0.3 and is held back, while 1.2 is 0.6 away and is drawn. Zero and
    // anything from the full length up are taken however small the move, as 0.3 to 0.0 and P - 0.2
    // to P show.
    const struct
    {
        float pixels, expectDrawn;
    } steps[] = { { 0.2f, 0.0f },    { 0.4f, 0.0f },         { 0.6f, 0.6f },         { 0.9f, 0.6f },
                  { 1.2f, 1.2f },    { 0.9f, 1.2f },         { 0.3f, 0.3f },         { 0.1f, 0.3f },
                  { 0.0f, 0.0f },    { P - 0.2f, P - 0.2f }, { P, P },               { P + 0.1f, P + 0.1f },
                  { P + 0.2f, P + 0.2f } };
    for (const auto& s : steps)
    {
        f.fraction = s.pixels / P;
        f.button.updateProgress();
        EXPECT_NEAR (f.button.getDrawnLength(), s.expectDrawn, 1.0e-4f) << s.pixels;
    }
}

TEST (PresetMenuButton, TheUnsavedMarkStaysInView)
{
    Fixture f;
    const auto font = f.button.getLookAndFeel().getTextButtonFont (f.button, 26);
    const auto longName = juce::String ("A Very Long Preset Name That Cannot Fit At All");
    // The star is set apart only when the text both ends in one and is too wide for the button.
    const struct
    {
        juce::String text;
        bool apart;
    } cases[] = { { "Clean*", false }, { "Clean", false }, { longName + "*", true }, { longName, false } };
    for (const auto& c : cases)
        EXPECT_EQ (PresetMenuButton::keepsStarApart (c.text, font, 200), c.apart) << c.text;

    // Right of the shortened name only the star is drawn: the same pixels as
    // the pill with a lone star in that place.
    f.button.setButtonText (longName + "*");
    const auto image = KSGuiHarness::render (f.button);
    const auto e = font.getStringWidthFloat ("*") + 2.0f;
    juce::Image expected (juce::Image::ARGB, 200, 26, true, juce::SoftwareImageType());
    {
        // The scope ends the drawing before the pixels of the image are read.
        juce::Graphics g (expected);
        g.setColour (juce::Colour (PresetMenuButton::backgroundColour));
        g.fillRoundedRectangle (0.0f, 0.0f, 200.0f, 26.0f, 13.0f);
        g.setFont (font);
        g.setColour (juce::Colours::white);
        g.drawText ("*", juce::Rectangle<float> (200.0f - e, 0.0f, (float) (int) e, 26.0f), juce::Justification::centred,
                    false);
    }
    int starPixels = 0, differing = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = (int) (200.0f - e) + 1; x < 200; ++x)
        {
            starPixels += isBright (image.getPixelAt (x, y)) ? 1 : 0;
            differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        }
    // Without this, two areas that both lack a star would pass as equal.
    EXPECT_GT (starPixels, 0);
    EXPECT_EQ (differing, 0);
}

TEST (PresetLoadButton, DrawsThePillAndTheName)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    PresetLoadButton button;
    button.setSize (160, 26);
    button.setButtonText ("Crunch");
    const auto image = KSGuiHarness::render (button);
    // Near the top edge the name does not reach, so this pixel shows the bare fill with its own
    // alpha.
    EXPECT_EQ (image.getPixelAt (80, 2).getAlpha(), 0x40);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded ends";
    int bright = 0;
    for (int x = 40; x < 120; ++x)
        bright += isBright (image.getPixelAt (x, 13)) ? 1 : 0;
    EXPECT_GT (bright, 0);
}
