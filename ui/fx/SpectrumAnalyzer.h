#pragma once

#include "fx/UniformTable1D.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// One analysed block: a dB value per bin on the uniform grid from 0 Hz in
// steps of the bin width (the table's step; its inverse is invStep).
struct SpectrumResult : UniformTable1D
{
    explicit SpectrumResult (double binWidth) : UniformTable1D (0.0, binWidth) {}

    int flags = 0;
};

// A 2048-point magnitude spectrum in dB through a Blackman-Harris window
// normalised to a sum of 2048, so a unit sine on a bin centre reads about
// -6 dB. Each analysis makes a new result; the owner may take it over
// (std::move out of `result`). Message thread (it owns its work buffer).
class SpectrumAnalyzer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int binCount = fftSize / 2 + 1;
    static constexpr double floorDb = -130.0;

    explicit SpectrumAnalyzer (float sampleRate);

    // Reads exactly fftSize samples.
    void analyse (const float* samples);
    // Reads `count` samples (fewer than fftSize are padded with zeros, a
    // negative count counts as none), so the last slice of a response never
    // reads past its end.
    void analyse (const float* samples, int count);

    const std::vector<float>& getWindow() const noexcept { return window; }
    float getSampleRate() const noexcept { return sampleRate; }

    std::unique_ptr<SpectrumResult> result;

private:
    std::vector<float> buffer;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window;
    float sampleRate;
};
