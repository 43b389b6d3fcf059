/*
 * Upsamples a block fourfold, lets the child process it in place and brings it back down. Each
 * HalfBand splits its filter into a direct and a delayed chain of allpass sections: going up, the
 * two chains give the even and odd output samples; going down, they take the even and odd input
 * samples and are averaged. With SSE2, Lanes loads the states of a Direction into vectors and
 * SkewedLanes reorders the work for common section counts; both write the states back when
 * destroyed. The filter states carry over from block to block until reset.
 */
#include "amp/KSOverSamplingProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
    using Direction = KSOverSamplingProcessor::HalfBand::Direction;

    // Stores the direct path's coefficients first and the delayed path's after them, in one array
    // of at most maxSections. Later code recovers the border from the total alone, so the direct
    // path must have as many sections as the delayed one or one more.
    void design (Direction& d, float width, float dB)
    {
        auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (width, dB);
        int n = 0;
        for (int i = 0; i < structure.directPath.size() && n < KSOverSamplingProcessor::HalfBand::maxSections; ++i)
            d.alpha[(size_t) n++] = structure.directPath.getObjectPointer (i)->coefficients[0];
        // Starts at 1 because the first entry of JUCE's delayed path is a plain one-sample delay,
        // not an allpass section. The order of the output samples stands in for it going up, and
        // delayDown going down.
        for (int i = 1; i < structure.delayedPath.size() && n < KSOverSamplingProcessor::HalfBand::maxSections; ++i)
            d.alpha[(size_t) n++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];
        d.numSections = n;
    }

    // One section of the allpass chain, as JUCE's stage computes it.
    inline float section (float alpha, float input, float& state) noexcept
    {
        // First-order allpass with one state. With alpha 0.5 and state 0, an input of 1 gives 0.5
        // and leaves 1 - 0.25 = 0.75, which is the next output if the next input is 0. The state
        // must be updated after the output, which it uses.
        const float output = alpha * input + state;
        state = input - alpha * output;
        return output;
    }

    // The direct path (sections 0 .. direct - 1) of one channel.
    inline float directPath (Direction& d, int channel, float x) noexcept
    {
        // Rounds the half up: 7 sections give 7 - 3 = 4 direct ones, leaving 3 for the delayed
        // path.
        const int direct = d.numSections - d.numSections / 2;
        for (int n = 0; n < direct; ++n)
            x = section (d.alpha[(size_t) n], x, d.state[channel][n]);
        return x;
    }

    // The remaining sections, from direct to numSections - 1, with their own states, so the two
    // paths of a channel never touch each other's.
    inline float delayedPath (Direction& d, int channel, float x) noexcept
    {
        const int direct = d.numSections - d.numSections / 2;
        for (int n = direct; n < d.numSections; ++n)
            x = section (d.alpha[(size_t) n], x, d.state[channel][n]);
        return x;
    }

