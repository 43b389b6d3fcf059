/*
 * Turns a rise time and a sample rate into a one-pole coefficient, recomputed on each change.
 */
#include "fx/EnvelopeDetectorV1.h"

#include <cmath>

void EnvelopeDetectorV1::recompute()
{
    // No time: follow the input at once.
    const double samples = timeMs * sampleRate;
    coefficient = samples > 0.0 ? 1.0 - std::exp (-2200.0 / samples) : 1.0;
}

void EnvelopeDetectorV1::setTimeMs (double ms)
{
    timeMs = ms;
    recompute();
}

void EnvelopeDetectorV1::setTimeSamples (int n)
{
    // Kept in milliseconds so a later rate change can recompute the coefficient.
    timeMs = n * 1000.0 / sampleRate;
    coefficient = n > 0 ? 1.0 - std::exp (-2.2 / n) : 1.0;
}

void EnvelopeDetectorV1::setSampleRate (double rate)
{
    sampleRate = rate;
    recompute();
}
