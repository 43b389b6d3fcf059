// The GPX container (bit stream, decompression, sector scan) and the GP7
// archive, with round trips through both and the damaged files they refuse.
// The refusal tables also run under the address and undefined-behaviour sanitizers.

#include "tab/KSGp7Archive.h"
#include "tab/KSGpxContainer.h"
#include "tests/tab/GpifTestSupport.h"

#include <gtest/gtest.h>

using namespace gpiftest;

namespace
{
    // Decompresses a stream of tokens written after the expected length.
    bool decompress (const BitWriter& w, Bytes& out)
    {
        // The stream handed in starts with the 4-byte length and carries no BCFZ magic, because
        // decompressBcfz is called directly here and readGpxContainer, which checks the magic, is
        // bypassed.
        KSGpxContainer c (false);
        c.setInput (w.out.data(), w.out.size());
        return c.decompressBcfz (out);
    }

    // A literal takes at most 3 bytes, so the text is cut into runs of 3: ABCDEF becomes ABC and
    // DEF, BCFS becomes BCF and S. The length is written as given and need not match the text,
    // which lets a test declare a wrong one.
    BitWriter startStream (uint32_t expected, const std::string& first)
    {
        BitWriter w;
        w.u32 (expected);
        for (size_t i = 0; i < first.size(); i += 3)
            w.literal (bytesOf (first.substr (i, 3)));
        return w;
    }

    std::string text (const Bytes& b) { return std::string (b.begin(), b.end()); }

    bool readGpx (const Bytes& file, KSTabSong& song)
    {
        // The last argument tells JUCE not to copy the data, so the stream reads straight from the
        // caller's bytes and they must outlive it.
        juce::MemoryInputStream in (file.data(), file.size(), false);
        KSGpxContainer c (false);
        return c.readGpxContainer (in, song);
    }

    bool readGp7 (const juce::MemoryBlock& file, KSTabSong& song)
    {
        juce::MemoryInputStream in (file, false);
        return KSGp7Archive::readGp7Archive (false, in, song);
    }

    std::string extracted (const Bytes& bcfs, KSGpxContainer::Extraction expected)
    {
        juce::MemoryBlock score;
        // EXPECT_EQ does not end the function, so the text comes back even after a mismatch.
        // Callers interested only in the result can ignore the return value.
        EXPECT_EQ (KSGpxContainer::extractGpxScore (bcfs, score), expected);
        return score.toString().toStdString();
    }

    Bytes filled (size_t n, char c) { return Bytes (n, (uint8_t) c); }
}

TEST (GpxContainer, BitsComeMostSignificantFirst)
{
    // The 16 bits are 1011 0100 0000 1111. Reads of 3, 9 and 4 bits use them up exactly, the
    // second one crossing the byte border, so overrun must still be false after them and turn true
    // with one bit more.
    const uint8_t data[] = { 0xb4, 0x0f };
    KSGpxContainer c (false);
    c.setInput (data, sizeof (data));
    EXPECT_EQ (c.readBits (0), 0);
    EXPECT_EQ (c.readBits (3), 0b101);
    EXPECT_EQ (c.readBits (9), 0b101000000);
    EXPECT_EQ (c.readBits (4), 0xf);
    EXPECT_FALSE (c.overrun());
    c.readBits (1);
    EXPECT_TRUE (c.overrun());
}

