// The built-in reverb responses: what the generator writes is what the
// plug-in embeds, in the format and sizes the reverb's slots expect.

#include "tools/KSReverbIRGenerator.h"

#include "KSReverbIRData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // A view of bytes compiled into the test program; it owns nothing.
    struct Embedded
    {
        const char* data;
        int size;
    };

    // The order has to match the generator's indices and the expected table below, because the
    // tests pair all three by position.
    const Embedded embedded[] = {
        { KSReverbIRData::Room_wav, KSReverbIRData::Room_wavSize },
        { KSReverbIRData::SmallHall_wav, KSReverbIRData::SmallHall_wavSize },
        { KSReverbIRData::Hall_wav, KSReverbIRData::Hall_wavSize },
        { KSReverbIRData::LargeHall_wav, KSReverbIRData::LargeHall_wavSize },
    };

    // Mean power over both time and channels, in dB. The range start to start + n has to lie
    // inside the buffer, and pure silence gives minus infinity.
    double rmsDb (const juce::AudioBuffer<float>& b, int start, int n)
    {
        double sum = 0.0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + n; ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return 10.0 * std::log10 (sum / (n * b.getNumChannels()));
    }
}

// The size check aborts on a mismatch, so the byte comparison stays within both blocks.
TEST (ReverbIRGeneratorTest, TheEmbeddedResponsesAreTheGeneratedOnes)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto wav = KSReverbIRGenerator::makeWav (i);
        ASSERT_EQ ((int) wav.getSize(), embedded[i].size) << i;
        EXPECT_EQ (std::memcmp (wav.getData(), embedded[i].data, wav.getSize()), 0) << i;
    }
}

TEST (ReverbIRGeneratorTest, FormatFramesSizesPeakAndDecay)
{
    struct Expected
    {
        const char* caption;
        int frames;
        int bytes;
    };
    // Sizes are pinned separately because they do not follow from the frames alone. At 6 bytes per
    // stereo frame Room has 251370 bytes of samples in a file of 256500, Hall 529206 in 529282.
    const Expected expected[] = {
        { "Room", 41895, 256500 },
        { "Small Hall", 70560, 428490 },
        { "Hall", 88201, 529282 },
        { "Large Hall", 185220, 1117342 },
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.caption);
        EXPECT_STREQ (KSReverbIRGenerator::responses()[(size_t) i].caption, e.caption);
        ASSERT_EQ (embedded[i].size, e.bytes);

        juce::WavAudioFormat format;
        // The stream reads the embedded bytes in place, without a copy. The reader takes the
        // stream over, and the last argument deletes it if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
            new juce::MemoryInputStream (embedded[i].data, (size_t) embedded[i].size, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        ASSERT_EQ (reader->lengthInSamples, e.frames);

        juce::AudioBuffer<float> b (2, e.frames);
        ASSERT_TRUE (reader->read (&b, 0, e.frames, 0, true, true));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (b.getMagnitude (0, e.frames)), -1.0f, 0.01f);

        // The two sides are different noise, not one signal twice.
        double cross = 0.0, l2 = 0.0, r2 = 0.0;
        for (int k = 0; k < e.frames; ++k)
        {
            cross += (double) b.getSample (0, k) * b.getSample (1, k);
            l2 += (double) b.getSample (0, k) * b.getSample (0, k);
            r2 += (double) b.getSample (1, k) * b.getSample (1, k);
        }
        // Normalised correlation is 1 for identical sides and -1 for an inverted copy; the
        // absolute value catches both.
        EXPECT_LT (std::abs (cross) / std::sqrt (l2 * r2), 0.1);

        // The diffuse tail falls 60 dB from its start to the last frame: from
        // the window after the early reflections to the last 50 ms.
        const int window = 2205;
        const int early = 4410, late = e.frames - window;
        const double lastSeconds = (e.frames - 1) / 44100.0;
        // Scales the 60 dB by the distance between the window centres. For Room that is 39690 -
        // 4410 = 35280 frames, or 0.8 s of 0.95 s, so about -50.5 dB. The 2 dB of tolerance leaves
        // room for the noise level varying from window to window.
        const double expectedDrop = -60.0 * ((late + window / 2) - (early + window / 2)) / 44100.0 / lastSeconds;
        EXPECT_NEAR (rmsDb (b, late, window) - rmsDb (b, early, window), expectedDrop, 2.0);

        // High frequencies die sooner: the late tail is darker than the early one.
        auto brightness = [&b] (int start, int n) {
            // Energy of the sample-to-sample steps over the energy of the signal: near 0 for slow
            // waves, about 2 for white noise. Dividing by the signal's own energy keeps the fall
            // in level out of the result. Starting at start + 1 keeps k - 1 inside the window.
            double diff = 0.0, all = 0.0;
            for (int k = start + 1; k < start + n; ++k)
            {
                const double d = b.getSample (0, k) - b.getSample (0, k - 1);
                diff += d * d;
                all += (double) b.getSample (0, k) * b.getSample (0, k);
            }
            return diff / all;
        };
        EXPECT_LT (brightness (late, window), 0.5 * brightness (early, window));
    }
}
