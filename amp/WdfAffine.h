#pragma once

#include "amp/WdfNode.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

// The sum of term (k) for k in [Lo, Hi), in halves: its rounding differs
// from a running sum's, but a sample waits on two or three additions where
// a running sum of a four-state map's products made it wait on four.
template <int Lo, int Hi, class Term>
[[gnu::always_inline]] inline auto wdfTreeSum (const Term& term) noexcept
{
    static_assert (Hi > Lo, "a sum of at least one term");
    if constexpr (Hi - Lo == 1)
        return term (Lo);
    else
        return wdfTreeSum<Lo, (Lo + Hi) / 2> (term) + wdfTreeSum<(Lo + Hi) / 2, Hi> (term);
}

// A linear subtree's rules for one sample as one affine map of its state
// (its capacitors' stored waves, in visitState's order), read off the
// subtree itself by probing its passes:
//   the wave it reflects     r . [s, 1]
//   its next state           M . [s, 1, a]   (a: the wave sent into it)
//   a voltage inside it      o . [s, 1, a]
// Running these few products is the tree's arithmetic gathered, without
// walking its nodes; it equals the passes up to rounding. Only the state
// and the constants (sources, resistors' stored waves) enter; every other
// wave of the tree is left as the probing left it, and the next pass over
// the tree computes them again.
//
// Threads: probed where the circuit is built; read by the audio thread.
template <int N>
struct WdfAffineSubtree
{
    static constexpr int numStates = N;

    // False, and nothing usable, when the tree does not hold N states.
    // voltage() reads the voltage of interest after a pass (0 for none).
    template <class Tree, class Voltage>
    bool probe (Tree& tree, Voltage&& voltage)
    {
        std::vector<double*> states;
        tree.visitState ([&states] (double& wave) { states.push_back (&wave); });
        valid = (int) states.size() == N;
        if (! valid)
            return false;
        for (int k = 0; k < N; ++k)
            state[k] = states[(size_t) k];

        double saved[N + 1];
        for (int k = 0; k < N; ++k)
            saved[k] = *state[k];

        struct Result
        {
            double reflected, next[N + 1], out;
        };
        auto run = [&] (int unit, double incident)
        {
            Result result {};
            for (int k = 0; k < N; ++k)
                *state[k] = k == unit ? 1.0 : 0.0;
            result.reflected = tree.reflected();
            tree.incident (incident);
            for (int k = 0; k < N; ++k)
                result.next[k] = *state[k];
            result.out = voltage();
            return result;
        };

        const Result base = run (-1, 0.0);
        for (int c = 0; c < N; ++c)
        {
            const Result unit = run (c, 0.0);
            r[c] = unit.reflected - base.reflected;
            for (int k = 0; k < N; ++k)
                M[k][c] = unit.next[k] - base.next[k];
            o[c] = unit.out - base.out;
        }
        r[N] = base.reflected;
        for (int k = 0; k < N; ++k)
            M[k][N] = base.next[k];
        o[N] = base.out;
        const Result driven = run (-1, 1.0);
        for (int k = 0; k < N; ++k)
            M[k][N + 1] = driven.next[k] - base.next[k];
        o[N + 1] = driven.out - base.out;

        for (int k = 0; k < N; ++k)
            *state[k] = saved[k];
        return true;
    }

    // Every map sums the state's products first, in halves, then the
    // constant, then the incident wave's product (what a sample waits on
    // last), in that order in every form, so twins in vector lanes and a
    // stage on its own give the same samples.
    [[gnu::always_inline]] double reflected (const double (&s)[N]) const noexcept
    {
        return wdfTreeSum<0, N> ([&] (int k) { return r[k] * s[k]; }) + r[N];
    }

    // The next state in place, and the voltage of interest.
    [[gnu::always_inline]] double advance (double (&s)[N], double incident) const noexcept
    {
        double next[N];
        for (int j = 0; j < N; ++j)
            next[j] = (wdfTreeSum<0, N> ([&] (int k) { return M[j][k] * s[k]; }) + M[j][N]) + M[j][N + 1] * incident;
        const double out = (wdfTreeSum<0, N> ([&] (int k) { return o[k] * s[k]; }) + o[N]) + o[N + 1] * incident;
        for (int j = 0; j < N; ++j)
            s[j] = next[j];
        return out;
    }

    void load (double (&s)[N]) const noexcept
    {
        for (int k = 0; k < N; ++k)
            s[k] = *state[k];
    }

    void store (const double (&s)[N]) const noexcept
    {
        for (int k = 0; k < N; ++k)
            *state[k] = s[k];
    }

    double r[N + 1] = {};
    double M[N][N + 2] = {};
    double o[N + 2] = {};
    double* state[N] = {};
    bool valid = false;
};

// A subtree's map for the common case where the wave sent into it is its own
// reflected wave plus k times one further value (a root's current): the
// next state and the voltage then follow from the state and that value
// alone, so the value is the only thing a sample waits for.
template <int N>
struct WdfAffineFolded
{
    void fold (const WdfAffineSubtree<N>& m, double k) noexcept
    {
        for (int j = 0; j < N; ++j)
        {
            for (int c = 0; c <= N; ++c)
                A[j][c] = m.M[j][c] + m.M[j][N + 1] * m.r[c];
            q[j] = m.M[j][N + 1] * k;
        }
        for (int c = 0; c <= N; ++c)
            o[c] = m.o[c] + m.o[N + 1] * m.r[c];
        oq = m.o[N + 1] * k;
    }

