#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Decimal logarithms of a block of levels, two at a time in one vector, for
// the level-to-decibel steps of the gain models: a sample's curve lookup
// needs 20 log10 of its level, and the library's call per sample cost more
// than the rest of the model. Within a few units in the last place of
// std::log10 for positive normal values; any other value (zero, negative,
// subnormal, infinite, NaN) takes std::log10 itself.
//
// Threads: any; no state.
namespace AmpLog10
{
    // log(m), m in [sqrt(1/2), sqrt(2)), as 2 atanh (s) with s = (m - 1) / (m + 1):
    // 2 s (1 + s^2 / 3 + s^4 / 5 + ...), |s| < 0.172, nine terms.
    constexpr double seriesCoefficients[9] = { 1.0,        1.0 / 3.0,  1.0 / 5.0,  1.0 / 7.0, 1.0 / 9.0,
                                               1.0 / 11.0, 1.0 / 13.0, 1.0 / 15.0, 1.0 / 17.0 };
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double invLn10 = 0.43429448190325182765;
    constexpr double sqrtHalf = 0.70710678118654752440;

    inline bool isPositiveNormal (double x) noexcept
    {
        return x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308;
    }

    inline double one (double x) noexcept
    {
        if (! isPositiveNormal (x))
            return std::log10 (x);
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        int e = (int) (bits >> 52) - 1023;
        bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
        double m;
        std::memcpy (&m, &bits, sizeof (m));
        if (m > 2.0 * sqrtHalf)
        {
            m *= 0.5;
            ++e;
        }
        const double s = (m - 1.0) / (m + 1.0), z = s * s;
        double p = seriesCoefficients[8];
        for (int k = 7; k >= 0; --k)
            p = p * z + seriesCoefficients[k];
        return ((double) e * ln2 + 2.0 * s * p) * invLn10;
    }

    // out[i] = log10 (in[i]); in and out may be the same.
    inline void block (const double* in, double* out, int n) noexcept
    {
        int i = 0;
#if defined(__SSE2__)
        const __m128d mantissa = _mm_castsi128_pd (_mm_set1_epi64x (0x000FFFFFFFFFFFFFll));
        const __m128d unit = _mm_set1_pd (1.0);
        const __m128d sqrt2 = _mm_set1_pd (2.0 * sqrtHalf);
        const __m128d half = _mm_set1_pd (0.5);
        const __m128d lowest = _mm_set1_pd (2.2250738585072014e-308);
        const __m128d highest = _mm_set1_pd (1.7976931348623157e308);
        const __m128i bias = _mm_set1_epi32 (1023);
        for (; i + 2 <= n; i += 2)
        {
            const __m128d x = _mm_loadu_pd (in + i);
            // NaN fails both comparisons.
            const __m128d normal = _mm_and_pd (_mm_cmpge_pd (x, lowest), _mm_cmple_pd (x, highest));
            if (_mm_movemask_pd (normal) != 3)
            {
                out[i] = one (in[i]);
                out[i + 1] = one (in[i + 1]);
                continue;
            }
            const __m128i exponents = _mm_srli_epi64 (_mm_castpd_si128 (x), 52);
            __m128d e = _mm_cvtepi32_pd (_mm_sub_epi32 (_mm_shuffle_epi32 (exponents, _MM_SHUFFLE (3, 3, 2, 0)), bias));
            __m128d m = _mm_or_pd (_mm_and_pd (x, mantissa), unit);
            const __m128d above = _mm_cmpgt_pd (m, sqrt2);
            m = _mm_or_pd (_mm_and_pd (above, _mm_mul_pd (m, half)), _mm_andnot_pd (above, m));
            e = _mm_add_pd (e, _mm_and_pd (above, unit));
            const __m128d s = _mm_div_pd (_mm_sub_pd (m, unit), _mm_add_pd (m, unit));
            const __m128d z = _mm_mul_pd (s, s);
            __m128d p = _mm_set1_pd (seriesCoefficients[8]);
            for (int k = 7; k >= 0; --k)
                p = _mm_add_pd (_mm_mul_pd (p, z), _mm_set1_pd (seriesCoefficients[k]));
            const __m128d ln = _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (ln2)), _mm_mul_pd (_mm_add_pd (s, s), p));
            _mm_storeu_pd (out + i, _mm_mul_pd (ln, _mm_set1_pd (invLn10)));
        }
#endif
        for (; i < n; ++i)
            out[i] = one (in[i]);
    }
} // namespace AmpLog10
