// The rack on a thread standing in for the host's audio thread, with real
// processing (three convolution engines, all four channels, model switches,
// the module switched off and on, cabinet, microphone and DI changes) while
// a second thread posts a stream of the dispatcher's calls, and rate changes
// prepared between runs. Built twice: with the allocation counter, and once
// more under the thread sanitizer (without the counter, whose hooks would
// fight the sanitizer's).

#include "amp/KSGuitarAmpModule.h"

#if ! ZUNO_AMP_TSAN
 #include "tests/support/AllocationCounter.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
    void onAudioThread (const std::function<void()>& fn)
    {
#if ZUNO_AMP_TSAN
        std::thread audio (fn);
        audio.join();
#else
        runOnAudioThread (fn);
#endif
    }

    struct HeapScope
    {
#if ZUNO_AMP_TSAN
        size_t calls() const { return 0; }
#else
        AllocationCounter counter;
        size_t calls() const { return counter.heapCalls(); }
#endif
    };

    // A small deterministic generator, so every run posts the same stream.
    struct Sequence
    {
        uint32_t state;
        uint32_t next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        }
    };

    // One of the dispatcher's amp calls, picked by r.
    void postOneCall (KSGuitarAmpModule& m, uint32_t r)
    {
        const int v = (int) (r >> 8);
        switch (r % 12)
        {
            case 0: m.selectAmp (v % 7); break;
            case 1: m.setCabinet (v % 8); break;
            case 2: m.setMicrophone (v % 2, v % 8); break;
            case 3: m.setPan ((v % 4) - 1, (float) (v % 201 - 100)); break;
            case 4: m.setGain ((v % 5) - 1, (float) (v % 200) / 100.0f); break;
            case 5: m.setInverted (v % 4, (v & 1) != 0); break;
            case 6: m.setDiDelayMs ((float) (v % 51) / 10.0f); break;
            case 7: m.setPedalOn ((v & 1) != 0); break;
            case 8: m.selectPedal (v % 4); break;
            case 9: m.setModelParameter (v % 7, v % 32, (float) (v % 11)); break;
            case 10: m.setPedalKnob (v % 4, v % 4, (float) (v % 11)); break;
            default: m.setStageValue (204 + v % 83, (float) (v % 11)); break;
        }
    }
}

TEST (AmpAudioThread, ProcessingAllocatesNothingAndRunsNoStaleNodeWhileTheDispatcherPosts)
{
    KSGuitarAmpModule m;
    std::atomic<bool> audioDone { false };
    std::atomic<int> posts { 0 };

    std::thread dispatcher ([&] {
        Sequence seq { 12345u };
        while (! audioDone.load())
        {
            postOneCall (m, seq.next());
            ++posts;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Engine sub-blocks: never above 512, so each block is one chunk and takes
    // the posted calls once, before it runs.
    const int blockSizes[] = { 512, 480, 64, 7, 333 };
    for (float rate : { 44100.0f, 48000.0f, 44100.0f })
    {
        SCOPED_TRACE (rate);
        // Prepared between runs, never while the audio thread processes.
        m.prepare (rate);

        size_t heapCalls = 1;
        int staleRuns = 0, nonFinite = 0, switchBlocks = 0, fadingBlocks = 0;
        onAudioThread ([&] {
            std::vector<float> left (512), right (512);
            Sequence script { 777u };
            double phase = 0.0;
            HeapScope heap;
            for (int b = 0; b < 700; ++b)
            {
                // The audio thread's own automation: a fixed script, so every
                // kind of change happens in every run.
                if (b == 0)
                {
                    m.setEnabled (true);
                    for (int c = 0; c < KSAmpModule::numChannels; ++c)
                        m.setChannelOn (c, true);
                }
                if (b % 50 == 10)
                    m.selectAmp ((b / 50) % 7);
                if (b % 40 == 5)
                {
                    m.setCabinet ((int) (script.next() % 8));
                    m.setMicrophone (0, (int) (script.next() % 8));
                }
                if (b % 30 == 3)
                    m.setDiDelayMs ((float) (script.next() % 6));
                if (b == 300)
                    m.setEnabled (false);
                if (b == 420)
                    m.setEnabled (true);
                if (b == 500)
                    m.setChannelOn (KSAmpModule::roomChannel, false);
                if (b == 540)
                    m.setChannelOn (KSAmpModule::roomChannel, true);

                const int n = blockSizes[b % 5];
                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (phase);
                    phase += 0.0627;
                }

                std::array<int, KSGuitarAmpModule::numModels> before {};
                for (int k = 0; k < KSGuitarAmpModule::numModels; ++k)
                    before[(size_t) k] = m.getModel (k).getProcessCount();
                // A crossfade under way when a new choice arrives goes on, and
                // may end inside the block.
                const AmpProcessor* retiringBefore = m.getAmpSelector().getSwitcher().getRetiring();
                const AmpProcessor* outgoingBefore = m.getAmpSelector().getSwitcher().getOutgoing();

                AudioBlockPair block { left.data(), right.data() };
                m.processStereo (n, block);

                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                        ++nonFinite;

                // Only the selected model, and the ones a switch is leaving, may run.
                const auto& selector = m.getAmpSelector();
                const auto& switcher = selector.getSwitcher();
                for (int k = 0; k < KSGuitarAmpModule::numModels; ++k)
                {
                    const AmpProcessor* model = &m.getModel (k);
                    if (m.getModel (k).getProcessCount() != before[(size_t) k] && k != selector.getCurrent()
                        && model != switcher.getOutgoing() && model != switcher.getRetiring() && model != retiringBefore
                        && model != outgoingBefore)
                        ++staleRuns;
                }
                if (selector.isSwitching())
                    ++switchBlocks;
                if (m.isFading())
                    ++fadingBlocks;
            }
            heapCalls = heap.calls();
        });

        EXPECT_EQ (heapCalls, 0u);
        EXPECT_EQ (nonFinite, 0);
        EXPECT_EQ (staleRuns, 0);
        EXPECT_GT (switchBlocks, 0) << "models switched while counting";
        EXPECT_GT (fadingBlocks, 0) << "the module faded while counting";
    }

    audioDone = true;
    dispatcher.join();
    EXPECT_GT (posts.load(), 0);
}
