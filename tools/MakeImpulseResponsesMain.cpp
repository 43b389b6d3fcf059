#include "tools/KSImpulseResponseGenerator.h"

#include <iostream>

// zuno_make_impulse_responses <folder>: the build runs it before embedding
// the responses into the amp library.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zuno_make_impulse_responses <folder>\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    const auto error = KSImpulseResponseGenerator::writeAll (folder);
    if (error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        return 1;
    }
    return 0;
}
