#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

// Recipes of the strummer page's own pictures (background, grid backdrop,
// captions, detect backdrop, chord-map fretboard); its buttons and icons use
// the page recipes "button2:" and "icon:".
namespace KSStrumPictures
{
    using Recipe = std::function<void (juce::Graphics&, juce::Rectangle<float>, int frame)>;

    std::optional<Recipe> find (const juce::String& name);
}
