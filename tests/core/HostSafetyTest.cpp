// What hosts do to the processor besides playing: high rates, offline
// renders right after a project opens.

#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <cfloat>
#include <cmath>
#include <thread>

namespace
{
    bool isDenormal (float x) { return x != 0.0f && std::abs (x) < FLT_MIN; }
}

// The half-band stages that bring the engine's rate up to the host's ring
// down after a note; their tails must flush to zero, not crawl through
// denormals (slow everywhere, and passed on to the host).
TEST_F (InstrumentProcessorTest, SilenceAfterANoteHoldsNoDenormals)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (double rate : { 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.prepareToPlay (rate, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        float peak = 0.0f;
        int denormals = 0;
        const int blocks = (int) (rate * 6.0 / 512);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            auto midi = b == 0 ? note (57, true) : b == (int) (rate * 0.3 / 512) ? note (57, false) : juce::MidiBuffer();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
                    denormals += isDenormal (buffer.getSample (ch, i)) ? 1 : 0;
                }
        }
        EXPECT_GT (peak, 0.01f) << "the note sounds";
        EXPECT_EQ (denormals, 0);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "six seconds later all is silent";
    }
}

namespace
{
    // Holds the processor busy, as a load does, until the block under test has
    // begun to wait for it (or, in real time, has returned).
    class LoadHold
    {
    public:
        explicit LoadHold (Zuno3AudioProcessor& p) : processor (p) { processor.setBusy (true); }

        // Ends the hold from another thread once an offline block waits for it.
        void releaseOnceWaitedFor()
        {
            releaser = std::thread ([this] {
                const auto until = juce::Time::getMillisecondCounter() + 60000;
                while (processor.offlineLoadWaits.load() == 0 && juce::Time::getMillisecondCounter() < until)
                    juce::Thread::sleep (1);
                processor.setBusy (false);
            });
        }

        ~LoadHold()
        {
            if (releaser.joinable())
                releaser.join();
            else
                processor.setBusy (false);
        }

    private:
        Zuno3AudioProcessor& processor;
        std::thread releaser;
    };

    float firstBlockPeak (Zuno3AudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        auto midi = InstrumentProcessorTest::note (57, true);
        p.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 0, 512);
    }
}

// A DAW that opens a project and renders it at once: blocks arrive while the
// instrument loads. Offline they wait for it, and the first note is whole.
TEST_F (InstrumentProcessorTest, AnOfflineBlockWaitsForARunningLoad)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;

    float reference = 0.0f;
    {
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.prepareToPlay (48000.0, 512);
        reference = firstBlockPeak (p);
    }
    ASSERT_GT (reference, 0.01f) << "the first block of a note is audible";

    struct Case
    {
        const char* what;
        bool nonRealtime;
        bool vst2HostSaysOffline;
        bool waits;
    };
    const Case cases[] = {
        { "non-real-time rendering", true, false, true },
        { "a VST2 host at the offline process level", false, true, true },
        { "real time stays silent while loading", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.setNonRealtime (c.nonRealtime);
        p.handleVstHostCallbackAvailable ([&c] (juce::int32 opcode, juce::int32, juce::pointer_sized_int, void*, float) {
            return (juce::pointer_sized_int) (opcode == 23 && c.vst2HostSaysOffline ? 4 : 2);
        });
        p.prepareToPlay (48000.0, 512);

        float peak = 0.0f;
        {
            LoadHold hold (p);
            if (c.waits)
                hold.releaseOnceWaitedFor();
            peak = firstBlockPeak (p);
        }
        if (c.waits)
        {
            EXPECT_EQ (p.offlineLoadWaits.load(), 1);
            EXPECT_NEAR (peak, reference, reference * 0.05f);
        }
        else
        {
            EXPECT_EQ (p.offlineLoadWaits.load(), 0);
            EXPECT_EQ (peak, 0.0f);
        }
    }

    // A real load, started just before the first offline block.
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.setNonRealtime (true);
    p.prepareToPlay (48000.0, 512);
    p.selectSubInstrument (Zuno3ProcessorAccess::engine (p).name, true);
    EXPECT_NEAR (firstBlockPeak (p), reference, reference * 0.05f);
}

// A host restores a state while a strum is under way: the strings still to
// come were scheduled for the old performance and must not play into the
// restored one after its load.
TEST_F (InstrumentProcessorTest, ARestoreDropsWhatThePlayersHadScheduled)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 512);
    p.setParameterNotifying (18, 1.0f, true); // strum mode
    p.setParameterNotifying (19, 0.0f, true); // each string a strum time after the last
    p.setParameterNotifying (20, 1000.0f, true);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    juce::AudioBuffer<float> buffer (2, 512);
    const auto render = [&] (juce::MidiBuffer midi) {
        buffer.clear();
        p.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 512);
    };
    juce::MidiBuffer strum;
    strum.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 40), 0);  // chord slot 1, silently
    strum.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 110), 10); // downstroke
    float first = render (strum);
    for (int b = 0; b < 20; ++b)
        first = std::max (first, render ({}));
    ASSERT_GT (first, 0.01f) << "the strum has begun";

    p.setStateInformation (state.getData(), (int) state.getSize());
    p.waitForLoadToFinish();
    float after = 0.0f;
    for (int b = 0; b < (int) (44100 * 7 / 512); ++b)
        after = std::max (after, render ({}));
    EXPECT_EQ (after, 0.0f);
}
