/*
 * Checks how a font request, by family, style and height or by language, becomes the typeface that
 * draws. A request either matches an embedded face by index, names an installed system font, or
 * falls back to SimSun 13, and the tests tell these apart by index, family and typeface pointer.
 * Where names prove too little, text is drawn into small images whose inked pixels are counted or
 * compared. The embedded list and the chosen language are shared by the whole process, so what one
 * test does can be seen by the next.
 */
#include "ui/kit/KSColours.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSTabSymbolTypeface.h"

#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
    // Before anything asks fontconfig: a fixed configuration whose last resort is DejaVu Sans.
    const bool fontconfigPinned = [] {
        // Runs during static initialisation, before any test body. The last argument of setenv
        // replaces a value already in the environment, and the result is kept so that the
        // fontconfig test can stop if the setting failed.
        const auto config = testSourceTree().getChildFile ("tests/ui/fonts.conf").getFullPathName();
        return setenv ("FONTCONFIG_FILE", config.toRawUTF8(), 1) == 0;
    }();

    // Pixels with ink after drawing `text` in `font` on a transparent image.
    int inkOf (const juce::Font& font, const juce::String& text, juce::Image* out = nullptr)
    {
        // The image starts cleared, so every inked pixel counted below comes from the text.
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            // The inner block ends the Graphics object before the pixels are read, so no drawing
            // is still pending in it.
            juce::Graphics g (image);
            g.setColour (juce::Colours::black);
            // The font's own height is replaced by 40, so ink counts compare shape and weight, not
            // size.
            g.setFont (font.withHeight (40.0f));
            g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        }
        // Only pixels more than half opaque count (alpha 129 and up), which leaves out the faint
        // edges of antialiasing.
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        if (out != nullptr)
            *out = image;
        return ink;
    }

    // Walks the size of a only, so both images must have equal dimensions; those made by inkOf are
    // all 64 by 64.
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
    // Declared first so that it is destroyed last, after the fonts and images that need JUCE
    // running.
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* family;
        const char* style;
        int index;
    };
    // The last two rows must not match: one asks for a style the family lacks, the other writes
    // the family in lower case, as matching an embedded face is case-sensitive.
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
    // The fallback replaces the whole request: the height of 20 is dropped for 13 along with the
    // family.
    EXPECT_EQ (unknown.family, "SimSun");
    EXPECT_EQ (unknown.style, "Regular");
    EXPECT_FLOAT_EQ (unknown.height, 13.0f);

    const auto families = juce::Font::findAllTypefaceNames();
    ASSERT_FALSE (families.isEmpty());
    // Whichever family the machine lists first will do. It has index -1 just as the fallback has,
    // so the kept family and height are what show that it was accepted.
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
    // The heights may differ, but the typeface pointer must be the same: height belongs to the
    // font, not to the shared face.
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
        // Each symbol is compared with all earlier ones, the fourth with three. It joins the list
        // only afterwards, or it would be compared with itself.
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_FALSE (samePixels (image, images[i])) << (char) c << " looks like " << (char) chars[(int) i];
        images.push_back (image);
    }
}

namespace
{
    // CharPointer_UTF8 makes JUCE read the escaped bytes as UTF-8. Position 1, right after the
    // digit, is the first Chinese character, and the drawing test takes its substring from there.
    const juce::String chineseLabel = juce::CharPointer_UTF8 ("6\xe5\xbc\xa6, 3\xe5\x93\x81");      // string and fret caption
    const juce::String kana = juce::CharPointer_UTF8 ("\xe3\x81\xb2\xe3\x82\x89\xe3\x82\xab\xe3\x82\xbf"); // hira, kata

    // Meant for comparing identity only, since the pointer returned holds no reference to the
    // typeface.
    juce::Typeface* faceOf (const juce::Font& f) { return f.getTypefacePtr().get(); }
}

