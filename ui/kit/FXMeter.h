#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Image level meters: two levels in dB that the owner writes and then
// repaints, drawn from a fully lit bar picture at half size. Message thread
// only; the owner copies the levels from the audio side itself.
//
// FXMeter: two vertical bars (left at x = 0, right at the right edge), lit
// from the bottom, or from the top for gain reduction (fillFromBottom false).
class FXMeter : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    FXMeter (juce::Image meterImage, float initialLevel, float minDb, float maxDb);

    // Where the effect editors' meters rest with nothing playing.
    static constexpr float restDb = -60.0f;

    void paint (juce::Graphics& g) override;

    // A level that is not a number or infinite counts as the minimum.
    float clampedLevel (float level) const noexcept;

    // New levels; true when a bar drawn for them differs from what shows
    // now, so the owner repaints only then.
    bool setLevels (float left, float right);
    // The lit pixels of a bar at `level`.
    virtual int litPixels (float level) const noexcept;

    float levelLeft, levelRight;
    juce::Image meterImage;
    bool fillFromBottom = true;
    float minDb, maxDb;
    float scale;
};

// Two horizontal bars: the left level at the top, the right at the bottom.
class FXMeterH : public FXMeter
{
public:
    using FXMeter::FXMeter;

    void paint (juce::Graphics& g) override;
    int litPixels (float level) const noexcept override;
};

// FXMeterH over its own background picture, -60 to 0 dB; opaque.
class FXMeterHOpaque : public FXMeterH
{
public:
    FXMeterHOpaque (juce::Image background, juce::Image meterImage, float initialLevel);

    void paint (juce::Graphics& g) override;

    juce::Image backgroundImage;
};
