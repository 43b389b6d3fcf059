#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>

// The interface-language translation files ("Translation_EN.txt",
// "Translation_CN.txt", "Translation_JP.txt" for languages 0, 1, 2) in the
// framework's localised-strings text format. The program carries a copy of
// each and writes it into the Localisation folder when the file is missing;
// files already there are the user's and are never overwritten.
// Message thread.
namespace KSTranslations
{
    constexpr int languageCount = 3;

    // File name of a language; empty outside 0..2.
    juce::String fileName (int language);

    // The copy the program carries (see base/translations/); empty outside 0..2.
    juce::String embeddedText (int language);

    // Writes each missing translation file into the folder (creating it).
    // False when a missing file could not be written.
    bool installMissing (const juce::File& localisationFolder);

    // The language's mappings, keys compared without regard to case: from
    // its file in the folder, with the carried copy answering keys the file
    // lacks, keys whose Chinese or Japanese text the file still has in
    // English while the copy translates them, and everything when the file
    // cannot be read. Null outside 0..2.
    std::unique_ptr<juce::LocalisedStrings> load (const juce::File& localisationFolder, int language);

    // Loads the language as `load` does, makes it the framework's current
    // mappings and indexes them for `translate`. False outside 0..2.
    bool install (const juce::File& localisationFolder, int language);

    // The framework's translation of the text, by a hashed look-up while the
    // current mappings are the ones `install` made; mappings set any other way
    // are asked through `juce::translate`. Same answers either way.
    juce::String translate (const juce::String& text);
    juce::String translate (const char* text);

    // Translates a text that marks with "%1" .. "%9" where values go (so each
    // language orders them as it reads), then puts the values in. The English
    // text is the key, so an absent translation still reads right. Values are
    // put in as they stand: a marker inside a value is not filled again.
    juce::String translateWith (const juce::String& text, std::initializer_list<juce::String> values);
}
