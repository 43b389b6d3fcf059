#pragma once

#include "fx/DspFilter.h"
#include "fx/RBJFilter.h"

#include <memory>

// A Butterworth design of the DSP kit behind the common filter interface, so
// the EQ can hold Butterworth and biquad bands in one list. Every setting
// after the first glides over transitionSamples (the design's own glide).
//
// Threads: like every RBJFilter, the owner serialises setting and
// processing; the EQ applies settings on the audio thread at block start.
class MITFilter : public RBJFilter
{
public:
    static constexpr int transitionSamples = 2048;

    MITFilter() { numChannels = 2; }

    void process (int numSamples, float* const* channels) override;
    void processChannel (int channel, const float* in, float* out, int numSamples) override;
    void processMono (int numSamples, float* data) override;
    // 20 log10 |H| at each angle (radians per sample), never below -100.
    void magnitudes (const std::vector<float>& angles, std::vector<float>& out) override;
    float magnitudeDb (float angle) override;
    void reset() override;
    // A steady design lends its stages; a gliding one runs on its own.
    bool lendStages (StereoCascade& cascade) noexcept override;

    // The design's parameters as set last (what the glide heads for); null for an empty filter.
    const Dsp::Filter* getDesign() const noexcept { return dspDesign.get(); }
    Dsp::Filter* getDesign() noexcept { return dspDesign.get(); }

protected:
    // Starts from the design's default values of every parameter.
    Dsp::Params defaultParams() const;
    void setParam (int id, double value);

    std::unique_ptr<Dsp::Filter> dspDesign;
};

// The cut filters, set from a cutoff, an order and a Q.
class LHPassFilter : public MITFilter
{
public:
    virtual void design (float sampleRate, float frequency, int order, float q) = 0;

    // One value changes, every other current value stays, and the design glides.
    void setFrequency (float frequency) { setParam (Dsp::idFrequency, frequency); }
    void setQ (float q) { setParam (Dsp::idQ, q); }
};

class HighPassFilter : public LHPassFilter
{
public:
    HighPassFilter();
    // The cutoff stays at least 100 Hz below half the rate.
    void design (float sampleRate, float frequency, int order, float q) override;
};

class LowPassFilter : public LHPassFilter
{
public:
    LowPassFilter();
    // The cutoff is at least 50 Hz.
    void design (float sampleRate, float frequency, int order, float q) override;
};

// A band-pass set up from its two edges: centre the mean of the edges,
// bandwidth their difference.
class BandPassFilter : public MITFilter
{
public:
    BandPassFilter();

    void setup (float sampleRate, int order, float lower, float upper);
    // Keeps the design's current rate and order.
    void setEdges (float lower, float upper);
    // Moves one edge; changes of 0.001 Hz (lower) or one float step (upper)
    // are ignored, and an upper edge not above the lower one is refused.
    void setLowerEdge (float x);
    void setUpperEdge (float x);

    float lowerEdge = 20.0f;
    float upperEdge = 20000.0f;

private:
    static double centreOf (float lower, float upper) noexcept { return (double) (lower + upper) * 0.5; }
};
