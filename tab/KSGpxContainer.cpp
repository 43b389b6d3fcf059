/*
 * Turns a GPX container, read whole from a stream, into a song. The file's first four bytes choose
 * the route: BCFZ is unpacked bit by bit, BCFS is copied, and both end as the same payload without
 * its magic, so one sector scan serves both. The scan finds the entry score.gpif, joins its blocks
 * into one document and hands that to KSGpifReader. The bit reader's state lives in members, so
 * setInput must run before decompressBcfz, and the bytes it points to must outlive the unpacking.
 */
#include "tab/KSGpxContainer.h"

#include "tab/KSGpifReader.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Length of the file's own magic and of the second one that heads the unpacked data.
    constexpr size_t magicBytes = 4;
    // The compressed input of the largest payload, with room for the bit overhead of literals.
    constexpr size_t maxInputBytes = 2 * KSGpxContainer::maxPayloadBytes;

    constexpr int fileEntryType = 2;
    // Offsets from the start of an entry's sector. Name (4 to 130) and size (140 to 143) both end
    // before the block list at 148, so one bounds check against blockListOffset covers them.
    constexpr size_t nameOffset = 4, maxNameBytes = 127, sizeOffset = 140, blockListOffset = 148;
    // The smallest payload with room for one entry after the unused sector 0.
    constexpr size_t minPayloadBytes = KSGpxContainer::sectorSize + 4;

    const juce::String containerFormat ("GPX");

    // Hands back the result it was given, so a caller can record the reason and return in one
    // statement; why may be null.
    KSGpxContainer::Extraction refuseExtraction (KSTabRefusal* why, KSGpxContainer::Extraction result,
                                                 const juce::String& where, const juce::String& expected)
    {
        if (why != nullptr)
            *why = { containerFormat, where, expected };
        return result;
    }

    // Offsets count from the byte after the magic, so sector 0 starts there and not at the start
    // of the file.
    juce::String sectorOf (juce::uint64 offset)
    {
        return "BCFS sector " + juce::String ((juce::int64) (offset / KSGpxContainer::sectorSize));
    }

    // Little-endian: bytes 02 00 00 00 give 2. The caller must ensure that at + 3 lies inside b.
    uint32_t readU32 (const std::vector<uint8_t>& b, size_t at) noexcept
    {
        return (uint32_t) b[at] | ((uint32_t) b[at + 1] << 8) | ((uint32_t) b[at + 2] << 16)
               | ((uint32_t) b[at + 3] << 24);
    }

    // The stream's bytes, refused beyond `limit`.
    bool readAll (juce::InputStream& in, size_t limit, juce::MemoryBlock& out)
    {
        out.reset();
        // A negative total means the stream does not know its length; then only the check inside
        // the loop enforces the limit.
        const auto total = in.getTotalLength();
        if (total >= 0 && total - juce::jmax ((juce::int64) 0, in.getPosition()) > (juce::int64) limit)
            return false;
        juce::MemoryOutputStream sink (out, false);
        char chunk[65536];
        for (;;)
        {
            // A read error ends the loop just as the end of the stream does, so what was read
            // until then is kept.
            const int n = in.read (chunk, (int) sizeof (chunk));
            if (n <= 0)
                break;
            if (sink.getDataSize() + (size_t) n > limit)
                return false;
            sink.write (chunk, (size_t) n);
        }
        // The sink may grow the block ahead of its data, so the block is cut back to the bytes
        // really written.
        sink.flush();
        out.setSize (sink.getDataSize());
        return true;
    }
}

KSGpxContainer::KSGpxContainer (bool bass) : bassLayout (bass) {}

bool KSGpxContainer::refuse (const juce::String& where, const juce::String& expected)
{
    why = { containerFormat, where, expected };
    return false;
}

//==============================================================================
void KSGpxContainer::setInput (const void* data, size_t size) noexcept
{
    // Only the pointer is kept, not a copy. inputOffset goes back to 0 here, so a caller that
    // wants file positions in refusals must set it after this call.
    input = static_cast<const uint8_t*> (data);
    inputSize = data != nullptr ? size : 0;
    inputPosition = 0;
    inputOffset = 0;
    // 8 means that no bit of the current byte is left, which makes the first takeBit load a byte.
    bitPosition = 8;
    currentByte = 0;
    inputOverrun = false;
}

bool KSGpxContainer::takeBit() noexcept
{
    if (bitPosition >= 8)
    {
        // Past the end the old byte is read again, so the bits mean nothing; inputOverrun records
        // this, and callers test for it before they use a value.
        if (inputPosition < inputSize)
            currentByte = input[inputPosition++];
        else
            inputOverrun = true;
        bitPosition = 0;
    }
    // The highest bit comes first: 0xA0 yields 1, 0, 1, then zeros.
    return ((currentByte >> (7 - bitPosition++)) & 1) != 0;
}

