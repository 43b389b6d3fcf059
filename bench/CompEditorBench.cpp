// The compressor editor's 13 ms timer with its level display and three
// meters: four ticks (one meter update) after the compressor filled its
// rings, against the floor of popping the same rings and pushing the same
// values into three bare level histories, in the same run. Goal: at most
// three times the floor and under 50 us a tick ("perTick_us", "xFloor"),
// with no heap call ("heapCalls"). The rings are filled outside the clock.
#include "core/Zuno3AudioProcessor.h"
#include "fx/KSFxModuleV1.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/fx/KSCompUIV1.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
    // An iteration covers one whole meter period, so each holds the same mix of cheap ticks and
    // one full update.
    constexpr int ticksPerIteration = KSCompUIV1::ticksPerMeterUpdate;

    // One processor and editor shared by both benchmarks, so the floor and the timer read the same
    // compressor.
    struct Rig
    {
        Rig()
        {
            // The random suffix keeps runs at the same time out of each other's folder, which the
            // destructor deletes.
            home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("zuno-comp-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            home.createDirectory();
            // Set before the processor is constructed, so that anything it looks up under HOME
            // finds this empty folder and not the user's files.
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            processor = std::make_unique<Zuno3AudioProcessor>();
            // Keeps loading work from running into the timed sections.
            processor->waitForLoadToFinish();
            editor = std::make_unique<KSCompUIV1> (processor.get(), &Zuno3ProcessorAccess::parameterList (*processor),
                                                   juce::Image(), nullptr, juce::Rectangle<int> (0, 0, 1280, 310));
        }
        ~Rig()
        {
            // The editor was given raw pointers to the processor and its parameters, so it goes
            // first. The folder is deleted once nothing is left that might use it.
            editor.reset();
            processor.reset();
            home.deleteRecursively();
        }

        KSCompV1& compressor() { return Zuno3ProcessorAccess::parameterList (*processor).fxModule->compressor; }

        // Three meter periods of a loud stereo sine: the rings hold three values each.
        void fillRings()
        {
            auto& c = compressor();
            // Every fill starts from reset meters, so values left by an earlier iteration do not
            // add up.
            c.resetMeters();
            c.meteringOn = true;
            for (int i = 0; i < samples; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.7f * std::sin (0.03f * (float) i);
            float* channels[] { left.data(), right.data() };
            c.process (channels, 2, samples);
        }

        // Declared first, so JUCE's GUI set-up exists before the processor and editor are built
        // and outlasts both.
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
        std::unique_ptr<KSCompUIV1> editor;
        // 3 * 588 + 16 = 1780 samples: three periods of 588, with 16 to spare so that the third is
        // complete.
        static constexpr int samples = 3 * 588 + 16;
        std::vector<float> left = std::vector<float> (samples), right = std::vector<float> (samples);
    };

    // Set by main while its Rig is alive and null otherwise; benchmark functions take only the
    // state, so they reach the rig through this.
    Rig* rig = nullptr;
    // Carries the floor's mean to the timer's run. It stays 0 if the floor has not run, for
    // instance when a filter leaves it out.
    double floorSeconds = 0.0;

    // Takes the callable as a template argument, so the timing adds no std::function and no heap
    // call of its own.
    template <typename Work>
    double timed (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void compTimerFloor (benchmark::State& state)
    {
        LevelHistory gain (333, false, 0.5f, 0.003f, 0.0f), input (333, true, 0.5f, 0.003f, -61.0f),
            output (333, true, 0.5f, 0.003f, -61.0f);
        float in[2] {}, out[2] {}, g = 0.0f;
        double total = 0.0;
        for (auto _ : state)
        {
            rig->fillRings();
            const double seconds = timed ([&] {
                for (int t = 0; t < ticksPerIteration; ++t)
                {
                    // One read and three pushes per tick; of the stereo levels only the first
                    // channel is pushed.
                    rig->compressor().readMeters (in, out, &g);
                    gain.push (g);
                    input.push (in[0]);
                    output.push (out[0]);
                }
            });
            state.SetIterationTime (seconds);
            total += seconds;
        }
        benchmark::DoNotOptimize (gain.vertices.data());
        // The library may call this function several times with growing iteration counts; each
        // call overwrites the value, so the last one stands.
        floorSeconds = total / (double) state.iterations();
        state.SetLabel ("floor: pops and three history pushes, four ticks");
    }

    void compTimerCallback (benchmark::State& state)
    {
        double total = 0.0;
        size_t heapCalls = 0;
        for (auto _ : state)
        {
            rig->fillRings();
            // Created after the rings are filled, so only the ticks can add to the count. The
            // callback is called directly, without waiting for a message loop.
            AllocationCounter counter;
            const double seconds = timed ([&] {
                for (int t = 0; t < ticksPerIteration; ++t)
                    rig->editor->timerCallback();
            });
            heapCalls += counter.heapCalls();
            state.SetIterationTime (seconds);
            total += seconds;
        }
        const double mean = total / (double) state.iterations();
        // The mean covers all the ticks of an iteration: 40 us over four ticks would report 10 us.
        // xFloor compares whole iterations, and 0 means there was no floor to compare with.
        state.counters["perTick_us"] = mean / ticksPerIteration * 1.0e6;
        state.counters["xFloor"] = floorSeconds > 0.0 ? mean / floorSeconds : 0.0;
        state.counters["heapCalls"] = (double) heapCalls;
        // A single heap call in any iteration marks the run as an error.
        if (heapCalls != 0)
            state.SkipWithError ("the timer allocated");
        state.SetLabel ("four timer ticks, one meter update");
    }
}

// The floor first: the timer's run reads it.
BENCHMARK (compTimerFloor)->UseManualTime()->Unit (benchmark::kMicrosecond);
// With manual time, the library reports the seconds given to SetIterationTime, which leaves out
// filling the rings.
BENCHMARK (compTimerCallback)->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    {
        // The inner scope destroys the rig before Shutdown. It is built only after the arguments
        // are accepted, so a mistyped flag ends at once.
        Rig made;
        rig = &made;
        benchmark::RunSpecifiedBenchmarks();
        // Cleared before the rig is destroyed at the end of the scope, so the pointer never
        // dangles.
        rig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
