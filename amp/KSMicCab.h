#pragma once

#include "amp/AmpCabinet.h"
#include "amp/AmpHistory.h"
#include "amp/MixableChannel.h"
#include "amp/Panning.h"

// A microphone on a cabinet: the amp's output through the selected cabinet
// response, then the response's level compensation (ramped over 0.01 s),
// the balance and the polarity.
//
// Threads: as MixableChannel; the meter's enable flag and levels on any thread.
class KSMicCab : public MixableChannel, public Panning, public MixableChannelInversion, public AmpHistory
{
public:
    KSMicCab (int microphone, int cabinet);

    // Clamped; the compensation ramps to the new entry's level while the
    // engine loads the new response in the background.
    void setMicrophone (int microphone);
    void setCabinet (int cabinet);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void setSampleRate (float rate) override;
    void reset() override;

    AmpCabinet& getCabinet() noexcept { return cabinet; }
    const AmpCabinet& getCabinet() const noexcept { return cabinet; }
    float getCompensationTarget() const noexcept { return levelCompensation.getTargetValue(); }
    bool isCompensationRamping() const noexcept { return levelCompensation.isSmoothing(); }

protected:
    void processChannel (int numSamples, AudioBlockPair& buffers) override;
    void processChannelMono (int numSamples, float* samples) override;

private:
    void updateCompensation();

    AmpCabinet cabinet;
    AmpSmoothedValue levelCompensation;
};

// Adds a channel's two buffers into the block with the ramps of a balance,
// a polarity and a level (null for a fixed level), metering the result.
namespace KSChannelMix
{
    void mixPanned (int numSamples, float* left, float* right, AudioBlockPair& block, AmpSmoothedValue& leftGain,
                    AmpSmoothedValue& rightGain, AmpSmoothedValue& sign, AmpSmoothedValue* level, float fixedLevel,
                    AmpHistory& meter) noexcept;
}
