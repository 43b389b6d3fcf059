#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// Synthesises the reverb's four built-in impulse responses: stereo, 44100 Hz,
// sparse decorrelated early reflections between 20 and 80 ms, then Gaussian
// noise per channel under an exponential envelope that reaches -60 dB at the
// last frame, darkened over time by a one-pole low-pass gliding from 12 kHz
// to 2 kHz, peak at -1 dBFS. Written as 24-bit PCM RIFF WAVE files whose one
// "JUNK" chunk pads them to their fixed byte sizes. Deterministic: fixed
// seeds and our own random numbers, so every build embeds the same bytes.
namespace KSReverbIRGenerator
{
    struct Response
    {
        const char* caption;
        const char* fileName;
        int frames;
        // Bytes beyond the 44-byte canonical header and the samples, carried by one "JUNK" chunk.
        int extraBytes;
        uint64_t seed;
    };

    constexpr double sampleRate = 44100.0;
    constexpr int bitsPerSample = 24;
    constexpr int numChannels = 2;
    constexpr float peakDb = -1.0f;
    constexpr float tailDb = -60.0f;

    // In slot order: "Room", "Small Hall", "Hall", "Large Hall".
    const std::array<Response, 4>& responses();

    // The response before quantisation, peak-normalised.
    juce::AudioBuffer<float> render (int index);

    // The whole WAV file of response `index`.
    juce::MemoryBlock makeWav (int index);

    // Byte size of the WAV of response `index`: 44 + 6 x frames + extra.
    int64_t fileSize (int index);

    // Writes the four files into `folder` (created when missing), each only
    // when its content differs. Empty on success, else what failed.
    juce::String writeAll (const juce::File& folder);
}
