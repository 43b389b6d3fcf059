/*
 * Cuts each call into chunks and sends a chunk down one of three paths: through the children alone
 * when on, untouched when off, or through both the dry signal and the children while a crossfade
 * runs. setEnabled only changes the target state and the fade position, and the next chunk acts on
 * them. Since enabled already names the target during a crossfade, it decides which of the two
 * buffers the children work on.
 */
#include "amp/SwitchableAmpProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

SwitchableAmpProcessor::SwitchableAmpProcessor (float fadeSeconds)
    : scratchLeft ((size_t) maxBlock, 0.0f), scratchRight ((size_t) maxBlock, 0.0f), fade (fadeSeconds, KSFade::linear)
{
}

void SwitchableAmpProcessor::processStereo (int numSamples, AudioBlockPair& block)
{
    // With a maxBlock of 64, 150 samples run as 64, 64 and 22; a count of zero runs nothing.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        auto chunk = block.advancedBy (done);
        processStereoChunk (juce::jmin (maxBlock, numSamples - done), chunk);
    }
}

void SwitchableAmpProcessor::processMono (int numSamples, float* samples)
{
    for (int done = 0; done < numSamples; done += maxBlock)
        processMonoChunk (juce::jmin (maxBlock, numSamples - done), samples + done);
}

void SwitchableAmpProcessor::setSampleRate (float rate)
{
    fade.setSampleRate (rate);
    AmpProcessor::setSampleRate (rate);
}

void SwitchableAmpProcessor::reset()
{
    AmpProcessor::reset();
    fade.position = -1;
}

void SwitchableAmpProcessor::setEnabled (bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    // The linear fades mirror each other: position p of one direction gives
    // the mix of position length - 1 - p of the other.
    fade.position = fade.isRunning() ? juce::jmax (0, fade.length - 1 - fade.position) : 0;
    // Arms the single reset that the first chunk after the fade-out carries out.
    if (! on)
        resetDone = false;
}

AudioBlockPair SwitchableAmpProcessor::copyToScratch (int numSamples, const AudioBlockPair& block) noexcept
{
    juce::FloatVectorOperations::copy (scratchLeft.data(), block.left, numSamples);
    juce::FloatVectorOperations::copy (scratchRight.data(), block.right, numSamples);
    return { scratchLeft.data(), scratchRight.data() };
}

void SwitchableAmpProcessor::mixFromScratch (int numSamples, AudioBlockPair& block) noexcept
{
    float* incoming[2] = { scratchLeft.data(), scratchRight.data() };
    float* outgoing[2] = { block.left, block.right };
    fade.processStereo (numSamples, incoming, outgoing);
}

void SwitchableAmpProcessor::processStereoChunk (int numSamples, AudioBlockPair& block)
{
    if (! fade.isRunning())
    {
        if (enabled)
        {
            AmpProcessor::processStereo (numSamples, block);
        }
        else if (! resetDone)
        {
            resetDone = true;
            reset();
        }
        return;
    }

    // The copy has to come first, because the children overwrite their buffer in place. Switching
    // on, they get the copy and the block stays dry; switching off, they get the block and the
    // copy stays dry.
    auto scratch = copyToScratch (numSamples, block);
    // The block holds the old state, the scratch pair the new one.
    AmpProcessor::processStereo (numSamples, enabled ? scratch : block);
    mixFromScratch (numSamples, block);
}

void SwitchableAmpProcessor::processMonoChunk (int numSamples, float* samples)
{
    if (! fade.isRunning())
    {
        if (enabled)
        {
            AmpProcessor::processMono (numSamples, samples);
        }
        else if (! resetDone)
        {
            resetDone = true;
            reset();
        }
        return;
    }

    // Mono needs only the left half of the scratch pair.
    juce::FloatVectorOperations::copy (scratchLeft.data(), samples, numSamples);
    AmpProcessor::processMono (numSamples, enabled ? scratchLeft.data() : samples);
    fade.processMono (numSamples, scratchLeft.data(), samples);
}
