#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "tools/KSInstrumentGenerator.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
    struct GeneratedInstrument
    {
        GeneratedInstrument()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("zuno-engine-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            KSInstrumentGenerator::Options options;
            options.tiny = true;
            error = KSInstrumentGenerator::generate (folder, options);
        }
        ~GeneratedInstrument() { folder.deleteRecursively(); }

        juce::File folder;
        juce::String error;
    };

    // Plays one sustained note through the disk manager's zones and returns the left channel.
    std::vector<float> playNote (KSDiskManager& manager, bool streaming, int seconds, int transpose)
    {
        KSInstrument engine (1, 1024, &manager, nullptr, nullptr);
        engine.name = "ZUNONk";
        engine.streaming = streaming;
        engine.voicePool.rebuildVoices();
        engine.velocityThresholds = { 100, 64 };
        engine.offline = true; // streaming voices wait for the disk thread instead of playing silence
        manager.registerEngine (&engine);

        KSVoiceCommand c;
        c.type = KSVoiceCommand::start;
        c.group = 91; // sustain, lowest string
        c.note = 42;
        c.velocity = 100;
        c.transpose = transpose;
        engine.voicePool.handleCommand (c);
        EXPECT_EQ (engine.voicePool.getActiveCount(), 1);

        std::vector<float> out ((size_t) (44100 * seconds)), right (out.size());
        {
            AllocationCounter counter;
            for (size_t done = 0; done < out.size(); done += 512)
            {
                const int n = (int) std::min<size_t> (512, out.size() - done);
                float* ch[2] = { out.data() + done, right.data() + done };
                engine.render (ch, 2, n);
            }
            EXPECT_EQ (counter.allocations(), 0u);
        }

        engine.voicePool.stopAllVoices();
        manager.getDiskThread().wake();
        manager.getDiskThread().waitForPassBoundary();
        manager.unregisterEngine (&engine);
        return out;
    }
}

TEST (EngineStreaming, DiskThreadRefillsGiveTheSameSoundAsMemory)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    const auto database = inst.folder.getChildFile ("ZUNONk_DBConfig.cf");

    KSDiskManager inMemory, streamed;
    ASSERT_EQ (inMemory.loadInstrument (database, "ZUNONk", 0, false), 0);
    ASSERT_EQ (streamed.loadInstrument (database, "ZUNONk", 1024, true), 0);

    // Whole frames, and a semitone up, where every frame is interpolated across the buffer seams.
    for (int transpose : { 0, 1 })
    {
        const auto reference = playNote (inMemory, false, 1, transpose);
        const auto played = playNote (streamed, true, 1, transpose);

        float peak = 0.0f;
        int different = 0;
        size_t last = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            peak = std::max (peak, std::abs (reference[i]));
            if (reference[i] != 0.0f)
                last = i;
            if (std::abs (reference[i] - played[i]) > 1e-5f)
                ++different;
        }
        EXPECT_GT (peak, 0.05f);
        EXPECT_GT (last, 8u * 1024u) << "the note outlasts several stream buffers";
        EXPECT_EQ (different, 0) << "transpose " << transpose;
    }
}

TEST (EngineStreaming, OfflineRenderPlaysOnWhenTheDiskThreadNeverAnswers)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    KSDiskManager streamed;
    ASSERT_EQ (streamed.loadInstrument (inst.folder.getChildFile ("ZUNONk_DBConfig.cf"), "ZUNONk", 1024, true), 0);

    // Another instance's load keeps the disk thread paused for the whole render.
    streamed.setDiskThreadPaused (true);
    const auto started = std::chrono::steady_clock::now();
    const auto played = playNote (streamed, true, 1, 0);
    streamed.setDiskThreadPaused (false);

    EXPECT_EQ (played.size(), 44100u);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (30)) << "the export must not hang";
}
