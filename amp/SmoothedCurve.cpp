/*
 * Shapes a signal by a tabulated curve so that each output is the mean of the curve between the
 * last input and the present one, which reduces aliasing. The constructor samples the law and sums
 * its integral; next() and process() divide the difference of two integrals by the difference of
 * the inputs. Memory carries the last input and its integral from sample to sample, so each signal
 * stream needs its own; rest() sets it for a held input. With AVX2, process() hands over to
 * processQuadruples(), which uses the same formulas on four samples at once.
 */
#include "amp/SmoothedCurve.h"

#include "amp/AmpLanes.h"
#include "amp/CacheLineTouch.h"

#include <algorithm>
#include <cmath>

#if defined(ZUNO_AMP_LANES_AVX)
 #include <immintrin.h>
#endif

SmoothedCurve::SmoothedCurve (float (*law) (float), double low, double high, int numCells)
    : lowest (low), step ((high - low) / numCells), cells (numCells)
{
    // The law gives floats, so a cell's float values are exact.
    std::vector<float> values ((size_t) numCells + 1);
    for (int k = 0; k <= cells; ++k)
        values[(size_t) k] = law ((float) (lowest + k * step));
    // Rounded up: with 16 cells to a group, 40 cells make 3 groups and the last holds 8.
    const int numGroups = (cells + groupCells - 1) >> groupShift;
    groups.resize ((size_t) numGroups);
    table.reserve ((size_t) cells);
    double sum = 0.0;
    for (int g = 0; g < numGroups; ++g)
    {
        const int first = g << groupShift, last = std::min (cells, first + groupCells);
        const double v0 = (double) values[(size_t) first], v1 = (double) values[(size_t) last];
        // A short last group is never merged, because a merged record is read as groupCells wide.
        bool straight = last - first == groupCells;
        for (int k = first + 1; straight && k < last; ++k)
        {
            const double v = (double) values[(size_t) k];
            const double onLine = v0 + (v1 - v0) * (double) (k - first) / (double) groupCells;
            // The line is held to two float steps at the largest of the three magnitudes: for
            // values from 1 to 2 that is 2 x 2^-23, about 2.4e-7. The floor of 1e-30 keeps ilogb()
            // away from zero.
            const double ulp = std::ldexp (1.0, std::ilogb (std::max ({ std::abs (v0), std::abs (v1), std::abs (v), 1.0e-30 })) - 23);
            straight = std::abs (v - onLine) <= 2.0 * ulp;
        }
        // The low bit tells cellAt() how to read the group and the rest is its first record: at
        // table size 5 the entry is 10 for a merged group and 11 for one with a record for each
        // cell.
        groups[(size_t) g] = (int) table.size() * 2 + (straight ? 0 : 1);
        if (straight)
        {
            table.push_back ({ sum, (float) v0, (float) v1 });
            sum += 0.5 * step * groupCells * (v0 + v1);
            continue;
        }
        for (int k = first; k < last; ++k)
        {
            table.push_back ({ sum, values[(size_t) k], values[(size_t) k + 1] });
            // The trapezoid is the exact integral of the straight line through the cell, so
            // integral() joins up from one cell to the next.
            sum += 0.5 * step * ((double) values[(size_t) k] + (double) values[(size_t) k + 1]);
        }
    }
    table.shrink_to_fit();
    wholeIntegral = sum;
    firstValue = (double) values.front();
    lastValue = (double) values.back();
    // Beyond the table the curve goes on along the lines of its first and last cells.
    slopeBelow = ((double) values[1] - firstValue) / step;
    slopeAbove = (lastValue - (double) values[(size_t) cells - 1]) / step;
}

// Needs 0 <= position < cells, which the callers test first. t is the fraction of the record
// already passed and width its length in cells. With 16 cells to a group, position 37.25 lies in
// group 2: a fine group gives t = 0.25 in its record 5, a merged one t = 5.25 / 16.
const SmoothedCurve::Cell& SmoothedCurve::cellAt (double position, double& t, double& width) const noexcept
{
    const int k = (int) position;
    const int g = k >> groupShift;
    const int entry = groups[(size_t) g];
    if ((entry & 1) != 0)
    {
        t = position - (double) k;
        width = 1.0;
        return table[(size_t) ((entry >> 1) + (k & (groupCells - 1)))];
    }
    t = (position - (double) (g << groupShift)) * (1.0 / groupCells);
    width = (double) groupCells;
    return table[(size_t) (entry >> 1)];
}

