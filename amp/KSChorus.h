#pragma once

#include "amp/AmpProcessor.h"

#include <memory>

namespace stk
{
    class Chorus;
}

// The "Jazz 120" chorus: two modulated delay lines fed from the left input,
// each added at half level to its own side (the mono form adds the first).
//
// Threads: construction on the building thread; everything else on the
// audio thread. The chorus library keeps one global sample rate for the
// process; setSampleRate changes it when it differs.
class KSChorus : public AmpProcessor
{
public:
    static constexpr double baseDelaySamples = 6000.0;
    static constexpr double modDepth = 0.05;
    static constexpr double effectMix = 1.0;
    static constexpr double secondModulatorRatio = 1.1111;

    KSChorus();
    ~KSChorus() override;

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    void setSampleRate (float rate) override;
    // Empties the delay lines; the modulators run on.
    void reset() override;

    stk::Chorus& getChorus() noexcept { return *chorus; }

private:
    void setModulatorRates();

    std::unique_ptr<stk::Chorus> chorus;
    float lfoFrequency = 0.1f;
};
