/*
 * Turns font descriptors into drawable fonts. A descriptor looks up its family and style in the
 * embedded table while it is constructed and turns to the installed fonts only when that fails;
 * toFont later takes the embedded face by index or a system family by name. The embedded faces,
 * the installed list and the substitutes are shared by the process and filled on first use. The
 * free functions near the end choose among the shared descriptors by interface language and swap
 * in the CJK face where a text needs it.
 */
#include "ui/kit/KSFont.h"

#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSTabSymbolTypeface.h"

#include <KSKitFontData.h>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <map>
#include <mutex>

namespace KSFontTable
{
    // One row of the embedded table. Its position is the typeface index that chineseIndex,
    // chineseBoldIndex and tabSymbolIndex refer to, so inserting or moving rows means changing
    // those constants as well.
    struct Embedded
    {
        const char* family;
        const char* hostFamily; // nullptr: the kit's family name
        const char* style;      // nullptr: any style
        // Null marks the face that is drawn in code; loadEmbeddedTypefaces then asks
        // KSTabSymbolTypeface for it.
        const char* data;
        int size;

        const char* familyFor (KSFont::FaceNames names) const
        {
            return names == KSFont::FaceNames::host && hostFamily != nullptr ? hostFamily : family;
        }
    };

    // The original faces are not available: free DejaVu faces of similar
    // proportions stand in for the Latin ones, and a subset of WenQuanYi
    // Micro Hei (ASCII, kana and every character of the translations) for
    // the two Chinese ones, under the same indices. The tab symbols are
    // drawn in code. The kit and Plenova draw with these same faces.
    const Embedded embedded[KSFont::embeddedCount] = {
        { "DINPro", nullptr, "Regular", KSKitFontData::DejaVuSansCondensed_ttf,
          KSKitFontData::DejaVuSansCondensed_ttfSize },
        { "DINPro", nullptr, "Medium", KSKitFontData::DejaVuSansCondensedBold_ttf,
          KSKitFontData::DejaVuSansCondensedBold_ttfSize },
        { "DINPro", nullptr, "Bold", KSKitFontData::DejaVuSansCondensedBold_ttf,
          KSKitFontData::DejaVuSansCondensedBold_ttfSize },
        { "Helvetica", nullptr, "Regular", KSKitFontData::DejaVuSans_ttf, KSKitFontData::DejaVuSans_ttfSize },
        { "Helvetica", nullptr, "Bold", KSKitFontData::DejaVuSansBold_ttf, KSKitFontData::DejaVuSansBold_ttfSize },
        { "HelveticaNeue LT 67 MdCn", nullptr, "Regular", KSKitFontData::DejaVuSansCondensedBold_ttf,
          KSKitFontData::DejaVuSansCondensedBold_ttfSize },
        { "FZHei-B01S", "FZHei-B01T", "Regular", KSKitFontData::WenQuanYiMicroHeiSubset_ttf,
          KSKitFontData::WenQuanYiMicroHeiSubset_ttfSize },
        { "FZDaHei-B02S", "FZDaHei-B02T", "Regular", KSKitFontData::WenQuanYiMicroHeiSubset_ttf,
          KSKitFontData::WenQuanYiMicroHeiSubset_ttfSize },
        { "KelvaneSoundTab", nullptr, nullptr, nullptr, 0 },
    };

    // Has to equal the family named in UIFontJapanese and UIFontJapaneseBold: resolve compares
    // against it and would otherwise hand those fonts back unchanged.
    const char* const japaneseFamily = "Yu Gothic UI";

    std::atomic<int> embeddedBuilds { 0 };

    struct Installed
    {
        juce::StringArray families;
        // Lower-case family name -> its styles.
        std::map<juce::String, juce::StringArray> styles;
    };

    // Scans on the first call; later calls only return the list. Initialisation of the static is
    // thread-safe, so concurrent first callers wait for one scan.
    const Installed& installed()
    {
        static const Installed list = [] {
            Installed result;
            result.families = juce::Font::findAllTypefaceNames();
            for (const auto& f : result.families)
                result.styles[f.toLowerCase()] = juce::Font::findAllTypefaceStyles (f);
            return result;
        }();
        return list;
    }

