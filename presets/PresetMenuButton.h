#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KSRiffer;

// The pill-shaped name button of the editor-wide preset bar. Besides the
// current preset's name (a trailing "*" marks unsaved changes and stays
// visible however long the name) it draws how far the riff player has got as
// a line running clockwise round its outline from the middle of the top edge.
// Message thread.
class PresetMenuButton : public juce::TextButton, private juce::Timer
{
public:
    static constexpr int buttonWidth = 200, buttonHeight = 26;
    static constexpr float cornerRadius = 13.0f;
    // Length of one half-circle end and of the whole outline.
    static const float halfCircleLength;
    static const float outlineLength;

    static constexpr juce::uint32 backgroundColour = 0x40000000, hoverColour = 0x1affffff,
                                  progressColour = 0xff006088;

    // The progress source answers the riff position as a fraction of its length.
    PresetMenuButton (juce::Button::Listener* listener, std::function<float()> progress);
    ~PresetMenuButton() override;

    // The riffer's position over its riff length; 0 for an empty riff.
    static std::function<float()> riffProgress (const KSRiffer& riffer);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // One timer step: reads the progress and repaints when the line moved by
    // half a pixel or more, or reached either end.
    void updateProgress();
    float getProgressFraction() const noexcept { return progressFraction; }
    float getDrawnLength() const noexcept { return drawnLength; }

    // The line for a length along the outline, in button coordinates.
    static void drawProgressLine (juce::Graphics& g, float length);
    // Whether a text is drawn as name-plus-star so the star stays in view.
    static bool keepsStarApart (const juce::String& text, const juce::Font& font, int width);

private:
    void timerCallback() override { updateProgress(); }

    std::function<float()> progress;
    float progressFraction = 0.0f;
    float drawnLength = 0.0f;
};

// The name button of the amp, effect and sample bars: the same pill without
// the progress line; a long name is shortened with an ellipsis.
class PresetLoadButton : public juce::TextButton
{
public:
    PresetLoadButton() = default;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
