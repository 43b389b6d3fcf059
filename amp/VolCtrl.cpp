/*
 * Turns a knob position into a linear gain and multiplies audio by it. setValue clamps and stores
 * the position, applyPosition maps it through a decibel curve to the smoother's target, and the
 * apply calls ramp towards that target. They share one ramp that advances with the samples
 * processed, so running two of them over the same block would use it up twice as fast.
 */
#include "amp/VolCtrl.h"

#include <cmath>

VolCtrl::VolCtrl (float lowDb, float highDb) : low (lowDb), high (highDb)
{
    gain.setCurrentAndTargetValue (1.0f);
    setRampSteps (4410);
    applyPosition (position);
}

void VolCtrl::setRampSteps (int steps)
{
    rampSteps = steps;
    gain.reset (steps);
}

void VolCtrl::setValue (float x)
{
    // Without this test the first clamp would turn NaN into 0 and drop the knob to its bottom.
    if (std::isnan (x))
        return;
    x = x > 0.0f ? x : 0.0f;
    x = x < 10.0f ? x : 10.0f;
    position = x;
    applyPosition (x);
}

void VolCtrl::applyPosition (float x)
{
    // The pieces meet at -33 dB and 0 dB. With low at -120, x = 0.05 gives -120 + 87 x 0.5 = -76.5
    // dB.
    float db;
    if (x < 0.1f)
        db = low + (-33.0f - low) * 10.0f * x;
    else if (x <= 5.0f)
        db = ((x - 0.1f) / 4.9f - 1.0f) * 33.0f;
    else
        db = (x - 5.0f) / 5.0f * high;
    // From -100 dB down the gain is exactly 0, not merely tiny.
    gain.setTargetValue (db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f);
}

void VolCtrl::setGainSampleRate (double rate)
{
    setRampSteps ((int) std::floor ((double) rampSeconds * rate));
}

void VolCtrl::applyTo (int numSamples, const AudioBlockPair& in, AudioBlockPair& out) noexcept
{
    if (! gain.isSmoothing())
    {
        const float g = factor * gain.getTargetValue();
        juce::FloatVectorOperations::multiply (out.left, in.left, g, numSamples);
        juce::FloatVectorOperations::multiply (out.right, in.right, g, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        float g = gain.getNextValue();
        if (factor != 1.0f)
            g *= factor;
        out.left[i] = in.left[i] * g;
        out.right[i] = in.right[i] * g;
    }
}

void VolCtrl::applyInPlace (int numSamples, AudioBlockPair& block) noexcept
{
    applyTo (numSamples, block, block);
}

void VolCtrl::applyMono (int numSamples, float* samples) noexcept
{
    if (! gain.isSmoothing())
    {
        juce::FloatVectorOperations::multiply (samples, gain.getTargetValue() * factor, numSamples);
        return;
    }
    gain.applyGain (samples, numSamples);
    if (factor != 1.0f)
        juce::FloatVectorOperations::multiply (samples, factor, numSamples);
}

//==============================================================================
MixableChannelGain::MixableChannelGain() : VolCtrl (0.0f, 2.0f) {}

void MixableChannelGain::setValue (float g)
{
    // NaN would pass both comparisons below and reach the smoother.
    if (std::isnan (g))
        return;
    g = g < low ? low : g;
    g = g > high ? high : g;
    gain.setTargetValue (g);
}
