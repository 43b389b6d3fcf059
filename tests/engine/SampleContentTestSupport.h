/*
 * Builds sample files byte by byte for tests: a 32-byte header, then interleaved 16-bit values,
 * low byte first. Recordings are appended to a memory block, which is then written into a
 * temporary folder. The header fields have defaults, so a test can spoil one and keep the rest
 * well formed.
 */
#pragma once

#include "tests/support/TestFolders.h"

#include "engine/KSSampleZone.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace sampleContentTest
{
    // A unique folder removed at the end of the test.
    struct TempFolder
    {
        juce::File folder = makeUniqueTempFolder ("zuno_samples_test");
        ~TempFolder() { folder.deleteRecursively(); }
    };

    struct Header
    {
        const char* signature = "kswvPleaseDontHack";
        int channels = 1;
        int bytesPerSample = 2;
        uint64_t frames = 0;
        const char* tag = "boom";
    };

    // Appends 18 signature bytes, 2 format bytes, 8 count bytes (lowest first) and 4 tag bytes. A
    // shorter signature is padded with zeros and a longer one cut; the tag must offer at least 4
    // readable bytes.
    inline void appendHeader (juce::MemoryBlock& data, const Header& h)
    {
        char sig[18] {};
        std::memcpy (sig, h.signature, std::min<size_t> (18, std::strlen (h.signature)));
        data.append (sig, 18);
        const uint8_t fmt[2] = { (uint8_t) h.channels, (uint8_t) h.bytesPerSample };
        data.append (fmt, 2);
        uint8_t count[8];
        for (int i = 0; i < 8; ++i)
            count[i] = (uint8_t) (h.frames >> (8 * i));
        data.append (count, 8);
        data.append (h.tag, 4);
    }

    // A 16-bit recording of the given interleaved values (already in 16-bit units).
    inline void appendRecording16 (juce::MemoryBlock& data, const std::vector<int16_t>& values, int channels)
    {
        // The count is in frames, not values: six values in two channels count as 3.
        appendHeader (data, { "kswvPleaseDontHack", channels, 2, values.size() / (size_t) channels, "boom" });
        for (auto v : values)
        {
            const uint8_t b[2] = { (uint8_t) (v & 0xff), (uint8_t) ((uint16_t) v >> 8) };
            data.append (b, 2);
        }
    }

    // Frame i of a test ramp: distinct, exactly representable values.
    inline int16_t rampValue (int64_t frame) { return (int16_t) ((frame % 20000) - 10000); }

    // Runs from -10000 to 9999, then repeats after 20000 frames.
    inline std::vector<int16_t> ramp (int64_t frames)
    {
        std::vector<int16_t> v ((size_t) frames);
        for (int64_t i = 0; i < frames; ++i)
            v[(size_t) i] = rampValue (i);
        return v;
    }

    inline juce::File writeFile (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (data.getData(), data.getSize());
        return f;
    }
}
