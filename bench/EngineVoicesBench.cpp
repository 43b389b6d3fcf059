// Cost of the engine's voices per second of audio at 44.1 kHz: N sustained,
// interpolating (detuned), enveloped voices summed by KSInstrument::render,
// against the floor of adding N plain buffers for the same second.
// The counter "per_voice" is the time one voice costs per second of audio.
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr int rate = 44100;
    constexpr int blockSize = 512;

    class OneZone : public KSZoneSource
    {
    public:
        OneZone()
        {
            std::vector<float> frames ((size_t) rate * 4);
            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = 0.1f * (float) std::sin ((double) i * 0.0627);
            KSSampleConfig config;
            config.groupId = 6;
            config.loopMode = 1; // loops, so voices outlast any number of iterations
            config.loopStart = rate;
            config.loopEnd = (int64_t) frames.size() - 1000;
            zone = KSSampleZone::createInMemory (frames.data(), (int64_t) frames.size(), 1, config);
            zone->tune = 7; // fractional read positions: every frame is interpolated
            envelope.attackTime = 0.005f;
            envelope.decayTime = 0.5f;
            envelope.sustain = -6.0f;
            envelope.releaseTime = 0.3f;
        }

        KSSampleZone* findZone (const Request&, KSVoiceEnvelope& e) override
        {
            e = envelope;
            return zone.get();
        }

        std::unique_ptr<KSSampleZone> zone;
        KSVoiceEnvelope envelope;
    };

    void BM_BufferAddFloor (benchmark::State& state)
    {
        const int voices = (int) state.range (0);
        std::vector<std::vector<float>> sources ((size_t) voices, std::vector<float> ((size_t) blockSize, 0.25f));
        std::vector<float> out ((size_t) blockSize);
        for (auto _ : state)
        {
            for (int done = 0; done < rate; done += blockSize)
            {
                std::fill (out.begin(), out.end(), 0.0f);
                for (const auto& s : sources)
                    for (int i = 0; i < blockSize; ++i)
                        out[(size_t) i] += s[(size_t) i];
                benchmark::DoNotOptimize (out.data());
            }
        }
        state.SetLabel ("floor: add N buffers for one second");
    }

    void BM_EngineVoices (benchmark::State& state)
    {
        const int voices = (int) state.range (0);
        OneZone source;
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        engine.streaming = false;
        engine.setMaxVoices (voices);
        engine.voicePool.zoneSource = &source;
        engine.setSampleRate ((float) rate);

        for (int v = 0; v < voices; ++v)
        {
            KSVoiceCommand c;
            c.type = KSVoiceCommand::start;
            c.group = 6;
            c.note = 40 + v % 40;
            c.velocity = 100;
            c.transpose = v % 5;
            engine.voicePool.handleCommand (c);
        }

        std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
        float* ch[2] = { l.data(), r.data() };
        for (auto _ : state)
        {
            for (int done = 0; done < rate; done += blockSize)
            {
                engine.render (ch, 2, blockSize);
                benchmark::DoNotOptimize (l.data());
            }
        }

        if (engine.voicePool.getActiveCount() != voices)
            state.SkipWithError ("voices ended during the run");
        state.counters["per_voice"] = benchmark::Counter ((double) voices,
                                                             benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
        state.SetLabel ("N voices for one second");
    }
}

namespace
{
    // Starting notes on the streaming voices the product uses (two channels,
    // 16384-frame stream buffers) against the floor of memory voices, both on
    // the same in-memory zone. A start must cost the same whatever the size
    // of the stream buffers: nothing is cleared when a note begins.
    void BM_NoteStarts (benchmark::State& state)
    {
        const bool streamingVoices = state.range (0) != 0;
        constexpr int voices = 64;
        OneZone source;
        KSInstrument engine (2, 16384, nullptr, nullptr, nullptr);
        engine.streaming = streamingVoices;
        engine.setMaxVoices (voices);
        engine.voicePool.zoneSource = &source;
        engine.setSampleRate ((float) rate);

        KSVoiceCommand c;
        c.type = KSVoiceCommand::start;
        c.group = 6;
        c.velocity = 100;
        for (auto _ : state)
        {
            for (int v = 0; v < voices; ++v)
            {
                c.note = 40 + v % 40;
                engine.voicePool.handleCommand (c);
            }
            state.PauseTiming();
            engine.voicePool.stopAllVoices();
            state.ResumeTiming();
        }
        state.SetLabel (streamingVoices ? "64 streaming voices start" : "floor: 64 memory voices start");
    }
}

BENCHMARK (BM_NoteStarts)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BufferAddFloor)->Arg (1)->Arg (16)->Arg (64)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EngineVoices)->Arg (1)->Arg (16)->Arg (64)->Arg (128)->Unit (benchmark::kMicrosecond);
