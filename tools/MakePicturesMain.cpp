/*
 * Turns two command-line paths, a manifest and an output folder, into one
 * KSPictureGenerator::writeAll call, exiting with 0 on success, 1 when that call fails and 2 for a
 * wrong argument count.
 */
#include "tools/KSPictureGenerator.h"

#include <iostream>

// zuno_make_pictures <manifest.tsv> <output folder>
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zuno_make_pictures <manifest> <folder>\n";
        return 2;
    }
    const juce::File manifest (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! KSPictureGenerator::writeAll (manifest, folder))
    {
        std::cerr << "zuno_make_pictures: could not make the pictures of " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
