/*
 * Drives the player by calling its device callback directly and checks gain, capture, keyboard
 * input and the reported transport. Rig opens an offline device but does not start it, so a test
 * decides which thread runs a block and when. The processors put out a constant 1.0, which makes
 * an output sample equal to the applied gain. The heap-counting tests first run a block to warm up
 * the path and then measure inside runOnAudioThread. The race test keeps a second thread running
 * blocks while the test thread arms and stops captures.
 */
#include "host/KSHostServices.h"
#include "host/KSPluginProcessorPlayer.h"
#include "tests/host/OfflineDeviceType.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace
{
    // Outputs 1.0 on both channels.
    class DCProcessor : public juce::AudioProcessor
    {
    public:
        DCProcessor() : juce::AudioProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo())) {}
        const juce::String getName() const override { return "dc"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        // Overwrites whatever the buffer held, so the result depends neither on input nor on an
        // earlier block.
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
        {
            for (int c = 0; c < b.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, b.getNumSamples());
        }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }
        bool hasEditor() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    // Outputs 1.0 and keeps the note-on numbers it is sent, in fixed storage.
    class NoteLog : public DCProcessor
    {
    public:
        // The mask drops the MIDI channel, so status 0x90 and 0x93 both match. Velocity is not
        // looked at, so a note-on with velocity 0 is kept too. Once the array is full further
        // notes are dropped, and count stays at 4096; a test that waits for a higher count would
        // never see it.
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
        {
            DCProcessor::processBlock (b, midi);
            for (const auto m : midi)
                if (m.numBytes == 3 && (m.data[0] & 0xf0) == 0x90 && count < (int) notes.size())
                    notes[(size_t) count++] = m.data[1];
        }
        std::array<int, 4096> notes {};
        int count = 0; // audio thread's; read after it stopped
    };

    // The player on an opened (not started) offline device; blocks are run
    // by the test itself.
    template <typename Processor = DCProcessor>
    struct Rig
    {
        Rig (double rate, int block) : blockSize (block), output (2, block)
        {
            // The configuration outlives a Rig, so it is reset first; otherwise an earlier test's
            // settings would carry over. The rate and block size must be in place before the
            // device is opened with them.
            OfflineDevice::config() = OfflineDevice::Config();
            OfflineDevice::config().rates = { rate };
            OfflineDevice::config().blockSizes = { block };
            type = OfflineDevice::makeType();
            device.reset (type->createDevice ("Offline Output", {}));
            // The 3 is a bit mask: bits 0 and 1 switch on two output channels. The empty first
            // mask asks for no inputs.
            device->open ({}, 3, rate, block);
            player.setProcessor (&processor);
            player.audioDeviceAboutToStart (device.get());
            player.prepareCaptureBuffer (rate);
        }

        // Stops the player and takes the processor away from it while both still exist.
        ~Rig()
        {
            player.audioDeviceStopped();
            player.setProcessor (nullptr);
        }

        // A negative n means the full block size. A larger n than blockSize would run past the
        // output buffer, which has exactly that many samples per channel. Clearing first ensures
        // that a checked sample was written by this very call.
        void runBlock (int n = -1)
        {
            n = n < 0 ? blockSize : n;
            output.clear();
            juce::AudioIODeviceCallbackContext context;
            player.audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(), 2, n, context);
        }

        int blockSize;
        juce::AudioBuffer<float> output;
        Processor processor;
        std::unique_ptr<juce::AudioIODeviceType> type;
        std::unique_ptr<juce::AudioIODevice> device;
        // Declared last, so it is destroyed first, before the device and processor it was handed.
        plenova::KSPluginProcessorPlayer player { 110.0 };
    };
}

class PlayerGainTest : public ::testing::TestWithParam<std::tuple<float, int>>
{
};

TEST_P (PlayerGainTest, GainHoldsFromTheFirstBlockAndTheCaptureIsAfterIt)
{
    // With the processor at 1.0, a gain of 0.5 must give 0.5 from sample 0 on; a ramp up from
    // another gain would fail at the first samples.
    const auto [gain, block] = GetParam();
    Rig<> rig (44100.0, block);
    rig.player.setGain (gain);
    ASSERT_TRUE (rig.player.startCapture());
    rig.runBlock();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (rig.output.getSample (c, i), gain) << "channel " << c << " sample " << i;
    rig.player.stopCapture();
    ASSERT_EQ (rig.player.getCapturedLength(), block);
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ (rig.player.getCaptureBuffer().getSample (c, block - 1), gain);
}