    bool containsIgnoringCase (const juce::StringArray& list, const juce::String& text)
    {
        for (const auto& s : list)
            if (s.equalsIgnoreCase (text))
                return true;
        return false;
    }

    // Returns the first family name of fontconfig's best match, or an empty string when the
    // pattern cannot be made or nothing matches.
    juce::String fontconfigSubstitute (const juce::String& family)
    {
        juce::String result;
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr)
            return result;
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
        // Both substitutions belong before FcFontMatch: the first applies the configuration's
        // rules, the second fills in what the pattern leaves open.
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult outcome = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch (nullptr, pattern, &outcome))
        {
            // The name points into the match, so it is copied into the result before the match is
            // destroyed.
            FcChar8* name = nullptr;
            if (FcPatternGetString (match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
                result = juce::String::fromUTF8 (reinterpret_cast<const char*> (name));
            FcPatternDestroy (match);
        }
        FcPatternDestroy (pattern);
        return result;
    }

    // The embedded CJK face made heavier by drawing each outline twice, a
    // little apart: non-zero winding fills the union, so strokes thicken and
    // counters shrink as in a bold cut. Advances stay those of the face.
    class SyntheticBoldTypeface : public juce::Typeface
    {
    public:
        // The base class is initialised before the member, so the source is still held when its
        // name is read and is moved away only afterwards.
        explicit SyntheticBoldTypeface (juce::Typeface::Ptr source)
            : juce::Typeface (source->getName(), "Bold"), base (std::move (source))
        {
        }

        float getAscent() const override { return base->getAscent(); }
        float getDescent() const override { return base->getDescent(); }
        float getHeightToPointsFactor() const override { return base->getHeightToPointsFactor(); }
        float getStringWidth (const juce::String& text) override { return base->getStringWidth (text); }

        // Glyph numbers are those of the wrapped face, which is why getOutlineForGlyph can pass
        // them straight back to it.
        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
        {
            base->getGlyphPositions (text, glyphs, xOffsets);
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            juce::Path outline;
            if (! base->getOutlineForGlyph (glyph, outline))
                return false;
            path = outline;
            // Outlines are scaled to a font height of 1, so at height 16 the copies lie 0.32 and
            // 0.64 to the right. The nearer copy fills the gap that a stroke thinner than 0.04
            // would leave beside the farther one.
            for (const float shift : { 0.02f, 0.04f })
                path.addPath (outline, juce::AffineTransform::translation (shift, 0.0f));
            // With even-odd filling the overlapping areas would cancel out and leave holes in the
            // strokes.
            path.setUsingNonZeroWinding (true);
            return true;
        }

    private:
        juce::Typeface::Ptr base;
    };
}

// The first matching row wins. "DINPro" "Bold" fails the style test on rows 0 and 1 and gives 2;
// "KelvaneSoundTab" gives 8 with any style, as its row has none. Under the host names "FZHei-B01T"
// gives 6 and "FZHei-B01S" gives -1.
int KSFont::embeddedIndexOf (const juce::String& family, const juce::String& style, FaceNames names)
{
    for (int i = 0; i < embeddedCount; ++i)
    {
        const auto& e = KSFontTable::embedded[i];
        if (family == e.familyFor (names) && (e.style == nullptr || style == e.style))
            return i;
    }
    return -1;
}

KSFont::KSFont (const juce::String& f, const juce::String& s, float h)
    : family (f), style (s), height (h), typefaceIndex (embeddedIndexOf (f, s))
{
    // An embedded name returns before installed() is touched. The shared descriptors below all
    // have embedded names, so constructing them does not start the slow font scan.
    if (typefaceIndex >= 0)
        return;
    const auto& styles = KSFontTable::installed().styles;
    const auto entry = styles.find (family.toLowerCase());
    if (entry == styles.end() || ! KSFontTable::containsIgnoringCase (entry->second, style))
    {
        // Also reached when the family is installed but lacks the style. The requested height is
        // dropped too, and typefaceIndex stays -1, so toFont goes through systemFamilyFor.
        family = "SimSun";
        style = "Regular";
        height = 13.0f;
    }
}

