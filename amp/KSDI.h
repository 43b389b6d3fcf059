#pragma once

#include "amp/AmpHistory.h"
#include "amp/MixableChannel.h"
#include "amp/Panning.h"
#include "fx/CircularBuffer.h"

// The DI channel: the unprocessed guitar, delayed by 0..5 ms, with its level
// and polarity. The delay line's storage is reserved for the longest delay
// before audio runs, so moving the delay never allocates.
//
// Threads: as MixableChannel.
class KSDI : public MixableChannel, public MixableChannelInversion, public AmpHistory
{
public:
    static constexpr float maxDelayMs = 5.0f;

    KSDI();

    // ms limited to 0..5; samples = (int) (ms x 0.001 x rate), none below one.
    void setDelayMs (float ms);
    int getDelaySamples() const noexcept { return delayLine.getLength(); }
    int getDelayCapacity() const noexcept { return delayLine.getCapacity(); }

    void processStereo (int numSamples, AudioBlockPair& block) override;
    // Keeps the delay time (at least one sample) and reserves for the new rate.
    void setSampleRate (float rate) override;
    void reset() override;
    // The delay line only; the channel's fades go on.
    void clearTail() { delayLine.clear(); }

protected:
    void processChannel (int numSamples, AudioBlockPair& buffers) override;
    void processChannelMono (int, float*) override {}

private:
    void reserveFor (float rate);

    CircularBufferStereo delayLine { 0.0f, 44100.0f };
};
