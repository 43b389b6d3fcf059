#pragma once

#include "amp/ControlCurve.h"
#include "amp/KSAmpGain.h"
#include "amp/SingleValueControl.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The base of the gain models (tube and compressor stages): a smoothed
// level, and an input and an output gain stage at 0 dB. A model with a
// parameter its knobs may steer overrides setParameter and names the value
// its bindings start from.
class KSAmpFilter;

class KSAmpCompressorBasic : public AmpProcessor
{
public:
    explicit KSAmpCompressorBasic (float dB);

    // The filter a model ends with, if any, and the model without it: a
    // band splitter runs every band's model up to its filter, then the
    // bands' filters side by side (each on its own, they wait on their own
    // recursions). processStereo is processStereoAhead, then the filter.
    virtual KSAmpFilter* getTrailingFilter() noexcept { return nullptr; }
    virtual void processStereoAhead (int numSamples, AudioBlockPair& block) { processStereo (numSamples, block); }

    // The level's target: 10^(dB/20), silence at -100 dB and below.
    virtual void setGainDb (float dB);
    // Does nothing here: the base has no steerable parameter.
    virtual void setParameter (float value);
    // The parameter's value with every bound knob at its knee.
    virtual float getBaseParameter() const { return 0.0f; }

    // Its level or either gain still ramping.
    bool isGliding() const override;
    // The input and output gains' ramps follow the rate too: they are not
    // children, and left at the building rate a model inside an oversampler
    // ramped its input four times faster than the level its knob moves
    // beside it (a moving Volume knob rose 2 dB over any static setting).
    void setSampleRate (float rate) override;

    KSAmpGain& getInputGain() noexcept { return inputGain; }
    KSAmpGain& getOutputGain() noexcept { return outputGain; }
    const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getGain() const noexcept { return gain; }

protected:
    // At a model's first block its level starts at its target (nothing of
    // a glide before was heard); the subclasses' processing calls it.
    void startIfFirst() noexcept
    {
        if (heard)
            return;
        heard = true;
        gain.setCurrentAndTargetValue (gain.getTargetValue());
    }

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
    bool heard = false;
    KSAmpGain inputGain { 0.0f };
    KSAmpGain outputGain { 0.0f };
};

// Steers a gain model from knobs: its input gain, its output gain and its
// parameter, each the base plus every bound knob's distance from its curve's
// knee. The owner processes the model where it belongs; the wrap only steers
// it, and destroys it.
//
// Threads: construction and binding on the building thread; recomputing on
// the audio thread (knob changes come through the amp module's queue).
class KSAmpCompressorWrap : public AmpProcessor, public SingleValueControlDependent
{
public:
    explicit KSAmpCompressorWrap (std::unique_ptr<KSAmpCompressorBasic> model);

    void bindInputGain (SingleValueControl* control, const ControlCurve& curve);
    void bindOutputGain (SingleValueControl* control, const ControlCurve& curve);
    void bindParameter (SingleValueControl* control, const ControlCurve& curve);

    void recomputeInputGain();
    void recomputeOutputGain();
    void recomputeParameter();
    void recomputeFromControls() override;

    KSAmpCompressorBasic& getModel() noexcept { return *model; }

private:
    static float sumAt (const std::vector<ControlBinding>& bindings) noexcept;

    std::unique_ptr<KSAmpCompressorBasic> model;
    std::vector<ControlBinding> inputGainBindings, outputGainBindings, parameterBindings;
};
