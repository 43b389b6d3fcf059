#include "tab/KSGp7Archive.h"

#include "tab/KSGpifReader.h"

#include <memory>

namespace
{
    bool readScore (bool bassLayout, juce::ZipFile& zip, KSTabSong& song)
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            if (entry == nullptr || entry->filename != KSGp7Archive::scoreEntryName)
                continue;
            if (entry->uncompressedSize < 0 || (juce::uint64) entry->uncompressedSize > KSGpifReader::maxScoreBytes)
                return false;

            const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            if (in == nullptr)
                return false;
            // The declared size is the archive's word only: the bytes are counted as they come.
            juce::MemoryOutputStream score;
            char chunk[65536];
            for (;;)
            {
                const int n = in->read (chunk, (int) sizeof (chunk));
                if (n <= 0)
                    break;
                if (score.getDataSize() + (size_t) n > KSGpifReader::maxScoreBytes)
                    return false;
                score.write (chunk, (size_t) n);
            }
            KSGpifReader reader (KSGpifReader::Variant::gp7, bassLayout);
            return reader.parse (score.getData(), score.getDataSize(), song);
        }
        return false;
    }
}

bool KSGp7Archive::readGp7Archive (bool bassLayout, const juce::File& file, KSTabSong& song)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    return readGp7Archive (bassLayout, in, song);
}

bool KSGp7Archive::readGp7Archive (bool bassLayout, juce::InputStream& archive, KSTabSong& song)
{
    juce::ZipFile zip (archive);
    return readScore (bassLayout, zip, song);
}
