#pragma once

#include "amp/AmpCascadeLanes.h"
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

    // Each design applies at once: KSAmpFilter glides between them itself.
    using HighPassDesign = Dsp::FilterDesign<WithoutOffset<Dsp::Butterworth::Design::HighPass<6>>, 2, Dsp::DirectFormII>;
    using LowPassDesign = Dsp::FilterDesign<WithoutOffset<Dsp::Butterworth::Design::LowPass<6>>, 2, Dsp::DirectFormII>;
    using BandPassDesign = Dsp::FilterDesign<WithoutOffset<Dsp::Butterworth::Design::BandPass<6>>, 2, Dsp::DirectFormII>;
}

// The amp stages' Butterworth sections: a design of up to order 6 for two
// channels. A redesign keeps every design parameter it does not name.
class KSAmpSmoothedFilter : public MITFilter
{
protected:
    // The parameters the next design starts from: the last ones set, or the
    // design's defaults before the first.
    Dsp::Params currentParams() const;
    // Where the design keeps each parameter (-1: it has none), found once:
    // a gliding filter designs every 64 samples, and looking them up by
    // name each time cost a third of the design.
    void findSlots();
    static void setIfPresent (Dsp::Params& p, int slot, double value) noexcept;
    int sampleRateSlot = -1, frequencySlot = -1, orderSlot = -1, bandwidthSlot = -1;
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
// A design applies at once until the filter runs; every later change glides there over
// 2048 samples (gain evenly in dB, frequency and Q evenly in their
// logarithms), the design renewed every 64 samples: a filter redesigned
// outright under a moving knob threw its stored signal at new coefficients
// (a bass knob jumping rang up to 5 dB over any static setting), and
// renewing the design every sample made moving knobs cost more than the
// block itself.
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

    static constexpr int glideSamples = 2048;
    static constexpr int glideStep = 64;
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
    // behind, once, at once (nobody heard it).
    void holdDesigns (bool hold);
    bool isDesignBehind() const noexcept { return designBehind; }
    // Samples left of the glide towards the last setting.
    int getGlideRemaining() const noexcept { return glideRemaining; }
    bool isGliding() const override { return glideRemaining > 0; }

    RBJFilter* getFilter() const noexcept { return filter.get(); }
    int getType() const noexcept { return type; }
    float getFrequency() const noexcept { return frequency; }
    float getUpperFrequency() const noexcept { return upperFrequency; }
    float getQ() const noexcept { return q; }
    float getGainDb() const noexcept { return gainDb; }
    int getOrder() const noexcept { return order; }

    void processStereo (int numSamples, AudioBlockPair& block) override;
    // Filters each on a block of its own (the bands of a splitter), with the
    // samples each gives alone: the Butterworth kinds run side by side, as
    // many of one order as share vectors (the gliding ones designed where
    // their glides design them); the others one by one.
    static void processSideBySide (int numSamples, KSAmpFilter* const* filters, const AudioBlockPair* blocks,
                                   int count);
    void processMono (int numSamples, float* samples) override;
    // Always redesigns at once and resets, even at an unchanged rate.
    void setSampleRate (float rate) override;
    // Clears the filter's memory; a glide ends at its target.
    void reset() override;

private:
    void install (std::unique_ptr<RBJFilter> f, int newType, float rate);
    // The shelf and peak kinds' stereo block, both channels in one loop.
    void processBiquadStereo (int numSamples, float* left, float* right) noexcept;
    // A change of setting: the first design, a held one, or a glide.
    void redesign();
    // The design at the target, at once.
    void designNow();
    void designAt (float f, float quality, float dB);
    // Moves the heard settings one step of the glide and designs there;
    // returns how many samples that design covers.
    int glideOneStep (int available);
    // glideOneStep in two parts: the design of the next step, where the
    // last one is used up, then the samples it covered.
    void beginGlideStep();
    void consumeGlide (int samples) noexcept;
    // The settings the bindings give now, without a redesign.
    void updateFrequency();
    void updateGain();
    void updateQ();
    bool usesGain() const noexcept { return type == lowShelf || type == peak || type == highShelf; }

    // The Butterworth kinds' cascade and channel states, where the filter is
    // one (the design changes them in place), run through AmpCascadeLanes.
    struct CascadeView
    {
        const Dsp::BiquadStage* stages = nullptr;
        const int* numStages = nullptr;
        double* delay1[2] = {};
        double* delay2[2] = {};
        double* offset[2] = {};
        AmpCascadeLanes::Lane lane (int channel, float* samples) const noexcept
        {
            return { stages, delay1[channel], delay2[channel], offset[channel], samples };
        }
    };
    void viewCascade();

    std::unique_ptr<RBJFilter> filter;
    CascadeView cascade;
    int type = highPass;
    float frequency = 100.0f;
    float upperFrequency = 0.0f;
    float q = 1.0f;
    float gainDb = 0.0f;
    int order = 2;
    float baseFrequency = 100.0f, baseGainDb = 0.0f, baseQ = 1.0f;
    std::vector<ControlBinding> frequencyBindings, gainBindings, qBindings;
    bool designsHeld = false, designBehind = false;
    // What the design in use was made for, while a glide runs. A filter that
    // has not run since its last design takes a change at once: nothing of
    // it was heard.
    bool designed = false, heard = false;
    float heardFrequency = 100.0f, heardQ = 1.0f, heardGainDb = 0.0f;
    int glideRemaining = 0, stepRemaining = 0;
};
