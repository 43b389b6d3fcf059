#pragma once

#include "fx/DspFilter.h"

#include <cstdint>
#include <memory>
#include <vector>

// Converter stages of the engine's sample-rate stage. Each produces exactly
// the number of output frames asked for from requiredInput(numOut) input
// frames, keeping filter state, phase and held-back samples between calls.
// Audio thread only; nothing allocates after construction.
class SRC
{
public:
    virtual ~SRC() = default;
    virtual void processStereo (const float* const* in, int numIn, float* const* out, int numOut) = 0;
    virtual void processMono (const float* in, int numIn, float* out, int numOut) = 0;
    virtual int requiredInput (int numOut) const = 0;
    virtual void reset() = 0;
};

struct AllpassSection
{
    explicit AllpassSection (float coefficient) : a (coefficient) {}

    float process (float x) noexcept
    {
        const float y = a * (x - y1) + x1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept { y1 = x1 = 0.0f; }

    float y1 = 0.0f, x1 = 0.0f, a;
};

// 1:2 up-sampler: a polyphase IIR half-band of first-order allpass sections.
class TwoXInterpolator : public SRC
{
public:
    TwoXInterpolator();

    void processStereo (const float* const* in, int numIn, float* const* out, int numOut) override;
    void processMono (const float* in, int numIn, float* out, int numOut) override;
    int requiredInput (int numOut) const override;
    void reset() override;

private:
    void processChannel (int ch, const float* in, int numIn, float* out, int numOut, bool keepPending);

    std::vector<AllpassSection> branchA[2], branchB[2];
    float pendingSample[2] = { 0.0f, 0.0f };
    int32_t pending = 0;
};

class DirectFormBase
{
public:
    virtual ~DirectFormBase() = default;
    virtual void process (float x) = 0;
    virtual float getOutput() const = 0;
    virtual void reset() = 0;
};

// N-tap FIR over a circular store of past inputs.
class DirectForm : public DirectFormBase
{
public:
    explicit DirectForm (std::vector<float> taps);
    void process (float x) override;
    float getOutput() const override { return lastOutput; }
    void reset() override;

private:
    std::vector<float> taps, pastInputs, products;
    int32_t writeIndex = 0;
    float lastOutput = 0.0f;
};

// Two-tap FIR.
class DirectFormO1 : public DirectFormBase
{
public:
    DirectFormO1 (float b0_, float b1_) : b0 (b0_), b1 (b1_) {}
    void process (float x) override
    {
        lastOutput = b0 * x + b1 * x1;
        x1 = x;
    }
    float getOutput() const override { return lastOutput; }
    void reset() override { x1 = lastOutput = 0.0f; }

private:
    float b0, b1, x1 = 0.0f, lastOutput = 0.0f;
};

// Butterworth low-pass run in place at the decimator's interpolated rate.
class SRCFilter
{
public:
    SRCFilter (float sampleRate, float cutoff, int order);
    virtual void process (int numSamples, float* const* channels) { design->process (numSamples, channels); }
    virtual void process (int numSamples, float* channel) { design->processMono (numSamples, channel); }
    void reset() { design->reset(); }

private:
    std::unique_ptr<Dsp::FilterDesign<Dsp::Butterworth::Design::ClassicLowPass<6>, 2>> design;
};

// Rational 2/3 converter: interpolate by 2, low-pass, keep every third sample.
// The phase filters are the two branches of a windowed-sinc prototype whose
// stop band starts at the output Nyquist frequency (inputRate / 3), so tones
// above it are at least 60 dB down instead of folding back into the band.
class PolyphaseDecimator : public SRC
{
public:
    explicit PolyphaseDecimator (std::shared_ptr<SRCFilter> filter, double inputRate = 48000.0);

    void processStereo (const float* const* in, int numIn, float* const* out, int numOut) override;
    void processMono (const float* in, int numIn, float* out, int numOut) override;
    int requiredInput (int numOut) const override;
    void reset() override;

    int32_t getPhase() const noexcept { return phase; }

private:
    template <int Channels>
    void run (const float* const* in, float* const* out, int numOut);

    const int32_t L = 2, M = 3;
    std::vector<std::unique_ptr<DirectFormBase>> phaseFilters[2];
    std::vector<float> phaseOut[2];
    int32_t phase = 0;
    std::vector<int32_t> phaseOffset, phaseAdvance;
    std::shared_ptr<SRCFilter> filter;
};

// Fallback for host rates outside the fixed plan: four-point Hermite
// interpolation at a fixed-point step, so requiredInput() and processing
// agree exactly on how many frames are consumed.
class GenericResampler : public SRC
{
public:
    GenericResampler (double inputRate, double outputRate);

    void processStereo (const float* const* in, int numIn, float* const* out, int numOut) override;
    void processMono (const float* in, int numIn, float* out, int numOut) override;
    int requiredInput (int numOut) const override;
    void reset() override;

private:
    template <int Channels>
    void run (const float* const* in, float* const* out, int numOut);

    static constexpr uint64_t one = uint64_t (1) << 32;
    uint64_t step = one;
    uint64_t frac = 0;
    float history[2][4] = {};
};
