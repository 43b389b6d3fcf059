/*
 * Counts the open scopes and keeps one shared look installed as the framework's default between
 * the first and the last, clearing the typeface cache whenever the face that getTypefaceForFont
 * answers may change.
 */
#include "ui/kit/KSDialogLookAndFeel.h"

#include "ui/kit/KSFont.h"

namespace
{
    int scopes = 0;
    std::unique_ptr<KSDialogLookAndFeel> shared;
}

juce::Typeface::Ptr KSDialogLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only the framework's default family: a font naming its own family keeps it.
    if (captionsAreWorded() && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return KSFont::loadEmbeddedTypefaces()[font.isBold() ? KSFont::chineseBoldIndex : KSFont::chineseIndex]
            .getTypefacePtr();
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

KSDialogLookAndFeel::Scope::Scope()
{
    if (scopes++ == 0)
    {
        shared = std::make_unique<KSDialogLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (shared.get());
        languageChanged();
    }
}

KSDialogLookAndFeel::Scope::~Scope()
{
    if (--scopes > 0)
        return;
    // If other code has made a different look the default meanwhile, that one stays. Ours is
    // withdrawn here, before shared deletes it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == shared.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    shared.reset();
    languageChanged();
}

void KSDialogLookAndFeel::languageChanged() { juce::Typeface::clearTypefaceCache(); }