TEST (GpxContainer, TokenRows)
{
    struct Row
    {
        const char* what;
        // Appends to a stream that already holds ABCDEF, so a reference in a row can reach back
        // over 6 bytes.
        std::function<void (BitWriter&)> tokens;
        // Counts the whole output, including the 4 bytes dropped from the front: ABCDEF plus xyz
        // is 9, although only EFxyz comes back.
        uint32_t expected;
        const char* result; // after the 4 dropped bytes
    };
    // The first argument of reference is the number of bits that offset and length each take: 3
    // bits hold up to 7, enough for offset 6, while a length of 10 needs 4.
    const Row rows[] = {
        // Word size 0 takes exactly 5 bits: the literal after it reads aligned.
        { "empty reference", [] (BitWriter& w) { w.reference (0, 0, 0); w.literal (bytesOf ("xyz")); }, 9, "EFxyz" },
        // A run of 0 takes exactly 3 bits.
        { "empty literal", [] (BitWriter& w) { w.literal ({}); w.literal (bytesOf ("xyz")); }, 9, "EFxyz" },
        // Offset 3, length 10: only 3 bytes, the ones just behind.
        { "shorter of offset and length", [] (BitWriter& w) { w.reference (4, 3, 10); w.literal (bytesOf ("!")); }, 10, "EFDEF!" },
        { "offset of the whole list", [] (BitWriter& w) { w.reference (3, 6, 6); }, 12, "EFABCDEF" },
        { "zero length", [] (BitWriter& w) { w.reference (4, 3, 0); w.literal (bytesOf ("!")); }, 7, "EF!" },
        // The stream ends before its declared length: what it produced is the payload.
        { "one byte short", [] (BitWriter& w) { w.literal (bytesOf ("xy")); }, 9, "EFxy" },
        // A token cut by the end of the input adds nothing.
        { "reference cut by the end", [] (BitWriter& w) { w.literal (bytesOf ("x")); w.bit (1); w.mostFirst (4, 4); }, 12, "EFx" },
    };
    for (const auto& r : rows)
    {
        auto w = startStream (r.expected, "ABCDEF");
        r.tokens (w);
        Bytes out;
        // Success is expected for the short and cut streams as well, so only the comparison of the
        // text shows where decompression stopped.
        ASSERT_TRUE (decompress (w, out)) << r.what;
        EXPECT_EQ (text (out), r.result) << r.what;
    }
}

TEST (GpxContainer, RoundTripsThroughBothStorages)
{
    Score s;
    s.masterBars = 3;
    const auto bcfs = BcfsBuilder::withScore (s.bytes());
    for (const auto& file : { gpxPlain (bcfs), gpxCompressed (bcfs) })
    {
        KSTabSong song;
        ASSERT_TRUE (readGpx (file, song));
        ASSERT_EQ (song.tracks.size(), 1u);
        EXPECT_EQ (song.tracks[0].measures.size(), 3u);
        EXPECT_EQ (song.tracks[0].measures[2].beats.size(), 4u);
        // A title that isn't empty is stored with one extra character in front, so Song reads back
        // as tSong.
        EXPECT_EQ (song.title, "tSong");
    }
    // The compressed fixture really uses back-references.
    EXPECT_LT (gpxCompressed (bcfs).size(), bcfs.size() / 2);
}

TEST (GpxContainer, AStreamOneByteShortOfItsLengthIsReadAsFarAsItGoes)
{
    // Real files declare one byte more than their stream holds; the byte lies past the score.
    Score s;
    s.masterBars = 2;
    auto file = gpxCompressed (BcfsBuilder::withScore (s.bytes()));
    // The length lies in bytes 4 to 7, behind the 4-byte magic, lowest byte first.
    uint32_t declared = 0;
    for (int i = 0; i < 4; ++i)
        declared |= (uint32_t) file[4 + (size_t) i] << (8 * i);
    // Adding to the assembled number rather than to byte 4 lets a carry move into the next byte.
    // The stream itself stays as it was, so it now ends one byte before its declared length.
    ++declared;
    for (int i = 0; i < 4; ++i)
        file[4 + (size_t) i] = (uint8_t) (declared >> (8 * i));
    KSTabSong song;
    ASSERT_TRUE (readGpx (file, song));
    ASSERT_EQ (song.tracks.size(), 1u);
    EXPECT_EQ (song.tracks[0].measures.size(), 2u);
}

