#include "amp/SmoothedCurve.h"

#include <cmath>

SmoothedCurve::SmoothedCurve (float (*law) (float), double low, double high, int numCells)
    : lowest (low), step ((high - low) / numCells), cells (numCells), values ((size_t) numCells + 1),
      sums ((size_t) numCells + 1)
{
    for (int k = 0; k <= cells; ++k)
        values[(size_t) k] = (double) law ((float) (lowest + k * step));
    for (int k = 1; k <= cells; ++k)
        sums[(size_t) k] = sums[(size_t) k - 1] + 0.5 * step * (values[(size_t) k - 1] + values[(size_t) k]);
    slopeBelow = (values[1] - values[0]) / step;
    slopeAbove = (values[(size_t) cells] - values[(size_t) cells - 1]) / step;
}

double SmoothedCurve::curve (double x) const noexcept
{
    const double position = (x - lowest) / step;
    if (! (position > 0.0))
        return values.front() + slopeBelow * (x - lowest);
    if (position >= (double) cells)
        return values.back() + slopeAbove * (x - (lowest + cells * step));
    const int k = (int) position;
    const double t = position - (double) k;
    return values[(size_t) k] + t * (values[(size_t) k + 1] - values[(size_t) k]);
}

double SmoothedCurve::integral (double x) const noexcept
{
    const double position = (x - lowest) / step;
    if (! (position > 0.0))
    {
        const double d = x - lowest;
        return values.front() * d + 0.5 * slopeBelow * d * d;
    }
    if (position >= (double) cells)
    {
        const double d = x - (lowest + cells * step);
        return sums.back() + values.back() * d + 0.5 * slopeAbove * d * d;
    }
    const int k = (int) position;
    const double t = position - (double) k;
    const double v0 = values[(size_t) k], v1 = values[(size_t) k + 1];
    return sums[(size_t) k] + step * t * (v0 + 0.5 * t * (v1 - v0));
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

float SmoothedCurve::rest (float x, Memory& memory) const noexcept
{
    memory.input = (double) x;
    memory.integralAt = integral ((double) x);
    return (float) curve ((double) x);
}
