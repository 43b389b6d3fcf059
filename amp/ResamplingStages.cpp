/*
 * Converts sample rates in three ways: doubling with two allpass branches, a 2:3 reduction through
 * a two-phase FIR and a low-pass, and other ratios by cubic interpolation. The caller asks
 * requiredInput() how many frames a block needs, then passes just that many to processStereo() or
 * processMono() with the same numOut. The answer depends on the phase, fraction or held sample
 * left by the last block, so the two calls must alternate in that order; reset() puts this state
 * back to its start.
 */
#include "amp/ResamplingStages.h"

#include <algorithm>
#include <cmath>

namespace
{
    const float kTwoXAllpassCoefficients[2][2] = { { 0.1108f, 0.6428f }, { 0.3651f, 0.8853f } };

    // The 2:3 converter's anti-image low-pass: whatever lies above the output
    // Nyquist frequency folds back into the audible band when every third
    // sample is kept, so it has to be gone before that.
    struct DecimatorDesign
    {
        double passFraction = 0.9;     // pass band edge / output Nyquist
        double maxPassEdge = 24000.0;  // nothing above the engine's band needs passing
        double attenuationDb = 70.0;   // 10 dB of margin over what is promised
    };
    constexpr DecimatorDesign decimatorDesign;

    // Sums the power series of the modified Bessel function I0, each term being the last one times
    // (x / 2k) squared. For x = 2 the terms run 1, 1, 0.25, 0.028 and so on, to about 2.28.
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50 && term > 1.0e-12 * sum; ++k)
        {
            const double t = x / (2.0 * k);
            term *= t * t;
            sum += term;
        }
        return sum;
    }

    // Kaiser-windowed sinc at L x inputRate, its length a multiple of L; each
    // phase's taps sum to one, so a constant passes at unity gain.
    std::vector<float> designDecimatorPrototype (double inputRate, int L, int M)
    {
        constexpr double pi = 3.14159265358979323846;
        const double rate = inputRate * L;
        // For 48000 Hz in, the stop edge is 16000 Hz and the pass edge 14400 Hz; for 96000 Hz, 90
        // percent of 32000 is 28800, so the cap of 24000 applies.
        const double stopEdge = inputRate * L / M / 2.0;
        const double passEdge = std::min (stopEdge * decimatorDesign.passFraction, decimatorDesign.maxPassEdge);
        const double a = decimatorDesign.attenuationDb;
        // Kaiser's formulas for the window shape and the length. At 48000 Hz the length comes to
        // 261 and is rounded up to 262, so that both phases get 131 taps.
        const double beta = 0.1102 * (a - 8.7);
        const double width = 2.0 * pi * (stopEdge - passEdge) / rate;
        int n = (int) std::ceil ((a - 8.0) / (2.285 * width)) + 1;
        n = (n + L - 1) / L * L;

        const double fc = 0.5 * (passEdge + stopEdge) / rate;
        const double centre = 0.5 * (n - 1);
        std::vector<double> h ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i - centre;
            const double sinc = t == 0.0 ? 2.0 * fc : std::sin (2.0 * pi * fc * t) / (pi * t);
            const double r = 2.0 * i / (n - 1) - 1.0;
            h[(size_t) i] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        }

        std::vector<float> out ((size_t) n);
        for (int p = 0; p < L; ++p)
        {
            double sum = 0.0;
            for (int i = p; i < n; i += L)
                sum += h[(size_t) i];
            for (int i = p; i < n; i += L)
                out[(size_t) i] = (float) (h[(size_t) i] / sum);
        }
        return out;
    }

    float runBranch (std::vector<AllpassSection>& sections, float x) noexcept
    {
        for (auto& s : sections)
            x = s.process (x);
        return x;
    }
}

//==============================================================================
TwoXInterpolator::TwoXInterpolator()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        for (float a : kTwoXAllpassCoefficients[0])
            branchA[ch].emplace_back (a);
        for (float b : kTwoXAllpassCoefficients[1])
            branchB[ch].emplace_back (b);
    }
}

