#include "base/KSAtomicFile.h"

namespace KSAtomicFile
{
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

    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes)
    {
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

        if (temp.getFile().getSize() != (juce::int64) numBytes)
            return false;

        return temp.overwriteTargetFileWithTemporary();
    }

    bool replaceWithText (const juce::File& target, const juce::String& content)
    {
        const auto utf8 = content.toUTF8();
        return replaceWithData (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
    }
}
