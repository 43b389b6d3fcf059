#pragma once

#include "tab/KSTabRefusal.h"
#include "tab/KSTabSong.h"

#include <juce_core/juce_core.h>

// A ".gp" file: a zip archive whose entry "Content/score.gpif" holds the
// GPIF score. The entry is decompressed into memory (never onto disk) and
// read by the GPIF reader in its GP7 variant. Entries larger than
// KSGpifReader::maxScoreBytes, declared or actual, are refused.
//
// Threads: the caller's (message thread or a state restore), never the audio thread.
namespace KSGp7Archive
{
    // The only entry read; compared exactly, case included, the first in archive order.
    constexpr const char* scoreEntryName = "Content/score.gpif";

    // Fills `song` from the archive. Never throws; false when the archive
    // can't be read, has no score entry, or its score is no document; then
    // the song is left as it was given and `why`, when given, says why.
    bool readGp7Archive (bool bassLayout, const juce::File& file, KSTabSong& song, KSTabRefusal* why = nullptr);
    bool readGp7Archive (bool bassLayout, juce::InputStream& archive, KSTabSong& song, KSTabRefusal* why = nullptr);
}