// Writes the held sample first, then a pair for each input frame. With 2 frames in and 3 samples
// asked for, the fourth sample is held; a next call for 3 then needs only 1 frame.
void TwoXInterpolator::processChannel (int ch, const float* in, int numIn, float* out, int numOut, bool)
{
    int o = 0;
    if (pending == 1 && numOut > 0)
    {
        out[o++] = pendingSample[ch];
        --numOut;
    }

    if (numOut == 2 * numIn)
    {
        for (int i = 0; i < numIn; ++i)
        {
            out[o++] = runBranch (branchA[ch], in[i]);
            out[o++] = runBranch (branchB[ch], in[i]);
        }
    }
    else if (numIn > 0)
    {
        for (int i = 0; i < numIn - 1; ++i)
        {
            out[o++] = runBranch (branchA[ch], in[i]);
            out[o++] = runBranch (branchB[ch], in[i]);
        }
        out[o++] = runBranch (branchA[ch], in[numIn - 1]);
        // Branch B runs now although its sample goes out later, so both branches have seen the
        // same inputs.
        pendingSample[ch] = runBranch (branchB[ch], in[numIn - 1]);
    }
}

void TwoXInterpolator::processStereo (const float* const* in, int numIn, float* const* out, int numOut)
{
    // A chain asks a stage for nothing when the stage after it still holds a
    // sample (a host block of one frame): the held second sample stays held.
    if (numOut <= 0)
        return;
    // Mirrors the count processChannel() is left with. pending changes only after both channels
    // have run, since each of them tests it.
    const int outAfterPending = numOut - (pending == 1 ? 1 : 0);
    processChannel (0, in[0], numIn, out[0], numOut, true);
    processChannel (1, in[1], numIn, out[1], numOut, true);
    pending = (outAfterPending == 2 * numIn) ? 0 : (numIn > 0 ? 1 : pending);
}

void TwoXInterpolator::processMono (const float* in, int numIn, float* out, int numOut)
{
    if (numOut <= 0)
        return;
    const int outAfterPending = numOut - (pending == 1 ? 1 : 0);
    processChannel (0, in, numIn, out, numOut, true);
    pending = (outAfterPending == 2 * numIn) ? 0 : (numIn > 0 ? 1 : pending);
}

int TwoXInterpolator::requiredInput (int numOut) const
{
    const int n = numOut - pending;
    if (n <= 0)
        return 0;
    // An odd count needs a frame whose second sample will be held: 5 samples take 3 frames, or 2
    // with one held over.
    return n / 2 + n % 2;
}

void TwoXInterpolator::reset()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& s : branchA[ch]) s.reset();
        for (auto& s : branchB[ch]) s.reset();
        pendingSample[ch] = 0.0f;
    }
    pending = 0;
}

//==============================================================================
DirectForm::DirectForm (std::vector<float> t) : taps (std::move (t))
{
    // The current input is not in the store, so it holds one sample less than there are taps.
    const size_t n = taps.size() > 1 ? taps.size() - 1 : 1;
    pastInputs.assign (n, 0.0f);
    products.assign (n, 0.0f);
    writeIndex = (int32_t) (taps.size() - 1) / 2;
}

void DirectForm::process (float x)
{
    const int n = (int) taps.size() - 1;
    float sum = taps[0] * x;
    // The k-th newest past input sits at (writeIndex + k - 1) mod n: walk the
    // store in two runs instead of wrapping every tap.
    const float* t = taps.data() + 1;
    const float* past = pastInputs.data();
    // With 4 stored inputs and writeIndex 1, the first run reads slots 1, 2 and 3 and the second
    // slot 0.
    const int firstRun = n - writeIndex;
    for (int k = 0; k < firstRun; ++k)
        sum += t[k] * past[writeIndex + k];
    for (int k = firstRun; k < n; ++k)
        sum += t[k] * past[k - firstRun];
    lastOutput = sum;
    // Stepping back lands on the oldest input, which x replaces; that slot then counts as the
    // newest.
    writeIndex = writeIndex == 0 ? n - 1 : writeIndex - 1;
    pastInputs[(size_t) writeIndex] = x;
}

