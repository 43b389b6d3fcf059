#pragma once

// Timing our effects and their peers in one process on one thread: each
// contender plays a run of 512-frame blocks in turn, for several rounds, and
// keeps its least thread CPU time per second of 48 kHz audio (a round that a
// busy machine slowed down counts for nothing). Counters are ms of CPU per
// second of audio, and ratios against a named contender.
#include "bench/BenchBlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(ZUNO_HAVE_LILV)
 #include "bench/Lv2PeerHost.h"
#endif

namespace PeerRounds
{
    using namespace BenchBlock;

    constexpr int rounds = 7;
    constexpr int blocksPerRound = 200; // 2.1 s of audio

    struct Contender
    {
        std::string name;
        std::function<void()> block; // one 512-frame stereo block
        double best = std::numeric_limits<double>::infinity();
    };

    // Warms every contender up, then times the rounds.
    inline void run (std::vector<Contender>& contenders, int numRounds = rounds, int blocks = blocksPerRound)
    {
        for (auto& c : contenders)
            for (int i = 0; i < 20; ++i)
                c.block();
        for (int r = 0; r < numRounds; ++r)
            for (auto& c : contenders)
            {
                const double start = threadSeconds();
                for (int i = 0; i < blocks; ++i)
                    c.block();
                const double msPerSecond = 1000.0 * (threadSeconds() - start) / (blocks * blockSeconds);
                c.best = std::min (c.best, msPerSecond);
            }
    }

    // One benchmark iteration that runs the rounds; counters "<name>_ms" for
    // each contender and "<name>_x_<reference>" for the ratios asked for.
    inline void report (benchmark::State& state, std::vector<Contender>& contenders,
                        const std::vector<std::pair<std::string, std::string>>& ratios)
    {
        for (auto _ : state)
        {
            run (contenders);
            state.SetIterationTime (contenders.front().best * 1.0e-3 * blockSeconds); // its block
        }
        auto find = [&] (const std::string& name) -> const Contender* {
            for (const auto& c : contenders)
                if (c.name == name)
                    return &c;
            return nullptr;
        };
        for (const auto& c : contenders)
            state.counters[c.name + "_ms"] = c.best;
        for (const auto& [ours, reference] : ratios)
        {
            const auto *a = find (ours), *b = find (reference);
            if (a != nullptr && b != nullptr && b->best > 0.0)
                state.counters[ours + "_x_" + reference] = a->best / b->best;
        }
    }

#if defined(ZUNO_HAVE_LILV)
    // An LV2 peer on a stereo block: a stereo plug-in, or two instances of a
    // mono one. Null, with the reason, when it is not installed or will not load.
    class Peer
    {
    public:
        static std::unique_ptr<Peer> load (const std::string& uri, std::string& why)
        {
            auto first = Lv2PeerHost::loadMonoOrStereo (uri, rate, blockSize, why);
            if (first == nullptr)
                return nullptr;
            std::unique_ptr<Lv2PeerHost> second;
            if (first->audioChannels() == 1
                && (second = Lv2PeerHost::loadMonoOrStereo (uri, rate, blockSize, why)) == nullptr)
                return nullptr;
            return std::unique_ptr<Peer> (new Peer (std::move (first), std::move (second)));
        }

        // By port symbol, on both instances of a mono pair.
        bool setControl (const std::string& symbol, float value)
        {
            const bool set = left->setControl (symbol, value);
            if (right != nullptr)
                right->setControl (symbol, value);
            return set;
        }

        void settle()
        {
            left->settle (blockSize);
            if (right != nullptr)
                right->settle (blockSize);
        }

        void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight)
        {
            left->run (inLeft, inRight, outLeft, outRight, blockSize);
            if (right != nullptr)
                right->run (inRight, inRight, outRight, outRight, blockSize);
        }

        bool isMonoPair() const noexcept { return right != nullptr; }

    private:
        Peer (std::unique_ptr<Lv2PeerHost> l, std::unique_ptr<Lv2PeerHost> r)
            : left (std::move (l)), right (std::move (r))
        {}
        std::unique_ptr<Lv2PeerHost> left, right;
    };

    // A peer as a contender with a block and outputs of its own. A peer that
    // does not load is left out; `notes` then says why, and names the peers
    // that run as a pair of mono instances.
    inline void addPeer (std::vector<Contender>& contenders, const std::string& name, const std::string& uri,
                         const std::function<void (Peer&)>& setUp, std::string& notes)
    {
        std::string why;
        std::shared_ptr<Peer> peer = Peer::load (uri, why);
        if (peer == nullptr || peer->isMonoPair())
            notes += (notes.empty() ? "" : "; ") + (peer == nullptr ? why : name + ": two mono instances");
        if (peer == nullptr)
            return;
        setUp (*peer);
        peer->settle();
        auto block = std::make_shared<Block>();
        auto out = std::make_shared<std::vector<float>> (2 * blockSize);
        contenders.push_back ({ name, [peer, block, out] {
                                   peer->process (block->source[0].data(), block->source[1].data(), out->data(),
                                                  out->data() + blockSize);
                                   benchmark::DoNotOptimize (out->data());
                               } });
    }
#endif
}
