// The host's folder scan and the browser's rebuild, each against a floor
// measured in the same run.
// - Scan: 2,000 candidate plug-in files with the maker's file information
//   among 10,000 files the scan passes over, in one folder and as three
//   folders of 700 candidates; floor: listing the same folders and reading
//   the first 4 KiB of every candidate. Bound: at most 3x the floor (and
//   under 1 s); the marker object among them never runs.
// - Browser: the thumbnail view of the 37 catalogue plug-ins and 200 the
//   catalogue does not know, pictures cached; floor: as many plain
//   components made and added. Bound: at most 5x the floor.
// Run under Xvfb (the browser needs a desktop).
#include "bench/HostBenchWindow.h"
#include "tests/host/PluginFolders.h"
#include "tests/support/BuildTree.h"

#include <benchmark/benchmark.h>

namespace
{
    struct Folders
    {
        Folders()
        {
            hostBenchHome();
            root = juce::File::createTempFile ("host-scan-bench");
            auto one = root.getChildFile ("one");
            for (int i = 0; i < 2000; ++i)
                PluginFolders::writePlugin (one.getChildFile ("Kelvane Synth " + juce::String (i) + ".so"), PluginFolders::Kind::maker);
            for (int i = 0; i < 10000; ++i)
                one.getChildFile ((i % 2 == 0 ? "Other " : "Notes ") + juce::String (i) + (i % 2 == 0 ? ".so" : ".txt")).create();
            builtProbeDir().getChildFile ("Kelvane Marker.so").copyFileTo (one.getChildFile ("Kelvane Marker.so"));
            for (int f = 0; f < 3; ++f)
                for (int i = 0; i < 700; ++i)
                    PluginFolders::writePlugin (root.getChildFile ("three" + juce::String (f)).getChildFile ("Kelvane Synth " + juce::String (i) + ".so"),
                                                PluginFolders::Kind::maker);
        }
        ~Folders() { root.deleteRecursively(); }

        juce::StringArray three() const
        {
            return { root.getChildFile ("three0").getFullPathName(), root.getChildFile ("three1").getFullPathName(),
                     root.getChildFile ("three2").getFullPathName() };
        }
        juce::StringArray one() const { return { root.getChildFile ("one").getFullPathName() }; }

        juce::File root;
    };

    Folders& folders()
    {
        static Folders f;
        return f;
    }

    void scan (benchmark::State& state, bool threeFolders)
    {
        const auto list = threeFolders ? folders().three() : folders().one();
        size_t found = 0;
        for (auto _ : state)
        {
            auto result = plenova::KSPluginManager::scanFolders (list);
            found = result.installedPlugins.size();
            benchmark::DoNotOptimize (result);
        }
        state.counters["plugins"] = (double) found;
        const auto marker = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Kelvane Marker was loaded");
        if (marker.exists())
            state.SkipWithError ("the marker object was loaded");
    }

    void scanFloor (benchmark::State& state, bool threeFolders)
    {
        const auto list = threeFolders ? folders().three() : folders().one();
        std::vector<char> head (4096);
        for (auto _ : state)
        {
            size_t bytes = 0;
            for (const auto& path : list)
                for (const auto& file : juce::File (path).findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                    if (file.getFileName().startsWith ("Kelvane") && file.getFileExtension().equalsIgnoreCase (".so"))
                        if (juce::FileInputStream in (file); in.openedOk())
                            bytes += (size_t) in.read (head.data(), (int) head.size());
            benchmark::DoNotOptimize (bytes);
        }
    }

    void BM_ScanOneFolder (benchmark::State& s) { scan (s, false); }
    void BM_ScanOneFolderFloor (benchmark::State& s) { scanFloor (s, false); }
    void BM_ScanThreeFolders (benchmark::State& s) { scan (s, true); }
    void BM_ScanThreeFoldersFloor (benchmark::State& s) { scanFloor (s, true); }

    BENCHMARK (BM_ScanOneFolderFloor)->Unit (benchmark::kMillisecond)->MinTime (1.0);
    BENCHMARK (BM_ScanOneFolder)->Unit (benchmark::kMillisecond)->MinTime (1.0);
    BENCHMARK (BM_ScanThreeFoldersFloor)->Unit (benchmark::kMillisecond)->MinTime (1.0);
    BENCHMARK (BM_ScanThreeFolders)->Unit (benchmark::kMillisecond)->MinTime (1.0);

    // A host window whose manager lists the catalogue and 200 more plug-ins.
    struct BrowserWindow : HostBenchWindow
    {
        BrowserWindow()
        {
            auto folder = folders().root.getChildFile ("browser");
            for (const auto& [key, product] : plenova::productCatalogue())
                PluginFolders::writePlugin (folder.getChildFile (key + ".so"), PluginFolders::Kind::maker);
            for (int i = 0; i < 200; ++i)
                PluginFolders::writePlugin (folder.getChildFile ("Kelvane Tone " + juce::String (i) + ".so"), PluginFolders::Kind::maker);
            auto& manager = main().getPluginManager();
            auto result = plenova::KSPluginManager::scanFolders ({ folder.getFullPathName() });
            manager.installedGroups = result.installedGroups;
            manager.installedPlugins = result.installedPlugins;
            manager.pluginFiles = result.pluginFiles;
        }
    };

    void BM_BrowserRebuild (benchmark::State& state)
    {
        static BrowserWindow w;
        auto& main = w.main();
        auto& manager = main.getPluginManager();
        size_t items = 0;
        for (auto _ : state)
        {
            auto view = std::make_unique<plenova::PluginsThumbnailView> (main, manager);
            items = 0;
            for (auto* block : view->blocks)
                items += (size_t) block->items.size();
            benchmark::DoNotOptimize (view);
        }
        state.counters["items"] = (double) items;
    }

    void BM_BrowserRebuildFloor (benchmark::State& state)
    {
        for (auto _ : state)
        {
            juce::Component view;
            juce::OwnedArray<juce::Component> blocks, items;
            for (int b = 0; b < 10; ++b)
                view.addAndMakeVisible (blocks.add (new juce::Component()));
            for (int i = 0; i < 237; ++i)
            {
                auto* item = items.add (new juce::Component());
                blocks[i % 10]->addAndMakeVisible (item);
                item->setBounds (0, 0, 129, 129);
            }
            benchmark::DoNotOptimize (view);
        }
    }

    BENCHMARK (BM_BrowserRebuildFloor)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_BrowserRebuild)->Unit (benchmark::kMicrosecond);
}