double SmoothedCurve::curve (double x) const noexcept
{
    const double position = (x - lowest) / step;
    // Written as a negation so that a NaN ends up here and not in the conversion to int in
    // cellAt().
    if (! (position > 0.0))
        return firstValue + slopeBelow * (x - lowest);
    if (position >= (double) cells)
        return lastValue + slopeAbove * (x - (lowest + cells * step));
    double t, width;
    const auto& c = cellAt (position, t, width);
    return (double) c.value + t * ((double) c.nextValue - (double) c.value);
}

double SmoothedCurve::integral (double x) const noexcept
{
    const double position = (x - lowest) / step;
    if (! (position > 0.0))
    {
        const double d = x - lowest;
        return firstValue * d + 0.5 * slopeBelow * d * d;
    }
    if (position >= (double) cells)
    {
        const double d = x - (lowest + cells * step);
        return wholeIntegral + lastValue * d + 0.5 * slopeAbove * d * d;
    }
    double t, width;
    const auto& c = cellAt (position, t, width);
    const double v0 = (double) c.value, v1 = (double) c.nextValue;
    // Area under the line from the record's start to x. With step 0.5, width 1, values 1 and 3 and
    // t = 0.5 it is 0.5 x 0.5 x 1.5 = 0.375.
    return c.integralAt + step * width * t * (v0 + 0.5 * t * (v1 - v0));
}

float SmoothedCurve::next (float x, Memory& memory) const noexcept
{
    // A NaN or infinity counts as 0, since in memory it would spoil the next sample too.
    const double in = std::isfinite (x) ? (double) x : 0.0;
    const double F = integral (in);
    const double dx = in - memory.input;
    // For the curve y = 2x, F is x squared apart from a constant, so going from 1 to 3 gives 8 / 2
    // = 4, the value at the midpoint. For steps of 1e-4 or less the division would magnify the
    // rounding error in the difference of two near-equal integrals, so the curve is read at the
    // midpoint instead.
    const double y = std::abs (dx) > 1.0e-4 ? (F - memory.integralAt) / dx : curve (0.5 * (in + memory.input));
    memory.input = in;
    memory.integralAt = F;
    return (float) y;
}

void SmoothedCurve::process (const float* in, float* out, int numSamples, Memory& memory) const noexcept
{
#if defined(ZUNO_AMP_LANES_AVX)
    if (AmpLanes::haveAvx2())
    {
        processQuadruples (in, out, numSamples, memory);
        return;
    }
#endif
    // Works in stretches of bounded size on the stack. A stretch is read in full before its
    // outputs are written, so out may be the same buffer as in.
    double inputs[stretch], integrals[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);
        // No read here waits for another.
        for (int i = 0; i < n; ++i)
        {
            const float x = in[start + i];
            inputs[i] = std::isfinite (x) ? (double) x : 0.0;
            integrals[i] = integral (inputs[i]);
        }
        for (int i = 0; i < n; ++i)
        {
            const double dx = inputs[i] - memory.input;
            const double y = std::abs (dx) > 1.0e-4 ? (integrals[i] - memory.integralAt) / dx
                                                    : curve (0.5 * (inputs[i] + memory.input));
            memory.input = inputs[i];
            memory.integralAt = integrals[i];
            out[start + i] = (float) y;
        }
    }
}

// Sets the memory as if x had been held, so that a next sample equal to x gives the same output by
// the midpoint rule. x has to be finite, as it goes into the memory as it is.
float SmoothedCurve::rest (float x, Memory& memory) const noexcept
{
    memory.input = (double) x;
    memory.integralAt = integral ((double) x);
    return (float) curve ((double) x);
}

