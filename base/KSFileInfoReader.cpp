/*
 * Finds one named section in an ELF binary and parses its text lines, without loading the binary
 * as code. The ELF walk sees its input only through a bounds-checked read callback, so files and
 * memory blocks share the same code. It goes from the file header to the section headers, then to
 * the table of section names, and last to the matching section's content. Any failed check or
 * short read ends the walk with an empty result.
 */
#include "base/KSFileInfoReader.h"

#include "base/KSAtomicFile.h"

#include <cstring>
#include <functional>

namespace
{
    // Reads `size` bytes at `offset`; false when they are not all there.
    using ReadAt = std::function<bool (juce::uint64 offset, void* dest, size_t size)>;

    // Starts at the last byte, the highest one: for 34 12 (hex), v becomes 0x12 and then 0x1234.
    // Works on any host byte order; `bytes` is at most 8.
    juce::uint64 little (const juce::uint8* p, int bytes)
    {
        juce::uint64 v = 0;
        for (int i = bytes; --i >= 0;)
            v = (v << 8) | p[i];
        return v;
    }

    // offset + count * size <= total, in 64 bits without overflow.
    bool fits (juce::uint64 offset, juce::uint64 count, juce::uint64 size, juce::uint64 total)
    {
        // This test must come first, or `total - offset` below would wrap round.
        if (offset > total)
            return false;
        // Divides instead of multiplying, so huge counts cannot overflow. With offset 100, count
        // 3, size 40 and total 200, 100 / 40 gives room for 2 entries, so 3 are refused.
        if (size != 0 && count > (total - offset) / size)
            return false;
        return true;
    }

    KSFileInfoReader::Info readElf (const ReadAt& read, juce::uint64 fileSize)
    {
        juce::uint8 ident[64] {};
        // 52 bytes is the whole 32-bit header and enough to learn the class; the 64-bit header
        // needs a second read of 64 bytes.
        if (fileSize < 52 || ! read (0, ident, 52))
            return {};
        if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
            return {};
        const bool is64 = ident[4] == 2;
        if (! (is64 || ident[4] == 1) || ident[5] != 1)
            return {}; // 32 or 64 bit, little-endian only
        if (is64 && (fileSize < 64 || ! read (0, ident, 64)))
            return {};

        const juce::uint64 shoff = is64 ? little (ident + 0x28, 8) : little (ident + 0x20, 4);
        const juce::uint64 shentsize = little (ident + (is64 ? 0x3a : 0x2e), 2);
        const juce::uint64 shnum = little (ident + (is64 ? 0x3c : 0x30), 2);
        const juce::uint64 shstrndx = little (ident + (is64 ? 0x3e : 0x32), 2);
        const juce::uint64 entrySize = is64 ? 64 : 40;
        // Once this passes, every header index below shnum lies inside the file, and the offset
        // arithmetic in `section` cannot overflow.
        if (shnum == 0 || shnum > (juce::uint64) KSFileInfoReader::maxSectionHeaders || shentsize < entrySize
            || shstrndx >= shnum || ! fits (shoff, shnum, shentsize, fileSize))
            return {};

        struct Section
        {
            juce::uint64 name, type, offset, size;
        };
        // Steps by the file's own entry size, which may be larger than the standard one, but reads
        // only the standard fields. The index must be below shnum.
        const auto section = [&] (juce::uint64 index, Section& s) {
            juce::uint8 h[64] {};
            if (! read (shoff + index * shentsize, h, (size_t) entrySize))
                return false;
            s.name = little (h, 4);
            s.type = little (h + 4, 4);
            s.offset = is64 ? little (h + 24, 8) : little (h + 16, 4);
            s.size = is64 ? little (h + 32, 8) : little (h + 20, 4);
            return true;
        };

        Section names {};
        if (! section (shstrndx, names) || names.type == 8 /* no bits */ || names.size == 0
            || names.size > KSFileInfoReader::maxNameTableSize || ! fits (names.offset, 1, names.size, fileSize))
            return {};
        // The size was capped above, before this allocation.
        juce::HeapBlock<char> table ((size_t) names.size + 1, true);
        if (! read (names.offset, table.get(), (size_t) names.size))
            return {};

        static const char wanted[] = ".fileinfo";
        for (juce::uint64 i = 0; i < shnum; ++i)
        {
            Section s {};
            if (! section (i, s))
                return {};
            // The compared 10 bytes include the terminating zero, so a longer name that merely
            // starts the same does not match. In a table of 100 bytes a name at 90 just fits; at
            // 91 it is skipped before the comparison could run past the end.
            if (s.name >= names.size || names.size - s.name < sizeof (wanted)
                || std::memcmp (table.get() + s.name, wanted, sizeof (wanted)) != 0)
                continue;
            // The first section with the name decides: if it is unusable, the search does not go
            // on. The size limit also keeps the read within the fixed buffer below.
            if (s.type == 8 || s.size > KSFileInfoReader::maxSectionSize || ! fits (s.offset, 1, s.size, fileSize))
                return {};
            char content[KSFileInfoReader::maxSectionSize] {};
            if (! read (s.offset, content, (size_t) s.size))
                return {};
            return KSFileInfoReader::parseSection (content, (size_t) s.size);
        }
        return {};
    }
}

KSFileInfoReader::Info KSFileInfoReader::parseSection (const void* data, size_t size)
{
    // The section may end in the string's terminating zero.
    const auto* bytes = static_cast<const char*> (data);
    size_t length = 0;
    while (length < size && bytes[length] != 0)
        ++length;
    // Validated before any String is made from the bytes. An empty section passes here and fails
    // at the first-line test.
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return {};
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (bytes, (int) length));
    if (lines.isEmpty() || lines[0].trimEnd() != "KSFI 1")
        return {};
    Info info;
    info.found = true;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto line = lines[i].trimEnd();
        if (line.startsWith ("FileVersion="))
            info.fileVersion = line.fromFirstOccurrenceOf ("=", false, false);
        else if (line.startsWith ("Copyright="))
            info.copyright = line.fromFirstOccurrenceOf ("=", false, false);
    }
    return info;
}

KSFileInfoReader::Info KSFileInfoReader::readBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    return readElf (
        [bytes, size] (juce::uint64 offset, void* dest, size_t n) {
            if (! fits (offset, 1, n, size))
                return false;
            std::memcpy (dest, bytes + offset, n);
            return true;
        },
        size);
}

KSFileInfoReader::Info KSFileInfoReader::readFile (const juce::File& file)
{
    // Never a pipe or a device under a plug-in's name: those would block.
    if (! KSAtomicFile::isRegularFile (file))
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto total = (juce::uint64) juce::jmax ((juce::int64) 0, in.getTotalLength());
    return readElf (
        [&in, total] (juce::uint64 offset, void* dest, size_t n) {
            // The casts to int hold because the largest read is the name table, capped at 1 << 20
            // bytes. A file that shrinks after opening gives a short read, which counts as
            // failure.
            return fits (offset, 1, n, total) && in.setPosition ((juce::int64) offset) && in.read (dest, (int) n) == (int) n;
        },
        total);
}
