#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

// Recipes of the editor frame's pictures (background, instrument view,
// fretboard, strings, pick), looked up by the picture generator after its
// own. Frames are 2x art; the neck is drawn from the fretboard's tables.
namespace KSEditorPictures
{
    using Recipe = std::function<void (juce::Graphics&, juce::Rectangle<float>, int frame)>;

    std::optional<Recipe> find (const juce::String& name);

    // y of string s's centre line at view x, between the table's fret cells.
    float stringCentreAt (int s, float x);
}
