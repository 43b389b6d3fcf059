#pragma once

#include "amp/AmpProcessor.h"

#include <array>
#include <atomic>
#include <cstddef>

// Peak meters of the amp module (input and output pairs) and of each output
// channel (output pair only): the running peak of every window of samples is
// published in dB, 50 times a second, never below -70 dB.
//
// Threads: updates on the audio thread; setEnabled and the level reads on
// any thread (the amp and cabinet pages enable the meters while shown and
// poll them on a timer); setMeterSampleRate on the preparing thread.
class AmpHistory
{
public:
    enum Meter
    {
        inputLeft = 0,
        inputRight = 1,
        outputLeft = 2,
        outputRight = 3
    };

    static constexpr float idleDb = -70.0f;

    AmpHistory();

    // Switching off publishes -70 dB at once; the peaks and sample counters
    // restart when the audio thread meters again.
    void setEnabled (bool on);
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    float getLevelDb (int meter) const noexcept { return levelDb[(size_t) meter].load (std::memory_order_relaxed); }

    // Window = (int) (rate / 50) samples; counters restart.
    void setMeterSampleRate (double rate);
    int getWindow() const noexcept { return window; }

    void updatePeaks (bool inputPair, int numSamples, const float* samples, int channel) noexcept;
    void updatePeaksStereo (bool inputPair, int numSamples, const AudioBlockPair& block) noexcept;

private:
    void restartIfAsked() noexcept;

    std::atomic<bool> enabled { false };
    std::array<float, 4> peak;
    std::array<std::atomic<float>, 4> levelDb;
    float idleLevel;
    std::array<int, 4> counter {};
    int window; // 882 samples at 44100 Hz
    float updatesPerSecond = 50.0f;
    std::atomic<bool> restartPending { false };
};
