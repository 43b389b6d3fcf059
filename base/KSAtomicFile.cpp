#include "base/KSAtomicFile.h"

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Pushes a file's (or folder's) content to the disk. Without it a crash
    // soon after the rename can leave the new name on an empty file.
    bool syncToDisk (const juce::File& f, bool folder)
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), folder ? (O_RDONLY | O_DIRECTORY) : O_WRONLY);
        if (fd < 0)
            return false;
        const bool ok = ::fsync (fd) == 0;
        ::close (fd);
        return ok;
    }
}

namespace KSAtomicFile
{
    juce::File resolveLinks (const juce::File& file)
    {
        // The system's own bound on a chain of links.
        constexpr int maxLinks = 40;
        namespace fs = std::filesystem;
        auto path = fs::path (file.getFullPathName().toStdString());
        for (int hop = 0; hop <= maxLinks; ++hop)
        {
            std::error_code error;
            if (! fs::is_symlink (path, error))
                return juce::File (juce::String (path.string()));
            const auto target = fs::read_symlink (path, error);
            if (error)
                return {};
            if (target.is_absolute())
            {
                path = target.lexically_normal();
                continue;
            }
            // ".." in a relative link counts from the real folder the link lies in.
            auto folder = fs::canonical (path.parent_path(), error);
            if (error)
                folder = path.parent_path();
            path = (folder / target).lexically_normal();
        }
        return {};
    }

    bool ensureFolder (const juce::File& folder)
    {
        if (folder == juce::File())
            return false;

        // The framework gives up when a concurrent mkdir wins a race at any
        // level of the path; each retry gets further.
        for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
            folder.createDirectory();
        return folder.isDirectory();
    }

    bool replaceWithData (const juce::File& requested, const void* data, size_t numBytes)
    {
        // Renaming over a link would put a plain file in its place and leave
        // the file it shares untouched: the new content goes to that file.
        const auto target = resolveLinks (requested);
        if (target == juce::File() || target.isDirectory())
            return false;

        if (! ensureFolder (target.getParentDirectory()))
            return false;

        // Hidden and uniquely named beside the target, so the rename stays on
        // one file system and concurrent writers never share a temporary.
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk())
                return false;
            if (numBytes > 0 && ! out.write (data, numBytes))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }

        if (temp.getFile().getSize() != (juce::int64) numBytes || ! syncToDisk (temp.getFile(), false))
            return false;

        // rename() replaces the target in one step; the framework's own
        // replacement deletes the target first, so a reader (or a crash) in
        // between finds no file at all.
        if (std::rename (temp.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;
        // The rename itself lives in the folder; a folder that cannot be synced changes nothing written.
        syncToDisk (target.getParentDirectory(), true);
        return true;
    }

    bool replaceWithText (const juce::File& target, const juce::String& content)
    {
        const auto utf8 = content.toUTF8();
        return replaceWithData (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
    }
}