TEST (GpxContainer, SectorScanRows)
{
    // The a's fill exactly one sector and the 904 b's start the next, so blocks joined in the
    // wrong order or cut at the wrong size change the text.
    const auto score = filled (4096, 'a');
    auto content = score;
    content.insert (content.end(), 904, 'b');

    // 5000 bytes over blocks 3 and 7: 4096 of sector 3, then 904 of sector 7; the scan resumes at 8.
    {
        BcfsBuilder b;
        b.file (1, "score.gpif", content, { 3, 7 });
        // Sector 5 lies between the blocks 3 and 7 of the first entry. The scan goes on behind the
        // highest block, so this entry must not replace the score.
        b.file (5, "score.gpif", bytesOf ("skipped"), { 6 });
        // Extends the payload to the end of sector 8, 36864 bytes, so that the scan still has a
        // sector to look at where it resumes.
        b.ensure (8 * 4096 + 4096);
        EXPECT_EQ (extracted (b.data, KSGpxContainer::Extraction::found), text (content));
        // The scan does not stop at its first score: the entry in sector 8 is reached after the
        // one in sector 1, and its content is the one kept.
        b.file (8, "score.gpif", bytesOf ("later"), { 9 });
        EXPECT_EQ (extracted (b.data, KSGpxContainer::Extraction::found), "later");
    }
    // An entry with no blocks is passed over; a name differing in case is no score.
    {
        BcfsBuilder b;
        b.entry (1, "other", 0, {});
        b.file (2, "score.gpif", bytesOf ("<x/>"), { 3 });
        EXPECT_EQ (extracted (b.data, KSGpxContainer::Extraction::found), "<x/>");
        BcfsBuilder c;
        c.file (1, "Score.gpif", bytesOf ("<x/>"), { 2 });
        extracted (c.data, KSGpxContainer::Extraction::noScore);
    }
    // Too small to hold an entry after sector 0.
    extracted (filled (4099, 0), KSGpxContainer::Extraction::noScore);
}

