/*
 * Runs blocks in place through one convolution engine and tells it when the response or the rate
 * changes. The constructor prepares the engine before loading the response, and the counters
 * record how often each of these was asked for.
 */
#include "amp/ConvolutionProcessor.h"

ConvolutionProcessor::ConvolutionProcessor (const void* wavData, int size) : irData (wavData), irSize (size)
{
    // Built before the first block, so the response is in force from it.
    convolution.prepare (sampleRate, maxBlock, false);
    convolution.loadWavNow (irData, (size_t) irSize);
    ++prepareCount;
    ++loadCount;
}

void ConvolutionProcessor::setImpulseResponse (const void* wavData, int size)
{
    irData = wavData;
    irSize = size;
    // Counts requests, including one that a later request replaces before it is heard.
    ++loadCount;
    convolution.loadWav (irData, (size_t) irSize);
}

void ConvolutionProcessor::processStereo (int numSamples, AudioBlockPair& block)
{
    ConvolutionBlocks::processStereo (convolution, numSamples, block);
}

void ConvolutionProcessor::processMono (int numSamples, float* samples)
{
    ConvolutionBlocks::processMono (convolution, numSamples, samples);
}

void ConvolutionProcessor::setSampleRate (float rate)
{
    // Repeating the current rate must not rebuild the response, so prepareCount stays put too.
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    convolution.prepare (rate, maxBlock);
    ++prepareCount;
}

void ConvolutionProcessor::reset() { convolution.reset(); }

//==============================================================================
namespace ConvolutionBlocks
{
    void processStereo (KSConvolution& convolution, int numSamples, AudioBlockPair& block) noexcept
    {
        float* channels[2] = { block.left, block.right };
        // Input and output are the same pointers, so the block is overwritten.
        convolution.process (channels, channels, 2, numSamples);
    }

    void processMono (KSConvolution& convolution, int numSamples, float* samples) noexcept
    {
        float* channels[1] = { samples };
        convolution.process (channels, channels, 1, numSamples);
    }
}
