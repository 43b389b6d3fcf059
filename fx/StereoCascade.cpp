#include "fx/StereoCascade.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(ZUNO_DSP_PAIRS_AVX)
 #include <immintrin.h>
#endif

namespace
{
    bool haveAvxAndFma() noexcept
    {
#if defined(ZUNO_DSP_PAIRS_AVX)
        static const bool has = __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
        return has;
#else
        return false;
#endif
    }
}

bool StereoCascade::addDirectFormI (RBJBiquad& left, RBJBiquad& right) noexcept
{
    if (numStages >= maxStages || numFilters >= maxFilters)
        return false;
    auto& s = stages[(size_t) numStages];
    const RBJBiquad* lr[2] = { &left, &right };
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& b = *lr[ch];
        s.b0[ch] = b.b0;
        s.b1[ch] = b.b1;
        s.b2[ch] = b.b2;
        s.a1[ch] = b.a1;
        s.a2[ch] = b.a2;
        s.s0[ch] = b.x1;
        s.s1[ch] = b.x2;
        s.s2[ch] = b.y1;
        s.s3[ch] = b.y2;
    }
    s.kind = directFormI;
    s.roundAfter = true;
    homes[(size_t) numFilters] = { { &left, &right }, {}, numStages, 1 };
    ++numStages;
    ++numFilters;
    return true;
}

bool StereoCascade::addDirectFormII (const Dsp::StageView& v) noexcept
{
    if (numStages + v.numStages > maxStages || numFilters >= maxFilters)
        return false;
    for (int k = 0; k < v.numStages; ++k)
    {
        auto& s = stages[(size_t) (numStages + k)];
        const auto& c = v.stages[k];
        for (int ch = 0; ch < 2; ++ch)
        {
            s.b0[ch] = c.b0;
            s.b1[ch] = c.b1;
            s.b2[ch] = c.b2;
            s.a1[ch] = c.a1;
            s.a2[ch] = c.a2;
            s.s0[ch] = v.delay1[ch][k];
            s.s1[ch] = v.delay2[ch][k];
            s.s2[ch] = v.offset[ch] != nullptr ? *v.offset[ch] : 0.0;
            s.s3[ch] = 0.0;
        }
        s.kind = k == 0 && v.offset[0] != nullptr ? directFormIIWithOffset : directFormII;
        s.roundAfter = k == v.numStages - 1;
    }
    homes[(size_t) numFilters] = { { nullptr, nullptr }, v, numStages, v.numStages };
    numStages += v.numStages;
    ++numFilters;
    return true;
}

void StereoCascade::processAndClear (int n, float* left, float* right) noexcept
{
    if (numFilters == 0)
        return;
    if (n > 0 && numStages > 0)
    {
#if defined(__SSE2__)
        if (wideVectors && haveAvxAndFma())
            runPairs (n, left, right);
        else
            runSkewed (n, left, right);
#else
        for (int i = 0; i < n; ++i)
        {
            const double flip = (i % 2 == 0) ? -1.0 : 1.0;
            float* io[2] = { left + i, right + i };
            for (int ch = 0; ch < 2; ++ch)
            {
                double x = (double) *io[ch];
                for (int k = 0; k < numStages; ++k)
                {
                    auto& s = stages[(size_t) k];
                    if (s.kind == directFormI)
                    {
                        const double y = s.b0[ch] * x + s.b1[ch] * s.s0[ch] + s.b2[ch] * s.s1[ch] - s.a1[ch] * s.s2[ch]
                            - s.a2[ch] * s.s3[ch];
                        s.s1[ch] = s.s0[ch];
                        s.s0[ch] = x;
                        s.s3[ch] = s.s2[ch];
                        s.s2[ch] = y;
                        x = y;
                    }
                    else
                    {
                        double w = x - s.a1[ch] * s.s0[ch] - s.a2[ch] * s.s1[ch];
                        if (s.kind == directFormIIWithOffset)
                            w = w + s.s2[ch] * flip;
                        x = s.b0[ch] * w + s.b1[ch] * s.s0[ch] + s.b2[ch] * s.s1[ch];
                        s.s1[ch] = s.s0[ch];
                        s.s0[ch] = w;
                    }
                    if (s.roundAfter)
                        x = (double) (float) x;
                }
                *io[ch] = (float) x;
            }
        }
#endif
    }
    writeBack (n);
}

