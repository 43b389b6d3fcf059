#pragma once

#include "amp/KSAmpCompressorWrap.h"
#include "amp/KSAmpGainModels.h"
#include "amp/KSOverSamplingProcessor.h"
#include "fx/CircularBuffer.h"

// The bass drive beside some amp models' main path: a 0.5 ms delay, then a
// rational saturator at four times the rate between its input and output
// gains. The wrap lets curves reach the model's gains and drive.
//
// Threads: building on the building thread; everything else on the audio
// thread.
class BassBoostCore : public AmpProcessor
{
public:
    static constexpr float delaySeconds = 0.0005f;
    // The rings are sized for the highest rate the rack runs at.
    static constexpr float maxRate = 384000.0f;

    BassBoostCore (float inputDb, float outputDb, float drive);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    void setSampleRate (float rate) override;
    void reset() override;

    ZentorModel& getModel() noexcept { return static_cast<ZentorModel&> (wrap.getModel()); }
    // The in and out gains run here, around the oversampler: not its glides.
    bool isGliding() const override
    {
        auto& model = const_cast<KSAmpCompressorWrap&> (wrap).getModel();
        return model.getInputGain().isGliding() || model.getOutputGain().isGliding() || AmpProcessor::isGliding();
    }
    KSAmpCompressorWrap& getWrap() noexcept { return wrap; }
    const CircularBufferStereo& getStereoRing() const noexcept { return stereoRing; }

private:
    void rateGainsAtBlockRate();

    CircularBufferStereo stereoRing { delaySeconds, 44100.0f };
    CircularBufferMono monoRing { delaySeconds, 44100.0f };
    KSAmpCompressorWrap wrap;
    KSOverSamplingProcessor oversampler;
};
