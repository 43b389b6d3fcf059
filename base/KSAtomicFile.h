#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// Every document the program writes goes through here: the new content is
// written to a temporary file beside the target and renamed over it, so a
// reader (another instance, another process) sees the old file or the new
// one, never half of one. The temporary is synced to the disk before the
// rename, so a crash never leaves the name on an empty file. A target that is
// a symbolic link is written through: the file it names gets the content and
// the link stays a link. Any thread but the audio thread.
namespace KSAtomicFile
{
    // True only when the target holds exactly `content` afterwards. Creates
    // missing parent folders. On failure the target is left as it was.
    bool replaceWithText (const juce::File& target, const juce::String& content);
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);

    // The file a path finally names, following symbolic links (relative ones
    // from the link's folder); the path itself when it is no link. Empty for
    // a chain of links that never ends.
    juce::File resolveLinks (const juce::File& file);

    // True for a regular file (after links). Readers of user-chosen paths
    // open nothing else: a named pipe or a device with a document's name
    // would block the reader for ever or never end. Inline, so a reader built
    // from its own sources alone (a sanitizer or fuzz build) needs nothing more.
    inline bool isRegularFile (const juce::File& file)
    {
        struct stat info;
        return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // Creates a folder and its parents; true when it exists afterwards, also
    // when another thread or process created parts of it at the same time.
    bool ensureFolder (const juce::File& folder);
}
