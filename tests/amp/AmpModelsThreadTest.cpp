// Pedals, "Lead 800" and a curve limiter on a thread standing in for the
// host's audio thread while a parameter thread moves knobs, switches pedals
// and renders limiter tables. Changes travel through the amp command queue
// (the tables through their hand-over) and land between blocks, so the
// output must equal that of the same changes applied between the same
// blocks on one thread, and the audio thread must not touch the heap.

#include "amp/KSAmpCommandMailbox.h"
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarPedalModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 512, numBlocks = 120;

    enum Target
    {
        leadKnob = 0, // + code
        postEQ = leadKnob + KSGuitarAmpJCM800::numKnobs,
        pedalOn,
        pedalSelect,
        pedalKnob, // + pedal * 4 + knob
        numTargets = pedalKnob + KSGuitarPedalModule::numPedals * KSGuitarPedal::numKnobs
    };

    struct Rig
    {
        KSGuitarPedalModule pedals;
        KSGuitarAmpJCM800 lead;
        CMModel limiter { -12.0f, 1.0f };
        KSAmpCommandMailbox<numTargets> commands;

        Rig() { lead.setSampleRate (48000); }

        void apply (int target, float value)
        {
            if (target < postEQ)
                lead.setParameter (target - leadKnob, value);
            else if (target == postEQ)
                lead.setStageValue (KSGuitarAmpJCM800::postEQRow, value);
            else if (target == pedalOn)
                pedals.setEnabled (value > 0.5f);
            else if (target == pedalSelect)
                pedals.selectPedal ((int) value);
            else
                pedals.setPedalKnob ((target - pedalKnob) / KSGuitarPedal::numKnobs,
                                     (target - pedalKnob) % KSGuitarPedal::numKnobs, value);
        }

        void process (int block, float* left, float* right)
        {
            commands.drain ([this] (int t, float v) { apply (t, v); });
            for (int i = 0; i < blockSize; ++i)
                left[i] = right[i] = 0.4f * std::sin (0.031f * (float) (block * blockSize + i));
            AudioBlockPair pair { left, right };
            pedals.processStereo (blockSize, pair);
            lead.processStereo (blockSize, pair);
            limiter.processStereo (blockSize, pair);
        }
    };

    // The changes made after block b: a few knob moves, a pedal switch now
    // and then, and a new limiter threshold.
    void changesAfter (int b, Rig& rig, bool throughQueue)
    {
        auto post = [&] (int target, float value) {
            if (throughQueue)
                rig.commands.post (target, value);
            else
                rig.apply (target, value);
        };
        post (leadKnob + b % KSGuitarAmpJCM800::numKnobs, (float) ((b * 7) % 11));
        post (pedalKnob + (b % 16), (float) ((b * 3) % 11));
        if (b % 10 == 0)
            post (pedalSelect, (float) ((b / 10) % 4));
        if (b % 25 == 0)
            post (pedalOn, (float) ((b / 25) % 2 == 0));
        if (b % 15 == 0)
            post (postEQ, (float) ((b / 15) % 2));
        if (b % 8 == 0)
            rig.limiter.setGainDb (-20.0f + (float) (b % 16));
    }
}

TEST (AmpModelsThreads, ChangesFromAParameterThreadSoundAsBetweenTheSameBlocks)
{
    // Reference: everything on one thread.
    std::vector<float> expected ((size_t) (numBlocks * blockSize)), scratch (blockSize);
    {
        auto rig = std::make_unique<Rig>();
        for (int b = 0; b < numBlocks; ++b)
        {
            rig->process (b, expected.data() + b * blockSize, scratch.data());
            changesAfter (b, *rig, false);
        }
    }

    auto rig = std::make_unique<Rig>();
    std::vector<float> left ((size_t) (numBlocks * blockSize)), right (blockSize);
    std::atomic<int> processed { 0 }, posted { 0 };
    std::thread parameters ([&] {
        for (int b = 0; b < numBlocks; ++b)
        {
            while (processed.load() <= b)
                std::this_thread::yield();
            changesAfter (b, *rig, true);
            posted.store (b + 1);
        }
    });

    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        for (int b = 0; b < numBlocks; ++b)
        {
            while (posted.load() < b)
                std::this_thread::yield();
            rig->process (b, left.data() + b * blockSize, right.data());
            processed.store (b + 1);
        }
        heapCalls = counter.heapCalls();
    });
    parameters.join();

    EXPECT_EQ (heapCalls, 0u);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (left[i], expected[i]) << "sample " << i;
}
