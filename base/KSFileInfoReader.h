#pragma once

#include <juce_core/juce_core.h>

// The file information a plug-in binary carries in its ELF section
// ".fileinfo": UTF-8 lines, first "KSFI 1", then "FileVersion=..." and
// "Copyright=..." (at most 4 KiB). Read without loading or running the file.
// Every offset, count and size of the ELF headers is checked against the
// file's size before it is used; anything malformed is refused (nothing
// read) and never throws. Any thread.
namespace KSFileInfoReader
{
    constexpr size_t maxSectionSize = 4096;
    constexpr int maxSectionHeaders = 4096;
    // The section-name table is read whole; larger ones are refused.
    constexpr juce::uint64 maxNameTableSize = 1 << 20;

    struct Info
    {
        bool found = false; // a well-formed section was read
        juce::String fileVersion, copyright;
    };

    // The section of a regular file (links followed); nothing for anything else.
    Info readFile (const juce::File& file);

    // The same reading over bytes in memory.
    Info readBytes (const void* data, size_t size);

    // The fields of a section's content; not found when its first line is
    // not "KSFI 1" or the text is not UTF-8.
    Info parseSection (const void* data, size_t size);
}