TEST (GpxContainer, DamagedFilesAreRefused)
{
    Score s;
    const auto goodScore = s.bytes();
    // Puts the magic in front of what the BitWriter holds, which already begins with the declared
    // length. That places the length at byte 4, the position the refusals name.
    const auto streamFile = [] (const BitWriter& w)
    {
        Bytes f = bytesOf ("BCFZ");
        f.insert (f.end(), w.out.begin(), w.out.end());
        return f;
    };
    const auto plain = [] (const std::function<void (BcfsBuilder&)>& build)
    {
        BcfsBuilder b;
        build (b);
        return gpxPlain (b.data);
    };
    struct Row
    {
        const char* what;
        Bytes file;
        // Compared as a beginning only, so a row can leave the exact byte open, as the
        // back-reference row does with "byte ".
        const char* where;
        const char* expected; // how the refusal's expectation begins
    };
    // An entry in sector 1 starts at 4096, with its size at +140 and its block list at +148, 4
    // bytes a number. The rows patch these places: a size of 5000 can't fit one block of 4096, and
    // 0xffffffff reads as a negative size.
    const Row rows[] = {
        { "reference behind the start", streamFile ([] { auto w = startStream (12, "BCFS"); w.reference (4, 9, 2); return w; }()),
          "byte ", "a back-reference into the 4 bytes" },
        { "expected length below 4", streamFile (startStream (3, "BCF")), "byte 4", "an unpacked length of 4 to" },
        { "expected length above the cap", streamFile (startStream (64u * 1024u * 1024u + 1u, "BCFS")), "byte 4",
          "an unpacked length of 4 to" },
        { "length cut", bytesOf ("BCFZ\x10"), "byte 4", "the 4-byte length" },
        // Read as far as it goes: too little for the file system.
        { "stream cut short of its length", streamFile (startStream (100, "BCFSxyz")), "BCFS data", "at least 4100 bytes" },
        { "unknown magic", bytesOf ("ZIPPED!"), "byte 0", "the magic BCFZ or BCFS" },
        { "magic alone", bytesOf ("BCF"), "byte 0", "the 4-byte magic" },
        { "block past the payload", plain ([&] (BcfsBuilder& b) { b.entry (1, "score.gpif", 10, { 99 }); }),
          "BCFS sector 1", "score blocks among the" },
        { "sectors short of the size", plain ([&] (BcfsBuilder& b) { b.file (1, "score.gpif", goodScore, { 2 }); b.put32 (4096 + 140, 5000); }),
          "BCFS sector 1", "score blocks holding its 5000 bytes" },
        { "negative size", plain ([&] (BcfsBuilder& b) { b.file (1, "score.gpif", goodScore, { 2 }); b.put32 (4096 + 140, 0xffffffffu); }),
          "BCFS sector 1", "a score size of 0 to" },
        // Pointing backwards: the scan must still end.
        { "block list pointing backwards", plain ([&] (BcfsBuilder& b) { b.file (2, "score.gpif", bytesOf ("no xml"), { 1 }); b.entry (3, "x", 1, { 1 }); }),
          "score.gpif", "well-formed XML" },
        { "block list without an end",
          plain ([&] (BcfsBuilder& b)
                 {
                     // The list starts out as block 2 followed by its ending 0. The next two steps
                     // cut the payload right behind the second number and overwrite that 0 with 2,
                     // so the list runs to the end of the data without a terminator.
                     b.entry (1, "other", 4, { 2 });
                     b.data.resize (4096 + 148 + 8);
                     b.put32 (4096 + 148 + 4, 2);
                 }),
          "BCFS sector 1", "a block list ended by 0" },
        { "entry header past the payload", plain ([&] (BcfsBuilder& b) { b.data.resize (4100); b.put32 (4096, 2); }),
          "BCFS sector 1", "a file entry that ends inside" },
        { "no score", plain ([&] (BcfsBuilder& b) { b.file (1, "notes.txt", goodScore, { 2 }); }), "BCFS data",
          "an entry named score.gpif" },
        { "score that is no document", gpxPlain (BcfsBuilder::withScore (bytesOf ("<Score><Title>x</Score>"))),
          "score.gpif", "well-formed XML" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        KSTabSong song;
        juce::MemoryInputStream in (r.file.data(), r.file.size(), false);
        KSGpxContainer c (false);
        EXPECT_FALSE (c.readGpxContainer (in, song));
        // A refusal must leave the song empty, including when the damage is found late, as in the
        // row whose score is broken XML.
        EXPECT_TRUE (song.tracks.empty());
        EXPECT_TRUE (song.title.isEmpty());
        // The refusal names the place and what was expected there.
        EXPECT_TRUE (c.refusal().format.startsWith ("GPX")) << c.refusal().describe();
        EXPECT_TRUE (c.refusal().where.startsWith (r.where)) << c.refusal().describe();
        EXPECT_TRUE (c.refusal().expected.startsWith (r.expected)) << c.refusal().describe();
    }
}

TEST (GpxContainer, EveryCutOfASmallFileIsRefused)
{
    Score s;
    s.title = "";
    const auto bcfs = BcfsBuilder::withScore (s.bytes());
    for (const auto& file : { gpxPlain (bcfs), gpxCompressed (bcfs) })
    {
        KSTabSong whole;
        // Shows that the uncut file loads, so the refusals below can only come from the cuts.
        ASSERT_TRUE (readGpx (file, whole));
        // The plain file is mostly the unused sector 0: cut where something lives.
        const size_t step = 1, from = file.size() > 8192 ? 4096 : 0;
        // Stops at one byte less than the full size, since the complete file is valid.
        for (size_t n = from; n < file.size(); n += step)
        {
            KSTabSong song;
            const Bytes cut (file.begin(), file.begin() + (std::ptrdiff_t) n);
            EXPECT_FALSE (readGpx (cut, song)) << "cut at " << n << " of " << file.size();
            EXPECT_TRUE (song.tracks.empty());
        }
        // Covers the skipped front in coarse steps: with from at 4096 these are the 8 cuts at 0,
        // 512 and so on up to 3584. With from at 0 the loop does nothing, as the loop above has
        // tried those lengths.
        for (size_t n = 0; n < from; n += 512)
        {
            KSTabSong song;
            EXPECT_FALSE (readGpx (Bytes (file.begin(), file.begin() + (std::ptrdiff_t) n), song));
        }
    }
}

//==============================================================================
TEST (Gp7Archive, RoundTripsStoredAndDeflated)
{
    Score s;
    s.gp7 = true;
    s.masterBars = 2;
    for (int level : { 0, 9 })
    {
        // Two entries share the score's name and the first must count. If the second were read,
        // its document would bring no track and the assertions below would fail.
        const auto zip = zipOf ({ { "Content/other.xml", bytesOf ("<a/>") },
                                  { "Content/score.gpif", s.bytes() },
                                  { "Content/score.gpif", bytesOf ("<x/>") } },
                                level);
        KSTabSong song;
        ASSERT_TRUE (readGp7 (zip, song)) << level;
        ASSERT_EQ (song.tracks.size(), 1u);
        EXPECT_EQ (song.tracks[0].measures.size(), 2u);
    }
}

TEST (Gp7Archive, DamagedArchivesAreRefused)
{
    Score s;
    s.gp7 = true;
    // The declared size of the stored entry, raised past the cap in the central directory.
    auto oversized = zipOf ({ { "Content/score.gpif", s.bytes() } }, 0);
    {
        auto* d = static_cast<uint8_t*> (oversized.getData());
        // A central directory header has 46 fixed bytes, so this bound keeps the signature and the
        // size field at +24 inside the block.
        for (size_t i = 0; i + 46 <= oversized.getSize(); ++i)
            if (d[i] == 0x50 && d[i + 1] == 0x4b && d[i + 2] == 1 && d[i + 3] == 2)
            {
                // One byte above 64 MiB, written lowest byte first over the uncompressed size.
                // Only the declared size grows while the stored data stays small, so the refusal
                // has to come from the header's number.
                const uint32_t big = 64u * 1024u * 1024u + 1u;
                for (int k = 0; k < 4; ++k)
                    d[i + 24 + (size_t) k] = (uint8_t) (big >> (8 * k));
            }
    }
    auto cut = zipOf ({ { "Content/score.gpif", s.bytes() } });
    // A zip keeps its directory at the end, so half an archive has lost the table that lists its
    // entries.
    cut.setSize (cut.getSize() / 2);

    struct Row
    {
        const char* what;
        juce::MemoryBlock file;
        const char* expected; // how the refusal's expectation begins
    };
    const Row rows[] = {
        { "name differing in case", zipOf ({ { "content/Score.gpif", s.bytes() } }), "the entry Content/score.gpif" },
        { "no score", zipOf ({ { "Content/other.gpif", s.bytes() } }), "the entry Content/score.gpif" },
        { "not a document", zipOf ({ { "Content/score.gpif", bytesOf ("<GPIF><Score>") } }), "well-formed XML" },
        { "entry above the cap", oversized, "at most" },
        { "cut archive", cut, "a zip archive with the entry" },
        { "not an archive", juce::MemoryBlock ("hello", 5), "a zip archive with the entry" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        KSTabSong song;
        juce::MemoryInputStream in (r.file, false);
        // Filled through the last argument of readGp7Archive, which readGp7 above leaves out
        // because it only needs the result.
        KSTabRefusal why;
        EXPECT_FALSE (KSGp7Archive::readGp7Archive (false, in, song, &why));
        EXPECT_TRUE (song.tracks.empty());
        EXPECT_TRUE (why.format.startsWith ("GP7 archive")) << why.describe();
        EXPECT_TRUE (why.expected.startsWith (r.expected)) << why.describe();
    }
}
