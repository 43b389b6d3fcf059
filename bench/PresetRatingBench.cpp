// A star click rewrites a 300 KB preset with its new rating, against two
// floors measured in the same run: copying the file, and copying it with the
// same durability as every document write (temporary beside it, synced,
// renamed, folder synced). Goal: at most five times the copy, since every
// star step writes; the synced floor shows how much of that the disk takes.
#include "base/KSAtomicFile.h"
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
            // As the program writes its states: the framework's default text.
            juce::XmlElement state ("KEG_STATE");
            state.setAttribute ("Author", "Bench");
            state.setAttribute ("Rating", 1);
            for (int i = 0; state.toString().getNumBytesAsUTF8() < 300 * 1024; i += 64)
                for (int j = i; j < i + 64; ++j)
                {
                    auto* control = state.createNewChildElement ("Control");
                    control->setAttribute ("ID", j % 475);
                    control->setAttribute ("Value", 0.5);
                }
            file.replaceWithText (state.toString());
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

    void syncedCopyFloor (benchmark::State& state)
    {
        auto& p = preset();
        for (auto _ : state)
        {
            juce::MemoryBlock bytes;
            p.file.loadFileAsData (bytes);
            benchmark::DoNotOptimize (KSAtomicFile::replaceWithData (p.copy, bytes.getData(), bytes.getSize()));
        }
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
BENCHMARK (syncedCopyFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (writeRating)->Unit (benchmark::kMicrosecond);
