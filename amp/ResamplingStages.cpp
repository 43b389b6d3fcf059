#include "amp/ResamplingStages.h"

#include <cmath>

namespace
{
    const float kTwoXAllpassCoefficients[2][2] = { { 0.1108f, 0.6428f }, { 0.3651f, 0.8853f } };
    const float kPolyphasePrototype[4] = { 0.1108f, 0.3651f, 0.6428f, 0.8853f };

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
        pendingSample[ch] = runBranch (branchB[ch], in[numIn - 1]);
    }
}

void TwoXInterpolator::processStereo (const float* const* in, int numIn, float* const* out, int numOut)
{
    const int outAfterPending = numOut - (pending == 1 && numOut > 0 ? 1 : 0);
    processChannel (0, in[0], numIn, out[0], numOut, true);
    processChannel (1, in[1], numIn, out[1], numOut, true);
    pending = (outAfterPending == 2 * numIn) ? 0 : (numIn > 0 ? 1 : pending);
}

void TwoXInterpolator::processMono (const float* in, int numIn, float* out, int numOut)
{
    const int outAfterPending = numOut - (pending == 1 && numOut > 0 ? 1 : 0);
    processChannel (0, in, numIn, out, numOut, true);
    pending = (outAfterPending == 2 * numIn) ? 0 : (numIn > 0 ? 1 : pending);
}

int TwoXInterpolator::requiredInput (int numOut) const
{
    const int n = numOut - pending;
    if (n <= 0)
        return 0;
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
    const size_t n = taps.size() > 1 ? taps.size() - 1 : 1;
    pastInputs.assign (n, 0.0f);
    products.assign (n, 0.0f);
    writeIndex = (int32_t) (taps.size() - 1) / 2;
}

void DirectForm::process (float x)
{
    const int n = (int) taps.size() - 1;
    float sum = taps[0] * x;
    for (int k = 1; k <= n; ++k)
    {
        products[(size_t) k - 1] = taps[(size_t) k] * pastInputs[(size_t) ((writeIndex + k - 1) % n)];
        sum += products[(size_t) k - 1];
    }
    lastOutput = sum;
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
PolyphaseDecimator::PolyphaseDecimator (std::shared_ptr<SRCFilter> f) : filter (std::move (f))
{
    const int taps = 4 / L;

    for (int p = 0; p < L; ++p)
    {
        std::vector<float> h;
        for (int i = 0; i < taps; ++i)
            h.push_back (kPolyphasePrototype[p + L * i]);

        for (int ch = 0; ch < 2; ++ch)
        {
            if (taps == 2)
                phaseFilters[ch].push_back (std::make_unique<DirectFormO1> (h[0], h[1]));
            else
                phaseFilters[ch].push_back (std::make_unique<DirectForm> (h));
        }
    }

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
    step = (uint64_t) std::llround (inputRate / outputRate * (double) one);
    if (step == 0)
        step = 1;
}

int GenericResampler::requiredInput (int numOut) const
{
    if (numOut <= 0)
        return 0;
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
            const float c1 = 0.5f * (h[2] - h[0]);
            const float c2 = h[0] - 2.5f * h[1] + 2.0f * h[2] - 0.5f * h[3];
            const float c3 = 0.5f * (h[3] - h[0]) + 1.5f * (h[1] - h[2]);
            out[ch][o] = ((c3 * t + c2) * t + c1) * t + c0;
        }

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
