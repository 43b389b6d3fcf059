#include "amp/SmoothedCurve.h"

#include "amp/CacheLineTouch.h"

#include <algorithm>
#include <cmath>

SmoothedCurve::SmoothedCurve (float (*law) (float), double low, double high, int numCells)
    : lowest (low), step ((high - low) / numCells), cells (numCells)
{
    // The law gives floats, so a cell's float values are exact.
    std::vector<float> values ((size_t) numCells + 1);
    for (int k = 0; k <= cells; ++k)
        values[(size_t) k] = law ((float) (lowest + k * step));
    const int numGroups = (cells + groupCells - 1) >> groupShift;
    groups.resize ((size_t) numGroups);
    table.reserve ((size_t) cells);
    double sum = 0.0;
    for (int g = 0; g < numGroups; ++g)
    {
        const int first = g << groupShift, last = std::min (cells, first + groupCells);
        const double v0 = (double) values[(size_t) first], v1 = (double) values[(size_t) last];
        bool straight = last - first == groupCells;
        for (int k = first + 1; straight && k < last; ++k)
        {
            const double v = (double) values[(size_t) k];
            const double onLine = v0 + (v1 - v0) * (double) (k - first) / (double) groupCells;
            const double ulp = std::ldexp (1.0, std::ilogb (std::max ({ std::abs (v0), std::abs (v1), std::abs (v), 1.0e-30 })) - 23);
            straight = std::abs (v - onLine) <= 2.0 * ulp;
        }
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
            sum += 0.5 * step * ((double) values[(size_t) k] + (double) values[(size_t) k + 1]);
        }
    }
    table.shrink_to_fit();
    wholeIntegral = sum;
    firstValue = (double) values.front();
    lastValue = (double) values.back();
    slopeBelow = ((double) values[1] - firstValue) / step;
    slopeAbove = (lastValue - (double) values[(size_t) cells - 1]) / step;
}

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
    return c.integralAt + step * width * t * (v0 + 0.5 * t * (v1 - v0));
}

float SmoothedCurve::next (float x, Memory& memory) const noexcept
{
    const double in = std::isfinite (x) ? (double) x : 0.0;
    const double F = integral (in);
    const double dx = in - memory.input;
    const double y = std::abs (dx) > 1.0e-4 ? (F - memory.integralAt) / dx : curve (0.5 * (in + memory.input));
    memory.input = in;
    memory.integralAt = F;
    return (float) y;
}

void SmoothedCurve::process (const float* in, float* out, int numSamples, Memory& memory) const noexcept
{
    constexpr int stretch = 128;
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

float SmoothedCurve::rest (float x, Memory& memory) const noexcept
{
    memory.input = (double) x;
    memory.integralAt = integral ((double) x);
    return (float) curve ((double) x);
}

float SmoothedCurve::touch (size_t from, size_t to) const noexcept
{
    const size_t indexBytes = groups.size() * sizeof (int);
    float sum = touchCacheLines (groups.data(), indexBytes, from, to);
    if (to > indexBytes)
        sum += touchCacheLines (table.data(), table.size() * sizeof (Cell), std::max (from, indexBytes) - indexBytes,
                                to - indexBytes);
    return sum;
}
