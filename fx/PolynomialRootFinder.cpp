/*
 * Finds the roots one at a time, dividing each out of a working copy so that the next search runs
 * on a polynomial one degree lower. Each root is then refined against the untouched coefficients,
 * which removes the error the divisions built up, and the results are sorted last.
 */
#include "fx/PolynomialRootFinder.h"

#include <cmath>
#include <stdexcept>

void PolynomialRootFinder::laguerre (const complex_t* a, int m, complex_t& x, int& iterations)
{
    constexpr int maxIterations = 80;
    constexpr double epsilon = 2.220446049250313e-16;
    // Every tenth step takes a fraction of the step, to break limit cycles.
    static constexpr double frac[] = { 0.0, 0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0 };

    for (int iter = 1; iter <= maxIterations; ++iter)
    {
        iterations = iter;
        complex_t b = a[m], d = 0.0, f = 0.0;
        double err = std::abs (b);
        const double absX = std::abs (x);
        for (int j = m - 1; j >= 0; --j)
        {
            // Horner's scheme leaves P(x) in b, P'(x) in d and half of P''(x) in f. The order
            // matters, as each line needs the old value of the next. For x^2 - 1 at x = 2 they end
            // as 3, 4 and 1.
            f = x * f + d;
            d = x * d + b;
            b = x * b + a[j];
            err = std::abs (b) + absX * err;
        }
        err *= epsilon;
        // err bounds the rounding error of b. This exit also catches b = 0 before the divisions
        // below.
        if (std::abs (b) <= err)
            return;

        const complex_t g = d / b;
        const complex_t g2 = g * g;
        const complex_t h = g2 - 2.0 * f / b;
        const complex_t sq = std::sqrt ((double) (m - 1) * ((double) m * h - g2));
        complex_t gp = g + sq;
        const complex_t gm = g - sq;
        const double abp = std::abs (gp), abm = std::abs (gm);
        // The larger denominator gives the smaller step and avoids cancellation.
        if (abp < abm)
            gp = gm;

        // Both denominators vanish for x^3 - 1 at x = 0, for example; a step of length 1 + absX,
        // at an angle of iter radians, then leaves that point.
        const complex_t dx = std::max (abp, abm) > 0.0 ? (double) m / gp
                                                       : (1.0 + absX) * complex_t (std::cos ((double) iter), std::sin ((double) iter));
        const complex_t x1 = x - dx;
        if (x == x1)
            return;
        if (iter % 10 != 0)
            x = x1;
        else
            x -= frac[iter / 10] * dx;
    }
    throw std::logic_error ("laguerre failed");
}

void PolynomialRootFinder::findRoots (const complex_t* a, int m, complex_t* roots)
{
    complex_t work[maxDegree + 1];
    for (int j = 0; j <= m; ++j)
        work[j] = a[j];

    int iterations = 0;
    for (int j = m - 1; j >= 0; --j)
    {
        complex_t x = 0.0;
        laguerre (work, j + 1, x, iterations);
        if (std::abs (x.imag()) <= 2.0e-30 * std::abs (x.real()))
            x = complex_t (x.real(), 0.0);
        roots[j] = x;

        // Synthetic division: dividing x^2 - 1 by its root 1 leaves 1, 1 in work, which is x + 1,
        // and the remainder in b is dropped.
        complex_t b = work[j + 1];
        for (int k = j; k >= 0; --k)
        {
            const complex_t c = work[k];
            work[k] = b;
            b = x * b + c;
        }
    }

    for (int j = 0; j < m; ++j)
        laguerre (a, m, roots[j], iterations);

    for (int j = 1; j < m; ++j)
    {
        const complex_t x = roots[j];
        int i = j - 1;
        for (; i >= 0; --i)
        {
            if (roots[i].imag() >= x.imag())
                break;
            roots[i + 1] = roots[i];
        }
        roots[i + 1] = x;
    }
}
