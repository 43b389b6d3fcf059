// The riffer's costs on a dense riff: 256 bars of sixteenth-note strums on six
// strings with four curved controller lanes, loop on.
// - audio thread: one 512-sample engine block with the player ticking and
//   delivering, against the floor of the same engine block without the player;
// - generator thread: a full rebuild of every list and the chase snapshot,
//   against the floor of copying every note of the document once.
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    constexpr int blockSize = 512;

    // Takes what the player delivers without doing anything with it.
    struct Sink final : KSPlayerOutput
    {
        int currentSampleOffset() const override { return 0; }
        void deliver (const KSEngineEvent& e) override { benchmark::DoNotOptimize (e.data1); ++events; }
        void sendCommand (const KSVoiceCommand&) override {}
        void resetCycleCounters() override {}
        int64_t events = 0;
    };

    struct DenseRiff
    {
        DenseRiff()
        {
            riffer.setOutput (&sink);
            riffer.setMeasureCount (256);
            auto& riff = riffer.getRiff();
            const int length = riffer.getLengthInTicks();
            for (int t = 0; t < length; t += 120)
                riff.addStrumBlock (riffer.makeStrumBlock (riffer, (t / 120) % 2, 40, 90, 0, 0, 0, t));
            for (const int lane : { 0, 2, 8, 12 })
            {
                auto* c = riff.getController (lane);
                std::vector<ControlPointPtr> points;
                for (int t = 0; t < length; t += 240)
                    points.push_back (riffer.makeControlPoint (lane, t, (float) ((t / 240) % 2 == 0 ? 10 : 100), ControlPoint::curve));
                c->insertPoints (points);
            }
            riffer.runJob (MidiGeneratorBase::fullRebuild, 0);
            riffer.setLoopRange (0, length);
            riffer.setLoopMode (true);
            riffer.setMetronomeOn (true);
            riffer.blockStart();
        }

        ~DenseRiff()
        {
            engine.dropAllClocks();
        }

        void block()
        {
            float* channels[1] = { buffer.data() };
            riffer.blockStart();
            engine.render (channels, 1, blockSize);
        }

        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KEGRiffer riffer { engine };
        Sink sink;
        std::vector<float> buffer = std::vector<float> (blockSize);
    };

    void BM_EngineBlockFloor (benchmark::State& state)
    {
        DenseRiff rig;
        for (auto _ : state)
            rig.block();
        state.SetLabel ("floor: the same engine block, player stopped");
    }

    void BM_PlayerBlock (benchmark::State& state)
    {
        DenseRiff rig;
        rig.riffer.setPosition (1000, false, true);
        rig.riffer.requestPlay();
        rig.block();
        for (auto _ : state)
            rig.block();
        state.counters["events_per_block"] = benchmark::Counter ((double) rig.sink.events, benchmark::Counter::kAvgIterations);
    }

    void BM_DocumentCopyFloor (benchmark::State& state)
    {
        DenseRiff rig;
        for (auto _ : state)
        {
            auto notes = rig.riffer.getRiff().collectAllNotes();
            std::vector<KSRiffToneNote> copies;
            for (const auto& b : rig.riffer.getRiff().getStrumBlocks())
                b->copyNotesForPlayback (copies);
            benchmark::DoNotOptimize (copies.data());
        }
        state.SetLabel ("floor: copy every note of the document once");
    }

    void BM_FullRebuild (benchmark::State& state)
    {
        DenseRiff rig;
        for (auto _ : state)
        {
            rig.riffer.runJob (MidiGeneratorBase::fullRebuild, 0);
            rig.riffer.blockStart(); // hands the lists over, as the audio thread would
        }
    }
}

BENCHMARK (BM_EngineBlockFloor);
BENCHMARK (BM_PlayerBlock);
BENCHMARK (BM_DocumentCopyFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullRebuild)->Unit (benchmark::kMillisecond);
