/*
 * Gives the harnesses their scratch files and turns a failed check into an abort. The folder is a
 * function-local static, created by the first folder() call, and writeInput() reuses the same file
 * there for the same name. Checks end in require(), which prints its message before aborting.
 */
#include "fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    struct PrivateFolder
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("zuno_fuzz_" + juce::String (juce::Random().nextInt64()), {}, false);
        PrivateFolder() { root.createDirectory(); }
        ~PrivateFolder() { root.deleteRecursively(); }
    };
}

const juce::File& FuzzSupport::folder()
{
    static PrivateFolder f;
    return f.root;
}

juce::File FuzzSupport::writeInput (const juce::String& name, const uint8_t* data, size_t size)
{
    auto file = folder().getChildFile (name);
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        require (false, "cannot write the input file");
    // JUCE opens an existing file positioned at its end, so without the rewind and truncate a
    // second input would be appended to the first.
    out.setPosition (0);
    out.truncate();
    out.write (data, size);
    out.flush();
    return file;
}

// Reachable from a global, so the leak check never takes it for a leak: an
// optimiser may drop a static pointer that nothing reads.
juce::ScopedJuceInitialiser_GUI* zunoFuzzFramework = nullptr;

void FuzzSupport::keepFrameworkRunning()
{
    if (zunoFuzzFramework == nullptr)
        zunoFuzzFramework = new juce::ScopedJuceInitialiser_GUI();
}

void FuzzSupport::require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "round trip failed: %s\n", what);
    std::abort();
}

void FuzzSupport::requireSame (const juce::XmlElement& first, const juce::XmlElement& second, const char* what)
{
    // With false, attributes must also come in the same order. Both documents are printed first
    // because require() does not return.
    if (first.isEquivalentTo (&second, false))
        return;
    std::fprintf (stderr, "first:\n%s\nsecond:\n%s\n", first.toString().toRawUTF8(), second.toString().toRawUTF8());
    require (false, what);
}
