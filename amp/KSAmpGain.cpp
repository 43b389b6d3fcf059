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
    setCurrentAndTargetValue (getTargetValue());
}

void KSAmpGain::processStereo (int numSamples, AudioBlockPair& block)
{
    startIfFirst();
    if (! isSmoothing())
    {
        const float g = getTargetGain();
        if (g == 1.0f)
            return;
        juce::FloatVectorOperations::multiply (block.left, g, numSamples);
        juce::FloatVectorOperations::multiply (block.right, g, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = audible (getNextValue());
        block.left[i] *= g;
        block.right[i] *= g;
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
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= audible (getNextValue());
}

void KSAmpGain::setSampleRate (float rate)
{
    sampleRate = rate;
    SmoothedValue::reset (rampStepsFor (rate));
}
