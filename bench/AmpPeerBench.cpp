// Each amp model and the rack against guitarix's amplifier (Debian's
// guitarix-lv2, "gx_amp_stereo", hosted here through lilv with a worker):
// per 512-frame stereo block at 48 kHz, the same signal, in two settings
// classes: clean (gain knobs low) and high gain (the models as the listening
// tests play them loud; guitarix with its pre-gain, drive and distortion up).
// The peer runs first, as the floor of the run; each of ours reports
// "x_peer", its time over the peer's in the same class. The models are set
// against the peer without its cabinet, the rack (mic 1 on its cabinet)
// against the peer with its cabinet. Without lilv or the plug-in this
// benchmark is not built, or reports the peer as missing.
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
        highGain = 1
    };

    // Seconds per block of the peer, by settings class and cabinet; measured first.
    double peerSeconds[2][2] = {};

    void BM_Peer (benchmark::State& state)
    {
        const auto settings = (Settings) state.range (0);
        const bool cabinet = state.range (1) != 0;
        std::string why;
        auto peer = Lv2PeerHost::load (peerUri, rate, blockSize, why);
        if (peer == nullptr)
        {
            state.SkipWithError (why.c_str());
            return;
        }
        peer->setControl ("PreGain", settings == highGain ? 20.0f : 0.0f);
        peer->setControl ("Drive", settings == highGain ? 1.0f : 0.01f);
        peer->setControl ("Distortion", settings == highGain ? 100.0f : 1.0f);
        peer->setControl ("HIGHGAIN", settings == highGain ? 1.0f : 0.0f);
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
            state.SkipWithError ("the peer gave no sound");
            return;
        }
        double cpu = 0.0;
        LoopClock clock;
        for (auto _ : state)
        {
            const double start = threadSeconds();
            peer->run (b.source[0].data(), b.source[1].data(), outL.data(), outR.data(), blockSize);
            cpu += threadSeconds() - start;
            benchmark::DoNotOptimize (outL.data());
        }
        setRealTimeFactor (state, clock);
        if (state.iterations() > 0)
            peerSeconds[settings][cabinet ? 1 : 0] = cpu / (double) state.iterations();
        state.SetLabel (std::string ("floor: guitarix gx_amp_stereo, ") + (settings == highGain ? "high gain" : "clean")
                        + (cabinet ? ", cabinet" : ", no cabinet"));
    }

    void report (benchmark::State& state, double cpu, Settings settings, bool cabinet)
    {
        const double peer = peerSeconds[settings][cabinet ? 1 : 0];
        if (state.iterations() > 0 && peer > 0.0)
            state.counters["x_peer"] = cpu / (double) state.iterations() / peer;
    }

    // Times blocks of the processor on this thread, against the peer's floor.
    template <typename Processor>
    void timeBlocks (benchmark::State& state, Processor& processor, Block& b, Settings settings, bool cabinet)
    {
        double cpu = 0.0;
        LoopClock clock;
        for (auto _ : state)
        {
            b.refill();
            AudioBlockPair block { b.left.data(), b.right.data() };
            const double start = threadSeconds();
            processor.processStereo (blockSize, block);
            cpu += threadSeconds() - start;
            benchmark::DoNotOptimize (b.left.data());
        }
        setRealTimeFactor (state, clock);
        report (state, cpu, settings, cabinet);
    }

    void BM_Model (benchmark::State& state)
    {
        const auto& setup = AmpListening::models()[(size_t) state.range (0)];
        const auto settings = (Settings) state.range (1);
        auto model = setup.make();
        (settings == highGain ? setup.loud : setup.clean) (*model);
        model->setSampleRate ((float) rate);
        Block b;
        for (int i = 0; i < 50; ++i) // past the ramps and crossfades the set-up started
        {
            b.refill();
            AudioBlockPair block { b.left.data(), b.right.data() };
            model->processStereo (blockSize, block);
        }
        timeBlocks (state, *model, b, settings, false);
        state.SetLabel (std::string (setup.name) + (settings == highGain ? ", high gain" : ", clean"));
    }

    void BM_Rack (benchmark::State& state)
    {
        const int index = (int) state.range (0);
        const auto settings = (Settings) state.range (1);
        auto rack = std::make_unique<KSGuitarAmpModule>();
        rack->prepare ((float) rate);
        rack->setEnabled (true);
        rack->selectAmp (index);
        const auto& setup = AmpListening::models()[(size_t) index];
        if (setup.name == std::string ("Mesa Double"))
            static_cast<KSGuitarAmpDouble&> (rack->getModel (index)).getTables().waitUntilDone (15 * 60 * 1000);
        (settings == highGain ? setup.loud : setup.clean) (rack->getModel (index));
        Block b;
        // Until the cabinet has loaded and the rack's fades are over.
        for (int i = 0; i < 400; ++i)
        {
            b.refill();
            AudioBlockPair block { b.left.data(), b.right.data() };
            rack->processStereo (blockSize, block);
            if (i % 20 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        timeBlocks (state, *rack, b, settings, true);
        state.SetLabel (std::string ("the rack with ") + setup.name
                        + (settings == highGain ? ", high gain" : ", clean"));
    }
}

BENCHMARK (BM_Peer)->ArgsProduct ({ { clean, highGain }, { 0, 1 } });
BENCHMARK (BM_Model)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { clean, highGain } });
BENCHMARK (BM_Rack)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { clean, highGain } });
