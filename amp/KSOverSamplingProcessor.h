#pragma once

#include "amp/AmpProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// Runs one child stage at four times the rate: two cascaded 2x half-band
// polyphase IIR stages of maximum quality, without latency compensation
// (the output carries the filters' own delay). The child sees the
// upsampled block in chunks of at most 512 samples.
//
// Threads: construction on the building thread (it prepares the filters
// once, for 512-sample blocks); everything else on the audio thread.
// Blocks are at most 512 samples, as every stage below the amp module gets.
class KSOverSamplingProcessor : public AmpProcessor
{
public:
    static constexpr int factor = 4;

    // The child is not owned.
    explicit KSOverSamplingProcessor (AmpProcessor* child);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // A new rate reaches the child four times over; every call resets.
    void setSampleRate (float rate) override;
    void reset() override;

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
};
