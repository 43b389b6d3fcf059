/*
 * Delays the channel's signal by a whole number of samples, then mixes it into the output block
 * with its polarity. processChannel does the delaying, and processStereo adds or subtracts the
 * channel's buffers and feeds the meter.
 */
#include "amp/KSDI.h"

#include <cmath>

KSDI::KSDI()
{
    // The longest delay the rack can ask for: 5 ms at 48 kHz.
    reserveFor (48000.0f);
}

void KSDI::reserveFor (float rate)
{
    // At 96 kHz the second term is about 480 samples; the first keeps at least 240 at lower rates.
    delayLine.reserve (juce::jmax ((int) std::ceil (0.005 * 48000.0), (int) std::ceil ((double) maxDelayMs * 0.001 * rate)));
}

void KSDI::setDelayMs (float ms)
{
    if (std::isnan (ms))
        return;
    ms = juce::jlimit (0.0f, maxDelayMs, ms);
    // Truncates: 1 ms at 44100 is 44.1, so 44 samples.
    int samples = (int) (ms * 0.001f * sampleRate);
    if (samples < 1)
        samples = 0;
    if (samples != delayLine.getLength())
        delayLine.setLengthSamples (samples);
}

void KSDI::processChannel (int numSamples, AudioBlockPair& b)
{
    // Runs for every block, even at zero length when the delay itself is skipped.
    delayLine.update();
    if (delayLine.getLength() > 0)
        delayLine.process (numSamples, b.left, b.right);
}

void KSDI::processStereo (int numSamples, AudioBlockPair& block)
{
    if (! hasOutput)
        return;
    if (! sign.isSmoothing())
    {
        if (sign.getTargetValue() < 0.0f)
        {
            juce::FloatVectorOperations::subtract (block.left, bufferLeft.data(), numSamples);
            juce::FloatVectorOperations::subtract (block.right, bufferRight.data(), numSamples);
        }
        else
        {
            addBuffersInto (numSamples, block);
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // One step per frame, shared by both sides so they fade together.
            const float s = sign.getNextValue();
            block.left[i] += s * bufferLeft[(size_t) i];
            block.right[i] += s * bufferRight[(size_t) i];
        }
    }
    // The DI meter shows the signal before the polarity.
    if (isEnabled())
        updatePeaksStereo (false, numSamples, buffers());
}

void KSDI::setSampleRate (float rate)
{
    MixableChannel::setSampleRate (rate);
    setSignSampleRate (rate);
    // Reserved before the line takes the new rate, so the longer length already has room.
    reserveFor (rate);
    delayLine.setSampleRate (rate);
}

void KSDI::reset()
{
    MixableChannel::reset();
    delayLine.clear();
}