// from and to are byte offsets over the index and the table taken as one run, index first. With
// 400 bytes of index, 300 to 500 reaches bytes 0 to 100 of the table.
float SmoothedCurve::touch (size_t from, size_t to) const noexcept
{
    const size_t indexBytes = groups.size() * sizeof (int);
    float sum = touchCacheLines (groups.data(), indexBytes, from, to);
    if (to > indexBytes)
        sum += touchCacheLines (table.data(), table.size() * sizeof (Cell), std::max (from, indexBytes) - indexBytes,
                                to - indexBytes);
    return sum;
}

//==============================================================================
#if defined(ZUNO_AMP_LANES_AVX)
namespace SmoothedCurveDetail
{
    // What a look-up needs of the curve, in vectors.
    struct CurveLanes
    {
        __m256d lowest, step, cells, firstValue, lastValue, slopeBelow, slopeAbove, halfSlopeBelow, halfSlopeAbove,
            top, wholeIntegral;
    };

    // The cells of four positions inside [0, cells): each one's integral at
    // its start, its values at both ends, t and its width (cellAt's).
    struct CurveCells
    {
        __m256d integralAt, value, nextValue, t, width;
    };

    // The same look-up as cellAt(), with 4, 15 and 16 written out: they must agree with groupShift
    // and groupCells. Callers put 0 into lanes outside the table, so that each index stays within
    // it.
    template <class Cell>
    ZUNO_AMP_AVX2 inline CurveCells cellsAt (__m256d position, const int* groups, const Cell* table) noexcept
    {
        const __m128i k = _mm256_cvttpd_epi32 (position);
        const __m128i g = _mm_srai_epi32 (k, 4);
        const __m128i entry = _mm_i32gather_epi32 (groups, g, 4);
        const __m128i fine = _mm_cmpeq_epi32 (_mm_and_si128 (entry, _mm_set1_epi32 (1)), _mm_set1_epi32 (1));
        const __m128i first = _mm_srai_epi32 (entry, 1);
        // fine is all ones in lanes with a record for each cell, so only those add the cell's
        // place in the group.
        const __m128i index = _mm_add_epi32 (first, _mm_and_si128 (fine, _mm_and_si128 (k, _mm_set1_epi32 (15))));
        const __m256d fineLanes = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (fine));
        const __m256d tFine = _mm256_sub_pd (position, _mm256_cvtepi32_pd (k));
        const __m256d tGroup = _mm256_mul_pd (_mm256_sub_pd (position, _mm256_cvtepi32_pd (_mm_slli_epi32 (g, 4))),
                                              _mm256_set1_pd (1.0 / 16.0));
        CurveCells c;
        c.t = _mm256_blendv_pd (tGroup, tFine, fineLanes);
        c.width = _mm256_blendv_pd (_mm256_set1_pd (16.0), _mm256_set1_pd (1.0), fineLanes);
        static_assert (sizeof (Cell) == 16, "a cell is one 16-byte record");
        // A record is read as two doubles, the integral and then the two floats packed as one;
        // this rests on the order of Cell's fields.
        const auto* records = reinterpret_cast<const double*> (table);
        const __m128d r0 = _mm_loadu_pd (records + 2 * _mm_cvtsi128_si32 (index));
        const __m128d r1 = _mm_loadu_pd (records + 2 * _mm_extract_epi32 (index, 1));
        const __m128d r2 = _mm_loadu_pd (records + 2 * _mm_extract_epi32 (index, 2));
        const __m128d r3 = _mm_loadu_pd (records + 2 * _mm_extract_epi32 (index, 3));
        // unpack works within each 128-bit half, so records 0 and 2 go together, and 1 and 3: the
        // results then come out in the order 0, 1, 2, 3.
        const __m256d even = _mm256_insertf128_pd (_mm256_castpd128_pd256 (r0), r2, 1);
        const __m256d odd = _mm256_insertf128_pd (_mm256_castpd128_pd256 (r1), r3, 1);
        c.integralAt = _mm256_unpacklo_pd (even, odd);
        // The float pairs: values at 0, 2, 4, 6, next values at 1, 3, 5, 7.
        const __m256 pairs = _mm256_permutevar8x32_ps (_mm256_castpd_ps (_mm256_unpackhi_pd (even, odd)),
                                                       _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7));
        c.value = _mm256_cvtps_pd (_mm256_castps256_ps128 (pairs));
        c.nextValue = _mm256_cvtps_pd (_mm256_extractf128_ps (pairs, 1));
        return c;
    }

    // integral() at four finite points.
    template <class Cell>
    ZUNO_AMP_AVX2 inline __m256d integrals (__m256d x, const CurveLanes& l, const int* groups, const Cell* table) noexcept
    {
        const __m256d position = _mm256_div_pd (_mm256_sub_pd (x, l.lowest), l.step);
        const __m256d inside = _mm256_cmp_pd (position, _mm256_setzero_pd(), _CMP_GT_OQ);
        const __m256d above = _mm256_cmp_pd (position, l.cells, _CMP_GE_OQ);
        const __m256d within = _mm256_andnot_pd (above, inside);
        __m256d y = _mm256_setzero_pd();
        if (_mm256_movemask_pd (within) != 0)
        {
            // Lanes outside become position 0 and read the first record; their results are
            // replaced below.
            const auto c = cellsAt (_mm256_and_pd (within, position), groups, table);
            const __m256d half = _mm256_mul_pd (_mm256_set1_pd (0.5), c.t);
            y = _mm256_add_pd (c.integralAt,
                               _mm256_mul_pd (_mm256_mul_pd (_mm256_mul_pd (l.step, c.width), c.t),
                                              _mm256_add_pd (c.value, _mm256_mul_pd (half, _mm256_sub_pd (c.nextValue, c.value)))));
        }
        if (_mm256_movemask_pd (within) != 15)
        {
            const __m256d below = _mm256_sub_pd (x, l.lowest);
            const __m256d fromBelow = _mm256_add_pd (_mm256_mul_pd (l.firstValue, below),
                                                     _mm256_mul_pd (_mm256_mul_pd (l.halfSlopeBelow, below), below));
            const __m256d beyond = _mm256_sub_pd (x, l.top);
            const __m256d fromAbove = _mm256_add_pd (_mm256_add_pd (l.wholeIntegral, _mm256_mul_pd (l.lastValue, beyond)),
                                                     _mm256_mul_pd (_mm256_mul_pd (l.halfSlopeAbove, beyond), beyond));
            // The blend looks at the sign bit alone, and this mask sets it where position is not
            // above 0.
            y = _mm256_blendv_pd (y, fromBelow, _mm256_andnot_pd (inside, _mm256_set1_pd (-0.0)));
            y = _mm256_blendv_pd (y, fromAbove, above);
        }
        return y;
    }

    // curve() at four finite points.
    template <class Cell>
    ZUNO_AMP_AVX2 inline __m256d curves (__m256d x, const CurveLanes& l, const int* groups, const Cell* table) noexcept
    {
        const __m256d position = _mm256_div_pd (_mm256_sub_pd (x, l.lowest), l.step);
        const __m256d inside = _mm256_cmp_pd (position, _mm256_setzero_pd(), _CMP_GT_OQ);
        const __m256d above = _mm256_cmp_pd (position, l.cells, _CMP_GE_OQ);
        const __m256d within = _mm256_andnot_pd (above, inside);
        __m256d y = _mm256_setzero_pd();
        if (_mm256_movemask_pd (within) != 0)
        {
            const auto c = cellsAt (_mm256_and_pd (within, position), groups, table);
            y = _mm256_add_pd (c.value, _mm256_mul_pd (c.t, _mm256_sub_pd (c.nextValue, c.value)));
        }
        if (_mm256_movemask_pd (within) != 15)
        {
            const __m256d fromBelow = _mm256_add_pd (l.firstValue, _mm256_mul_pd (l.slopeBelow, _mm256_sub_pd (x, l.lowest)));
            const __m256d fromAbove = _mm256_add_pd (l.lastValue, _mm256_mul_pd (l.slopeAbove, _mm256_sub_pd (x, l.top)));
            y = _mm256_blendv_pd (y, fromBelow, _mm256_andnot_pd (inside, _mm256_set1_pd (-0.0)));
            y = _mm256_blendv_pd (y, fromAbove, above);
        }
        return y;
    }
}

