#pragma once

#include "fx/BiquadFilter.h"
#include "fx/DspFilter.h"

#include <array>

// Several filters' second-order sections run in series in one pass over a
// stereo block, both channels in the lanes of one vector. Filters run one
// after another are latency-bound: each sample waits for the previous one
// through every section. Here the sections are skewed (in a step, each
// section works on a sample a little behind the section before it), so
// within a step no section waits for another and the recursions overlap. Each filter lends its sections with their
// state (RBJFilter::lendStages) and gets the state back in its own form.
//
// Where the processor has AVX and fused multiply-adds, two sections share
// a vector and the signal stays in double precision from section to
// section: the result differs from the filters run one by one by rounding
// alone (some 1e-7 of the signal: the float between two filters). Elsewhere
// a two-lane SSE2 kernel rounds as each filter's own process() does and
// gives its result bit for bit.
//
// Threads: the owner's (the audio thread's); no allocation, no locks.
class StereoCascade
{
public:
    static constexpr int maxStages = 64;
    static constexpr int maxFilters = 24;

    // A cookbook section (direct form I) per channel, both with the same
    // coefficients; false when the cascade is full.
    bool addDirectFormI (RBJBiquad& left, RBJBiquad& right) noexcept;
    // Direct form II sections: a Butterworth design's (the alternating offset
    // on the first) or a BiquadFilterII's (no offset); false when the
    // cascade is full.
    bool addDirectFormII (const Dsp::StageView& view) noexcept;

    bool empty() const noexcept { return numFilters == 0; }

    // False runs the two-lane kernel that machines without AVX and fused
    // multiply-adds run (the tests run both).
    bool wideVectors = true;

    // Runs everything added over n samples of both channels in place, gives
    // the filters their state back and empties the cascade.
    void processAndClear (int n, float* left, float* right) noexcept;

    // Runs filters in series over both channels: runs of filters that lend
    // their sections go through the cascade, the others through process().
    template <typename Filters>
    void runInSeries (const Filters& filters, int n, float* const* channels)
    {
        runInSeries (filters, n, channels, [] (size_t) { return true; });
    }

    // The same over the filters whose index `take` accepts.
    template <typename Filters, typename Take>
    void runInSeries (const Filters& filters, int n, float* const* channels, Take&& take)
    {
        for (size_t i = 0; i < filters.size(); ++i)
        {
            const auto& f = filters[i];
            if (f == nullptr || ! take (i))
                continue;
            if (! f->lendStages (*this))
            {
                processAndClear (n, channels[0], channels[1]);
                if (! f->lendStages (*this)) // the cascade was full
                    f->process (n, channels);
            }
        }
        processAndClear (n, channels[0], channels[1]);
    }

private:
    enum Kind
    {
        directFormI,
        directFormII,
        directFormIIWithOffset
    };

    // Coefficients and state, each as a left/right pair.
    struct alignas (16) Stage
    {
        double b0[2], b1[2], b2[2], a1[2], a2[2];
        // Direct form I: x1, x2, y1, y2; direct form II: delay1, delay2 and the offset.
        double s0[2], s1[2], s2[2], s3[2];
        int kind;
        bool roundAfter; // the last section of a filter: its output is a float
    };

    // Where each stage's state goes back to.
    struct Home
    {
        RBJBiquad* sections[2];
        Dsp::StageView view;
        int firstStage, numStages;
    };

    void runSkewed (int n, float* left, float* right) noexcept;
    void runPairs (int n, float* left, float* right) noexcept;
    void writeBack (int n) noexcept;

    std::array<Stage, maxStages> stages{};
    std::array<Home, maxFilters> homes{};
    int numStages = 0, numFilters = 0;

    // The AVX kernel's work space: two sections per vector, each pair's
    // rings of `ring` steps. Section j is `lag` samples behind section j - 1,
    // so what a section gives is taken `lag` steps later; a pair runs `lag`
    // steps at a time. Row t % ring of pair p holds what its first section
    // (section 2p) had for sample t - 2p lag and its second for
    // t - (2p + 1) lag.
    static constexpr int lag = 2, ring = 4;
    enum PairKind
    {
        formI,
        formII,
        formIIWithOffset,
        pairKinds
    };
    struct alignas (32) Pair
    {
        double b0[4], b1[4], b2[4], a1[4], a2[4];
        double offset[2][4]; // by the parity of the step
        double in[ring][4], kept[ring][4], out[ring][4];
        // Each section's state before the block (samples -1 and -2), put in
        // place when it starts: until then its lanes run on what is there.
        double startIn[2][2][2], startKept[2][2][2]; // [section][sample -1, -2][channel]
        const double (*source)[4];                   // the rows of the pair before (or of the input)
        int kind;
        int stage[2]; // the sections (index into stages), -1 for a pass-through
    };

    template <int kind>
    static void runPairSteps (Pair& p, int t) noexcept;

    std::array<Pair, maxStages> pairs{};
    // The pairs by kind: within a step the pairs are independent, so each
    // kind runs in a loop of its own without branches.
    std::array<std::array<Pair*, maxStages>, pairKinds> groups{};
    std::array<int, pairKinds> groupSizes{};
    alignas (32) double inputRows[ring][4]{}; // the block's samples in the lanes the first pair reads
    int numPairs = 0;
};
