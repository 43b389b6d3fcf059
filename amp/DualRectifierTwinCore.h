#pragma once

#include "amp/DualRectifierTriodeStages.h"
#include "amp/KSAmpGain.h"

// The distortion engine of channels 2 and 3 (first triode, the gain knob's
// level, second triode) on both sides of a stereo block in one pass: the four
// triodes in the four lanes of one AVX vector, the second triode a sample
// behind the first. Each lane gives exactly the samples the stages give one
// after the other (the same maps, look-ups and shapes, lane by lane); a
// sample off a stage's plane runs that stage's own two lanes as they would
// alone. Run one after the other, each pair of twins filled half a vector
// and every sample waited on its own triode's look-up.
//
// Threads: the audio thread (the stages' own).
namespace MesaDouble3CH
{
    // False, and nothing done, where it cannot run (no AVX, fewer than three
    // samples, stages without maps or planes, twins built apart); the
    // caller then runs the stages one after the other.
    bool runTwinCore (Ch3V1aStage& firstLeft, Ch3V1aStage& firstRight, KSAmpGain& gain, Ch3V2aStage& secondLeft,
                      Ch3V2aStage& secondRight, int numSamples, float* left, float* right) noexcept;
}
