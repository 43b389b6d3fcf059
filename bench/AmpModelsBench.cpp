// "Lead 800" and the four drive pedals per 512-frame stereo block at 48 kHz,
// with the floors measured in the same run (a copy of the block, and one
// BiquadFilter pass over it). "rtf_pct" is processing time as a percentage
// of the block's duration. The automation case sets a new Preamp value every
// block, so each block restarts the Butterworth glides at four times the
// rate; it reports the worst block as a share of the block period.
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarPedals.h"
#include "bench/BenchBlock.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
    using namespace BenchBlock;

    AudioBlockPair pairOf (Block& b)
    {
        b.refill();
        return { b.left.data(), b.right.data() };
    }

    void runStage (benchmark::State& state, AmpProcessor& stage, const char* label)
    {
        stage.setSampleRate ((float) rate);
        Block b;
        for (int i = 0; i < 50; ++i) // past the glides the rate change starts
        {
            auto block = pairOf (b);
            stage.processStereo (blockSize, block);
        }
        LoopClock clock;
        for (auto _ : state)
        {
            auto block = pairOf (b);
            stage.processStereo (blockSize, block);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.SetLabel (label);
    }

    void BM_Lead800Defaults (benchmark::State& state)
    {
        auto amp = std::make_unique<KSGuitarAmpJCM800>();
        runStage (state, *amp, "Lead 800 at its defaults");
    }

    void BM_Lead800Preamp10 (benchmark::State& state)
    {
        auto amp = std::make_unique<KSGuitarAmpJCM800>();
        amp->setParameter (KSGuitarAmpJCM800::preampKnob, 10.0f);
        runStage (state, *amp, "Lead 800 at Preamp 10");
    }

    template <class Pedal>
    void BM_Pedal (benchmark::State& state)
    {
        auto pedal = std::make_unique<Pedal>();
        runStage (state, *pedal, pedal->getName());
    }

    void BM_Lead800PreampEveryBlock (benchmark::State& state)
    {
        auto amp = std::make_unique<KSGuitarAmpJCM800>();
        amp->setSampleRate ((float) rate);
        Block b;
        double worst = 0.0;
        int n = 0;
        LoopClock clock;
        for (auto _ : state)
        {
            const double start = threadSeconds();
            amp->setParameter (KSGuitarAmpJCM800::preampKnob, (float) (n++ % 11));
            auto block = pairOf (b);
            amp->processStereo (blockSize, block);
            worst = std::max (worst, threadSeconds() - start);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.counters["worst_block_pct"] = 100.0 * worst / blockSeconds;
        state.SetLabel ("Lead 800, a new Preamp value every block");
    }
}

BENCHMARK (BenchBlock::BM_FloorCopy);
BENCHMARK (BenchBlock::BM_FloorBiquad);
BENCHMARK (BM_Lead800Defaults);
BENCHMARK (BM_Lead800Preamp10);
BENCHMARK (BM_Pedal<PedalDeluxe5E3>);
BENCHMARK (BM_Pedal<PedalChamp>);
BENCHMARK (BM_Pedal<PedalTS808>);
BENCHMARK (BM_Pedal<PedalBossHM2>);
BENCHMARK (BM_Lead800PreampEveryBlock);