#if defined(__SSE2__)
    // Both paths of both channels at once: lanes (direct L, direct R,
    // delayed L, delayed R). The delayed path has as many sections as the
    // direct one or one fewer; that last direct section runs alone.
    struct Lanes
    {
        // Copies coefficients and states into vectors. Until the destructor writes the states
        // back, those in the Direction are stale, so nothing else may read or change them while a
        // Lanes object lives.
        explicit Lanes (Direction& d) : dir (d)
        {
            direct = d.numSections - d.numSections / 2;
            delayed = d.numSections / 2;
            for (int k = 0; k < delayed; ++k)
            {
                alpha[k] = _mm_setr_ps (d.alpha[(size_t) k], d.alpha[(size_t) k], d.alpha[(size_t) (direct + k)],
                                        d.alpha[(size_t) (direct + k)]);
                state[k] = _mm_setr_ps (d.state[0][k], d.state[1][k], d.state[0][direct + k], d.state[1][direct + k]);
            }
            if (direct > delayed)
            {
                const int k = direct - 1;
                // The unpaired section has no delayed partner; its two upper lanes are filled with
                // zeros and masked out wherever it runs.
                alpha[delayed] = _mm_setr_ps (d.alpha[(size_t) k], d.alpha[(size_t) k], 0.0f, 0.0f);
                state[delayed] = _mm_setr_ps (d.state[0][k], d.state[1][k], 0.0f, 0.0f);
            }
        }

        ~Lanes()
        {
            alignas (16) float v[4];
            for (int k = 0; k < delayed; ++k)
            {
                _mm_store_ps (v, state[k]);
                dir.state[0][k] = v[0];
                dir.state[1][k] = v[1];
                dir.state[0][direct + k] = v[2];
                dir.state[1][direct + k] = v[3];
            }
            if (direct > delayed)
            {
                _mm_store_ps (v, state[delayed]);
                dir.state[0][direct - 1] = v[0];
                dir.state[1][direct - 1] = v[1];
            }
        }

        // Takes one vector of input through all sections in turn and returns the outputs of both
        // paths. This is the plain order, used where withSkewedLanes has no matching case.
        inline __m128 run (__m128 x) noexcept
        {
            for (int k = 0; k < delayed; ++k)
            {
                const __m128 out = _mm_add_ps (_mm_mul_ps (alpha[k], x), state[k]);
                state[k] = _mm_sub_ps (x, _mm_mul_ps (alpha[k], out));
                x = out;
            }
            if (direct > delayed)
            {
                // Only the direct lanes take the last section.
                const __m128 keep = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
                const __m128 out = _mm_add_ps (_mm_mul_ps (alpha[delayed], x), state[delayed]);
                const __m128 next = _mm_sub_ps (x, _mm_mul_ps (alpha[delayed], out));
                // Without the mask the delayed lanes would go wrong: with alpha and state 0 their
                // output would be 0 instead of x, and x would be stored as their state.
                state[delayed] = _mm_or_ps (_mm_and_ps (keep, next), _mm_andnot_ps (keep, state[delayed]));
                x = _mm_or_ps (_mm_and_ps (keep, out), _mm_andnot_ps (keep, x));
            }
            return x;
        }

        Direction& dir;
        int direct = 0, delayed = 0;
        __m128 alpha[KSOverSamplingProcessor::HalfBand::maxSections / 2 + 1];
        __m128 state[KSOverSamplingProcessor::HalfBand::maxSections / 2 + 1];
    };

    // Lanes::run over a whole stretch with its sections a sample apart:
    // section k works on sample i - k in step i, so no section waits on the
    // one before it within a sample (run one after the other, a sample
    // waited on every section's product and sum in turn). P paired
    // sections, then E (0 or 1) for the direct lanes alone. Each lane's
    // samples are Lanes::run's. Input (j) gives the vector of sample j;
    // output (j, v) takes what the last section gave for it.
    template <int P, int E>
    struct SkewedLanes
    {
        static constexpr int S = P + E;

        explicit SkewedLanes (Lanes& l) noexcept : lanes (l)
        {
            for (int k = 0; k < S; ++k)
            {
                alpha[k] = l.alpha[k];
                state[k] = l.state[k];
                // The zero is never used as a signal: section k - 1 fills its carry one step
                // before section k reads it.
                carry[k] = _mm_setzero_ps();
            }
        }

        // Hands the states back to Lanes, whose own destructor passes them on to the Direction.
        // This object must therefore be destroyed first, as it is when the lambda in
        // withSkewedLanes returns.
        ~SkewedLanes()
        {
            for (int k = 0; k < S; ++k)
                lanes.state[k] = state[k];
        }

        // Section k applied to one vector, with the same arithmetic as Lanes::run. Whether it is a
        // paired section or the direct-only one is settled at compile time, so the paired ones
        // carry no masking.
        template <int k>
        [[gnu::always_inline]] inline __m128 stage (__m128 x) noexcept
        {
            const __m128 out = _mm_add_ps (_mm_mul_ps (alpha[k], x), state[k]);
            const __m128 next = _mm_sub_ps (x, _mm_mul_ps (alpha[k], out));
            if constexpr (k < P)
            {
                state[k] = next;
                return out;
            }
            else
            {
                const __m128 keep = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
                state[k] = _mm_or_ps (_mm_and_ps (keep, next), _mm_andnot_ps (keep, state[k]));
                return _mm_or_ps (_mm_and_ps (keep, out), _mm_andnot_ps (keep, x));
            }
        }

        // Does step i for section k and then, by recursion, for the sections before it. With four
        // sections, step 5 runs section 3 on sample 2, section 2 on sample 3, section 1 on sample
        // 4 and section 0 on sample 5.
        template <bool check, int k, class Input, class Output>
        [[gnu::always_inline]] inline void step (int i, int n, Input& input, Output& output) noexcept
        {
            const int j = i - k;
            // While the chain fills or drains, some sections have no sample yet or none left; they
            // are skipped and their states stay as they are.
            if (! check || (j >= 0 && j < n))
            {
                // Section 0 reads fresh input, the others what their predecessor left one step
                // ago. The inner choice keeps the index from being -1 when k is 0.
                const __m128 x = k == 0 ? input (j) : carry[k > 0 ? k - 1 : 0];
                const __m128 y = stage<k> (x);
                if constexpr (k == S - 1)
                    output (j, y);
                else
                    carry[k] = y;
            }
            // The order from last to first matters: section k must read carry[k - 1] before
            // section k - 1 overwrites it with the next sample's value.
            if constexpr (k > 0)
                step<check, k - 1> (i, n, input, output);
        }

        // Sends n samples through the chain in n + S - 1 steps, since the last sample needs S - 1
        // further steps to reach the last section. Outputs arrive in sample order, which the down
        // direction relies on for its delay.
        template <class Input, class Output>
        [[gnu::always_inline]] inline void run (int n, Input&& input, Output&& output) noexcept
        {
            // A block shorter than the chain never has every section busy, so each step keeps the
            // range check. With S = 4 and n = 2 there are 5 steps.
            if (n < S)
            {
                for (int i = 0; i < n + S - 1; ++i)
                    step<true, S - 1> (i, n, input, output);
                return;
            }
            for (int i = 0; i < S - 1; ++i)
                step<true, S - 1> (i, n, input, output);
            // From here to step n - 1 every section has a valid sample, so the range check is
            // compiled out. For S = 4 and n = 64 that is 61 of the 67 steps.
            for (int i = S - 1; i < n; ++i)
                step<false, S - 1> (i, n, input, output);
            // Drains the chain, so no sample is left in a carry when the block ends and only the
            // states need keeping.
            for (int i = n; i < n + S - 1; ++i)
                step<true, S - 1> (i, n, input, output);
        }

        Lanes& lanes;
        __m128 alpha[S], state[S];
        __m128 carry[S];
    };

    // Runs f with SkewedLanes<P, E> for the lanes' sections; false where
    // there are none such (then the caller runs them one sample at a time).
    template <class F>
    bool withSkewedLanes (Lanes& lanes, F&& f) noexcept
    {
        const int P = lanes.delayed, E = lanes.direct - lanes.delayed;
        auto as = [&] (auto p, auto e) {
            SkewedLanes<decltype (p)::value, decltype (e)::value> skewed (lanes);
            f (skewed);
            return true;
        };
        using Zero = std::integral_constant<int, 0>;
        using One = std::integral_constant<int, 1>;
        // E is 0 or 1, so the key is unique: 4 direct and 3 delayed sections give P = 3, E = 1 and
        // key 7. More than four pairs, or none, fall to the default.
        switch (P * 2 + E)
        {
            case 2: return as (std::integral_constant<int, 1>(), Zero());
            case 3: return as (std::integral_constant<int, 1>(), One());
            case 4: return as (std::integral_constant<int, 2>(), Zero());
            case 5: return as (std::integral_constant<int, 2>(), One());
            case 6: return as (std::integral_constant<int, 3>(), Zero());
            case 7: return as (std::integral_constant<int, 3>(), One());
            case 8: return as (std::integral_constant<int, 4>(), Zero());
            case 9: return as (std::integral_constant<int, 4>(), One());
            default: return false;
        }
    }
