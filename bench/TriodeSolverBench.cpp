// The triode solver per 512-sample block: the table path against the Newton
// path it replaces, with the block floors measured in the same run. Then the
// first-run generation time of each cache file against reading the same file,
// which is why missing files are built in the background.
#include "amp/AmpLookupTable3D.h"
#include "amp/TriodeIpSolver.h"
#include "bench/BenchBlock.h"

#include <cmath>
#include <vector>

namespace
{
    using namespace BenchBlock;

    // One solver loop serves both paths: given a table tree it can answer from the table, given
    // null it has only the Newton path. The table itself comes from a solver without a tree, which
    // computes the file's bytes in memory for the tree to read before timing starts. The file
    // benchmarks use the same two steps but time them separately, so no disk access is part of
    // either figure. All solvers here share these three resistances, so a table matches the solver
    // that reads it.
    constexpr double R0 = 68000.0, R1 = 1500.0, R2 = 100000.0;

    // Each triple opens with a low and a high bound. The block's waves fit them in the order 1, 2,
    // 0: 1.65 to 2.15 within 1.6 to 2.2, 165 to 225 within 160 to 230, and -0.9 to 0.9 within -1
    // to 1.
    const std::vector<AmpTableSpec> cleanSpecs { { 1.6f, 2.2f, 0.04f, 160.0f, 230.0f, 0.5f, -1.0f, 1.0f, 0.02f } };

    // Waves of a block moving inside the clean table's grid.
    std::vector<double> wavesOfBlock()
    {
        // Three waves per sample, interleaved: sample n occupies indices 3n to 3n + 2.
        std::vector<double> w ((size_t) blockSize * 3);
        for (int n = 0; n < blockSize; ++n)
        {
            w[(size_t) n * 3] = 0.9 * std::sin (n * 0.0573);
            w[(size_t) n * 3 + 1] = 1.9 + 0.25 * std::sin (n * 0.011);
            w[(size_t) n * 3 + 2] = 195.0 + 30.0 * std::sin (n * 0.0071 + 1.0);
        }
        return w;
    }

    void runSolver (benchmark::State& state, AmpTableTree* tree, const char* label)
    {
        TriodeIpSolver solver (TriodeParameters::shared(), tree, R0, R1, R2, "bench_ipsolver");
        const auto waves = wavesOfBlock();
        long fromTable = 0, samples = 0;
        LoopClock clock;
        for (auto _ : state)
        {
            for (int n = 0; n < blockSize; ++n)
            {
                const double a[3] = { waves[(size_t) n * 3], waves[(size_t) n * 3 + 1], waves[(size_t) n * 3 + 2] };
                double V[3];
                solver.solve (a, V);
                benchmark::DoNotOptimize (V);
                // Counted per solve, so a table_share of 1 shows that no sample fell back to
                // Newton; a lower share means the table timing is a mixture.
                fromTable += solver.lastFromTable ? 1 : 0;
            }
            samples += blockSize;
        }
        setRealTimeFactor (state, clock);
        state.counters["table_share"] = samples > 0 ? (double) fromTable / (double) samples : 0.0;
        state.SetLabel (label);
    }

    void BM_SolveTablePath (benchmark::State& state)
    {
        TriodeIpSolver writer (TriodeParameters::shared(), nullptr, R0, R1, R2, "bench_writer");
        const auto bytes = AmpLookupTable3D::computeFile (cleanSpecs, writer);
        // The tree is declared here, outside the solver loop, because the solver is handed a
        // pointer to it and uses it throughout the run.
        AmpTableTree tree;
        tree.readData (bytes.getData(), bytes.getSize());
        runSolver (state, &tree, "one triode, 512 samples from the table");
    }

    void BM_SolveNewtonPath (benchmark::State& state)
    {
        runSolver (state, nullptr, "one triode, 512 samples by Newton");
    }

    struct FileSpec
    {
        const char* name;
        std::vector<AmpTableSpec> specs;
    };

    const std::vector<FileSpec>& cacheFiles()
    {
        // The benchmarks index this list with their argument, so the ranges registered at the end,
        // 0 to 5, must change with its length. Where a file has several specs, their last axis
        // joins end to end: -10 to -4, then -4 to 2.4.
        static const std::vector<FileSpec> files {
            { "ch1.v1a.cln", { { 1.6f, 2.2f, 0.04f, 160.0f, 230.0f, 0.5f, -1.0f, 1.0f, 0.02f } } },
            { "ch1.v1a.psh", { { 1.7f, 2.1f, 0.01f, 170.0f, 225.0f, 0.1f, -1.0f, 1.0f, 0.01f } } },
            { "ch1.v2a.cln", { { 2.4f, 2.6f, 0.01f, 330.0f, 395.0f, 1.0f, -4.5f, 2.5f, 0.02f } } },
            { "ch1.v2a.psh",
              { { 2.4f, 2.78f, 0.005f, 270.0f, 385.0f, 1.0f, -10.0f, -4.0f, 0.1f },
                { 2.4f, 2.78f, 0.005f, 270.0f, 385.0f, 1.0f, -4.0f, 2.4f, 0.01f } } },
            { "ch3.v1a.nonraw", { { 1.5f, 2.1f, 0.02f, 210.0f, 275.0f, 0.5f, -1.0f, 1.0f, 0.01f } } },
            { "ch3.v2a",
              { { 1.1f, 4.2f, 0.02f, 382.0f, 387.0f, 0.2f, -22.0f, -2.0f, 0.5f },
                { 1.1f, 4.2f, 0.02f, 382.0f, 387.0f, 0.2f, -2.0f, 2.0f, 0.01f },
                { 1.1f, 4.2f, 0.02f, 382.0f, 387.0f, 0.2f, 2.0f, 4.7f, 0.05f } } },
        };
        return files;
    }

    void BM_GenerateFile (benchmark::State& state)
    {
        const auto& file = cacheFiles()[(size_t) state.range (0)];
        size_t bytes = 0;
        for (auto _ : state)
        {
            TriodeIpSolver writer (TriodeParameters::shared(), nullptr, R0, R1, R2, "bench_writer");
            bytes = AmpLookupTable3D::computeFile (file.specs, writer).getSize();
        }
        // Counts the file as four leading bytes and then four per point: 4004 bytes give 1000
        // points.
        state.counters["points"] = (double) (bytes - 4) / 4.0;
        state.SetLabel (std::string ("generate ") + file.name);
    }

    void BM_ReadFileFloor (benchmark::State& state)
    {
        const auto& file = cacheFiles()[(size_t) state.range (0)];
        TriodeIpSolver writer (TriodeParameters::shared(), nullptr, R0, R1, R2, "bench_writer");
        const auto bytes = AmpLookupTable3D::computeFile (file.specs, writer);
        for (auto _ : state)
        {
            // A new tree per iteration makes every read start from an empty one; its construction
            // and destruction are timed too.
            AmpTableTree tree;
            benchmark::DoNotOptimize (tree.readData (bytes.getData(), bytes.getSize()));
        }
        state.SetLabel (std::string ("floor: read ") + file.name);
    }
} // namespace

BENCHMARK (BenchBlock::BM_FloorCopy);
BENCHMARK (BenchBlock::BM_FloorBiquad);
BENCHMARK (BM_SolveTablePath);
BENCHMARK (BM_SolveNewtonPath);
// A single iteration, so the time reported for a file is that of generating it once.
BENCHMARK (BM_GenerateFile)->DenseRange (0, 5)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadFileFloor)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
