// Dependencies between the project's libraries point one way: a file may
// include its own layer or a lower one, never a higher one. Lower layers call
// higher ones through the small interfaces in base/. tools/, tests/, bench/ and fuzz/
// stand outside the product and may include anything, but no product folder
// may include them.

#include "tests/support/BuildTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    // The one table of layers: a folder (first path component) and its height.
    const std::map<std::string, int> layers {
        { "base", 0 },
        { "fx", 1 },     { "amp", 1 },
        { "engine", 2 },
        { "riffer", 3 }, { "tab", 3 },
        { "params", 4 }, { "presets", 4 },
        { "core", 5 },
        { "ui", 6 },
        { "plugin", 7 }, { "host", 7 },
    };

    // Folders outside the product: never included by it.
    const std::vector<std::string> outsideFolders { "tools", "tests", "bench", "fuzz" };

    std::string topFolder (const std::string& path)
    {
        return path.substr (0, path.find ('/'));
    }

    bool isSource (const fs::path& file)
    {
        const auto ext = file.extension().string();
        return ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".inl";
    }

    // Every offending include of the tree at `root`, as "file:line: include".
    std::vector<std::string> upwardIncludes (const fs::path& root)
    {
        static const std::regex includeLine (R"re(^\s*#\s*include\s*"([^"]+)")re");
        std::vector<std::string> faults;
        for (const auto& [folder, height] : layers)
        {
            if (! fs::is_directory (root / folder))
                continue;
            for (const auto& entry : fs::recursive_directory_iterator (root / folder))
            {
                if (! entry.is_regular_file() || ! isSource (entry.path()))
                    continue;
                std::ifstream in (entry.path());
                std::string line;
                for (int number = 1; std::getline (in, line); ++number)
                {
                    std::smatch m;
                    if (! std::regex_search (line, m, includeLine))
                        continue;
                    const auto target = topFolder (m[1].str());
                    const auto layer = layers.find (target);
                    const bool outside = std::find (outsideFolders.begin(), outsideFolders.end(), target) != outsideFolders.end();
                    if (outside || (layer != layers.end() && layer->second > height))
                        faults.push_back (fs::relative (entry.path(), root).string() + ":" + std::to_string (number)
                                          + ": " + m[1].str());
                }
            }
        }
        return faults;
    }

    TEST (LayerCheck, NoFileIncludesAHigherLayer)
    {
        const fs::path root (testSourceTree().getFullPathName().toStdString());
        ASSERT_TRUE (fs::is_directory (root / "base")) << root;
        for (const auto& fault : upwardIncludes (root))
            ADD_FAILURE() << "include points to a higher layer: " << fault;
    }
}
