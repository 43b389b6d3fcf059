#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Synthesises the amp rack's impulse responses: 64 cabinet responses (8
// cabinets x 8 microphones, entry = cabinet * 8 + microphone) and one stereo
// room response, each written as a RIFF WAVE file byte by byte in the layout
// the rack embeds (24-bit PCM at 44100 Hz, a LIST chunk and a metadata chunk
// after the audio). Deterministic: every entry has its own seed.
namespace KSImpulseResponseGenerator
{
    constexpr int numCabinetEntries = 64;
    constexpr int sampleRate = 44100;

    // Chunk sizes of one file.
    struct Layout
    {
        int channels = 1;
        int frames = 0;
        int fmtChunkSize = 18;    // 18 with an extension size of 0, else 16
        int listPayload = 24;     // "LIST" chunk
        int metadataPayload = 0;  // the metadata chunk after it
        int dataBytes() const { return frames * channels * 3; }
        // Whole file: RIFF header, fmt, data (+ pad byte), LIST, metadata.
        int fileSize() const;
    };

    Layout cabinetLayout (int entry);
    Layout roomLayout();

    // The response as floats (one vector per channel), peak at -1 dBFS.
    std::vector<std::vector<float>> cabinetResponse (int entry);
    std::vector<std::vector<float>> roomResponse();

    // The complete WAV files.
    std::vector<uint8_t> cabinetFile (int entry);
    std::vector<uint8_t> roomFile();

    // "cabinet_00.wav" .. "cabinet_63.wav" and "room.wav".
    juce::String cabinetFileName (int entry);
    juce::String roomFileName();

    // Writes all 65 files into `folder` (created when missing); a file whose
    // content is already right is left alone. Empty text on success, else
    // what failed.
    juce::String writeAll (const juce::File& folder);
}
