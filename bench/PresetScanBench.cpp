// Scanning a library of 2,000 global presets in 40 nested folders (the tree,
// the metadata of every file and the flat list), against the floor of
// listing the same folders and files alone. Goal: a scan stays within a small
// multiple of the listing, well under a second.
#include "base/KSConfigStore.h"
#include "presets/KSPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
    constexpr int numFolders = 40, filesPerFolder = 50;

    struct Library
    {
        Library()
        {
            home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("zuno-preset-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            root = home.getChildFile ("Library");
            for (int f = 0; f < numFolders; ++f)
            {
                // Ten top folders, each holding a chain of sub-folders.
                auto folder = root.getChildFile ("Genre " + juce::String (f % 10));
                for (int depth = 0; depth < f / 10; ++depth)
                    folder = folder.getChildFile ("Sub " + juce::String (depth));
                folder.createDirectory();
                for (int i = 0; i < filesPerFolder; ++i)
                    folder.getChildFile ("Preset " + juce::String (i) + ".zunostate")
                        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KEG_STATE Author=\"Bench\" "
                                          "Category=\"Rock\" Dist=\"Clean\" Type=\"Lead\" Lib=\"Neck\" Rating=\"3\">\r\n"
                                          + juce::String::repeatedString ("  <Control ID=\"1\" Value=\"0.5\"/>\r\n", 400)
                                          + "</KEG_STATE>\r\n");
            }
            KSConfigStore::writeConfigValue ("info", "GlobalPath", root.getFullPathName());
        }
        ~Library() { home.deleteRecursively(); }

        // The scan runs where the managers live: on the message thread.
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File home, root;
    };

    Library& library()
    {
        static Library instance;
        return instance;
    }

    int listAll (const juce::File& folder)
    {
        int count = folder.getNumberOfChildFiles (juce::File::findFiles, "*.zunostate");
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*"))
            count += listAll (sub);
        return count;
    }

    void listingFloor (benchmark::State& state)
    {
        const auto& lib = library();
        for (auto _ : state)
            benchmark::DoNotOptimize (listAll (lib.root));
        state.SetItemsProcessed (state.iterations() * numFolders * filesPerFolder);
    }

    void presetScan (benchmark::State& state)
    {
        const auto& lib = library();
        for (auto _ : state)
        {
            KSPresetManager manager (nullptr, "", "Presets", "*.zunostate", 0);
            if (manager.getPresetList().size() != (size_t) (numFolders * filesPerFolder))
                state.SkipWithError ("the scan missed files");
            benchmark::DoNotOptimize (manager.getPresetList().data());
        }
        juce::ignoreUnused (lib);
        state.SetItemsProcessed (state.iterations() * numFolders * filesPerFolder);
    }
}

BENCHMARK (listingFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (presetScan)->Unit (benchmark::kMillisecond);
