/*
 * Finds folders of the checkout and the build by reading CMakeCache.txt in the running test's
 * build tree, afresh for each setting asked for.
 */
#include "tests/support/BuildTree.h"

#include "tests/support/TestFolders.h"

juce::String testBuildSetting (const juce::String& name)
{
    const auto tree = testBuildTree();
    if (tree == juce::File())
        return {};
    juce::StringArray lines;
    tree.getChildFile ("CMakeCache.txt").readLines (lines);
    // The added colon makes the name match whole: CMAKE_HOME does not match
    // CMAKE_HOME_DIRECTORY:INTERNAL=/src, while the full name yields /src. The first match wins.
    for (const auto& line : lines)
        if (line.startsWith (name + ":"))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

namespace
{
    // A missing setting arrives as an empty string, which is not absolute, and so becomes an empty
    // File.
    juce::File folderOrNone (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    juce::File inBuildTree (const juce::String& relative)
    {
        const auto tree = testBuildTree();
        return tree == juce::File() ? juce::File() : tree.getChildFile (relative);
    }
}

juce::File testSourceTree() { return folderOrNone (testBuildSetting ("CMAKE_HOME_DIRECTORY")); }

// A single-configuration build names the artefacts' folder after its build type.
juce::File builtArtefactsDir()
{
    return inBuildTree ("plugin/ZUNO3_artefacts").getChildFile (testBuildSetting ("CMAKE_BUILD_TYPE"));
}

juce::File builtProbeDir() { return inBuildTree ("tests/host/probes"); }
