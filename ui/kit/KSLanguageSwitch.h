#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// A component that draws pictures or composed texts of the interface
// language (captions in pictures, "Tempo = 95") and redoes them when the
// language changes while it is shown.
class KSLanguageListener
{
public:
    virtual ~KSLanguageListener() = default;
    // Message thread, after every text of the windows was given again.
    virtual void interfaceLanguageChanged() = 0;
};

// A live change of the interface language rebuilds what the language
// changes: every text the windows were given in the old language (tooltips,
// button texts, label texts, combo-box items, accessible titles) is given
// again in the new one through its key, the framework forgets the faces it
// chose for its fonts, and each KSLanguageListener redoes its own part.
// Message thread only.
namespace KSLanguageSwitch
{
    // Switches the process to the language (0..2) and rebuilds every window
    // on the desktop. Nothing happens for the current language.
    void switchTo (int language);

    // Shown texts by key in the language the texts were made in: the key of
    // each translation (the first key, where two share a text).
    using KeysOfTexts = std::map<juce::String, juce::String>;
    KeysOfTexts keysOfTexts (const juce::LocalisedStrings& strings);

    // A shown text in the new language: the translation of its key, the
    // translation of the text itself when it was shown untranslated, the text
    // unchanged otherwise (numbers, names).
    juce::String retranslated (const juce::String& shown, const KeysOfTexts& keys);

    // Gives every text of the component and its children again (see above).
    void retranslate (juce::Component& root, const KeysOfTexts& keys);
}
