/*
 * Tabulates a current over two axes for lookUp to interpolate. The plane is filled row by row from
 * the caller's function and handed over only when complete, so no reader meets a half-filled one.
 */
#include "amp/TriodePlane.h"

#include "amp/CacheLineTouch.h"

#include <algorithm>
#include <cmath>
#include <limits>

TriodePlane::TriodePlane (Axis uAxis, Axis wAxis)
    : u (uAxis), w (wAxis), u0 (uAxis.first), w0 (wAxis.first), invDu (1.0 / uAxis.step), invDw (1.0 / wAxis.step),
      lastU ((double) (uAxis.count - 1)), lastW ((double) (wAxis.count - 1)), nw (wAxis.count),
      values ((size_t) uAxis.count * (size_t) wAxis.count, std::numeric_limits<float>::quiet_NaN())
{
}

std::unique_ptr<TriodePlane> TriodePlane::tabulate (Axis u, Axis w,
                                                    const std::function<bool (double, double, double&)>& current,
                                                    const std::function<bool()>& shouldStop)
{
    if (u.count < 2 || w.count < 2 || ! (u.step > 0.0) || ! (w.step > 0.0))
        return nullptr;
    std::unique_ptr<TriodePlane> plane (new TriodePlane (u, w));
    // Along u within a row of constant w: the current moves little from one
    // point to the next, which keeps the caller's Newton starts short.
    for (int j = 0; j < w.count; ++j)
    {
        // Asked once per row of constant w, so a stop waits for one row at most; the partial plane
        // is freed.
        if (shouldStop && shouldStop())
            return nullptr;
        const double wj = w.first + w.step * j;
        for (int i = 0; i < u.count; ++i)
        {
            double value = 0.0;
            // A point without a finite current keeps the constructor's NaN, which spreads through
            // the interpolation and makes lookUp refuse each cell touching it, four for an inner
            // point.
            if (current (u.first + u.step * i, wj, value) && std::isfinite (value))
                plane->values[(size_t) i * (size_t) w.count + (size_t) j] = (float) value;
        }
    }
    return plane;
}

float TriodePlane::touch (size_t from, size_t to) const noexcept
{
    return touchCacheLines (values.data(), bytes(), from, to);
}
