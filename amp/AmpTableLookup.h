#pragma once

#include "fx/UniformTable1D.h"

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
}