#if defined(__SSE2__)
// Stage k works on sample t - k in step t: within a step no stage waits for
// another (stage k takes what stage k - 1 gave in the step before), so the
// steps' work overlaps and only each section's own recursion is a chain.
// Steps 0 .. K - 2 fill the pipe, the last K - 1 empty it. What a stage
// gives and what it keeps of its past live in rings of four samples, so a
// stage stores two values a sample instead of shifting its state.
void StereoCascade::runSkewed (int n, float* left, float* right) noexcept
{
    const int last = numStages - 1;
    // passed[k + 1][s & 3]: what stage k gave for sample s (rounded where a
    // filter ends); passed[0]: the input. kept[k][s & 3]: stage k's own past
    // (its output in direct form I, its w in direct form II).
    alignas (16) double passed[maxStages + 1][4][2];
    alignas (16) double kept[maxStages][4][2];
    // Sample s uses the stored offset times (-1)^(s + 1): [0] for even s, [1] for odd.
    alignas (16) double offsets[maxStages][2][2];

    auto put = [] (double (&slot)[2], const double (&v)[2]) {
        slot[0] = v[0];
        slot[1] = v[1];
    };
    for (int k = 0; k <= last; ++k)
    {
        const auto& st = stages[(size_t) k];
        if (st.kind == directFormI)
        {
            put (passed[k][3], st.s0); // x1: sample -1
            put (passed[k][2], st.s1); // x2: sample -2
            put (kept[k][3], st.s2);   // y1
            put (kept[k][2], st.s3);   // y2
        }
        else
        {
            put (kept[k][3], st.s0); // delay1
            put (kept[k][2], st.s1); // delay2
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            offsets[k][0][ch] = -st.s2[ch];
            offsets[k][1][ch] = st.s2[ch];
        }
    }

    auto step = [&] (int t, int from, int to) {
        for (int k = from; k <= to; ++k)
        {
            const auto& s = stages[(size_t) k];
            const int sample = t - k;
            const int now = sample & 3, back1 = (sample - 1) & 3, back2 = (sample - 2) & 3;
            const __m128d x = _mm_load_pd (passed[k][now]);
            const __m128d h1 = _mm_load_pd (kept[k][back1]), h2 = _mm_load_pd (kept[k][back2]);
            __m128d y;
            if (s.kind == directFormI)
            {
                // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, in RBJBiquad::processSample's order.
                const __m128d x1 = _mm_load_pd (passed[k][back1]), x2 = _mm_load_pd (passed[k][back2]);
                y = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_load_pd (s.b0), x),
                                                                    _mm_mul_pd (_mm_load_pd (s.b1), x1)),
                                                        _mm_mul_pd (_mm_load_pd (s.b2), x2)),
                                            _mm_mul_pd (_mm_load_pd (s.a1), h1)),
                                _mm_mul_pd (_mm_load_pd (s.a2), h2));
                _mm_store_pd (kept[k][now], y);
            }
            else
            {
                // w = x - a1 d1 - a2 d2 (+ offset), y = b0 w + b1 d1 + b2 d2, as the designs run it.
                __m128d w = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (_mm_load_pd (s.a1), h1)),
                                        _mm_mul_pd (_mm_load_pd (s.a2), h2));
                if (s.kind == directFormIIWithOffset)
                    w = _mm_add_pd (w, _mm_load_pd (offsets[k][sample & 1]));
                y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_load_pd (s.b0), w), _mm_mul_pd (_mm_load_pd (s.b1), h1)),
                                _mm_mul_pd (_mm_load_pd (s.b2), h2));
                _mm_store_pd (kept[k][now], w);
            }
            if (s.roundAfter)
                y = _mm_cvtps_pd (_mm_cvtpd_ps (y));
            _mm_store_pd (passed[k + 1][now], y);
        }
    };

    auto input = [&] (int t) {
        _mm_store_pd (passed[0][t & 3],
                      _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + t), _mm_load_ss (right + t))));
    };
    auto output = [&] (int sample) {
        const __m128 y = _mm_cvtpd_ps (_mm_load_pd (passed[last + 1][sample & 3]));
        _mm_store_ss (left + sample, y);
        _mm_store_ss (right + sample, _mm_shuffle_ps (y, y, 1));
    };

    const int fill = std::min (last, n); // steps with the pipe not yet full
    int t = 0;
    for (; t < fill; ++t)
    {
        input (t);
        step (t, 0, t);
    }
    for (; t < n; ++t)
    {
        input (t);
        step (t, 0, last);
        output (t - last);
    }
    for (; t < n + last; ++t)
    {
        step (t, std::max (0, t - n + 1), std::min (last, t));
        if (t - last >= 0)
            output (t - last);
    }

    // The state each stage ends with.
    auto take = [] (double (&v)[2], const double (&slot)[2]) {
        v[0] = slot[0];
        v[1] = slot[1];
    };
    for (int k = 0; k <= last; ++k)
    {
        auto& st = stages[(size_t) k];
        if (st.kind == directFormI)
        {
            take (st.s0, passed[k][(n - 1) & 3]);
            take (st.s1, passed[k][(n - 2) & 3]);
            take (st.s2, kept[k][(n - 1) & 3]);
            take (st.s3, kept[k][(n - 2) & 3]);
        }
        else
        {
            take (st.s0, kept[k][(n - 1) & 3]);
            take (st.s1, kept[k][(n - 2) & 3]);
        }
    }
}
#endif

