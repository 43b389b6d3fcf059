#include "engine/KSControlModule.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

// Voice-pool rebuilds and unloads while the audio thread plays the generated
// instrument. Also built under the address sanitizer (engine_asan_tests),
// where a voice freed twice or a zone read after it was freed is reported.
namespace
{
    // Note-on plays the sustain of the string the note lies on, note-off releases it.
    class SustainControl : public KSControlModule
    {
    public:
        using KSControlModule::KSControlModule;

        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& c) override
        {
            const bool on = event.status == 0x90 && event.data2 > 0;
            const bool off = event.status == 0x80 || (event.status == 0x90 && event.data2 == 0);
            if (! on && ! off)
                return;
            const int string = juce::jlimit (0, 5, (event.data1 - 40) / 5);
            c.type = on ? KSVoiceCommand::start : KSVoiceCommand::release;
            c.group = 91 - string;
            c.note = event.data1;
            c.velocity = on ? event.data2 : 0;
            c.transpose = 0;
        }
    };

    // Notes that exist in the tiny instrument: three frets on each string.
    int playableNote (std::mt19937& random)
    {
        constexpr int openNotes[6] = { 40, 45, 50, 55, 59, 64 };
        return openNotes[random() % 6] + (int) (random() % 3);
    }

    KSEngineEvent midiEvent (uint8_t status, int note, int velocity, int offset)
    {
        const uint8_t b[3] = { status, (uint8_t) note, (uint8_t) velocity };
        return KSEngineEvent::fromMidi (b, 3, offset, KSEngineEvent::fromHost);
    }

    struct Player
    {
        Player (KSDiskManager& manager, bool streaming, uint32_t seed) : random (seed)
        {
            engine = std::make_unique<KSInstrument> (1, 1024, &manager, nullptr, nullptr);
            engine->name = "ZUNONk";
            engine->streaming = streaming;
            engine->velocityThresholds = { 100, 64 };
            engine->voicePool.rebuildVoices();
            control = std::make_unique<SustainControl> (*engine);
            engine->controlModule = control.get();
            manager.registerEngine (engine.get());
        }

        // One block with a few note-ons and note-offs; false when it held a non-finite sample.
        bool renderBlock()
        {
            engine->events.clear();
            for (int k = 0; k < 3; ++k)
            {
                const int note = playableNote (random);
                engine->events.add (midiEvent (0x90, note, 60 + (int) (random() % 60), (int) (random() % blockSize)));
                if (random() % 2 == 0)
                    engine->events.add (midiEvent (0x80, playableNote (random), 0, (int) (random() % blockSize)));
            }
            float* ch[2] = { left.data(), right.data() };
            engine->render (ch, 2, blockSize);
            for (auto x : left)
            {
                if (! std::isfinite (x))
                    return false;
                peak = std::max (peak, std::abs (x));
            }
            return true;
        }

        static constexpr int blockSize = 128;
        std::mt19937 random;
        std::unique_ptr<KSInstrument> engine;
        std::unique_ptr<SustainControl> control;
        std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
        float peak = 0.0f;
    };
}

// The generated instrument, made once for all tests of the suite.
class VoicePoolRebuild : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new juce::File (makeUniqueTempFolder ("zuno-pool"));
        error = new juce::String (makeTinyTestInstrument (*folder));
    }

    static void TearDownTestSuite()
    {
        folder->deleteRecursively();
        delete folder;
        delete error;
    }

    void SetUp() override { ASSERT_TRUE (error->isEmpty()) << *error; }

    static juce::File database() { return folder->getChildFile ("ZUNONk_DBConfig.cf"); }

    static inline juce::File* folder = nullptr;
    static inline juce::String* error = nullptr;
};

TEST_F (VoicePoolRebuild, RebuildsFromSeveralThreadsWhileTheAudioThreadPlays)
{
    for (bool streaming : { true, false })
    {
        SCOPED_TRACE (streaming ? "streaming voices" : "memory voices");
        KSDiskManager manager;
        ASSERT_EQ (manager.loadInstrument (database(), "ZUNONk", 1024, streaming), 0);
        Player player (manager, streaming, 7);

        // The message thread's polyphony changes, the loading thread's rebuild
        // after a load and a sub-instrument switch's stop, all at once.
        constexpr int rebuildsEach = 30;
        std::atomic<int> started { 0 };
        std::atomic<bool> rebuildersDone { false };
        std::thread messageThread ([&]
        {
            std::mt19937 random (11);
            ++started;
            for (int i = 0; i < rebuildsEach; ++i)
                player.engine->setMaxVoices (2 + (int) (random() % 255));
        });
        std::thread loadingThread ([&]
        {
            ++started;
            for (int i = 0; i < rebuildsEach; ++i)
            {
                player.engine->voicePool.rebuildVoices();
                if (i % 8 == 0)
                    player.engine->voicePool.stopAllVoices();
            }
        });
        std::thread rebuildWaiter ([&]
        {
            messageThread.join();
            loadingThread.join();
            rebuildersDone = true;
        });

        // The audio thread plays until both rebuilders are through, then a while longer.
        bool finite = true;
        int blocks = 0;
        std::thread audioThread ([&]
        {
            while (started.load() < 2)
                std::this_thread::yield();
            for (int after = 0; after < 200; blocks++)
            {
                finite = player.renderBlock() && finite;
                if (rebuildersDone.load())
                    ++after;
            }
        });
        audioThread.join();
        rebuildWaiter.join();

        EXPECT_TRUE (finite);
        EXPECT_GT (player.peak, 0.05f) << "notes sound between and after the rebuilds";
        manager.unregisterEngine (player.engine.get());
    }
}

TEST_F (VoicePoolRebuild, AnUnloadWhileVoicesPlayNeverFreesAZoneInUse)
{
    // Memory zones and streamed zones, each with its own manager and disk thread.
    for (bool streaming : { false, true })
    {
        SCOPED_TRACE (streaming ? "streamed zones" : "memory zones");
        KSDiskManager manager;
        ASSERT_EQ (manager.loadInstrument (database(), "ZUNONk", 1024, streaming), 0);
        Player player (manager, streaming, 3);

        // Another instance goes away and comes back over and over: each time
        // the last user leaves, the records are retired and freed once unused.
        std::atomic<bool> audioDone { false };
        std::atomic<int> reloads { 0 };
        std::thread loader ([&]
        {
            while (! audioDone.load())
            {
                manager.unloadInstrument ("ZUNONk");
                std::this_thread::yield();
                EXPECT_EQ (manager.loadInstrument (database(), "ZUNONk", 1024, streaming), 0);
                ++reloads;
            }
        });

        bool finite = true;
        std::thread audioThread ([&]
        {
            for (int b = 0; b < 1500 || reloads.load() < 8; ++b)
                finite = player.renderBlock() && finite;
            audioDone = true;
        });
        audioThread.join();
        loader.join();
        EXPECT_TRUE (finite);
        EXPECT_GT (player.peak, 0.05f);

        // Once the voices let go, nothing retired stays behind.
        player.engine->voicePool.stopAllVoices();
        manager.unloadInstrument ("ZUNONk");
        for (int i = 0; i < 5000 && manager.retiredGroupCount() > 0; ++i)
        {
            manager.wakeDiskThread();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (manager.retiredGroupCount(), 0);
        manager.unregisterEngine (player.engine.get());
    }
}
