// The embedded impulse responses (exact layout, decodable, as the generator
// makes them), the cabinet selectors, and a microphone channel's response.

#include "amp/AmpCabinet.h"
#include "amp/KSAmpImpulseResponses.h"
#include "amp/KSMicCab.h"
#include "tools/KSImpulseResponseGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    // Takes the embedded WAV files apart byte by byte, decodes them, and then follows one of them
    // through selection and convolution to the sound that comes out. The small helpers at the top
    // feed the tests: the chunk walker and the table of expected sizes serve the layout check, and
    // the decoder supplies the responses whose level, spectrum and decay are measured. An entry
    // number combines two indices from 0 to 7 as cabinet * 8 + microphone, and this rule links the
    // file tests with the selector tests. The last test needs its steps in order, since fades must
    // be over and a background switch finished before the output can match.
    uint32_t u32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    int u16 (const uint8_t* p) { return p[0] | (p[1] << 8); }

    // The size is the one written in the chunk's header, without the pad byte that follows an odd
    // payload.
    struct Chunk
    {
        std::string id;
        uint32_t size;
        size_t offset; // of the payload
    };

    // Walks the RIFF chunks by hand, pad bytes included.
    std::vector<Chunk> chunksOf (const uint8_t* data, size_t size)
    {
        std::vector<Chunk> chunks;
        // Skips the "RIFF" mark, the size field and the "WAVE" mark, four bytes each.
        size_t p = 12;
        while (p + 8 <= size)
        {
            Chunk c { std::string ((const char*) data + p, 4), u32 (data + p + 4), p + 8 };
            chunks.push_back (c);
            // Chunks begin at even offsets, so an odd payload is followed by one pad byte that its
            // size does not count. 2205 mono frames of 3 bytes make 6615 bytes and take one;
            // leaving it out would misread every chunk after it.
            p += 8 + c.size + (c.size & 1);
        }
        EXPECT_EQ (p, size) << "the chunks fill the file exactly";
        return chunks;
    }

    // The numbers depend on each other: the file size is 12 plus, for each of the four chunks, 8
    // and its padded payload. For a usual cabinet that is 12 + 26 + 6624 + 32 + 5050 = 11744.
    struct Expected
    {
        int fileSize, frames, channels, fmtSize, metadata;
    };

    // Picks out the exceptions first and falls through to the usual layout. Entry 28 is the only
    // longer response: 2866 * 3 = 8598 bytes is even, so it needs no pad byte, and its file has
    // 13726 bytes.
    Expected expectedCabinet (int entry)
    {
        if (entry == 28)
            return { 13726, 2866, 1, 18, 5042 };
        if (entry == 49)
            return { 12638, 2205, 1, 18, 5936 };
        if (entry == 4 || entry == 42)
            return { 11732, 2205, 1, 18, 5030 };
        // The whole last cabinet, entries 56 to 63, uses the short format chunk of 16 bytes.
        if (entry >= 56)
            return { 11732, 2205, 1, 16, 5032 };
        return { 11744, 2205, 1, 18, 5042 };
    }

    std::unique_ptr<juce::AudioFormatReader> readerFor (const KSAmpImpulseResponses::Data& d)
    {
        juce::WavAudioFormat wav;
        // The stream reads the embedded bytes in place without copying them, so they must outlive
        // the reader. The reader owns the stream, and if the data cannot be opened the stream is
        // deleted and the result is null.
        return std::unique_ptr<juce::AudioFormatReader> (
            wav.createReaderFor (new juce::MemoryInputStream (d.data, (size_t) d.size, false), true));
    }

    // Needs data that opens as a WAV file, since the reader is used without a null check. The
    // samples come out as floats with full scale at 1.
    juce::AudioBuffer<float> decode (const KSAmpImpulseResponses::Data& d)
    {
        auto reader = readerFor (d);
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    void checkLayout (const KSAmpImpulseResponses::Data& d, const Expected& e)
    {
        // An assert and not an expect: everything below reads at offsets that rely on this size.
        ASSERT_EQ (d.size, e.fileSize);
        const auto* bytes = (const uint8_t*) d.data;
        EXPECT_EQ (std::string ((const char*) bytes, 4), "RIFF");
        // The size field counts what comes after itself and the "RIFF" mark, hence 8 less than the
        // file.
        EXPECT_EQ (u32 (bytes + 4), (uint32_t) e.fileSize - 8);
        EXPECT_EQ (std::string ((const char*) bytes + 8, 4), "WAVE");

        const auto chunks = chunksOf (bytes, (size_t) d.size);
        ASSERT_EQ (chunks.size(), 4u);
        EXPECT_EQ (chunks[0].id, "fmt ");
        EXPECT_EQ (chunks[0].size, (uint32_t) e.fmtSize);
        const auto* fmt = bytes + chunks[0].offset;
        // Format 1 is plain PCM. The fields after it must agree: bytes per frame are 3 * channels,
        // and bytes per second are that times 44100.
        EXPECT_EQ (u16 (fmt), 1);
        EXPECT_EQ (u16 (fmt + 2), e.channels);
        EXPECT_EQ (u32 (fmt + 4), 44100u);
        EXPECT_EQ (u32 (fmt + 8), (uint32_t) (44100 * 3 * e.channels));
        EXPECT_EQ (u16 (fmt + 12), 3 * e.channels);
        EXPECT_EQ (u16 (fmt + 14), 24);
        if (e.fmtSize == 18)
        {
            // The two extra bytes of the longer format chunk give the length of an extension, and
            // there is none.
            EXPECT_EQ (u16 (fmt + 16), 0);
        }
        EXPECT_EQ (chunks[1].id, "data");
        EXPECT_EQ (chunks[1].size, (uint32_t) (e.frames * 3 * e.channels));
        EXPECT_EQ (chunks[2].id, "LIST");
        EXPECT_EQ (chunks[2].size, 24u);
        EXPECT_EQ (chunks[3].size, (uint32_t) e.metadata);

        auto reader = readerFor (d);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, e.frames);
        EXPECT_EQ ((int) reader->numChannels, e.channels);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
    }

    // High-band share of the energy (above 4 kHz) by a direct DFT on a coarse grid.
    double highShare (const juce::AudioBuffer<float>& b)
    {
        double low = 0.0, high = 0.0;
        const int n = b.getNumSamples();
        // Steps of 5 percent give about 120 frequencies, spaced evenly by ratio, so an octave in
        // the treble counts as much as one in the bass.
        for (double hz = 50.0; hz < 20000.0; hz *= 1.05)
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double w = 2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0;
                re += b.getSample (0, i) * std::cos (w);
                im -= b.getSample (0, i) * std::sin (w);
            }
            (hz > 4000.0 ? high : low) += re * re + im * im;
        }
        // Lies between 0 and 1. The response must not be silent, or this would divide 0 by 0.
        return high / (low + high);
    }

    // Covers the samples from `from` up to but not including `to`, so the range must hold at least
    // one.
    double rms (const juce::AudioBuffer<float>& b, int channel, int from, int to)
    {
        double s = 0.0;
        for (int i = from; i < to; ++i)
            s += (double) b.getSample (channel, i) * b.getSample (channel, i);
        return std::sqrt (s / (to - from));
    }
}