#endif
}

//==============================================================================
KSOverSamplingProcessor::HalfBand::HalfBand (float widthUp, float dBUp, float widthDown, float dBDown)
{
    design (up, widthUp, dBUp);
    design (down, widthDown, dBDown);
}

void KSOverSamplingProcessor::HalfBand::reset() noexcept
{
    for (auto* d : { &up, &down })
        for (auto& channel : d->state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
    // Part of the filter's memory too: left alone, it would mix an old sample into the first
    // output after the reset.
    delayDown[0] = delayDown[1] = 0.0f;
}

// Clears states that have decayed to almost nothing, which could otherwise linger as denormal
// numbers and slow the arithmetic. Run once at the end of each block, over the sections in use.
void KSOverSamplingProcessor::HalfBand::Direction::snapToZero() noexcept
{
    for (auto& channel : state)
        for (int n = 0; n < numSections; ++n)
            juce::dsp::util::snapToZero (channel[n]);
}

void KSOverSamplingProcessor::HalfBand::upStereo (int numSamples, const float* inL, const float* inR, float* outL,
                                                  float* outR) noexcept
{
#if defined(__SSE2__)
    {
        // The enclosing braces end its life before snapToZero, which has to see the states written
        // back.
        Lanes lanes (up);
        // Both paths get the same input sample; their outputs become neighbouring samples at the
        // doubled rate.
        auto input = [inL, inR] (int j) { return _mm_setr_ps (inL[j], inR[j], inL[j], inR[j]); };
        auto output = [outL, outR] (int j, __m128 y) {
            alignas (16) float v[4];
            _mm_store_ps (v, y);
            outL[2 * j] = v[0];
            outR[2 * j] = v[1];
            outL[2 * j + 1] = v[2];
            outR[2 * j + 1] = v[3];
        };
        if (! withSkewedLanes (lanes, [&] (auto& skewed) { skewed.run (numSamples, input, output); }))
            for (int i = 0; i < numSamples; ++i)
                output (i, lanes.run (input (i)));
    }
    up.snapToZero();
#else
    // Runs the left channel on the states of channel 0; the loop below does the same for the right
    // on channel 1.
    upMono (numSamples, inL, outL);
    for (int i = 0; i < numSamples; ++i)
    {
        outR[2 * i] = directPath (up, 1, inR[i]);
        outR[2 * i + 1] = delayedPath (up, 1, inR[i]);
    }
    up.snapToZero();
#endif
}

void KSOverSamplingProcessor::HalfBand::upMono (int numSamples, const float* in, float* out) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = in[i];
        out[2 * i] = directPath (up, 0, x);
        out[2 * i + 1] = delayedPath (up, 0, x);
    }
    up.snapToZero();
}

