#include "core/KSConfigStore.h"

// The store's files arrive with the settings work; until then every read
// misses and writes are refused, so callers take their defaults.
juce::String KSConfigStore::readConfigValue (const juce::String&, const juce::String&)
{
    return "FileNotFound";
}

bool KSConfigStore::writeConfigValue (const juce::String&, const juce::String&, const juce::String&)
{
    return false;
}