TEST (AmpImpulseResponses, EveryFileHasItsExactLayoutAndDecodes)
{
    for (int entry = 0; entry < 64; ++entry)
    {
        SCOPED_TRACE (entry);
        checkLayout (KSAmpImpulseResponses::cabinet (entry), expectedCabinet (entry));
    }
    SCOPED_TRACE ("room");
    checkLayout (KSAmpImpulseResponses::room(), { 137428, 22050, 2, 18, 5042 });
}

TEST (AmpImpulseResponses, EmbeddedFilesAreWhatTheGeneratorMakes)
{
    // Covers each of the five layouts in the table above at least once, and both ends of the last
    // cabinet.
    for (int entry : { 0, 4, 28, 49, 56, 63 })
    {
        const auto d = KSAmpImpulseResponses::cabinet (entry);
        const auto made = KSImpulseResponseGenerator::cabinetFile (entry);
        // The sizes have to agree first, because the comparison reads as many bytes as the
        // generator made.
        ASSERT_EQ ((size_t) d.size, made.size()) << entry;
        EXPECT_EQ (std::memcmp (d.data, made.data(), made.size()), 0) << entry;
    }
    const auto room = KSAmpImpulseResponses::room();
    EXPECT_EQ (std::memcmp (room.data, KSImpulseResponseGenerator::roomFile().data(), (size_t) room.size), 0);
}

