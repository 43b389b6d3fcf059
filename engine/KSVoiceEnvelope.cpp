/*
 * Turns the envelope's times and decibel sustain into per-sample coefficients and lengths, then
 * steps the level in blocks. The stepping reads only those derived values, so a changed time or
 * sample rate has no effect until setSampleRate runs again.
 */
#include "engine/KSVoiceEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
    uint64_t lengthFor (float seconds, float rate) noexcept
    {
        // Rounded: 0.01f s at 44.1 kHz is 441 samples, not 440.99999.
        const double samples = std::round ((double) seconds * (double) rate);
        // At least one sample, because next() divides by the attack and release lengths.
        return samples >= 1.0 ? (uint64_t) samples : 1u;
    }
}

float KSVoiceEnvelope::coefficientFor (float seconds, float rate) noexcept
{
    const double samples = (double) seconds * (double) rate;
    // The negated test also catches NaN; a coefficient of 1 puts the level on its aim in one step.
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
    // Sustain below -97 dB counts as silence; -6 dB gives about 0.501.
    sustainLevel = sustain < -97.0f ? 0.0f : std::pow (10.0f, sustain / 20.0f);

    attackLength = lengthFor (attackTime, rate);
    releaseLength = lengthFor (release, rate);
    killLength = lengthFor (killTime, rate);
    holdLength = (uint32_t) std::max (0.0, std::round ((double) holdTime * rate));
    leadInLength = (uint32_t) std::max (0.0, std::round ((double) leadInTime * rate));

    // A release under way restarts its curve from the present level, since the old position was
    // counted in the old lengths.
    if (releasing)
    {
        releaseStartLevel = level;
        curvePosition = 1.0;
    }
}

int KSVoiceEnvelope::fill (float* levels, int count) noexcept
{
    // The two segments most samples spend their time in are plain one-pole
    // steps: run them without the segment walk of next().
    if (! releasing && ! attacking && holdCounter >= holdLength)
        return fillOnePole (levels, count, sustainLevel, decayCoefficient);

    // rationalAttack is absent because next() releases it exponentially.
    const bool specialRelease = curve == squared || curve == squaredRelease || curve == linear || curve == rationalRelease;
    if (releasing && ! specialRelease && curvePosition > (double) leadInLength)
        return fillOnePole (levels, count, releaseAim, releaseCoefficient);

    for (int i = 0; i < count; ++i)
        if ((levels[i] = next()) <= 0.0f)
            return i + 1;
    return count;
}

// Keeps the level in a local and writes it back on both exits, so the next call continues from
// there.
int KSVoiceEnvelope::fillOnePole (float* levels, int count, float aim, float coefficient) noexcept
{
    float l = level;
    for (int i = 0; i < count; ++i)
    {
        l += (aim - l) * coefficient;
        levels[i] = l;
        if (l <= 0.0f)
        {
            level = l;
            return i + 1;
        }
    }
    level = l;
    return count;
}
