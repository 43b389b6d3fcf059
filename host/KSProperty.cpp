/*
 * Passes per-product settings to KSConfigStore by section, product and key, and keeps no state of
 * its own. The optional lookup returns an ordinary value at once; when the store answers with a
 * miss, it may open the XML file itself and decide by whether the key exists there.
 */
#include "host/KSProperty.h"

#include "base/KSConfigStore.h"

#include <juce_data_structures/juce_data_structures.h>

namespace plenova
{
    juce::var KSPropertyV3::read (const juce::String& section, const juce::String& product, const juce::String& key)
    {
        return KSConfigStore::readConfigValue (section, product, key);
    }

    void KSPropertyV3::write (const juce::String& section, const juce::String& product, const juce::String& key,
                              const juce::String& value)
    {
        KSConfigStore::writeConfigValue (section, product, key, value);
    }

    std::optional<juce::String> KSPropertyV3::find (const juce::String& section, const juce::String& product,
                                                    const juce::String& key)
    {
        const auto value = KSConfigStore::readConfigValue (section, product, key);
        if (! KSConfigStore::isMiss (value))
            return value;
        // A miss text may also be what was stored: ask the file itself.
        const auto file = KSConfigStore::getSettingsFile (section, product);
        if (value == KSConfigStore::fileNotFound || ! file.existsAsFile())
            return std::nullopt;
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Keys match by exact case, so "updatepage" does not find "UpdatePage".
        options.ignoreCaseOfKeyNames = false;
        // A negative delay turns off timed saving; this object is only used to look a key up.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile properties (file, options);
        if (properties.containsKey (key))
            return properties.getValue (key);
        return std::nullopt;
    }
}
