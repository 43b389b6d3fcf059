#pragma once

#include "amp/AmpHistory.h"
#include "amp/MixableChannel.h"
#include "amp/Panning.h"
#include "fx/KSConvolution.h"

// The room: the sum of the two microphone channels through a stereo room
// response, then the balance and the polarity (its level factor is fixed).
//
// Threads: as MixableChannel; construction and setSampleRate (which build
// the response for the rate) on the preparing thread only.
class KSRoomEffect : public MixableChannel, public Panning, public MixableChannelInversion, public AmpHistory
{
public:
    // The data must stay valid for the channel's lifetime (embedded data).
    KSRoomEffect (const void* irData, int irSize);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    // A new rate rebuilds the response for it.
    void setSampleRate (float rate) override;
    void reset() override;
    // The convolution's tail only; the channel's fades go on.
    void clearTail() { convolution.reset(); }

    int getPrepareCount() const noexcept { return prepareCount; }
    int getCurrentIRSize() const { return convolution.getCurrentIRSize(); }

protected:
    void processChannel (int numSamples, AudioBlockPair& buffers) override;
    void processChannelMono (int numSamples, float* samples) override;

private:
    KSConvolution convolution;
    double preparedRate = 44100.0;
    float level = 1.0f;
    const void* irData;
    int irSize;
    int prepareCount = 0;
};
