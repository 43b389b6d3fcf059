/*
 * Builds ELF images in memory, field by field, in either word size and byte order. The layout is
 * written front to back, and the header fields that point at the section table are filled in last,
 * when its position is known. Alongside the bytes come the offsets of the fields that tests
 * overwrite to produce damaged files.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

// Minimal ELF files for the file-information reader and the folder scan:
// an ELF header, the section-name table, optionally a ".fileinfo" section
// and the section headers, nothing loadable. Header-only, for the tests and
// the fuzz corpus.
namespace ElfFixtures
{
    // Writes the low bytes of the value at a fixed offset and grows the vector with zeros if
    // needed. 62 in two bytes becomes 3e 00, or 00 3e when big-endian.
    inline void put (std::vector<juce::uint8>& b, size_t at, juce::uint64 value, int bytes, bool bigEndian = false)
    {
        if (b.size() < at + (size_t) bytes)
            b.resize (at + (size_t) bytes);
        for (int i = 0; i < bytes; ++i)
            b[at + (size_t) (bigEndian ? bytes - 1 - i : i)] = (juce::uint8) (value >> (8 * i));
    }

    // Tests fill this by position, as in { true, false, false }, so the order of the first three
    // members matters.
    struct Options
    {
        bool is64 = true;
        bool bigEndian = false;
        bool withInfo = true;
        juce::String content = "KSFI 1\nFileVersion=4.0.1\nCopyright=Copyright (C) 2026 Kelvane Sound\n";
    };

    // The bytes, and where the header fields a test may spoil live.
    struct Layout
    {
        // Positions are offsets, not pointers, so they survive copying and resizing.
        std::vector<juce::uint8> bytes;
        size_t shoffField = 0, shnumField = 0, shstrndxField = 0;
        size_t sectionHeaders = 0, headerSize = 0;
        size_t infoHeader = 0; // the .fileinfo section's header
    };

    inline Layout make (const Options& o = {})
    {
        Layout l;
        auto& b = l.bytes;
        const bool w = o.is64;
        const size_t ehsize = w ? 64 : 52;
        l.headerSize = w ? 64 : 40;
        b.assign (ehsize, 0);
        // Magic number, then word size, byte order and format version.
        b[0] = 0x7f;
        b[1] = 'E';
        b[2] = 'L';
        b[3] = 'F';
        b[4] = w ? 2 : 1;
        b[5] = o.bigEndian ? 2 : 1;
        b[6] = 1;
        const bool be = o.bigEndian;
        put (b, 16, 3, 2, be); // shared object
        put (b, 18, w ? 62 : 3, 2, be);
        put (b, 20, 1, 4, be);

        // The section headers refer to names by offset: .shstrtab starts at 1, .fileinfo at 11.
        // With the closing zero the table has 22 bytes, so in a 64-bit file the information text
        // starts at 64 + 22 = 86.
        const char names[] = "\0.shstrtab\0.fileinfo\0";
        const size_t namesAt = b.size();
        b.insert (b.end(), names, names + sizeof (names));
        const auto text = o.content.toStdString();
        const size_t infoAt = b.size();
        b.insert (b.end(), text.begin(), text.end());
        while (b.size() % 8 != 0)
            b.push_back (0);

        // The count includes entry 0, which ELF reserves as a null section and which stays all
        // zero here.
        const int count = o.withInfo ? 3 : 2;
        l.sectionHeaders = b.size();
        b.resize (b.size() + (size_t) count * l.headerSize, 0);
        // Fills only name, type, offset and size, whose places differ between the 64-bit and
        // 32-bit forms, and returns where the header starts.
        const auto header = [&] (int index, juce::uint64 name, juce::uint64 type, juce::uint64 offset, juce::uint64 size) {
            const size_t h = l.sectionHeaders + (size_t) index * l.headerSize;
            put (b, h, name, 4, be);
            put (b, h + 4, type, 4, be);
            put (b, h + (w ? 24 : 16), offset, w ? 8 : 4, be);
            put (b, h + (w ? 32 : 20), size, w ? 8 : 4, be);
            return h;
        };
        // Type 3 is a string table, type 1 plain program data.
        header (1, 1, 3, namesAt, sizeof (names));
        if (o.withInfo)
            l.infoHeader = header (2, 11, 1, infoAt, text.size());

        l.shoffField = w ? 0x28 : 0x20;
        l.shnumField = w ? 0x3c : 0x30;
        l.shstrndxField = w ? 0x3e : 0x32;
        put (b, l.shoffField, l.sectionHeaders, w ? 8 : 4, be);
        put (b, w ? 0x34 : 0x28, ehsize, 2, be);
        put (b, w ? 0x3a : 0x2e, l.headerSize, 2, be);
        put (b, l.shnumField, (juce::uint64) count, 2, be);
        put (b, l.shstrndxField, 1, 2, be);
        return l;
    }

    // The result is that of the write; a file that did not exist before is fine.
    inline bool write (const juce::File& file, const std::vector<juce::uint8>& bytes)
    {
        file.deleteFile();
        return file.replaceWithData (bytes.data(), bytes.size());
    }
}
