// zuno_make_fuzz_corpus <folder> <source folder>: writes the fuzz harnesses' seed corpora.
#include "tools/KSFuzzCorpus.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Exit codes are 0 for success, 1 when the generator reports an error and 2 for a wrong argument
// count.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zuno_make_fuzz_corpus <folder> <source folder>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI gui;
    // getChildFile resolves a relative argument against the working directory and takes an
    // absolute path as it stands.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    folder.createDirectory();
    const auto error = KSFuzzCorpus::write (folder, source);
    if (error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