ZUNO_AMP_AVX2 void SmoothedCurve::processQuadruples (const float* in, float* out, int numSamples, Memory& memory) const noexcept
{
    using SmoothedCurveDetail::CurveLanes;
    using SmoothedCurveDetail::integrals;
    using SmoothedCurveDetail::curves;
    const double top = lowest + cells * step;
    const CurveLanes l { _mm256_set1_pd (lowest),        _mm256_set1_pd (step),           _mm256_set1_pd ((double) cells),
                    _mm256_set1_pd (firstValue),    _mm256_set1_pd (lastValue),      _mm256_set1_pd (slopeBelow),
                    _mm256_set1_pd (slopeAbove),    _mm256_set1_pd (0.5 * slopeBelow), _mm256_set1_pd (0.5 * slopeAbove),
                    _mm256_set1_pd (top),           _mm256_set1_pd (wholeIntegral) };
    const int* groupIndex = groups.data();
    const Cell* cellTable = table.data();
    // Clearing the sign bit gives the magnitude; infinity exceeds the greatest finite double and
    // so fails the test.
    const __m256d largest = _mm256_set1_pd (1.7976931348623157e308), sign = _mm256_set1_pd (-0.0);
    // Slot 0 holds the memory: every sample's step starts from the one before.
    double inputs[stretch + 1], integralsAt[stretch + 1];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);
        inputs[0] = memory.input;
        integralsAt[0] = memory.integralAt;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (in + start + i));
            // Not finite (NaN fails the comparison): 0.
            const __m256d finite = _mm256_cmp_pd (_mm256_andnot_pd (sign, x), largest, _CMP_LE_OQ);
            const __m256d v = _mm256_and_pd (finite, x);
            _mm256_storeu_pd (inputs + 1 + i, v);
            _mm256_storeu_pd (integralsAt + 1 + i, integrals (v, l, groupIndex, cellTable));
        }
        for (; i < n; ++i)
        {
            const float x = in[start + i];
            inputs[1 + i] = std::isfinite (x) ? (double) x : 0.0;
            integralsAt[1 + i] = integral (inputs[1 + i]);
        }
        const __m256d threshold = _mm256_set1_pd (1.0e-4);
        i = 0;
        for (; i + 4 <= n; i += 4)
        {
            // Loading one slot apart pairs every sample with the one before it, so the four lanes
            // need not wait for each other.
            const __m256d x = _mm256_loadu_pd (inputs + 1 + i), before = _mm256_loadu_pd (inputs + i);
            const __m256d dx = _mm256_sub_pd (x, before);
            const __m256d steep = _mm256_cmp_pd (_mm256_andnot_pd (sign, dx), threshold, _CMP_GT_OQ);
            // All lanes divide, even where dx is 0; the blend drops those results, and curves()
            // runs only when some lane needs it.
            __m256d y = _mm256_div_pd (_mm256_sub_pd (_mm256_loadu_pd (integralsAt + 1 + i), _mm256_loadu_pd (integralsAt + i)), dx);
            if (_mm256_movemask_pd (steep) != 15)
                y = _mm256_blendv_pd (curves (_mm256_mul_pd (_mm256_set1_pd (0.5), _mm256_add_pd (x, before)), l, groupIndex, cellTable),
                                      y, steep);
            _mm_storeu_ps (out + start + i, _mm256_cvtpd_ps (y));
        }
        for (; i < n; ++i)
        {
            const double dx = inputs[1 + i] - inputs[i];
            const double y = std::abs (dx) > 1.0e-4 ? (integralsAt[1 + i] - integralsAt[i]) / dx
                                                    : curve (0.5 * (inputs[1 + i] + inputs[i]));
            out[start + i] = (float) y;
        }
        // inputs[n] is the last sample of the stretch; it becomes slot 0 of the next one.
        memory.input = inputs[n];
        memory.integralAt = integralsAt[n];
    }
}
#endif
