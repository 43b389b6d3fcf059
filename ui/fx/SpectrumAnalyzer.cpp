/*
 * Turns a block of samples into a curve of dB values. The constructor prepares the scaled window
 * once; an analyse call then windows, transforms and converts the block into a new result, which
 * replaces the earlier one.
 */
#include "ui/fx/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

SpectrumAnalyzer::SpectrumAnalyzer (float rate)
    : buffer ((size_t) fftSize * 2, 0.0f), window ((size_t) fftSize), sampleRate (rate)
{
    // The symmetric four-term Blackman-Harris window, computed in double.
    const double pi = (double) juce::MathConstants<float>::pi;
    const double n = (double) (fftSize - 1);
    std::vector<double> w ((size_t) fftSize);
    double sum = 0.0;
    for (int k = 0; k < fftSize; ++k)
    {
        const double x = (double) k / n;
        w[(size_t) k] = 0.35875 - 0.48829 * std::cos (2.0 * pi * x) + 0.14128 * std::cos (4.0 * pi * x)
                        - 0.01168 * std::cos (6.0 * pi * x);
        sum += w[(size_t) k];
    }
    // Dividing by fftSize after the transform then cancels out: a constant input of 1 gives bin 0
    // a magnitude of 1, which is 0 dB.
    const double scale = (double) fftSize / sum;
    for (int k = 0; k < fftSize; ++k)
        window[(size_t) k] = (float) (w[(size_t) k] * scale);
}

void SpectrumAnalyzer::analyse (const float* samples)
{
    analyse (samples, fftSize);
}

void SpectrumAnalyzer::analyse (const float* samples, int count)
{
    const int n = samples == nullptr ? 0 : juce::jlimit (0, fftSize, count);
    // The transform works in place, so the buffer still holds the last output until it is cleared
    // here.
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    for (int k = 0; k < n; ++k)
        buffer[(size_t) k] = samples[k] * window[(size_t) k];

    fft.performRealOnlyForwardTransform (buffer.data(), true);

    auto next = std::make_unique<SpectrumResult> ((double) sampleRate / fftSize);
    next->values.resize ((size_t) binCount);
    for (int i = 0; i < binCount; ++i)
    {
        // Bin i lies in the buffer as a real and imaginary pair at 2i and 2i + 1.
        const double magnitude = std::hypot ((double) buffer[(size_t) (2 * i)], (double) buffer[(size_t) (2 * i + 1)])
                                 / fftSize;
        next->values[(size_t) i] = magnitude > 0.0 ? std::max (20.0 * std::log10 (magnitude), floorDb) : floorDb;
    }
    result = std::move (next);
}
