// Click-free switching between alternative nodes, with marker stages that
// overwrite the signal with their own value, so every output sample says
// which node (or which mix) made it.

#include "amp/SwitchableNodes.h"
#include "tests/amp/AmpTestStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using AmpTestStages::Marker;

namespace
{
    struct Rig
    {
        Rig()
        {
            for (int i = 0; i < 3; ++i)
            {
                markers.push_back (std::make_unique<Marker> ("n" + std::to_string (i), (float) (i + 1), true));
                markers.back()->currentBlock = &block;
            }
            nodes.setNodes ({ markers[0].get(), markers[1].get(), markers[2].get() });
        }

        // n samples in blocks of blockSize; `before` runs ahead of each block.
        std::vector<float> run (int n, int blockSize, const std::function<void (int sample)>& before = {})
        {
            std::vector<float> out, l ((size_t) blockSize), r ((size_t) blockSize);
            for (int done = 0; done < n; done += blockSize)
            {
                if (before)
                    before (done);
                const int k = std::min (blockSize, n - done);
                std::fill (l.begin(), l.end(), 0.0f);
                AudioBlockPair pair { l.data(), r.data() };
                nodes.processStereo (k, pair);
                out.insert (out.end(), l.begin(), l.begin() + k);
                ++block;
            }
            return out;
        }

        Marker& node (int i) { return *markers[(size_t) i]; }

        // Plays `index` for a sample, so later choices switch.
        void start (int index)
        {
            nodes.selectNode (index);
            run (1, 1);
            block = 0;
        }

        std::vector<std::unique_ptr<Marker>> markers;
        SwitchableNodes nodes;
        int block = 0;
    };

    // From node value a to node value b: the delay, then the linear crossfade.
    float expectedSwitch (int sample, float a, float b)
    {
        if (sample < 4410)
            return a;
        if (sample < 8820)
            return a + (b - a) * (float) (sample - 4410) / 4409.0f;
        return b;
    }
}

