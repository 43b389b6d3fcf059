// What "Large Hall" costs at 48 kHz on 512-frame stereo blocks, counting the
// CPU time of every thread of the process (the convolution's own and any
// worker's), against the floor measured in the same run: zita-convolver on
// the same response, set up as bench/zita_convolver_peer.cpp does (512-frame
// quantum and first partition, partitions up to 8192, its worker threads).
// "cpu_rtf_pct" is the process's CPU time as a percentage of the audio's
// duration; "vs_zita" divides by the floor's. Then the reverb as the chain
// runs it (shelves, gain, meters off) and the convolution on JUCE's own FFT,
// which it falls back to where FFTW is missing.
#include "bench/BenchBlock.h"
#include "fx/KSConvolution.h"
#include "fx/KSReverbV1.h"
#include "tools/KSReverbIRGenerator.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <thread>
#include <vector>

#if ZUNO_HAVE_ZITA
 #include "ZitaStart.h"
#endif

namespace
{
    using namespace BenchBlock;

    constexpr int largeHall = 3;
    double zitaCpuPct = 0.0;

    double processCpuSeconds()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec
               + 1.0e-6 * (double) (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }

    struct CpuClock
    {
        double start = processCpuSeconds();
        LoopClock wall;

        void report (benchmark::State& state, double* keep = nullptr) const
        {
            const double audio = (double) state.iterations() * blockSeconds;
            if (audio <= 0.0)
                return;
            const double pct = 100.0 * (processCpuSeconds() - start) / audio;
            state.counters["cpu_rtf_pct"] = pct;
            setRealTimeFactor (state, wall);
            if (keep != nullptr)
                *keep = pct;
            else if (zitaCpuPct > 0.0)
                state.counters["vs_zita"] = pct / zitaCpuPct;
        }
    };

    // "Large Hall" at 48 kHz, resampled linearly as the peer does.
    std::vector<float> largeHallAt48 (int ch)
    {
        const auto ir = KSReverbIRGenerator::render (largeHall);
        const double from = KSReverbIRGenerator::sampleRate;
        const auto frames = (size_t) std::floor ((double) (ir.getNumSamples() - 1) * rate / from) + 1;
        std::vector<float> out (frames);
        for (size_t i = 0; i < frames; ++i)
        {
            const double x = (double) i * from / rate;
            const int k = std::min ((int) x, ir.getNumSamples() - 2);
            const double f = x - k;
            out[i] = (float) ((1.0 - f) * ir.getSample (ch, k) + f * ir.getSample (ch, k + 1));
        }
        return out;
    }

    void BM_FloorZitaLargeHall (benchmark::State& state)
    {
#if ZUNO_HAVE_ZITA
        std::vector<float> ir[2] = { largeHallAt48 (0), largeHallAt48 (1) };
        const auto frames = (uint32_t) ir[0].size();
        Convproc conv;
        if (conv.configure (2, 2, frames, blockSize, blockSize, Convproc::MAXPART, 0.5f) != 0
            || conv.impdata_create (0, 0, 1, ir[0].data(), 0, (int32_t) frames) != 0
            || conv.impdata_create (1, 1, 1, ir[1].data(), 0, (int32_t) frames) != 0
            || startZitaConvolver (conv, 2, blockSize, Convproc::MAXPART) != 0)
        {
            state.SkipWithError ("zita-convolver set-up failed");
            return;
        }
        Block b;
        CpuClock clock;
        for (auto _ : state)
        {
            auto* in = b.refill();
            std::copy (in[0], in[0] + blockSize, conv.inpdata (0));
            std::copy (in[1], in[1] + blockSize, conv.inpdata (1));
            // Waits for a late worker, so the figure is the whole work, not what fitted.
            conv.process (true);
            benchmark::DoNotOptimize (conv.outdata (0));
        }
        clock.report (state, &zitaCpuPct);
        conv.stop_process();
        conv.cleanup();
        state.counters["response_frames"] = (double) frames;
        state.SetLabel ("floor: zita-convolver, \"Large Hall\" at 48 kHz, every thread");
#else
        state.SkipWithError ("zita-convolver is not installed (libzita-convolver-dev)");
#endif
    }

    void BM_ConvolutionLargeHall (benchmark::State& state)
    {
        const bool fftw = state.range (0) == 1;
        KSConvolution::allowFFTW (fftw);
        if (fftw && ! KSConvolution::usesFFTW())
        {
            state.SkipWithError ("FFTW is not installed (libfftw3-single3)");
            KSConvolution::allowFFTW (true);
            return;
        }
        KSConvolution conv;
        conv.prepare (rate, blockSize);
        conv.loadNow (KSReverbIRGenerator::render (largeHall), KSReverbIRGenerator::sampleRate);
        Block b;
        std::vector<float> out[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* o[2] = { out[0].data(), out[1].data() };
        CpuClock clock;
        for (auto _ : state)
        {
            conv.process (b.refill(), o, 2, blockSize);
            benchmark::DoNotOptimize (o[0]);
        }
        clock.report (state);
        KSConvolution::allowFFTW (true);
        state.counters["response_frames"] = (double) conv.getCurrentIRSize();
        state.SetLabel (fftw ? "KSConvolution, FFTW" : "KSConvolution, JUCE's FFT (no FFTW)");
    }

    void BM_ReverbLargeHall (benchmark::State& state)
    {
        KSReverbV1 r;
        r.setIRType (largeHall);
        r.setSendDb (-12.0f);
        r.prepare (rate, blockSize);
        r.setEnabled (true);
        Block b;
        std::vector<float> out[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* o[2] = { out[0].data(), out[1].data() };
        CpuClock clock;
        for (auto _ : state)
        {
            r.process (b.refill(), o, 2, blockSize);
            benchmark::DoNotOptimize (o[0]);
        }
        clock.report (state);
        state.SetLabel ("KSReverbV1 on \"Large Hall\"");
    }
}

BENCHMARK (BM_FloorZitaLargeHall)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (BM_ConvolutionLargeHall)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (BM_ReverbLargeHall)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
