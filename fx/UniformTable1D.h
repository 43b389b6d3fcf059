#pragma once

#include <vector>

// A function sampled on an evenly spaced grid, answered by linear
// interpolation: the form in which transfer curves reach the audio thread.
// Lookups are per-sample safe (no allocation); a table used for lookup holds
// at least two entries.
class UniformTable1D
{
public:
    UniformTable1D (double x0, double step);

    // Outside the grid the first or last cell is extended linearly. A
    // non-finite x counts as below the grid and answers the first entry.
    double interpolate (double x) const noexcept;
    // As interpolate, but held at the last entry above the grid.
    double interpolateHeld (double x) const noexcept;

    int size() const noexcept { return (int) values.size(); }

    std::vector<double> values;
    double x0, step, invStep;
};
