#include "core/Zuno3AudioProcessor.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    // A whole processor: the dispatcher drives the compressor inside the effects module.
    class EffectsChainTest : public ::testing::Test
    {
    protected:
        EffectsChainTest()
        {
            processor.waitForThreadToExit (-1);
            processor.prepareToPlay (44100.0, 512);
            // These tests follow the compressor and the EQ alone: the reverb
            // (on by default) plays out its fade-out first.
            set (192, 0.0f);
            while (processor.fxModule.reverb.isFadingOut())
                runBlock();
        }

        void set (int index, float value) { processor.parameterList.setParameterValue (index, value); }

        // 1300 frames of a steady -6 dBFS through the module, as the configurator hands them over.
        std::vector<float> runBlock()
        {
            std::vector<float> l (1300, 0.5f), r (1300, 0.5f);
            float* ch[2] = { l.data(), r.data() };
            processor.fxModule.process (ch, 2, 1300);
            return l;
        }

        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        Zuno3AudioProcessor processor;
    };
}

TEST_F (EffectsChainTest, CompressorRunsFirstOnlyWhenSwitchedOn)
{
    set (47, 1.0f); // effects run
    set (48, 0.0f);
    for (float x : runBlock())
        ASSERT_EQ (x, 0.5f) << "compressor off: audio passes unchanged";

    auto& comp = processor.fxModule.compressor;
    set (48, 1.0f);
    set (52, -30.0f);
    set (53, 4.0f);
    EXPECT_EQ (comp.getThreshold(), -30.0f);

    // The control worker renders the new table off the audio thread and a
    // later block takes it over; wait for exactly that.
    auto adopted = [&comp] {
        const auto* t = comp.currentTable();
        return t != nullptr && t->threshold == -30.0f && t->ratio == 4.0f;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! adopted() && std::chrono::steady_clock::now() < deadline)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (adopted());

    std::vector<float> out;
    for (int i = 0; i < 40; ++i)
        out = runBlock();
    // -6 dBFS against -30 dB at 4:1: out at -24 dB.
    EXPECT_NEAR (20.0 * std::log10 (out.back()), -24.0, 0.1);

    set (47, 0.0f); // bypassed: nothing runs
    for (float x : runBlock())
        ASSERT_EQ (x, 0.5f);
}

TEST_F (EffectsChainTest, EqRunsAfterTheCompressorAndBypassStillBypasses)
{
    auto& eq = processor.fxModule.eq;
    // Waits, with the real control worker running, for the exact condition.
    auto waitFor = [this] (const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
        {
            runBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return condition();
    };

    // Two edits that, right after a switch-off, used to leave the chain
    // running with "FX-Bypassed" at 0.
    const std::pair<int, float> edits[] = { { 110, -1.0f }, { 62, 4.0f } };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.first);
        set (47, 1.0f);
        set (48, 0.0f);
        set (110, 1.0f);
        set (62, 2.0f);
        set (61, 6.0f);
        set (60, 1.0f);
        // The EQ's output gain shows it runs (a 0 dB peak leaves a steady level alone).
        ASSERT_TRUE (waitFor ([&] { return std::abs (runBlock().back() - 0.5f * 1.9953f) < 1.0e-3f; }));
        ASSERT_TRUE (waitFor ([&] { return eq.getFilterSwitchState() == 0; }));

        set (47, 0.0f);
        EXPECT_TRUE (eq.fadingOff.load());
        EXPECT_TRUE (processor.fxModule.isActive()) << "the EQ fades out first";
        set (edit.first, edit.second);
        ASSERT_TRUE (waitFor ([&] { return ! processor.fxModule.isActive(); }));
        for (float x : runBlock())
            ASSERT_EQ (x, 0.5f);
        set (60, 0.0f);
        set (61, 0.0f);
    }
}
