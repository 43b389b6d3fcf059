#include "tab/KSTabFileReader.h"

#include "tab/KSGP3Reader.h"
#include "tab/KSGP4Reader.h"
#include "tab/KSGP5Reader.h"
#include "tab/KSGp7Archive.h"
#include "tab/KSGpxContainer.h"
#include "tab/KSTabByteStream.h"

#include <sys/stat.h>

namespace
{
    // A rule: the cut of the header text it looks at, and the texts it accepts.
    enum class Cut
    {
        lastZero,
        lastSix,
        firstFour,
        firstThree,
        firstFive
    };

    struct Rule
    {
        Cut cut;
        int majorVersion;
        const char* accepted[3];
    };

    // First rule that holds wins. The 4.06 texts come before the cut at the
    // last "0", which would shorten "v4.06" to "v4.0" (the same reader, but
    // not the version the file names).
    constexpr Rule binaryRules[] = {
        { Cut::lastZero, 3, { "FICHIER GUITAR PRO v3.00" } },
        { Cut::firstThree, 3, { "FICHIER GUITAR PRO v3" } },
        { Cut::lastSix, 4, { "FICHIER GUITAR PRO v4.06", "FICHIER GUITAR PRO L4.06", "FICHIER GUITAR PRO v4.0" } },
        { Cut::lastZero, 4, { "FICHIER GUITAR PRO v4.00", "FICHIER GUITAR PRO v4.0", "FICHIER GUITAR PRO v4.00A" } },
        { Cut::firstFour, 4, { "FICHIER GUITAR PRO v4" } },
        { Cut::lastZero, 5, { "FICHIER GUITAR PRO v5.00", "FICHIER GUITAR PRO v5.10" } },
        { Cut::firstFive, 5, { "FICHIER GUITAR PRO v5" } },
    };

    // The text up to and including the character; the whole text without it.
    juce::String cutAt (const juce::String& h, Cut cut)
    {
        int at = -1;
        switch (cut)
        {
            case Cut::lastZero: at = h.lastIndexOfChar ('0'); break;
            case Cut::lastSix: at = h.lastIndexOfChar ('6'); break;
            case Cut::firstFour: at = h.indexOfChar ('4'); break;
            case Cut::firstThree: at = h.indexOfChar ('3'); break;
            case Cut::firstFive: at = h.indexOfChar ('5'); break;
        }
        return at < 0 ? h : h.substring (0, at + 1);
    }

    std::unique_ptr<KSGP3Reader> makeBinaryReader (const KSTabFileReader::BinaryReader& choice, bool bassLayout)
    {
        switch (choice.majorVersion)
        {
            case 3: return std::make_unique<KSGP3Reader> (choice.versionText, bassLayout);
            case 4: return std::make_unique<KSGP4Reader> (choice.versionText, bassLayout);
            case 5: return std::make_unique<KSGP5Reader> (choice.versionText, bassLayout);
            default: return {};
        }
    }
}

namespace
{
    std::unique_ptr<KSTabSong> refuse (KSTabRefusal& why, const juce::String& format, const juce::String& where,
                                       const juce::String& expected)
    {
        why = { format, where, expected };
        return {};
    }

    const juce::String binaryFormat ("Guitar Pro");

