// The six-tap delay, the convolution reverb on "Large Hall" and the whole
// effects chain at 48 kHz on 512-frame stereo blocks, with the floors (a copy
// of the block, one BiquadFilter pass) measured in the same run. "rtf_pct" is
// processing time as a percentage of the block's duration. Then the reverb's
// response work off the audio thread: the control side's share of a size or
// shelf change, and the time from the setter to the first changed sample.
#include "bench/BenchBlock.h"
#include "bench/PeerRounds.h"
#include "fx/KSFxModuleV1.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    using namespace BenchBlock;
    using Clock = std::chrono::steady_clock;

    constexpr int largeHall = 3;

    class BenchLink : public KSFxParameterLink
    {
    public:
        BenchLink()
        {
            for (auto& s : switches)
                s = false;
        }
        bool isFxSwitchOn (int index) const override { return switches[(size_t) index].load(); }
        void storeFxSwitch (int index, bool on) override { switches[(size_t) index] = on; }
        std::array<std::atomic<bool>, 200> switches;
    };

    // All six taps sounding, 1/8 to 6/8 at 120 BPM, with feedback; arg 1 adds both cut filters.
    void setUpSixTaps (KSDelayV1& d, bool filters)
    {
        d.setSampleRate (rate);
        d.setTempo (120.0, 4);
        d.setGrid (3);
        for (int t = 0; t < KSDelayV1::numTaps; ++t)
        {
            d.setTapParameter (t, 4, (float) (t + 1));
            d.setTapParameter (t, 7, 40.0f);
            d.setTapParameter (t, 2, t % 2 == 0 ? -50.0f : 50.0f);
            d.setTapParameter (t, 0, 200.0f);
            d.setTapParameter (t, 1, 5000.0f);
            d.setTapParameter (t, 5, filters ? 1.0f : 0.0f);
            d.setTapParameter (t, 6, filters ? 1.0f : 0.0f);
            d.setTapActivated (t, true);
            d.setTapSwitched (t, true);
        }
        d.setSendLevelDb (-6.0f);
        d.setReverbSendLevelDb (-6.0f);
    }

    void BM_DelaySixTaps (benchmark::State& state)
    {
        Block b;
        KSDelayV1 d;
        setUpSixTaps (d, state.range (0) == 1);
        std::vector<float> out[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) },
                           send[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* o[2] = { out[0].data(), out[1].data() };
        float* s[2] = { send[0].data(), send[1].data() };
        LoopClock clock;
        for (auto _ : state)
        {
            d.process (b.refill(), 2, blockSize, o, s);
            benchmark::DoNotOptimize (o[0]);
        }
        setRealTimeFactor (state, clock);
        state.SetLabel (state.range (0) == 1 ? "six taps, low-cut and high-cut on each" : "six taps, no filters");
    }

    // The floor of six filtered taps: six stereo delay lines of the same
    // lengths, each read and written once per sample with its feedback (in
    // runs up to the line's end), then two plain stereo biquads on each
    // line's output (float, transposed direct form II, left and right in one
    // loop; the same low-cut and high-cut designs), the six summed.
    struct DelayFloor
    {
        struct Biquad
        {
            float c[5];
            float s[2][2]{};

            void process (float* l, float* r, int n) noexcept
            {
                for (int i = 0; i < n; ++i)
                {
                    const float yl = c[0] * l[i] + s[0][0];
                    s[0][0] = c[1] * l[i] - c[3] * yl + s[0][1];
                    s[0][1] = c[2] * l[i] - c[4] * yl;
                    const float yr = c[0] * r[i] + s[1][0];
                    s[1][0] = c[1] * r[i] - c[3] * yr + s[1][1];
                    s[1][1] = c[2] * r[i] - c[4] * yr;
                    l[i] = yl;
                    r[i] = yr;
                }
            }
        };

        explicit DelayFloor (const KSDelayV1& like)
        {
            using Design = juce::dsp::IIR::Coefficients<float>;
            for (int t = 0; t < KSDelayV1::numTaps; ++t)
            {
                length[t] = like.tap (t).getLengthSamples();
                lines[t][0].assign ((size_t) length[t], 0.0f);
                lines[t][1].assign ((size_t) length[t], 0.0f);
                const auto low = Design::makeHighPass (rate, 200.0f, KSDelayTap::cutQ);
                const auto high = Design::makeLowPass (rate, 5000.0f, KSDelayTap::cutQ);
                std::copy (low->getRawCoefficients(), low->getRawCoefficients() + 5, cuts[t][0].c);
                std::copy (high->getRawCoefficients(), high->getRawCoefficients() + 5, cuts[t][1].c);
            }
        }

        void process (const float* inL, const float* inR, float* outL, float* outR) noexcept
        {
            std::fill (outL, outL + blockSize, 0.0f);
            std::fill (outR, outR + blockSize, 0.0f);
            for (int t = 0; t < KSDelayV1::numTaps; ++t)
            {
                for (int i = 0; i < blockSize;)
                {
                    const int run = std::min (blockSize - i, length[t] - position[t]);
                    float* bl = lines[t][0].data() + position[t];
                    float* br = lines[t][1].data() + position[t];
                    for (int k = 0; k < run; ++k)
                    {
                        tapL[(size_t) (i + k)] = bl[k];
                        tapR[(size_t) (i + k)] = br[k];
                        bl[k] = bl[k] * 0.4f + inL[i + k];
                        br[k] = br[k] * 0.4f + inR[i + k];
                    }
                    position[t] = (position[t] + run) % length[t];
                    i += run;
                }
                cuts[t][0].process (tapL.data(), tapR.data(), blockSize);
                cuts[t][1].process (tapL.data(), tapR.data(), blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    outL[i] += tapL[(size_t) i];
                    outR[i] += tapR[(size_t) i];
                }
            }
        }

        std::vector<float> lines[KSDelayV1::numTaps][2];
        int length[KSDelayV1::numTaps]{}, position[KSDelayV1::numTaps]{};
        Biquad cuts[KSDelayV1::numTaps][2];
        std::vector<float> tapL = std::vector<float> (blockSize), tapR = std::vector<float> (blockSize);
    };

    // Ours with six filtered taps against the floor above, six bare taps,
    // and the peers (ZamDelay, one echo, a mono plug-in, so two instances;
    // calf's vintage delay) in one process: rounds of 200 blocks each in
    // turn, thread CPU per second of audio ("_ms"), the least of seven rounds.
    void BM_DelayVersusFloor (benchmark::State& state)
    {
        std::vector<PeerRounds::Contender> contenders;
        auto addOurs = [&contenders] (const std::string& name, bool filters) {
            auto b = std::make_shared<Block>();
            auto d = std::make_shared<KSDelayV1>();
            setUpSixTaps (*d, filters);
            auto out = std::make_shared<std::vector<float>> (4 * blockSize);
            contenders.push_back ({ name, [d, b, out] {
                                       float* o[2] = { out->data(), out->data() + blockSize };
                                       float* s[2] = { out->data() + 2 * blockSize, out->data() + 3 * blockSize };
                                       d->process (b->refill(), 2, blockSize, o, s);
                                       benchmark::DoNotOptimize (out->data());
                                   } });
        };
        addOurs ("ours", true);
        {
            KSDelayV1 like;
            setUpSixTaps (like, true);
            auto floor = std::make_shared<DelayFloor> (like);
            auto b = std::make_shared<Block>();
            auto out = std::make_shared<std::vector<float>> (2 * blockSize);
            contenders.push_back ({ "floor", [floor, b, out] {
                                       floor->process (b->source[0].data(), b->source[1].data(), out->data(),
                                                       out->data() + blockSize);
                                       benchmark::DoNotOptimize (out->data());
                                   } });
        }
        addOurs ("ours_bare", false);
        std::string notes;
#if defined(ZUNO_HAVE_LILV)
        PeerRounds::addPeer (
            contenders, "zam", "urn:zamaudio:ZamDelay", [] (PeerRounds::Peer& p) { p.setControl ("feedb", 0.4f); },
            notes);
        PeerRounds::addPeer (
            contenders, "calf", "http://calf.sourceforge.net/plugins/VintageDelay", [] (PeerRounds::Peer&) {}, notes);
#else
        notes = "built without lilv: no peers";
#endif
        PeerRounds::report (state, contenders,
                            { { "ours", "floor" }, { "ours_bare", "floor" }, { "ours", "zam" }, { "ours", "calf" } });
        state.SetLabel (notes.empty() ? "ms of CPU per s of audio, least of 7 rounds" : notes);
    }

    void prepareLargeHall (KSReverbV1& r)
    {
        r.setIRType (largeHall);
        r.setSendDb (-12.0f);
        r.prepare (rate, blockSize); // loads "Large Hall" at once
    }

    void BM_ReverbLargeHall (benchmark::State& state)
    {
        Block b;
        KSReverbV1 r;
        prepareLargeHall (r);
        std::vector<float> out[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* o[2] = { out[0].data(), out[1].data() };
        LoopClock clock;
        for (auto _ : state)
        {
            r.process (b.refill(), o, 2, blockSize);
            benchmark::DoNotOptimize (o[0]);
        }
        setRealTimeFactor (state, clock);
        state.counters["response_frames"] = (double) r.getLastLoad().frames;
        state.SetLabel ("\"Large Hall\", 185,220 frames at 44.1 kHz, KSConvolution at 48 kHz");
    }

    // Compressor, eight-band EQ, six taps with filters, reverb on "Large Hall".
    void BM_FullChain (benchmark::State& state)
    {
        Block b;
        BenchLink link;
        auto module = std::make_unique<KSFxModuleV1> (link, rate);
        auto& m = *module;
        for (int s : { KSFxParameterLink::fxBypassed, KSFxParameterLink::compressorToggle, KSFxParameterLink::delayToggle })
            link.switches[(size_t) s] = true;
        m.reverb.setIRType (largeHall);
        m.prepare (false, rate);
        m.compressor.setThreshold (-24.0f);
        m.compressor.setRatio (4.0f);
        m.compressor.updateControlSide();
        for (int band = 0; band < KSEQV1::numBands; ++band)
        {
            m.eq.setBandParameter (band, KSEQV1::frequencyControl, 100.0f * (float) (band + 1) * (float) (band + 1));
            m.eq.setBandParameter (band, KSEQV1::gainControl, band % 2 == 0 ? 3.0f : -3.0f);
            m.eq.setBandParameter (band, KSEQV1::activatedControl, 1.0f);
            m.eq.setBandParameter (band, KSEQV1::enabledControl, 1.0f);
        }
        m.eq.setEnabled (true);
        setUpSixTaps (m.delay, true);
        m.reverb.setEnabled (true);
        // Let the worker build the EQ and its fade-in play out before timing.
        for (int i = 0; i < 200; ++i)
        {
            m.process (b.refill(), 2, blockSize);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        LoopClock clock;
        for (auto _ : state)
        {
            m.process (b.refill(), 2, blockSize);
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        state.SetLabel ("compressor, 8-band EQ, 6 filtered taps, reverb on \"Large Hall\"");
    }

    // The control side's share of a change on "Large Hall": arg 0 a size
    // change (size law, shelf redone, part copied), arg 1 a treble gain change
    // with both shelves on (both shelves redone, part copied).
    void BM_ReverbResponseRework (benchmark::State& state)
    {
        KSReverbV1 r;
        r.setBassEnabled (true);
        r.setTrebleEnabled (true);
        prepareLargeHall (r);
        std::vector<float> in (blockSize, 0.0f), out (blockSize);
        const float* i2[2] = { in.data(), in.data() };
        float* o2[2] = { out.data(), out.data() };
        int k = 0;
        for (auto _ : state)
        {
            if (state.range (0) == 0)
                r.setSize ((k++ & 1) ? 60 : 120);
            else
                r.setTrebleGain ((k++ & 1) ? -6.0f : 6.0f);
            r.updateControlSide();
            state.PauseTiming();
            r.process (i2, o2, 2, blockSize); // takes the response over, so the previous one comes back
            r.updateControlSide();
            state.ResumeTiming();
        }
        state.SetLabel (state.range (0) == 0 ? "size change on \"Large Hall\" with both shelves on"
                                             : "treble gain change on \"Large Hall\" with both shelves on");
    }

    // From the setter to the first output sample that differs from an
    // unchanged twin, with the real control worker, JUCE's background loader
    // and an audio thread paced at the block rate: arg 0 a size change, arg 1
    // a treble shelf switched on.
    void BM_ReverbSetterToAudible (benchmark::State& state)
    {
        juce::SharedResourcePointer<KSControlWorker> worker;
        double worst = 0.0;
        for (auto _ : state)
        {
            auto changed = std::make_unique<KSReverbV1>();
            auto twin = std::make_unique<KSReverbV1>();
            for (auto* r : { changed.get(), twin.get() })
                prepareLargeHall (*r);
            worker->add (*changed);

            std::atomic<bool> stop { false }, waiting { false };
            std::atomic<double> heardAt { 0.0 };
            const auto origin = Clock::now();
            auto now = [origin] { return std::chrono::duration<double> (Clock::now() - origin).count(); };

            std::thread audio ([&] {
                Block b;
                std::vector<float> a (blockSize), t (blockSize), spare (blockSize);
                float* oa[2] = { a.data(), spare.data() };
                float* ot[2] = { t.data(), spare.data() };
                auto deadline = Clock::now();
                while (! stop.load())
                {
                    std::this_thread::sleep_until (deadline);
                    const double blockStart = now();
                    auto* in = b.refill();
                    changed->process (in, oa, 2, blockSize);
                    twin->process (in, ot, 2, blockSize);
                    for (int i = 0; i < blockSize && waiting.load(); ++i)
                        if (std::abs (a[(size_t) i] - t[(size_t) i]) > 1.0e-4f)
                        {
                            heardAt = blockStart + i / rate;
                            waiting = false;
                        }
                    deadline += std::chrono::microseconds ((int) (blockSeconds * 1.0e6));
                }
            });

            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            const double asked = now();
            waiting = true;
            if (state.range (0) == 0)
                changed->setSize (60);
            else
                changed->setTrebleEnabled (true);
            while (waiting.load() && now() - asked < 10.0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            stop = true;
            audio.join();
            worker->remove (*changed);

            const double took = heardAt.load() - asked;
            worst = std::max (worst, took);
            state.SetIterationTime (took);
        }
        state.counters["worst_ms"] = worst * 1000.0;
        state.SetLabel (state.range (0) == 0 ? "size 100 -> 60 %: worker poll, response work, loader, next block"
                                             : "treble shelf on: worker poll, response work, loader, next block");
    }
}

using BenchBlock::BM_FloorBiquad;
using BenchBlock::BM_FloorCopy;

BENCHMARK (BM_FloorCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FloorBiquad)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DelaySixTaps)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DelayVersusFloor)->UseManualTime()->Iterations (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReverbLargeHall)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FullChain)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReverbResponseRework)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReverbSetterToAudible)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (8);
