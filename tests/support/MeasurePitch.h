#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The fundamental of a stretch of a held note, by normalised
// autocorrelation; 0 when none is clear.
inline double measurePitch (const float* x, int n, double sampleRate)
{
    const int minLag = std::max (2, (int) (sampleRate / 1500.0)), maxLag = (int) (sampleRate / 40.0);
    if (n < 2 * maxLag + 2)
        return 0.0;
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double num = 0, e1 = 0, e2 = 0;
        for (int i = 0; i + lag < n; ++i)
        {
            num += (double) x[i] * x[i + lag];
            e1 += (double) x[i] * x[i];
            e2 += (double) x[i + lag] * x[i + lag];
        }
        r[(size_t) lag] = num / std::sqrt (e1 * e2 + 1e-20);
    }
    // The first strong peak is the period, not a multiple of it.
    int best = -1;
    for (int lag = minLag; lag <= maxLag && best < 0; ++lag)
        if (r[(size_t) lag] > 0.8 && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
            best = lag;
    if (best < 0)
        return 0.0;
    const double a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return sampleRate / (best + shift);
}
