#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

// Recipes of the settings window's, the sample editor's and the envelope
// editors' pictures, looked up by the picture generator after the pages'.
namespace KSSettingsPictures
{
    using Recipe = std::function<void (juce::Graphics&, juce::Rectangle<float>, int frame)>;

    std::optional<Recipe> find (const juce::String& name);

    // A gear: a ring with eight teeth around a hole of its own colour.
    void gear (juce::Graphics&, juce::Rectangle<float> frame, juce::Colour colour, juce::Colour hole);
}
