#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

// Recipes of the desktop host's pictures (tools/HostPictures.tsv): product
// thumbnails, the strip's and the keyboard's buttons, the panels' boxes.
namespace KSHostPictures
{
    using Recipe = std::function<void (juce::Graphics&, juce::Rectangle<float>, int frame)>;

    std::optional<Recipe> find (const juce::String& name);

    // The colour a product category's thumbnails are drawn in (0..9).
    juce::Colour categoryColour (int category);
}
