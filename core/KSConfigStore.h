#pragma once

#include <juce_core/juce_core.h>

// Per-product settings, one XML properties file per section in the product's
// Configs folder. A miss answers "FileNotFound" or "KeyNotFound".
namespace KSConfigStore
{
    juce::String readConfigValue (const juce::String& section, const juce::String& key);
    bool writeConfigValue (const juce::String& section, const juce::String& key, const juce::String& value);

    // True when a read answered one of the miss texts.
    inline bool isMiss (const juce::String& value)
    {
        return value == "FileNotFound" || value == "KeyNotFound";
    }
}
