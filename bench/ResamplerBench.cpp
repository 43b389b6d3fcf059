// Cost of the engine sample-rate stage per second of host audio, against a
// plain buffer copy of the same amount as the floor.
#include "engine/EngineResampler.h"
#include "engine/KSInstrument.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    constexpr int blockSize = 512;

    void BM_CopyFloor (benchmark::State& state)
    {
        const int hostRate = (int) state.range (0);
        std::vector<float> a ((size_t) blockSize, 0.25f), b ((size_t) blockSize);
        for (auto _ : state)
        {
            // Rounds up to whole blocks: 22050 takes 44 blocks, or 22528 frames, while 64000
            // divides exactly into 125. The resampler loop below rounds the same way, so the two
            // timings cover equal amounts of audio.
            for (int done = 0; done < hostRate; done += blockSize)
            {
                // Copied twice to match the two channels the resampler renders; both copies may
                // share one destination because only the cost matters.
                std::copy (a.begin(), a.end(), b.begin());
                std::copy (a.begin(), a.end(), b.begin());
                benchmark::DoNotOptimize (b.data());
            }
        }
        state.SetLabel ("floor: copy of one second");
    }

    void BM_EngineResampler (benchmark::State& state)
    {
        const int hostRate = (int) state.range (0);
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        // Built outside the timed loop, so set-up is not counted, and declared after the engine,
        // so it is destroyed first.
        EngineResampler resampler (hostRate, engine);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            for (int done = 0; done < hostRate; done += blockSize)
            {
                // Emptied before each render, so no block starts with events left from the one
                // before.
                engine.events.clear();
                resampler.render (buffer);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }
        }
        state.SetLabel ("one second of stereo host audio");
    }
}

BENCHMARK (BM_CopyFloor)->Arg (22050)->Arg (32000)->Arg (64000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
// Keep these rates the same as the floor's, or a result has no floor to compare with.
BENCHMARK (BM_EngineResampler)->Arg (22050)->Arg (32000)->Arg (64000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
