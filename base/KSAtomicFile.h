#pragma once

#include <juce_core/juce_core.h>

// Every document the program writes goes through here: the new content is
// written to a temporary file beside the target and renamed over it, so a
// reader (another instance, another process) sees the old file or the new
// one, never half of one. Any thread but the audio thread.
namespace KSAtomicFile
{
    // True only when the target holds exactly `content` afterwards. Creates
    // missing parent folders. On failure the target is left as it was.
    bool replaceWithText (const juce::File& target, const juce::String& content);
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);

    // Creates a folder and its parents; true when it exists afterwards, also
    // when another thread or process created parts of it at the same time.
    bool ensureFolder (const juce::File& folder);
}
