/*
 * Builds the amp rack's impulse responses from seeded random numbers and packs them into WAV
 * images of a fixed size. A response starts as a buffer of doubles, gains its click, resonances or
 * reflections and its noise, then passes through filters and an end taper, and is scaled to its
 * peak last because the earlier steps change the level. A Layout sets both the buffer length and
 * each chunk size, so the synthesis and the file writer must be given the same one. writeAll
 * drives the whole chain and touches only files whose bytes differ.
 */
#include "tools/KSImpulseResponseGenerator.h"

#include "base/AmpVocabulary.h"

#include <algorithm>
#include <cmath>

namespace KSImpulseResponseGeneratorDetail
{
    // Double precision is used until the peak is scaled; samples become float only in
    // normalisePeak.
    constexpr double pi = 3.14159265358979323846;
    constexpr double peakLevel = 0.89125093813374556; // -1 dBFS

    // The microphone families shape the top end differently.
    enum MicKind
    {
        dynamic,
        condenser,
        ribbon
    };

    // Indexed by entry % 8, so the order must match the microphone names used in cabinetFile.
    // Entry 14, for example, is cabinet 1 with microphone 6, a ribbon.
    constexpr MicKind micKinds[8] = { dynamic, dynamic, condenser, condenser, condenser, dynamic, ribbon, ribbon };

    // Low resonance of each cabinet: one, two or four twelve-inch speakers.
    constexpr double cabinetLowHz[8] = { 120.0, 100.0, 120.0, 100.0, 85.0, 85.0, 85.0, 85.0 };

    // Metadata payloads by entry, so every file has its fixed size.
    int cabinetMetadataPayload (int entry)
    {
        // These sizes feed both the chunk header and Layout::fileSize. The branch has to agree
        // with cabinetLayout, which also gives entries from 56 on the shorter 16-byte fmt chunk.
        if (entry >= 56)
            return 5032;
        if (entry == 4 || entry == 42)
            return 5030;
        if (entry == 49)
            return 5936;
        return 5042;
    }

    // xorshift64*: the same numbers on every platform and compiler.
    struct Random
    {
        // The multiply and offset spread small neighbouring seeds far apart, so entries 1 and 2
        // don't start with similar numbers.
        explicit Random (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
        {
            // Zero is a fixed point of the shifts and xors in next(): from there each result would
            // be zero.
            if (state == 0)
                state = 1;
        }

        uint64_t next()
        {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return state * 0x2545F4914F6CDD1Dull;
        }

        // Uniform in [0, 1).
        double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
        // Takes exactly one draw. Adding, removing or moving a call shifts all later values of the
        // same generator and so changes the generated files.
        double between (double a, double b) { return a + (b - a) * uniform(); }
        double bipolar() { return between (-1.0, 1.0); }

        uint64_t state;
    };

    // Second-order section after the audio-equaliser cookbook, in double.
    struct Biquad
    {
        // The order matters: the factories below fill it by brace list as b0, b1, b2, a1, a2,
        // already divided by a0. The defaults pass the signal through unchanged.
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

        static Biquad lowPass (double hz, double q)
        {
            const double w = 2.0 * pi * hz / KSImpulseResponseGenerator::sampleRate;
            const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
            return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
        }

