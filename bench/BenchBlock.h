#pragma once

// What the effect benchmarks share: a 512-frame stereo block at 48 kHz
// refilled with the same material every time, wall and thread clocks, and
// the real-time factor (processing time as a percentage of the audio's duration).
#include "fx/BiquadFilter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace BenchBlock
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    constexpr double blockSeconds = blockSize / rate;

    struct Block
    {
        Block()
        {
            for (int i = 0; i < blockSize; ++i)
            {
                source[0][(size_t) i] = (float) (0.8 * std::sin (i * 0.0573));
                source[1][(size_t) i] = (float) (0.7 * std::sin (i * 0.0411 + 1.0));
            }
        }

        // A fresh copy of the material each block, so levels stay steady.
        float* const* refill()
        {
            std::memcpy (left.data(), source[0].data(), sizeof (float) * blockSize);
            std::memcpy (right.data(), source[1].data(), sizeof (float) * blockSize);
            return channels;
        }

        std::vector<float> source[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
        float* channels[2] = { left.data(), right.data() };
    };

    // Wall time over the benchmark loop, for the real-time factor.
    struct LoopClock
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        double seconds() const { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); }
    };

    inline void setRealTimeFactor (benchmark::State& state, double seconds)
    {
        if (state.iterations() > 0)
            state.counters["rtf_pct"] = 100.0 * seconds / ((double) state.iterations() * blockSeconds);
    }

    inline void setRealTimeFactor (benchmark::State& state, const LoopClock& clock) { setRealTimeFactor (state, clock.seconds()); }

    // CPU time of this thread: a block's own work, without the time other
    // processes on a busy machine take from it.
    inline double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // The floors every effect benchmark reports in the same run.
    inline void BM_FloorCopy (benchmark::State& state)
    {
        Block b;
        LoopClock clock;
        for (auto _ : state)
        {
            b.refill();
            benchmark::DoNotOptimize (b.left.data());
            benchmark::ClobberMemory();
        }
        setRealTimeFactor (state, clock);
        state.SetLabel ("floor: copy of the block");
    }

    inline void BM_FloorBiquad (benchmark::State& state)
    {
        Block b;
        BiquadFilter f;
        f.design (BiquadFilter::peak, (float) rate, 1000.0f, 1.0f, 6.0f);
        LoopClock clock;
        for (auto _ : state)
        {
            f.process (blockSize, b.refill());
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.SetLabel ("floor: copy + one BiquadFilter pass");
    }
}