// Three gains by two block sizes make six cases.
INSTANTIATE_TEST_SUITE_P (Gains, PlayerGainTest,
                          ::testing::Combine (::testing::Values (1.0f, 0.5f, 0.0f), ::testing::Values (64, 512)));

TEST (PlayerCapture, AnOverLongCaptureKeepsTheBlocksThatFitAndLatchesFull)
{
    Rig<> rig (44100.0, 512);
    ASSERT_TRUE (rig.player.startCapture());
    // 46511 blocks of 512 are 23813632 frames. Nine minutes at 44100 Hz are 23814000 frames, which
    // leaves 368: too few for another 512, but enough for the 256 tried below.
    for (int i = 0; i < 46511; ++i)
        rig.runBlock();
    EXPECT_EQ (rig.player.getCapturedLength(), 23813632);
    EXPECT_FALSE (rig.player.isCaptureFull());
    rig.runBlock();
    EXPECT_TRUE (rig.player.isCaptureFull());
    // A smaller block that would still fit must not splice after the gap.
    rig.runBlock (256);
    // The length is unchanged and capturing stays on: being full drops blocks but does not disarm
    // the capture.
    EXPECT_EQ (rig.player.getCapturedLength(), 23813632);
    EXPECT_TRUE (rig.player.isCapturing());
}

TEST (PlayerCapture, TheBufferIsMadeWhenFirstArmedAndAFailedAllocationLeavesRecordingOff)
{
    Rig<> rig (48000.0, 64);
    // Rig has already called prepareCaptureBuffer, which settles the capacity without taking the
    // memory. 25920000 frames are 540 seconds at 48000 Hz.
    EXPECT_FALSE (rig.player.hasCaptureMemory());
    EXPECT_EQ (rig.player.getCaptureCapacity(), 25920000);

    size_t askedBytes = 0;
    // Throwing here makes the allocation fail as if memory had run out. The hook refers to a local
    // variable and lives in the shared host services, so it must be cleared before this test ends,
    // and before the second startCapture, which has to succeed.
    plenova::hostServices().beforeCaptureAllocation = [&askedBytes] (size_t bytes) {
        askedBytes = bytes;
        throw std::bad_alloc();
    };
    EXPECT_FALSE (rig.player.startCapture());
    plenova::hostServices().beforeCaptureAllocation = nullptr;
    // Two channels of four-byte floats: 207360000 bytes.
    EXPECT_EQ (askedBytes, (size_t) 25920000 * 2 * sizeof (float));
    EXPECT_FALSE (rig.player.isCapturing());
    rig.runBlock();
    EXPECT_EQ (rig.player.getCapturedLength(), 0);

    ASSERT_TRUE (rig.player.startCapture());
    EXPECT_TRUE (rig.player.hasCaptureMemory());
}

