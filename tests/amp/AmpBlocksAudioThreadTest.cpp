// Knob-bound stages on a thread standing in for the host's audio thread:
// knob changes arrive through the amp command queue from another thread and
// are applied between chunks, while bound filters, gain wraps, the master
// knob and an oversampled stage process real signal. Nothing may allocate
// or free there, and no half-made design may reach the output.

#include "amp/KSAmpCommandMailbox.h"
#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGainWrap.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/MetalTrebleModuleBases.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    // A small channel built the way the amp models build theirs.
    struct BoundChain : GAMP_MESATRIPLE::Ch2ModuleBase
    {
        enum Knob
        {
            bassKnob,
            middleKnob,
            trebleKnob,
            presenceKnob,
            gainKnob,
            masterKnob,
            numKnobs
        };

        SingleValueControl gain { 5 };
        KSAmpFilter highPass, lowShelf, mid, highShelf, lowPass, presencePeak;
        KSAmpGainWrap drive { &gain, ControlCurve::makeCurve ({ 10, 5, 0 }, { 30, 10, -20 }) };
        KSOverSamplingProcessor oversampled { &presencePeak };
        MasterControl master { ControlCurve::makeCurve ({ 10, 5, 0 }, { 0, -10, -60 }), 5 };
        KSAmpCommandMailbox<numKnobs> commands;

        BoundChain()
        {
            const auto tone = ControlCurve::makeCurve ({ 10, 5, 0 }, { 12, 0, -12 });
            highPass.initHighPass (44100, 80, 0.7f, 2);
            lowShelf.initLowShelf (44100, 120, 0.7f, 0);
            mid.initPeak (44100, 700, 0.8f, 0);
            highShelf.initHighShelf (44100, 3000, 0.7f, 0);
            lowPass.initLowPass (44100, 6000, 0.7f, 4);
            presencePeak.initPeak (176400, 4000, 1.0f, 0);

            highPass.bindFrequency (&bass, ControlCurve::makeCurve ({ 10, 5, 0 }, { 40, 80, 200 }));
            lowShelf.bindGain (&bass, tone);
            mid.bindGain (&middle, tone);
            mid.bindQ (&middle, ControlCurve::makeCurve ({ 10, 5, 0 }, { 2, 0.8f, 0.1f }));
            highShelf.bindGain (&treble, tone);
            lowPass.bindFrequency (&treble, ControlCurve::makeCurve ({ 10, 5, 0 }, { 12000, 6000, 2500 }));
            presencePeak.bindGain (&presence, tone);
            presencePeak.bindFrequency (&presence, ControlCurve::makeCurve ({ 10, 5, 0 }, { 6000, 4000, 2000 }));

            for (AmpProcessor* s : std::initializer_list<AmpProcessor*> { &highPass, &lowShelf, &drive, &mid, &highShelf,
                                                                         &oversampled, &lowPass, &master })
                addChild (s);
        }

        SingleValueControl& knob (int k)
        {
            SingleValueControl* knobs[numKnobs] = { &bass, &middle, &treble, &presence, &gain, &master };
            return *knobs[k];
        }

        // The owner's chunk boundary: what was posted is applied here.
        void processChunk (int n, AudioBlockPair& block)
        {
            commands.drain ([this] (int target, float value) { knob (target).setValue (value); });
            processStereo (n, block);
        }
    };
}

TEST (AmpBlocksAudioThread, KnobChangesFromAnotherThreadAllocateNothingAndStayFinite)
{
    BoundChain chain;
    chain.setSampleRate (48000);
    constexpr int blockSize = 512, minBlocks = 400, numPosts = 20000;
    std::vector<float> left (blockSize), right (blockSize);
    std::atomic<bool> dispatcherDone { false };
    std::atomic<int> posts { 0 };

    std::thread dispatcher ([&] {
        uint32_t state = 12345;
        for (int p = 0; p < numPosts; ++p)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            chain.commands.post ((int) (state % BoundChain::numKnobs), (float) ((state >> 8) % 1001) / 100.0f);
            posts.fetch_add (1);
            std::this_thread::yield();
        }
        dispatcherDone.store (true);
    });

    size_t heapCalls = 1;
    bool finite = true;
    double energy = 0.0;
    runOnAudioThread ([&] {
        // Processing spans the dispatcher's whole run, so every change
        // arrives while blocks are being processed.
        while (posts.load() == 0)
            std::this_thread::yield();
        AllocationCounter counter;
        double phase = 0.0;
        for (int b = 0; b < minBlocks || ! dispatcherDone.load(); ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = right[(size_t) i] = (float) (0.3 * std::sin (phase));
                phase += 0.0731;
            }
            AudioBlockPair block { left.data(), right.data() };
            chain.processChunk (blockSize, block);
            for (int i = 0; i < blockSize; ++i)
            {
                finite = finite && std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]);
                energy += (double) left[(size_t) i] * left[(size_t) i];
            }
        }
        heapCalls = counter.heapCalls();
    });
    dispatcher.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (finite);
    EXPECT_GT (energy, 0.0);
}
