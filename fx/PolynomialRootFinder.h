#pragma once

#include <complex>

// All complex roots of a polynomial with complex coefficients, by Laguerre's
// method with deflation and polishing. Used on rendering paths, never per sample.
class PolynomialRootFinder
{
public:
    using complex_t = std::complex<double>;
    static constexpr int maxDegree = 3;

    // Improves x toward a root of a[0..m] (ascending powers). Throws
    // std::logic_error("laguerre failed") after 80 iterations.
    static void laguerre (const complex_t* a, int m, complex_t& x, int& iterations);

    // The m roots of a[0..m] (m <= maxDegree), polished and sorted by
    // descending imaginary part. Lets laguerre's exception pass.
    static void findRoots (const complex_t* a, int m, complex_t* roots);
};
