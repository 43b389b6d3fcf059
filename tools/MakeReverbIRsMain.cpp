#include "tools/KSReverbIRGenerator.h"

#include <iostream>

// zuno_make_reverb_irs <folder>: writes the reverb's built-in impulse
// responses, which the build then embeds in the plug-in.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zuno_make_reverb_irs <folder>\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    const auto error = KSReverbIRGenerator::writeAll (folder);
    if (error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        return 1;
    }
    return 0;
}
