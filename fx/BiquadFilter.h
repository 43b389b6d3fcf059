#pragma once

#include "fx/DspFilter.h"
#include "fx/KSChannelBlock.h"
#include "fx/RBJFilter.h"

#include <array>
#include <cstddef>
#include <vector>

// One second-order section with the Audio EQ Cookbook designs, run in direct
// form I in double precision.
class RBJBiquad
{
public:
    enum Type
    {
        lowPass = 0,
        highPass = 1,
        peaking = 6,
        lowShelf = 7,
        highShelf = 8
    };

    virtual ~RBJBiquad() = default;

    virtual void reset() { x1 = x2 = y1 = y2 = 0.0; }

    virtual double processSample (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Stores the coefficients divided by a0; the state is left alone. With
    // useBandwidth the pass types read q as octaves and the peak as ln2/(2q).
    void design (int type, double frequency, double sampleRate, double q, double gainDb, bool useBandwidth);

    void processBlock (const float* in, float* out, int numSamples) noexcept;

    // Magnitude in dB at each angle, floored at -100; degenerate responses read -100.
    void getMagnitudesDb (const std::vector<float>& angles, std::vector<float>& out) const;
    float magnitudeDbAt (float angle) const noexcept;

    void copyCoefficientsFrom (const RBJBiquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double y1 = 0.0, y2 = 0.0, x1 = 0.0, x2 = 0.0;
    float sampleRate = 44100.0f;
};

// The plain stereo filter: one section per channel, both carrying the same
// coefficients. Kinds: 0 high-pass, 1 low shelf, 2 peak, 3 high shelf, 4 low-pass.
class BiquadFilter : public RBJFilter
{
public:
    enum Kind
    {
        highPass = 0,
        lowShelf = 1,
        peak = 2,
        highShelf = 3,
        lowPass = 4
    };

    BiquadFilter() { numChannels = 2; }

    void process (int numSamples, float* const* channels) override;
    void processChannel (int channel, const float* in, float* out, int numSamples) override;
    void processMono (int numSamples, float* data) override;
    void magnitudes (const std::vector<float>& angles, std::vector<float>& out) override;
    float magnitudeDb (float angle) override;
    void reset() override;
    float mapQ (float q) override { return q * 0.7071f; }
    bool lendStages (StereoCascade& cascade) noexcept override;

    // Owner's thread. Invalid arguments (rate not positive, negative
    // frequency, q below 1e-6) and unknown kinds leave the filter as it was.
    void design (int kind, float sampleRate, float frequency, float q, float gainDb);

    // Filters a whole stereo block; any other channel count leaves the output alone.
    void processStereoBlocks (const KSChannelBlock& input, const KSChannelBlock& output);

    const RBJBiquad& section (int channel) const { return sections[(size_t) channel]; }
    RBJBiquad& section (int channel) { return sections[(size_t) channel]; }

protected:
    std::array<RBJBiquad, 2> sections;
};

// The same filter run in direct form II: two delays per channel, so its
// section pairs up with the Butterworth designs' in the shared stereo
// kernel (StereoCascade). The EQ's shelves and peaks are these. The response
// is the same; the rounding differs by some 1e-16 of the signal.
class BiquadFilterII : public BiquadFilter
{
public:
    void process (int numSamples, float* const* channels) override;
    void processChannel (int channel, const float* in, float* out, int numSamples) override;
    void processMono (int numSamples, float* data) override;
    void reset() override;
    bool lendStages (StereoCascade& cascade) noexcept override;

private:
    double run (int channel, double x) noexcept;

    std::array<std::array<double, 2>, 2> delays{}; // per channel: w[n - 1], w[n - 2]
    Dsp::BiquadStage lent;                         // the coefficients as the kernel reads them
};
