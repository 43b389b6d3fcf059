// Loading the real Guitar Pro files of the tests (tests/tab/files), all the
// files of one format per iteration, as the player loads them (the reader,
// then what the player keeps of its song), against the floor of reading the
// same files' bytes, and for gpx and gp of unpacking their container too,
// measured in the same run. Goal: each format within 20 times its floor, and
// the largest GP7 file under 100 ms. `x_floor` is the load's time over the
// floor's, both timed here; freeing the songs is left out of both.

#include "tab/KSTabFileReader.h"
#include "tab/KSGp7Archive.h"
#include "tab/KSGpxContainer.h"
#include "tests/support/BuildTree.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
    const char* const formats[] = { "gp3", "gp4", "gp5", "gpx", "gp" };

    juce::Array<juce::File> filesOf (int format)
    {
        auto files = testSourceTree().getChildFile ("tests/tab/files").getChildFile (formats[format]).findChildFiles (juce::File::findFiles, false);
        files.sort();
        return files;
    }

    // The bytes of a container's score, as unpacking the container gives them.
    size_t unpack (const juce::MemoryBlock& bytes, int format)
    {
        if (format == 3)
        {
            KSGpxContainer container (false);
            const auto* data = static_cast<const uint8_t*> (bytes.getData());
            std::vector<uint8_t> payload;
            if (bytes.getSize() > 4 && std::memcmp (data, "BCFZ", 4) == 0)
            {
                container.setInput (data + 4, bytes.getSize() - 4);
                container.decompressBcfz (payload);
            }
            else
                payload.assign (data + std::min<size_t> (4, bytes.getSize()), data + bytes.getSize());
            juce::MemoryBlock score;
            KSGpxContainer::extractGpxScore (payload, score);
            return score.getSize();
        }
        if (format == 4)
        {
            juce::MemoryInputStream in (bytes, false);
            juce::ZipFile zip (in);
            const int index = zip.getIndexOfFileName (KSGp7Archive::scoreEntryName);
            const std::unique_ptr<juce::InputStream> entry (index >= 0 ? zip.createStreamForEntry (index) : nullptr);
            juce::MemoryBlock score;
            if (entry != nullptr)
                entry->readIntoMemoryBlock (score);
            return score.getSize();
        }
        return bytes.getSize();
    }

    size_t floorOnce (const juce::Array<juce::File>& files, int format)
    {
        size_t total = 0;
        for (const auto& f : files)
        {
            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            total += unpack (bytes, format);
        }
        return total;
    }

    // The songs are handed back, so that freeing them is left out of the time.
    bool loadOnce (const juce::Array<juce::File>& files, std::vector<std::unique_ptr<KSTabSong>>& songs)
    {
        bool all = true;
        for (const auto& f : files)
        {
            auto song = KSTabFileReader::readTabFile (f, false);
            if (song == nullptr)
                all = false;
            else
                song->dropUnreachableContent();
            benchmark::DoNotOptimize (song.get());
            songs.push_back (std::move (song));
        }
        return all;
    }

    template <typename Work>
    double secondsPerRun (Work&& work, int runs)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i)
            work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / runs;
    }

    juce::int64 bytesOf (const juce::Array<juce::File>& files)
    {
        juce::int64 n = 0;
        for (const auto& f : files)
            n += f.getSize();
        return n;
    }

    void TabFiles_Floor (benchmark::State& state)
    {
        const int format = (int) state.range (0);
        const auto files = filesOf (format);
        for (auto _ : state)
            benchmark::DoNotOptimize (floorOnce (files, format));
        state.SetLabel ((juce::String (formats[format]) + ", " + juce::String (files.size()) + " files: read"
                         + (format >= 3 ? " and unpack" : ""))
                            .toStdString());
        state.SetBytesProcessed (state.iterations() * bytesOf (files));
    }

    void TabFiles_Load (benchmark::State& state)
    {
        const int format = (int) state.range (0);
        const auto files = filesOf (format);
        // The floor again, timed beside the load so that the ratio compares like with like.
        const double floorSeconds = secondsPerRun ([&] { benchmark::DoNotOptimize (floorOnce (files, format)); }, 200);
        double loadSeconds = 0.0;
        std::vector<std::unique_ptr<KSTabSong>> songs;
        songs.reserve ((size_t) files.size());
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            if (! loadOnce (files, songs))
                state.SkipWithError ("a file was refused");
            loadSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            songs.clear();
            state.ResumeTiming();
        }
        if (state.iterations() > 0 && floorSeconds > 0.0)
            state.counters["x_floor"] = loadSeconds / (double) state.iterations() / floorSeconds;
        state.SetLabel ((juce::String (formats[format]) + ", " + juce::String (files.size()) + " files").toStdString());
        state.SetBytesProcessed (state.iterations() * bytesOf (files));
    }

    void TabFiles_LargestGp7 (benchmark::State& state)
    {
        auto files = filesOf (4);
        juce::File largest;
        for (const auto& f : files)
            if (f.getSize() > largest.getSize())
                largest = f;
        std::vector<std::unique_ptr<KSTabSong>> songs;
        for (auto _ : state)
        {
            if (! loadOnce ({ largest }, songs))
                state.SkipWithError ("the file was refused");
            state.PauseTiming();
            songs.clear();
            state.ResumeTiming();
        }
        state.SetLabel ((largest.getFileName() + ", " + juce::String (largest.getSize()) + " bytes; goal under 100 ms").toStdString());
    }
}

BENCHMARK (TabFiles_Floor)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (TabFiles_Load)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (TabFiles_LargestGp7)->Unit (benchmark::kMillisecond);
