#include "engine/EngineResampler.h"
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct Plan
    {
        int hostRate, engineRate, stages;
        float ratio;
    };

    class SineEngine
    {
    public:
        explicit SineEngine (double frequencyHz) : frequency (frequencyHz) {}

        // Feeds a sine at the engine rate through the chain chunk by chunk,
        // exactly as the resampler's render does.
        std::vector<float> convert (int hostRate, int numHostSamples, int hostBlock = EngineResampler::chunkSize)
        {
            ResamplerChain chain (EngineResampler::clampHostRate (hostRate));
            std::vector<float> out ((size_t) numHostSamples);
            std::vector<float> in (4096);
            int pos = 0;
            while (pos < numHostSamples)
            {
                const int n = std::min (std::min (hostBlock, EngineResampler::chunkSize), numHostSamples - pos);
                const int need = chain.computeStageCounts (n);
                for (int i = 0; i < need; ++i)
                    in[(size_t) i] = (float) std::sin (2.0 * pi * frequency * (double) (engineSample++) / chain.engineRate);
                if (chain.getNumStages() == 0)
                    std::copy (in.begin(), in.begin() + n, out.begin() + pos);
                else
                    chain.processMono (in.data(), need, out.data() + pos, n);
                pos += n;
            }
            return out;
        }

        double frequency;
        int64_t engineSample = 0;
    };

    // Goertzel power at one frequency, normalised to amplitude.
    double amplitudeAt (const std::vector<float>& x, size_t from, double freq, double rate)
    {
        const size_t n = x.size() - from;
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 2.0 * pi * freq * (double) i / rate;
            const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1));
            re += x[from + i] * hann * std::cos (w);
            im -= x[from + i] * hann * std::sin (w);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (0.5 * (double) n);
    }
}

TEST (EngineResampler, RatePlanChoosesEngineRateStagesAndRatio)
{
    const Plan plans[] = {
        { 22050, 44100, 1, 2.0f },   // off the plan: the generic converter
        { 32000, 48000, 1, 1.5f },
        { 44100, 44100, 0, 1.0f },
        { 48000, 48000, 0, 1.0f },
        { 64000, 48000, 2, 0.75f },
        { 88200, 44100, 1, 0.5f },
        { 96000, 48000, 1, 0.5f },
        { 176400, 44100, 2, 0.25f },
        { 192000, 48000, 2, 0.25f },
        { 384000, 48000, 1, 0.125f }, // off the plan: the generic converter
    };

    for (const auto& p : plans)
    {
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        EngineResampler resampler (p.hostRate, engine);
        SCOPED_TRACE (p.hostRate);
        EXPECT_EQ (resampler.getEngineRate(), p.engineRate);
        EXPECT_EQ (resampler.getChain().getNumStages(), p.stages);
        EXPECT_FLOAT_EQ (engine.eventOffsetScale, p.ratio);
        EXPECT_FLOAT_EQ (engine.getSampleRate(), (float) p.engineRate);
    }
}

TEST (EngineResampler, OffPlanRatesRunAtTheirFamilyRate)
{
    for (int rate : { 50000, 128000, 37800, 100000 })
    {
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        EngineResampler resampler (rate, engine);
        EXPECT_TRUE (resampler.isResampling());
        EXPECT_EQ (resampler.getEngineRate(), rate % 11025 == 0 ? 44100 : 48000);
        EXPECT_FLOAT_EQ (engine.eventOffsetScale, (float) resampler.getEngineRate() / (float) rate);
    }
}

namespace
{
    // Frequency from the rising zero crossings after the filters settled.
    double measuredFrequency (const std::vector<float>& x, size_t from, double rate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = from + 1; i < x.size(); ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double at = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
                if (first < 0.0)
                    first = at;
                else
                    ++crossings;
                last = at;
            }
        }
        return crossings > 0 ? crossings * rate / (last - first) : 0.0;
    }
}

