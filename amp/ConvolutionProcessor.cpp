#include "amp/ConvolutionProcessor.h"

ConvolutionProcessor::ConvolutionProcessor (const void* wavData, int size)
    : spec { (double) sampleRate, (juce::uint32) maxBlock, 2 }, irData (wavData), irSize (size)
{
    // Loaded before preparing, so the response is in force from the first block.
    load();
    prepareEngine();
}

void ConvolutionProcessor::load()
{
    ++loadCount;
    convolution.loadImpulseResponse (irData, (size_t) irSize, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, 0, juce::dsp::Convolution::Normalise::yes);
}

void ConvolutionProcessor::prepareEngine()
{
    convolution.prepare (spec);
    ++prepareCount;
}

void ConvolutionProcessor::setImpulseResponse (const void* wavData, int size)
{
    irData = wavData;
    irSize = size;
    load();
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
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    spec.sampleRate = rate;
    convolution.reset();
    prepareEngine();
}

void ConvolutionProcessor::reset() { convolution.reset(); }

//==============================================================================
namespace ConvolutionBlocks
{
    void processStereo (juce::dsp::Convolution& convolution, int numSamples, AudioBlockPair& block) noexcept
    {
        for (int done = 0; done < numSamples; done += AmpProcessor::maxBlock)
        {
            float* channels[2] = { block.left + done, block.right + done };
            juce::dsp::AudioBlock<float> piece (channels, 2, (size_t) juce::jmin (AmpProcessor::maxBlock, numSamples - done));
            convolution.process (juce::dsp::ProcessContextReplacing<float> (piece));
        }
    }

    void processMono (juce::dsp::Convolution& convolution, int numSamples, float* samples) noexcept
    {
        for (int done = 0; done < numSamples; done += AmpProcessor::maxBlock)
        {
            float* channels[1] = { samples + done };
            juce::dsp::AudioBlock<float> piece (channels, 1, (size_t) juce::jmin (AmpProcessor::maxBlock, numSamples - done));
            convolution.process (juce::dsp::ProcessContextReplacing<float> (piece));
        }
    }
}
