#pragma once

#include "amp/KSAmpGainModels.h"
#include "amp/KSAmpGainWrap.h"

#include <memory>
#include <vector>

// The gain or distortion knob of a model or pedal: an optional pre gain, a
// band splitter with one gain model per band, and an optional post gain,
// all following this knob (and others) through their curves. It sits
// inside a 4x oversampler in every model.
//
// A subclass constructor builds, in this order: the pre and post gains,
// each band's model and its curves, then finishBuilding().
//
// Threads: building on the building thread; setValue and processing on the
// audio thread (knob changes come through the amp module's queue).
class VolumeControl : public SingleValueControl
{
public:
    explicit VolumeControl (float defaultValue);

    // Stores v; the pre gain, then every stage bound to this knob, then the post gain recompute.
    void setValue (float v) override;

    MultiBandDist& getBands() noexcept { return bands; }
    KSAmpGainWrap* getPreGain() noexcept { return preGain.get(); }
    KSAmpGainWrap* getPostGain() noexcept { return postGain.get(); }
    KSAmpCompressorWrap& getBandWrap (int band) noexcept { return *bandWraps[(size_t) band]; }

protected:
    void buildPreGain (const ControlCurve& curve);
    void buildPostGain (const ControlCurve& curve);
    // The model's base input and output levels in dB; returns the band's
    // wrap for its curves.
    KSAmpCompressorWrap& addBand (std::unique_ptr<KSAmpCompressorBasic> model, float lowHz, float highHz,
                                  float inputDb = 0.0f, float outputDb = 0.0f);
    // Children in processing order: pre gain, bands, post gain.
    void finishBuilding();

private:
    std::unique_ptr<KSAmpGainWrap> preGain, postGain;
    std::vector<std::unique_ptr<KSAmpCompressorWrap>> bandWraps;
    MultiBandDist bands;
};