        static Biquad highPass (double hz, double q)
        {
            const double w = 2.0 * pi * hz / KSImpulseResponseGenerator::sampleRate;
            const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
            return { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
        }

        static Biquad peak (double hz, double q, double gainDb)
        {
            const double w = 2.0 * pi * hz / KSImpulseResponseGenerator::sampleRate;
            // Dividing by 40 gives the square root of the linear gain. It multiplies alpha above
            // and divides it below, so the gain at the centre is A squared: 6 dB gives A = 1.41
            // and a factor of 2.
            const double A = std::pow (10.0, gainDb / 40.0), alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
            const double a0 = 1.0 + alpha / A;
            return { (1.0 + alpha * A) / a0, -2.0 * c / a0, (1.0 - alpha * A) / a0, -2.0 * c / a0, (1.0 - alpha / A) / a0 };
        }

        // First order, -6 dB per octave above the corner.
        static Biquad onePoleLowPass (double hz)
        {
            // The tangent warps the corner so that it still lands on hz after the bilinear
            // transform. The gain at 0 Hz is exactly 1.
            const double k = std::tan (pi * hz / KSImpulseResponseGenerator::sampleRate);
            return { k / (1.0 + k), k / (1.0 + k), 0.0, (k - 1.0) / (k + 1.0), 0.0 };
        }

        void apply (std::vector<double>& x) const
        {
            // Transposed direct form with two state values that start at zero on every call, so
            // one section can filter several buffers without carrying anything over. The buffer is
            // changed in place.
            double s1 = 0, s2 = 0;
            for (auto& v : x)
            {
                const double in = v;
                const double out = b0 * in + s1;
                s1 = b1 * in - a1 * out + s2;
                s2 = b2 * in - a2 * out;
                v = out;
            }
        }
    };

    // A raised-cosine taper over the last `frames` samples, so the response
    // ends at zero instead of being cut.
    void taperEnd (std::vector<double>& x, int frames)
    {
        // The factor reaches exactly 0 on the last sample. With 4 frames the factors are about
        // 0.85, 0.5, 0.15 and 0.
        const int n = (int) x.size();
        frames = std::min (frames, n);
        for (int i = 0; i < frames; ++i)
            x[(size_t) (n - frames + i)] *= 0.5 * (1.0 + std::cos (pi * (i + 1) / (double) frames));
    }

    std::vector<std::vector<float>> normalisePeak (const std::vector<std::vector<double>>& channels)
    {
        // One peak is taken over all channels, so the level difference between left and right
        // survives. Scaling each channel by itself would shift the stereo image.
        double peak = 0.0;
        for (const auto& c : channels)
            for (double v : c)
                peak = std::max (peak, std::abs (v));
        // A silent response stays silent instead of dividing by zero.
        const double scale = peak > 0.0 ? peakLevel / peak : 0.0;
        std::vector<std::vector<float>> result;
        for (const auto& c : channels)
        {
            std::vector<float> out (c.size());
            for (size_t i = 0; i < c.size(); ++i)
                out[i] = (float) (c[i] * scale);
            result.push_back (std::move (out));
        }
        return result;
    }

    // Little-endian RIFF writer.
    struct Writer
    {
        std::vector<uint8_t> bytes;

        // Reads four characters whatever the length, so t must hold at least four.
        void tag (const char* t) { bytes.insert (bytes.end(), t, t + 4); }
        void u16 (int v)
        {
            bytes.push_back ((uint8_t) (v & 0xff));
            bytes.push_back ((uint8_t) ((v >> 8) & 0xff));
        }
        void u32 (uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back ((uint8_t) ((v >> (8 * i)) & 0xff));
        }
        void sample24 (float x)
        {
            // Full scale is 8388607, so +1.0 and -1.0 are symmetrical; values beyond the 24-bit
            // range are clamped instead of wrapping round.
            const double scaled = std::round ((double) x * 8388607.0);
            const auto v = (int32_t) std::max (-8388608.0, std::min (8388607.0, scaled));
            // The three low bytes of the two's complement value, lowest first, which keeps the
            // sign of negative samples.
            bytes.push_back ((uint8_t) (v & 0xff));
            bytes.push_back ((uint8_t) ((v >> 8) & 0xff));
            bytes.push_back ((uint8_t) ((v >> 16) & 0xff));
        }
        void text (const juce::String& s, int size, char fill)
        {
            // The size counts UTF-8 bytes, not characters. Longer text is cut and shorter text
            // filled, so the chunk keeps its promised length either way.
            const auto utf8 = s.toStdString();
            for (int i = 0; i < size; ++i)
                bytes.push_back ((uint8_t) (i < (int) utf8.size() ? utf8[(size_t) i] : fill));
        }
    };

