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

    // Prepares coefficients and lengths for the rate (Hz).
    void setSampleRate (float rate) noexcept;

    // One step; returns the new level. Zero or below means the voice is done.
    float next() noexcept;

    // 1 - exp(-1 / (seconds x rate)); an instant change for zero time.
    static float coefficientFor (float seconds, float rate) noexcept;
};
