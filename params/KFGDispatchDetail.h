#pragma once

// Small rules the dispatcher's handler files share (header-only: the files
// are compiled together, so each helper exists once).

#include "params/KSParam.h"

#include <juce_core/juce_core.h>

namespace KFGDispatchDetail
{
    inline int truncated (float value) { return KSTruncateToInt (value); }

    inline bool on (float value) { return value > 0.5f; }

    // Tempo-mode factor of "S-TempoMode", clamped to its three entries.
    inline double tempoModeFactor (int mode)
    {
        static constexpr double factors[] = { 1.0, 2.0, 0.5 };
        return factors[juce::jlimit (0, 2, mode)];
    }

    // Sample groups of the wheel noises: a wheel crossing its threshold downward or upward.
    constexpr int noiseGroupDown = 92;
    constexpr int noiseGroupUp = 93;
}