    std::vector<uint8_t> writeWav (const KSImpulseResponseGenerator::Layout& layout,
                                   const std::vector<std::vector<float>>& channels, const juce::String& description)
    {
        Writer w;
        w.tag ("RIFF");
        // RIFF sizes leave out the tag and the size field themselves, hence 8 less than the file.
        w.u32 ((uint32_t) (layout.fileSize() - 8));
        w.tag ("WAVE");

        w.tag ("fmt ");
        w.u32 ((uint32_t) layout.fmtChunkSize);
        w.u16 (1); // PCM
        w.u16 (layout.channels);
        w.u32 ((uint32_t) KSImpulseResponseGenerator::sampleRate);
        // Bytes per second: 44100 * 1 * 3 = 132300 for a cabinet and 264600 for the stereo room.
        // The next field is the size of one frame, 3 or 6 bytes.
        w.u32 ((uint32_t) (KSImpulseResponseGenerator::sampleRate * layout.channels * 3));
        w.u16 (layout.channels * 3);
        w.u16 (24);
        if (layout.fmtChunkSize == 18)
            w.u16 (0);

        w.tag ("data");
        w.u32 ((uint32_t) layout.dataBytes());
        // Interleaves frame by frame. The channels must hold layout.channels vectors of at least
        // layout.frames samples each.
        for (int i = 0; i < layout.frames; ++i)
            for (int c = 0; c < layout.channels; ++c)
                w.sample24 (channels[(size_t) c][(size_t) i]);
        // Chunks start on even offsets. A 2205-frame cabinet has 6615 data bytes and needs the pad
        // byte; the size field above still says 6615.
        if ((layout.dataBytes() & 1) != 0)
            w.bytes.push_back (0);

        // LIST/INFO with the software that made the file: 4 + 8 + 12 bytes.
        w.tag ("LIST");
        w.u32 ((uint32_t) layout.listPayload);
        w.tag ("INFO");
        w.tag ("ISFT");
        w.u32 (12);
        // The text is 11 characters, so one zero byte fills it up and ends the string.
        w.text ("ZUNO3 irgen", 12, '\0');

        // A small XML description, padded with blanks to the fixed size.
        const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><NOTE>" + description
                                 + "</NOTE><ORIGINATOR>generated stand-in</ORIGINATOR></BWFXML>\n";
        w.tag ("iXML");
        w.u32 ((uint32_t) layout.metadataPayload);
        w.text (xml, layout.metadataPayload, ' ');
        if ((layout.metadataPayload & 1) != 0)
            w.bytes.push_back (0);

        // Catches a chunk written here that fileSize() doesn't count, or the reverse; the RIFF
        // size was written before the chunks existed.
        jassert ((int) w.bytes.size() == layout.fileSize());
        return w.bytes;
    }
}

namespace KSImpulseResponseGenerator
{
    using namespace KSImpulseResponseGeneratorDetail;

    int Layout::fileSize() const
    {
        // Must mirror writeWav chunk by chunk. For entry 0: 12 + 26 + 6624 + 32 + 5050 = 11744
        // bytes, with the data pad byte included.
        const int data = dataBytes() + (dataBytes() & 1);
        return 12 + (8 + fmtChunkSize) + (8 + data) + (8 + listPayload) + (8 + metadataPayload + (metadataPayload & 1));
    }

    Layout cabinetLayout (int entry)
    {
        Layout l;
        l.channels = 1;
        l.frames = entry == 28 ? 2866 : 2205;
        l.fmtChunkSize = entry >= 56 ? 16 : 18;
        l.metadataPayload = cabinetMetadataPayload (entry);
        return l;
    }

    Layout roomLayout()
    {
        Layout l;
        l.channels = 2;
        l.frames = 22050;
        l.fmtChunkSize = 18;
        l.metadataPayload = 5042;
        return l;
    }

