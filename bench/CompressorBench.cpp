// The compressor and the gliding Butterworth designs at 48 kHz on 512-frame
// stereo blocks. Floors measured in the same run: a copy of the block and one
// BiquadFilter pass over it. "rtf_pct" is processing time as a percentage of
// the block's duration; the glides report their worst block, in thread CPU
// time (the block's own work) and in wall time (which a busy machine inflates).
#include "bench/BenchBlock.h"
#include "bench/PeerRounds.h"
#include "fx/BiquadFilter.h"
#include "fx/DspFilter.h"
#include "fx/KSCompV1.h"
#include "fx/KSControlWorker.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    using namespace BenchBlock;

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
        LoopClock clock;
        for (auto _ : state)
        {
            c.takePendingTable();
            c.process (b.refill(), 2, blockSize);
            c.readMeters (in, out, &gain);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        static const char* labels[] = { "peak detection", "RMS detection", "automatic release" };
        state.SetLabel (labels[state.range (0)]);
    }

    // Ours (peak detection, soft knee, as BM_Compressor/0 but with the
    // editor's meters off, as while it plays) and the peers in one process,
    // rounds of 200 blocks each in turn, thread CPU per second of audio
    // ("_ms"), the least of seven rounds: x42's darc (threshold -24 dB, its
    // ratio knob half-way), lsp's compressor, ZamCompX2 and calf's
    // compressor at their defaults but the threshold. Peers come from
    // Debian's LV2 packages (bench/compressor_peers.sh --install).
    void BM_CompressorVersusPeers (benchmark::State& state)
    {
        std::vector<PeerRounds::Contender> contenders;
        {
            auto b = std::make_shared<Block>();
            auto c = std::make_shared<KSCompV1>();
            c->setSampleRate (rate);
            c->setAttack (5.0f);
            c->setRelease (500.0f);
            c->setThreshold (-24.0f);
            c->setRatio (4.0f);
            c->setSoftKnee (true);
            c->setLevelAttack (0.2f);
            c->setLevelRelease (1.0f);
            c->updateControlSide();
            contenders.push_back ({ "ours", [c, b] {
                                       c->takePendingTable();
                                       c->process (b->refill(), 2, blockSize);
                                       benchmark::DoNotOptimize (b->left.data());
                                   } });
        }
        std::string notes;
#if defined(ZUNO_HAVE_LILV)
        PeerRounds::addPeer (
            contenders, "darc", "http://gareus.org/oss/lv2/darc#stereo",
            [] (PeerRounds::Peer& p) {
                p.setControl ("threshold", -24.0f);
                p.setControl ("Ratio", 0.5f);
            },
            notes);
        PeerRounds::addPeer (
            contenders, "lsp", "http://lsp-plug.in/plugins/lv2/compressor_stereo",
            [] (PeerRounds::Peer& p) { p.setControl ("al", 0.063f); }, notes); // -24 dB
        PeerRounds::addPeer (
            contenders, "zam", "urn:zamaudio:ZamCompX2", [] (PeerRounds::Peer& p) { p.setControl ("thr", -24.0f); },
            notes);
        PeerRounds::addPeer (
            contenders, "calf", "http://calf.sourceforge.net/plugins/Compressor",
            [] (PeerRounds::Peer& p) { p.setControl ("threshold", 0.063f); }, notes);
#else
        notes = "built without lilv: no peers";
#endif
        PeerRounds::report (state, contenders,
                            { { "ours", "darc" }, { "ours", "lsp" }, { "ours", "zam" }, { "ours", "calf" } });
        state.SetLabel (notes.empty() ? "ms of CPU per s of audio, least of 7 rounds" : notes);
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

        double worstCpu = 0.0, worstWall = 0.0;
        std::vector<double> cpu;
        cpu.reserve ((size_t) state.max_iterations);
        int toggle = 0;
        LoopClock clock;
        for (auto _ : state)
        {
            p[2] = (toggle & 1) ? 8000.0 : 300.0;
            p[3] = (toggle & 1) ? fourthTo : fourthFrom;
            ++toggle;
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadSeconds();
            f.setParams (p);
            f.process (blockSize, b.refill());
            cpu.push_back (threadSeconds() - cpuStart);
            worstCpu = std::max (worstCpu, cpu.back());
            worstWall = std::max (worstWall, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.counters["worst_block_cpu_pct"] = 100.0 * worstCpu / blockSeconds;
        if (! cpu.empty())
        {
            std::sort (cpu.begin(), cpu.end());
            state.counters["p99_block_cpu_pct"] = 100.0 * cpu[cpu.size() * 99 / 100] / blockSeconds;
        }
        state.counters["worst_block_wall_pct"] = 100.0 * worstWall / blockSeconds;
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
        state.SetLabel ("setter to adoption, control worker polling every 5 ms");
    }
}

using BenchBlock::BM_FloorBiquad;
using BenchBlock::BM_FloorCopy;

BENCHMARK (BM_FloorCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FloorBiquad)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Compressor)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CompressorVersusPeers)->UseManualTime()->Iterations (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ButterworthGlideLowPass6)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_ButterworthGlideBandPass6)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_CompressorTableRender)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CompressorSetterToAdoption)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);
