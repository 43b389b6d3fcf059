/*
 * Renders one channel into private buffers and adds them to the caller's block, with a fade at
 * each on/off switch. In each chunk render() has to run before the mixing calls: it fills the
 * buffers and sets hasOutput, which those calls test. setOn() stops one fade, by setting its
 * position to -1, as it starts the other.
 */
#include "amp/MixableChannel.h"

#include <cmath>

MixableChannel::MixableChannel() : bufferLeft ((size_t) maxBlock, 0.0f), bufferRight ((size_t) maxBlock, 0.0f) {}

void MixableChannel::setOn (bool shouldBeOn)
{
    if (on.exchange (shouldBeOn) == shouldBeOn)
        return;

    if (shouldBeOn)
    {
        // From the fade-out's gain, on the linear fade-in.
        int start = 0;
        if (fadeOut.isRunning())
        {
            const float g = fadeOut.fadeOut[(size_t) fadeOut.position];
            // Inverts the linear ramp: in a fade of 101 steps, a gain of 0.25 starts at step 25.
            start = juce::jlimit (0, fadeIn.length - 1, (int) std::lround (g * (float) (fadeIn.length - 1)));
        }
        fadeOut.position = -1;
        fadeIn.position = start;
    }
    else
    {
        // From the fade-in's gain, on the -180 dB fade-out.
        int start = 0;
        if (fadeIn.isRunning())
        {
            const float g = fadeIn.fadeIn[(size_t) fadeIn.position];
            const int last = fadeOut.length - 1;
            // Inverts the decibel ramp: with last = 900, a gain of 0.1 is 20 dB down and starts at
            // step 100. A gain of 0 has no logarithm and starts at the end.
            start = g > 0.0f ? juce::jlimit (0, last, (int) std::lround (-20.0f * std::log10 (g) / 180.0f * (float) last))
                             : last;
        }
        fadeIn.position = -1;
        fadeOut.position = start;
    }
}

void MixableChannel::render (int numSamples, const AudioBlockPair& input)
{
    hasOutput = true;
    const bool isOnNow = isOn();
    if (! isOnNow && ! fadeOut.isRunning())
    {
        // The buffers still hold an older chunk, so the mixing calls must not add them.
        hasOutput = false;
        return;
    }

    auto b = buffers();
    applyTo (numSamples, input, b);
    processChannel (numSamples, b);

    float* channels[2] = { bufferLeft.data(), bufferRight.data() };
    const KSChannelBlock block { channels, 2, 0, numSamples };
    if (isOnNow)
    {
        if (fadeIn.isRunning())
            fadeIn.process (block);
    }
    else
    {
        fadeOut.process (block);
    }
}

void MixableChannel::addBuffersInto (int numSamples, AudioBlockPair& block) noexcept
{
    juce::FloatVectorOperations::add (block.left, bufferLeft.data(), numSamples);
    juce::FloatVectorOperations::add (block.right, bufferRight.data(), numSamples);
}

void MixableChannel::processStereo (int numSamples, AudioBlockPair& block)
{
    if (hasOutput)
        addBuffersInto (numSamples, block);
}

void MixableChannel::processMono (int numSamples, float* samples)
{
    if (hasOutput)
        juce::FloatVectorOperations::add (samples, bufferLeft.data(), numSamples);
}

void MixableChannel::setSampleRate (float rate)
{
    fadeOut.setSampleRate (rate);
    fadeIn.setSampleRate (rate);
    setGainSampleRate (rate);
    sampleRate = rate;
}

void MixableChannel::reset() { fadeOut.position = -1; }