    std::vector<std::vector<float>> cabinetResponse (int entry)
    {
        // Expects an entry from 0 to 63; for example, 28 is cabinet 3, microphone 4. Larger values
        // would index past the cabinet tables.
        const int cabinet = entry / 8, microphone = entry % 8;
        const auto layout = cabinetLayout (entry);
        const double fs = sampleRate;
        // The cabinet's own character is shared by its eight microphones;
        // each microphone position adds its own details.
        Random cabinetRandom ((uint64_t) (cabinet + 1) * 104729u);
        // Draws from this generator may differ in number between microphones, as the click length
        // does. That leaves the cabinet's generator alone, so all eight microphones of a cabinet
        // keep the same modes.
        Random micRandom ((uint64_t) (entry + 1) * 7919u);

        std::vector<double> x ((size_t) layout.frames, 0.0);

        // The cone's first push: a short decaying click carries the top end.
        const double clickTau = micRandom.between (0.0003, 0.0008) * fs;
        // Eight time constants take the click down to about 0.0003 of its start. The longest is
        // about 282 samples, well inside the 2205-frame buffer.
        for (int i = 0; i < (int) (clickTau * 8); ++i)
            x[(size_t) i] += micRandom.bipolar() * std::exp (-i / clickTau) * 0.6;
        // A unit impulse is the direct sound; without it the response would be only click noise
        // and ringing.
        x[0] += 1.0;

        // Damped resonances: the cabinet's low thump, then cone break-up modes.
        auto addMode = [&] (double hz, double t60, double amplitude, double phase) {
            // 6.907755 is the natural logarithm of 1000, which turns a 60 dB decay time into a
            // time constant in samples. A t60 of 0.022 s gives about 140 samples.
            const double tau = t60 / 6.907755 * fs;
            for (int i = 0; i < layout.frames; ++i)
                x[(size_t) i] += amplitude * std::exp (-i / tau) * std::sin (2.0 * pi * hz * i / fs + phase);
        };
        addMode (cabinetLowHz[cabinet] * cabinetRandom.between (0.95, 1.05), cabinetRandom.between (0.022, 0.030), 0.5,
                 micRandom.between (0.0, 2.0 * pi));
        // The cast drops the fraction, so a cabinet gets 6 to 10 modes.
        const int modes = 6 + (int) (cabinetRandom.uniform() * 5);
        for (int k = 0; k < modes; ++k)
        {
            // Drawn evenly on a logarithmic scale, so each octave is equally likely. The middle
            // draw gives about 1265 Hz, not 2200.
            const double hz = std::exp (cabinetRandom.between (std::log (400.0), std::log (4000.0)));
            const double t60 = cabinetRandom.between (0.010, 0.030);
            // Where the microphone sits moves each mode's level a little.
            const double level = cabinetRandom.between (-14.0, -4.0) + micRandom.between (-3.0, 3.0);
            addMode (hz, t60, std::pow (10.0, level / 20.0), micRandom.between (0.0, 2.0 * pi));
        }

        // Removes the offset and rumble left by the one-sided impulse and the random phases.
        Biquad::highPass (60.0, 0.707).apply (x);

        // Top roll-off of the speaker, 24 dB per octave.
        const double rollOff = cabinetRandom.between (4500.0, 6500.0);
        Biquad::lowPass (rollOff, 0.707).apply (x);
        Biquad::lowPass (rollOff, 0.707).apply (x);

        switch (micKinds[microphone])
        {
            case dynamic:
                Biquad::peak (micRandom.between (4000.0, 6000.0), 1.2, micRandom.between (4.0, 6.0)).apply (x);
                break;
            case condenser:
                Biquad::peak (micRandom.between (2000.0, 8000.0), 0.7, micRandom.between (-1.0, 1.0)).apply (x);
                break;
            case ribbon:
                Biquad::onePoleLowPass (4000.0).apply (x);
                break;
        }

        // The last eighth, 275 of 2205 frames. It comes after the filters, whose ringing would
        // otherwise reach the cut end.
        taperEnd (x, layout.frames / 8);
        return normalisePeak ({ x });
    }