void KSOverSamplingProcessor::HalfBand::downStereo (int numSamples, const float* inL, const float* inR, float* outL,
                                                    float* outR) noexcept
{
#if defined(__SSE2__)
    {
        Lanes lanes (down);
        float delayL = delayDown[0], delayR = delayDown[1];
        auto input = [inL, inR] (int j) { return _mm_setr_ps (inL[2 * j], inR[2 * j], inL[2 * j + 1], inR[2 * j + 1]); };
        auto output = [outL, outR, &delayL, &delayR] (int j, __m128 y) {
            alignas (16) float v[4];
            _mm_store_ps (v, y);
            // Averages the direct output for this pair with the delayed output of the pair before,
            // then keeps the new delayed output for the next call. A steady input of 1 settles at
            // (1 + 1) * 0.5 = 1. Calls must come in sample order.
            outL[j] = (delayL + v[0]) * 0.5f;
            outR[j] = (delayR + v[1]) * 0.5f;
            delayL = v[2];
            delayR = v[3];
        };
        if (! withSkewedLanes (lanes, [&] (auto& skewed) { skewed.run (numSamples, input, output); }))
            for (int i = 0; i < numSamples; ++i)
                output (i, lanes.run (input (i)));
        // Carries the last delayed output into the next block, so the signal has no break at the
        // border.
        delayDown[0] = delayL;
        delayDown[1] = delayR;
    }
    down.snapToZero();
#else
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* in = channel == 0 ? inL : inR;
        float* out = channel == 0 ? outL : outR;
        float delay = delayDown[channel];
        for (int i = 0; i < numSamples; ++i)
        {
            const float directOut = directPath (down, channel, in[2 * i]);
            out[i] = (delay + directOut) * 0.5f;
            delay = delayedPath (down, channel, in[2 * i + 1]);
        }
        delayDown[channel] = delay;
    }
    down.snapToZero();
