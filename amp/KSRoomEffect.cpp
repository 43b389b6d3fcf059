#include "amp/KSRoomEffect.h"

#include "amp/ConvolutionProcessor.h"
#include "amp/KSMicCab.h"

KSRoomEffect::KSRoomEffect (const void* data, int size) : irData (data), irSize (size)
{
    // Loaded before preparing, so the room is in force from the first block.
    convolution.loadImpulseResponse (irData, (size_t) irSize, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, 0, juce::dsp::Convolution::Normalise::yes);
    prepareEngine();
}

void KSRoomEffect::prepareEngine()
{
    convolution.prepare (spec);
    ++prepareCount;
}

void KSRoomEffect::processChannel (int numSamples, AudioBlockPair& b)
{
    ConvolutionBlocks::processStereo (convolution, numSamples, b);
}

void KSRoomEffect::processChannelMono (int numSamples, float* samples)
{
    ConvolutionBlocks::processMono (convolution, numSamples, samples);
}

void KSRoomEffect::processStereo (int numSamples, AudioBlockPair& block)
{
    if (! hasOutput)
        return;
    KSChannelMix::mixPanned (numSamples, bufferLeft.data(), bufferRight.data(), block, leftGain, rightGain, sign,
                             nullptr, level, *this);
}

void KSRoomEffect::setSampleRate (float rate)
{
    MixableChannel::setSampleRate (rate);
    setSignSampleRate (rate);
    setPanSampleRate (rate);
    if (spec.sampleRate == (double) rate)
        return;
    spec.sampleRate = rate;
    convolution.reset();
    prepareEngine();
}

void KSRoomEffect::reset()
{
    MixableChannel::reset();
    convolution.reset();
}