TEST (EngineResampler, OffPlanHostRatesKeepThePitch)
{
    for (int rate : { 22050, 50000, 384000 })
    {
        SCOPED_TRACE (rate);
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        EngineResampler resampler (rate, engine);
        EXPECT_EQ (resampler.getHostRate(), rate);
        EXPECT_FLOAT_EQ (engine.eventOffsetScale, (float) resampler.getEngineRate() / (float) rate);

        SineEngine source (1000.0);
        const auto out = source.convert (rate, rate / 2);
        const size_t settle = (size_t) rate / 20;
        EXPECT_NEAR (measuredFrequency (out, settle, rate), 1000.0, 1.0);
        EXPECT_NEAR (amplitudeAt (out, settle, 1000.0, rate), 1.0, 0.01);
    }
}

TEST (EngineResampler, TonesAboveTheHostNyquistDoNotFoldBack)
{
    struct Sweep
    {
        int hostRate;
        double from, to;
        // Where a tone f would land if what lies above the host's Nyquist
        // frequency were not removed before the samples are dropped.
        std::vector<double> (*folds) (double f);
    };
    const Sweep sweeps[] = {
        // 48 kHz engine to 32 kHz: the tone itself and its image at 48 kHz - f
        // after the 2:3 stage doubles the rate.
        { 32000, 16500.0, 23500.0, [] (double f) { return std::vector<double> { 32000.0 - f, f - 16000.0 }; } },
        // 48 kHz engine, doubled to 96 kHz, then 2:3: the doubler's image at
        // 48 kHz - f and the 2:3 stage's own at 48 kHz + f and 96 kHz - f.
        { 64000, 1000.0, 15000.0,
          [] (double f) { return std::vector<double> { 16000.0 + f, 16000.0 - f, 32000.0 - f }; } },
    };

    for (const auto& sweep : sweeps)
    {
        for (double f = sweep.from; f <= sweep.to; f += 500.0)
        {
            SineEngine source (f);
            const auto out = source.convert (sweep.hostRate, sweep.hostRate / 2);
            const size_t settle = (size_t) sweep.hostRate / 20;
            for (double fold : sweep.folds (f))
                if (std::abs (fold - f) > 200.0) // a fold onto the tone itself hides under it
                {
                    EXPECT_LT (amplitudeAt (out, settle, fold, sweep.hostRate), 0.001) // 60 dB down
                    << sweep.hostRate << " Hz host, " << f << " Hz tone folding to " << fold << " Hz";
                }
        }
    }
}

TEST (EngineResampler, ChunkCountsFromTheRatePlan)
{
    ResamplerChain at96 (96000);
    EXPECT_EQ (at96.requiredInput (1024), 512);
    EXPECT_EQ (at96.requiredInput (476), 238);

    ResamplerChain at32 (32000);
    EXPECT_EQ (at32.requiredInput (1024), 1536);

    ResamplerChain at64 (64000);
    EXPECT_EQ (at64.computeStageCounts (1024), 768);
    EXPECT_EQ (at64.getStageCount (0), 1536); // more than 1024: the stage buffers must hold it
    EXPECT_EQ (at64.getStageCount (1), 1024);
}

TEST (EngineResampler, SkipAdvancesTheControlModuleByEngineSamples)
{
    KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
    KSControlModule module (engine);

    EngineResampler direct (44100, engine);
    direct.skip (1001);
    EXPECT_EQ (module.runningSampleCount, 1001);

    module.runningSampleCount = 0;
    EngineResampler twice (88200, engine);
    twice.skip (1001);
    EXPECT_EQ (module.runningSampleCount, 501);
}

TEST (EngineResampler, EventOffsetsAreScaledAndTruncated)
{
    struct Case
    {
        int hostRate, offset, expected;
    };
    const Case cases[] = {
        { 88200, 100, 50 }, { 32000, 100, 150 }, { 88200, -1, 0 }, { 64000, -1, 0 }, { 32000, -1, -1 }, { 44100, 100, 100 },
    };

    for (const auto& c : cases)
    {
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        EngineResampler resampler (c.hostRate, engine);
        KSEngineEvent e;
        e.sampleOffset = c.offset;
        engine.events.add (e);

        // A zero-length block: only the scaling runs, no sub-block lowers the offsets.
        juce::AudioBuffer<float> buffer (2, 0);
        resampler.render (buffer);
        EXPECT_EQ (engine.events[0].sampleOffset, c.expected) << c.hostRate << " " << c.offset;
    }
}

