#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// A triode stage's current over the two wave differences that alone decide
// it: grid less cathode (u) and plate less cathode (w). The tube sees only
// voltage differences, and a common shift of the three incident waves shifts
// every port voltage by the same amount, so the solved current is a function
// of (u, w) for the stage's own port resistances. Tabulated on a regular
// grid, one bilinear look-up replaces the search that the 3-D tables, solved
// for other port resistances, need at every sample.
//
// Threads: tabulated on a worker; read-only afterwards, read by any number
// of audio-thread solvers at once.
class TriodePlane
{
public:
    struct Axis
    {
        double first, step;
        int count;
        double last() const noexcept { return first + step * (count - 1); }
    };

    // current (u, w, i) gives the current at a grid point, false where there
    // is none (those cells are left to the caller's solver). Null when an
    // axis has fewer than two points or shouldStop said so.
    static std::unique_ptr<TriodePlane> tabulate (Axis u, Axis w,
                                                  const std::function<bool (double u, double w, double& i)>& current,
                                                  const std::function<bool()>& shouldStop = {});

    // The current at (u, w); false outside the grid (its outer edges
    // included) and in cells with a corner that had no current.
#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    bool lookUp (double u, double w, double& current) const noexcept
    {
        const double x = (u - u0) * invDu, y = (w - w0) * invDw;
        // Also false for NaN: every comparison fails.
        if (! (x > 0.0 && x < lastU && y > 0.0 && y < lastW))
            return false;
        const int i = (int) x, j = (int) y;
        const double fx = x - (double) i, fy = y - (double) j;
        const float* p = values.data() + (size_t) i * (size_t) nw + (size_t) j;
        const double low = (double) p[0] + fy * ((double) p[1] - (double) p[0]);
        const double high = (double) p[nw] + fy * ((double) p[nw + 1] - (double) p[nw]);
        current = low + fx * (high - low);
        return current == current;
    }

    // lookUp for two points at once (the lanes of u and w): the same
    // operations lane by lane, so each current is the one lookUp gives;
    // false, and current unset, unless both points lie on the plane.
#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    bool lookUpPair (__m128d u, __m128d w, __m128d& current) const noexcept
    {
        const __m128d x = _mm_mul_pd (_mm_sub_pd (u, _mm_set1_pd (u0)), _mm_set1_pd (invDu));
        const __m128d y = _mm_mul_pd (_mm_sub_pd (w, _mm_set1_pd (w0)), _mm_set1_pd (invDw));
        const __m128d zero = _mm_setzero_pd();
        const __m128d inside = _mm_and_pd (_mm_and_pd (_mm_cmpgt_pd (x, zero), _mm_cmplt_pd (x, _mm_set1_pd (lastU))),
                                           _mm_and_pd (_mm_cmpgt_pd (y, zero), _mm_cmplt_pd (y, _mm_set1_pd (lastW))));
        if (_mm_movemask_pd (inside) != 3)
            return false;
        const __m128i i = _mm_cvttpd_epi32 (x), j = _mm_cvttpd_epi32 (y);
        const __m128d fx = _mm_sub_pd (x, _mm_cvtepi32_pd (i)), fy = _mm_sub_pd (y, _mm_cvtepi32_pd (j));
        const float* p0 = values.data() + (size_t) _mm_cvtsi128_si32 (i) * (size_t) nw + (size_t) _mm_cvtsi128_si32 (j);
        const float* p1 = values.data() + (size_t) _mm_cvtsi128_si32 (_mm_srli_si128 (i, 4)) * (size_t) nw
                          + (size_t) _mm_cvtsi128_si32 (_mm_srli_si128 (j, 4));
        // Each point's two neighbours along w, then the row above: a pair of
        // floats apiece, widened together.
        auto pair = [] (const float* q) {
            double d;
            std::memcpy (&d, q, sizeof d);
            return _mm_cvtps_pd (_mm_castpd_ps (_mm_set_sd (d)));
        };
        const __m128d near0 = pair (p0), near1 = pair (p1), far0 = pair (p0 + nw), far1 = pair (p1 + nw);
        const __m128d a = _mm_unpacklo_pd (near0, near1), b = _mm_unpackhi_pd (near0, near1);
        const __m128d c = _mm_unpacklo_pd (far0, far1), d = _mm_unpackhi_pd (far0, far1);
        const __m128d low = _mm_add_pd (a, _mm_mul_pd (fy, _mm_sub_pd (b, a)));
        const __m128d high = _mm_add_pd (c, _mm_mul_pd (fy, _mm_sub_pd (d, c)));
        current = _mm_add_pd (low, _mm_mul_pd (fx, _mm_sub_pd (high, low)));
        return _mm_movemask_pd (_mm_cmpord_pd (current, current)) == 3;
    }

    // The values' size, and one read per cache line of bytes [from, to) of
    // them (what a stage about to play would fetch), summed so none is left out.
    size_t bytes() const noexcept { return values.size() * sizeof (float); }
    float touch (size_t from, size_t to) const noexcept;

    // What a look-up reads, for look-ups of several planes side by side.
    struct Grid
    {
        double u0, w0, invDu, invDw, lastU, lastW;
        int nw;
        const float* values;
    };
    Grid grid() const noexcept { return { u0, w0, invDu, invDw, lastU, lastW, nw, values.data() }; }

    const Axis& uAxis() const noexcept { return u; }
    const Axis& wAxis() const noexcept { return w; }

private:
    TriodePlane (Axis uAxis, Axis wAxis);

    Axis u, w;
    double u0, w0, invDu, invDw, lastU, lastW;
    int nw;
    std::vector<float> values; // u slowest; NaN where there was no current
};
