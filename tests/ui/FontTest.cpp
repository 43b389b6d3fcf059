#include "ui/kit/KSColours.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSTabSymbolTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
    // Pixels with ink after drawing `text` in `font` on a transparent image.
    int inkOf (const juce::Font& font, const juce::String& text, juce::Image* out = nullptr)
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::black);
            g.setFont (font.withHeight (40.0f));
            g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        }
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        if (out != nullptr)
            *out = image;
        return ink;
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
}

TEST (KSFont, ResolvesFamiliesToEmbeddedFaces)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* family;
        const char* style;
        int index;
    };
    const Case cases[] = {
        { "DINPro", "Regular", 0 },     { "DINPro", "Medium", 1 },    { "DINPro", "Bold", 2 },
        { "Helvetica", "Regular", 3 },  { "Helvetica", "Bold", 4 },   { "HelveticaNeue LT 67 MdCn", "Regular", 5 },
        { "FZHei-B01S", "Regular", 6 }, { "FZDaHei-B02S", "Regular", 7 }, { "KelvaneSoundTab", "Bold", 8 },
        { "DINPro", "Light", -1 },      { "dinpro", "Regular", -1 },
    };
    for (const auto& c : cases)
    {
        const KSFont f (c.family, c.style, 20.0f);
        EXPECT_EQ (f.typefaceIndex, c.index) << c.family << " " << c.style;
        if (c.index >= 0)
        {
            EXPECT_EQ (f.family, c.family);
            EXPECT_FLOAT_EQ (f.toFont().getHeight(), 20.0f);
            EXPECT_GT (inkOf (f.toFont(), "0"), 20) << c.family;
        }
    }

    // Unknown families (and styles a family lacks) fall back to SimSun 13.
    const KSFont unknown ("dinpro", "Regular", 20.0f);
    EXPECT_EQ (unknown.family, "SimSun");
    EXPECT_EQ (unknown.style, "Regular");
    EXPECT_FLOAT_EQ (unknown.height, 13.0f);

    const auto families = juce::Font::findAllTypefaceNames();
    ASSERT_FALSE (families.isEmpty());
    const auto installed = families[0];
    const auto styles = juce::Font::findAllTypefaceStyles (installed);
    ASSERT_FALSE (styles.isEmpty());
    const KSFont system (installed, styles[0], 15.0f);
    EXPECT_EQ (system.typefaceIndex, -1);
    EXPECT_EQ (system.family, installed);
    EXPECT_FLOAT_EQ (system.height, 15.0f);
    EXPECT_EQ (KSFont (installed, "No Such Style", 15.0f).family, "SimSun");
}

TEST (KSFont, SharedFontsUseOneSetOfTypefaces)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const KSFont* shared[] = { &UIFontRegular, &UIFontMediumDIN, &TabNotationFont, &UIFontSmall, &TableHeaderFont,
                               &UIFontMediumEnglish, &UIFontChinese, &TableHeaderFontChinese, &UIFontMediumChinese };
    for (const auto* f : shared)
        EXPECT_GE (f->typefaceIndex, 0) << f->family;

    // A second user (another plug-in instance) gets the very same typefaces.
    EXPECT_EQ (&KSFont::loadEmbeddedTypefaces(), &KSFont::loadEmbeddedTypefaces());
    EXPECT_EQ (UIFontRegular.toFont().getTypefacePtr().get(), KSFont ("DINPro", "Regular", 9.0f).toFont().getTypefacePtr().get());
    EXPECT_EQ (KSFont::loadEmbeddedTypefaces().size(), KSFont::embeddedCount);
    EXPECT_EQ (UIFontJapanese.getTypefaceName(), "Yu Gothic UI");
    EXPECT_TRUE (UIFontJapaneseBold.getTypefaceStyle() == "Bold");
    EXPECT_EQ (bandColour (0), juce::Colour (0xff00b0ec));
    EXPECT_EQ (bandColour (8), juce::Colour (0xffec3c00));
}

TEST (KSFont, TabFaceDrawsEverySymbolDistinctly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto font = TabNotationFont.toFont();
    EXPECT_EQ (font.getTypefacePtr()->getName(), "KelvaneSoundTab");
    const auto chars = KSTabSymbolTypeface::characters();
    std::vector<juce::Image> images;
    for (auto c : chars)
    {
        juce::Image image;
        EXPECT_GT (inkOf (font, juce::String::charToString (c), &image), 10) << (char) c;
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_FALSE (samePixels (image, images[i])) << (char) c << " looks like " << (char) chars[(int) i];
        images.push_back (image);
    }
}
