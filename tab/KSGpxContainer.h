#pragma once

#include "tab/KSTabRefusal.h"
#include "tab/KSTabSong.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A GPX file: a small sector file system ("BCFS"), stored plain or
// compressed with a bit-oriented back-reference scheme ("BCFZ"), holding the
// score as the entry "score.gpif". Everything happens in memory: the payload
// is decompressed into a byte list, the entry is cut out of its sectors and
// the GPIF reader parses it from there.
//
// Every size, offset and sector taken from the file is checked against the
// bytes present and against maxPayloadBytes; a file that breaks one is
// refused as damaged, with the reason in refusal(), and the song stays empty.
// A compressed stream that ends before its declared length is read as far
// as it goes: real files end a byte short, past the end of their score.
//
// Threads: the caller's (message thread or a state restore), never the audio thread.
class KSGpxContainer
{
public:
    enum class Extraction
    {
        found,
        noScore,
        damaged
    };

    static constexpr size_t maxPayloadBytes = 64u * 1024u * 1024u;
    static constexpr size_t sectorSize = 4096;

    explicit KSGpxContainer (bool bassLayout);

    // Reads the whole GPX file from `stream` and fills `song`. Never throws;
    // false when the file is damaged or holds no readable score, and then
    // the song is left as it was given and refusal() says why.
    bool readGpxContainer (juce::InputStream& stream, KSTabSong& song);
    // Why readGpxContainer or decompressBcfz last refused its input.
    const KSTabRefusal& refusal() const noexcept { return why; }

    // The steps, open for tests and the fuzz harness.
    // The bits are taken from `data` (not copied; it must outlive the reads).
    void setInput (const void* data, size_t size) noexcept;
    // The next n bits, most significant first; n <= 0 reads nothing. Past
    // the end of the input the last byte's bits repeat and overrun() is set.
    int readBits (int n) noexcept;
    bool overrun() const noexcept { return inputOverrun; }
    // The input from its expected-length word on into `bytes`, the payload's
    // own 4-byte magic dropped. Decompression stops at the expected length or
    // at the end of the input, whichever comes first (a token cut by the end
    // adds nothing). False when the stream is damaged.
    bool decompressBcfz (std::vector<uint8_t>& bytes);
    // The content of the last entry named exactly "score.gpif" of the BCFS
    // data; `why`, when given, says what was wrong when it is not `found`.
    static Extraction extractGpxScore (const std::vector<uint8_t>& bytes, juce::MemoryBlock& score,
                                       KSTabRefusal* why = nullptr);
    // The GPIF score, read in the container's variant.
    bool parseGpxScoreGpif (const juce::MemoryBlock& score, KSTabSong& song) const;

private:
    bool refuse (const juce::String& where, const juce::String& expected);
    bool takeBit() noexcept;
    int readBitsLeastFirst (int n) noexcept;
    bool inputExhausted() const noexcept { return inputPosition >= inputSize && bitPosition >= 8; }

    bool bassLayout;
    const uint8_t* input = nullptr;
    size_t inputSize = 0, inputPosition = 0;
    int bitPosition = 8;
    uint8_t currentByte = 0;
    bool inputOverrun = false;
    // Where the input starts in the file, for the offsets a refusal names.
    size_t inputOffset = 0;
    KSTabRefusal why;
};
