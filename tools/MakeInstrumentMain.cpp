#include "base/KSConfigStore.h"
#include "tools/KSInstrumentGenerator.h"

#include <iostream>

namespace
{
    // Copies a generated instrument file by file; false when one fails.
    bool copyInstrument (const juce::File& from, const juce::File& to)
    {
        if (! to.createDirectory())
            return false;
        for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
        {
            if (entry.getFile().getFileName().startsWithChar ('.'))
                continue;
            const auto target = to.getChildFile (entry.getFile().getRelativePathFrom (from));
            if (! target.getParentDirectory().createDirectory() || ! entry.getFile().copyFileTo (target))
                return false;
        }
        return true;
    }
}

// zuno_make_instrument [--if-missing] [--out <folder>] [--tiny] [--loops] [--copy-of <folder>]
// --loops makes the tiny set's sustained notes loop as the full set's do.
// --copy-of copies an instrument this tool made before (the tests' copy in
// the build tree) instead of synthesising it again, when that one is complete.
int main (int argc, char** argv)
{
    bool ifMissing = false;
    bool explicitFolder = false;
    KSInstrumentGenerator::Options options;
    juce::File folder = KSInstrumentGenerator::defaultFolder();
    juce::File copyOf;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--if-missing")
            ifMissing = true;
        else if (arg == "--tiny")
            options.tiny = true;
        else if (arg == "--loops")
            options.loops = true;
        else if (arg == "--copy-of" && i + 1 < argc)
            copyOf = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[++i]));
        else if (arg == "--out" && i + 1 < argc)
        {
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[++i]));
            explicitFolder = true;
        }
        else
        {
            std::cerr << "usage: zuno_make_instrument [--if-missing] [--out <folder>] [--tiny] [--loops] [--copy-of <folder>]\n";
            return 2;
        }
    }

    if (folder == juce::File())
    {
        std::cerr << "No instrument folder (no Documents folder); use --out <folder>\n";
        return 1;
    }
    if (! (ifMissing && KSInstrumentGenerator::isComplete (folder)))
    {
        std::cout << "Writing the default instrument to " << folder.getFullPathName() << std::endl;
        const bool copied = KSInstrumentGenerator::isComplete (copyOf) && copyInstrument (copyOf, folder);
        const auto error = copied ? juce::String() : KSInstrumentGenerator::generate (folder, options);
        if (error.isNotEmpty())
        {
            std::cerr << error << std::endl;
            return 1;
        }
    }

    // The default instrument becomes the user's library unless one is set.
    if (! explicitFolder)
    {
        if (KSConfigStore::isMiss (KSConfigStore::readConfigValue ("inst", "InstDir")))
            KSConfigStore::writeConfigValue ("inst", "InstDir", folder.getFullPathName());
        if (KSConfigStore::isMiss (KSConfigStore::readConfigValue ("info", "HasCmInst")))
            KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
    }
    return 0;
}
