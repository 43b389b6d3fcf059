// Cost of the engine's voices per second of audio at 44.1 kHz, against the
// irreducible work of a sampler voice measured in the same run: a copy that
// reads the recording at a non-integer pitch ratio, interpolates (linearly,
// and with the voices' own 4-point interpolator) and applies a stereo gain.
//
// Counters: per_voice_us is the time one voice costs per second of audio;
// vs_linear and vs_4point are that cost over each floor's per-voice cost,
// timed in the same benchmark just after; core_pct is the share of one core
// the rendering needs to keep up in real time. All of them count the
// rendering thread's own processor time, so that other work on a shared
// machine (which only takes the processor away from it) does not pass for
// cost.
#include "engine/KSDSVoice.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSInterpolation.h"
#include "engine/KSSampleZone.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
 #include <time.h>
#endif

namespace
{
    // Seconds of processor time the calling thread has used (wall-clock time where that is not known).
    double threadSeconds()
    {
#if defined(CLOCK_THREAD_CPUTIME_ID)
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
#else
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
    }

    constexpr int rate = 44100;
    constexpr int sourceFrames = rate * 4;

    std::vector<float> sourceSignal()
    {
        std::vector<float> frames ((size_t) sourceFrames);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.1f * (float) std::sin ((double) i * 0.0627);
        return frames;
    }

    void configureLoop (KSSampleConfig& config)
    {
        config.groupId = 6;
        config.loopMode = 1; // loops, so voices outlast any number of iterations
        config.loopStart = rate;
        config.loopEnd = sourceFrames - 1000;
    }

    class OneZone : public KSZoneSource
    {
    public:
        explicit OneZone (std::unique_ptr<KSSampleZone> z = nullptr) : zone (std::move (z))
        {
            if (zone == nullptr)
            {
                const auto frames = sourceSignal();
                KSSampleConfig config;
                configureLoop (config);
                zone = KSSampleZone::createInMemory (frames.data(), (int64_t) frames.size(), 1, config);
            }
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

    // The floors: N voices read the source at their own non-integer ratio
    // and add it, with a stereo gain, into a block of two channels.
    template <bool fourPoint>
    void interpolatingCopy (const std::vector<float>& source, std::vector<double>& positions, int voices,
                            float* left, float* right, int blockSize)
    {
        std::fill (left, left + blockSize, 0.0f);
        std::fill (right, right + blockSize, 0.0f);
        const float* data = source.data();
        for (int v = 0; v < voices; ++v)
        {
            const double ratio = 1.0041 + 0.013 * (v % 5);
            const float gl = 0.6f + 0.001f * (float) v, gr = 0.4f - 0.001f * (float) v;
            double pos = positions[(size_t) v];
            for (int i = 0; i < blockSize; ++i)
            {
                const auto whole = (int64_t) pos;
                const auto x = (float) (pos - (double) whole);
                const float* f = data + whole;
                const float s = fourPoint ? KSInterpolation::optimal4p3o2x (f[-1], f[0], f[1], f[2], x)
                                          : f[0] + (f[1] - f[0]) * x;
                left[i] += s * gl;
                right[i] += s * gr;
                pos += ratio;
            }
            if (pos >= (double) (sourceFrames - 3 * blockSize))
                pos -= (double) (sourceFrames / 2);
            positions[(size_t) v] = pos;
        }
    }

    // Seconds one voice of the floor takes per second of audio (best of a few tries).
    template <bool fourPoint>
    double floorPerVoice (int voices, int blockSize)
    {
        const auto source = sourceSignal();
        std::vector<double> positions ((size_t) voices, 1.0);
        std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
        double best = 1.0e9;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const double start = threadSeconds();
            for (int done = 0; done < rate; done += blockSize)
            {
                interpolatingCopy<fourPoint> (source, positions, voices, l.data(), r.data(), blockSize);
                benchmark::DoNotOptimize (l.data());
                benchmark::DoNotOptimize (r.data());
            }
            best = std::min (best, threadSeconds() - start);
        }
        return best / voices;
    }