    // The next state in place, and the voltage of interest.
    [[gnu::always_inline]] double advance (double (&s)[N], double value) const noexcept
    {
        double next[N];
        for (int j = 0; j < N; ++j)
            next[j] = (wdfTreeSum<0, N> ([&] (int k) { return A[j][k] * s[k]; }) + A[j][N]) + q[j] * value;
        const double out = (wdfTreeSum<0, N> ([&] (int k) { return o[k] * s[k]; }) + o[N]) + oq * value;
        for (int j = 0; j < N; ++j)
            s[j] = next[j];
        return out;
    }

    double A[N][N + 1] = {};
    double q[N] = {};
    double o[N + 1] = {};
    double oq = 0.0;
};

// A tree under a WdfSourceRoot seen as one subtree whose incident wave is
// the source's voltage: one root step per sample. Its map's advance gives
// the next state and the voltage of interest for a source voltage.
template <class Tree>
struct WdfSourceDriven
{
    Tree& tree;
    WdfSourceRoot& root;

    double reflected() noexcept { return 0.0; }
    void incident (double sourceVoltage) noexcept { root.step (tree, sourceVoltage); }
    template <class Visit>
    void visitState (Visit&& visit)
    {
        tree.visitState (visit);
    }
};

// A folded map with the reflected wave, for two lanes at once (the two sides
// of a stereo block through twin circuits): every coefficient twice, so one
// vector operation serves both.
template <int N>
struct WdfAffinePair
{
    void set (const WdfAffineSubtree<N>& m, const WdfAffineFolded<N>& f) noexcept
    {
        for (int c = 0; c <= N; ++c)
            r[c] = _mm_set1_pd (m.r[c]);
        for (int j = 0; j < N; ++j)
        {
            for (int c = 0; c <= N; ++c)
                A[j][c] = _mm_set1_pd (f.A[j][c]);
            q[j] = _mm_set1_pd (f.q[j]);
        }
        for (int c = 0; c <= N; ++c)
            o[c] = _mm_set1_pd (f.o[c]);
        oq = _mm_set1_pd (f.oq);
    }

    // In WdfAffineSubtree's order.
    [[gnu::always_inline]] __m128d reflected (const __m128d (&s)[N]) const noexcept
    {
        return _mm_add_pd (wdfTreeSum<0, N> ([&] (int k) { return _mm_mul_pd (r[k], s[k]); }), r[N]);
    }

    [[gnu::always_inline]] __m128d advance (__m128d (&s)[N], __m128d value) const noexcept
    {
        __m128d next[N];
        for (int j = 0; j < N; ++j)
            next[j] = _mm_add_pd (_mm_add_pd (wdfTreeSum<0, N> ([&] (int k) { return _mm_mul_pd (A[j][k], s[k]); }), A[j][N]),
                                  _mm_mul_pd (q[j], value));
        const __m128d out = _mm_add_pd (_mm_add_pd (wdfTreeSum<0, N> ([&] (int k) { return _mm_mul_pd (o[k], s[k]); }), o[N]),
                                        _mm_mul_pd (oq, value));
        for (int j = 0; j < N; ++j)
            s[j] = next[j];
        return out;
    }

    __m128d r[N + 1];
    __m128d A[N][N + 1];
    __m128d q[N];
    __m128d o[N + 1];
    __m128d oq;
};

// True when two subtrees' maps are the same numbers (twins built alike).
template <int N>
bool sameMaps (const WdfAffineSubtree<N>& a, const WdfAffineSubtree<N>& b) noexcept
{
    return a.valid && b.valid && std::memcmp (a.r, b.r, sizeof (a.r)) == 0 && std::memcmp (a.M, b.M, sizeof (a.M)) == 0
           && std::memcmp (a.o, b.o, sizeof (a.o)) == 0;
}

// Runs L source-driven circuits of one kind side by side, one per lane (the
// channels of a stereo block), through their maps; a block's last sample
// takes the circuit's own step, so its waves are its own at a block's end.
// Circuit provides map, input (x) (the source voltage for a sample),
// output (mapped, source voltage) and stepOne (x).
template <class Circuit, int L>
void runSourceLanes (Circuit* const (&circuits)[L], float* const (&samples)[L], int numSamples) noexcept
{
    constexpr int N = decltype (circuits[0]->map)::numStates;
    bool mapped = true;
    for (auto* c : circuits)
        mapped = mapped && c->map.valid;
    int i = 0;
    if (mapped && numSamples > 1)
    {
        double s[L][N];
        for (int l = 0; l < L; ++l)
            circuits[l]->map.load (s[l]);
        for (; i < numSamples - 1; ++i)
            for (int l = 0; l < L; ++l)
            {
                auto& c = *circuits[l];
                const double e = c.input (samples[l][i]);
                samples[l][i] = c.output (c.map.advance (s[l], e), e);
            }
        for (int l = 0; l < L; ++l)
            circuits[l]->map.store (s[l]);
    }
    for (; i < numSamples; ++i)
        for (int l = 0; l < L; ++l)
            samples[l][i] = circuits[l]->stepOne (samples[l][i]);
}

template <class Circuit>
void runSourceAlone (Circuit& circuit, int numSamples, float* samples) noexcept
{
    Circuit* const circuits[1] = { &circuit };
    float* const lanes[1] = { samples };
    runSourceLanes (circuits, lanes, numSamples);
}

template <class Circuit>
void runSourcePair (Circuit& left, Circuit& right, int numSamples, float* l, float* r) noexcept
{
    Circuit* const circuits[2] = { &left, &right };
    float* const lanes[2] = { l, r };
    runSourceLanes (circuits, lanes, numSamples);
}
