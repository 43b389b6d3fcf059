/*
 * Finds the score entry in a zip archive, unpacks it into memory and hands the bytes to
 * KSGpifReader. The file overload opens a stream and passes it to the stream overload, and both
 * end in readScore. The song is touched only by the parser, after the entry has passed the size
 * checks.
 */
#include "tab/KSGp7Archive.h"

#include "tab/KSGpifReader.h"

#include <memory>

namespace
{
    const juce::String archiveFormat ("GP7 archive");

    // Returns false in every case, so a caller can report and leave in one statement; a null `why`
    // just drops the report.
    bool refuse (KSTabRefusal* why, const juce::String& where, const juce::String& expected)
    {
        if (why != nullptr)
            *why = { archiveFormat, where, expected };
        return false;
    }

    bool readScore (bool bassLayout, juce::ZipFile& zip, KSTabSong& song, KSTabRefusal* why)
    {
        const juce::String entryName (KSGp7Archive::scoreEntryName);
        if (zip.getNumEntries() == 0)
            return refuse (why, "its directory", "a zip archive with the entry " + entryName + ", but it lists no entries");
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            if (entry == nullptr || entry->filename != KSGp7Archive::scoreEntryName)
                continue;
            // An oversized entry is turned away by its declared size before anything is unpacked.
            if (entry->uncompressedSize < 0 || (juce::uint64) entry->uncompressedSize > KSGpifReader::maxScoreBytes)
                return refuse (why, entryName,
                               "at most " + juce::String (KSGpifReader::maxScoreBytes) + " bytes, not "
                                   + juce::String (entry->uncompressedSize));

            const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            if (in == nullptr)
                return refuse (why, entryName, "an entry that can be opened");
            // The declared size is the archive's word only: the bytes are counted as they come.
            juce::MemoryOutputStream score;
            char chunk[65536];
            for (;;)
            {
                const int n = in->read (chunk, (int) sizeof (chunk));
                if (n <= 0)
                    break;
                // Tested before the chunk is stored, so the buffer never grows past the limit.
                if (score.getDataSize() + (size_t) n > KSGpifReader::maxScoreBytes)
                    return refuse (why, entryName, "at most " + juce::String (KSGpifReader::maxScoreBytes) + " bytes");
                score.write (chunk, (size_t) n);
            }
            // The loop above ends alike on the end of the data and on a read error; the comparison
            // with the declared size tells a cut-off entry from a whole one.
            if (score.getDataSize() < (size_t) entry->uncompressedSize)
                return refuse (why, entryName,
                               juce::String (entry->uncompressedSize) + " bytes, but only " + juce::String (score.getDataSize())
                                   + " could be unpacked");
            KSGpifReader reader (KSGpifReader::Variant::gp7, bassLayout);
            if (reader.parse (score.getData(), score.getDataSize(), song, why))
                return true;
            // Puts the container in front of the parser's own format, giving "GP7 archive GPIF
            // score".
            if (why != nullptr)
                why->format = archiveFormat + " " + why->format;
            return false;
        }
        return refuse (why, "its directory", "the entry " + entryName);
    }
}

bool KSGp7Archive::readGp7Archive (bool bassLayout, const juce::File& file, KSTabSong& song, KSTabRefusal* why)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return refuse (why, file.getFileName(), "a file that can be opened");
    return readGp7Archive (bassLayout, in, song, why);
}

bool KSGp7Archive::readGp7Archive (bool bassLayout, juce::InputStream& archive, KSTabSong& song, KSTabRefusal* why)
{
    juce::ZipFile zip (archive);
    return readScore (bassLayout, zip, song, why);
}
