// Loading large Guitar Pro 5 streams made by the test writer: six tracks of
// dense sixteenths, every other one tied on every string, against the floor
// of copying the same bytes into memory. The tie search walks back through
// the track, so the measure-count series shows how loading time grows.

#include "tests/tab/GPTestWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

namespace
{
    const gptest::Bytes& denseFile (int measures)
    {
        static std::map<int, gptest::Bytes> cache;
        auto& b = cache[measures];
        if (b.size() == 0)
        {
            gptest::SongSpec s;
            s.version = gptest::Version::gp510;
            for (int t = 0; t < 6; ++t)
                s.tracks.emplace_back();
            for (int m = 0; m < measures; ++m)
            {
                s.headers.emplace_back (m == 0 ? 4 : 0, m == 0 ? 4 : 0);
                gptest::MeasureSpec ms;
                for (int i = 0; i < 16; ++i)
                {
                    gptest::BeatSpec beat (2);
                    for (int str = 1; str <= 6; ++str)
                        beat.notes.emplace_back (str, 5, i % 2 == 1 ? 2 : 1);
                    ms.voice0.push_back (beat);
                }
                s.measures.emplace_back (6, ms);
            }
            b = gptest::write (s);
        }
        return b;
    }

    void GPLoad_Floor (benchmark::State& state)
    {
        const auto& b = denseFile ((int) state.range (0));
        for (auto _ : state)
        {
            std::vector<uint8_t> copy (b.size());
            juce::MemoryInputStream in (b.data.data(), b.size(), false);
            in.read (copy.data(), (int) copy.size());
            benchmark::DoNotOptimize (copy.data());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) b.size());
    }

    void GPLoad_GP5 (benchmark::State& state)
    {
        const auto& b = denseFile ((int) state.range (0));
        for (auto _ : state)
        {
            auto r = gptest::read (b, gptest::Version::gp510);
            if (r.failed)
                state.SkipWithError ("load tab failed");
            benchmark::DoNotOptimize (r.song.get());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) b.size());
    }
}

BENCHMARK (GPLoad_Floor)->Arg (125)->Arg (250)->Arg (500)->Arg (1000)->Unit (benchmark::kMillisecond);
BENCHMARK (GPLoad_GP5)->Arg (125)->Arg (250)->Arg (500)->Arg (1000)->Unit (benchmark::kMillisecond);
