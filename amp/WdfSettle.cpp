/*
 * Two routes to a circuit's rest share one dense linear solver. solveRest forms I - M from a map
 * already known as a matrix and solves once. settle knows the circuit only through step, so each
 * Newton round writes trial waves through the state pointers, runs stretches, reads the waves back
 * and solves for a correction. Those runs disturb the live circuit, so with states present each
 * exit writes the chosen waves back and runs one more step.
 */
#include "amp/WdfSettle.h"

#include <algorithm>
#include <cmath>

namespace WdfSettle
{
    namespace
    {
        // Samples per map: a slow mode moves by a useful share of its distance
        // within the stretch, so the Jacobian sees it clearly.
        constexpr int stretch = 1024;
        // Bounds the work: a full round costs n + 1 stretches, so three states take 4 * 1024 steps
        // a round.
        constexpr int maxIterations = 12;

        // Solves A x = b in place (b becomes x); false when A is singular.
        bool solve (std::vector<double>& A, std::vector<double>& b, int n)
        {
            for (int c = 0; c < n; ++c)
            {
                // Gaussian elimination with row exchange: the largest entry left in the column
                // becomes the pivot, which keeps the factors f at or below 1 in size and limits
                // rounding growth.
                int pivot = c;
                for (int r = c + 1; r < n; ++r)
                    if (std::abs (A[(size_t) (r * n + c)]) > std::abs (A[(size_t) (pivot * n + c)]))
                        pivot = r;
                // Negated so that a NaN pivot also counts as singular.
                if (! (std::abs (A[(size_t) (pivot * n + c)]) > 0.0))
                    return false;
                if (pivot != c)
                {
                    for (int k = 0; k < n; ++k)
                        std::swap (A[(size_t) (c * n + k)], A[(size_t) (pivot * n + k)]);
                    std::swap (b[(size_t) c], b[(size_t) pivot]);
                }
                for (int r = c + 1; r < n; ++r)
                {
                    const double f = A[(size_t) (r * n + c)] / A[(size_t) (c * n + c)];
                    if (f == 0.0)
                        continue;
                    for (int k = c; k < n; ++k)
                        A[(size_t) (r * n + k)] -= f * A[(size_t) (c * n + k)];
                    b[(size_t) r] -= f * b[(size_t) c];
                }
            }
            // Back substitution from the last row up; entries of b past r already hold solved
            // unknowns.
            for (int r = n; --r >= 0;)
            {
                double sum = b[(size_t) r];
                for (int k = r + 1; k < n; ++k)
                    sum -= A[(size_t) (r * n + k)] * b[(size_t) k];
                b[(size_t) r] = sum / A[(size_t) (r * n + r)];
            }
            return true;
        }
    } // namespace

    bool solveRest (int n, const double* M, int stride, const double* b, double* s)
    {
        std::vector<double> A ((size_t) (n * n)), x (b, b + n);
        // stride may exceed n: settleLinearCircuit passes N + 2 because each row also carries the
        // constant and input columns, which are skipped here.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                A[(size_t) (r * n + c)] = (r == c ? 1.0 : 0.0) - M[r * stride + c];
        if (! solve (A, x, n))
            return false;
        for (int r = 0; r < n; ++r)
        {
            // Rows before this one are already stored, so on false the contents of s must not be
            // used.
            if (! std::isfinite (x[(size_t) r]))
                return false;
            s[r] = x[(size_t) r];
        }
        return true;
    }

    bool settle (const std::vector<double*>& states, const std::function<void()>& step)
    {
        const int n = (int) states.size();
        auto read = [&] {
            std::vector<double> s ((size_t) n);
            for (int i = 0; i < n; ++i)
                s[(size_t) i] = *states[(size_t) i];
            return s;
        };
        auto write = [&] (const std::vector<double>& s) {
            for (int i = 0; i < n; ++i)
                *states[(size_t) i] = s[(size_t) i];
        };
        // Leaves the circuit at the end of the stretch, not at s; later code must write the waves
        // it wants before stepping.
        auto map = [&] (const std::vector<double>& s) {
            write (s);
            for (int k = 0; k < stretch; ++k)
                step();
            return read();
        };

        if (n == 0)
        {
            step();
            return true;
        }

        auto s = read();
        std::vector<double> A ((size_t) (n * n)), g ((size_t) n);
        for (int iteration = 0; iteration < maxIterations; ++iteration)
        {
            const auto f = map (s);
            double scale = 1.0, residual = 0.0;
            for (int i = 0; i < n; ++i)
            {
                // Newton seeks the zero of g(s) = map(s) - s.
                g[(size_t) i] = f[(size_t) i] - s[(size_t) i];
                scale = std::max (scale, std::abs (s[(size_t) i]));
                residual = std::max (residual, std::abs (g[(size_t) i]));
            }
            if (! std::isfinite (residual))
                break;
            // A stretch that moves no wave by more than rounding: at rest.
            if (residual <= 1.0e-13 * scale)
            {
                write (s);
                step();
                return true;
            }
            for (int j = 0; j < n; ++j)
            {
                // The shift grows with the wave so it isn't lost in rounding: a wave of 5 moves by
                // 5e-6, one of 0.01 by 1e-6.
                const double h = 1.0e-6 * std::max (1.0, std::abs (s[(size_t) j]));
                auto shifted = s;
                shifted[(size_t) j] += h;
                const auto fj = map (shifted);
                // Column j of the Jacobian of g. With one state and map(s) = 0.9 s + 0.2, the
                // entry is -0.1; from s = 0, g = 0.2 and the correction is -0.2 / -0.1 = 2, the
                // rest point.
                for (int i = 0; i < n; ++i)
                    A[(size_t) (i * n + j)] = (fj[(size_t) i] - f[(size_t) i]) / h - (i == j ? 1.0 : 0.0);
            }
            for (auto& v : g)
                v = -v;
            if (! solve (A, g, n))
                break;
            double change = 0.0;
            for (int i = 0; i < n; ++i)
            {
                s[(size_t) i] += g[(size_t) i];
                change = std::max (change, std::abs (g[(size_t) i]));
            }
            // Newton's last step was a rounding-sized correction: at rest.
            if (change <= 1.0e-12 * scale)
            {
                write (s);
                step();
                return true;
            }
        }
        write (s);
        step();
        return false;
    }
}
