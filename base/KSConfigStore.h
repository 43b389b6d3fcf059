#pragma once

#include <juce_core/juce_core.h>

// Per-product settings: one XML properties file per product and section,
//   <maker folder>/<folder product>/Configs/<product>_<section>.xml
// where the folder product is the product itself, or for "<code>_ext..."
// products the text before the first "_". Each call opens the file anew, so
// plug-in instances and the desktop host see each other's changes at once.
//
// A read that misses answers "FileNotFound" (no such file, or no Documents
// folder) or "KeyNotFound". A write creates the folder and file when
// missing, replaces the file atomically and holds an inter-process lock
// around its read-modify-write, so concurrent writers never lose each
// other's keys. A file that exists but cannot be parsed is copied to a
// ".bak" file beside it before the first write replaces it.
//
// Any thread except the audio thread: every call reads the whole file.
namespace KSConfigStore
{
    inline constexpr const char* fileNotFound = "FileNotFound";
    inline constexpr const char* keyNotFound = "KeyNotFound";

    // Settings of this product (LocalAppInfo's product code).
    juce::String readConfigValue (const juce::String& section, const juce::String& key);
    bool writeConfigValue (const juce::String& section, const juce::String& key, const juce::String& value);

    // Settings of any product of the maker (the desktop host uses these).
    juce::String readConfigValue (const juce::String& section, const juce::String& product, const juce::String& key);
    bool writeConfigValue (const juce::String& section, const juce::String& product, const juce::String& key,
                           const juce::String& value);

    // The file behind a section; an empty File when there is no Documents
    // folder or the names would leave the Configs folder.
    juce::File getSettingsFile (const juce::String& section, const juce::String& product);

    // True when a read answered one of the miss texts.
    inline bool isMiss (const juce::String& value)
    {
        return value == fileNotFound || value == keyNotFound;
    }
}
