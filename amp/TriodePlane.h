#pragma once

#include <cstddef>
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

    // The values' size, and one read per cache line of bytes [from, to) of
    // them (what a stage about to play would fetch), summed so none is left out.
    size_t bytes() const noexcept { return values.size() * sizeof (float); }
    float touch (size_t from, size_t to) const noexcept;

    const Axis& uAxis() const noexcept { return u; }
    const Axis& wAxis() const noexcept { return w; }

private:
    TriodePlane (Axis uAxis, Axis wAxis);

    Axis u, w;
    double u0, w0, invDu, invDw, lastU, lastW;
    int nw;
    std::vector<float> values; // u slowest; NaN where there was no current
};
