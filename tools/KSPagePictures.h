#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

// Recipes of the main and tab pages' pictures, looked up by the picture
// generator after the editor frame's. Frames are 2x art; labels are drawn
// as dot-matrix capitals so the pictures need no font at build time.
namespace KSPagePictures
{
    using Recipe = std::function<void (juce::Graphics&, juce::Rectangle<float>, int frame)>;

    std::optional<Recipe> find (const juce::String& name);

    // Capitals, digits, blank, '-', '.', '<', '>', '|' in 5 x 7 dots of `dot`
    // pixels, one blank column between letters, centred on `centre`.
    void drawDotText (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float dot);
    float dotTextWidth (const juce::String& text, float dot);
}
