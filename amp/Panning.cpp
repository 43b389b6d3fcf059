/*
 * Turns a pan position into two ramped gains, and a polarity switch into a ramped sign. The
 * setters move only the targets; the smoothed values travel there in a number of steps set from
 * the sample rate.
 */
#include "amp/Panning.h"

#include <cmath>

namespace
{
    // At 44100 Hz, 0.05 s gives 2205 steps.
    int rampSteps (float seconds, double rate) { return (int) std::floor ((double) seconds * rate); }
}

Panning::Panning()
{
    leftGain.setCurrentAndTargetValue (1.0f);
    rightGain.setCurrentAndTargetValue (1.0f);
    setPanSampleRate (44100.0);
}

void Panning::setPan (float p)
{
    // Without this test a NaN would become 100 in the next step and mute the left side.
    if (std::isnan (p))
        return;
    p = p < 100.0f ? p : 100.0f;
    p = p > -100.0f ? p : -100.0f;
    pan = p;
    if (p <= 0.0f)
    {
        leftGain.setTargetValue (1.0f);
        // At -40 the right side goes to 0.6.
        rightGain.setTargetValue (std::abs (p / 100.0f + 1.0f));
    }
    else
    {
        leftGain.setTargetValue (std::abs (1.0f - p / 100.0f));
        rightGain.setTargetValue (1.0f);
    }
}

void Panning::setPanSampleRate (double rate)
{
    const int steps = rampSteps (rampSeconds, rate);
    leftGain.reset (steps);
    rightGain.reset (steps);
}

//==============================================================================
MixableChannelInversion::MixableChannelInversion()
{
    sign.setCurrentAndTargetValue (1.0f);
    setSignSampleRate (44100.0);
}

void MixableChannelInversion::setInverted (bool inv)
{
    if (inv == inverted.load (std::memory_order_relaxed))
        return;
    inverted.store (inv, std::memory_order_relaxed);
    sign.setTargetValue (inv ? -1.0f : 1.0f);
}

void MixableChannelInversion::setSignSampleRate (double rate)
{
    sign.reset (rampSteps (rampSeconds, rate));
}