TEST (AmpImpulseResponses, ResponsesSoundLikeTheirCabinetAndMicrophone)
{
    for (int cabinet = 0; cabinet < 8; ++cabinet)
    {
        SCOPED_TRACE (cabinet);
        // Within a cabinet, microphone 0 is a dynamic one and 7 a ribbon.
        const auto dynamic = decode (KSAmpImpulseResponses::cabinet (cabinet * 8 + 0));
        const auto ribbon = decode (KSAmpImpulseResponses::cabinet (cabinet * 8 + 7));
        // -1 dBFS is 10^(-1/20) = 0.891.
        EXPECT_NEAR (dynamic.getMagnitude (0, 0, dynamic.getNumSamples()), 0.891f, 1.0e-3f) << "peak at -1 dBFS";
        EXPECT_LT (highShare (ribbon), highShare (dynamic)) << "ribbons roll the top off";
        // The last 205 of 2205 samples must lie at least 40 dB below the first 400, so cutting the
        // response there makes no audible step.
        EXPECT_LT (rms (dynamic, 0, 2000, 2205), 0.01 * rms (dynamic, 0, 0, 400)) << "a short decay";
    }

    const auto room = decode (KSAmpImpulseResponses::room());
    EXPECT_NEAR (room.getMagnitude (0, room.getNumSamples()), 0.891f, 1.0e-3f);
    // About 60 dB in 0.4 s: some 30 dB between 0.1 s and 0.3 s.
    const double drop = 20.0 * std::log10 (rms (room, 0, 4410, 6615) / rms (room, 0, 13230, 15435));
    EXPECT_GT (drop, 22.0);
    EXPECT_LT (drop, 38.0);
    // The two sides' tails are decorrelated.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    // Starts 50 ms in, past the beginning of the response, so only the tail counts.
    for (int i = 2205; i < 22050; ++i)
    {
        const double l = room.getSample (0, i), r = room.getSample (1, i);
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    // The normalised correlation is 1 for identical sides and near 0 for unrelated ones.
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.2);
}

TEST (AmpCabinet, SelectionClampingNamesAndCompensation)
{
    AmpCabinet cab (0, 1);
    EXPECT_EQ (cab.getSelectedEntry(), 1);

    struct Case
    {
        int cabinet, microphone, entry;
    };
    // Both indices are limited to 0 to 7 before they are combined: (9, 1) becomes 7 * 8 + 1 = 57,
    // and (-5, 99) becomes 0 * 8 + 7 = 7. Combining first would let a wrong microphone spill into
    // the next cabinet.
    for (const auto& c : { Case { 9, 1, 57 }, Case { 3, 4, 28 }, Case { 7, 7, 63 }, Case { 2, -2, 16 }, Case { -5, 99, 7 } })
    {
        cab.setCabinetAndMicrophone (c.cabinet, c.microphone);
        EXPECT_EQ (cab.getSelectedEntry(), c.entry) << c.cabinet << "/" << c.microphone;
    }
    // The single setters apply the same limits and keep the other index, so the pair ends at 7 * 8
    // + 0 = 56.
    cab.setCabinet (9);
    EXPECT_EQ (cab.getCabinetIndex(), 7);
    cab.setMicrophone (-2);
    EXPECT_EQ (cab.getMicrophoneIndex(), 0);
    EXPECT_EQ (cab.getSelectedEntry(), 56);

    cab.setCabinetAndMicrophone (3, 4);
    const int loads = cab.getProcessor().getLoadCount();
    cab.setCabinet (3);
    cab.setMicrophone (4);
    EXPECT_EQ (cab.getProcessor().getLoadCount(), loads) << "the entry already selected is not reloaded";

    EXPECT_EQ (AmpCabinet::levelCompensationDb (3, AmpCabinet::findMicrophoneIndex ("Dyn57")), 10.0f);
    EXPECT_EQ (AmpCabinet::levelCompensationDb (3, AmpCabinet::findMicrophoneIndex ("Dyn421")), 9.0f);
    EXPECT_EQ (AmpCabinet::levelCompensationDb (6, AmpCabinet::findMicrophoneIndex ("Dyn57")), 6.0f);
    EXPECT_EQ (AmpCabinet::levelCompensationDb (1, 5), 6.0f);

    EXPECT_EQ (AmpCabinet::getCabinetName (0), "1x12-57D");
    // An index past the end gives the last cabinet's name.
    EXPECT_EQ (AmpCabinet::getCabinetName (12), "4x12-Ri");
    EXPECT_EQ (AmpCabinet::getMicrophoneName (0), "Dyn57");
    EXPECT_EQ (AmpCabinet::getMicrophoneName (7), "Rib160");
    EXPECT_EQ (AmpCabinet::findMicrophoneIndex ("Rib160"), 7);
    // The search respects upper and lower case, and a name it does not find gives 0, the same
    // answer as for the first microphone.
    EXPECT_EQ (AmpCabinet::findMicrophoneIndex ("rib160"), 0);
    EXPECT_EQ (AmpCabinet::findMicrophoneIndex ("Unknown"), 0);
    EXPECT_EQ (AmpCabinet::findCabinetIndex ("4x12-Ro"), 6);

    const int prepares = cab.getProcessor().getPrepareCount();
    cab.setSampleRate (44100.0f);
    EXPECT_EQ (cab.getProcessor().getPrepareCount(), prepares) << "the current rate leaves the engine alone";
}

