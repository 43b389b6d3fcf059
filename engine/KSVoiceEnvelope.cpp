#include "engine/KSVoiceEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The exponential segments aim past their end so they arrive in finite time.
    constexpr float attackAim = 1.5873016f;
    constexpr float releaseAim = -0.5873016f;
    constexpr float attackFloor = 0.0001f;

    uint64_t lengthFor (float seconds, float rate) noexcept
    {
        // Rounded: 0.01f s at 44.1 kHz is 441 samples, not 440.99999.
        const double samples = std::round ((double) seconds * (double) rate);
        return samples >= 1.0 ? (uint64_t) samples : 1u;
    }
}

float KSVoiceEnvelope::coefficientFor (float seconds, float rate) noexcept
{
    const double samples = (double) seconds * (double) rate;
    if (! (samples > 0.0))
        return 1.0f;
    return (float) (1.0 - std::exp (-1.0 / samples));
}

void KSVoiceEnvelope::setSampleRate (float rate) noexcept
{
    const float release = holdPedal ? holdPedalReleaseSeconds : releaseTime;

    attackCoefficient = coefficientFor (attackTime, rate);
    decayCoefficient = coefficientFor (decayTime, rate);
    releaseCoefficient = coefficientFor (release, rate);
    killCoefficient = coefficientFor (killTime, rate);
    sustainLevel = sustain < -97.0f ? 0.0f : std::pow (10.0f, sustain / 20.0f);

    attackLength = lengthFor (attackTime, rate);
    releaseLength = lengthFor (release, rate);
    killLength = lengthFor (killTime, rate);
    holdLength = (uint32_t) std::max (0.0, std::round ((double) holdTime * rate));
    leadInLength = (uint32_t) std::max (0.0, std::round ((double) leadInTime * rate));

    if (releasing)
    {
        releaseStartLevel = level;
        curvePosition = 1.0;
    }
}

float KSVoiceEnvelope::next() noexcept
{
    const double segmentStart = (double) leadInLength;
    const double g = shape;

    if (releasing)
    {
        if (curvePosition > segmentStart)
        {
            const double d = curvePosition - segmentStart;
            const double L = (double) releaseLength;

            switch (curve)
            {
                case squared:
                case squaredRelease:
                {
                    const double e = d / L;
                    level = (float) ((1.0 - e * e) * releaseStartLevel);
                    curvePosition += 1.0;
                    break;
                }
                case linear:
                    level = (float) ((1.0 - d / L) * releaseStartLevel);
                    curvePosition += 1.0;
                    break;
                case rationalRelease:
                {
                    const double e = d / L;
                    curveFraction = (float) e;
                    const double v = (1.0 - (g + 1.0) * e / (e * g + 1.0)) * releaseStartLevel;
                    level = (v < 0.0 || e > 1.0) ? 0.0f : (float) v;
                    curvePosition += 1.0;
                    break;
                }
                default:
                    level += (releaseAim - level) * releaseCoefficient;
                    break;
            }
        }
        else
        {
            curvePosition += 1.0;
        }
        return level;
    }

    if (attacking)
    {
        const double L = (double) attackLength;
        bool rationalDone = false;

        if (curvePosition <= segmentStart)
        {
            level = attackFloor;
            curvePosition += 1.0;
        }
        else
        {
            const double d = curvePosition - segmentStart;
            switch (curve)
            {
                case squared:
                {
                    const double h = d / L;
                    level = (float) (h * h);
                    rationalDone = level == 1.0f || curvePosition >= segmentStart + L;
                    curvePosition += 1.0;
                    break;
                }
                case rationalAttack:
                {
                    const double h = d / L;
                    curveFraction = (float) h;
                    level = (float) ((g + 1.0) * h / (h * g + 1.0));
                    rationalDone = level == 1.0f || curvePosition >= segmentStart + L;
                    curvePosition += 1.0;
                    break;
                }
                case linear:
                    level = (float) (d / L);
                    rationalDone = level == 1.0f || curvePosition >= segmentStart + L;
                    curvePosition += 1.0;
                    break;
                default:
                    level += (attackAim - level) * attackCoefficient;
                    break;
            }
        }

        if (level > 1.0f || rationalDone)
        {
            if (level > 1.0f)
                level = 1.0f;
            curvePosition = 1.0;
            attacking = false;
        }
        return level;
    }

    if (holdCounter < holdLength)
    {
        ++holdCounter;
        return level;
    }

    level += (sustainLevel - level) * decayCoefficient;
    return level;
}
