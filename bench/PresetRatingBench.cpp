// A star click rewrites a 300 KB preset with its new rating (parse, set the
// attribute, write beside and rename), against the floor of copying the same
// file. Goal: at most five times the copy, since every star step writes.
#include "presets/KSPresetRating.h"

#include <benchmark/benchmark.h>

namespace
{
    struct Preset
    {
        Preset()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("zuno-rating-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            folder.createDirectory();
            file = folder.getChildFile ("Big.zunostate");
            copy = folder.getChildFile ("Copy.zunostate");
            juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KEG_STATE Author=\"Bench\" Rating=\"1\">\r\n");
            while (text.getNumBytesAsUTF8() < 300 * 1024)
                text << "  <Control ID=\"" << text.length() % 475 << "\" Value=\"0.5\"/>\r\n";
            file.replaceWithText (text + "</KEG_STATE>\r\n");
        }
        ~Preset() { folder.deleteRecursively(); }

        juce::File folder, file, copy;
    };

    Preset& preset()
    {
        static Preset instance;
        return instance;
    }

    void copyFloor (benchmark::State& state)
    {
        auto& p = preset();
        for (auto _ : state)
            benchmark::DoNotOptimize (p.file.copyFileTo (p.copy));
        state.SetBytesProcessed (state.iterations() * p.file.getSize());
    }

    void writeRating (benchmark::State& state)
    {
        auto& p = preset();
        int rating = 0;
        for (auto _ : state)
        {
            rating = (rating + 1) % 6;
            if (! KSPresetRating::write (p.file, rating))
                state.SkipWithError ("the rating was not written");
        }
        state.SetBytesProcessed (state.iterations() * p.file.getSize());
    }
}

BENCHMARK (copyFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (writeRating)->Unit (benchmark::kMicrosecond);
