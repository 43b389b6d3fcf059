// Loading large GP7 and GPX files made by the test fixtures (six tracks,
// dense beats of six notes) against the floor of reading the same file and
// parsing its score document with the framework's XML parser. The id lookups
// of the assembly are hashed, so the master-bar series should grow linearly.

#include "tab/KSGp7Archive.h"
#include "tab/KSGpxContainer.h"
#include "tests/tab/GpifTestSupport.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
    // Builds each score once per bar count and format and keeps it for the life of the process. A
    // std::map never moves its elements, so a reference handed out earlier stays valid when a
    // later size is added.
    const std::string& denseScore (int masterBars, bool gp7)
    {
        static std::map<std::pair<int, bool>, std::string> cache;
        auto& s = cache[{ masterBars, gp7 }];
        if (s.empty())
        {
            gpiftest::Score score;
            score.gp7 = gp7;
            score.tracks = 6;
            score.masterBars = masterBars;
            score.beatsPerBar = 8;
            score.notesPerBeat = 6;
            score.rhythms = "<Rhythms><Rhythm id=\"0\"><NoteValue>Eighth</NoteValue></Rhythm></Rhythms>";
            s = score.build();
        }
        return s;
    }

    // Packs the cached score into its container on the first request for a key, so callers that
    // fetch it ahead of their loop keep generation and compression out of the timing.
    const juce::MemoryBlock& file (int masterBars, bool gp7)
    {
        static std::map<std::pair<int, bool>, juce::MemoryBlock> cache;
        auto& b = cache[{ masterBars, gp7 }];
        if (b.isEmpty())
        {
            const auto score = gpiftest::bytesOf (denseScore (masterBars, gp7));
            if (gp7)
                b = gpiftest::gp7Of (score);
            else
            {
                // The score goes into the BCFS container first and the whole container is
                // compressed after, so the reader has to undo both layers.
                const auto gpx = gpiftest::gpxCompressed (gpiftest::BcfsBuilder::withScore (score));
                b = juce::MemoryBlock (gpx.data(), gpx.size());
            }
        }
        return b;
    }

    // Reading the file's bytes plus the parse of its score document: what any reader must pay.
    void GpifLoad_Floor (benchmark::State& state)
    {
        // The floor uses the GPX variant only, so GP7 runs are set against the GPX score of the
        // same bar count.
        const auto& text = denseScore ((int) state.range (0), false);
        const auto& b = file ((int) state.range (0), false);
        for (auto _ : state)
        {
            // The copy stands for reading the file. The parse below takes the plain text instead,
            // because these bytes are compressed.
            juce::MemoryBlock copy (b.getData(), b.getSize());
            benchmark::DoNotOptimize (copy.getData());
            auto doc = juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
            benchmark::DoNotOptimize (doc.get());
        }
        // Counts score text, not container bytes, so that rates compare with the loaders' despite
        // compression.
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
    }

    void GpifLoad_GPX (benchmark::State& state)
    {
        const auto& b = file ((int) state.range (0), false);
        for (auto _ : state)
        {
            KSTabSong song;
            // The stream reads the cached block in place (false means no internal copy), which is
            // fine because the cache outlives it.
            juce::MemoryInputStream in (b, false);
            KSGpxContainer container (false);
            if (! container.readGpxContainer (in, song) || song.tracks.size() != 6)
                state.SkipWithError ("the GPX file was refused");
            benchmark::DoNotOptimize (song.tracks.data());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) denseScore ((int) state.range (0), false).size());
    }

    void GpifLoad_GP7 (benchmark::State& state)
    {
        const auto& b = file ((int) state.range (0), true);
        for (auto _ : state)
        {
            KSTabSong song;
            juce::MemoryInputStream in (b, false);
            // The track count must match the six that denseScore asks for, so a read that reports
            // success but yields another number of tracks is an error too.
            if (! KSGp7Archive::readGp7Archive (false, in, song) || song.tracks.size() != 6)
                state.SkipWithError ("the GP7 file was refused");
            benchmark::DoNotOptimize (song.tracks.data());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) denseScore ((int) state.range (0), true).size());
    }
}

// Each size doubles the one before, so linear loading shows as about twice the time per step.
BENCHMARK (GpifLoad_Floor)->Arg (250)->Arg (500)->Arg (1000)->Unit (benchmark::kMillisecond);
BENCHMARK (GpifLoad_GPX)->Arg (250)->Arg (500)->Arg (1000)->Unit (benchmark::kMillisecond);
BENCHMARK (GpifLoad_GP7)->Arg (250)->Arg (500)->Arg (1000)->Unit (benchmark::kMillisecond);
