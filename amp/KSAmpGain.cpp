/*
 * Multiplies blocks by a gain given in decibels, ramping to each new value sample by sample.
 * Setting a gain moves only the target; the processing calls take the ramp's steps, and once it
 * has arrived they multiply by one constant. Both setters raise gains below silentGain to that
 * floor before the smoother sees them.
 */
#include "amp/KSAmpGain.h"

#include "amp/ControlCurve.h"

#include <algorithm>

void KSAmpGain::setTargetValue (float gain) noexcept { SmoothedValue::setTargetValue (std::max (gain, silentGain)); }

void KSAmpGain::setCurrentAndTargetValue (float gain) noexcept
{
    SmoothedValue::setCurrentAndTargetValue (std::max (gain, silentGain));
}

KSAmpGain::KSAmpGain (float dB) : gainDecibels (dB)
{
    // The value is set before the ramp length, because the smoother's reset jumps to whatever
    // target it holds.
    setCurrentAndTargetValue (controlCurveGain (dB));
    SmoothedValue::reset (rampStepsFor (sampleRate));
}

void KSAmpGain::setGainDecibels (float dB)
{
    gainDecibels = dB;
    setTargetValue (controlCurveGain (dB));
}

void KSAmpGain::jumpToGainDecibels (float dB)
{
    gainDecibels = dB;
    setCurrentAndTargetValue (controlCurveGain (dB));
}

void KSAmpGain::startIfFirst() noexcept
{
    if (heard)
        return;
    heard = true;
    // A gain changed before the first block takes effect in full, with no ramp from a value nobody
    // heard.
    setCurrentAndTargetValue (getTargetValue());
}

void KSAmpGain::processStereo (int numSamples, AudioBlockPair& block)
{
    startIfFirst();
    if (! isSmoothing())
    {
        const float g = getTargetGain();
        // A gain of exactly 1 leaves the samples untouched.
        if (g == 1.0f)
            return;
        juce::FloatVectorOperations::multiply (block.left, g, numSamples);
        juce::FloatVectorOperations::multiply (block.right, g, numSamples);
        return;
    }
    // The ramp's steps first (each waits on the one before), then the
    // products, which do not.
    float gains[AmpProcessor::maxBlock];
    // The gains buffer holds maxBlock values, so longer blocks go in pieces. If the ramp ends
    // within one, getNextValue keeps returning the target.
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - start);
        for (int i = 0; i < n; ++i)
            gains[i] = getNextValue();
        float* left = block.left + start;
        float* right = block.right + start;
        for (int i = 0; i < n; ++i)
        {
            const float g = audible (gains[i]);
            left[i] *= g;
            right[i] *= g;
        }
    }
}

void KSAmpGain::processMono (int numSamples, float* samples)
{
    startIfFirst();
    if (! isSmoothing())
    {
        const float g = getTargetGain();
        if (g != 1.0f)
            juce::FloatVectorOperations::multiply (samples, g, numSamples);
        return;
    }
    float gains[AmpProcessor::maxBlock];
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - start);
        for (int i = 0; i < n; ++i)
            gains[i] = getNextValue();
        float* x = samples + start;
        for (int i = 0; i < n; ++i)
            x[i] *= audible (gains[i]);
    }
}

void KSAmpGain::setSampleRate (float rate)
{
    sampleRate = rate;
    // Resetting the smoother also ends a running ramp at its target; the new length counts from
    // the next change.
    SmoothedValue::reset (rampStepsFor (rate));
}