TEST (EngineResampler, SineKeepsFrequencyAndLevelThroughEveryPlan)
{
    // 1 kHz and 10 kHz sines at the engine rate must arrive at the host rate
    // at the same frequency and level; energy folded elsewhere stays small.
    for (int rate : { 32000, 64000, 88200, 96000, 176400, 192000, 50000 })
    {
        for (double freq : { 1000.0, 10000.0 })
        {
            SineEngine source (freq);
            const auto out = source.convert (rate, rate / 2);
            const size_t settle = (size_t) rate / 20;
            const double level = amplitudeAt (out, settle, freq, rate);
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << freq << " Hz sine");
            EXPECT_NEAR (level, 1.0, freq < 5000 ? 0.01 : 0.2);

            // The image of the tone mirrored around the engine's Nyquist frequency.
            const double engineRate = rate % 11025 == 0 ? 44100.0 : 48000.0;
            const double image = engineRate - freq;
            if (image < rate / 2.0)
            {
                // The half-band stages keep images below -54 dB.
                EXPECT_LT (amplitudeAt (out, settle, image, rate), 0.002);
            }
        }
    }
}

// A host that asks for one frame at a time (or a few) hears what one asking
// for whole chunks hears, sample for sample: no stage of a chain drops what
// it holds back when the stage after it needs nothing this frame.
TEST (EngineResampler, TinyHostBlocksGiveTheSameSamplesAsWholeChunks)
{
    for (int rate : { 64000, 88200, 176400, 192000, 32000, 50000 })
        for (int block : { 1, 2, 3, 7 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << block);
            SineEngine whole (440.0), tiny (440.0);
            const auto expected = whole.convert (rate, 6000);
            const auto heard = tiny.convert (rate, 6000, block);
            EXPECT_EQ (tiny.engineSample, whole.engineSample) << "engine frames used";
            size_t same = 0;
            while (same < expected.size() && std::abs (heard[same] - expected[same]) < 1.0e-6f)
                ++same;
            EXPECT_EQ (same, expected.size()) << "the first sample that differs";
        }
}

namespace
{
    // Starts a memory voice on group 6 for every note-on: what the guitar
    // control module does, without its players.
    class StartingControl : public KSControlModule
    {
    public:
        explicit StartingControl (KSInstrument& e) : KSControlModule (e) {}

        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& c) override
        {
            if (event.status != 0x90 || event.data2 == 0)
                return;
            c.type = KSVoiceCommand::start;
            c.group = 6;
            c.note = event.data1;
            c.velocity = event.data2;
            c.transpose = 0;
        }
    };
}

// The sample-rate stages with voices sounding, on the audio-thread stand-in:
// no heap call for any rate or block size.
TEST (EngineResampler, RenderAllocatesNothingForAnyBlockSize)
{
    for (int rate : { 44100, 96000, 192000, 32000, 64000, 50000, 22050, 8000 })
    {
        SCOPED_TRACE (rate);
        enginetest::ZoneTable zones;
        zones.add (6, enginetest::sineFrames (200000, 100.0, 0.5f));
        zones.envelopeTemplate.releaseTime = 0.01f;
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        engine.streaming = false;
        engine.voicePool.rebuildVoices();
        engine.voicePool.zoneSource = &zones;
        StartingControl control (engine);
        EngineResampler resampler (rate, engine);
        engine.setSampleRate ((float) resampler.getEngineRate());
        juce::AudioBuffer<float> buffer (2, 8192);

        runOnAudioThread ([&] {
            float peak = 0.0f;
            for (int size : { 1, 2, 3, 511, 512, 513, 1023, 1025, 1500, 4097, 8192 })
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, size);
                view.clear();
                engine.events.add (enginetest::noteOn (40 + size % 30, 100, 0));
                AllocationCounter counter;
                resampler.render (view);
                EXPECT_EQ (counter.heapCalls(), 0u) << "block " << size;
                peak = std::max (peak, view.getMagnitude (0, size));
            }
            EXPECT_GT (peak, 0.05f) << "voices sound";
        });
        engine.voicePool.stopAllVoices();
    }
}
