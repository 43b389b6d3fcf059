#pragma once

#include "tab/KSTabSong.h"
#include "tab/KSTabRefusal.h"

#include <juce_core/juce_core.h>

#include <memory>

// Reads a tab file into a new song: the reader is chosen by the file's
// extension (".gpx" containers, ".gp" archives, compared without regard to
// case) and, for every other name, by the version text in the 31 header bytes
// of the binary formats.
//
// Threads: the caller's (message thread, state restore, construction), never
// the audio thread.
namespace KSTabFileReader
{
    enum class Format
    {
        gpx,
        gp7,
        binary
    };

    // The largest tab file read.
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    constexpr int headerBytes = 31;

    Format formatOf (const juce::File& file);

    // The header text: the bytes up to the first zero byte or the end the
    // length byte in front names, from the first "F" on.
    juce::String headerText (const void* header, size_t size);

    struct BinaryReader
    {
        int majorVersion = 0; // 3, 4 or 5; 0 when the header names none
        juce::String versionText;
    };
    // The binary reader the header text names, with the version text it gets.
    BinaryReader chooseBinaryReader (const juce::String& header);

    // The file's song as its reader filled it, or nothing when the file can't
    // be read, names no reader, or its reader refused it; then `refusal`,
    // when given, says why.
    std::unique_ptr<KSTabSong> readTabFile (const juce::File& file, bool bassLayout,
                                            KSTabRefusal* refusal = nullptr);
    // The same for a file's bytes already in memory, read as `format`.
    std::unique_ptr<KSTabSong> readTabData (const void* data, size_t size, Format format, bool bassLayout,
                                            KSTabRefusal* refusal = nullptr);
}
