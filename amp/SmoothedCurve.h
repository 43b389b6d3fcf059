#pragma once

#include <vector>

// A static curve of a stage (a clipper, a drive law) applied without
// the aliasing its sharp corners would fold back: each sample takes the
// mean of the curve over the step from the previous input (the
// difference of its integral over the difference of the inputs), which
// equals the curve wherever the input rests (antiderivative antialiasing of
// the first order). The curve is tabulated once over a range and continues
// straight beyond it.
//
// Threads: built once (a function-local static of its user), read-only after;
// each memory belongs to the audio thread of its stage.
class SmoothedCurve
{
public:
    SmoothedCurve (float (*law) (float), double lowest, double highest, int cells);

    double curve (double x) const noexcept;
    double integral (double x) const noexcept;

    // One side's memory: the previous input and the integral there.
    struct Memory
    {
        double input = 0.0, integralAt = 0.0;
    };
    float next (float x, Memory& memory) const noexcept;
    // The curve at a resting input, leaving the memory there.
    float rest (float x, Memory& memory) const noexcept;

private:
    double lowest, step;
    int cells;
    double slopeBelow, slopeAbove;
    std::vector<double> values, sums;
};