TEST (PlayerCapture, TheAudioPathNeitherAllocatesNorFreesWhileRecordingWithMidi)
{
    Rig<> rig (44100.0, 512);
    // Armed before the measured part, because the first arming allocates the buffer.
    ASSERT_TRUE (rig.player.startCapture());
    auto& collector = rig.player.getMidiMessageCollector();
    size_t heapCalls = 0;
    runOnAudioThread ([&] {
        auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
        // The collector works with timestamps in seconds on the high-resolution clock, hence the
        // factor 0.001.
        note.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        collector.addMessageToQueue (note);
        rig.runBlock(); // warm-up block with MIDI
        const AllocationCounter counter;
        for (int i = 0; i < 50; ++i)
        {
            // Gain and tempo differ from one block to the next, so the count covers blocks that
            // have to take up new values.
            rig.player.setGain (i % 2 == 0 ? 0.5f : 1.0f);
            rig.player.setTempo (100.0 + i);
            rig.runBlock();
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
}

TEST (PlayerKeyboard, KeysReachTheProcessorThroughTheRingInOrderWithoutTheHeap)
{
    Rig<NoteLog> rig (44100.0, 64);
    auto& player = rig.player;
    // Answers whether the ring took the message; false means it was full and the caller has to try
    // again.
    const auto post = [&player] (int note) {
        auto m = juce::MidiMessage::noteOn (1, note, (juce::uint8) 90);
        m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        return player.postKeyboardMessage (m);
    };
    // A full ring in one block is the most one block ever takes: after it
    // every buffer on the way has its room.
    for (int i = 0; i < plenova::KSPluginProcessorPlayer::keyboardQueueSize; ++i)
        ASSERT_TRUE (post (i & 0x7f));
    EXPECT_FALSE (post (1)) << "a full ring takes no more";
    size_t heapCalls = 0;
    constexpr int numKeys = 2000, total = plenova::KSPluginProcessorPlayer::keyboardQueueSize + numKeys;
    runOnAudioThread ([&] {
        rig.runBlock();
        // Keys played meanwhile by another thread, one writer as the
        // message thread is.
        std::thread keys ([&] {
            for (int i = 0; i < numKeys; ++i)
                while (! post (i % 100))
                    std::this_thread::yield();
        });
        {
            // Counting starts after the thread is created and is read before the join, so the heap
            // use of starting that thread stays out of it.
            const AllocationCounter counter;
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (rig.processor.count < total && juce::Time::getMillisecondCounter() < deadline)
                rig.runBlock();
            heapCalls = counter.heapCalls();
        }
        keys.join();
    });
    EXPECT_EQ (heapCalls, 0u);
    ASSERT_EQ (rig.processor.count, total);
    // The notes that filled the ring come first, so key i lies keyboardQueueSize places further
    // on. Key 150, for example, must be note 50; a lost, doubled or swapped key shifts the
    // sequence and fails.
    for (int i = 0; i < numKeys; ++i)
        ASSERT_EQ (rig.processor.notes[(size_t) (plenova::KSPluginProcessorPlayer::keyboardQueueSize + i)], i % 100)
            << "key " << i;
}

// The capture's memory changes hands while blocks run: made and freed off
// the audio thread, never while it copies, never under the lock it takes.
// Silent under the thread sanitizer.
TEST (PlayerRace, CaptureBufferAndKeysChangeWhileBlocksRun)
{
    Rig<> rig (44100.0, 512);
    std::atomic<bool> done { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        while (! done)
        {
            rig.runBlock();
            ++blocks;
        }
    });
    // A block already under way when the wait begins counts too, so n finished blocks guarantee
    // only n - 1 that ran entirely after the call.
    const auto waitForBlocks = [&blocks] (long n) {
        const long target = blocks + n;
        while (blocks < target)
            std::this_thread::yield();
    };
    for (int round = 0; round < 3; ++round)
    {
        // Each rate change lets the other length's buffer go.
        rig.player.prepareCaptureBuffer (round % 2 == 0 ? 48000.0 : 44100.0);
        ASSERT_TRUE (rig.player.startCapture());
        auto m = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90);
        m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        rig.player.postKeyboardMessage (m);
        waitForBlocks (4);
        EXPECT_GT (rig.player.getCapturedLength(), 0);
        EXPECT_FALSE (rig.player.isCaptureFull());
        rig.player.stopCapture();
        const int captured = rig.player.getCapturedLength();
        // At least one whole block runs after the stop, and it must add nothing to the length.
        waitForBlocks (2);
        EXPECT_EQ (rig.player.getCapturedLength(), captured);
        EXPECT_FLOAT_EQ (rig.player.getCaptureBuffer().getSample (1, captured - 1), 1.0f);
    }
    // The same rate keeps the buffer that is there.
    const float* before = rig.player.getCaptureBuffer().getReadPointer (0);
    rig.player.prepareCaptureBuffer (44100.0);
    EXPECT_EQ (rig.player.getCaptureBuffer().getReadPointer (0), before);
    done = true;
    audio.join();
}

TEST (PlayerPlayHead, ReportsAStoppedFourFourTransportAtTheHostTempo)
{
    plenova::KSPluginProcessorPlayer player (110.0);
    // Differs from the 110.0 given at construction, so a player that kept its first tempo would
    // fail.
    player.setTempo (97.5);
    const auto pos = player.getPosition();
    ASSERT_TRUE (pos.hasValue());
    EXPECT_EQ (*pos->getBpm(), 97.5);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*pos->getTimeInSamples(), 0);
    EXPECT_EQ (*pos->getPpqPosition(), 0.0);
    EXPECT_EQ (*pos->getPpqPositionOfLastBarStart(), 0.0);
    // Position is given in samples and quarter notes only; the time in seconds is left unset, not
    // zero.
    EXPECT_FALSE (pos->getTimeInSeconds().hasValue());
    EXPECT_FALSE (pos->getIsPlaying() || pos->getIsRecording() || pos->getIsLooping());
}
