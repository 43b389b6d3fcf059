#include "tests/support/TestFolders.h"

#include <cstdlib>

juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    return folder;
}

juce::File testBuildTree()
{
    for (auto f = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         ! f.isRoot(); f = f.getParentDirectory())
        if (f.getChildFile ("CMakeCache.txt").existsAsFile())
            return f;
    return {};
}

TemporaryHome::TemporaryHome (TableCache tables)
{
    root = makeUniqueTempFolder ("zuno-test");
    root.getChildFile ("Documents").createDirectory();
    if (const auto tree = testBuildTree(); tables == TableCache::shared && tree != juce::File())
    {
        const auto shared = tree.getChildFile ("test-table-cache");
        const auto caches = root.getChildFile (".config").getChildFile ("Kelvane Sound").getChildFile ("Caches");
        if (shared.createDirectory() && caches.createDirectory())
            shared.createSymbolicLink (caches.getChildFile ("Table"), false);
    }
    if (const char* home = std::getenv ("HOME"))
        previousHome = home;
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    if (const char* temp = std::getenv ("TMPDIR"))
        previousTemp = juce::String (temp);
    const auto temp = root.getChildFile ("tmp");
    temp.createDirectory();
    setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (previousHome.isNotEmpty())
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    if (previousTemp)
        setenv ("TMPDIR", previousTemp->toRawUTF8(), 1);
    else
        unsetenv ("TMPDIR");
    root.deleteRecursively();
}

juce::File builtBinaryDir()
{
    if (const char* dir = std::getenv ("ZUNO_TEST_BINARY_DIR"))
        return juce::File (dir);
    return juce::File::getCurrentWorkingDirectory();
}
