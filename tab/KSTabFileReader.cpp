#include "tab/KSTabFileReader.h"

#include "base/KSAtomicFile.h"

#include "tab/KSGP3Reader.h"
#include "tab/KSGP4Reader.h"
#include "tab/KSGP5Reader.h"
#include "tab/KSGp7Archive.h"
#include "tab/KSGpxContainer.h"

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
    // Each byte is one character; the text ends at the first zero byte.
    const auto* b = static_cast<const unsigned char*> (header);
    juce::String text;
    for (size_t i = 0; i < size && b[i] != 0; ++i)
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

std::unique_ptr<KSTabSong> KSTabFileReader::readTabFile (const juce::File& file, bool bassLayout)
{
    if (! KSAtomicFile::isRegularFile (file) || file.getSize() > maxFileBytes)
        return {};
    auto song = std::make_unique<KSTabSong>();
    const auto format = formatOf (file);
    if (format == Format::gp7)
        return KSGp7Archive::readGp7Archive (bassLayout, file, *song) ? std::move (song) : nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() > (size_t) maxFileBytes)
        return {};
    juce::MemoryInputStream in (bytes, false);
    if (format == Format::gpx)
    {
        KSGpxContainer container (bassLayout);
        return container.readGpxContainer (in, *song) ? std::move (song) : nullptr;
    }

    if (bytes.getSize() < (size_t) headerBytes)
        return {};
    const auto choice = chooseBinaryReader (headerText (bytes.getData(), (size_t) headerBytes));
    auto reader = makeBinaryReader (choice, bassLayout);
    if (reader == nullptr)
        return {};
    in.setPosition (headerBytes);
    try
    {
        reader->read (in, *song);
    }
    catch (...)
    {
        return {};
    }
    return song;
}
