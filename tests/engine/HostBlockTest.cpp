// The processor with the generated instrument, driven the way hosts drive it:
// what other threads queued reaches the engine before a block's first event,
// and voice-pool rebuilds from the message and loading threads never race
// the audio thread.

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tools/KSInstrumentGenerator.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

class HostBlockTest : public ProcessorTest
{
protected:
    HostBlockTest()
    {
        generatorError = installTinyInstrument (home);
    }

    ~HostBlockTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

    // Plays `midi` in the first block of `blockSize` samples, then renders
    // about 0.2 s more; returns the loudest output sample.
    static float playFirstBlock (Zuno3AudioProcessor& p, int blockSize, juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        float peak = 0.0f;
        for (int done = 0; done < 8820; done += blockSize)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            midi.clear();
            peak = std::max (peak, buffer.getMagnitude (0, 0, blockSize));
        }
        return peak;
    }

    // The amp rack crossfades from the dry guitar over its first 0.4 s,
    // which moves the level of an early note; the engine is measured dry.
    static void rackOff (Zuno3AudioProcessor& p) { p.setParameterNotifying (202, -1.0f, false); }

    static juce::MidiBuffer noteOnAtStart()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100), 0);
        return midi;
    }

    juce::String generatorError;
};

TEST_F (HostBlockTest, TheFirstNoteAfterConstructionAndAfterARestorePlays)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;

    juce::MemoryBlock state;
    float reference = 0.0f;
    {
        // The same note once everything the set-up queued has been applied.
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        rackOff (p);
        p.prepareToPlay (44100.0, 512);
        playFirstBlock (p, 512, {});
        reference = playFirstBlock (p, 512, noteOnAtStart());
        p.getStateInformation (state);
    }
    ASSERT_GT (reference, 0.1f);

    for (int blockSize : { 1, 64, 512 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        {
            Zuno3AudioProcessor p;
            p.waitForLoadToFinish();
            rackOff (p);
            p.prepareToPlay (44100.0, blockSize);
            EXPECT_GT (playFirstBlock (p, blockSize, noteOnAtStart()), 0.8f * reference) << "after construction";
        }
        {
            Zuno3AudioProcessor p;
            p.waitForLoadToFinish();
            p.prepareToPlay (44100.0, blockSize);
            p.setStateInformation (state.getData(), (int) state.getSize());
            p.waitForLoadToFinish();
            EXPECT_GT (playFirstBlock (p, blockSize, noteOnAtStart()), 0.8f * reference) << "after a restore";
        }
    }
}

TEST_F (HostBlockTest, ANoteOnAtTheStartOfTheBlockWhereTheHostStopsSounds)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (bool rifferSync : { false, true })
    {
        SCOPED_TRACE (rifferSync ? "riff follows the host" : "riff on its own");
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.prepareToPlay (44100.0, 256);
        p.setParameterNotifying (KFGParameterList::rifferSyncHost, rifferSync ? 1.0f : 0.0f, true);

        FakePlayHead head;
        head.info.setBpm (120.0);
        head.info.setIsPlaying (true);
        p.setPlayHead (&head);
        juce::AudioBuffer<float> buffer (2, 256);
        for (int b = 0; b < 8; ++b)
        {
            head.info.setTimeInSamples ((int64_t) b * 256);
            head.info.setPpqPosition (b * 256 / 22050.0);
            juce::MidiBuffer none;
            p.processBlock (buffer, none);
        }

        head.info.setIsPlaying (false);
        const float peak = playFirstBlock (p, 256, noteOnAtStart());
        p.setPlayHead (nullptr);
        EXPECT_GT (peak, 0.1f);
    }
}

TEST_F (HostBlockTest, RestoresAndPolyphonyChangesWhileLoadingAndPlayingNeverRace)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (48000.0, 128);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    // The host's audio thread: notes all the time, each block under the
    // callback lock as the plug-in wrappers call it.
    std::atomic<bool> stop { false };
    int blocksAfterStop = 0;
    bool finite = true;
    float peak = 0.0f;
    std::thread audio ([&]
    {
        std::mt19937 random (5);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        while (blocksAfterStop < 200)
        {
            if (stop.load())
                ++blocksAfterStop;
            midi.clear();
            const int note = 40 + (int) (random() % 24);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (random() % 128));
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (int) (random() % 24)), (int) (random() % 128));
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                {
                    const float x = buffer.getSample (ch, i);
                    finite = finite && std::isfinite (x);
                    peak = std::max (peak, std::abs (x));
                }
        }
    });

    // The message thread restores, changes the polyphony and reloads the
    // sub-instrument while the loading thread still rebuilds after a load.
    std::mt19937 random (9);
    for (int i = 0; i < 10; ++i)
    {
        p.selectSubInstrument ("ZUNONk", true); // the loading thread rebuilds at its end
        // Small pools, so many rebuilds fall into the load.
        while (p.isThreadRunning())
            p.setParameterNotifying (KFGParameterList::maxVoices, (float) (2 + random() % 23), true);
        p.setStateInformation (state.getData(), (int) state.getSize());
    }
    p.waitForLoadToFinish();
    stop = true;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.05f) << "notes sound once the last load is through";
}
