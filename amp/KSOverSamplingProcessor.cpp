#include "amp/KSOverSamplingProcessor.h"

#include <algorithm>
#include <cmath>

KSOverSamplingProcessor::KSOverSamplingProcessor (AmpProcessor* child)
    : oversampling (std::make_unique<juce::dsp::Oversampling<float>> (
          2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false))
{
    addChild (child);
    oversampling->initProcessing ((size_t) maxBlock);
    oversampling->reset();
    child->setSampleRate (sampleRate * (float) factor);
}

void KSOverSamplingProcessor::processStereo (int numSamples, AudioBlockPair& block)
{
    if (numSamples <= 0)
        return;
    float* channels[2] = { block.left, block.right };
    juce::dsp::AudioBlock<float> io (channels, 2, (size_t) numSamples);
    auto up = oversampling->processSamplesUp (io);
    const int total = (int) up.getNumSamples();
    AmpProcessor* child = children.front();
    for (int start = 0; start < total; start += maxBlock)
    {
        AudioBlockPair chunk { up.getChannelPointer (0) + start, up.getChannelPointer (1) + start };
        child->processStereo (std::min (maxBlock, total - start), chunk);
    }
    oversampling->processSamplesDown (io);
}

void KSOverSamplingProcessor::processMono (int numSamples, float* samples)
{
    if (numSamples <= 0)
        return;
    float* channels[1] = { samples };
    juce::dsp::AudioBlock<float> io (channels, 1, (size_t) numSamples);
    auto up = oversampling->processSamplesUp (io);
    const int total = (int) up.getNumSamples();
    AmpProcessor* child = children.front();
    for (int start = 0; start < total; start += maxBlock)
        child->processMono (std::min (maxBlock, total - start), up.getChannelPointer (0) + start);
    oversampling->processSamplesDown (io);
}

void KSOverSamplingProcessor::setSampleRate (float rate)
{
    if (std::abs (rate - sampleRate) > 1.1920929e-7f)
    {
        sampleRate = rate;
        children.front()->setSampleRate (rate * (float) factor);
    }
    reset();
}

void KSOverSamplingProcessor::reset()
{
    oversampling->reset();
    children.front()->reset();
}
