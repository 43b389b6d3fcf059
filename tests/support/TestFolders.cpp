#include "tests/support/TestFolders.h"

#include <cstdlib>

TemporaryHome::TemporaryHome()
{
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("zuno-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    root.createDirectory();
    root.getChildFile ("Documents").createDirectory();
    if (const char* home = std::getenv ("HOME"))
        previousHome = home;
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (previousHome.isNotEmpty())
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    root.deleteRecursively();
}

juce::File builtBinaryDir()
{
    if (const char* dir = std::getenv ("ZUNO_TEST_BINARY_DIR"))
        return juce::File (dir);
    return juce::File::getCurrentWorkingDirectory();
}
