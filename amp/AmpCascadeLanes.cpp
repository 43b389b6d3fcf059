#include "amp/AmpCascadeLanes.h"

#include "amp/AmpLanes.h"

#include <algorithm>
#include <cstring>

// The kernels are inlined into the entries below, whose instructions decide
// how a vector is passed.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif
namespace AmpCascadeLanesDetail
{
    // The same code runs on SSE2 pairs, and on AVX quadruples in the entry
    // compiled for AVX.
    using V2 = AmpLanes::D2;
    using V4 = AmpLanes::D4;

    constexpr int chunk = 128;

    using AmpLanes::load;
    using AmpLanes::store;

    // Stages First .. First + S - 1 on G vectors of W lanes. Stage k works
    // on sample i - k in step i, so a step's stages are independent of each
    // other. Without an offset (every lane's is zero, as in the amp's own
    // designs) the first stage leaves out adding it: a zero changes no sum
    // (bar the sign of a zero one), and it lengthened every sample's wait.
    template <class V, int W, int First, int S, int G, bool Offset>
    struct Kernel
    {
        static constexpr int L = W * G;

        V a1[S][G], a2[S][G], b0[S][G], b1[S][G], b2[S][G];
        V d1[S][G], d2[S][G], off[G];

        [[gnu::always_inline]] inline void in (const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
        {
            alignas (32) double t[7][L];
            for (int k = 0; k < S; ++k)
            {
                for (int l = 0; l < L; ++l)
                {
                    const bool real = l < numLanes;
                    const auto* c = real ? &lanes[l].stages[First + k] : nullptr;
                    t[0][l] = real ? c->a1 : 0.0;
                    t[1][l] = real ? c->a2 : 0.0;
                    t[2][l] = real ? c->b0 : 0.0;
                    t[3][l] = real ? c->b1 : 0.0;
                    t[4][l] = real ? c->b2 : 0.0;
                    t[5][l] = real ? lanes[l].delay1[First + k] : 0.0;
                    t[6][l] = real ? lanes[l].delay2[First + k] : 0.0;
                }
                for (int g = 0; g < G; ++g)
                {
                    a1[k][g] = load<V> (t[0] + g * W);
                    a2[k][g] = load<V> (t[1] + g * W);
                    b0[k][g] = load<V> (t[2] + g * W);
                    b1[k][g] = load<V> (t[3] + g * W);
                    b2[k][g] = load<V> (t[4] + g * W);
                    d1[k][g] = load<V> (t[5] + g * W);
                    d2[k][g] = load<V> (t[6] + g * W);
                }
            }
            if constexpr (First == 0)
            {
                for (int l = 0; l < L; ++l)
                    t[0][l] = l < numLanes ? *lanes[l].offset : 0.0;
                for (int g = 0; g < G; ++g)
                    off[g] = load<V> (t[0] + g * W);
            }
        }

        [[gnu::always_inline]] inline void out (const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
        {
            alignas (32) double t[2][L];
            for (int k = 0; k < S; ++k)
            {
                for (int g = 0; g < G; ++g)
                {
                    store (t[0] + g * W, d1[k][g]);
                    store (t[1] + g * W, d2[k][g]);
                }
                for (int l = 0; l < numLanes; ++l)
                {
                    lanes[l].delay1[First + k] = t[0][l];
                    lanes[l].delay2[First + k] = t[1][l];
                }
            }
            if constexpr (First == 0)
            {
                for (int g = 0; g < G; ++g)
                    store (t[0] + g * W, off[g]);
                for (int l = 0; l < numLanes; ++l)
                    *lanes[l].offset = t[0][l];
            }
        }

        // Exactly BiquadCascade::processStereo's steps for one stage and sample.
        template <int k>
        [[gnu::always_inline]] inline void stage (double* frame) noexcept
        {
            for (int g = 0; g < G; ++g)
            {
                const V x = load<V> (frame + g * W);
                V w = (x - a1[k][g] * d1[k][g]) - a2[k][g] * d2[k][g];
                if constexpr (First + k == 0 && Offset)
                {
                    off[g] = -off[g];
                    w = w + off[g];
                }
                const V y = (b0[k][g] * w + b1[k][g] * d1[k][g]) + b2[k][g] * d2[k][g];
                d2[k][g] = d1[k][g];
                d1[k][g] = w;
                store (frame + g * W, y);
            }
        }

        template <bool check, int k = S - 1>
        [[gnu::always_inline]] inline void step (double* buffer, int i, int m) noexcept
        {
            const int j = i - k;
            if (! check || (j >= 0 && j < m))
                stage<k> (buffer + j * L);
            if constexpr (k > 0)
                step<check, k - 1> (buffer, i, m);
        }

        [[gnu::always_inline]] inline void run (double* buffer, int m) noexcept
        {
            if (m < S)
            {
                for (int i = 0; i < m + S - 1; ++i)
                    step<true> (buffer, i, m);
                return;
            }
            for (int i = 0; i < S - 1; ++i)
                step<true> (buffer, i, m);
            for (int i = S - 1; i < m; ++i)
                step<false> (buffer, i, m);
            for (int i = m; i < m + S - 1; ++i)
                step<true> (buffer, i, m);
        }
    };

    // At most passStages stages in one pass over a chunk: with more, their
    // states and coefficients outgrow the registers and the recursions wait
    // on memory.
    constexpr int passStages = 2;

    // The passes over a chunk that cover stages First .. First + Left - 1.
    template <class V, int W, int First, int Left, int G, bool Offset>
    struct Passes
    {
        static constexpr int S = Left < passStages ? Left : passStages;
        Kernel<V, W, First, S, G, Offset> kernel;
        Passes<V, W, First + S, Left - S, G, Offset> rest;

        [[gnu::always_inline]] inline void in (const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
        {
            kernel.in (lanes, numLanes);
            rest.in (lanes, numLanes);
        }
        [[gnu::always_inline]] inline void run (double* buffer, int m) noexcept
        {
            kernel.run (buffer, m);
            rest.run (buffer, m);
        }
        [[gnu::always_inline]] inline void out (const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
        {
            kernel.out (lanes, numLanes);
            rest.out (lanes, numLanes);
        }
    };

    template <class V, int W, int First, int G, bool Offset>
    struct Passes<V, W, First, 0, G, Offset>
    {
        [[gnu::always_inline]] inline void in (const AmpCascadeLanes::Lane*, int) noexcept {}
        [[gnu::always_inline]] inline void run (double*, int) noexcept {}
        [[gnu::always_inline]] inline void out (const AmpCascadeLanes::Lane*, int) noexcept {}
    };

    template <class V, int W, int S, int G, bool Offset>
    [[gnu::always_inline]] inline void runLanes (int n, const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
    {
        Passes<V, W, 0, S, G, Offset> passes;
        constexpr int L = W * G;
        passes.in (lanes, numLanes);
        alignas (32) double buffer[chunk * L];
        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            for (int i = 0; i < m; ++i)
                for (int l = 0; l < L; ++l)
                    buffer[i * L + l] = l < numLanes ? (double) lanes[l].samples[start + i] : 0.0;
            passes.run (buffer, m);
            // A frame's lanes narrowed together: one by one, each conversion
            // would wait on the one before (they write part of a register).
            for (int i = 0; i < m; ++i)
                for (int g = 0; g < G; ++g)
                {
                    const auto f = AmpLanes::narrow (load<V> (buffer + i * L + g * W));
                    for (int w = 0; w < W && g * W + w < numLanes; ++w)
                        lanes[g * W + w].samples[start + i] = f[w];
                }
        }
        passes.out (lanes, numLanes);
        // A zero offset still turns its sign every sample.
        if constexpr (! Offset)
            if ((n & 1) != 0)
                for (int l = 0; l < numLanes; ++l)
                    *lanes[l].offset = -*lanes[l].offset;
    }

    template <class V, int W, int G, bool Offset>
    [[gnu::always_inline]] inline void byStages (int n, int numStages, const AmpCascadeLanes::Lane* lanes,
                                                 int numLanes) noexcept
    {
        switch (numStages)
        {
            case 1:
                runLanes<V, W, 1, G, Offset> (n, lanes, numLanes);
                break;
            case 2:
                runLanes<V, W, 2, G, Offset> (n, lanes, numLanes);
                break;
            case 3:
                runLanes<V, W, 3, G, Offset> (n, lanes, numLanes);
                break;
            case 4:
                runLanes<V, W, 4, G, Offset> (n, lanes, numLanes);
                break;
            case 5:
                runLanes<V, W, 5, G, Offset> (n, lanes, numLanes);
                break;
            case 6:
                runLanes<V, W, 6, G, Offset> (n, lanes, numLanes);
                break;
            default:
                break;
        }
    }

    template <class V, int W, int G>
    [[gnu::always_inline]] inline void byOffset (int n, int numStages, const AmpCascadeLanes::Lane* lanes,
                                                 int numLanes) noexcept
    {
        bool offset = false;
        for (int l = 0; l < numLanes; ++l)
            offset = offset || *lanes[l].offset != 0.0;
        if (offset)
            byStages<V, W, G, true> (n, numStages, lanes, numLanes);
        else
            byStages<V, W, G, false> (n, numStages, lanes, numLanes);
    }

    // A vector's lanes at a time: the states of six stages fill the
    // registers; more vectors in one loop would keep them in memory.
#if defined(ZUNO_AMP_LANES_AVX)
    ZUNO_AMP_AVX void runAvx (int n, int numStages, const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
    {
        if (numLanes <= 4)
            byOffset<V4, 4, 1> (n, numStages, lanes, numLanes);
        else
            byOffset<V4, 4, 2> (n, numStages, lanes, numLanes);
    }
#endif

    void runPairs (int n, int numStages, const AmpCascadeLanes::Lane* lanes, int numLanes) noexcept
    {
        for (int first = 0; first < numLanes; first += 2)
            byOffset<V2, 2, 1> (n, numStages, lanes + first, std::min (2, numLanes - first));
    }
}

#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif

void AmpCascadeLanes::run (int n, int numStages, const Lane* lanes, int numLanes) noexcept
{
    using namespace AmpCascadeLanesDetail;
    if (n <= 0 || numLanes <= 0 || numLanes > maxLanes || numStages < 1 || numStages > maxStages)
        return;
#if defined(ZUNO_AMP_LANES_AVX)
    // Two lanes fill an SSE2 pair.
    if (numLanes > 2 && AmpLanes::haveAvx())
    {
        runAvx (n, numStages, lanes, numLanes);
        return;
    }
#endif
    runPairs (n, numStages, lanes, numLanes);
}
