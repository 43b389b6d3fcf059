#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

// Recipes of the riff views' pictures: note and lane glyphs (white paths on
// transparent), the tool and menu strips (grey at rest above blue), the two
// piano-roll toggles and the top pane's background. Looked up by the picture
// generator after the pages' recipes.
namespace KSRiffPictures
{
    using Recipe = std::function<void (juce::Graphics&, juce::Rectangle<float>, int frame)>;

    std::optional<Recipe> find (const juce::String& name);
}