// First bit read is the most significant: 1, 0, 0 gives 4.
int KSGpxContainer::readBits (int n) noexcept
{
    int value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 1) | (takeBit() ? 1 : 0);
    return value;
}

// First bit read is the least significant: 1, 0, 0 gives 1.
int KSGpxContainer::readBitsLeastFirst (int n) noexcept
{
    int value = 0;
    for (int i = 0; i < n; ++i)
        value |= (takeBit() ? 1 : 0) << i;
    return value;
}

bool KSGpxContainer::decompressBcfz (std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Position in the file just after the last byte loaded, evaluated when a refusal is made.
    const auto at = [this] { return KSTabRefusal::byteAt ((juce::int64) (inputOffset + inputPosition)); };
    uint32_t expected = 0;
    for (int i = 0; i < 4; ++i)
        expected |= (uint32_t) readBits (8) << (8 * i);
    if (overrun())
        return refuse (KSTabRefusal::byteAt ((juce::int64) inputOffset), "the 4-byte length of the unpacked data, but the file ends");
    // The payload must hold its own magic, and no score is anywhere near the cap.
    if (expected < magicBytes || expected > maxPayloadBytes)
        return refuse (KSTabRefusal::byteAt ((juce::int64) inputOffset),
                       "an unpacked length of " + juce::String (magicBytes) + " to " + juce::String (maxPayloadBytes)
                           + " bytes, not " + juce::String (expected));

    // The stream may end before the expected length: what it produced is
    // used, and a token cut by its end adds nothing.
    while (bytes.size() < expected && ! inputExhausted())
    {
        // A 1 bit starts a back-reference: 4 bits of word size, then offset and length in that
        // many bits each. With "abc" unpacked, size 3, offset 3 and length 2 append "ab"; a length
        // of 5 would append only "abc", as count stops at the offset.
        if (readBits (1) == 1)
        {
            const int wordSize = readBits (4);
            if (wordSize == 0)
                continue;
            const size_t offset = (size_t) readBitsLeastFirst (wordSize);
            const size_t length = (size_t) readBitsLeastFirst (wordSize);
            if (overrun())
                break;
            if (offset > bytes.size())
                return refuse (at(), "a back-reference into the " + juce::String (bytes.size())
                                         + " bytes unpacked so far, not " + juce::String (offset) + " bytes back");
            const size_t count = std::min (offset, length);
            const size_t from = bytes.size() - offset;
            // count never exceeds offset, so the copy never reads what it writes.
            for (size_t i = 0; i < count; ++i)
            {
                const uint8_t copied = bytes[from + i];
                bytes.push_back (copied);
            }
        }
        else
        {
            // A 0 bit starts a literal run of 0 to 3 bytes, which need not be aligned to the
            // input's bytes.
            const int n = readBitsLeastFirst (2);
            uint8_t literal[3] = {};
            for (int i = 0; i < n; ++i)
                literal[i] = (uint8_t) readBits (8);
            if (overrun())
                break;
            bytes.insert (bytes.end(), literal, literal + n);
        }
    }

    if (bytes.size() < magicBytes)
        return refuse (at(), "unpacked data that holds at least its own " + juce::String (magicBytes)
                                 + "-byte magic, but the stream ends after " + juce::String (bytes.size()));
    // Without its magic the payload starts at sector 0, as the BCFS route delivers it, so sector
    // offsets agree.
    bytes.erase (bytes.begin(), bytes.begin() + (std::ptrdiff_t) magicBytes);
    return true;
}