#if defined(ZUNO_DSP_PAIRS_AVX)
 #define ZUNO_CASCADE_TARGET __attribute__ ((target ("avx,fma")))

// Rows are written and read whole: a load that spans a narrower store waits
// for that store to retire, which would hold each step up until the one
// before has finished.

// Steps t to t + lag - 1 of a pair at once: each takes what was given
// before step t, the coefficients are loaded once and each step after the
// first takes the state from registers.
template <int kind>
ZUNO_CASCADE_TARGET inline void StereoCascade::runPairSteps (Pair& p, int t) noexcept
{
    constexpr int mask = ring - 1;
    const __m256d a1 = _mm256_load_pd (p.a1), a2 = _mm256_load_pd (p.a2);
    const __m256d b0 = _mm256_load_pd (p.b0), b1 = _mm256_load_pd (p.b1), b2 = _mm256_load_pd (p.b2);
    __m256d h1 = _mm256_load_pd (p.kept[(t - 1) & mask]), h2 = _mm256_load_pd (p.kept[(t - 2) & mask]);
    __m256d i1, i2;
    if constexpr (kind == formI)
    {
        i1 = _mm256_load_pd (p.in[(t - 1) & mask]);
        i2 = _mm256_load_pd (p.in[(t - 2) & mask]);
    }
    for (int u = 0; u < lag; ++u)
    {
        const int now = (t + u) & mask, given = (t + u - lag) & mask;
        const __m256d x =
            _mm256_permute2f128_pd (_mm256_load_pd (p.source[given]), _mm256_load_pd (p.out[given]), 0x21);
        const __m256d back = _mm256_fmadd_pd (a2, h2, _mm256_mul_pd (a1, h1));
        __m256d y;
        if constexpr (kind == formI)
        {
            y = _mm256_sub_pd (_mm256_fmadd_pd (b0, x, _mm256_fmadd_pd (b1, i1, _mm256_mul_pd (b2, i2))), back);
            _mm256_store_pd (p.in[now], x);
            _mm256_store_pd (p.kept[now], y);
            i2 = i1;
            i1 = x;
            h2 = h1;
            h1 = y;
        }
        else
        {
            __m256d w = _mm256_sub_pd (x, back);
            if constexpr (kind == formIIWithOffset)
                w = _mm256_add_pd (w, _mm256_load_pd (p.offset[(t + u) & 1]));
            y = _mm256_fmadd_pd (b0, w, _mm256_fmadd_pd (b1, h1, _mm256_mul_pd (b2, h2)));
            _mm256_store_pd (p.kept[now], w);
            h2 = h1;
            h1 = w;
        }
        _mm256_store_pd (p.out[now], y);
    }
}