#endif
}

void KSOverSamplingProcessor::HalfBand::downMono (int numSamples, const float* in, float* out) noexcept
{
    // Mono uses the states and delay of channel 0, the same ones as the left side in stereo.
    float delay = delayDown[0];
    for (int i = 0; i < numSamples; ++i)
    {
        const float directOut = directPath (down, 0, in[2 * i]);
        out[i] = (delay + directOut) * 0.5f;
        delay = delayedPath (down, 0, in[2 * i + 1]);
    }
    delayDown[0] = delay;
    down.snapToZero();
}

//==============================================================================
// JUCE's maximum-quality widths and stopbands: the first stage twice as
// narrow, each later one 10 dB less deep.
KSOverSamplingProcessor::KSOverSamplingProcessor (AmpProcessor* child)
    : first (0.10f * 0.5f, -90.0f, 0.12f * 0.5f, -75.0f), second (0.10f, -90.0f + 10.0f, 0.12f, -75.0f + 10.0f),
      twiceL ((size_t) (2 * maxBlock)), twiceR ((size_t) (2 * maxBlock)), fourL ((size_t) (4 * maxBlock)),
      fourR ((size_t) (4 * maxBlock))
{
    addChild (child);
    // Given here because setSampleRate passes a rate on only when it differs from the stored one;
    // a first call with the initial rate would otherwise leave the child without the fourfold
    // rate.
    child->setSampleRate (sampleRate * (float) factor);
}

void KSOverSamplingProcessor::processStereo (int numSamples, AudioBlockPair& block)
{
    // The work buffers hold maxBlock input samples at two and four times the rate, so longer
    // blocks are taken in pieces: 700 samples run as 512 and 188.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - done);
        float* left = block.left + done;
        float* right = block.right + done;
        first.upStereo (n, left, right, twiceL.data(), twiceR.data());
        second.upStereo (2 * n, twiceL.data(), twiceR.data(), fourL.data(), fourR.data());
        const int total = factor * n;
        AmpProcessor* child = children.front();
        // The child has the same block limit, so the upsampled piece is split again: 512 samples
        // become 2048 and reach it as four chunks of 512. It works in place, and the down stages
        // read the same buffers.
        for (int start = 0; start < total; start += maxBlock)
        {
            AudioBlockPair chunk { fourL.data() + start, fourR.data() + start };
            child->processStereo (std::min (maxBlock, total - start), chunk);
        }
        // The stages are undone in reverse order, each with its own down filter, and the result
        // replaces the input in the block.
        second.downStereo (2 * n, fourL.data(), fourR.data(), twiceL.data(), twiceR.data());
        first.downStereo (n, twiceL.data(), twiceR.data(), left, right);
    }
}

void KSOverSamplingProcessor::processMono (int numSamples, float* samples)
{
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - done);
        float* x = samples + done;
        first.upMono (n, x, twiceL.data());
        second.upMono (2 * n, twiceL.data(), fourL.data());
        const int total = factor * n;
        AmpProcessor* child = children.front();
        for (int start = 0; start < total; start += maxBlock)
            child->processMono (std::min (maxBlock, total - start), fourL.data() + start);
        second.downMono (2 * n, fourL.data(), twiceL.data());
        first.downMono (n, twiceL.data(), x);
    }
}

void KSOverSamplingProcessor::setSampleRate (float rate)
{
    // Neighbouring float values near 44100 are about 0.004 apart, so any real change of rate
    // passes this test. The half-band filters need no new design, as their widths are relative to
    // the rate.
    if (std::abs (rate - sampleRate) > 1.1920929e-7f)
    {
        sampleRate = rate;
        children.front()->setSampleRate (rate * (float) factor);
    }
    reset();
}

// Clears both filter stages and the child. The work buffers can stay as they are, since each block
// writes them before reading them.
void KSOverSamplingProcessor::reset()
{
    first.reset();
    second.reset();
    children.front()->reset();
}