    std::unique_ptr<KSTabSong> readSong (const void* data, size_t size, KSTabFileReader::Format format,
                                         bool bassLayout, KSTabRefusal& why)
    {
        using namespace KSTabFileReader;
        if (size > (size_t) maxFileBytes)
            return refuse (why, {}, "the file", "at most " + juce::String (maxFileBytes) + " bytes, not " + juce::String (size));
        auto song = std::make_unique<KSTabSong>();
        KSTabByteStream in (data, size);
        if (format == Format::gp7)
            return KSGp7Archive::readGp7Archive (bassLayout, in, *song, &why) ? std::move (song) : nullptr;
        if (format == Format::gpx)
        {
            KSGpxContainer container (bassLayout);
            if (container.readGpxContainer (in, *song))
                return song;
            why = container.refusal();
            return {};
        }

        if (size < (size_t) headerBytes)
            return refuse (why, binaryFormat, KSTabRefusal::byteAt (0),
                           "a version header of " + juce::String (headerBytes) + " bytes, but the file holds "
                               + juce::String (size));
        const auto header = headerText (data, (size_t) headerBytes);
        const auto choice = chooseBinaryReader (header);
        auto reader = makeBinaryReader (choice, bassLayout);
        if (reader == nullptr)
            return refuse (why, binaryFormat, KSTabRefusal::byteAt (1),
                           "a version text of Guitar Pro 3, 4 or 5, not \"" + header + "\"");
        // "Guitar Pro 5.10" from "FICHIER GUITAR PRO v5.10".
        const auto version = binaryFormat + " "
                             + choice.versionText.fromLastOccurrenceOf (" ", false, false).trimCharactersAtStart ("vL");
        in.setPosition (headerBytes);
        try
        {
            reader->read (in, *song);
        }
        catch (const KSGP3Reader::Failure& failure)
        {
            return refuse (why, version, KSTabRefusal::byteAt (failure.offset), failure.expected);
        }
        catch (...)
        {
            // Nothing else is thrown on purpose; a file must not take the caller down with it.
            return refuse (why, version, "the file", "a song the reader can hold in memory");
        }
        return song;
    }
}

KSTabFileReader::Format KSTabFileReader::formatOf (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    if (extension.equalsIgnoreCase (".gpx"))
        return Format::gpx;
    if (extension.equalsIgnoreCase (".gp"))
        return Format::gp7;
    return Format::binary;
}

juce::String KSTabFileReader::headerText (const void* header, size_t size)
{
    // Each byte is one character; the text ends at the first zero byte, or
    // where the length byte in front says: what follows it is left over
    // (a "0" there would spoil the rules that cut at the last "0").
    const auto* b = static_cast<const unsigned char*> (header);
    const size_t end = size > 0 && b[0] > 0 && (size_t) b[0] < size ? (size_t) b[0] + 1 : size;
    juce::String text;
    for (size_t i = 0; i < end && b[i] != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar) b[i]);
    const int f = text.indexOfChar ('F');
    return f < 0 ? juce::String() : text.substring (f);
}

KSTabFileReader::BinaryReader KSTabFileReader::chooseBinaryReader (const juce::String& header)
{
    for (const auto& rule : binaryRules)
    {
        const auto cut = cutAt (header, rule.cut);
        for (const auto* accepted : rule.accepted)
            if (accepted != nullptr && cut == accepted)
                return { rule.majorVersion, cut };
    }
    return {};
}

std::unique_ptr<KSTabSong> KSTabFileReader::readTabFile (const juce::File& file, bool bassLayout,
                                                        KSTabRefusal* refusal)
{
    KSTabRefusal why;
    std::unique_ptr<KSTabSong> song;
    // One look at the file gives its kind and its size. A pipe or device
    // named like a tab would block the open for ever: only a regular file is
    // opened. Its bytes are read in one call; the stream is not asked for
    // its length again (each ask looks at the file once more).
    struct stat info;
    const bool regular =
        file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    if (! regular)
        why = { {}, file.getFullPathName(), "a file that exists and can be read" };
    else if ((juce::int64) info.st_size > maxFileBytes)
        why = { {},
                file.getFileName(),
                "a file of at most " + juce::String (maxFileBytes) + " bytes, not "
                    + juce::String ((juce::int64) info.st_size) };
    else
    {
        juce::FileInputStream in (file);
        juce::MemoryBlock bytes ((size_t) info.st_size);
        if (! in.openedOk())
            why = { {}, file.getFullPathName(), "a file that exists and can be read" };
        else if (in.read (bytes.getData(), (int) bytes.getSize()) != (int) bytes.getSize())
            why = { {}, file.getFileName(), "a file that can be read to its end" };
        else
            song = readSong (bytes.getData(), bytes.getSize(), formatOf (file), bassLayout, why);
    }
    if (song == nullptr && refusal != nullptr)
        *refusal = why;
    return song;
}

std::unique_ptr<KSTabSong> KSTabFileReader::readTabData (const void* data, size_t size, Format format, bool bassLayout,
                                                        KSTabRefusal* refusal)
{
    KSTabRefusal why;
    auto song = readSong (data, size, format, bassLayout, why);
    if (song == nullptr && refusal != nullptr)
        *refusal = why;
    return song;
}
