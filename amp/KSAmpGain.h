#pragma once

#include "amp/AmpProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A gain in dB that reaches each new level by a ramp of 0.1 s, even in
// decibels (one step per sample frame; both channels of a frame get the same
// gain). A level of -100 dB or below is silence.
//
// The ramps run in decibels because knobs move several of these at once in
// opposite directions (a drive up, the level after it down): ramps even in
// amplitude meet above the static levels of the settings they pass through
// (a moving Volume knob rose nearly 3 dB over every static setting).
//
// A gain that has never run starts at its target: nothing of the way there
// was heard.
//
// Threads: the audio thread (owners set new levels there, between blocks).
class KSAmpGain : public AmpProcessor, public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>
{
public:
    static constexpr float rampSeconds = 0.1f;
    // -100 dB: a ramp towards silence ends here, and a gain here is silence.
    static constexpr float silentGain = 1.0e-5f;

    explicit KSAmpGain (float dB);

    // A factor (0 or below: silence); ramps from the current gain.
    void setTargetValue (float gain) noexcept;
    void setCurrentAndTargetValue (float gain) noexcept;
    // The factor the ramp heads for, 0 for silence.
    float getTargetGain() const noexcept { return audible (getTargetValue()); }
    static float audible (float g) noexcept { return g <= silentGain ? 0.0f : g; }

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
    void startIfFirst() noexcept;

    float gainDecibels;
    bool heard = false;
};
