#include "core/Zuno3AudioProcessor.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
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
