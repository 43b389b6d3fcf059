/*
 * Convolves a channel with a room response and adds the result to the output block. The
 * processChannel methods convolve in place, and processStereo passes the buffers to the mixer
 * shared with the microphone channels.
 */
#include "amp/KSRoomEffect.h"

#include "amp/ConvolutionProcessor.h"
#include "amp/KSMicCab.h"

KSRoomEffect::KSRoomEffect (const void* data, int size) : irData (data), irSize (size)
{
    // Built before the first block, so the room is in force from it.
    convolution.prepare (preparedRate, maxBlock, false);
    // Uses the response at preparedRate, so the convolution has to be prepared first.
    convolution.loadWavNow (irData, (size_t) irSize);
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
    // The null ramp makes mixPanned use the constant level.
    KSChannelMix::mixPanned (numSamples, bufferLeft.data(), bufferRight.data(), block, leftGain, rightGain, sign,
                             nullptr, level, *this);
}

void KSRoomEffect::setSampleRate (float rate)
{
    MixableChannel::setSampleRate (rate);
    setSignSampleRate (rate);
    setPanSampleRate (rate);
    // The constructor already prepared for 44100, so a first call with that rate rebuilds nothing
    // and the count stays 1.
    if (preparedRate == (double) rate)
        return;
    preparedRate = rate;
    convolution.prepare (rate, maxBlock);
    ++prepareCount;
}

void KSRoomEffect::reset()
{
    MixableChannel::reset();
    convolution.reset();
}
