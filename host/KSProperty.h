#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace plenova
{
    // A store of per-product settings texts, by (section, product, key).
    class KSProperty
    {
    public:
        virtual ~KSProperty() = default;
        // The stored text; "FileNotFound" or "KeyNotFound" on a miss.
        virtual juce::var read (const juce::String& section, const juce::String& product, const juce::String& key) = 0;
        virtual void write (const juce::String& section, const juce::String& product, const juce::String& key,
                            const juce::String& value) = 0;
        // The stored text, or nothing on a miss: a stored "KeyNotFound" is a text.
        virtual std::optional<juce::String> find (const juce::String& section, const juce::String& product,
                                                  const juce::String& key) = 0;
    };

    // The maker's per-product settings files (Documents/Kelvane Sound/<product>
    // /Configs/<product>_<section>.xml). A write creates the file and its
    // folders when missing. Holds nothing: make one per access.
    class KSPropertyV3 : public KSProperty
    {
    public:
        juce::var read (const juce::String& section, const juce::String& product, const juce::String& key) override;
        void write (const juce::String& section, const juce::String& product, const juce::String& key,
                    const juce::String& value) override;
        std::optional<juce::String> find (const juce::String& section, const juce::String& product,
                                          const juce::String& key) override;
    };
}
