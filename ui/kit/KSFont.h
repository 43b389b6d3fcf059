#pragma once

#include <juce_graphics/juce_graphics.h>

// A font descriptor: family, style and height, resolved once to one of the
// nine embedded typefaces or to a system font. Copied freely; fonts are made
// and used on the message thread.
class KSFont
{
public:
    static constexpr int embeddedCount = 9;
    static constexpr int tabSymbolIndex = 8;

    // Families and styles compare exactly. Any other family stays a system
    // lookup when the system has that family and style, else it becomes
    // "SimSun" "Regular" 13.
    KSFont (const juce::String& family, const juce::String& style, float height);

    // The embedded typeface of the index at this height, or the system font.
    juce::Font toFont() const;

    // Builds the embedded typefaces once, in index order (thread-safe).
    static const juce::Array<juce::Font>& loadEmbeddedTypefaces();

    // Embedded index of a family and style; -1 when neither is embedded.
    static int embeddedIndexOf (const juce::String& family, const juce::String& style);

    juce::String family, style;
    float height = 0.0f;
    int typefaceIndex = -1;
};

// The interface's shared fonts; built when the library loads, read only afterwards.
extern const KSFont UIFontRegular;
extern const KSFont UIFontMediumDIN;
extern const KSFont TabNotationFont;
extern const KSFont UIFontSmall;
extern const KSFont TableHeaderFont;
extern const KSFont UIFontMediumEnglish;
extern const KSFont UIFontChinese;
extern const KSFont TableHeaderFontChinese;
extern const KSFont UIFontMediumChinese;
// System fonts (not embedded).
extern const juce::Font UIFontJapanese;
extern const juce::Font UIFontJapaneseBold;
