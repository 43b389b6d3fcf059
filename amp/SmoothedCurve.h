#pragma once

#include <cstddef>
#include <vector>

// A static curve of a stage (a clipper, a drive law) applied without
// the aliasing its sharp corners would fold back: each sample takes the
// mean of the curve over the step from the previous input (the
// difference of its integral over the difference of the inputs), which
// equals the curve wherever the input rests (antiderivative antialiasing of
// the first order). The curve is tabulated once over a range and continues
// straight beyond it.
//
// Each cell holds what a look-up inside it reads (the integral at its start
// and the curve at both ends) in one 16-byte record, so a sample costs one
// cache line: a loud signal sweeps across the table in a few samples.
// Where 16 cells in a row lie on one straight line to within a few units in
// the last place of their float values (the flat and the nearly straight
// reaches far from the knee), they are kept as one cell: the largest
// tables shrink from half a megabyte to a tenth of that, so a stage chosen
// after resting finds far fewer of its cells out of the cache.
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
    // next() over a block (in and out may be the same): the same samples,
    // but every table read of a stretch is issued before any result is
    // needed, so the cells missing from the cache arrive together rather
    // than one after the other.
    void process (const float* in, float* out, int numSamples, Memory& memory) const noexcept;
    // The curve at a resting input, leaving the memory there.
    float rest (float x, Memory& memory) const noexcept;

    // The size of what look-ups read (the group index, then the cells), and
    // one read per cache line of bytes [from, to) of it, summed.
    size_t bytes() const noexcept { return groups.size() * sizeof (int) + table.size() * sizeof (Cell); }
    float touch (size_t from, size_t to) const noexcept;

private:
    struct Cell
    {
        double integralAt; // from the lowest point to the cell's start
        float value, nextValue;
    };

    static constexpr int groupShift = 4, groupCells = 1 << groupShift;
    static constexpr int stretch = 128;
    // The cell and its width in steps for a position in [0, cells).
    const Cell& cellAt (double position, double& t, double& width) const noexcept;
    // process() four samples at a time where the processor has AVX2: the
    // same operations lane by lane, the same samples.
    void processQuadruples (const float* in, float* out, int numSamples, Memory& memory) const noexcept;

    double lowest, step;
    int cells;
    // Per group of 16 steps: its first cell's index times 2, plus 1 where
    // the group keeps all 16 cells.
    std::vector<int> groups;
    double slopeBelow, slopeAbove;
    double firstValue, lastValue, wholeIntegral;
    std::vector<Cell> table;
};
