// A held note keeps sounding whichever recorded take plays it: the generated
// instrument's main sustain rotates through three takes, the third a stereo
// recording, all of them looped, streamed by the processor's own voices.

#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSInstrumentGenerator.h"

TEST_F (ProcessorTest, EveryTakeOfAHeldNoteSoundsUntilItsKeyIsLetGo)
{
    LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                              home.folder().getChildFile ("AppData"));
    const auto instrument = home.folder().getChildFile ("Instrument");
    KSInstrumentGenerator::Options options;
    options.tiny = true;
    options.loops = true;
    ASSERT_EQ (KSInstrumentGenerator::generate (instrument, options), "");
    KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
    KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");

    {
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.prepareToPlay (44100.0, 512);
        // Faster than real time: offline, the voices wait for each stream
        // segment rather than playing silence until it arrives.
        p.setNonRealtime (true);
        juce::AudioBuffer<float> buffer (2, 512);
        const auto rmsOfBlock = [&buffer] { return buffer.getRMSLevel (0, 0, 512); };
        std::set<int> channelCounts;
        // The same key struck four times, each held for a second: the takes
        // rotate, so every take plays at least once.
        for (int strike = 0; strike < 4; ++strike)
        {
            SCOPED_TRACE ("strike " + std::to_string (strike));
            double early = 0.0, late = 0.0;
            for (int b = 0; b < 100; ++b)
            {
                juce::MidiBuffer midi;
                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
                if (b == 86)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                if (b == 1 && Zuno3ProcessorAccess::engine (p).voicePool.getActiveCount() > 0)
                    channelCounts.insert (
                        Zuno3ProcessorAccess::engine (p).voicePool.getActive (0)->zone->getChannels());
                if (b >= 4 && b < 20)
                    early = std::max (early, (double) rmsOfBlock());
                if (b >= 60 && b < 86)
                    late = std::max (late, (double) rmsOfBlock());
            }
            EXPECT_GT (early, 0.01);
            // Past the first stream buffer (16384 frames, 0.37 s): still there.
            EXPECT_GT (late, early * 0.5);
        }
        EXPECT_EQ (channelCounts, (std::set<int> { 1, 2 })) << "mono takes and the stereo take played";
    }
    LocalAppInfo::getInstance().setDataRoots ({}, {});
}
