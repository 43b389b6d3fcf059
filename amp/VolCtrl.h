#pragma once

#include "amp/AmpProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Every ramp of the rack: the framework's linear smoothed value.
using AmpSmoothedValue = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// A gain that follows a knob position 0..10 (-33 dB at 0.1, 0 dB at 5, +high
// dB at 10, falling to low dB at 0) and ramps linearly to every new value.
//
// Threads: the owner's audio thread (the amp module applies queued values at
// a chunk boundary); setGainSampleRate on the preparing thread.
class VolCtrl
{
public:
    VolCtrl (float low, float high);
    virtual ~VolCtrl() = default;

    // x is a knob position, clamped to 0..10.
    virtual void setValue (float x);
    virtual void applyPosition (float x);

    // The ramp lasts floor(rampSeconds x rate) steps; the gain jumps to its target.
    void setGainSampleRate (double rate);

    // out = in x gain (both channels alike), in = out allowed.
    void applyTo (int numSamples, const AudioBlockPair& in, AudioBlockPair& out) noexcept;
    void applyInPlace (int numSamples, AudioBlockPair& block) noexcept;
    void applyMono (int numSamples, float* samples) noexcept;

    float getPosition() const noexcept { return position; }
    float getTargetGain() const noexcept { return gain.getTargetValue(); }
    float getCurrentGain() const noexcept { return gain.getCurrentValue(); }
    bool isGainRamping() const noexcept { return gain.isSmoothing(); }
    int getGainRampLength() const noexcept { return rampSteps; }

protected:
    void setRampSteps (int steps);

    float low, high;
    float position = 5.0f;
    AmpSmoothedValue gain;
    float factor = 1.0f;
    float rampSeconds = 0.1f;
    int rampSteps = 0;
};

// The level of an output channel or of the module: a linear gain 0..2.
class MixableChannelGain : public VolCtrl
{
public:
    MixableChannelGain();

    // g is a linear gain, clamped to 0..2; the position is left alone.
    void setValue (float g) override;
};
