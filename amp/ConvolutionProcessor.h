#pragma once

#include "amp/AmpProcessor.h"

#include <juce_dsp/juce_dsp.h>

// Convolves a block in place with an impulse response held in memory as a
// WAV file, through the framework's convolution engine (zero latency). The
// engine decodes, normalises and prepares each response on its own
// background loader thread and crossfades to it when it is ready; until
// then the previous response keeps sounding. A one-channel response filters
// both channels alike.
//
// Threads: processing, reset and setImpulseResponse on the audio thread (the
// engine's load call is wait-free, and it must not interleave with
// processing); construction and setSampleRate on the preparing thread only,
// since preparing the engine builds it anew.
class ConvolutionProcessor : public AmpProcessor
{
public:
    // The data must stay valid for the processor's lifetime (embedded data).
    ConvolutionProcessor (const void* wavData, int size);

    void setImpulseResponse (const void* wavData, int size);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // A new rate re-prepares the engine, which keeps its response.
    void setSampleRate (float rate) override;
    void reset() override;

    const void* getImpulseResponseData() const noexcept { return irData; }
    int getCurrentIRSize() const { return convolution.getCurrentIRSize(); }
    // How often the engine was prepared (construction and rate changes only),
    // and how often it was handed a response.
    int getPrepareCount() const noexcept { return prepareCount; }
    int getLoadCount() const noexcept { return loadCount; }

private:
    void load();
    void prepareEngine();

    juce::dsp::ProcessSpec spec;
    juce::dsp::Convolution convolution;
    const void* irData;
    int irSize;
    int prepareCount = 0;
    int loadCount = 0;
};

// Convolution of a stereo block pair in pieces of at most maxBlock samples.
namespace ConvolutionBlocks
{
    void processStereo (juce::dsp::Convolution& convolution, int numSamples, AudioBlockPair& block) noexcept;
    void processMono (juce::dsp::Convolution& convolution, int numSamples, float* samples) noexcept;
}
