#pragma once

#include "amp/AmpProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A gain in dB that reaches each new level by a linear ramp of 0.1 s (one
// step per sample frame; both channels of a frame get the same gain). A
// level of -100 dB or below is silence.
//
// Threads: the audio thread (owners set new levels there, between blocks).
class KSAmpGain : public AmpProcessor, public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
{
public:
    static constexpr float rampSeconds = 0.1f;

    explicit KSAmpGain (float dB);

    // Stores the level and ramps to its gain; a target equal to the current one changes nothing.
    void setGainDecibels (float dB);
    // Building only: stores the level and applies it at once, without a ramp.
    void jumpToGainDecibels (float dB);
    // The level last given to the constructor or setGainDecibels.
    float getGainDecibels() const noexcept { return gainDecibels; }

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // The ramp length follows the rate; a running ramp ends at its target.
    void setSampleRate (float rate) override;
    // Nothing to clear: the gain and a running ramp go on.
    void reset() override {}
    bool isGliding() const override { return isSmoothing(); }

    static int rampStepsFor (float rate) noexcept { return (int) std::floor ((double) rate * (double) rampSeconds); }

private:
    float gainDecibels;
};
