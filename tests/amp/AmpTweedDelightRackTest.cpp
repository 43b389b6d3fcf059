// "57 Tweed" and "65 Delight" inside the rack on a stand-in audio thread:
// knobs, the bright switch and the selected model change while the models
// really process, and the audio thread touches no heap.

#include "amp/KSGuitarAmpModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST (TweedDelightRack, ProcessingAllocatesNothingWhileKnobsBrightAndModelsChange)
{
    KSGuitarAmpModule m;
    m.prepare (48000.0f);
    std::atomic<bool> stop { false };
    constexpr int numBlocks = 400;
    // Their knob rows, and the bright switch as row -1.
    const int rows[] = { 204, 205, 206, 217, 218, 219, 220, 224, -1 };

    // The dispatcher's side: a steady stream of both models' knobs.
    std::thread parameters ([&] {
        uint32_t r = 4242u;
        while (! stop.load())
        {
            r = r * 1664525u + 1013904223u;
            const int row = rows[(r >> 8) % std::size (rows)];
            const float v = (float) ((r >> 16) % 13);
            if (row < 0)
                m.set65DeluxBright (((r >> 20) & 1) != 0);
            else
                m.setStageValue (row, v);
            std::this_thread::yield();
        }
    });

    size_t heapCalls = 1;
    int nonFinite = 0;
    float peak[2] = {};
    runOnAudioThread ([&] {
        std::vector<float> left (512), right (512);
        AllocationCounter counter;
        for (int b = 0; b < numBlocks; ++b)
        {
            if (b == 0)
                m.setEnabled (true);
            // Each model plays for a while, the other one taking over in between.
            if (b % 100 == 0)
                m.selectAmp (KSGuitarAmpModule::tweed57);
            if (b % 100 == 50)
                m.selectAmp (KSGuitarAmpModule::delux65);
            if (b % 17 == 0)
                m.set65DeluxBright (b % 34 == 0);
            m.setStageValue (b % 2 == 0 ? 205 : 217, (float) (b % 12));
            for (int i = 0; i < 512; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.4f * std::sin (0.05f * (float) (b * 512 + i));
            AudioBlockPair block { left.data(), right.data() };
            m.processStereo (512, block);
            for (int i = 0; i < 512; ++i)
            {
                if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                    ++nonFinite;
                else if (b % 50 > 25) // past the switch: the selected model alone
                    peak[(b / 50) % 2] = std::max (peak[(b / 50) % 2], std::abs (left[(size_t) i]));
            }
        }
        heapCalls = counter.heapCalls();
    });
    stop = true;
    parameters.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (nonFinite, 0);
    EXPECT_GT (peak[0], 0.001f) << "57 Tweed sounds";
    EXPECT_GT (peak[1], 0.001f) << "65 Delight sounds";
    EXPECT_GT (m.getModel (KSGuitarAmpModule::tweed57).getProcessCount(), 0);
    EXPECT_GT (m.getModel (KSGuitarAmpModule::delux65).getProcessCount(), 0);
}
