/*
 * Synthesises four stereo reverb responses from fixed seeds and stores them as 24-bit WAV files.
 * writeAll walks the table and calls makeWav for each entry; makeWav takes its samples from render
 * and packs header, padding and samples in memory. An entry's frame count and extra bytes fix the
 * file size, so fileSize and makeWav must agree on the layout. The samples depend on the order of
 * the random draws, so adding or moving one changes those after it. An index is not range-checked
 * and must be 0 to 3.
 */
#include "tools/KSReverbIRGenerator.h"

#include <cmath>

namespace KSReverbIRGeneratorDetail
{
    // The shape every response shares; only its length and seed differ.
    struct Shape
    {
        double earlyStartSeconds = 0.020, earlyEndSeconds = 0.080;
        int reflections = 14;
        double reflectionMin = 0.35, reflectionMax = 0.9;
        double noiseSigma = 0.12;
        // The diffuse tail swells in under the early reflections.
        double onsetStartSeconds = 0.008, onsetEndSeconds = 0.070;
        double lowPassStartHz = 12000.0, lowPassEndHz = 2000.0;
    };

    constexpr Shape shape;

    // splitmix64: the same numbers on every platform and standard library.
    struct Random
    {
        uint64_t state;

        uint64_t next() noexcept
        {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }

        // [0, 1)
        double uniform() noexcept { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
        double uniform (double low, double high) noexcept { return low + (high - low) * uniform(); }

        double gaussian() noexcept
        {
            // Box-Muller: two uniform draws give one normal value. uniform() can return 0, whose
            // logarithm is minus infinity; the floor caps the result near 37.
            const double u1 = std::max (uniform(), 1.0e-300);
            const double u2 = uniform();
            return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * juce::MathConstants<double>::pi * u2);
        }
    };

    void writeTag (juce::MemoryOutputStream& out, const char* tag) { out.write (tag, 4); }
}

namespace KSReverbIRGenerator
{
    const std::array<Response, 4>& responses()
    {
        // Extra bytes must stay even and at least 8, since the padding chunk's own header takes 8
        // and RIFF chunks start on even offsets. Room comes to 44 + 6 x 41895 + 5086 = 256500
        // bytes.
        static const std::array<Response, 4> table { {
            { "Room", "Room.wav", 41895, 5086, 0x52A1C0DE0001ull },
            { "Small Hall", "SmallHall.wav", 70560, 5086, 0x52A1C0DE0002ull },
            { "Hall", "Hall.wav", 88201, 32, 0x52A1C0DE0003ull },
            { "Large Hall", "LargeHall.wav", 185220, 5978, 0x52A1C0DE0004ull },
        } };
        return table;
    }

    juce::AudioBuffer<float> render (int index)
    {
        using namespace KSReverbIRGeneratorDetail;
        const auto& r = responses()[(size_t) index];
        juce::AudioBuffer<float> buffer (numChannels, r.frames);
        buffer.clear();

        // Time of the last frame, not the length. A response needs at least two frames, or the
        // divisions by this would be by zero.
        const double lastSeconds = (r.frames - 1) / sampleRate;
        // exp (decay * t) is -60 dB at the last frame.
        const double decay = std::log (std::pow (10.0, tailDb / 20.0)) / lastSeconds;
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Neighbouring table seeds still get separate streams per channel: seeds ending in 1
            // and 2 give 2, 3 and 4, 5.
            Random random { r.seed * 2 + (uint64_t) ch };
            float* x = buffer.getWritePointer (ch);

            double y = 0.0;
            for (int i = 0; i < r.frames; ++i)
            {
                const double t = i / sampleRate;
                // Gain is 0 until 8 ms, then a raised cosine passes 0.5 at 39 ms and reaches 1 at
                // 70 ms without a step.
                double onset = 1.0;
                if (t < shape.onsetStartSeconds)
                    onset = 0.0;
                else if (t < shape.onsetEndSeconds)
                    onset = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (t - shape.onsetStartSeconds)
                                                  / (shape.onsetEndSeconds - shape.onsetStartSeconds));
                // Falls by equal ratios, not equal steps: halfway through, the cutoff is about
                // 4900 Hz, the geometric mean of the two ends.
                const double cutoff = shape.lowPassStartHz * std::pow (shape.lowPassEndHz / shape.lowPassStartHz, t / lastSeconds);
                const double a = 1.0 - std::exp (-twoPi * cutoff / sampleRate);
                // A one-pole low-pass passes a / (2 - a) of white noise's power:
                // make that up, so the level follows the envelope while the tone darkens.
                const double makeUp = std::sqrt ((2.0 - a) / a);
                y += a * (random.gaussian() * shape.noiseSigma * makeUp - y);
                x[i] = (float) (y * std::exp (decay * t) * onset);
            }

