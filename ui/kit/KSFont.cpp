#include "ui/kit/KSFont.h"

#include "ui/kit/KSTabSymbolTypeface.h"

#include <KSKitFontData.h>

namespace KSFontTable
{
    struct Embedded
    {
        const char* family;
        const char* style; // nullptr: any style
        const char* data;
        int size;
    };

    // The original faces are not available; free DejaVu faces of similar
    // proportions stand in under the same indices.
    const Embedded embedded[KSFont::embeddedCount] = {
        { "DINPro", "Regular", KSKitFontData::DejaVuSansCondensed_ttf, KSKitFontData::DejaVuSansCondensed_ttfSize },
        { "DINPro", "Medium", KSKitFontData::DejaVuSansCondensedBold_ttf, KSKitFontData::DejaVuSansCondensedBold_ttfSize },
        { "DINPro", "Bold", KSKitFontData::DejaVuSansCondensedBold_ttf, KSKitFontData::DejaVuSansCondensedBold_ttfSize },
        { "Helvetica", "Regular", KSKitFontData::DejaVuSans_ttf, KSKitFontData::DejaVuSans_ttfSize },
        { "Helvetica", "Bold", KSKitFontData::DejaVuSansBold_ttf, KSKitFontData::DejaVuSansBold_ttfSize },
        { "HelveticaNeue LT 67 MdCn", "Regular", KSKitFontData::DejaVuSansCondensedBold_ttf,
          KSKitFontData::DejaVuSansCondensedBold_ttfSize },
        { "FZHei-B01S", "Regular", KSKitFontData::DejaVuSans_ttf, KSKitFontData::DejaVuSans_ttfSize },
        { "FZDaHei-B02S", "Regular", KSKitFontData::DejaVuSansBold_ttf, KSKitFontData::DejaVuSansBold_ttfSize },
        { "KelvaneSoundTab", nullptr, nullptr, 0 },
    };

    bool containsIgnoringCase (const juce::StringArray& list, const juce::String& text)
    {
        for (const auto& s : list)
            if (s.equalsIgnoreCase (text))
                return true;
        return false;
    }
}

int KSFont::embeddedIndexOf (const juce::String& family, const juce::String& style)
{
    for (int i = 0; i < embeddedCount; ++i)
    {
        const auto& e = KSFontTable::embedded[i];
        if (family == e.family && (e.style == nullptr || style == e.style))
            return i;
    }
    return -1;
}

KSFont::KSFont (const juce::String& f, const juce::String& s, float h)
    : family (f), style (s), height (h), typefaceIndex (embeddedIndexOf (f, s))
{
    if (typefaceIndex >= 0)
        return;
    using KSFontTable::containsIgnoringCase;
    if (! (containsIgnoringCase (juce::Font::findAllTypefaceNames(), family)
           && containsIgnoringCase (juce::Font::findAllTypefaceStyles (family), style)))
    {
        family = "SimSun";
        style = "Regular";
        height = 13.0f;
    }
}

const juce::Array<juce::Font>& KSFont::loadEmbeddedTypefaces()
{
    static const juce::Array<juce::Font> faces = [] {
        juce::Array<juce::Font> list;
        for (int i = 0; i < embeddedCount; ++i)
        {
            const auto& e = KSFontTable::embedded[i];
            juce::Typeface::Ptr face = e.data != nullptr ? juce::Typeface::createSystemTypefaceFor (e.data, (size_t) e.size)
                                                         : KSTabSymbolTypeface::create();
            list.add (juce::Font (face));
        }
        return list;
    }();
    return faces;
}

juce::Font KSFont::toFont() const
{
    if (typefaceIndex >= 0 && typefaceIndex < embeddedCount)
        return loadEmbeddedTypefaces()[typefaceIndex].withHeight (height);
    return juce::Font (family, style, height);
}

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
