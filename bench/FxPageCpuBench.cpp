// CPU of the editor on the effects page in 10 s, under Xvfb (OpenGL there is
// Mesa's software rasteriser), for each of the four effect editors shown
// with its module on, idle (nothing played) and playing (a chord struck
// every 500 ms), each drawn with OpenGL and without it. The audio runs on a
// thread paced as a host's (512 frames at 44.1 kHz) with the tiny generated
// instrument.
//
// The page drawn without OpenGL is the floor, measured in the same run just
// before the same editor and state with OpenGL: "x_without_gl" is the
// process's CPU with OpenGL over the floor's (bound 1.5), "page_x" the same
// for the process less the audio thread. "gl_threads" is the share of the
// framework's render thread and the rasteriser's threads, "fps" counts the page's GL frames,
// "gl" says whether its context rendered. Run it alone on the machine:
// bench_fx_page_cpu --benchmark_min_time=1x
#include "bench/PageBenchSupport.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/fx/KSFXPanelV1.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <time.h>

namespace
{
    struct World
    {
        World() : generatorError (installTinyInstrument (home))
        {
            processor = PageBench::settledSoftwareGLProcessor();
            processor->prepareToPlay (sampleRate, blockSize);
        }
        ~World() { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

        static constexpr double sampleRate = 44100.0;
        static constexpr int blockSize = 512;
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        juce::String generatorError;
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    World& world()
    {
        static World w;
        return w;
    }

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // The host's audio thread: one block per block period, a chord every
    // 500 ms while playing. Its own CPU time is kept for the page's share.
    struct PacedAudio
    {
        PacedAudio (Zuno3AudioProcessor& p, bool play) : processor (p), playing (play)
        {
            thread = std::thread ([this] { run(); });
        }
        ~PacedAudio()
        {
            stop = true;
            thread.join();
        }

        void run()
        {
            juce::AudioBuffer<float> buffer (2, World::blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            const auto period = std::chrono::duration<double> (World::blockSize / World::sampleRate);
            const int blocksPerStrike = (int) (0.5 * World::sampleRate / World::blockSize);
            auto next = std::chrono::steady_clock::now();
            for (int block = 0; ! stop; ++block)
            {
                midi.clear();
                if (playing && block % blocksPerStrike == 0)
                    for (const int key : { 40, 47, 52, 55, 59, 64 })
                    {
                        midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
                        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 1);
                    }
                buffer.clear();
                processor.processBlock (buffer, midi);
                cpu.store (threadCpuSeconds());
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        }

        Zuno3AudioProcessor& processor;
        const bool playing;
        std::atomic<bool> stop { false };
        std::atomic<double> cpu { 0.0 };
        std::thread thread;
    };

    // CPU seconds so far of the threads that draw OpenGL frames: the
    // framework's render thread and the software rasteriser's own.
    double glThreadSeconds()
    {
        double seconds = 0.0;
        const double tick = (double) sysconf (_SC_CLK_TCK);
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = task.getChildFile ("comm").loadFileAsString().trim();
            if (! name.startsWith ("OpenGL") && ! name.startsWith ("llvmpipe"))
                continue;
            // After the name in parentheses: state, then 10 fields up to utime and stime.
            const auto fields = juce::StringArray::fromTokens (
                task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", "");
            if (fields.size() > 12)
                seconds += (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / tick;
        }
        return seconds;
    }

    struct Figures
    {
        double process = 0.0, page = 0.0;
    };

    // The floor of each editor and state, measured just before its GL run.
    std::map<std::pair<int, int>, Figures>& floors()
    {
        static std::map<std::pair<int, int>, Figures> table;
        return table;
    }

    // Parameters that switch each editor's module (and the effects) on, so it meters.
    const int moduleOn[FXEditors::count] { 48, 60, 126, 192 };

    void BM_FxPageCpu (benchmark::State& state)
    {
        auto& w = world();
        if (w.generatorError.isNotEmpty())
        {
            state.SkipWithError (w.generatorError.toRawUTF8());
            return;
        }
        const int shown = (int) state.range (0);
        const bool playing = state.range (1) != 0, gl = state.range (2) != 0;
        KSConfigStore::writeConfigValue ("info", "GLEnabled", gl ? "true" : "false");
        for (const int p : { 47, moduleOn[shown] })
            w.processor->setParameterFromControl (p, 1.0f, nullptr);
        Zuno3ProcessorAccess::controller (*w.processor).refreshControls();

        for (auto _ : state)
        {
            auto base = PageBench::editorOnEffectsPage (*w.processor);
            auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
            auto& panel = editor.getFXPage()->getPanel();
            if (panel.getShownIndex() != shown)
                panel.getSelector (shown)->triggerClick();
            PacedAudio audio (*w.processor, playing);
            if (gl)
                KSGuiHarness::pumpUntil ([&] { return panel.hasLiveContext(); }, 5000);
            // The first frames, shaders and textures, and the meters' first fall.
            KSGuiHarness::pumpUntil ([] { return false; }, 1500);

            const double audioBefore = audio.cpu.load(), glBefore = glThreadSeconds();
            const int framesBefore = panel.getFramesDrawn();
            const double process = PageBench::idleShare();
            const double audioShare = (audio.cpu.load() - audioBefore) / 10.0;
            state.counters["gl_threads"] = (glThreadSeconds() - glBefore) / 10.0;
            state.counters["cpu"] = process;
            state.counters["audio"] = audioShare;
            state.counters["page"] = process - audioShare;
            state.counters["fps"] = (panel.getFramesDrawn() - framesBefore) / 10.0;
            state.counters["gl"] = panel.hasLiveContext() ? 1.0 : 0.0;
            const std::pair<int, int> key { shown, playing ? 1 : 0 };
            if (! gl)
                floors()[key] = { process, process - audioShare };
            else if (const auto found = floors().find (key); found != floors().end() && found->second.process > 0.0)
            {
                state.counters["x_without_gl"] = process / found->second.process;
                state.counters["page_x"] = found->second.page > 0.0 ? (process - audioShare) / found->second.page : 0.0;
                state.counters["bound"] = 1.5;
            }
        }
    }
}

// Editor, playing, OpenGL: each GL run right after its floor.
BENCHMARK (BM_FxPageCpu)
    ->ArgNames ({ "editor", "playing", "gl" })
    ->Apply ([] (benchmark::internal::Benchmark* b) {
        for (int e = 0; e < FXEditors::count; ++e)
            for (int playing = 0; playing < 2; ++playing)
                for (int gl = 0; gl < 2; ++gl)
                    b->Args ({ e, playing, gl });
    })
    ->Unit (benchmark::kSecond)
    ->Iterations (1);
