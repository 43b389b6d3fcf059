/*
 * Fills a folder with the tiny instrument, by copying the build's finished one or else by running
 * the generator in this process. The .complete marker decides, since a folder without it may be
 * half written.
 */
#include "tests/support/TestInstrument.h"

#include "tests/support/TestFolders.h"
#include "tools/KSInstrumentGenerator.h"

juce::String makeTinyTestInstrument (const juce::File& folder)
{
    const auto tree = testBuildTree();
    const auto made = tree == juce::File() ? juce::File() : tree.getChildFile ("test-instrument");
    if (made == juce::File() || ! made.getChildFile (".complete").existsAsFile())
    {
        KSInstrumentGenerator::Options options;
        options.tiny = true;
        return KSInstrumentGenerator::generate (folder, options);
    }

    if (! folder.createDirectory())
        return "cannot create " + folder.getFullPathName();
    for (const auto& entry : juce::RangedDirectoryIterator (made, true, "*", juce::File::findFiles))
    {
        const auto& from = entry.getFile();
        // The marker speaks for the build's folder and is not copied.
        if (from.getFileName() == ".complete")
            continue;
        const auto to = folder.getChildFile (from.getRelativePathFrom (made));
        // The walk is recursive, so a file's subfolder may not exist yet.
        if (! to.getParentDirectory().createDirectory() || ! from.copyFileTo (to))
            return "cannot copy " + from.getFullPathName();
    }
    return {};
}
