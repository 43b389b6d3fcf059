#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// A tab file's bytes in memory as a stream. The binary readers take a file
// one to four bytes at a time, tens of thousands of reads per song: each read
// here is a bounds check and a copy, nothing more.
class KSTabByteStream final : public juce::InputStream
{
public:
    KSTabByteStream (const void* data, size_t numBytes) noexcept
        : bytes (static_cast<const uint8_t*> (data)), size ((juce::int64) numBytes)
    {}

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = std::clamp (newPosition, (juce::int64) 0, size);
        return true;
    }

    // n bytes, or nothing at all (false) when fewer are left. Inline and
    // final: the readers call it for every value of a song they hold in memory.
    bool take (void* dest, int n) noexcept
    {
        if (n < 0 || size - position < n)
            return false;
        if (n == 1)
            *static_cast<uint8_t*> (dest) = bytes[position];
        else
            std::memcpy (dest, bytes + position, (size_t) n);
        position += n;
        return true;
    }

    int read (void* dest, int n) override
    {
        if (n <= 0 || position >= size)
            return 0;
        const int got = (int) std::min ((juce::int64) n, size - position);
        if (got == 1)
            *static_cast<uint8_t*> (dest) = bytes[position];
        else
            std::memcpy (dest, bytes + position, (size_t) got);
        position += got;
        return got;
    }

private:
    const uint8_t* bytes;
    juce::int64 size;
    juce::int64 position = 0;
};
