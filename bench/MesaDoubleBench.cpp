// "Mesa Double" beyond the rack's block cost (bench_amp_rack has that):
//  - the share of samples whose triode point misses every lookup table, on a
//    loud signal at Gain 10, at 48 and 96 kHz (a miss costs a Newton solve);
//  - building the model with its cache files present and rebuilding it at
//    once for 48 kHz, against the floor of reading the same files raw;
//  - the resident memory that 1 and 4 instances add, tables shared.
// The cache folder is the user's; a missing file is tabulated once first.
#include "amp/KSGuitarAmpDouble.h"
#include "bench/BenchBlock.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int tabulationTimeoutMs = 15 * 60 * 1000;

    // The function-local static runs the lambda once per process, so whichever benchmark comes
    // first pays for any tabulation, outside its timed loop.
    void ensureCacheFiles()
    {
        static const bool done = []
        {
            KSGuitarAmpDouble amp;
            return amp.getTables().waitUntilDone (tabulationTimeoutMs);
        }();
        (void) done;
    }

    // Skips the six characters of "VmRSS:" and lets stod pass the blanks and stop before the unit,
    // so a line giving 204800 kB returns 200.0. Without the file or the line it returns 0, and
    // differences between two calls are then 0 as well.
    double residentMegabytes()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stod (line.substr (6)) / 1024.0;
        return 0.0;
    }

    // Arguments: the rate; 0 channel 3 "Modern", 1 channel 1 pushed; the
    // sine's amplitude in tenths of a volt.
    void BM_TableMissShare (benchmark::State& state)
    {
        ensureCacheFiles();
        KSGuitarAmpDouble amp;
        amp.getTables().waitUntilDone (tabulationTimeoutMs);
        amp.setSampleRate ((float) state.range (0));
        const bool channel1 = state.range (1) == 1;
        // The parameter index depends on the channel: 15 for channel 1, 1 for channel 3.
        amp.setParameter (channel1 ? 15 : 1, 10.0f);
        AmpProcessor& channel = channel1 ? static_cast<AmpProcessor&> (amp.getChannel1())
                                         : static_cast<AmpProcessor&> (amp.getChannel3());
        // Both references point into the amp that processes the signal, and into the channel
        // chosen above, so their flags follow the samples sent through it.
        const TriodeIpSolver& first = channel1 ? amp.getChannel1().pushed.v1aLeft.solver
                                               : amp.getChannel3().modernChain.core.common.v1aLeft.solver;
        const TriodeIpSolver& second = channel1 ? amp.getChannel1().pushed.v2aLeft.solver
                                                : amp.getChannel3().modernChain.core.common.v2aLeft.solver;
        long samples = 0, missesFirst = 0, missesSecond = 0;
        double phase = 0.0;
        for (auto _ : state)
        {
            for (int n = 0; n < BenchBlock::blockSize; ++n)
            {
                // The third argument is in tenths: 3 gives an amplitude of 0.3 and 15 gives 1.5.
                // At 48 kHz the phase advances by about 0.0144 radians a sample, at 96 kHz by half
                // that, which keeps the tone at 110 Hz.
                float x = (float) (0.1 * (double) state.range (2) * std::sin (phase));
                phase += 2.0 * 3.141592653589793 * 110.0 / (double) state.range (0);
                // One sample per call, because the solver flags are read after each call; a whole
                // block at once would show only the state it ended in.
                channel.processMono (1, &x);
                benchmark::DoNotOptimize (x);
                missesFirst += first.lastFromTable ? 0 : 1;
                missesSecond += second.lastFromTable ? 0 : 1;
            }
            samples += BenchBlock::blockSize;
        }
        // A share of samples, not of solves: 960 misses in 12800 samples give 7.5. The test for
        // zero samples avoids a division by zero.
        state.counters["miss_pct_v1a"] = samples > 0 ? 100.0 * (double) missesFirst / (double) samples : 0.0;
        state.counters["miss_pct_v2a"] = samples > 0 ? 100.0 * (double) missesSecond / (double) samples : 0.0;
        state.SetLabel (channel1 ? "channel 1 pushed, Gain 10, 110 Hz sine, per sample"
                                 : "channel 3 Modern, Gain 10, 110 Hz sine, per sample");
    }

    void BM_ConstructAndRebuildWithCachedFiles (benchmark::State& state)
    {
        ensureCacheFiles();
        for (auto _ : state)
        {
            // The amp lives inside the loop, so its destruction is timed along with both builds.
            KSGuitarAmpDouble amp;
            // Waiting inside the timed loop counts the table loading even where it happens on
            // other threads, and the change of rate then starts with the tables ready.
            amp.getTables().waitUntilDone (tabulationTimeoutMs);
            amp.setSampleRate (48000.0f);
            benchmark::DoNotOptimize (amp.getChannel1().getSampleRate());
        }
        state.SetLabel ("build at 44.1 kHz (read six files, warm-up), rebuild at 48 kHz");
    }

    void BM_FloorReadCacheFilesRaw (benchmark::State& state)
    {
        ensureCacheFiles();
        const auto folder = AmpTableCache::folder();
        size_t bytes = 0;
        for (auto _ : state)
            for (const auto& file : MesaDouble3CH::tableFiles())
            {
                // A fresh block for each file, so the floor includes allocating the memory as well
                // as reading into it.
                juce::MemoryBlock block;
                folder.getChildFile (file.fileName).loadFileAsData (block);
                bytes += block.getSize();
                benchmark::DoNotOptimize (block.getData());
            }
        // bytes adds up over all iterations, so dividing by their number gives the size of one
        // full set of files, in units of 10^6 bytes.
        state.counters["MB_per_read"] = state.iterations() > 0 ? (double) bytes / (double) state.iterations() / 1.0e6 : 0.0;
        state.SetLabel ("floor: the six files read raw");
    }

    void BM_ResidentMemoryOfInstances (benchmark::State& state)
    {
        ensureCacheFiles();
        double added = 0.0;
        for (auto _ : state)
        {
            // Measured before the vector exists, so that its instances count as added memory.
            const double before = residentMegabytes();
            std::vector<std::unique_ptr<KSGuitarAmpDouble>> instances;
            for (int n = 0; n < state.range (0); ++n)
            {
                instances.push_back (std::make_unique<KSGuitarAmpDouble>());
                // Each instance has its tables before the next is built, and the last has them
                // before memory is read.
                instances.back()->getTables().waitUntilDone (tabulationTimeoutMs);
            }
            // Read while the instances are still alive; after the closing brace they are gone. The
            // value is overwritten on each pass, so the counter shows the last one.
            added = residentMegabytes() - before;
        }
        state.counters["rss_added_MB"] = added;
        state.SetLabel ("instances sharing one read-only block per file");
    }
} // namespace

BENCHMARK (BenchBlock::BM_FloorCopy);
// Two rates, two channels and two amplitudes make eight runs, each of 200 blocks.
BENCHMARK (BM_TableMissShare)->ArgsProduct ({ { 48000, 96000 }, { 0, 1 }, { 3, 15 } })->Iterations (200);
BENCHMARK (BM_ConstructAndRebuildWithCachedFiles)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_FloorReadCacheFilesRaw)->Unit (benchmark::kMillisecond)->Iterations (3);
// A single iteration, since a second could reuse memory the allocator kept from the first and
// report too little growth.
BENCHMARK (BM_ResidentMemoryOfInstances)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);