void DirectForm::reset()
{
    std::fill (pastInputs.begin(), pastInputs.end(), 0.0f);
    std::fill (products.begin(), products.end(), 0.0f);
    lastOutput = 0.0f;
    writeIndex = (int32_t) (taps.size() - 1) / 2;
}

//==============================================================================
SRCFilter::SRCFilter (float sampleRate, float cutoff, int order)
{
    design = std::make_unique<Dsp::FilterDesign<Dsp::Butterworth::Design::ClassicLowPass<6>, 2>>();
    Dsp::Params params;
    for (int i = 0; i < design->paramCount(); ++i)
        params[i] = design->paramInfo (i).defaultValue;
    params[design->indexOfParam (Dsp::idSampleRate)] = sampleRate;
    params[design->indexOfParam (Dsp::idFrequency)] = cutoff;
    params[design->indexOfParam (Dsp::idQ)] = 1.0;
    params[design->indexOfParam (Dsp::idOrder)] = order;
    design->setParams (params);
}

//==============================================================================
PolyphaseDecimator::PolyphaseDecimator (std::shared_ptr<SRCFilter> f, double inputRate) : filter (std::move (f))
{
    const auto prototype = designDecimatorPrototype (inputRate, L, M);
    const int taps = (int) prototype.size() / L;

    for (int p = 0; p < L; ++p)
    {
        // Phase p takes every L-th tap from p on, so its filter computes sample p of the L samples
        // made from each input frame.
        std::vector<float> h;
        for (int i = 0; i < taps; ++i)
            h.push_back (prototype[(size_t) (p + L * i)]);

        for (int ch = 0; ch < 2; ++ch)
        {
            if (taps == 2)
                phaseFilters[ch].push_back (std::make_unique<DirectFormO1> (h[0], h[1]));
            else
                phaseFilters[ch].push_back (std::make_unique<DirectForm> (h));
        }
    }

    // Steps M samples at a time through the interpolated stream and counts the input frames
    // crossed. For L = 2 and M = 3 the offsets are 0 and 1 and the counts 1 and 2; turned by one
    // place, phaseAdvance is 2 and 1, the frames to read before an output of phase 0 or 1.
    std::vector<int32_t> counts;
    int32_t s = 0;
    for (int p = 0; p < L; ++p)
    {
        phaseOffset.push_back (s);
        s += M;
        int32_t c = 0;
        while (s >= L)
        {
            s -= L;
            ++c;
        }
        counts.push_back (c);
    }
    phaseAdvance.push_back (counts[(size_t) L - 1]);
    for (int p = 0; p < L - 1; ++p)
        phaseAdvance.push_back (counts[(size_t) p]);

    for (auto& v : phaseOut)
        v.assign ((size_t) L, 0.0f);
}

template <int Channels>
void PolyphaseDecimator::run (const float* const* in, float* const* out, int numOut)
{
    int readPos = 0;
    for (int o = 0; o < numOut; ++o)
    {
        // Both phases run for every input, although at most one sample of the two is kept, because
        // the low-pass carries state and must see the whole interpolated stream. From reset, the
        // kept samples are numbers 2, 5, 8 and so on, counted from 0.
        for (int k = 0; k < phaseAdvance[(size_t) phase]; ++k)
        {
            for (int ch = 0; ch < Channels; ++ch)
            {
                const float x = in[ch][readPos];
                for (int p = 0; p < L; ++p)
                {
                    phaseFilters[ch][(size_t) p]->process (x);
                    phaseOut[ch][(size_t) p] = phaseFilters[ch][(size_t) p]->getOutput();
                }
            }
            ++readPos;

            if (Channels == 2)
            {
                float* chans[2] = { phaseOut[0].data(), phaseOut[1].data() };
                filter->process (L, chans);
            }
            else
            {
                filter->process (L, phaseOut[0].data());
            }
        }

        for (int ch = 0; ch < Channels; ++ch)
            out[ch][o] = phaseOut[ch][(size_t) phase];

        if (++phase >= L)
            phase = 0;
    }
}

