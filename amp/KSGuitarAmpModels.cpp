#include "amp/KSGuitarAmpModels.h"

#include <juce_audio_basics/juce_audio_basics.h>

void KSGuitarAmpStandIn::processStereo (int numSamples, AudioBlockPair& block)
{
    ++processed;
    if (mark != 1.0f)
    {
        juce::FloatVectorOperations::multiply (block.left, mark, numSamples);
        juce::FloatVectorOperations::multiply (block.right, mark, numSamples);
    }
}

void KSGuitarAmpStandIn::processMono (int numSamples, float* samples)
{
    ++processed;
    if (mark != 1.0f)
        juce::FloatVectorOperations::multiply (samples, mark, numSamples);
}

void KSGuitarAmpStandIn::setParameter (int code, float value)
{
    if (code < 0 || code >= maxParameterCodes)
        return;
    parameters[(size_t) code] = value;
    lastCode = code;
}

void KSGuitarAmpStandIn::setStageValue (int parameterIndex, float value)
{
    lastStage = parameterIndex;
    lastStageValue = value;
}

float KSGuitarAmpStandIn::getParameter (int code) const noexcept
{
    return code >= 0 && code < maxParameterCodes ? parameters[(size_t) code] : 0.0f;
}
