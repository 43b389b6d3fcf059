#pragma once

#include "fx/DspFilter.h"

// Direct-form II cascades side by side: the band-passes of a band splitter
// on both channels, or the two channels of one filter. Each lane gives
// exactly the samples Dsp::BiquadCascade::processStereo gives it (the same
// operations in the same order, no fused multiply-adds), but the lanes share
// vectors and the stages run a sample apart, so that no stage waits on the
// one before it: run one after the other, a cascade's stages spent most of
// their time waiting on each other's results, a band at a time.
//
// Threads: any; the lanes' states belong to the caller's thread (the audio
// thread for every amp stage). Nothing allocates.
namespace AmpCascadeLanes
{
    constexpr int maxLanes = 8;
    constexpr int maxStages = 6;

    // One channel of one cascade: its stages, its state, and the samples it
    // filters in place.
    struct Lane
    {
        const Dsp::BiquadStage* stages = nullptr;
        double* delay1 = nullptr;
        double* delay2 = nullptr;
        double* offset = nullptr;
        float* samples = nullptr;
    };

    template <int MaxStages>
    Lane laneOf (const Dsp::BiquadCascade<MaxStages>& cascade, Dsp::DirectFormIIState<MaxStages>& state,
                 float* samples) noexcept
    {
        return { cascade.stages.data(), state.delay1.data(), state.delay2.data(), &state.offset, samples };
    }

    // Every lane has numStages stages (1..maxStages); 1..maxLanes lanes.
    void run (int numSamples, int numStages, const Lane* lanes, int numLanes) noexcept;
}
