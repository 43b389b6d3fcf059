// The amp models and the four drive pedals per 512-frame stereo block at 48 kHz,
// with the floors measured in the same run (a copy of the block, and one
// BiquadFilter pass over it). "rtf_pct" is processing time as a percentage
// of the block's duration. The automation case sets a new Preamp value every
// block, so each block restarts the Butterworth glides at four times the
// rate; it reports the worst block as a share of the block period.
#include "amp/KSGuitarAmp57D.h"
#include "amp/KSGuitarAmp65Delux.h"
#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSAmpGainModels.h"
#include "amp/KSGuitarAmpJC120.h"
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarAmpTriple.h"
#include "amp/KSGuitarAmpTwinReverb.h"
#include "amp/KSGuitarPedals.h"
#include "amp/SwitchableNodes.h"
#include "bench/BenchBlock.h"
#include "tests/amp/AmpListening.h"

#include <algorithm>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <type_traits>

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

    // The soft limiter's threshold from a setter to the ear: the setter renders
    // the gain table on its own thread and hands it over; the audio thread
    // adopts it at the start of its next block. "setter_us" is the rendering,
    // "to_audible_us" the worst case (rendering plus one whole block).
    // Floor: the same block without a setter.
    void BM_CMModelBlock (benchmark::State& state)
    {
        CMModel model (-18.0f, 1.0f);
        model.setSampleRate ((float) rate);
        Block b;
        LoopClock clock;
        for (auto _ : state)
        {
            b.refill();
            model.processMono (blockSize, b.left.data());
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.SetLabel ("floor: a block, no setter");
    }

    void BM_CMModelSetterToAudible (benchmark::State& state)
    {
        CMModel model (-18.0f, 1.0f);
        model.setSampleRate ((float) rate);
        Block b;
        double setterSeconds = 0.0;
        float threshold = -18.0f;
        const float makeUpAt[] = { CMModel (-18.0f, 1.0f).getMakeUp(), CMModel (-6.0f, 1.0f).getMakeUp() };
        for (auto _ : state)
        {
            threshold = threshold == -18.0f ? -6.0f : -18.0f;
            const auto start = std::chrono::steady_clock::now();
            model.setGainDb (threshold);
            setterSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            b.refill();
            model.processMono (blockSize, b.left.data());
            benchmark::DoNotOptimize (b.left.data());
            if (model.getMakeUp() != makeUpAt[threshold == -18.0f ? 0 : 1])
                state.SkipWithError ("the block did not take the new table");
        }
        if (state.iterations() > 0)
        {
            const double setterUs = 1.0e6 * setterSeconds / (double) state.iterations();
            state.counters["setter_us"] = setterUs;
            state.counters["to_audible_us"] = setterUs + 1.0e6 * blockSeconds;
        }
        state.SetLabel ("CMModel: a new threshold before every block");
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

    // Each model at its defaults, or with its heaviest settings.
    template <class Model>
    void BM_Model (benchmark::State& state, bool worst)
    {
        auto amp = std::make_unique<Model>();
        if constexpr (std::is_same_v<Model, KSGuitarAmpTriple>)
        {
            if (worst)
            {
                amp->setParameter (0, 2); // channel 3, Mod, Gain 10
                amp->setParameter (15, 0);
                amp->setParameter (18, 10);
            }
        }
        else if constexpr (std::is_same_v<Model, KSGuitarAmpJC120>)
        {
            if (worst)
            {
                amp->setParameter (KSGuitarAmpJC120::distortionCode, 10);
                amp->setParameter (KSGuitarAmpJC120::chorusCode, 1);
                amp->setParameter (KSGuitarAmpJC120::volumeCode, 10);
            }
        }
        else if constexpr (std::is_same_v<Model, KSGuitarAmp57D>)
        {
            if (worst)
                amp->setParameter (KSGuitarAmp57D::gainCode, 12);
        }
        else if constexpr (std::is_same_v<Model, KSGuitarAmp65Delux>)
        {
            // Its stages are linear: Volume 10 with the bright shelf is its loudest.
            if (worst)
            {
                amp->setStageValue (KSGuitarAmp65Delux::volumeRow, 10);
                amp->setBright (true);
            }
        }
        else if (worst)
            amp->setParameter (0, 10);
        runStage (state, *amp, worst ? "worst settings" : "defaults");
        state.SetLabel (std::string (amp->getName()) + (worst ? ", worst settings" : ", defaults"));
    }

    void BM_MetalTreble (benchmark::State& state, bool worst) { BM_Model<KSGuitarAmpTriple> (state, worst); }
    void BM_Jazz120 (benchmark::State& state, bool worst) { BM_Model<KSGuitarAmpJC120> (state, worst); }
    void BM_Twang65 (benchmark::State& state, bool worst) { BM_Model<KSGuitarAmpTwinReverb> (state, worst); }
    void BM_Tweed57 (benchmark::State& state, bool worst) { BM_Model<KSGuitarAmp57D> (state, worst); }
    void BM_Delight65 (benchmark::State& state, bool worst) { BM_Model<KSGuitarAmp65Delux> (state, worst); }

    // New knob values before every block (setKnobs (n) for block n); reports
    // the worst block, knob changes included, as a share of the block period.
    // The timing starts past the first touch of the model's buffers and past
    // the crossfades its set-up started.
    template <class SetKnobs>
    void runKnobsEveryBlock (benchmark::State& state, AmpProcessor& amp, SetKnobs&& setKnobs, const char* label)
    {
        amp.setSampleRate ((float) rate);
        Block b;
        for (int i = 0; i < 50; ++i)
        {
            auto block = pairOf (b);
            amp.processStereo (blockSize, block);
        }
        double worst = 0.0;
        int n = 0;
        LoopClock clock;
        for (auto _ : state)
        {
            const double start = threadSeconds();
            setKnobs (n++);
            auto block = pairOf (b);
            amp.processStereo (blockSize, block);
            worst = std::max (worst, threadSeconds() - start);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.counters["worst_block_pct"] = 100.0 * worst / blockSeconds;
        state.SetLabel (label);
    }

    // A new Gain value on channel 3 Mod every block: the glides restart at
    // four times the rate and the band models' low-passes follow Presence.
    void BM_MetalTrebleKnobsEveryBlock (benchmark::State& state)
    {
        auto amp = std::make_unique<KSGuitarAmpTriple>();
        amp->setParameter (15, 0);
        runKnobsEveryBlock (
            state, *amp,
            [&amp] (int n) {
                amp->setParameter (18, (float) (n % 11));
                amp->setParameter (16, (float) ((n * 3) % 11));
                amp->setParameter (21, (float) ((n * 7) % 11));
            },
            "Metal Treble, new Gain, Presence and Treble values every block");
    }

    // The Gain knob moves the voicing and the band model's low-pass inside the oversampler.
    void BM_Tweed57KnobsEveryBlock (benchmark::State& state)
    {
        auto amp = std::make_unique<KSGuitarAmp57D>();
        runKnobsEveryBlock (
            state, *amp,
            [&amp] (int n) {
                amp->setParameter (KSGuitarAmp57D::gainCode, 1.0f + (float) (n % 12));
                amp->setParameter (KSGuitarAmp57D::toneCode, 1.0f + (float) ((n * 5) % 12));
            },
            "57 Tweed, new Gain and Tone values every block");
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
        runKnobsEveryBlock (
            state, *amp, [&amp] (int n) { amp->setParameter (KSGuitarAmpJCM800::preampKnob, (float) (n % 11)); },
            "Lead 800, a new Preamp value every block");
    }
}

namespace
{
    // Every model at its high-gain settings, per block of 64 or 512 frames:
    // steady (the floor, measured first), with every knob set anew before
    // every block (mean and worst block against the steady one), and the
    // first block of a model just built and given its rate (its first use).
    // Times are this thread's CPU.
    double steadySeconds[7][2] = {};

    int sizeSlot (int n) { return n == 64 ? 0 : 1; }

    std::unique_ptr<KSGuitarAmpModel> readyModel (int index)
    {
        auto model = AmpListening::models()[(size_t) index].makeLoud();
        model->setSampleRate ((float) rate);
        Block b;
        for (int i = 0; i < 100; ++i) // past the ramps and crossfades the set-up started
        {
            auto block = pairOf (b);
            model->processStereo (blockSize, block);
        }
        return model;
    }

    void BM_ModelSteady (benchmark::State& state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const int index = (int) state.range (0), n = (int) state.range (1);
        auto model = readyModel (index);
        Block b;
        double cpu = 0.0;
        for (auto _ : state)
        {
            auto block = pairOf (b);
            const double start = threadSeconds();
            model->processStereo (n, block);
            cpu += threadSeconds() - start;
            benchmark::DoNotOptimize (b.left.data());
        }
        if (state.iterations() > 0)
            steadySeconds[index][sizeSlot (n)] = cpu / (double) state.iterations();
        state.counters["block_us"] = 1.0e6 * steadySeconds[index][sizeSlot (n)];
        state.SetLabel (std::string ("floor: ") + AmpListening::models()[(size_t) index].name + ", steady");
    }

    // A fixed script of blocks, run three times on fresh models; each block
    // counts with its fastest run, so a block another process delayed in one
    // run does not pass for the model's worst. The floor is measured alike in
    // the same run: as many blocks of the model held at its settings, three
    // runs, each block's fastest, their median ("steady_us"); every ratio is
    // against it. "dearest_held_x_steady": the dearest of 16 random settings
    // held still.
    void BM_ModelKnobsMoving (benchmark::State& state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const int index = (int) state.range (0), n = (int) state.range (1);
        const auto& spec = AmpListening::models()[(size_t) index];
        const int numBlocks = (int) (4.0 * rate / n);
        // The script's settings are drawn beforehand: the generator refills
        // its whole state on its first draw and every 624 draws, which is
        // no work of the model's.
        std::vector<float> script;
        {
            std::mt19937 rng (53);
            for (int k = 0; k < numBlocks; ++k)
                for (const auto& knob : spec.knobs)
                    script.push_back (std::uniform_real_distribution<float> (knob.lowest, knob.highest) (rng));
        }
        std::vector<double> fastest ((size_t) numBlocks, 1.0e9);
        for (auto _ : state)
            for (int run = 0; run < 3; ++run)
            {
                auto model = readyModel (index);
                Block b;
                const float* setting = script.data();
                for (int k = 0; k < numBlocks; ++k)
                {
                    auto block = pairOf (b);
                    const double start = threadSeconds();
                    for (const auto& knob : spec.knobs)
                        knob.set (*model, *setting++);
                    model->processStereo (n, block);
                    fastest[(size_t) k] = std::min (fastest[(size_t) k], threadSeconds() - start);
                    benchmark::DoNotOptimize (b.left.data());
                }
            }
        std::vector<double> fastestSteady ((size_t) numBlocks, 1.0e9);
        for (int run = 0; run < 3; ++run)
        {
            auto model = readyModel (index);
            Block b;
            for (int k = 0; k < numBlocks; ++k)
            {
                auto block = pairOf (b);
                const double start = threadSeconds();
                model->processStereo (n, block);
                fastestSteady[(size_t) k] = std::min (fastestSteady[(size_t) k], threadSeconds() - start);
                benchmark::DoNotOptimize (b.left.data());
            }
        }
        std::nth_element (fastestSteady.begin(), fastestSteady.begin() + numBlocks / 2, fastestSteady.end());
        const double steady = fastestSteady[(size_t) numBlocks / 2];

        // The script's first block is the first knob move after the model
        // rested: its code and designs come cold. "worst_later_x_steady" is
        // the worst block after it.
        double sum = 0.0, worst = 0.0, worstLater = 0.0;
        int worstBlock = 0;
        for (int k = 0; k < numBlocks; ++k)
        {
            const double t = fastest[(size_t) k];
            sum += t;
            if (k > 0)
                worstLater = std::max (worstLater, t);
            if (t > worst)
            {
                worst = t;
                worstBlock = k;
            }
        }
        // What the settings passed cost held still: a model's block is
        // dearer at some settings than at its loud ones (more samples on a
        // curve's slope), knobs or not.
        double dearestHeld = 0.0;
        {
            auto model = readyModel (index);
            std::mt19937 rng (54);
            Block b;
            for (int setting = 0; setting < 16; ++setting)
            {
                for (const auto& knob : spec.knobs)
                    knob.set (*model, std::uniform_real_distribution<float> (knob.lowest, knob.highest) (rng));
                double cpu = 0.0;
                for (int k = 0; k < 300; ++k)
                {
                    auto block = pairOf (b);
                    const double start = threadSeconds();
                    model->processStereo (n, block);
                    if (k >= 100) // past the glides
                        cpu += threadSeconds() - start;
                }
                dearestHeld = std::max (dearestHeld, cpu / 200.0);
            }
        }
        if (steady > 0.0)
        {
            state.counters["steady_us"] = 1.0e6 * steady;
            state.counters["mean_x_steady"] = sum / numBlocks / steady;
            state.counters["worst_x_steady"] = worst / steady;
            state.counters["worst_us"] = 1.0e6 * worst;
            state.counters["worst_block"] = worstBlock;
            state.counters["worst_later_x_steady"] = worstLater / steady;
            state.counters["dearest_held_x_steady"] = dearestHeld / steady;
        }
        state.SetLabel (std::string (spec.name) + ", every knob anew each block (4 s, fastest of 3 runs)");
    }

    void BM_ModelFirstUse (benchmark::State& state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const int index = (int) state.range (0);
        double worst = 0.0, sum = 0.0;
        Block b;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto model = AmpListening::models()[(size_t) index].makeLoud();
            model->setSampleRate ((float) rate);
            auto block = pairOf (b);
            state.ResumeTiming();
            const double start = threadSeconds();
            model->processStereo (blockSize, block);
            const double t = threadSeconds() - start;
            sum += t;
            worst = std::max (worst, t);
            state.PauseTiming();
            model.reset();
            state.ResumeTiming();
        }
        const double steady = steadySeconds[index][sizeSlot (blockSize)];
        if (state.iterations() > 0 && steady > 0.0)
        {
            state.counters["first_x_steady"] = sum / (double) state.iterations() / steady;
            state.counters["worst_first_x_steady"] = worst / steady;
        }
        state.SetLabel (std::string (AmpListening::models()[(size_t) index].name) + ", first block after building");
    }

    // The first block after a model is chosen in a selector (as the rack
    // chooses it) while another model plays: the chosen one warms up beside
    // it. Against the same work steady: the two models' steady blocks. The
    // one playing is "65 Delight" (the cheapest), or "57 Tweed" for it.
    // "Mesa Double" is chosen once its lookup tables are in, as in the rack,
    // which builds every model when it starts.
    void BM_ModelFirstSelection (benchmark::State& state)
    {
        const juce::ScopedNoDenormals noDenormals;
        const int index = (int) state.range (0), n = (int) state.range (1);
        const int playing = index == 2 ? 0 : 2;
        double worst = 0.0, sum = 0.0, worstLater = 0.0, laterSum = 0.0;
        Block b;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto before = AmpListening::models()[(size_t) playing].makeLoud();
            auto chosen = AmpListening::models()[(size_t) index].makeLoud();
            if (auto* dual = dynamic_cast<KSGuitarAmpDouble*> (chosen.get()))
                dual->getTables().waitUntilDone (60 * 1000);
            SwitchableNodes selector ({ before.get(), chosen.get() });
            selector.setSampleRate ((float) rate);
            selector.selectNode (0);
            for (int i = 0; i < 100; ++i)
            {
                auto block = pairOf (b);
                selector.processStereo (n, block);
            }
            selector.selectNode (1);
            auto block = pairOf (b);
            state.ResumeTiming();
            const double start = threadSeconds();
            selector.processStereo (n, block);
            const double t = threadSeconds() - start;
            sum += t;
            worst = std::max (worst, t);
            benchmark::DoNotOptimize (b.left.data());
            // The seven blocks after it, where the chosen model's first
            // whole runs land: the dearest of them.
            state.PauseTiming();
            double dearest = 0.0;
            for (int k = 0; k < 7; ++k)
            {
                block = pairOf (b);
                const double laterStart = threadSeconds();
                selector.processStereo (n, block);
                dearest = std::max (dearest, threadSeconds() - laterStart);
            }
            laterSum += dearest;
            worstLater = std::max (worstLater, dearest);
            state.ResumeTiming();
        }
        const double steady = steadySeconds[index][sizeSlot (n)] + steadySeconds[playing][sizeSlot (n)];
        if (state.iterations() > 0 && steady > 0.0)
        {
            state.counters["first_x_steady"] = sum / (double) state.iterations() / steady;
            state.counters["worst_first_x_steady"] = worst / steady;
            state.counters["dearest_later_x_steady"] = laterSum / (double) state.iterations() / steady;
            state.counters["worst_later_x_steady"] = worstLater / steady;
        }
        state.SetLabel (std::string (AmpListening::models()[(size_t) index].name) + ", first block after it is chosen");
    }
}