const juce::StringArray& KSFont::installedFamilies()
{
    return KSFontTable::installed().families;
}

// Case is ignored, since the map's keys are lower-case; an unknown family gives an empty list.
juce::StringArray KSFont::installedStyles (const juce::String& f)
{
    const auto& styles = KSFontTable::installed().styles;
    const auto entry = styles.find (f.toLowerCase());
    return entry != styles.end() ? entry->second : juce::StringArray();
}

juce::String KSFont::systemFamilyFor (const juce::String& f)
{
    for (const auto& installed : installedFamilies())
        if (installed.equalsIgnoreCase (f))
            return installed;

    // The lock covers the query as well as the map, so two threads asking for the same new name
    // cause one lookup.
    static std::mutex lock;
    static std::map<juce::String, juce::String> substitutes;
    const std::lock_guard<std::mutex> guard (lock);
    // A new name is inserted with an empty string, which means not answered yet. A failed query is
    // empty too, and the check below replaces it with the default family.
    auto& answer = substitutes[f];
    if (answer.isEmpty())
    {
        answer = KSFontTable::fontconfigSubstitute (f);
        // fontconfig may know faces outside the folders the framework scans.
        if (! installedFamilies().contains (answer))
            answer = juce::Font::getDefaultSansSerifFontName();
    }
    return answer;
}

const juce::Array<juce::Font>& KSFont::loadEmbeddedTypefaces()
{
    static const juce::Array<juce::Font> faces = [] {
        ++KSFontTable::embeddedBuilds;
        juce::Array<juce::Font> list;
        for (int i = 0; i < embeddedCount; ++i)
        {
            const auto& e = KSFontTable::embedded[i];
            juce::Typeface::Ptr face = e.data != nullptr ? juce::Typeface::createSystemTypefaceFor (e.data, (size_t) e.size)
                                                         : KSTabSymbolTypeface::create();
            // One entry is added for each row, so list positions equal embedded indices. The
            // entries carry the framework's default height; users of the list set their own with
            // withHeight.
            list.add (juce::Font (face));
        }
        return list;
    }();
    return faces;
}

int KSFont::embeddedListBuildCount()
{
    return KSFontTable::embeddedBuilds.load();
}

// For example, "DINPro" "Medium" 16 holds index 1 and yields the condensed bold face at 16,
// without a system lookup.
juce::Font KSFont::toFont() const
{
    if (typefaceIndex >= 0 && typefaceIndex < embeddedCount)
        return loadEmbeddedTypefaces()[typefaceIndex].withHeight (height);
    return juce::Font (systemFamilyFor (family), style, height);
}

juce::Font KSFont::resolve (const juce::Font& font)
{
    if (font.getTypefaceName() != KSFontTable::japaneseFamily)
        return font;
    if (! font.isBold())
        return loadEmbeddedTypefaces()[chineseIndex].withHeight (font.getHeight());
    // The emboldened face is made on the first bold request and shared from then on; only the
    // height differs between the fonts returned.
    static const juce::Typeface::Ptr bold =
        new KSFontTable::SyntheticBoldTypeface (loadEmbeddedTypefaces()[chineseIndex].getTypefacePtr());
    return juce::Font (bold).withHeight (font.getHeight());
}

//==============================================================================
int KSInterfaceLanguage::current()
{
    return LocalAppInfo::getInstance().getLanguage();
}

juce::Font getUIFont (int language)
{
    switch (language)
    {
        case KSInterfaceLanguage::english: return UIFontSmall.toFont();
        case KSInterfaceLanguage::chinese: return UIFontChinese.toFont();
        case KSInterfaceLanguage::japanese: return KSFont::resolve (UIFontJapanese);
        default: return juce::Font();
    }
}