KSGpxContainer::Extraction KSGpxContainer::extractGpxScore (const std::vector<uint8_t>& bytes,
                                                            juce::MemoryBlock& score, KSTabRefusal* why)
{
    using E = Extraction;
    score.reset();
    const size_t size = bytes.size();
    if (size < minPayloadBytes)
        return refuseExtraction (why, E::noScore, "BCFS data",
                                 "at least " + juce::String (minPayloadBytes) + " bytes, not " + juce::String (size));

    auto result = E::noScore;
    juce::uint64 s = sectorSize;
    // Each pass looks at the first word of one sector; sectors that do not start with the entry
    // type are stepped over.
    while (s + 3 < size)
    {
        if ((int32_t) readU32 (bytes, (size_t) s) == fileEntryType)
        {
            if (s + blockListOffset > size)
                return refuseExtraction (why, E::damaged, sectorOf (s), "a file entry that ends inside the data");
            const auto* nameStart = bytes.data() + s + nameOffset;
            // A name without a terminator ends after 127 bytes. Comparing the length too keeps
            // longer names that merely begin with score.gpif from matching.
            const auto* nameEnd = std::find (nameStart, nameStart + maxNameBytes, (uint8_t) 0);
            const bool isScore = (size_t) (nameEnd - nameStart) == std::strlen ("score.gpif")
                                 && std::memcmp (nameStart, "score.gpif", std::strlen ("score.gpif")) == 0;
            const auto fileSize = (int32_t) readU32 (bytes, (size_t) (s + sizeOffset));
            if (isScore && (fileSize < 0 || (size_t) fileSize > maxPayloadBytes))
                return refuseExtraction (why, E::damaged, sectorOf (s),
                                         "a score size of 0 to " + juce::String (maxPayloadBytes) + " bytes, not "
                                             + juce::String (fileSize));

            juce::MemoryOutputStream content;
            size_t written = 0;
            juce::uint64 lastBlock = 0;
            // The list is walked for other entries as well, because its last block tells where the
            // scan resumes.
            for (juce::uint64 at = s + blockListOffset;; at += 4)
            {
                if (at + 4 > size)
                    return refuseExtraction (why, E::damaged, sectorOf (s),
                                             "a block list ended by 0 inside the data");
                const juce::uint64 block = readU32 (bytes, (size_t) at);
                if (block == 0)
                    break;
                lastBlock = block;
                if (! isScore)
                    continue;
                // The 64-bit product cannot wrap, even for the largest 32-bit block number.
                const juce::uint64 from = block * sectorSize;
                if (from >= size)
                    return refuseExtraction (why, E::damaged, sectorOf (s),
                                             "score blocks among the " + juce::String ((juce::int64) (size / sectorSize + 1))
                                                 + " sectors of the data, not sector " + juce::String ((juce::int64) block));
                // The last block is cut to the bytes still owed. written never passes fileSize, so
                // the subtraction cannot wrap, and surplus blocks add 0 bytes.
                const size_t n = (size_t) std::min<juce::uint64> ({ (juce::uint64) sectorSize, size - from,
                                                                    (juce::uint64) fileSize - written });
                content.write (bytes.data() + from, n);
                written += n;
            }
            if (isScore)
            {
                if (written < (size_t) fileSize)
                    return refuseExtraction (why, E::damaged, sectorOf (s),
                                             "score blocks holding its " + juce::String (fileSize) + " bytes, but the data holds "
                                                 + juce::String (written) + " of them");
                // A later entry of the same name replaces this one.
                score = content.getMemoryBlock();
                result = E::found;
            }
            // The scan goes on after the entry's last block, and never back.
            s = std::max (s, lastBlock * sectorSize);
        }
        s += sectorSize;
    }
    if (result == E::noScore)
        return refuseExtraction (why, result, "BCFS data", "an entry named score.gpif");
    return result;
}

// Gives only success or failure: the reader's reason is not requested, and the member why stays as
// it was.
bool KSGpxContainer::parseGpxScoreGpif (const juce::MemoryBlock& score, KSTabSong& song) const
{
    KSGpifReader reader (KSGpifReader::Variant::gpx, bassLayout);
    return reader.parse (score.getData(), score.getSize(), song);
}

bool KSGpxContainer::readGpxContainer (juce::InputStream& stream, KSTabSong& song)
{
    why = {};
    juce::MemoryBlock file;
    if (! readAll (stream, maxInputBytes, file))
        return refuse ("the file", "at most " + juce::String (maxInputBytes) + " bytes");
    if (file.getSize() < magicBytes)
        return refuse (KSTabRefusal::byteAt (0), "the 4-byte magic BCFZ or BCFS, but the file ends");

    const auto* data = static_cast<const uint8_t*> (file.getData());
    std::vector<uint8_t> bytes;
    if (std::memcmp (data, "BCFZ", magicBytes) == 0)
    {
        // setInput clears inputOffset, so the offset is set second; the later call with nullptr
        // drops the pointer before file is released.
        setInput (data + magicBytes, file.getSize() - magicBytes);
        inputOffset = magicBytes;
        const bool ok = decompressBcfz (bytes);
        setInput (nullptr, 0);
        if (! ok)
            return false;
    }
    else if (std::memcmp (data, "BCFS", magicBytes) == 0)
    {
        if (file.getSize() - magicBytes > maxPayloadBytes)
            return refuse ("BCFS data", "at most " + juce::String (maxPayloadBytes) + " bytes");
        bytes.assign (data + magicBytes, data + file.getSize());
    }
    else
    {
        return refuse (KSTabRefusal::byteAt (0), "the magic BCFZ or BCFS");
    }
    // bytes holds its own copy by now; data pointed into file and must not be used from here on.
    file.reset();

    juce::MemoryBlock score;
    if (extractGpxScore (bytes, score, &why) != Extraction::found)
        return false;
    bytes = {};
    KSGpifReader reader (KSGpifReader::Variant::gpx, bassLayout);
    if (reader.parse (score.getData(), score.getSize(), song, &why))
        return true;
    // Puts the container's name before the format the reader reported, so the refusal names both
    // layers.
    why.format = containerFormat + " " + why.format;
    return false;
}