    std::vector<std::vector<float>> roomResponse()
    {
        const auto layout = roomLayout();
        const double fs = sampleRate;
        std::vector<std::vector<double>> channels (2, std::vector<double> ((size_t) layout.frames, 0.0));

        for (int c = 0; c < 2; ++c)
        {
            // Each side has its own seed, so reflections and tail differ between left and right
            // and the room sounds wide.
            Random random (0xA11CEull + (uint64_t) c * 104729u);
            auto& x = channels[(size_t) c];

            // Early reflections off the walls, 5 to 35 ms.
            for (int k = 0; k < 10; ++k)
            {
                const double t = random.between (0.005, 0.035);
                // Later reflections are weaker: the factor falls from 1.0 at 5 ms to 0.4 at 35 ms.
                // Reflections that hit the same sample add up.
                const double gain = random.between (0.3, 0.8) * (1.0 - 0.6 * (t - 0.005) / 0.030);
                x[(size_t) (t * fs)] += random.uniform() < 0.5 ? -gain : gain;
            }

            // Diffuse tail: noise of its own per side, decaying 60 dB in 0.4 s,
            // rising in from 20 ms.
            const double tau = 0.4 / 6.907755 * fs;
            const double onset = 0.020 * fs, rise = 0.015 * fs;
            for (int i = (int) onset; i < layout.frames; ++i)
            {
                // The tail fades in over 15 ms from frame 882, so it overlaps the reflections
                // instead of starting with a step. By the last frame the decay is about 72 dB
                // down.
                const double envelope = std::exp (-(i - onset) / tau) * std::min (1.0, (i - onset) / rise);
                x[(size_t) i] += 0.35 * envelope * (random.bipolar() + random.bipolar()) * 0.5;
            }

            Biquad::lowPass (8000.0, 0.707).apply (x);
            Biquad::lowPass (8000.0, 0.707).apply (x);
            // A twentieth is 1102 frames, or 25 ms, enough because the tail is already faint
            // there.
            taperEnd (x, layout.frames / 20);
        }
        return normalisePeak (channels);
    }

    juce::String cabinetFileName (int entry) { return "cabinet_" + juce::String (entry).paddedLeft ('0', 2) + ".wav"; }

    juce::String roomFileName() { return "room.wav"; }

    std::vector<uint8_t> cabinetFile (int entry)
    {
        // Both name tables are indexed up to 7 and must follow the same order as the tables used
        // for the synthesis.
        const juce::String description = juce::String ("cabinet ") + AmpVocabulary::CabinetNames[(size_t) (entry / 8)]
                                         + ", microphone " + AmpVocabulary::MicrophoneNames[(size_t) (entry % 8)];
        return writeWav (cabinetLayout (entry), cabinetResponse (entry), description);
    }

    std::vector<uint8_t> roomFile() { return writeWav (roomLayout(), roomResponse(), "room"); }

    juce::String writeAll (const juce::File& folder)
    {
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
            return "Cannot create " + folder.getFullPathName();

        auto write = [&folder] (const juce::String& name, const std::vector<uint8_t>& bytes) -> juce::String {
            const auto file = folder.getChildFile (name);
            juce::MemoryBlock existing;
            // Size is compared first, so std::equal never reads past the shorter block. A file
            // that can't be read falls through and is written again. Only the write is saved; the
            // response has been computed by then.
            if (file.existsAsFile() && file.loadFileAsData (existing) && existing.getSize() == bytes.size()
                && std::equal (bytes.begin(), bytes.end(), (const uint8_t*) existing.getData()))
                return {};
            if (! file.replaceWithData (bytes.data(), bytes.size()))
                return "Cannot write " + file.getFullPathName();
            return {};
        };

        // Stops at the first failure and returns its text. Files written before it stay, and a
        // later run finds them unchanged and skips them.
        for (int entry = 0; entry < numCabinetEntries; ++entry)
            if (auto error = write (cabinetFileName (entry), cabinetFile (entry)); error.isNotEmpty())
                return error;
        return write (roomFileName(), roomFile());
    }
}
