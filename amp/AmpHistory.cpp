/*
 * Measures peak levels for four meters and publishes them in dB through relaxed atomics. Peaks and
 * counters are plain values, so switching off only raises a flag, and the next update does the
 * restart before it reads them.
 */
#include "amp/AmpHistory.h"

#include <cmath>

AmpHistory::AmpHistory() : idleLevel (std::pow (10.0f, -3.5f)), window ((int) (44100.0f / 50.0f))
{
    peak.fill (idleLevel);
    for (auto& l : levelDb)
        l.store (idleDb, std::memory_order_relaxed);
}

void AmpHistory::setEnabled (bool on)
{
    enabled.store (on, std::memory_order_relaxed);
    if (! on)
    {
        for (auto& l : levelDb)
            l.store (idleDb, std::memory_order_relaxed);
        restartPending.store (true, std::memory_order_release);
    }
}

void AmpHistory::setMeterSampleRate (double rate)
{
    window = (int) (rate / (double) updatesPerSecond);
    counter.fill (0);
}

void AmpHistory::restartIfAsked() noexcept
{
    // The plain load comes first so that the exchange, a costlier read-modify-write, runs only
    // when a restart is pending.
    if (restartPending.load (std::memory_order_relaxed) && restartPending.exchange (false, std::memory_order_acquire))
    {
        peak.fill (idleLevel);
        counter.fill (0);
    }
}

void AmpHistory::updatePeaks (bool inputPair, int numSamples, const float* samples, int channel) noexcept
{
    restartIfAsked();
    const size_t k = (size_t) ((inputPair ? 0 : 2) + channel);
    float p = peak[k];
    int c = counter[k];
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::abs (samples[i]);
        if (x > p)
            p = x;
        if (++c > window)
        {
            c = 0;
            // A peak of 0.5 publishes about -6 dB; because p starts from idleLevel, a silent
            // window gives -70 dB.
            const float db = p > 0.0f ? 20.0f * std::log10 (p) : -100.0f;
            levelDb[k].store (db > -100.0f ? db : -100.0f, std::memory_order_relaxed);
            p = idleLevel;
        }
    }
    // Written back so that a window can span several blocks.
    peak[k] = p;
    counter[k] = c;
}

void AmpHistory::updatePeaksStereo (bool inputPair, int numSamples, const AudioBlockPair& block) noexcept
{
    updatePeaks (inputPair, numSamples, block.left, 0);
    updatePeaks (inputPair, numSamples, block.right, 1);
}
