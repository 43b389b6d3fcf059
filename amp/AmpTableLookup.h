#pragma once

#include "fx/UniformTable1D.h"

#include <emmintrin.h>

#include <cmath>

// UniformTable1D's lookups inlined into the per-sample loops of the amp's
// curves, giving bit for bit what the table's own calls give: the call and
// its floor (a library call on the base instruction set) cost more than the
// interpolation. The cell comes from truncation, which is the floor
// wherever it is not clamped anyway.
namespace AmpTableLookup
{
    [[gnu::always_inline]] inline double cellValue (const UniformTable1D& t, int i, double x) noexcept
    {
        const double xi = t.x0 + i * t.step;
        return ((xi + t.step - x) * t.values[(size_t) i] + (x - xi) * t.values[(size_t) i + 1]) * t.invStep;
    }

    // UniformTable1D::interpolate.
    [[gnu::always_inline]] inline double interpolate (const UniformTable1D& t, double x) noexcept
    {
        const int n = (int) t.values.size();
        if (n < 2)
            return n == 1 ? t.values[0] : 0.0;
        if (! std::isfinite (x))
            return t.values[0];
        const double v = (x - t.x0) * t.invStep;
        const int i = v < 0.0 ? 0 : (v >= (double) (n - 2) ? n - 2 : (int) v);
        return cellValue (t, i, x);
    }

    // UniformTable1D::interpolateHeld.
    [[gnu::always_inline]] inline double interpolateHeld (const UniformTable1D& t, double x) noexcept
    {
        const int n = (int) t.values.size();
        if (n < 2)
            return n == 1 ? t.values[0] : 0.0;
        if (! std::isfinite (x))
            return t.values[0];
        const double v = (x - t.x0) * t.invStep;
        if (v >= (double) (n - 1))
            return t.values[(size_t) n - 1];
        return cellValue (t, v < 0.0 ? 0 : (int) v, x);
    }

    // interpolate at two points, each in its own table (of at least two
    // entries), lane by lane as interpolate has it; false, and nothing set,
    // where a point is not finite.
    [[gnu::always_inline]] inline bool interpolatePair (const UniformTable1D& a, const UniformTable1D& b, __m128d x,
                                                        __m128d& y) noexcept
    {
        // Infinite or NaN: x - x fails to be 0.
        if (_mm_movemask_pd (_mm_cmpeq_pd (_mm_sub_pd (x, x), _mm_setzero_pd())) != 3)
            return false;
        const __m128d x0 = _mm_set_pd (b.x0, a.x0), step = _mm_set_pd (b.step, a.step);
        const __m128d invStep = _mm_set_pd (b.invStep, a.invStep);
        const __m128d lastCell = _mm_set_pd ((double) ((int) b.values.size() - 2), (double) ((int) a.values.size() - 2));
        const __m128d v = _mm_mul_pd (_mm_sub_pd (x, x0), invStep);
        const __m128i cell = _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (v, _mm_setzero_pd()), lastCell));
        const __m128d xi = _mm_add_pd (x0, _mm_mul_pd (_mm_cvtepi32_pd (cell), step));
        const __m128d pa = _mm_loadu_pd (a.values.data() + _mm_cvtsi128_si32 (cell));
        const __m128d pb = _mm_loadu_pd (b.values.data() + _mm_cvtsi128_si32 (_mm_srli_si128 (cell, 4)));
        const __m128d v0 = _mm_unpacklo_pd (pa, pb), v1 = _mm_unpackhi_pd (pa, pb);
        y = _mm_mul_pd (_mm_add_pd (_mm_mul_pd (_mm_sub_pd (_mm_add_pd (xi, step), x), v0), _mm_mul_pd (_mm_sub_pd (x, xi), v1)),
                        invStep);
        return true;
    }
}
