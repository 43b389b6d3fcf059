#pragma once

#include "amp/AmpProcessor.h"

#include <array>
#include <vector>

// Runs one child stage at four times the rate: two cascaded 2x half-band
// polyphase IIR stages of maximum quality, without latency compensation
// (the output carries the filters' own delay). The child sees the
// upsampled block in chunks of at most 512 samples.
//
// The stages are JUCE's polyphase allpass oversampler (its coefficients,
// its order of operations, its snapping of the filter states to zero), with
// the two channels and the two polyphase paths of a stereo block in the four
// lanes of one vector: the same samples as JUCE's, at a quarter of the
// serial chain of allpass sections.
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

    // One 2x half-band stage: the allpass coefficients of each direction
    // (the direct path's first, then the delayed path's) and the states of
    // two channels.
    struct HalfBand
    {
        static constexpr int maxSections = 32;

        HalfBand (float widthUp, float dBUp, float widthDown, float dBDown);

        void reset() noexcept;
        // in: numSamples per channel; out: 2 numSamples per channel.
        void upStereo (int numSamples, const float* inL, const float* inR, float* outL, float* outR) noexcept;
        void upMono (int numSamples, const float* in, float* out) noexcept;
        // in: 2 numSamples per channel; out: numSamples per channel.
        void downStereo (int numSamples, const float* inL, const float* inR, float* outL, float* outR) noexcept;
        void downMono (int numSamples, const float* in, float* out) noexcept;

        struct Direction
        {
            std::array<float, maxSections> alpha {};
            int numSections = 0;
            // state[channel][section]
            float state[2][maxSections] {};
            void snapToZero() noexcept;
        };
        Direction up, down;
        float delayDown[2] = {};
    };

private:
    HalfBand first, second;
    std::vector<float> twiceL, twiceR, fourL, fourR;
};
