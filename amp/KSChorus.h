#pragma once

#include "amp/AmpProcessor.h"

#include <array>
#include <cstddef>
#include <vector>

// The "Jazz 120" chorus: two modulated delay lines fed from the left input,
// each added at half level to its own side (the mono form adds the first).
// Linearly interpolated delay lines and table sine modulators of our own,
// so every instance keeps its own rate: two choruses at different rates in
// one process never re-rate each other's modulators.
//
// Threads: construction on the building thread; everything else on the
// audio thread.
class KSChorus : public AmpProcessor
{
public:
    static constexpr double baseDelaySamples = 6000.0;
    static constexpr double defaultModDepth = 0.05;
    static constexpr double effectMix = 1.0;
    static constexpr double secondModulatorRatio = 1.1111;
    static constexpr float defaultModFrequency = 0.1f;
    static constexpr int sineTableSize = 2048;

    KSChorus();

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // Re-rates this instance's modulators only.
    void setSampleRate (float rate) override;
    // Empties the delay lines; the modulators run on.
    void reset() override;

    // The first modulator's frequency in Hz; the second runs 1.1111 times faster.
    void setModFrequency (float hz);
    void setModDepth (double depth) noexcept { modDepth = depth; }
    float getModFrequency() const noexcept { return modFrequency; }
    double getModDepth() const noexcept { return modDepth; }
    // Table steps per sample of modulator 0 or 1.
    double getModulatorRate (int index) const noexcept { return modulators[(std::size_t) index].rate; }

private:
    struct DelayLine
    {
        std::vector<double> inputs;
        std::size_t inPoint = 0, outPoint = 0;
        double alpha = 0, omAlpha = 1;
        void setDelay (double delay) noexcept;
        double tick (double x) noexcept;
    };

    struct Modulator
    {
        double time = 0, rate = 0;
        double tick() noexcept;
    };

    // Both lines advance once per sample; returns the two wet signals.
    std::array<double, 2> tick (double x) noexcept;
    void setModulatorRates() noexcept;

    std::array<DelayLine, 2> lines;
    std::array<Modulator, 2> modulators;
    float modFrequency = defaultModFrequency;
    double modDepth = defaultModDepth;
};
