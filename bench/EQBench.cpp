// The eight-band EQ and its analyser at 48 kHz on 512-frame stereo blocks.
// Floors measured in the same run: a copy of the block and one BiquadFilter
// pass over it. "rtf_pct" is processing time as a percentage of the audio's
// duration. The knob-automation case reports its worst block in thread CPU
// time (the block's own work) and in wall time (which a busy machine inflates).
#include "bench/BenchBlock.h"
#include "bench/PeerRounds.h"
#include "fx/KSControlWorker.h"
#include "fx/KSEQV1.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using namespace BenchBlock;
    using Clock = std::chrono::steady_clock;

    void process (KSEQV1& eq, float* const* channels) { eq.processStereo (juce::dsp::AudioBlock<float> (channels, 2, blockSize)); }

    // Blocks until the running transition ends, then lets the control side
    // and the audio side both catch up.
    void settle (KSEQV1& eq, Block& b)
    {
        eq.updateControlSide();
        for (int i = 0; i < 1000 && eq.getFilterSwitchState() != 0; ++i)
            process (eq, b.refill());
        eq.updateControlSide();
        process (eq, b.refill());
        eq.updateControlSide();
    }

    // An EQ at the benchmark's rate with every band set by setBand, then
    // activated and enabled, switched on and settled.
    std::unique_ptr<KSEQV1> settledEQ (Block& b, const std::function<void (KSEQV1&, int)>& setBand)
    {
        auto eq = std::make_unique<KSEQV1>();
        eq->setSampleRate ((float) rate);
        eq->initialized = false;
        for (int i = 0; i < KSEQV1::numBands; ++i)
        {
            setBand (*eq, i);
            eq->setBandParameter (i, KSEQV1::activatedControl, 1.0f);
            eq->setBandParameter (i, KSEQV1::enabledControl, 1.0f);
        }
        eq->initialized = true;
        eq->initFilters();
        eq->setEnabled (true);
        settle (*eq, b);
        return eq;
    }

    // Eight active bands: 6th-order low and high cuts, two shelves, three
    // peaks and a 6th-order band-pass; switched on and settled.
    std::unique_ptr<KSEQV1> makeEightBandEQ (Block& b)
    {
        struct Band
        {
            int type;
            float frequency, q, gain;
            int order;
            float upper;
        };
        const Band bands[KSEQV1::numBands] = {
            { KSEQV1::lowCut, 80.0f, 0.7f, 0.0f, 6, 20000.0f },    { KSEQV1::lowShelf, 200.0f, 0.7f, 3.0f, 2, 20000.0f },
            { KSEQV1::peak, 500.0f, 1.5f, -4.0f, 2, 20000.0f },    { KSEQV1::peak, 1200.0f, 2.0f, 3.0f, 2, 20000.0f },
            { KSEQV1::peak, 3000.0f, 1.0f, -2.0f, 2, 20000.0f },   { KSEQV1::highShelf, 6000.0f, 0.7f, 2.0f, 2, 20000.0f },
            { KSEQV1::highCut, 14000.0f, 0.7f, 0.0f, 6, 20000.0f }, { KSEQV1::bandPass, 700.0f, 1.0f, 0.0f, 6, 5000.0f },
        };
        return settledEQ (b, [&bands] (KSEQV1& eq, int i) {
            const auto& band = bands[i];
            eq.setBandParameter (i, KSEQV1::typeControl, (float) band.type);
            eq.setBandParameter (i, KSEQV1::frequencyControl, band.frequency);
            eq.setBandParameter (i, KSEQV1::frequencyExControl, band.upper);
            eq.setBandParameter (i, KSEQV1::qControl, band.q);
            eq.setBandParameter (i, KSEQV1::gainControl, band.gain);
            eq.setBandParameter (i, KSEQV1::orderControl, (float) band.order);
        });
    }

    void BM_EQEightBands (benchmark::State& state)
    {
        Block b;
        auto eq = makeEightBandEQ (b);
        LoopClock clock;
        for (auto _ : state)
        {
            process (*eq, b.refill());
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.SetLabel ("8 bands: 6th-order cuts and band-pass, shelves, peaks");
    }

    // Blocks in which two sets run: a rebuild's lead-in and crossfade, restarted as each ends.
    void BM_EQTransitionBlocks (benchmark::State& state)
    {
        Block b;
        auto eq = makeEightBandEQ (b);
        double seconds = 0.0;
        for (auto _ : state)
        {
            if (eq->getFilterSwitchState() == 0)
            {
                eq->initFilters();
                eq->updateControlSide();
            }
            const auto start = Clock::now();
            process (*eq, b.refill());
            const double s = std::chrono::duration<double> (Clock::now() - start).count();
            seconds += s;
            state.SetIterationTime (s);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, seconds);
        state.SetLabel ("8 bands, old and new set both running");
    }

    // A new frequency every block restarts the 2048-sample glide with a
    // redesign at every sample. The setter runs where host automation runs;
    // the control side's share (off the audio thread) is not timed.
    void BM_EQKnobAutomationWorstCase (benchmark::State& state)
    {
        Block b;
        auto eq = makeEightBandEQ (b);
        const int band = state.range (0) == 0 ? 7 : 0;
        double worstCpu = 0.0, worstWall = 0.0, seconds = 0.0;
        std::vector<double> cpu;
        cpu.reserve ((size_t) state.max_iterations);
        int toggle = 0;
        for (auto _ : state)
        {
            const float f = (toggle++ & 1) ? (band == 7 ? 900.0f : 120.0f) : (band == 7 ? 400.0f : 60.0f);
            eq->setBandParameter (band, KSEQV1::frequencyControl, f);
            eq->updateControlSide();
            const auto start = Clock::now();
            const double cpuStart = threadSeconds();
            process (*eq, b.refill());
            cpu.push_back (threadSeconds() - cpuStart);
            const double wall = std::chrono::duration<double> (Clock::now() - start).count();
            seconds += wall;
            state.SetIterationTime (wall);
            worstCpu = std::max (worstCpu, cpu.back());
            worstWall = std::max (worstWall, wall);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, seconds);
        state.counters["worst_block_cpu_pct"] = 100.0 * worstCpu / blockSeconds;
        if (! cpu.empty())
        {
            std::sort (cpu.begin(), cpu.end());
            state.counters["p99_block_cpu_pct"] = 100.0 * cpu[cpu.size() * 99 / 100] / blockSeconds;
        }
        state.counters["worst_block_wall_pct"] = 100.0 * worstWall / blockSeconds;
        state.SetLabel (band == 7 ? "6th-order band-pass frequency every block, 8 bands"
                                  : "6th-order low cut frequency every block, 8 bands");
    }

    // The control side's share of a rebuild: eight filters and the set switch built and published.
    void BM_EQInitFiltersControlSide (benchmark::State& state)
    {
        Block b;
        auto eq = makeEightBandEQ (b);
        for (auto _ : state)
        {
            eq->initFilters();
            eq->updateControlSide();
            state.PauseTiming();
            process (*eq, b.refill()); // adopts, so the replaced program comes back to be freed
            state.ResumeTiming();
        }
        state.SetLabel ("initFilters to published program, 8 bands");
    }

    // From initFilters to the first changed output sample, with the real
    // control worker polling and an audio thread paced at the block rate.
    // The incoming set plays unheard for 2205 samples (46 ms) before the crossfade.
    void BM_EQInitFiltersToAudible (benchmark::State& state)
    {
        juce::SharedResourcePointer<KSControlWorker> worker;
        Block b;
        auto eq = std::make_unique<KSEQV1>();
        eq->setSampleRate ((float) rate);
        eq->setBandParameter (0, KSEQV1::typeControl, (float) KSEQV1::lowShelf);
        eq->setEnabled (true);
        settle (*eq, b);
        worker->add (*eq);

        std::atomic<bool> stop { false }, waiting { false };
        std::atomic<double> heardAt { 0.0 };
        const auto origin = Clock::now();
        auto now = [origin] { return std::chrono::duration<double> (Clock::now() - origin).count(); };

        std::thread audio ([&] {
            std::vector<float> l (blockSize), r (blockSize);
            float* ch[2] = { l.data(), r.data() };
            float steady = -1.0f;
            auto deadline = Clock::now();
            while (! stop.load())
            {
                std::this_thread::sleep_until (deadline);
                const double blockStart = now();
                std::fill (l.begin(), l.end(), 0.5f);
                std::fill (r.begin(), r.end(), 0.5f);
                process (*eq, ch);
                for (int i = 0; i < blockSize; ++i)
                {
                    if (waiting.load() && std::abs (l[(size_t) i] - steady) > 1.0e-3f)
                    {
                        heardAt = blockStart + i / rate;
                        waiting = false;
                    }
                }
                if (! waiting.load())
                    steady = l[(size_t) blockSize - 1];
                deadline += std::chrono::microseconds ((int) (blockSeconds * 1.0e6));
            }
        });

        double worst = 0.0;
        float gain = 6.0f;
        for (auto _ : state)
        {
            // The new setting is stored without a rebuild; initFilters makes it heard.
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            eq->initialized = false;
            eq->setBandParameter (0, KSEQV1::gainControl, gain);
            eq->initialized = true;
            gain = gain == 0.0f ? 6.0f : 0.0f;
            const double asked = now();
            waiting = true;
            eq->initFilters();
            while (waiting.load() && now() - asked < 5.0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            const double took = heardAt.load() - asked;
            worst = std::max (worst, took);
            state.SetIterationTime (took);
        }
        stop = true;
        audio.join();
        worker->remove (*eq);
        state.counters["worst_ms"] = worst * 1000.0;
        state.SetLabel ("setter to audible change: worker poll + next block + 2205-sample lead-in");
    }

    // Eight peaks, as the peers' eight bells: frequency, Q, gain.
    struct Bell
    {
        float frequency, q, gain;
    };
    const Bell bells[KSEQV1::numBands] = { { 80.0f, 1.0f, 3.0f },     { 200.0f, 1.5f, -3.0f },  { 500.0f, 1.5f, -4.0f },
                                           { 1200.0f, 2.0f, 3.0f },   { 3000.0f, 1.0f, -2.0f }, { 6000.0f, 1.0f, 2.0f },
                                           { 10000.0f, 1.0f, -3.0f }, { 14000.0f, 0.7f, 2.0f } };

    std::unique_ptr<KSEQV1> makeEightPeakEQ (Block& b)
    {
        return settledEQ (b, [] (KSEQV1& eq, int i) {
            eq.setBandParameter (i, KSEQV1::typeControl, (float) KSEQV1::peak);
            eq.setBandParameter (i, KSEQV1::frequencyControl, bells[i].frequency);
            eq.setBandParameter (i, KSEQV1::qControl, bells[i].q);
            eq.setBandParameter (i, KSEQV1::gainControl, bells[i].gain);
        });
    }

    // Ours and the peers in one process, rounds of 200 blocks each in turn,
    // thread CPU per second of audio ("_ms"), the least of seven rounds:
    // "ours" is the eight bands above (17 second-order stages), "ours_peaks"
    // eight peaks; lsp's parametric EQ with eight bells (IIR, the same
    // frequencies, Q and gains), ZamEQ2 (two peaks and two shelves, a mono
    // plug-in, so two instances) and calf's eight-band EQ with its eight
    // filters on. Peers come from Debian's LV2 packages (bench/eq_peers.sh --install).
    void BM_EQVersusPeers (benchmark::State& state)
    {
        std::vector<PeerRounds::Contender> contenders;
        auto addOurs = [&contenders] (const std::string& name, std::unique_ptr<KSEQV1> (*make) (Block&)) {
            auto b = std::make_shared<Block>();
            std::shared_ptr<KSEQV1> eq = make (*b);
            contenders.push_back ({ name, [eq, b] {
                                       process (*eq, b->refill());
                                       benchmark::DoNotOptimize (b->left.data());
                                   } });
        };
        addOurs ("ours", makeEightBandEQ);
        addOurs ("ours_peaks", makeEightPeakEQ);
        std::string notes;
#if defined(ZUNO_HAVE_LILV)
        PeerRounds::addPeer (
            contenders, "lsp", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
            [] (PeerRounds::Peer& p) {
                p.setControl ("mode", 0.0f); // IIR
                for (int i = 0; i < KSEQV1::numBands; ++i)
                {
                    const auto k = std::to_string (i);
                    p.setControl ("ft_" + k, 1.0f); // bell
                    p.setControl ("fm_" + k, 0.0f); // RLC, bilinear
                    p.setControl ("s_" + k, 0.0f);  // x1
                    p.setControl ("f_" + k, bells[i].frequency);
                    p.setControl ("q_" + k, bells[i].q);
                    p.setControl ("g_" + k, std::pow (10.0f, bells[i].gain / 20.0f));
                }
            },
            notes);
        PeerRounds::addPeer (
            contenders, "zam", "urn:zamaudio:ZamEQ2",
            [] (PeerRounds::Peer& p) {
                for (const char* boost : { "boost1", "boost2", "boostl", "boosth" })
                    p.setControl (boost, 3.0f);
            },
            notes);
        PeerRounds::addPeer (
            contenders, "calf", "http://calf.sourceforge.net/plugins/Equalizer8Band",
            [] (PeerRounds::Peer& p) {
                for (const char* on : { "hp_active", "lp_active", "ls_active", "hs_active", "p1_active", "p2_active",
                                        "p3_active", "p4_active" })
                    p.setControl (on, 1.0f);
                for (const char* level : { "ls_level", "hs_level", "p1_level", "p2_level", "p3_level", "p4_level" })
                    p.setControl (level, 1.4f);
            },
            notes);
#else
        notes = "built without lilv: no peers";
#endif
        PeerRounds::report (state, contenders,
                            { { "ours", "lsp" }, { "ours_peaks", "lsp" }, { "ours", "zam" }, { "ours", "calf" } });
        state.SetLabel (notes.empty() ? "ms of CPU per s of audio, least of 7 rounds" : notes);
    }

    // What the editor's timer pays per spectrum frame (30 a second with both directions).
    void BM_AnalyserFrame (benchmark::State& state)
    {
        KSEQHistory h;
        h.setSampleRate ((float) rate);
        std::vector<float> dst ((size_t) (2 * h.pointCount));
        std::vector<float> signal ((size_t) h.inputCollector->hop);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = (float) (0.5 * std::sin ((double) i * 0.0913) + 0.2 * std::sin ((double) i * 0.61));
        double seconds = 0.0;
        for (auto _ : state)
        {
            float* ch[1] = { signal.data() };
            h.capture (juce::dsp::AudioBlock<float> (ch, 1, signal.size()), true);
            const auto start = Clock::now();
            h.getInputFifo().popInto (dst.data());
            const double s = std::chrono::duration<double> (Clock::now() - start).count();
            seconds += s;
            state.SetIterationTime (s);
            benchmark::DoNotOptimize (dst.data());
        }
        if (state.iterations() > 0)
            state.counters["thirty_per_second_pct"] = 100.0 * 30.0 * seconds / (double) state.iterations();
        state.SetLabel ("window, FFT 2048, spline, smoothing, 501 points");
    }

    // The 2048-point real FFT as JUCE runs it here, and as JUCE's FFTW engine
    // would (the same plan flags, FFTW loaded at run time).
    void BM_FFTJuce (benchmark::State& state)
    {
        juce::dsp::FFT fft (11);
        std::vector<float> data (4096);
        for (auto _ : state)
        {
            for (size_t i = 0; i < 2048; ++i)
                data[i] = (float) (i % 17) * 0.01f;
            fft.performRealOnlyForwardTransform (data.data(), true);
            benchmark::DoNotOptimize (data.data());
        }
        state.SetLabel ("juce::dsp::FFT order 11, Debian's build (portable engine)");
    }

    void BM_FFTWithFFTW (benchmark::State& state)
    {
        juce::DynamicLibrary lib;
        if (! lib.open ("libfftw3f.so.3"))
        {
            state.SkipWithError ("libfftw3f.so.3 not found");
            return;
        }
        using Plan = void*;
        auto planR2c = (Plan (*) (int, float*, float*, unsigned)) lib.getFunction ("fftwf_plan_dft_r2c_1d");
        auto execute = (void (*) (Plan, float*, float*)) lib.getFunction ("fftwf_execute_dft_r2c");
        auto destroy = (void (*) (Plan)) lib.getFunction ("fftwf_destroy_plan");
        if (planR2c == nullptr || execute == nullptr || destroy == nullptr)
        {
            state.SkipWithError ("FFTW symbols missing");
            return;
        }
        std::vector<float> data (4096);
        constexpr unsigned unaligned = 1u << 1, estimate = 1u << 6;
        Plan plan = planR2c (2048, data.data(), data.data(), unaligned | estimate);
        for (auto _ : state)
        {
            for (size_t i = 0; i < 2048; ++i)
                data[i] = (float) (i % 17) * 0.01f;
            execute (plan, data.data(), data.data());
            benchmark::DoNotOptimize (data.data());
        }
        destroy (plan);
        state.SetLabel ("FFTW r2c 2048, the plan JUCE_DSP_USE_SHARED_FFTW would make");
    }
}

using BenchBlock::BM_FloorBiquad;
using BenchBlock::BM_FloorCopy;

BENCHMARK (BM_FloorCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FloorBiquad)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EQEightBands)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EQVersusPeers)->UseManualTime()->Iterations (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EQTransitionBlocks)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EQKnobAutomationWorstCase)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_EQInitFiltersControlSide)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EQInitFiltersToAudible)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_AnalyserFrame)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FFTJuce)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FFTWithFFTW)->Unit (benchmark::kMicrosecond);