TEST (KSFont, EmbeddedListIsBuiltOnceByTheFirstEmbeddedFont)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The count belongs to the process and is not reset, so this test says something only when it
    // runs before any other use of the embedded list, for instance when filtered to run alone.
    if (KSFont::embeddedListBuildCount() != 0)
        GTEST_SKIP() << "another test of this process already drew an embedded font";

    // Descriptors, the shared constants and system fonts build nothing.
    const KSFont din ("DINPro", "Regular", 12.0f);
    (void) KSFont ("dinpro", "Regular", 12.0f).toFont();
    (void) UIFontJapanese.getTypefaceName();
    // A descriptor for an embedded face was made above but not turned into a font, so the count
    // must still be zero.
    EXPECT_EQ (KSFont::embeddedListBuildCount(), 0);

    // Two threads asking at once still build it once.
    std::thread other ([] { (void) KSFont::loadEmbeddedTypefaces(); });
    (void) din.toFont();
    // Either thread may get there first. Joining before the count is read makes sure both requests
    // have finished.
    other.join();
    for (int i = 0; i < 10; ++i)
        (void) UIFontChinese.toFont();
    EXPECT_EQ (KSFont::embeddedListBuildCount(), 1);
}

TEST (KSFont, UIFontsFollowTheLanguage)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& faces = KSFont::loadEmbeddedTypefaces();
    struct Case
    {
        int language;
        int uiIndex;       // embedded index, -1: the framework default
        float uiHeight;
        int mediumIndex;
        float mediumHeight;
        bool mediumBold;
    };
    // Languages 0 to 2 have their own fonts; -1 and 7 probe below and above that range. Language 2
    // uses face 6 for both fonts, so its medium one differs by height and the bold flag.
    const Case cases[] = {
        { 0, 3, 14.0f, 5, 18.0f, false },  { 1, 6, 14.0f, 7, 16.0f, false }, { 2, 6, 14.0f, 6, 16.0f, true },
        { -1, -1, 0.0f, -1, 0.0f, false }, { 7, -1, 0.0f, -1, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto ui = getUIFont (c.language), medium = getUIFontMedium (c.language);
        if (c.uiIndex < 0)
        {
            EXPECT_TRUE (ui == juce::Font()) << c.language;
            EXPECT_TRUE (medium == juce::Font()) << c.language;
            continue;
        }
        EXPECT_EQ (faceOf (ui), faceOf (faces[c.uiIndex])) << c.language;
        EXPECT_FLOAT_EQ (ui.getHeight(), c.uiHeight);
        EXPECT_FLOAT_EQ (medium.getHeight(), c.mediumHeight);
        if (! c.mediumBold)
            EXPECT_EQ (faceOf (medium), faceOf (faces[c.mediumIndex])) << c.language;
        else
        {
            // A bold font may resolve to another typeface object than the plain one, so the flag
            // and the family name are compared, not the pointer.
            EXPECT_TRUE (medium.isBold());
            EXPECT_EQ (medium.getTypefaceName(), faces[c.mediumIndex].getTypefaceName());
        }
    }

    // The no-argument forms read the process's language on every call.
    TemporaryHome home;
    EXPECT_TRUE (getUIFont() == juce::Font()) << "no language chosen yet";
    LocalAppInfo::getInstance().setLanguage (1);
    EXPECT_EQ (faceOf (getUIFont()), faceOf (faces[6]));
    LocalAppInfo::getInstance().setLanguage (0);
    EXPECT_EQ (faceOf (getUIFontMedium()), faceOf (faces[5]));
}