void PolyphaseDecimator::processStereo (const float* const* in, int, float* const* out, int numOut)
{
    run<2> (in, out, numOut);
}

void PolyphaseDecimator::processMono (const float* in, int, float* out, int numOut)
{
    const float* ins[1] = { in };
    float* outs[1] = { out };
    run<1> (ins, outs, numOut);
}

int PolyphaseDecimator::requiredInput (int n) const
{
    if (n <= 0)
        return 0;
    // Position of the last output in the interpolated stream, turned into a frame count. From
    // phase 0, 2 outputs give (3 + 2 + 0) / 2 + 1 = 3, matching the 2 + 1 frames that run() reads.
    return ((n - 1) * M + (phaseAdvance[(size_t) phase] - 1) * L + phaseOffset[(size_t) phase]) / L + 1;
}

void PolyphaseDecimator::reset()
{
    filter->reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& f : phaseFilters[ch])
            f->reset();
        std::fill (phaseOut[ch].begin(), phaseOut[ch].end(), 0.0f);
    }
    phase = 0;
}

//==============================================================================
GenericResampler::GenericResampler (double inputRate, double outputRate)
{
    // Input frames per output in units of 2^-32: 96000 to 48000 Hz gives 2 x 2^32. A step of 0
    // would never take in any input, so it is raised to 1.
    step = (uint64_t) std::llround (inputRate / outputRate * (double) one);
    if (step == 0)
        step = 1;
}

int GenericResampler::requiredInput (int numOut) const
{
    if (numOut <= 0)
        return 0;
    // frac is below one between calls, so the whole part is the number of frames run() will shift
    // in. With frac 0.5 and a step of 1.5, 3 outputs take 5 frames.
    return (int) ((frac + (uint64_t) numOut * step) >> 32);
}

template <int Channels>
void GenericResampler::run (const float* const* in, float* const* out, int numOut)
{
    int readPos = 0;
    for (int o = 0; o < numOut; ++o)
    {
        const float t = (float) ((double) frac / (double) one);
        for (int ch = 0; ch < Channels; ++ch)
        {
            const float* h = history[ch];
            // Catmull-Rom between h[1] and h[2].
            const float c0 = h[1];
            // At t = 0 the cubic gives h[1] and at t = 1 it gives h[2], so neighbouring segments
            // meet.
            const float c1 = 0.5f * (h[2] - h[0]);
            const float c2 = h[0] - 2.5f * h[1] + 2.0f * h[2] - 0.5f * h[3];
            const float c3 = 0.5f * (h[3] - h[0]) + 1.5f * (h[1] - h[2]);
            out[ch][o] = ((c3 * t + c2) * t + c1) * t + c0;
        }

        // The fraction moves on after the output is made, so the first outputs after reset() come
        // from the zeroed history. A step above one can shift in more than one frame for an
        // output.
        frac += step;
        while (frac >= one)
        {
            frac -= one;
            for (int ch = 0; ch < Channels; ++ch)
            {
                float* h = history[ch];
                h[0] = h[1];
                h[1] = h[2];
                h[2] = h[3];
                h[3] = in[ch][readPos];
            }
            ++readPos;
        }
    }
}

void GenericResampler::processStereo (const float* const* in, int, float* const* out, int numOut)
{
    run<2> (in, out, numOut);
}

void GenericResampler::processMono (const float* in, int, float* out, int numOut)
{
    const float* ins[1] = { in };
    float* outs[1] = { out };
    run<1> (ins, outs, numOut);
}

void GenericResampler::reset()
{
    frac = 0;
    for (auto& h : history)
        for (auto& v : h)
            v = 0.0f;
}
