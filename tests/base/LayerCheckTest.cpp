// Dependencies between the project's libraries point one way: a file may
// include its own layer or a lower one, never a higher one. Lower layers call
// higher ones through the small interfaces in base/. tools/, tests/, bench/ and fuzz/
// stand outside the product and may include anything, but no product folder
// may include them. Within ui/ each folder is a layer of its own, the editor's
// two files the top one; host/ takes nothing of ui/ but the kit; and no ui/
// file but the editor's sees the processor or the engine's modules: pages
// reach those through the editor's services (core/KSEditorServices.h).

#include "tests/support/BuildTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    // The one table of layers: a folder (or, for the editor, a file stem) and
    // its height. A path belongs to the longest entry it starts with.
    const std::map<std::string, int> layers {
        { "base", 0 },
        { "fx", 10 },     { "amp", 10 },
        { "engine", 20 },
        { "riffer", 30 }, { "tab", 30 },
        { "params", 40 }, { "presets", 40 },
        { "core", 50 },
        { "ui/kit", 60 },
        { "ui/instrument", 61 },
        { "ui/fx", 62 }, { "ui/riff/views", 62 }, { "ui/pages", 62 },
        { "ui/riff/panels", 63 },
        { "ui/pages/Zuno3AudioProcessorEditor", 64 },
        { "plugin", 70 }, { "host", 70 },
    };

    // Folders that take only some of ui/: the prefixes they may include from it.
    const std::map<std::string, std::vector<std::string>> narrowUiUsers {
        { "host", { "ui/kit/" } },
    };

    // The processor and the engine's modules: no ui/ file but the editor's
    // includes them. Plain vocabulary (chords, strum patterns, the random
    // source) stays includable.
    const std::set<std::string> hiddenFromUi {
        "core/Zuno3AudioProcessor.h", "core/ZUNOConfigurator.h",
        "engine/KSInstrument.h", "engine/KSSequencer.h", "engine/KSDiskManager.h", "engine/KSDiskThread.h",
        "engine/KSSampleZone.h", "engine/KSSampleDatabase.h", "engine/KSStrummer.h", "engine/KSVoice.h",
        "engine/KSDSVoice.h", "engine/KSAudioModule.h", "engine/KSControlModule.h", "engine/KSConfigurator.h",
    };

    // Includes not yet moved behind the editor's services, file and include.
    // Only ever shrinks: an entry whose include is gone fails the test too.
    const std::set<std::pair<std::string, std::string>> pendingIncludes{};

    // Folders outside the product: never included by it.
    const std::vector<std::string> outsideFolders { "tools", "tests", "bench", "fuzz" };

    std::string topFolder (const std::string& path)
    {
        return path.substr (0, path.find ('/'));
    }

    bool startsWith (const std::string& path, const std::string& prefix)
    {
        return path.compare (0, prefix.size(), prefix) == 0;
    }

    // The layer entry a path belongs to, or layers.end().
    auto layerOf (const std::string& path)
    {
        auto best = layers.end();
        for (auto it = layers.begin(); it != layers.end(); ++it)
        {
            const auto& prefix = it->first;
            const bool within = startsWith (path, prefix)
                                && (path.size() == prefix.size() || path[prefix.size()] == '/' || path[prefix.size()] == '.');
            if (within && (best == layers.end() || prefix.size() > best->first.size()))
                best = it;
        }
        return best;
    }

    bool isSource (const fs::path& file)
    {
        const auto ext = file.extension().string();
        return ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".inl";
    }

    // Why `file` may not include `target`, or empty when it may.
    std::string fault (const std::string& file, const std::string& target)
    {
        const auto own = layerOf (file);
        const auto other = layerOf (target);
        if (std::find (outsideFolders.begin(), outsideFolders.end(), topFolder (target)) != outsideFolders.end())
            return "include points outside the product";
        if (own != layers.end() && other != layers.end() && other->second > own->second)
            return "include points to a higher layer";
        if (const auto narrow = narrowUiUsers.find (topFolder (file));
            narrow != narrowUiUsers.end() && startsWith (target, "ui/")
            && std::none_of (narrow->second.begin(), narrow->second.end(),
                             [&] (const std::string& p) { return startsWith (target, p); }))
            return "include reaches past the part of ui/ its folder may use";
        const bool editor = own != layers.end() && own->first == "ui/pages/Zuno3AudioProcessorEditor";
        if (startsWith (file, "ui/") && ! editor && hiddenFromUi.count (target) != 0)
            return "include shows the processor or an engine module to a page";
        return {};
    }

    struct Scan
    {
        std::vector<std::string> faults;                      // "file:line: include: why"
        std::set<std::pair<std::string, std::string>> seen;  // every (file, include) read
    };

    // Every include of the product's folders under `root`, with the ones the
    // rules refuse that are not pending.
    Scan scanTree (const fs::path& root, const std::set<std::pair<std::string, std::string>>& pending)
    {
        static const std::regex includeLine (R"re(^\s*#\s*include\s*"([^"]+)")re");
        std::set<std::string> folders;
        for (const auto& [entry, height] : layers)
            folders.insert (topFolder (entry));

        Scan scan;
        for (const auto& folder : folders)
        {
            if (! fs::is_directory (root / folder))
                continue;
            for (const auto& entry : fs::recursive_directory_iterator (root / folder))
            {
                if (! entry.is_regular_file() || ! isSource (entry.path()))
                    continue;
                const auto file = fs::relative (entry.path(), root).generic_string();
                std::ifstream in (entry.path());
                std::string line;
                for (int number = 1; std::getline (in, line); ++number)
                {
                    std::smatch m;
                    if (! std::regex_search (line, m, includeLine))
                        continue;
                    const auto target = m[1].str();
                    scan.seen.insert ({ file, target });
                    if (const auto why = fault (file, target); ! why.empty() && pending.count ({ file, target }) == 0)
                        scan.faults.push_back (file + ":" + std::to_string (number) + ": " + target + ": " + why);
                }
            }
        }
        return scan;
    }

    TEST (LayerCheck, NoFileIncludesWhatItsLayerMayNot)
    {
        const fs::path root (testSourceTree().getFullPathName().toStdString());
        ASSERT_TRUE (fs::is_directory (root / "base")) << root;
        const auto scan = scanTree (root, pendingIncludes);
        for (const auto& f : scan.faults)
            ADD_FAILURE() << f;
        for (const auto& [file, target] : pendingIncludes)
        {
            EXPECT_TRUE (scan.seen.count ({ file, target }) != 0) << file << " no longer includes " << target
                                                                  << ": take it off the pending list";
            EXPECT_FALSE (fault (file, target).empty()) << file << " may include " << target
                                                        << ": take it off the pending list";
        }
    }

    // The rules on their own, so a change to the table cannot quietly open a door.
    TEST (LayerCheck, RulesForUiSubLayersHostAndHiddenHeaders)
    {
        struct Case { const char* file; const char* target; bool refused; };
        const Case cases[] {
            { "engine/KSVoice.cpp", "base/KSPluginExtAPI.h", false },
            { "base/KSFoo.h", "core/KGLocalPluginController.h", true },
            { "core/Zuno3AudioProcessor.cpp", "tests/support/BuildTree.h", true },
            { "ui/kit/KSLabel.cpp", "ui/instrument/KSPick.h", true },
            { "ui/instrument/KSPick.cpp", "ui/kit/KSLabel.h", false },
            { "ui/riff/views/RiffViewer.h", "ui/instrument/KFGFretTables.h", false },
            { "ui/riff/views/RiffViewer.h", "ui/riff/panels/KSRiffPanel.h", true },
            { "ui/fx/KSEQUIV1.cpp", "ui/pages/KSTab.h", false },
            { "ui/pages/KSTab.cpp", "ui/riff/panels/KSRiffPanel.h", true },
            { "ui/riff/panels/KSRiffPanel.cpp", "ui/pages/Zuno3AudioProcessorEditor.h", true },
            { "ui/pages/Zuno3AudioProcessorEditor.h", "ui/riff/panels/KSRiffPanel.h", false },
            { "plugin/PluginEntry.cpp", "ui/pages/Zuno3AudioProcessorEditor.h", false },
            { "host/KSHostWindow.cpp", "ui/kit/KSFont.h", false },
            { "host/KSHostWindow.cpp", "ui/pages/KSTab.h", true },
            { "ui/fx/KSEQUIV1.cpp", "core/Zuno3AudioProcessor.h", true },
            { "ui/pages/KSSampleEditor.cpp", "engine/KSSampleZone.h", true },
            { "ui/kit/SamplesComponent.cpp", "engine/KSDiskManager.h", true },
            { "ui/pages/KGStrumPanelV2.cpp", "engine/KSChord.h", false },
            { "ui/pages/KSStrumSEQMap.h", "engine/KSStrumSeqPattern.h", false },
            { "ui/pages/KSTab.cpp", "core/KSEditorServices.h", false },
            { "ui/pages/Zuno3AudioProcessorEditor.cpp", "core/Zuno3AudioProcessor.h", false },
            { "plugin/PluginEntry.cpp", "core/Zuno3AudioProcessor.h", false },
        };
        for (const auto& c : cases)
            EXPECT_EQ (! fault (c.file, c.target).empty(), c.refused) << c.file << " -> " << c.target;
    }
}
