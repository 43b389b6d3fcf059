#pragma once

#include "amp/AmpProcessor.h"
#include "fx/KSConvolution.h"

// Convolves a block in place with an impulse response held in memory as a
// WAV file, through KSConvolution (zero latency). The convolution's loader
// decodes, normalises and prepares each response on its own thread and
// crossfades to it when it is ready; until then the previous response keeps
// sounding, and a selection made meanwhile replaces the one still waiting.
// A one-channel response filters both channels alike.
//
// Threads: processing, reset and setImpulseResponse on the audio thread
// (the load request is wait-free); construction and setSampleRate on the
// preparing thread only, since they build the response at once.
class ConvolutionProcessor : public AmpProcessor
{
public:
    // The data must stay valid for the processor's lifetime (embedded data).
    ConvolutionProcessor (const void* wavData, int size);

    void setImpulseResponse (const void* wavData, int size);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // A new rate rebuilds the response for it.
    void setSampleRate (float rate) override;
    void reset() override;

    const void* getImpulseResponseData() const noexcept { return irData; }
    int getCurrentIRSize() const { return convolution.getCurrentIRSize(); }
    // How often the engine was prepared (construction and rate changes only),
    // and how often it was handed a response.
    int getPrepareCount() const noexcept { return prepareCount; }
    int getLoadCount() const noexcept { return loadCount; }
    const KSConvolution& getConvolution() const noexcept { return convolution; }

private:
    KSConvolution convolution;
    const void* irData;
    int irSize;
    int prepareCount = 0;
    int loadCount = 0;
};

// A stereo block pair or one channel through a convolution, in place.
namespace ConvolutionBlocks
{
    void processStereo (KSConvolution& convolution, int numSamples, AudioBlockPair& block) noexcept;
    void processMono (KSConvolution& convolution, int numSamples, float* samples) noexcept;
}
