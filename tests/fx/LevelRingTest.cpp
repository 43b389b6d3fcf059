/*
 * Feeds known values through the meters' level queue and checks what comes out. A producer gathers
 * peaks or gains and pushes them once per period, and a consumer pops them as decibels. The tests
 * pin the period arithmetic, the limit of three waiting values, the different readings for silence
 * and for an empty queue, and the order of values when producer and consumer run on two threads.
 */
#include "fx/KSWaveSimple.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    // The queue protocol itself, with values the test chooses.
    struct Ring : KSWaveSimple
    {
        using KSWaveSimple::KSWaveSimple;
        // False means the ring was full and the value was not taken, so the caller has to offer it
        // again.
        bool push (float v) { return pushValue (v); }
    };
}

TEST (LevelRing, PeriodsFallWhereTheCountSays)
{
    // The first 512 samples stay short of 588. The second block needs 76 more, so the period ends
    // at its zero-based sample 75, and 1024 - 588 = 436 carry over.
    KSPeriodCounter c;
    c.period = 588;
    std::vector<int> due;
    due.reserve (8);
    c.boundariesInBlock (512, due);
    EXPECT_TRUE (due.empty());
    EXPECT_EQ (c.count, 512);
    c.boundariesInBlock (512, due);
    EXPECT_EQ (due, std::vector<int> { 75 });
    EXPECT_EQ (c.count, 436);

    KSWaveHistory compressorMeter (75.0f, -70.0f, 44100.0);
    KSWaveSend echoMeter (50.0f, -200.0f, 44100.0);
    KSWaveHistory reverbMeter (20.0f, -60.0f, 44100.0);
    // The period is sample rate over meter rate: 44100 / 75 = 588, 44100 / 50 = 882, 44100 / 20 =
    // 2205.
    EXPECT_EQ (compressorMeter.periodCounter.period, 588);
    EXPECT_EQ (echoMeter.periodCounter.period, 882);
    EXPECT_EQ (reverbMeter.periodCounter.period, 2205);
}

TEST (LevelRing, HoldsThreeValuesAndDropsTheFourth)
{
    KSWaveHistory h (75.0f, -70.0f, 44100.0);
    EXPECT_EQ (h.popLevel(), -70.0f) << "nothing pushed yet";

    // Silence reads back as -100, while an empty ring gives the constructor's -70, so the two can
    // be told apart.
    h.peak = 0.0f;
    h.pushLevelAndPeak();
    h.updatePeak (1.0f);
    h.pushLevelAndPeak();
    // Reads as -6.02 dB only because the successful push before it cleared the peak of 1.0.
    h.updatePeak (0.5f);
    h.pushLevelAndPeak();
    EXPECT_EQ (h.readyCount(), 3);

    h.updatePeak (0.25f);
    h.pushLevelAndPeak();
    EXPECT_EQ (h.readyCount(), 3);
    EXPECT_EQ (h.peak, 0.25f) << "a dropped push keeps accumulating";

    EXPECT_EQ (h.popLevel(), -100.0f);
    EXPECT_EQ (h.popLevel(), 0.0f);
    EXPECT_NEAR (h.popLevel(), -6.0206f, 1e-3f);
    EXPECT_EQ (h.popLevel(), -70.0f);

    KSGRHistory gr (75.0f, 44100.0);
    gr.updateMinGain (0.5f);
    gr.pushLevel();
    EXPECT_EQ (gr.minGain, 1.0f);
    EXPECT_NEAR (gr.popLevel(), -6.0206f, 1e-3f);

    KSWaveSend send (50.0f, -200.0f, 44100.0);
    float pair[2];
    send.popLevelPair (pair);
    EXPECT_EQ (pair[0], -200.0f);
    EXPECT_EQ (pair[1], -200.0f);
    // Both results come from this call: the later 0.1 does not replace 0.5, and the later 1.0 does
    // not replace 0.25.
    send.updatePeak (0.5f, 0.25f);
    send.updatePeak (0.1f, 1.0f);
    send.pushLevelPair();
    send.popLevelPair (pair);
    EXPECT_NEAR (pair[0], -6.0206f, 1e-3f);
    EXPECT_NEAR (pair[1], -12.041f, 1e-3f);
}

TEST (LevelRing, WriterAndReaderOnTwoThreadsKeepOrder)
{
    // The audio-thread stand-in pushes 1, 2, 3... (moving on only when a
    // value went in); the editor stand-in reads at the same time. Values
    // arrive in order, whole, never more than three waiting.
    Ring ring (75.0f, 0.0f, 44100.0);
    constexpr int total = 20000;
    std::atomic<bool> writerDone { false };
    std::atomic<int> maxWaiting { 0 }, outOfOrder { 0 }, received { 0 };

    std::thread reader ([&] {
        float last = 0.0f;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (received.load() < total && std::chrono::steady_clock::now() < deadline)
        {
            // Popping an empty ring would return 0 and count as a value. With a single reader the
            // count cannot fall before the pop.
            const int waiting = ring.readyCount();
            if (waiting > maxWaiting.load())
                maxWaiting = waiting;
            if (waiting == 0)
            {
                std::this_thread::yield();
                continue;
            }
            const float v = ring.popLevel();
            if (v != last + 1.0f)
                ++outOfOrder;
            last = v;
            ++received;
        }
    });

    // Starts at 1 so that the check for zero fails if the lambda never runs.
    size_t calls = 1;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        // A refused push leaves i alone and retries the same number. The deadline turns a stuck
        // queue into a failure instead of a hang.
        for (int i = 1; i <= total && std::chrono::steady_clock::now() < deadline;)
            if (ring.push ((float) i))
                ++i;
        calls = counter.heapCalls();
        writerDone = true;
    });
    reader.join();

    EXPECT_EQ (calls, 0u);
    EXPECT_EQ (received.load(), total);
    EXPECT_EQ (outOfOrder.load(), 0);
    EXPECT_LE (maxWaiting.load(), 3);
}
