// The compressor and the gliding Butterworth designs at 48 kHz on 512-frame
// stereo blocks. Floors measured in the same run: a copy of the block and one
// BiquadFilter pass over it. "rtf" is processing time / block duration.
#include "fx/BiquadFilter.h"
#include "fx/DspFilter.h"
#include "fx/KSCompV1.h"
#include "fx/KSControlWorker.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    constexpr double blockSeconds = blockSize / rate;

    struct Block
    {
        Block()
        {
            for (int i = 0; i < blockSize; ++i)
            {
                source[0][(size_t) i] = (float) (0.8 * std::sin (i * 0.0573));
                source[1][(size_t) i] = (float) (0.7 * std::sin (i * 0.0411 + 1.0));
            }
        }

        // A fresh copy of the material each block, so levels stay steady.
        float* const* refill()
        {
            std::memcpy (left.data(), source[0].data(), sizeof (float) * blockSize);
            std::memcpy (right.data(), source[1].data(), sizeof (float) * blockSize);
            return channels;
        }

        std::vector<float> source[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
        float* channels[2] = { left.data(), right.data() };
    };

    void setRealTimeFactor (benchmark::State& state)
    {
        state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_FloorCopy (benchmark::State& state)
    {
        Block b;
        for (auto _ : state)
        {
            b.refill();
            benchmark::DoNotOptimize (b.left.data());
            benchmark::ClobberMemory();
        }
        setRealTimeFactor (state);
        state.SetLabel ("floor: copy of the block");
    }

    void BM_FloorBiquad (benchmark::State& state)
    {
        Block b;
        BiquadFilter f;
        f.design (BiquadFilter::peak, (float) rate, 1000.0f, 1.0f, 6.0f);
        for (auto _ : state)
        {
            f.process (blockSize, b.refill());
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state);
        state.SetLabel ("floor: copy + one BiquadFilter pass");
    }

    // Arg 0: peak detection, 1: RMS detection, 2: peak with automatic release.
    void BM_Compressor (benchmark::State& state)
    {
        Block b;
        KSCompV1 c;
        c.setSampleRate (rate);
        c.setAttack (5.0f);
        c.setRelease (500.0f);
        c.setThreshold (-24.0f);
        c.setRatio (4.0f);
        c.setSoftKnee (true);
        c.setLevelAttack (0.2f);
        c.setLevelRelease (1.0f);
        c.setRmsDetection (state.range (0) == 1);
        c.setAutoRelease (state.range (0) == 2);
        c.meteringOn = true;
        c.updateControlSide();

        float in[2], out[2], gain;
        for (auto _ : state)
        {
            c.takePendingTable();
            c.process (b.refill(), 2, blockSize);
            c.readMeters (in, out, &gain);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state);
        static const char* labels[] = { "peak detection", "RMS detection", "automatic release" };
        state.SetLabel (labels[state.range (0)]);
    }

    // Every block brings a new setting, so every block restarts the 2048-sample
    // glide and redesigns at every sample. Reports the worst block.
    template <class Design>
    void glideWorstCase (benchmark::State& state, double fourthFrom, double fourthTo)
    {
        Block b;
        Design f (2048);
        Dsp::Params p;
        p[0] = rate;
        p[1] = 6;
        p[2] = 1000.0;
        p[3] = fourthFrom;
        f.setParams (p);

        double worst = 0.0;
        int toggle = 0;
        for (auto _ : state)
        {
            p[2] = (toggle & 1) ? 8000.0 : 300.0;
            p[3] = (toggle & 1) ? fourthTo : fourthFrom;
            ++toggle;
            const auto start = std::chrono::steady_clock::now();
            f.setParams (p);
            f.process (blockSize, b.refill());
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worst = std::max (worst, seconds);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state);
        state.counters["worst_block_us"] = worst * 1.0e6;
        state.counters["worst_of_period_pct"] = 100.0 * worst / blockSeconds;
    }

    void BM_ButterworthGlideLowPass6 (benchmark::State& state)
    {
        glideWorstCase<Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII>> (state, 0.7, 4.0);
        state.SetLabel ("low-pass order 6, new setting every block");
    }

    void BM_ButterworthGlideBandPass6 (benchmark::State& state)
    {
        glideWorstCase<Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::BandPass<6>, 2, Dsp::DirectFormII>> (state, 200.0, 3000.0);
        state.SetLabel ("band-pass order 6, new setting every block");
    }

    // Rendering the 1201-entry table with its soft knee inverted entry by entry,
    // on the calling (control) thread.
    void BM_CompressorTableRender (benchmark::State& state)
    {
        KSCompV1 c;
        c.setSoftKnee (true);
        int i = 0;
        for (auto _ : state)
        {
            c.setThreshold ((i++ & 1) ? -30.0f : -20.0f);
            c.updateControlSide();
            c.takePendingTable();
        }
        state.SetLabel ("1201 entries, soft knee");
    }

    // From the setter to the table the audio side takes over, with the real
    // control worker polling. A block period (10.7 ms) at most comes on top
    // before the change is heard.
    void BM_CompressorSetterToAdoption (benchmark::State& state)
    {
        juce::SharedResourcePointer<KSControlWorker> worker;
        KSCompV1 c;
        c.setSoftKnee (true);
        worker->add (c);
        int i = 0;
        double worst = 0.0;
        for (auto _ : state)
        {
            const float threshold = (i++ & 1) ? -30.0f : -20.0f;
            const auto start = std::chrono::steady_clock::now();
            c.setThreshold (threshold);
            for (;;)
            {
                c.takePendingTable();
                if (c.currentTable()->threshold == threshold)
                    break;
                std::this_thread::yield();
            }
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worst = std::max (worst, seconds);
            state.SetIterationTime (seconds);
        }
        worker->remove (c);
        state.counters["worst_ms"] = worst * 1000.0;
        state.SetLabel ("setter to adoption, control worker polling every 2 ms");
    }
}

BENCHMARK (BM_FloorCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FloorBiquad)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Compressor)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ButterworthGlideLowPass6)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_ButterworthGlideBandPass6)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_CompressorTableRender)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CompressorSetterToAdoption)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);
