/*
 * Checks the cent lookup table and what a processor reports about itself: instance count,
 * loading-thread name, bus layout, channel names, MIDI flags, tail length and silence across host
 * rates. The processor tests run on the ProcessorTest fixture, whose JUCE initialiser and home
 * folder outlive each processor made in a test body. The resampler, reached through
 * Zuno3ProcessorAccess, serves as the sign that a preparation took place.
 */
#include "base/CentTable.h"
#include "tests/core/ProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"

TEST (CentTable, EntriesArePowersOfTwoByCents)
{
    CentTable::ensureFilled();
    const float* t = CentTable::data();
    // Entry i holds 2^((i - 2400) / 1200): index 4800 is 2400 cents up, so 4, and index 0 is 2400
    // cents down, so 0.25.
    EXPECT_EQ (t[2400], 1.0f);
    EXPECT_EQ (t[4800], 4.0f);
    EXPECT_EQ (t[0], 0.25f);
    EXPECT_NEAR (t[2400 + 1200], 2.0f, 1e-6f);
    EXPECT_NEAR (t[2400 + 100], 1.0594631f, 1e-6f);
}

TEST_F (ProcessorTest, InstancesNumberTheirLoadingThreads)
{
    // Read first because the count need not start at zero; from 3, the two threads would be
    // numbered 4 and 5.
    const int before = Zuno3AudioProcessor::getInstanceCount();
    Zuno3AudioProcessor first;
    Zuno3AudioProcessor second;
    EXPECT_EQ (first.getThreadName(), "ZUNO Loading Thread " + juce::String (before + 1));
    EXPECT_EQ (second.getThreadName(), "ZUNO Loading Thread " + juce::String (before + 2));
    EXPECT_EQ (Zuno3AudioProcessor::getInstanceCount(), before + 2);
}

TEST_F (ProcessorTest, StandaloneWrapperPreparesAt44100)
{
    // JUCE reads this setting in the AudioProcessor constructor, so it must be set before
    // construction and reset afterwards, or the hosted instance below would also be built as a
    // standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zuno3AudioProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (Zuno3ProcessorAccess::resampler (standalone), nullptr);
    EXPECT_EQ (standalone.hostSampleRate, 44100.0);
    // The standalone opens with its input off (no feedback notice, no input
    // device); the plug-in formats keep their stereo input bus.
    ASSERT_EQ (standalone.getBusCount (true), 1);
    EXPECT_FALSE (standalone.getBus (true, 0)->isEnabled());
    EXPECT_EQ (standalone.getMainBusNumInputChannels(), 0);
    EXPECT_EQ (standalone.getMainBusNumOutputChannels(), 2);

    Zuno3AudioProcessor hosted;
    EXPECT_EQ (Zuno3ProcessorAccess::resampler (hosted), nullptr);
    EXPECT_EQ (hosted.getMainBusNumInputChannels(), 2);
}

TEST_F (ProcessorTest, IdentityAndChannelNames)
{
    Zuno3AudioProcessor p;
    EXPECT_EQ (p.getName(), "Kelvane Guitar ZU");
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (1), "2");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
}

TEST_F (ProcessorTest, PrepareTwiceAndRateChangesKeepPlaying)
{
    Zuno3AudioProcessor p;
    p.waitForThreadToExit (-1);
    for (double rate : { 48000.0, 48000.0, 96000.0, 22050.0, 384000.0, 44100.0 })
    {
        p.prepareToPlay (rate, 333);
        juce::AudioBuffer<float> buffer (2, 333);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 333), 0.0f);
    }
    EXPECT_EQ (Zuno3ProcessorAccess::resampler (p)->getHostRate(), 44100);
}
