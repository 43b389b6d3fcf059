/*
 * Finds the grid cell under x and blends its two end values by distance; the two lookups differ
 * only above the last entry.
 */
#include "fx/UniformTable1D.h"

#include <cmath>

UniformTable1D::UniformTable1D (double first, double s) : x0 (first), step (s), invStep (1.0 / s) {}

double UniformTable1D::interpolate (double x) const noexcept
{
    const int n = (int) values.size();
    if (n < 2)
        return n == 1 ? values[0] : 0.0;
    if (! std::isfinite (x))
        return values[0];

    const double cell = std::floor ((x - x0) * invStep);
    // Clamped as a double, since casting an out-of-range one to int is undefined. With x0 = 0,
    // step = 0.5 and values 0, 1, 4, x = 0.75 gives cell 1 and (0.25 * 1 + 0.25 * 4) * 2 = 2.5.
    int i = cell < 0.0 ? 0 : (cell > (double) (n - 2) ? n - 2 : (int) cell);
    const double xi = x0 + i * step;
    return ((xi + step - x) * values[(size_t) i] + (x - xi) * values[(size_t) i + 1]) * invStep;
}

double UniformTable1D::interpolateHeld (double x) const noexcept
{
    const int n = (int) values.size();
    if (n < 2)
        return n == 1 ? values[0] : 0.0;
    if (! std::isfinite (x))
        return values[0];

    const double cell = std::floor ((x - x0) * invStep);
    if (cell >= (double) (n - 1))
        return values[(size_t) n - 1];
    const int i = cell < 0.0 ? 0 : (int) cell;
    const double xi = x0 + i * step;
    return ((xi + step - x) * values[(size_t) i] + (x - xi) * values[(size_t) i + 1]) * invStep;
}
