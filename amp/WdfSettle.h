#pragma once

#include <functional>
#include <type_traits>
#include <vector>

// Brings a wave-digital circuit to the state it rests in under a constant
// input, without running it for seconds: its capacitors (the whole of its
// state) are solved for the point that a stretch of samples leaves
// unchanged, by Newton's method on that stretch, its Jacobian taken by
// differences. Slow coupling networks (time constants of a second) settle as
// exactly as fast ones, at any rate, with whatever solver the circuit has.
//
// Threads: whichever thread owns the circuit while no block runs.
namespace WdfSettle
{
    // The circuit's state: each capacitor's stored wave (see visitState).
    template <class Circuit>
    std::vector<double*> statesOf (Circuit& circuit)
    {
        std::vector<double*> states;
        circuit.visitState ([&states] (double& wave) { states.push_back (&wave); });
        return states;
    }

    // `step` runs one sample with the constant input. Leaves the circuit
    // settled and returns true, or (a circuit that does not come to rest)
    // leaves it where the last iteration got and returns false.
    bool settle (const std::vector<double*>& states, const std::function<void()>& step);

    // A circuit with process (count, samples) and visitState at rest under a
    // constant input; returns its output there.
    template <class Circuit>
    float settleCircuit (Circuit& circuit, float input)
    {
        settle (statesOf (circuit), [&circuit, input] {
            float x = input;
            circuit.process (1, &x);
        });
        float out = input;
        circuit.process (1, &out);
        return out;
    }

    // Solves (I - M) s = b for the N states of a linear map's rest (M the
    // map's state columns, b its constant and input terms); false when the
    // map has no rest there.
    bool solveRest (int n, const double* M, int stride, const double* b, double* s);

    // settleCircuit for a linear circuit driven by a source whose value is
    // a function of the input alone (static double input (float)), through
    // its affine map: its rest is solved outright, the same state to
    // rounding as Newton over stretches of steps finds (a tone stack took
    // tens of thousands of its own steps). Then the same two steps.
    template <class Circuit>
    float settleLinearCircuit (Circuit& circuit, float input)
    {
        constexpr int N = std::remove_reference_t<decltype (circuit.map)>::numStates;
        const auto& m = circuit.map;
        const double e = Circuit::input (input);
        double b[N], rest[N];
        for (int j = 0; j < N; ++j)
            b[j] = m.M[j][N] + m.M[j][N + 1] * e;
        if (! m.valid || ! solveRest (N, &m.M[0][0], N + 2, b, rest))
            return settleCircuit (circuit, input);
        m.store (rest);
        float x = input;
        circuit.process (1, &x);
        float out = input;
        circuit.process (1, &out);
        return out;
    }

    // Gives `to` (a twin built alike) the state of `from`.
    template <class Circuit>
    void copyState (Circuit& from, Circuit& to)
    {
        const auto source = statesOf (from);
        const auto target = statesOf (to);
        for (size_t n = 0; n < source.size() && n < target.size(); ++n)
            *target[n] = *source[n];
    }
}
