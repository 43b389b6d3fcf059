#pragma once

#include <cstdint>

// Amplitude envelope of one voice. The fields from attackCoefficient to shape
// form the envelope template that every sample group carries and that the
// configurator adjusts per note; the rest is running state. Audio thread.
struct KSVoiceEnvelope
{
    // Curve shapes of attack and release; anything else is exponential.
    enum Curve : int32_t
    {
        exponential = 0,
        squared = 1,       // attack (d/L)^2, release 1 - (d/L)^2
        squaredRelease = 2,
        linear = 3,
        rationalAttack = 4,
        rationalRelease = 5
    };

    uint8_t flag = 0;
    float level = 0.0f;
    bool releasing = false;
    bool attacking = false;

    // Template fields.
    float attackCoefficient = 0.0f;
    float decayCoefficient = 0.0f;
    float sustainLevel = 0.0f;
    float releaseCoefficient = 0.0f;
    float killCoefficient = 0.0f;
    float attackTime = 0.0f;  // seconds
    float decayTime = 0.0f;   // seconds
    float sustain = 0.0f;     // dB
    float releaseTime = 0.0f; // seconds
    float killTime = 0.0f;    // seconds of the fast fade
    uint32_t holdCounter = 0;
    uint32_t holdLength = 0;
    uint32_t leadInLength = 0;
    float holdTime = 0.0f;
    float leadInTime = 0.0f;
    bool holdPedal = false;
    int32_t curve = exponential;
    uint64_t attackLength = 1;
    uint64_t releaseLength = 1;
    uint64_t killLength = 1;
    float shape = 2.0f;

    double curvePosition = 1.0;
    float releaseStartLevel = 0.0f;
    float curveFraction = 0.0f;

    static constexpr float holdPedalReleaseSeconds = 90.0f;

    // The exponential segments aim past their end so they arrive in finite time.
    static constexpr float attackAim = 1.5873016f;
    static constexpr float releaseAim = -0.5873016f;
    static constexpr float attackFloor = 0.0001f;

    // Prepares coefficients and lengths for the rate (Hz).
    void setSampleRate (float rate) noexcept;

    // One step; returns the new level. Zero or below means the voice is done.
    float next() noexcept;

    // Up to `count` steps into levels; stops after the first level at or
    // below zero. Returns the steps taken. The same levels as next() gives.
    int fill (float* levels, int count) noexcept;

    // In the decay toward a sustain level so far above zero that no step can
    // reach zero: each next() is one step of level += (sustainLevel - level)
    // x decayCoefficient, and the voice cannot end on it.
    bool decaysWithoutEnd() const noexcept
    {
        return ! releasing && ! attacking && holdCounter >= holdLength && sustainLevel >= 1.0e-4f && level > 0.0f
               && level <= 2.0f && decayCoefficient >= 0.0f && decayCoefficient <= 1.0f;
    }

    // 1 - exp(-1 / (seconds x rate)); an instant change for zero time.
    static float coefficientFor (float seconds, float rate) noexcept;

private:
    int fillOnePole (float* levels, int count, float aim, float coefficient) noexcept;
};

// Inline: the run renderer steps it once per frame.
inline float KSVoiceEnvelope::next() noexcept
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

