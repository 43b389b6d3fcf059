// What the tab player costs the audio thread per second of audio at 44.1 kHz,
// with no module and with 32 modules running, against the floor of the
// engine walking one empty clock over the same samples. The heap calls of
// the measured renders are counted and must stay 0.

#include "engine/KSClock.h"
#include "engine/KSInstrument.h"
#include "engine/KSStrummer.h"
#include "tab/KSTabPlayer.h"
#include "tab/KSTabPlayerHost.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
    constexpr int rate = 44100;
    constexpr int blockSize = 512;

    // Parameters at their defaults; writes stored, messages dropped.
    struct QuietHost final : KSTabPlayerHost
    {
        QuietHost()
        {
            values.fill (0.0f);
            values[41] = 1.0f; // loop, so the song never ends
            values[42] = 100.0f;
            values[45] = 100.0f;
            values[317] = 12.0f;
        }
        float getParameter (int i) const override { return values[(size_t) i]; }
        float parameterValueAt (int, float n) const override { return n; }
        float parameterMaximum (int) const override { return 12.0f; }
        float parameterDefault (int) const override { return 0.0f; }
        void setParameter (int i, float v) override { values[(size_t) i] = v; }
        void setTrackIndexRange (int, int) override {}
        void postEditorMessage (int) override {}
        double tempo() const override { return 120.0; }
        std::array<float, 480> values {};
    };

    // A clock that never fires: the engine's own walk, nothing else.
    struct EmptyClock final : KSClock
    {
        bool onTrigger() override { return false; }
        int quietTicks (int limit) const override { return plainQuietTicks (limit); }
    };

    std::unique_ptr<KSTabSong> song (bool effects)
    {
        auto s = std::make_unique<KSTabSong>();
        s->tempo = 120;
        s->tracks.emplace_back();
        auto& t = s->tracks.back();
        const int tuning[6] = { 64, 59, 55, 50, 45, 40 };
        for (int i = 0; i < 6; ++i)
            t.strings.push_back ({ i + 1, tuning[i] });
        KSTabMeasureHeader h;
        h.start = 960;
        s->measureHeaders.push_back (h);
        t.measures.emplace_back();
        t.measures[0].header = h;
        // With effects: a quarter whose notes are tied on (its modules outlive
        // it) and a dotted half, both with trills, tremolo picking, bends and
        // a tremolo bar: 19 modules during the quarter, 31 during the dotted
        // half (the quarter's bends have ended); the counter reports the mean.
        const int beats = effects ? 2 : 4;
        for (int b = 0; b < beats; ++b)
        {
            KSTabBeat beat;
            beat.voices[0].duration.value = effects && b == 1 ? 2 : 4;
            beat.voices[0].duration.isDotted = effects && b == 1;
            if (effects)
            {
                beat.effect.hasTremoloBar = true;
                beat.effect.tremoloBarPoints = { { 0, 0, false }, { 1200, -2, false } };
            }
            for (int string = 1; string <= 6; ++string)
            {
                KSTabNote n;
                n.string = string;
                n.fret = string + b;
                if (effects)
                {
                    n.tieContinues = b == 0;
                    n.effect.hasTrill = true;
                    n.effect.trillFret = n.fret + 2;
                    n.effect.trillDuration.value = 32;
                    n.effect.hasTremoloPicking = true;
                    n.effect.tremoloPickingDuration.value = 32;
                    n.effect.hasBend = true;
                    n.effect.bendPoints = { { 0, 0, false }, { 1200, 4, false } };
                }
                beat.voices[0].notes.push_back (n);
                applyNoteToBeat (n, beat);
            }
            t.measures[0].beats.push_back (beat);
        }
        return s;
    }

    struct Rig
    {
        ~Rig() { engine.dropAllClocks(); }
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KSStrummer strummer { engine };
        QuietHost host;
        KSTabPlayer player { engine, &strummer, &host };
        std::vector<float> buffer = std::vector<float> (blockSize);
        std::atomic<double> increment { 2.0 / rate }; // quarters per sample at 120 bpm

        void oneSecond()
        {
            float* ch[1] = { buffer.data() };
            for (int done = 0; done < rate; done += blockSize)
            {
                player.blockStart();
                engine.render (ch, 1, std::min (blockSize, rate - done));
                moduleSum += player.runningModuleCount();
                ++blocks;
            }
        }
        double moduleSum = 0.0;
        int blocks = 0;
    };

    void measure (benchmark::State& state, Rig& rig)
    {
        rig.oneSecond(); // settles the modules
        size_t heapCalls = 0;
        for (auto _ : state)
        {
            AllocationCounter counter;
            rig.oneSecond();
            heapCalls += counter.heapCalls();
        }
        state.counters["heapCalls"] = (double) heapCalls;
        if (heapCalls != 0)
            state.SkipWithError ("the audio path touched the heap");
    }

    void BM_BareClockWalkFloor (benchmark::State& state)
    {
        Rig rig;
        EmptyClock clock;
        rig.engine.addClock (&clock, 1.0, 1.0e9, &rig.increment, 0.0, false, false);
        measure (state, rig);
        state.SetLabel ("floor: one empty clock, one second");
        rig.engine.dropAllClocks();
    }

    void BM_TabPlayerSecond (benchmark::State& state)
    {
        Rig rig;
        const bool effects = state.range (0) > 0;
        rig.player.publishSong (song (effects), 0);
        rig.player.blockStart();
        rig.engine.addClock (&rig.player, 1.0, 1.0, &rig.increment, 0.0, true, false);
        measure (state, rig);
        state.counters["modules"] = rig.moduleSum / rig.blocks; // average running
        state.SetLabel (effects ? "19 to 31 modules running" : "no module");
    }
}

BENCHMARK (BM_BareClockWalkFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TabPlayerSecond)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
