#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

// A font descriptor: family, style and height, resolved once to one of the
// nine embedded typefaces or to a system font. Copied freely; fonts are made
// and used on the message thread.
class KSFont
{
public:
    static constexpr int embeddedCount = 9;
    static constexpr int chineseIndex = 6;
    static constexpr int chineseBoldIndex = 7;
    static constexpr int tabSymbolIndex = 8;

    // Families and styles compare exactly. Any other family stays a system
    // lookup when the system has that family and style, else it becomes
    // "SimSun" "Regular" 13.
    KSFont (const juce::String& family, const juce::String& style, float height);

    // The embedded typeface of the index at this height, or the system font.
    // A family the system lacks (such as the "SimSun" fall-back) is drawn in
    // the family fontconfig substitutes for it.
    juce::Font toFont() const;

    // Builds the embedded typefaces once, in index order (thread-safe); the
    // first embedded toFont does it.
    static const juce::Array<juce::Font>& loadEmbeddedTypefaces();
    // How many times the embedded list was built in this process (0 or 1).
    static int embeddedListBuildCount();

    // The names the embedded faces go by: the kit's, or Plenova's, which
    // differ only in the two Chinese faces ("FZHei-B01T", "FZDaHei-B02T"
    // where the kit has "FZHei-B01S", "FZDaHei-B02S").
    enum class FaceNames
    {
        kit,
        host
    };

    // Embedded index of a family and style under those names; -1 when
    // neither is embedded.
    static int embeddedIndexOf (const juce::String& family, const juce::String& style,
                                FaceNames names = FaceNames::kit);

    // The installed families and a family's styles, read once per process
    // (a font scan is slow). A font installed later is not seen.
    static const juce::StringArray& installedFamilies();
    static juce::StringArray installedStyles (const juce::String& family);

    // The installed family that draws a family name: the installed family of
    // that name (ignoring case), else fontconfig's substitute, else the
    // framework's default sans-serif family. Answers are kept per name.
    static juce::String systemFamilyFor (const juce::String& family);

    // Platform fonts the kit names but does not carry: "Yu Gothic UI" becomes
    // the embedded CJK face at the same height, synthetically emboldened when
    // bold, so Japanese texts look the same on every machine. Other fonts
    // come back unchanged.
    static juce::Font resolve (const juce::Font& font);

    juce::String family, style;
    float height = 0.0f;
    int typefaceIndex = -1;
};

// The interface language of the process (0 English, 1 Chinese, 2 Japanese,
// anything else none); read on every call, any thread.
namespace KSInterfaceLanguage
{
    constexpr int english = 0, chinese = 1, japanese = 2;
    int current();
}

// The language's ordinary and emphasised interface fonts; for no known
// language the framework's default font.
juce::Font getUIFont();
juce::Font getUIFontMedium();
juce::Font getUIFont (int language);
juce::Font getUIFontMedium (int language);

// The font, or the embedded CJK face at its height when the text holds
// characters the Latin faces lack (a translated word in a widget whose font
// was chosen for English and numbers).
juce::Font withFaceForText (const juce::Font& font, const juce::String& text);

// A panel caption that the page draws itself in Chinese and Japanese (the
// English captions are part of the page's pictures): the translation of the
// key, centred on the point in the language's face, squeezed to the width
// when it runs wider.
struct KSCaptionWord
{
    const char* key;
    float centreX, centreY, width;
};
void drawCaptionWords (juce::Graphics& g, std::initializer_list<KSCaptionWord> words, juce::Colour colour);
// Whether the interface language's captions are drawn as words (Chinese, Japanese).
bool captionsAreWorded();

// The interface's shared fonts; built when the library loads (names and
// sizes only), read only afterwards.
extern const KSFont UIFontRegular;
extern const KSFont UIFontMediumDIN;
extern const KSFont TabNotationFont;
extern const KSFont UIFontSmall;
extern const KSFont TableHeaderFont;
extern const KSFont UIFontMediumEnglish;
extern const KSFont UIFontChinese;
extern const KSFont TableHeaderFontChinese;
extern const KSFont UIFontMediumChinese;
// Japanese fonts, named as the platform names them; draw them through KSFont::resolve.
extern const juce::Font UIFontJapanese;
extern const juce::Font UIFontJapaneseBold;