BENCHMARK (BM_ModelSteady)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { 64, 512 } });
BENCHMARK (BM_ModelKnobsMoving)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { 64, 512 } })->Iterations (1);
BENCHMARK (BM_ModelFirstUse)->DenseRange (0, 6)->Iterations (20);
BENCHMARK (BM_ModelFirstSelection)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { 64, 512 } })->Iterations (10);
BENCHMARK (BenchBlock::BM_FloorCopy);
BENCHMARK (BenchBlock::BM_FloorBiquad);
BENCHMARK (BM_CMModelBlock);
BENCHMARK (BM_CMModelSetterToAudible);
BENCHMARK (BM_Lead800Defaults);
BENCHMARK (BM_Lead800Preamp10);
BENCHMARK (BM_Pedal<PedalDeluxe5E3>);
BENCHMARK (BM_Pedal<PedalChamp>);
BENCHMARK (BM_Pedal<PedalTS808>);
BENCHMARK (BM_Pedal<PedalBossHM2>);
BENCHMARK (BM_Lead800PreampEveryBlock);
BENCHMARK_CAPTURE (BM_MetalTreble, defaults, false);
BENCHMARK_CAPTURE (BM_MetalTreble, worst, true);
BENCHMARK_CAPTURE (BM_Jazz120, defaults, false);
BENCHMARK_CAPTURE (BM_Jazz120, worst, true);
BENCHMARK_CAPTURE (BM_Twang65, defaults, false);
BENCHMARK_CAPTURE (BM_Twang65, worst, true);
BENCHMARK_CAPTURE (BM_Tweed57, defaults, false);
BENCHMARK_CAPTURE (BM_Tweed57, worst, true);
BENCHMARK_CAPTURE (BM_Delight65, defaults, false);
BENCHMARK_CAPTURE (BM_Delight65, worst, true);
BENCHMARK (BM_MetalTrebleKnobsEveryBlock);
BENCHMARK (BM_Tweed57KnobsEveryBlock);