TEST (KSFont, EveryCharacterOfEachTranslationHasAGlyphInTheFontsThatLanguageDrawsWith)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Checked first, so that a different face in this slot stops the test at once and does not
    // produce thousands of glyph failures.
    ASSERT_EQ (KSFont::loadEmbeddedTypefaces()[KSFont::chineseIndex].getTypefacePtr()->getName(), "WenQuanYi Micro Hei");

    const juce::String programText = testSourceTree().getChildFile ("tools/CJKProgramText.txt").loadFileAsString();
    const struct
    {
        int language;
        juce::String text;
        juce::Array<juce::Font> fonts; // ordinary, emphasised, table titles
    } cases[] = {
        { 0, KSTranslations::embeddedText (0), { getUIFont (0), getUIFontMedium (0), TableHeaderFont.toFont() } },
        { 1, KSTranslations::embeddedText (1) + chineseLabel + programText,
          { getUIFont (1), getUIFontMedium (1), TableHeaderFontChinese.toFont() } },
        { 2, KSTranslations::embeddedText (2) + kana, { getUIFont (2), getUIFontMedium (2), KSFont::resolve (UIFontJapaneseBold) } },
    };
    for (const auto& c : cases)
        for (const auto& font : c.fonts)
        {
            auto face = font.getTypefacePtr();
            ASSERT_NE (face, nullptr);
            int checked = 0;
            for (auto p = c.text.getCharPointer(); ! p.isEmpty();)
            {
                // Reading also advances the pointer, so the continue below cannot loop forever.
                const auto ch = p.getAndAdvance();
                // Control characters such as line ends need no glyph. The space, 0x20, is still
                // checked.
                if (ch < 0x20)
                    continue;
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                face->getGlyphPositions (juce::String::charToString (ch), glyphs, offsets);
                ASSERT_FALSE (glyphs.isEmpty());
                // A glyph number equal to the character code is taken as proof that the face has
                // the character; any other number counts as missing.
                EXPECT_EQ (glyphs[0], (int) ch) << "language " << c.language << ", " << face->getName() << " "
                                                << face->getStyle() << ": no glyph for U+"
                                                << juce::String::toHexString ((int) ch);
                ++checked;
            }
            // Guards against empty or cut-off text, with which the loop would pass having checked
            // almost nothing. Repeated characters count each time.
            EXPECT_GT (checked, 5000) << c.language;
        }
}

TEST (KSFont, ChineseAndKanaDrawThroughTheCJKFaces)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The Latin stand-ins have no such glyphs: both draw the same placeholder.
    juce::Image latinChinese, latinKana;
    inkOf (UIFontSmall.toFont(), chineseLabel.substring (1, 2), &latinChinese);
    inkOf (UIFontSmall.toFont(), kana.substring (0, 1), &latinKana);
    // Two different characters giving equal pixels is what a missing glyph looks like here, which
    // gives meaning to the opposite check on the CJK fonts below.
    EXPECT_TRUE (samePixels (latinChinese, latinKana));

    const juce::Font fonts[] = { UIFontChinese.toFont(), UIFontMediumChinese.toFont(), getUIFont (2), getUIFontMedium (2) };
    for (const auto& font : fonts)
    {
        juce::Image chinese, japanese;
        EXPECT_GT (inkOf (font, chineseLabel.substring (1, 2), &chinese), 40) << font.getTypefaceName();
        EXPECT_GT (inkOf (font, kana.substring (0, 1), &japanese), 40) << font.getTypefaceName();
        EXPECT_FALSE (samePixels (chinese, japanese));
    }
    // The Japanese emphasised font is a heavier cut of the same face.
    EXPECT_GT (inkOf (getUIFontMedium (2).withHeight (14.0f), kana), inkOf (getUIFont (2), kana));
}

TEST (KSFont, FallBackFamilyDrawsThroughFontconfig)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Without the fixed configuration the substitute would depend on the fonts of the machine, and
    // the names expected below would mean nothing.
    ASSERT_TRUE (fontconfigPinned);
    const KSFont fallBack ("dinpro", "Regular", 20.0f);
    ASSERT_EQ (fallBack.family, "SimSun");
    const auto font = fallBack.toFont();
    // Two steps are at work: the request becomes SimSun 13 in the descriptor, and toFont then
    // yields the family that fontconfig offers in its place, keeping the height of 13.
    EXPECT_EQ (font.getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    EXPECT_GT (inkOf (font, "A"), 20);

    // An installed family named in another case draws as the installed one.
    EXPECT_EQ (KSFont::systemFamilyFor ("dejavu sans"), "DejaVu Sans");
}