TEST (SwitchableNodes, FirstSelectionPlaysAtOnceWithoutAnyReset)
{
    Rig rig;
    const auto out = rig.run (600, 512, [&] (int s) { if (s == 0) rig.nodes.selectNode (1); });
    for (float v : out)
        ASSERT_EQ (v, 2.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (rig.node (i).resets, 0);
    EXPECT_EQ (rig.node (0).processCalls, 0) << "unselected nodes cost nothing";
}

// A model given its settings before it ever plays starts in them: nothing
// of a switch would be heard, and its first block would run two nodes.
TEST (SwitchableNodes, ChoicesBeforeTheFirstBlockPlayAtOnce)
{
    Rig rig;
    rig.nodes.selectNode (0);
    rig.nodes.selectNode (2);
    EXPECT_FALSE (rig.nodes.isSwitching());
    const auto out = rig.run (512, 512);
    EXPECT_EQ (out.front(), 3.0f);
    EXPECT_EQ (rig.node (0).processCalls, 0);
    rig.nodes.selectNode (1);
    EXPECT_TRUE (rig.nodes.isSwitching()) << "once it has played, a choice switches";
}

TEST (SwitchableNodes, SwitchDelaysCrossfadesAndResetsTheOldNodeOnceAtEveryBlockSize)
{
    for (int blockSize : { 512, 1, 64, 333, 490 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig;
        rig.start (0);
        rig.run (1000, blockSize);
        rig.block = 0;

        const auto out = rig.run (12000, blockSize, [&] (int s) { if (s == 0) rig.nodes.selectNode (2); });
        for (int i = 0; i < 12000; ++i)
            ASSERT_NEAR (out[(size_t) i], expectedSwitch (i, 1.0f, 3.0f), 2.0e-6f) << i;

        // Reset once, at the end of the first block that begins after the crossfade.
        ASSERT_EQ (rig.node (0).resets, 1);
        const int firstIdleBlock = (8820 + blockSize - 1) / blockSize;
        EXPECT_EQ (rig.node (0).resetAtBlock[0], firstIdleBlock);
        EXPECT_EQ (rig.node (2).resets, 0);
        EXPECT_EQ (rig.node (1).processCalls, 0);
        // The incoming node's first run leaves out the start of the block: a
        // cold node's first touch then does not come on top of a whole block.
        ASSERT_FALSE (rig.node (2).chunkSizes.empty());
        EXPECT_EQ (rig.node (2).chunkSizes[0], std::max (1, blockSize - AudioNodeSwitcher::shortRunSkipLimit));
    }
}

// A node with tables to read ahead runs short while it reads, a slice per
// block from the start, in proportion to the block's length; a node chosen in
// its place during the warm-up reads from the start again. What is heard is
// the plain switch.
TEST (SwitchableNodes, ANodeReadingAheadRunsShortUntilItsLastSlice)
{
    struct Primer : Marker
    {
        Primer (float mark, int numSlices) : Marker ("primer", mark, true), slices (numSlices) {}
        bool prime (size_t& cursor, size_t bytes) noexcept override
        {
            cursors.push_back (cursor);
            cursor += bytes;
            return (int) cursors.size() < slices;
        }
        int slices;
        std::vector<size_t> cursors;
    };
    struct Case
    {
        int blockSize;
        size_t slice;
    };
    constexpr size_t per64 = AudioNodeSwitcher::primeBytesPer64Frames;
    for (const auto& c : { Case{ 64, per64 }, Case{ 512, 8 * per64 }, Case{ 16, per64 } })
    {
        SCOPED_TRACE (c.blockSize);
        const int n = c.blockSize;
        Rig rig;
        Primer first (3.0f, 4), second (3.0f, 3);
        SwitchableNodes nodes ({ rig.markers[0].get(), &first, &second });
        nodes.selectNode (0);
        std::vector<float> out, l ((size_t) n), r ((size_t) n);
        for (int s = 0; s < 12000 + 2 * n; s += n)
        {
            if (s == n)
                nodes.selectNode (1);
            if (s == 2 * n)
                nodes.selectNode (2); // while the first still reads
            std::fill (l.begin(), l.end(), 0.0f);
            AudioBlockPair pair{ l.data(), r.data() };
            nodes.processStereo (n, pair);
            if (s >= 2 * n)
                out.insert (out.end(), l.begin(), l.end());
        }
        EXPECT_EQ (first.cursors, (std::vector<size_t>{ 0 }));
        EXPECT_EQ (second.cursors, (std::vector<size_t>{ 0, c.slice, 2 * c.slice }));
        ASSERT_GE (second.chunkSizes.size(), 5u);
        EXPECT_EQ (second.chunkSizes[0], 1);
        EXPECT_EQ (second.chunkSizes[2], 1) << "short while it reads, the last slice included";
        EXPECT_EQ (second.chunkSizes[3], n);
        for (int i = 0; i < 12000; ++i)
            ASSERT_NEAR (out[(size_t) i], expectedSwitch (i, 1.0f, 3.0f), 2.0e-6f) << i;
    }
}

TEST (SwitchableNodes, TheSamplesAFirstRunLeavesOutAreNeverFadedIn)
{
    // At 200 Hz the delay and the crossfade are 20 samples each, shorter
    // than what a first run may leave out; the markers overwrite a silent
    // input, so a skipped sample faded in would pull the mix below 1.
    Rig rig;
    rig.nodes.setSampleRate (200.0f);
    rig.start (0);
    const auto out = rig.run (128, 64, [&] (int s) { if (s == 0) rig.nodes.selectNode (2); });
    for (int i = 0; i < 128; ++i)
        ASSERT_GE (out[(size_t) i], 1.0f) << i;
    EXPECT_EQ (out[19], 1.0f);
    EXPECT_EQ (out[127], 3.0f);
}

TEST (SwitchableNodes, WithBlocksOf512TheFadeStarts314SamplesIntoTheNinthBlock)
{
    Rig rig;
    rig.start (0);
    rig.nodes.selectNode (1);
    const auto out = rig.run (9 * 512, 512);
    EXPECT_EQ (out[8 * 512 + 313], 1.0f);
    EXPECT_EQ (out[8 * 512 + 314], 1.0f) << "the first crossfade sample is still all old node";
    EXPECT_NEAR (out[8 * 512 + 315], 1.0f + 1.0f / 4409.0f, 1.0e-6f);
}

// The largest step between neighbouring samples: a crossfade of 4410 samples
// between marker values at most 2 apart moves by 2/4409 per sample.
float largestStep (const std::vector<float>& out)
{
    float largest = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largest = std::max (largest, std::abs (out[i] - out[i - 1]));
    return largest;
}

TEST (SwitchableNodes, AChoiceDuringTheWarmUpReplacesTheUnheardNode)
{
    Rig rig;
    rig.start (0);
    const auto out = rig.run (16000, 64, [&] (int s) {
        if (s == 0)
            rig.nodes.selectNode (1);
        if (s == 2048)
            rig.nodes.selectNode (2); // node 1 was never heard
    });

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out[(size_t) i], 1.0f) << i;
    // Node 2 warms up from its choice on; the fade is from node 0, still playing.
    for (int i = 2048; i < 16000; ++i)
        ASSERT_NEAR (out[(size_t) i], expectedSwitch (i - 2048, 1.0f, 3.0f), 2.0e-6f) << i;

    EXPECT_EQ (rig.node (1).resets, 1) << "the dropped node";
    EXPECT_EQ (rig.node (0).resets, 1) << "the node left behind";
    EXPECT_EQ (rig.node (2).resets, 0);
    const int firstIdleBlock = (2048 + 8820 + 63) / 64;
    EXPECT_EQ (rig.node (0).resetAtBlock[0], firstIdleBlock);
    EXPECT_EQ (rig.node (1).resetAtBlock[0], firstIdleBlock);
}

// Scrolling through models: a choice half-way through a crossfade starts
// from what is heard. The running crossfade goes on to its end while the new
// node warms up, then the next one starts; no sample jumps.
TEST (SwitchableNodes, AChoiceDuringTheCrossfadeStartsFromTheMixHeard)
{
    constexpr int midFade = 4410 + 2205;
    for (int blockSize : { 64, 512, 333 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig;
        rig.start (0);
        int choiceAt = -1;
        const auto out = rig.run (20000, blockSize, [&] (int s) {
            if (s == 0)
                rig.nodes.selectNode (1);
            if (choiceAt < 0 && s >= midFade)
            {
                choiceAt = s;
                rig.nodes.selectNode (2);
            }
        });

        EXPECT_LE (largestStep (out), 2.0f / 4409.0f + 1.0e-6f);
        for (int i = 0; i < 8820; ++i)
            ASSERT_NEAR (out[(size_t) i], expectedSwitch (i, 1.0f, 2.0f), 2.0e-6f) << i;
        for (int i = 8820; i < 20000; ++i)
            ASSERT_NEAR (out[(size_t) i], expectedSwitch (i - choiceAt, 2.0f, 3.0f), 2.0e-6f) << i;

        EXPECT_EQ (rig.node (0).resets, 1) << "faded out by the first crossfade";
        EXPECT_EQ (rig.node (1).resets, 1) << "faded out by the second";
        EXPECT_EQ (rig.node (2).resets, 0);
    }
}

TEST (SwitchableNodes, ChoosingTheNodeBeingFadedOutTurnsTheCrossfadeRound)
{
    Rig rig;
    rig.start (0);
    constexpr int turnAt = 4416 + 1024; // a block boundary a quarter into the crossfade
    const auto out = rig.run (12000, 64, [&] (int s) {
        if (s == 0)
            rig.nodes.selectNode (2);
        if (s == turnAt)
            rig.nodes.selectNode (0);
    });
    EXPECT_LE (largestStep (out), 2.0f / 4409.0f + 1.0e-6f);
    EXPECT_EQ (out.back(), 1.0f);
    // Back down along the same line, with no warm-up in between.
    const float turned = out[turnAt - 1];
    EXPECT_NEAR (turned, expectedSwitch (turnAt - 1, 1.0f, 3.0f), 1.0e-5f);
    EXPECT_NEAR (out[turnAt + 1023], turned - 2.0f * 1024.0f / 4409.0f, 1.0e-3f);
    EXPECT_EQ (rig.node (0).resets, 0) << "it plays";
    EXPECT_EQ (rig.node (2).resets, 1);
}

// A node whose settings glide for a while once it runs (a knob moved while it
// was not heard): the switch warms it up until the glide is over and the
// delay again after it (its stages settle after a glide as after a start),
// at most a second.
TEST (SwitchableNodes, TheWarmUpLastsUntilTheIncomingNodeStopsGliding)
{
    struct GlidingMarker : Marker
    {
        GlidingMarker (int samples) : Marker ("glider", 5.0f, true), glide (samples) {}
        void processStereo (int n, AudioBlockPair& block) override
        {
            Marker::processStereo (n, block);
            ran += n;
        }
        bool isGliding() const override { return ran < glide; }
        int glide, ran = 0;
    };
    // The crossfade starts the delay (4410 samples) after the block in which
    // the glide ends; the glider runs one sample in its first block, 64 in
    // each after it.
    for (const auto& [glide, fadeFrom] : { std::pair { 8820, 8832 + 4410 }, std::pair { 100000, 44160 } })
    {
        SCOPED_TRACE (glide);
        Rig rig;
        GlidingMarker glider (glide);
        SwitchableNodes nodes ({ rig.markers[0].get(), &glider });
        nodes.selectNode (0);
        std::vector<float> out, l (64), r (64);
        for (int s = 0; s < 60000; s += 64)
        {
            if (s == 64)
                nodes.selectNode (1);
            AudioBlockPair pair { l.data(), r.data() };
            nodes.processStereo (64, pair);
            out.insert (out.end(), l.begin(), l.end());
        }
        // Still the old node until the glide is over (or the longest warm-up).
        EXPECT_EQ (out[(size_t) (64 + fadeFrom - 1)], 1.0f);
        EXPECT_GT (out[(size_t) (64 + fadeFrom + 1)], 1.0f);
        EXPECT_EQ (out.back(), 5.0f);
    }
}

TEST (SwitchableNodes, ReselectingTheOutgoingNodeNeverResetsWhatPlays)
{
    Rig rig;
    rig.start (0);
    rig.run (10000, 128, [&] (int s) {
        if (s == 0)
            rig.nodes.selectNode (1);
        if (s == 1024)
            rig.nodes.selectNode (0);
    });
    EXPECT_EQ (rig.nodes.getCurrent(), 0);
    EXPECT_EQ (rig.node (0).resets, 0);
    EXPECT_EQ (rig.node (1).resets, 1);
}

TEST (SwitchableNodes, OutOfRangeOrRepeatedSelectionsChangeNothing)
{
    Rig rig;
    rig.nodes.selectNode (1);
    for (int index : { 3, -1, 99, 1 })
    {
        rig.nodes.selectNode (index);
        EXPECT_EQ (rig.nodes.getCurrent(), 1) << index;
        EXPECT_FALSE (rig.nodes.isSwitching()) << index;
    }
    const auto out = rig.run (1024, 512);
    EXPECT_EQ (out.back(), 2.0f);
}

TEST (SwitchableNodes, ResetDuringASwitchClearsEveryNodeAndTheSwitchGoesOn)
{
    Rig rig;
    rig.start (0);
    rig.nodes.selectNode (2);
    rig.run (2000, 500);
    rig.nodes.reset();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (rig.node (i).resets, 1);
    EXPECT_TRUE (rig.nodes.isSwitching());
    const auto out = rig.run (8000, 500);
    EXPECT_EQ (out.back(), 3.0f);
}

TEST (SwitchableNodes, DelayAndFadeFollowTheRate)
{
    Rig rig;
    rig.nodes.setSampleRate (48000.0f);
    EXPECT_EQ (rig.nodes.getSwitcher().getDelaySamples(), 4800);
    EXPECT_EQ (rig.nodes.getSwitcher().getFade().length, 4800);
    EXPECT_EQ (rig.node (2).getSampleRate(), 48000.0f) << "unselected nodes too";
}

// A rate change between runs while a switch is in its delay (the host
// prepares again mid-switch): the delay keeps its place in proportion and
// every block stays inside its own buffers, whatever the new rate.
TEST (SwitchableNodes, ARateChangeDuringTheDelayKeepsTheSwitchInsideItsBlocks)
{
    for (const auto& [from, to, before] : { std::tuple { 48000.0f, 44100.0f, 4600 }, std::tuple { 48000.0f, 22050.0f, 4000 },
                                           std::tuple { 44100.0f, 48000.0f, 4400 } })
    {
        SCOPED_TRACE (std::to_string (from) + " to " + std::to_string (to));
        Rig rig;
        rig.nodes.setSampleRate (from);
        rig.start (0);
        rig.nodes.selectNode (2);
        rig.run (before, 100);
        ASSERT_TRUE (rig.nodes.getSwitcher().isDelaying());
        rig.nodes.setSampleRate (to);
        EXPECT_TRUE (rig.nodes.getSwitcher().isDelaying());

        // Blocks with guard zones on both sides, which must stay untouched.
        constexpr int guard = 1024, n = 333;
        std::vector<float> left (guard + n + guard, 7.0f), right (left.size(), 7.0f);
        for (int b = 0; b < 60; ++b)
        {
            std::fill (left.begin() + guard, left.begin() + guard + n, 0.0f);
            AudioBlockPair pair { left.data() + guard, right.data() + guard };
            rig.nodes.processStereo (n, pair);
            for (int i = 0; i < guard; ++i)
            {
                ASSERT_EQ (left[(size_t) i], 7.0f) << "block " << b << " wrote before its start";
                ASSERT_EQ (left[(size_t) (guard + n + i)], 7.0f) << "block " << b << " wrote past its end";
                ASSERT_EQ (right[(size_t) i], 7.0f) << "block " << b << " wrote before its start";
            }
            ++rig.block;
        }
        EXPECT_FALSE (rig.nodes.isSwitching());
        EXPECT_EQ (left[(size_t) guard + n - 1], 3.0f);
    }
}