TEST (AmpCabinet, AnImpulseThroughAMicrophoneGivesTheNormalisedResponseTimesTheCompensation)
{
    // Starts on entry 1, cabinet 0 with microphone 1, which is what the first comparison below
    // expects.
    KSMicCab mic (1, 0);
    mic.setOn (true);
    std::vector<float> l (512), r (512), outL (512), outR (512);

    // Renders one block of `input` through the channel and mixes it into silence.
    auto block = [&] (const std::vector<float>& input) {
        std::copy (input.begin(), input.end(), l.begin());
        std::copy (input.begin(), input.end(), r.begin());
        AudioBlockPair in { l.data(), r.data() };
        mic.render (512, in);
        std::fill (outL.begin(), outL.end(), 0.0f);
        std::fill (outR.begin(), outR.end(), 0.0f);
        AudioBlockPair out { outL.data(), outR.data() };
        mic.processStereo (512, out);
    };
    const std::vector<float> silence (512, 0.0f);

    // The expected response: the engine scales by 0.125 over the response's norm.
    auto expectedFor = [] (int entry) {
        const auto ir = decode (KSAmpImpulseResponses::cabinet (entry));
        double energy = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            energy += (double) ir.getSample (0, i) * ir.getSample (0, i);
        // Splits the entry back into its two indices: 28 is cabinet 3, microphone 4, whose 9 dB
        // multiply the normalised response by about 2.82.
        const double scale = 0.125 / std::sqrt (energy) * std::pow (10.0, AmpCabinet::levelCompensationDb (entry / 8, entry % 8) / 20.0);
        std::vector<float> e ((size_t) ir.getNumSamples());
        for (int i = 0; i < ir.getNumSamples(); ++i)
            e[(size_t) i] = (float) (ir.getSample (0, i) * scale);
        return e;
    };

    // Plays an impulse and compares 3072 samples of the answer.
    auto matches = [&] (const std::vector<float>& expected) {
        std::vector<float> impulse (512, 0.0f);
        impulse[0] = 1.0f;
        float worst = 0.0f;
        // Six blocks of 512 outlast the longest response of 2866 samples, so its tail has left the
        // engine before another impulse is played.
        for (int b = 0; b < 6; ++b)
        {
            block (b == 0 ? impulse : silence);
            for (int i = 0; i < 512; ++i)
            {
                const size_t k = (size_t) (b * 512 + i);
                // Past the end of the response the output has to be silent, and any remainder
                // counts as an error.
                const float want = k < expected.size() ? expected[k] : 0.0f;
                worst = std::max ({ worst, std::abs (outL[(size_t) i] - want), std::abs (outR[(size_t) i] - want) });
            }
        }
        return worst;
    };

    // Past the channel's fade-in and the compensation ramp.
    for (int b = 0; b < 10; ++b)
        block (silence);
    EXPECT_LT (matches (expectedFor (1)), 2.0e-5f);

    // A new microphone: the engine switches in the background; poll until it has.
    mic.setCabinet (3);
    mic.setMicrophone (4);
    EXPECT_EQ (mic.getCabinet().getSelectedEntry(), 28);
    EXPECT_FLOAT_EQ (mic.getCompensationTarget(), std::pow (10.0f, 9.0f / 20.0f));
    const auto expected = expectedFor (28);
    // The longer response makes the switch unmistakable, and its length is checked again at the
    // engine afterwards.
    ASSERT_EQ (expected.size(), 2866u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    float worst = 1.0f;
    // Each try plays a whole impulse, which also moves the engine and the gain ramp along, so an
    // early try may fail while the old response is still sounding. The deadline is tested first;
    // if it passes, `worst` keeps the last error and the check below reports it.
    while (std::chrono::steady_clock::now() < until && (worst = matches (expected)) >= 2.0e-5f)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_LT (worst, 2.0e-5f);
    EXPECT_EQ (mic.getCabinet().getProcessor().getCurrentIRSize(), 2866);
}
