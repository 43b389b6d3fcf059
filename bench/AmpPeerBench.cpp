// Each amp model and the rack against guitarix's amplifier (Debian's
// guitarix-lv2, "gx_amp_stereo", hosted here through lilv with a worker):
// per 512-frame stereo block at 48 kHz, the same signal, in three settings
// classes: clean (gain knobs low), high gain (the models as the listening
// tests play them loud; guitarix with its pre-gain, drive and distortion up)
// and defaults (both as they start). The peer runs first, as the floor of
// the run, and again block for block beside each of ours: each reports
// "x_peer", its time over the peer's in the same class and the same loop.
// The models are set against the peer without its cabinet, the rack (mic 1
// on its cabinet, or all four channels: two cabinets, the room and the DI)
// against the peer with its cabinet. Without lilv or the plug-in this
// benchmark is not built, or reports the peer as missing.
#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmpModule.h"
#include "bench/BenchBlock.h"
#include "bench/Lv2PeerHost.h"
#include "tests/amp/AmpListening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
    using namespace BenchBlock;

    const char* const peerUri = "http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST";

    enum Settings
    {
        clean = 0,
        highGain = 1,
        defaults = 2
    };

    const char* nameOf (Settings settings)
    {
        return settings == highGain ? "high gain" : (settings == clean ? "clean" : "defaults");
    }

    // The peer set up for a settings class, with or without its cabinet.
    std::unique_ptr<Lv2PeerHost> makePeer (Settings settings, bool cabinet, std::string& why)
    {
        auto peer = Lv2PeerHost::load (peerUri, rate, blockSize, why);
        if (peer == nullptr)
            return nullptr;
        if (settings != defaults)
        {
            peer->setControl ("PreGain", settings == highGain ? 20.0f : 0.0f);
            peer->setControl ("Drive", settings == highGain ? 1.0f : 0.01f);
            peer->setControl ("Distortion", settings == highGain ? 100.0f : 1.0f);
            peer->setControl ("HIGHGAIN", settings == highGain ? 1.0f : 0.0f);
        }
        peer->setControl ("c_model", cabinet ? 0.0f : 18.0f);
        peer->settle (blockSize);
        Block b;
        std::vector<float> outL (blockSize), outR (blockSize);
        for (int i = 0; i < 50; ++i)
            peer->run (b.source[0].data(), b.source[1].data(), outL.data(), outR.data(), blockSize);
        float loudest = 0.0f;
        for (float v : outL)
            loudest = std::max (loudest, std::abs (v));
        if (! (loudest > 1.0e-4f))
        {
            why = "the peer gave no sound";
            return nullptr;
        }
        return peer;
    }

    void BM_Peer (benchmark::State& state)
    {
        const auto settings = (Settings) state.range (0);
        const bool cabinet = state.range (1) != 0;
        std::string why;
        auto peer = makePeer (settings, cabinet, why);
        if (peer == nullptr)
        {
            state.SkipWithError (why.c_str());
            return;
        }
        Block b;
        std::vector<float> outL (blockSize), outR (blockSize);
        LoopClock clock;
        for (auto _ : state)
        {
            peer->run (b.source[0].data(), b.source[1].data(), outL.data(), outR.data(), blockSize);
            benchmark::DoNotOptimize (outL.data());
        }
        setRealTimeFactor (state, clock);
        state.SetLabel (std::string ("floor: guitarix gx_amp_stereo, ") + nameOf (settings)
                        + (cabinet ? ", cabinet" : ", no cabinet"));
    }

    // Times blocks of the processor on this thread, each followed by a block
    // of the peer in the same class, so that both meet the same load of a
    // busy machine; "x_peer" is the ratio of the two sums, "peer_us" the
    // peer's block in this loop.
    template <typename Processor>
    void timeBlocks (benchmark::State& state, Processor& processor, Block& b, Settings settings, bool cabinet)
    {
        std::string why;
        auto peer = makePeer (settings, cabinet, why);
        std::vector<float> outL (blockSize), outR (blockSize);
        double cpu = 0.0, peerCpu = 0.0;
        for (auto _ : state)
        {
            b.refill();
            AudioBlockPair block { b.left.data(), b.right.data() };
            const double start = threadSeconds();
            processor.processStereo (blockSize, block);
            cpu += threadSeconds() - start;
            benchmark::DoNotOptimize (b.left.data());
            if (peer != nullptr)
            {
                const double peerStart = threadSeconds();
                peer->run (b.source[0].data(), b.source[1].data(), outL.data(), outR.data(), blockSize);
                peerCpu += threadSeconds() - peerStart;
                benchmark::DoNotOptimize (outL.data());
            }
        }
        // Of our blocks alone (the loop's wall time holds the peer's too).
        setRealTimeFactor (state, cpu);
        if (state.iterations() > 0 && peerCpu > 0.0)
        {
            state.counters["x_peer"] = cpu / peerCpu;
            state.counters["peer_us"] = 1.0e6 * peerCpu / (double) state.iterations();
        }
    }

    void setUp (const AmpListening::ModelSpec& setup, Settings settings, KSGuitarAmpModel& model)
    {
        if (settings == highGain)
            setup.loud (model);
        else if (settings == clean)
            setup.clean (model);
    }

    void BM_Model (benchmark::State& state)
    {
        const auto& setup = AmpListening::models()[(size_t) state.range (0)];
        const auto settings = (Settings) state.range (1);
        auto model = setup.make();
        setUp (setup, settings, *model);
        model->setSampleRate ((float) rate);
        Block b;
        for (int i = 0; i < 50; ++i) // past the ramps and crossfades the set-up started
        {
            b.refill();
            AudioBlockPair block { b.left.data(), b.right.data() };
            model->processStereo (blockSize, block);
        }
        timeBlocks (state, *model, b, settings, false);
        state.SetLabel (std::string (setup.name) + ", " + nameOf (settings));
    }

    // Third argument: 1 with all four channels on.
    void BM_Rack (benchmark::State& state)
    {
        const int index = (int) state.range (0);
        const auto settings = (Settings) state.range (1);
        const bool allChannels = state.range (2) != 0;
        auto rack = std::make_unique<KSGuitarAmpModule>();
        rack->prepare ((float) rate);
        rack->setEnabled (true);
        for (int c = 0; c < KSAmpModule::numChannels; ++c)
            rack->setChannelOn (c, c == KSAmpModule::mic1Channel || allChannels);
        rack->selectAmp (index);
        const auto& setup = AmpListening::models()[(size_t) index];
        if (setup.name == std::string ("Mesa Double"))
            static_cast<KSGuitarAmpDouble&> (rack->getModel (index)).getTables().waitUntilDone (15 * 60 * 1000);
        setUp (setup, settings, rack->getModel (index));
        Block b;
        // Until the responses have loaded and the rack's fades are over.
        auto loaded = [&] {
            return rack->getMic1().getCabinet().getProcessor().getCurrentIRSize() > 0
                   && (! allChannels
                       || (rack->getMic2().getCabinet().getProcessor().getCurrentIRSize() > 0
                           && rack->getRoom().getCurrentIRSize() > 0));
        };
        for (int i = 0; i < 400 || (! loaded() && i < 4000); ++i)
        {
            b.refill();
            AudioBlockPair block { b.left.data(), b.right.data() };
            rack->processStereo (blockSize, block);
            if (i % 20 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (! loaded())
        {
            state.SkipWithError ("the responses did not load");
            return;
        }
        timeBlocks (state, *rack, b, settings, true);
        state.SetLabel (std::string ("the rack with ") + setup.name + ", " + nameOf (settings)
                        + (allChannels ? ", all four channels" : ""));
    }
}

BENCHMARK (BM_Peer)->ArgsProduct ({ { clean, highGain, defaults }, { 0, 1 } });
BENCHMARK (BM_Model)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { clean, highGain, defaults } });
BENCHMARK (BM_Rack)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { clean, highGain, defaults }, { 0 } });
BENCHMARK (BM_Rack)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { highGain }, { 1 } });