// Puts two values in the lanes of a row that belong to one section of its pair.
ZUNO_CASCADE_TARGET static inline void putLanes (double (&row)[4], int half, const double (&value)[2]) noexcept
{
    const __m256d v = _mm256_castpd128_pd256 (_mm_loadu_pd (value));
    const __m256d r = _mm256_load_pd (row);
    _mm256_store_pd (row, half == 0 ? _mm256_permute2f128_pd (v, r, 0x30) : _mm256_permute2f128_pd (r, v, 0x20));
}

// The skewed kernel with two sections in each AVX vector: section j works on
// sample t - j lag in step t; sections 2p and 2p + 1 share pair p. Within a
// step no pair waits for another, and what a pair waits for of its own past
// was made `lag` steps before, so the steps overlap. Sections pair up when
// they are of one form; a section left over pairs with a pass-through
// (b0 = 1, the rest 0, which gives its input back exactly).
ZUNO_CASCADE_TARGET void StereoCascade::runPairs (int n, float* left, float* right) noexcept
{
    constexpr int mask = ring - 1;
    // An even lag keeps both sections' samples at the step's parity (the
    // offsets); the rings hold what the first section leaves after its last
    // sample (lag steps of them) besides its last two samples.
    static_assert (lag % 2 == 0 && ring >= lag + 2 && (ring & mask) == 0, "rings and lag do not fit");

    numPairs = 0;
    groupSizes.fill (0);
    for (int k = 0; k < numStages;)
    {
        const bool first = stages[(size_t) k].kind == directFormI;
        const bool twin = k + 1 < numStages && (stages[(size_t) k + 1].kind == directFormI) == first;
        const int index = numPairs++;
        auto& p = pairs[(size_t) index];
        p.stage[0] = k;
        p.stage[1] = twin ? k + 1 : -1;
        k += twin ? 2 : 1;
        bool offsets = false;
        for (int half = 0; half < 2; ++half)
        {
            const Stage* st = p.stage[half] >= 0 ? &stages[(size_t) p.stage[half]] : nullptr;
            for (int ch = 0; ch < 2; ++ch)
            {
                const int lane = 2 * half + ch;
                p.b0[lane] = st != nullptr ? st->b0[ch] : 1.0;
                p.b1[lane] = st != nullptr ? st->b1[ch] : 0.0;
                p.b2[lane] = st != nullptr ? st->b2[ch] : 0.0;
                p.a1[lane] = st != nullptr ? st->a1[ch] : 0.0;
                p.a2[lane] = st != nullptr ? st->a2[ch] : 0.0;
                // Sample q uses the stored offset times (-1)^(q + 1); an even
                // lag keeps both sections' samples at the step's parity.
                const bool hasOffset = st != nullptr && st->kind == directFormIIWithOffset;
                offsets = offsets || hasOffset;
                p.offset[0][lane] = hasOffset ? -st->s2[ch] : 0.0;
                p.offset[1][lane] = hasOffset ? st->s2[ch] : 0.0;
                p.startIn[half][0][ch] = st != nullptr && first ? st->s0[ch] : 0.0;
                p.startIn[half][1][ch] = st != nullptr && first ? st->s1[ch] : 0.0;
                p.startKept[half][0][ch] = st == nullptr ? 0.0 : (first ? st->s2[ch] : st->s0[ch]);
                p.startKept[half][1][ch] = st == nullptr ? 0.0 : (first ? st->s3[ch] : st->s1[ch]);
            }
        }
        p.kind = first ? formI : (offsets ? formIIWithOffset : formII);
        p.source = index == 0 ? inputRows : pairs[(size_t) index - 1].out;
        groups[(size_t) p.kind][(size_t) groupSizes[(size_t) p.kind]++] = &p;
    }

    // Every pair runs in every step: before a section starts and after it
    // ends its lanes run on whatever is there. Its state goes in place when
    // it starts (section j at step j lag) and is taken when it has had its
    // last sample, before the rings wrap over it.
    const int pairCount = numPairs, sections = 2 * pairCount, delay = (sections - 1) * lag;
    const int steps = (n + delay + lag - 1) / lag * lag;
    int started = 0, ended = 0;
    for (int t = 0; t < steps; t += lag)
    {
        if (started < sections && started * lag == t)
        {
            auto& p = pairs[(size_t) (started / 2)];
            const int half = started % 2;
            for (int back = 0; back < 2; ++back)
            {
                putLanes (p.in[(t - 1 - back) & mask], half, p.startIn[half][back]);
                putLanes (p.kept[(t - 1 - back) & mask], half, p.startKept[half][back]);
            }
            ++started;
        }
        for (int u = 0; u < lag && t + u < n; ++u)
        {
            const __m128d lr = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + t + u), _mm_load_ss (right + t + u)));
            _mm256_store_pd (inputRows[(t + u - lag) & mask],
                             _mm256_insertf128_pd (_mm256_castpd128_pd256 (lr), lr, 1));
        }
        // (Plain loops: a lambda here would not carry the target.)
        for (int i = 0; i < groupSizes[formI]; ++i)
            runPairSteps<formI> (*groups[formI][(size_t) i], t);
        for (int i = 0; i < groupSizes[formII]; ++i)
            runPairSteps<formII> (*groups[formII][(size_t) i], t);
        for (int i = 0; i < groupSizes[formIIWithOffset]; ++i)
            runPairSteps<formIIWithOffset> (*groups[formIIWithOffset][(size_t) i], t);
        for (int u = 0; u < lag; ++u)
        {
            const int q = t + u - delay;
            if (q < 0 || q >= n)
                continue;
            const auto& last = pairs[(size_t) pairCount - 1];
            const __m128 y = _mm_cvtpd_ps (_mm256_extractf128_pd (_mm256_load_pd (last.out[(t + u) & mask]), 1));
            _mm_store_ss (left + q, y);
            _mm_store_ss (right + q, _mm_shuffle_ps (y, y, 1));
        }
        // Section j has its last sample in step j lag + n - 1.
        while (ended < sections && ended * lag + n - 1 < t + lag)
        {
            const auto& p = pairs[(size_t) (ended / 2)];
            const int half = ended % 2, last = ended * lag + n - 1;
            if (p.stage[half] >= 0)
            {
                auto& st = stages[(size_t) p.stage[half]];
                const int minus1 = last & mask, minus2 = (last - 1) & mask;
                for (int ch = 0; ch < 2; ++ch)
                {
                    const int lane = 2 * half + ch;
                    if (p.kind == formI)
                    {
                        st.s0[ch] = p.in[minus1][lane];
                        st.s1[ch] = p.in[minus2][lane];
                        st.s2[ch] = p.kept[minus1][lane];
                        st.s3[ch] = p.kept[minus2][lane];
                    }
                    else
                    {
                        st.s0[ch] = p.kept[minus1][lane];
                        st.s1[ch] = p.kept[minus2][lane];
                    }
                }
            }
            ++ended;
        }
    }
}
#else
void StereoCascade::runPairs (int n, float* left, float* right) noexcept { runSkewed (n, left, right); }
#endif

void StereoCascade::writeBack (int n) noexcept
{
    for (int f = 0; f < numFilters; ++f)
    {
        const auto& h = homes[(size_t) f];
        if (h.sections[0] != nullptr)
        {
            const auto& s = stages[(size_t) h.firstStage];
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& b = *h.sections[ch];
                b.x1 = s.s0[ch];
                b.x2 = s.s1[ch];
                b.y1 = s.s2[ch];
                b.y2 = s.s3[ch];
            }
            continue;
        }
        for (int k = 0; k < h.numStages; ++k)
        {
            const auto& s = stages[(size_t) (h.firstStage + k)];
            for (int ch = 0; ch < 2; ++ch)
            {
                h.view.delay1[ch][k] = s.s0[ch];
                h.view.delay2[ch][k] = s.s1[ch];
            }
        }
        // The offset flipped once per sample, also in a design without stages.
        if (n % 2 != 0 && h.view.offset[0] != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                *h.view.offset[ch] = -*h.view.offset[ch];
    }
    numStages = numFilters = 0;
}
