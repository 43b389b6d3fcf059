// Building the processor over a preset library of 20,000 global presets in
// 2,000 folders, against the floor of building it over an empty library in
// the same run. Goal: the library costs nothing at start-up; the large case
// stays within the floor + 100 ms (its "overFloor_ms" counter). The managers
// read a library when a bar or browser first needs it.
#include "base/KSConfigStore.h"
#include "core/Zuno3AudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
    constexpr int numFolders = 2000, filesPerFolder = 10;

    struct Libraries
    {
        Libraries()
        {
            home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("zuno-start-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            empty = home.getChildFile ("Empty Library");
            empty.createDirectory();
            large = home.getChildFile ("Large Library");
            const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KEG_STATE Author=\"Bench\" "
                                            "Category=\"Rock\" Dist=\"Clean\" Type=\"Lead\" Lib=\"Neck\" Rating=\"3\">\r\n"
                                            "  <Parameter Name=\"Volume\" Value=\"0.5\" Index=\"2\"/>\r\n</KEG_STATE>\r\n");
            for (int f = 0; f < numFolders; ++f)
            {
                // Forty genres of fifty folders each.
                const auto folder = large.getChildFile ("Genre " + juce::String (f % 40)).getChildFile ("Set " + juce::String (f));
                folder.createDirectory();
                for (int i = 0; i < filesPerFolder; ++i)
                    folder.getChildFile ("Preset " + juce::String (i) + ".zunostate").replaceWithText (text);
            }
        }
        ~Libraries() { home.deleteRecursively(); }

        juce::ScopedJuceInitialiser_GUI gui;
        juce::File home, empty, large;
    };

    // Made in main, so the framework is shut down before the program's statics go.
    Libraries* current = nullptr;
    Libraries& libraries() { return *current; }

    double floorMs = 0.0;

    // Construction alone is timed; the processor is taken down outside the clock.
    double constructOnce (benchmark::State& state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto processor = std::make_unique<Zuno3AudioProcessor>();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        benchmark::DoNotOptimize (processor.get());
        processor->waitForLoadToFinish();
        processor.reset();
        return seconds * 1000.0;
    }

    void processorStartEmptyLibrary (benchmark::State& state)
    {
        KSConfigStore::writeConfigValue ("info", "GlobalPath", libraries().empty.getFullPathName());
        double total = 0.0;
        for (auto _ : state)
            total += constructOnce (state);
        floorMs = total / (double) state.iterations();
    }

    void processorStartLargeLibrary (benchmark::State& state)
    {
        KSConfigStore::writeConfigValue ("info", "GlobalPath", libraries().large.getFullPathName());
        double total = 0.0;
        for (auto _ : state)
            total += constructOnce (state);
        state.counters["overFloor_ms"] = total / (double) state.iterations() - floorMs;
        state.counters["presets"] = numFolders * filesPerFolder;
    }
}

// The floor first: the large case reads it.
BENCHMARK (processorStartEmptyLibrary)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (processorStartLargeLibrary)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    {
        Libraries made;
        current = &made;
        benchmark::RunSpecifiedBenchmarks();
        current = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
