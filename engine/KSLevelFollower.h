#pragma once

#include <atomic>
#include <cstdint>

// Output level follower (10 ms rise, 300 ms fall, 800 ms peak decay). The
// peak meter reads `envelope` from the message thread without a lock.
struct KSLevelFollower
{
    float attack = 0.0f, release = 0.0f, current = 0.0f;
    std::atomic<float> envelope { 0.0f };
    float peakDecay = 0.0f, peak = 0.0f;
    int32_t state = 0; // 0 rising, 1 falling

    void setSampleRate (float rate) noexcept;
    void process (float x) noexcept;
    void process (const float* samples, int count) noexcept;
    // Both channels in one pass; b may be null.
    static void processPair (KSLevelFollower& a, const float* samplesA, KSLevelFollower* b, const float* samplesB,
                             int count) noexcept;
};
