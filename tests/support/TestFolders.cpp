/*
 * Gives a test process a HOME and TMPDIR of its own, and finds what the build left for tests. The
 * home's constructor saves both variables before it redirects them, and its destructor puts them
 * back and then deletes the folder. The environment belongs to the whole process, so homes that
 * overlap must nest. The installer's child process inherits the redirected HOME.
 */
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
    // Made before TMPDIR is redirected, so the home lies in the ordinary temporary directory.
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
    // The optional tells a TMPDIR that was not set from one that was empty.
    if (previousTemp)
        setenv ("TMPDIR", previousTemp->toRawUTF8(), 1);
    else
        unsetenv ("TMPDIR");
    // Links are not followed by default, so the shared table cache outlives the home.
    root.deleteRecursively();
}

juce::File builtBinaryDir()
{
    if (const char* dir = std::getenv ("ZUNO_TEST_BINARY_DIR"))
        return juce::File (dir);
    return juce::File::getCurrentWorkingDirectory();
}

juce::String installTinyInstrumentWithTool (bool loops)
{
    const auto tool = builtBinaryDir().getChildFile ("tools").getChildFile ("zuno_make_instrument");
    if (! tool.existsAsFile())
        return "no generator at " + tool.getFullPathName();
    // The build's copy of the tiny instrument, where there is one, saves
    // synthesising it again for every test process.
    juce::StringArray command { tool.getFullPathName(), "--tiny" };
    // A looping instrument is synthesised each time; the build's copy serves the plain one.
    if (loops)
        command.add ("--loops");
    else if (const auto made = builtBinaryDir().getChildFile ("test-instrument"); made.getChildFile (".complete").existsAsFile())
        command.addArray ({ "--copy-of", made.getFullPathName() });
    juce::ChildProcess child;
    if (! child.start (command))
        return "the generator did not start";
    // Reading to the end first keeps the child from blocking on a full pipe; the two-minute wait
    // then covers its exit.
    const auto output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (120000) || child.getExitCode() != 0)
        return "the generator failed: " + output;
    return {};
}
