#pragma once

#include "amp/ControlCurve.h"
#include "amp/SingleValueControl.h"
#include "fx/MITFilter.h"

#include <memory>
#include <vector>

// The designs behind the amp's Butterworth sections.
namespace KSAmpFilterDetail
{
    // The amp runs only inside the processor's block, where denormals are
    // flushed; without the kit's alternating offset digital silence stays
    // silence through every stage (the offset, lifted by the gain stages,
    // would otherwise sound as a faint tone at half the rate).
    template <class Design>
    struct WithoutOffset : Design
    {
        static constexpr double denormalOffset = 0.0;
    };

    using HighPassDesign = Dsp::SmoothedFilterDesign<WithoutOffset<Dsp::Butterworth::Design::HighPass<6>>, 2, Dsp::DirectFormII>;
    using LowPassDesign = Dsp::SmoothedFilterDesign<WithoutOffset<Dsp::Butterworth::Design::LowPass<6>>, 2, Dsp::DirectFormII>;
    using BandPassDesign = Dsp::SmoothedFilterDesign<WithoutOffset<Dsp::Butterworth::Design::BandPass<6>>, 2, Dsp::DirectFormII>;
}

// The amp stages' Butterworth sections: a smoothed design of up to order 6
// for two channels whose first design applies at once and whose later
// redesigns glide over 2048 samples. A redesign keeps every design
// parameter it does not name.
class KSAmpSmoothedFilter : public MITFilter
{
protected:
    // The parameters the next design starts from: the last ones set, or the
    // design's defaults before the first.
    Dsp::Params currentParams() const;
    void setIfPresent (Dsp::Params& p, int id, double value) const;
};

class KSAmpLHPFilter : public KSAmpSmoothedFilter
{
public:
    void design (float sampleRate, float frequency, int order);
};

class KSAmpHPF : public KSAmpLHPFilter
{
public:
    KSAmpHPF();
};

class KSAmpLPF : public KSAmpLHPFilter
{
public:
    KSAmpLPF();
};

class KSAmpBPF : public KSAmpSmoothedFilter
{
public:
    KSAmpBPF();
    // Centre (lower + upper) / 2, bandwidth upper - lower.
    void design (float sampleRate, float lower, float upper, int order);
};

// One filter of an amp model or pedal as a stage: a Butterworth high-, low-
// or band-pass or an RBJ shelf or peak whose frequency, gain and Q follow
// the model's knobs through curves. Several knobs may drive one property;
// their contributions add to the base value.
//
// Threads: construction, initialisers and binding on the building thread;
// everything else on the audio thread (knob changes arrive through the amp
// module's command queue, so a redesign never races the processing).
// Redesigns allocate nothing.
class KSAmpFilter : public AmpProcessor, public SingleValueControlDependent
{
public:
    enum Type
    {
        highPass = 0,
        lowShelf = 1,
        peak = 2,
        highShelf = 3,
        lowPass = 4,
        bandPass = 5
    };

    static constexpr float minFrequency = 20.0f;
    static constexpr float maxFrequency = 20000.0f;
    // A Q pulled to 0 or below by its knobs would divide by zero in the design.
    static constexpr float minQ = 0.01f;

    KSAmpFilter() = default;

    void initHighPass (float rate, float freq, float q, int order);
    void initLowPass (float rate, float freq, float q, int order);
    void initLowShelf (float rate, float freq, float q, float gainDb);
    void initPeak (float rate, float freq, float q, float gainDb);
    void initHighShelf (float rate, float freq, float q, float gainDb);
    void initBandPass (float rate, float lowHz, float highHz);

    // Frequency and Q curves are absolute (the knee value is neutral) and
    // read in dB; gain curves are in dB, read linearly, relative to the knee.
    void bindFrequency (SingleValueControl* control, const ControlCurve& curve);
    void bindGain (SingleValueControl* control, const ControlCurve& curve);
    void bindQ (SingleValueControl* control, const ControlCurve& curve);

    void recomputeFrequency();
    void recomputeGain();
    void recomputeQ();
    void recomputeFromControls() override;

    void setBaseFrequency (float f);
    void setBaseGain (float g);
    void setFrequency (float f);
    void setGain (float g);
    void setQ (float q);

    // While held, a change of setting only marks the design as behind (the
    // owner holds filters nobody hears); releasing designs a filter that is
    // behind, once.
    void holdDesigns (bool hold);
    bool isDesignBehind() const noexcept { return designBehind; }

    RBJFilter* getFilter() const noexcept { return filter.get(); }
    int getType() const noexcept { return type; }
    float getFrequency() const noexcept { return frequency; }
    float getUpperFrequency() const noexcept { return upperFrequency; }
    float getQ() const noexcept { return q; }
    float getGainDb() const noexcept { return gainDb; }
    int getOrder() const noexcept { return order; }

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // Always redesigns and resets, even at an unchanged rate.
    void setSampleRate (float rate) override;
    void reset() override;

private:
    void install (std::unique_ptr<RBJFilter> f, int newType, float rate);
    void redesign();
    // The settings the bindings give now, without a redesign.
    void updateFrequency();
    void updateGain();
    void updateQ();
    bool usesGain() const noexcept { return type == lowShelf || type == peak || type == highShelf; }

    std::unique_ptr<RBJFilter> filter;
    int type = highPass;
    float frequency = 100.0f;
    float upperFrequency = 0.0f;
    float q = 1.0f;
    float gainDb = 0.0f;
    int order = 2;
    float baseFrequency = 100.0f, baseGainDb = 0.0f, baseQ = 1.0f;
    std::vector<ControlBinding> frequencyBindings, gainBindings, qBindings;
    bool designsHeld = false, designBehind = false;
};