            // Added after the noise loop, so reflections bypass the low-pass and the onset fade;
            // two that land on one frame sum.
            for (int k = 0; k < shape.reflections; ++k)
            {
                const double t = random.uniform (shape.earlyStartSeconds, shape.earlyEndSeconds);
                const double level = random.uniform (shape.reflectionMin, shape.reflectionMax);
                const double sign = random.uniform() < 0.5 ? -1.0 : 1.0;
                // 20 to 80 ms is frame 882 to 3528; the clamp keeps the write inside a buffer
                // shorter than that.
                const int i = juce::jlimit (0, r.frames - 1, (int) std::lround (t * sampleRate));
                x[i] += (float) (sign * level * std::exp (decay * t));
            }
        }

        // The peak is taken over both channels, so one gain keeps their balance. A silent buffer
        // is left alone to avoid dividing by zero.
        const float peak = buffer.getMagnitude (0, r.frames);
        if (peak > 0.0f)
            buffer.applyGain (juce::Decibels::decibelsToGain (peakDb) / peak);
        return buffer;
    }

    int64_t fileSize (int index)
    {
        const auto& r = responses()[(size_t) index];
        return 44 + (int64_t) numChannels * 3 * r.frames + r.extraBytes;
    }

    juce::MemoryBlock makeWav (int index)
    {
        using namespace KSReverbIRGeneratorDetail;
        const auto& r = responses()[(size_t) index];
        const auto samples = render (index);
        const int blockAlign = numChannels * bitsPerSample / 8;
        const int dataBytes = blockAlign * r.frames;
        // The chunk's tag and length field count towards extraBytes: Hall's 32 leave a payload of
        // 24.
        const int junkPayload = r.extraBytes - 8;

        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        writeTag (out, "RIFF");
        out.writeInt ((int) fileSize (index) - 8);
        writeTag (out, "WAVE");

        writeTag (out, "JUNK");
        out.writeInt (junkPayload);
        out.writeRepeatedByte (0, (size_t) junkPayload);

        writeTag (out, "fmt ");
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort ((short) numChannels);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) sampleRate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bitsPerSample);

        writeTag (out, "data");
        out.writeInt (dataBytes);
        constexpr double fullScale = 8388607.0;
        for (int i = 0; i < r.frames; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Rounded and clamped before the conversion, then written low byte first: -2
                // becomes fe ff ff.
                const auto v = (int) juce::jlimit (-8388608.0, fullScale, std::round (samples.getSample (ch, i) * fullScale));
                const char bytes[3] = { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff) };
                out.write (bytes, 3);
            }
        }
        // The stream grows the block with spare room; flushing trims it to the bytes written
        // before it is returned.
        out.flush();
        return block;
    }

    juce::String writeAll (const juce::File& folder)
    {
        if (! folder.isDirectory() && ! folder.createDirectory())
            return "cannot create " + folder.getFullPathName();

        for (int i = 0; i < (int) responses().size(); ++i)
        {
            const auto target = folder.getChildFile (responses()[(size_t) i].fileName);
            const auto wav = makeWav (i);
            juce::MemoryBlock existing;
            // A matching file is not touched; one that cannot be read counts as different and is
            // replaced.
            if (target.existsAsFile() && target.loadFileAsData (existing) && existing == wav)
                continue;

            // Written beside the target and renamed over it, so a reader never sees half a file.
            juce::TemporaryFile temp (target);
            if (! temp.getFile().replaceWithData (wav.getData(), wav.getSize()) || ! temp.overwriteTargetFileWithTemporary())
                return "cannot write " + target.getFullPathName();
        }
        return {};
    }
}