// The Chinese bold row has the same font data as the ordinary one, so Chinese emphasis comes from
// height alone, 16 against 14. Japanese is also 16 high but emboldened by resolve as well.
juce::Font getUIFontMedium (int language)
{
    switch (language)
    {
        case KSInterfaceLanguage::english: return UIFontMediumEnglish.toFont();
        case KSInterfaceLanguage::chinese: return UIFontMediumChinese.toFont();
        case KSInterfaceLanguage::japanese: return KSFont::resolve (UIFontJapaneseBold);
        default: return juce::Font();
    }
}

juce::Font withFaceForText (const juce::Font& font, const juce::String& text)
{
    if (! containsCJKText (text))
        return font;
    // The second test catches styles such as "SemiBold", in which bold is not a word of its own.
    const bool bold = font.isBold() || font.getTypefaceStyle().containsIgnoreCase ("bold");
    // The CJK face has no bold cut of its own: the emboldened one stands in.
    const auto cjk = bold ? KSFont::resolve (UIFontJapaneseBold) : UIFontChinese.toFont();
    // A font already in the CJK face is returned as it is. Otherwise the caller's height wins: a
    // bold font 12 high gets the emboldened face at 12, not at the 16 of UIFontJapaneseBold.
    return font.getTypefaceName() == cjk.getTypefaceName() ? font : cjk.withHeight (font.getHeight());
}

// Does not check captionsAreWorded itself, so a caller that wants English captions left to the
// pictures has to ask first.
void drawCaptionWords (juce::Graphics& g, std::initializer_list<KSCaptionWord> words, juce::Colour colour)
{
    constexpr float height = 12.0f;
    g.setColour (colour);
    g.setFont (getUIFont().withHeight (height));
    // The box is twice the text height and centred on the point: centre 100, 50 with width 60
    // gives x 70 to 130 and y 38 to 62. Text stays on one line and is squeezed to no less than 0.6
    // of its width before being cut short.
    for (const auto& w : words)
        g.drawFittedText (KSTranslations::translate (w.key),
                          juce::Rectangle<float> (w.centreX - w.width / 2.0f, w.centreY - height, w.width, 2.0f * height)
                              .toNearestInt(),
                          juce::Justification::centred, 1, 0.6f);
}

bool captionsAreWorded()
{
    // Read once, so both comparisons see the same language even if it changes in between.
    const int language = KSInterfaceLanguage::current();
    return language == KSInterfaceLanguage::chinese || language == KSInterfaceLanguage::japanese;
}

juce::Font getUIFont()
{
    return getUIFont (KSInterfaceLanguage::current());
}

juce::Font getUIFontMedium()
{
    return getUIFontMedium (KSInterfaceLanguage::current());
}

// Objects in one source file are initialised in order of definition, so these have to stay below
// the embedded table that their constructors search.
const KSFont UIFontRegular { "DINPro", "Regular", 16.0f };
const KSFont UIFontMediumDIN { "DINPro", "Medium", 16.0f };
const KSFont TabNotationFont { "KelvaneSoundTab", "Regular", 16.0f };
const KSFont UIFontSmall { "Helvetica", "Regular", 14.0f };
const KSFont TableHeaderFont { "Helvetica", "Bold", 14.0f };
const KSFont UIFontMediumEnglish { "HelveticaNeue LT 67 MdCn", "Regular", 18.0f };
const KSFont UIFontChinese { "FZHei-B01S", "Regular", 14.0f };
const KSFont TableHeaderFontChinese { "FZDaHei-B02S", "Regular", 14.0f };
const KSFont UIFontMediumChinese { "FZDaHei-B02S", "Regular", 16.0f };
const juce::Font UIFontJapanese { "Yu Gothic UI", 14.0f, juce::Font::plain };
const juce::Font UIFontJapaneseBold { "Yu Gothic UI", "Bold", 16.0f };