    template <bool fourPoint>
    void BM_InterpolatingCopyFloor (benchmark::State& state)
    {
        const int voices = (int) state.range (0);
        constexpr int blockSize = 512;
        const auto source = sourceSignal();
        std::vector<double> positions ((size_t) voices, 1.0);
        std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
        for (auto _ : state)
        {
            for (int done = 0; done < rate; done += blockSize)
            {
                interpolatingCopy<fourPoint> (source, positions, voices, l.data(), r.data(), blockSize);
                benchmark::DoNotOptimize (l.data());
                benchmark::DoNotOptimize (r.data());
            }
        }
        state.counters["per_voice_us"] = benchmark::Counter (
            (double) voices * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.SetLabel (fourPoint ? "floor: 4-point interpolating copy, pitch ratio, stereo gain"
                                  : "floor: linear interpolating copy, pitch ratio, stereo gain");
    }

    // Builds the pool the benchmark names: the engine's kind of voice
    // (memory or streaming) at that size. A pool asked for the size it has
    // keeps its voices, whatever kind the engine asks for now, so it is
    // rebuilt here; false (the run skipped) when it is not of that kind.
    bool buildPool (benchmark::State& state, KSInstrument& engine, int voices)
    {
        engine.setMaxVoices (voices);
        engine.voicePool.rebuildVoices();
        const bool streamingPool = dynamic_cast<KSDSVoice*> (engine.voicePool.getVoice (0)) != nullptr;
        if (engine.voicePool.getVoiceCount() != voices || streamingPool != engine.streaming)
        {
            state.SkipWithError ("the pool is not the one named");
            return false;
        }
        return true;
    }

    void startNotes (KSInstrument& engine, int voices)
    {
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
    }

    // Renders one second per iteration and reports the counters of the file comment.
    void renderSeconds (benchmark::State& state, KSInstrument& engine, int voices, int blockSize)
    {
        std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
        float* ch[2] = { l.data(), r.data() };
        const double start = threadSeconds();
        for (auto _ : state)
        {
            for (int done = 0; done < rate; done += blockSize)
            {
                engine.render (ch, 2, blockSize);
                benchmark::DoNotOptimize (l.data());
            }
        }
        const double seconds = threadSeconds() - start;
        const double perSecond = seconds / (double) std::max<benchmark::IterationCount> (1, state.iterations());

        if (engine.voicePool.getActiveCount() != voices)
            state.SkipWithError ("voices ended during the run");
        state.counters["core_pct"] = 100.0 * perSecond;
        if (voices > 0)
        {
            const double perVoice = perSecond / voices;
            state.counters["per_voice_us"] = perVoice * 1.0e6;
            state.counters["vs_linear"] = perVoice / floorPerVoice<false> (voices, blockSize);
            state.counters["vs_4point"] = perVoice / floorPerVoice<true> (voices, blockSize);
        }
    }

    // Args: voices, host block size, 1 for the per-sample walk (the reference the runs replace).
    void BM_EngineVoices (benchmark::State& state)
    {
        const int voices = (int) state.range (0);
        const int blockSize = (int) state.range (1);
        OneZone source;
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        engine.streaming = false;
        engine.perSampleWalk = state.range (2) != 0;
        if (! buildPool (state, engine, std::max (2, voices)))
            return;
        engine.voicePool.zoneSource = &source;
        engine.setSampleRate ((float) rate);
        startNotes (engine, voices);
        renderSeconds (state, engine, voices, blockSize);
        state.SetLabel ((juce::String (voices) + " memory voices, " + juce::String (blockSize) + "-sample blocks"
                         + (engine.perSampleWalk ? ", per-sample walk" : ""))
                            .toRawUTF8());
    }

    // The streaming voices the product uses on a recording held wholly in
    // memory, as they play a short recording: the cost of the memory voices'.
    void BM_StreamingVoicesOnAMemoryZone (benchmark::State& state)
    {
        const int voices = (int) state.range (0);
        const int blockSize = (int) state.range (1);
        OneZone source;
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        engine.streaming = true;
        if (! buildPool (state, engine, voices))
            return;
        engine.voicePool.zoneSource = &source;
        engine.setSampleRate ((float) rate);
        startNotes (engine, voices);
        renderSeconds (state, engine, voices, blockSize);
        state.SetLabel ((juce::String (voices) + " streaming voices on an in-memory zone, " + juce::String (blockSize)
                         + "-sample blocks")
                            .toRawUTF8());
    }

    // Disk-streaming voices on a recording read from a compact file by the
    // disk thread (two 16384-frame buffers each, as the product uses them).
    void BM_StreamingVoices (benchmark::State& state)
    {
        const int voices = (int) state.range (0);
        const int blockSize = (int) state.range (1);
        constexpr int bufferFrames = 16384;

        const auto folder = juce::File::createTempFile ("zuno-bench-voices");
        folder.createDirectory();
        const auto file = folder.getChildFile ("voices.kcf");
        {
            juce::MemoryOutputStream out;
            out.write (KSCompactFormat::signature, KSCompactFormat::signatureLength);
            out.writeByte (1);
            out.writeByte (2);
            out.writeInt64 (sourceFrames);
            out.write (KSCompactFormat::tag, 4);
            for (const float x : sourceSignal())
                out.writeShort ((short) std::lround (x * 32767.0f));
            file.replaceWithData (out.getData(), out.getDataSize());
        }

        {
            KSDiskManager manager;
            KSSampleConfig config;
            configureLoop (config);
            auto dbFile = std::make_shared<KSDBFile> ("bench", file.getFileName(), file);
            OneZone source (std::make_unique<KSSampleZone> (config, dbFile, 0, true, bufferFrames));
            if (! source.zone->valid || ! source.zone->streaming)
            {
                state.SkipWithError ("the streamed recording did not open");
                folder.deleteRecursively();
                return;
            }

            KSInstrument engine (1, bufferFrames, &manager, nullptr, nullptr);
            engine.streaming = true;
            if (! buildPool (state, engine, voices))
            {
                folder.deleteRecursively();
                return;
            }
            engine.voicePool.zoneSource = &source;
            engine.setSampleRate ((float) rate);
            manager.registerEngine (&engine);
            startNotes (engine, voices);
            renderSeconds (state, engine, voices, blockSize);

            // Voices waiting for the disk play nothing: the figure holds only if they hardly did.
            uint64_t starved = 0;
            for (int v = 0; v < engine.voicePool.getActiveCount(); ++v)
                if (auto* ds = dynamic_cast<KSDSVoice*> (engine.voicePool.getActive (v)))
                    starved += ds->starvedSamples;
            const double rendered = (double) voices * (double) rate * (double) state.iterations();
            state.counters["starved_pct"] = rendered > 0.0 ? 100.0 * (double) starved / rendered : 0.0;
            engine.voicePool.stopAllVoices();
            manager.unregisterEngine (&engine);
        }
        folder.deleteRecursively();
        state.SetLabel ((juce::String (voices) + " streaming voices, " + juce::String (blockSize) + "-sample blocks")
                            .toRawUTF8());
    }

    // Nothing sounding: what the engine costs per second when idle (compare core_pct with 256 voices).
    void BM_IdleEngine (benchmark::State& state)
    {
        KSInstrument engine (1, 16384, nullptr, nullptr, nullptr);
        engine.setSampleRate ((float) rate);
        renderSeconds (state, engine, 0, (int) state.range (0));
        state.SetLabel ("no voice");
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
        if (! buildPool (state, engine, voices))
            return;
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
BENCHMARK_TEMPLATE (BM_InterpolatingCopyFloor, false)->Arg (1)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_InterpolatingCopyFloor, true)->Arg (1)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EngineVoices)
    ->Args ({ 1, 512, 0 })
    ->Args ({ 16, 512, 0 })
    ->Args ({ 64, 512, 0 })
    ->Args ({ 64, 512, 1 })
    ->Args ({ 128, 512, 0 })
    ->Args ({ 256, 64, 0 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StreamingVoicesOnAMemoryZone)->Args ({ 64, 512 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StreamingVoices)->Args ({ 256, 64 })->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_IdleEngine)->Arg (64)->Unit (benchmark::kMicrosecond);
