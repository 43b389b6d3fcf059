/*
 * Sends whole host blocks through a real processor and checks what reaches the engine, what the
 * parameter list remembers and what comes out. Most tests build a Road, which prepares the
 * processor, gives it a fake play head and puts a recorder in place of the guitar control module,
 * so the engine sample of each event can be read back after a block. Transport tests change the
 * play head between blocks and look for the effect after the next one. The allocation test keeps
 * the real control module, because it needs voices that sound.
 */
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/core/ProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Zuno3ProcessorAccess.h"

namespace
{
    // Members are destroyed in reverse order, so the recorder goes before the processor whose
    // engine it was built on.
    struct Road
    {
        explicit Road (double rate, int blockSize = 512)
        {
            // Blocks stay silent while the first load runs.
            processor.waitForThreadToExit (-1);
            processor.prepareToPlay (rate, blockSize);
            processor.setPlayHead (&playHead);
            playHead.info.setIsPlaying (false);
            playHead.info.setBpm (120.0);
            playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            playHead.info.setPpqPosition (0.0);
            playHead.info.setTimeInSamples (0);
            // Swap the guitar control module out for a recorder of what plays when.
            recorder = std::make_unique<RecordingControlModule> (Zuno3ProcessorAccess::engine (processor));
        }

        // Runs one block and leaves the play head where it is; a test that wants the transport to
        // move sets the position itself. The MIDI comes by value because processBlock takes a
        // buffer it may change, so callers can pass a temporary.
        void block (int numSamples, juce::MidiBuffer midi = {})
        {
            // A new AudioBuffer holds undefined samples, hence the clear before it is handed over.
            juce::AudioBuffer<float> buffer (2, numSamples);
            buffer.clear();
            processor.processBlock (buffer, midi);
            hostSamples += numSamples;
        }

        Zuno3AudioProcessor processor;
        FakePlayHead playHead;
        std::unique_ptr<RecordingControlModule> recorder;
        int64_t hostSamples = 0;
    };

    // JUCE counts MIDI channels from 1 and the engine events from 0, so channel 1 here is expected
    // back as channel 0.
    juce::MidiBuffer noteAt (int offset, int note = 60, bool on = true)
    {
        juce::MidiBuffer midi;
        midi.addEvent (on ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note),
                       offset);
        return midi;
    }
}

TEST_F (ProcessorTest, HostEventReachesTheEngineAtItsScaledOffset)
{
    struct Case
    {
        double hostRate;
        int blockSize, offset;
        int64_t expectedEngineSample;
    };
    // The expected sample is the offset times engine rate over host rate, cut to a whole number.
    // The rows imply an engine running at 44.1 or 48 kHz: 100 at 88.2 kHz halves to 50, 100 at 32
    // kHz grows by 1.5 to 150, and 2047 at 192 kHz is 511.75, which becomes 511.
    const Case cases[] = {
        { 44100, 1000, 700, 700 },  // second sub-block, index 188
        { 48000, 64, 63, 63 },
        { 88200, 1000, 100, 50 },
        { 96000, 1500, 1200, 600 },
        { 32000, 1024, 100, 150 },
        { 192000, 2048, 2047, 511 },
    };

    for (const auto& c : cases)
    {
        Road road (c.hostRate, c.blockSize);
        road.block (c.blockSize, noteAt (c.offset));
        SCOPED_TRACE (c.hostRate);
        ASSERT_EQ (road.recorder->played.size(), 1u);
        EXPECT_EQ (road.recorder->played[0].engineSample, c.expectedEngineSample);
        const auto& e = road.recorder->played[0].event;
        EXPECT_EQ (e.length, 3);
        // The status byte arrives without its channel bits; the channel travels in a field of its
        // own.
        EXPECT_EQ (e.status, 0x90);
        EXPECT_EQ (e.channel, 0);
        EXPECT_EQ (e.data1, 60);
        EXPECT_EQ (e.data2, 100);
        EXPECT_EQ (e.valid, 1);
        EXPECT_EQ (e.stamp, -1);
        EXPECT_EQ (e.source, KSEngineEvent::fromHost);
    }
}

TEST_F (ProcessorTest, MessageShapesReachTheEngineAsTheyShould)
{
    Road road (44100, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (3, 7), 10);                  // two bytes
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 20);                             // never reaches the engine
    midi.addEvent (juce::MidiMessage::midiClock(), 30);                          // one byte: skipped
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 9999);   // past the block: plays at its edge
    road.block (256, midi);

    // Of the four events only the program change and the late note arrive. The note at 9999 is
    // pulled back to 255, the last index of a 256-sample block, rather than dropped or carried
    // over.
    ASSERT_EQ (road.recorder->played.size(), 2u);
    const auto& pc = road.recorder->played[0].event;
    EXPECT_EQ (pc.length, 2);
    EXPECT_EQ (pc.status, 0xC0);
    EXPECT_EQ (pc.channel, 2);
    EXPECT_EQ (pc.data1, 7);
    // A two-byte message has no second data byte, so the field must read 0 and not a leftover.
    EXPECT_EQ (pc.data2, 0);
    EXPECT_EQ (road.recorder->played[1].engineSample, 255);
}

TEST_F (ProcessorTest, NoteOffOnTheLastSampleOfAnOddResampledBlockIsNotLost)
{
    // At 88.2 kHz an odd block leaves an interpolated sample pending, so the
    // next odd block renders one engine sample fewer than its scaled length.
    Road road (88200, 1001);
    // This empty block is needed to leave the sample pending. 1001 host samples are 500.5 engine
    // samples, so one block renders 501 and the next 500. The note-off at 1000 scales to index
    // 500, one past the end of that shorter render. The third block gives an event that was held
    // over the chance to play; a size of exactly 1 also rules out playing it twice.
    road.block (1001);
    road.block (1001, noteAt (1000, 60, false));
    road.block (1001);

    ASSERT_EQ (road.recorder->played.size(), 1u);
    EXPECT_EQ (road.recorder->played[0].event.status, 0x80);
}

TEST_F (ProcessorTest, TempoAndMeterChangesAreSeenOnce)
{
    Road road (44100, 128);
    road.playHead.info.setBpm (97.5);
    road.block (128);
    EXPECT_DOUBLE_EQ (Zuno3ProcessorAccess::parameterList (road.processor).tempo, 97.5);
    // The queue gives 0 for the update that the new tempo caused and -1 once nothing is waiting,
    // so reading it also empties it for the next check.
    EXPECT_EQ (Zuno3ProcessorAccess::controller (road.processor).nextEditorMessage(), 0);
    road.block (128);
    // Same tempo: no second update.
    EXPECT_EQ (Zuno3ProcessorAccess::controller (road.processor).nextEditorMessage(), -1);

    road.playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 8 });
    road.block (128);
    EXPECT_EQ (Zuno3ProcessorAccess::parameterList (road.processor).timeSigDenominator, 8);
    EXPECT_EQ (Zuno3ProcessorAccess::controller (road.processor).nextEditorMessage(), 0);
    // The rate counts quarter notes, so going from 4/4 to 4/8 must leave it alone: 97.5 / 60 is
    // 1.625 quarters a second, divided by 44100 samples.
    EXPECT_NEAR (Zuno3ProcessorAccess::parameterList (road.processor).quartersPerSample, 97.5 / 60.0 / 44100.0, 1e-15);
}

TEST_F (ProcessorTest, MeaninglessMetersAndTemposAreIgnored)
{
    Road road (44100, 128);
    // A first block with good values stores 120 bpm and 4/4, the state that the bad rows must not
    // disturb.
    road.block (128);
    // Each row spoils one value and keeps the others equal to what is stored, so the checks hold
    // whether or not the good part of a row is taken over. NaN needs its own row because it
    // compares false with everything: a guard written as bpm <= 0 would let it through.
    const struct
    {
        double bpm;
        int num, den;
    } bad[] = { { 120.0, 4, 0 }, { 120.0, 0, 4 }, { 120.0, -3, 4 }, { 0.0, 4, 4 }, { -20.0, 4, 4 }, { std::nan (""), 4, 4 } };

    for (const auto& b : bad)
    {
        road.playHead.info.setBpm (b.bpm);
        road.playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { b.num, b.den });
        road.playHead.info.setIsPlaying (true);
        Zuno3ProcessorAccess::parameterList (road.processor).setParameterValue (KFGParameterList::tabFollowHost, 1.0f);
        road.block (128);
        EXPECT_DOUBLE_EQ (Zuno3ProcessorAccess::parameterList (road.processor).tempo, 120.0);
        EXPECT_EQ (Zuno3ProcessorAccess::parameterList (road.processor).timeSigNumerator, 4);
        EXPECT_EQ (Zuno3ProcessorAccess::parameterList (road.processor).timeSigDenominator, 4);
    }
}

TEST_F (ProcessorTest, HostStopSwitchesThePlayersOffOnce)
{
    Road road (44100, 128);
    auto& params = Zuno3ProcessorAccess::parameterList (road.processor);
    params.setParameterValue (413, 1.0f);
    params.setParameterValue (KFGParameterList::tabPlayToggle, 1.0f);

    // The stop is found by comparing with the previous block, so one block has to run while
    // playing before the host stops.
    road.playHead.info.setIsPlaying (true);
    road.block (128);
    EXPECT_TRUE (params.hostWasPlaying);
    road.playHead.info.setIsPlaying (false);
    road.block (128);
    EXPECT_FALSE (params.hostWasPlaying);
    EXPECT_FALSE (params.isOn (413));
    EXPECT_FALSE (params.isOn (KFGParameterList::tabPlayToggle));
}

TEST_F (ProcessorTest, HostJumpRepositionsTheRiffPlayerAtCeilTicks)
{
    Road road (44100, 128);
    auto& params = Zuno3ProcessorAccess::parameterList (road.processor);
    auto& riffer = Zuno3ProcessorAccess::controlModule (road.processor).riffer;
    params.setParameterValue (KFGParameterList::rifferSyncHost, 1.0f);

    road.playHead.info.setIsPlaying (true);
    // At 120 bpm 44100 samples last one second, or two quarters, so both positions describe the
    // same spot. 2.0001 * 480 is 960.048; rounding up gives 961, the first tick not yet passed.
    road.playHead.info.setPpqPosition (2.0001);
    road.playHead.info.setTimeInSamples (44100);
    road.block (128);
    EXPECT_EQ (riffer.startTick, 961); // ceil (2.0001 * 480)
    EXPECT_TRUE (riffer.relocation);
    // The sample where the next block starts if the host plays straight on.
    EXPECT_EQ (params.expectedHostSample, 44100 + 128);
    EXPECT_TRUE (params.isOn (KFGParameterList::rifferPlayToggle));
}

TEST_F (ProcessorTest, BusyOrUnpreparedProcessorOutputsSilence)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    // Built without a Road, whose constructor would already have prepared it.
    Zuno3AudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    // Both channels are filled with sound first, so the zero magnitude can only come from
    // processBlock.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);

    processor.processBlock (buffer, midi); // before prepareToPlay
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    processor.waitForThreadToExit (-1);
    processor.prepareToPlay (44100, 64);
    // Busy sections nest and are counted: two entries and one exit leave one open, so the output
    // stays silent until the last exit.
    processor.setBusy (true);
    processor.setBusy (true);
    processor.setBusy (false); // one nested section still running
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 64);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (processor.isBusy());
    processor.setBusy (false);
    EXPECT_FALSE (processor.isBusy());
}

// The whole block road with the instrument's voices sounding, on a thread of
// its own as a host's audio thread: no heap call at any rate or block size.
TEST_F (InstrumentProcessorTest, ProcessBlockAllocatesNothingAtAnyRateOrSize)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    FakePlayHead playHead;
    playHead.info.setIsPlaying (true);
    playHead.info.setBpm (120.0);
    playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    processor.setPlayHead (&playHead);

    for (double rate : { 44100.0, 96000.0, 32000.0, 64000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        processor.prepareToPlay (rate, 8192);
        juce::AudioBuffer<float> buffer (2, 8192);
        // The MIDI is built ahead of the audio thread, away from the counted calls. Offsets fit
        // even the smallest block: size 1 puts note and controller at 0, size 17 puts them at 8
        // and 16.
        std::vector<juce::MidiBuffer> notes;
        for (int size : { 1, 17, 512, 1000, 4099, 8192 })
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 45 + size % 24, (juce::uint8) 100), size / 2);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, size % 128), size - 1);
            midi.ensureSize (4096);
            notes.push_back (midi);
        }

        runOnAudioThread ([&] {
            juce::MidiBuffer first = note (40, true);
            first.ensureSize (4096);
            processor.processBlock (buffer, first); // this thread renders from now on
            float peak = 0.0f;
            int64_t samples = 0;
            size_t index = 0;
            for (int size : { 1, 17, 512, 1000, 4099, 8192 })
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, size);
                view.clear();
                playHead.info.setTimeInSamples (samples);
                // 120 bpm is two quarters a second, so this keeps the musical position in step
                // with the sample count and the blocks look continuous.
                playHead.info.setPpqPosition ((double) samples / rate * 2.0);
                // Created after the view and the play head are set up, so the count covers
                // processBlock alone.
                AllocationCounter counter;
                processor.processBlock (view, notes[index++]);
                EXPECT_EQ (counter.heapCalls(), 0u) << "block " << size;
                peak = std::max (peak, view.getMagnitude (0, size));
                samples += size;
            }
            // Without this a processor that stayed silent would pass the heap check having
            // rendered nothing.
            EXPECT_GT (peak, 0.01f) << "voices sound";
        });
    }
}

TEST_F (ProcessorTest, BypassKeepsThePlayersInTimeAtEngineRate)
{
    Road road (88200, 1000);
    // Only the difference is checked, since the count need not start at zero. 1000 host samples at
    // 88.2 kHz are 500 engine samples.
    const auto before = Zuno3ProcessorAccess::engine (road.processor).controlModule->runningSampleCount;
    juce::AudioBuffer<float> buffer (2, 1000);
    juce::MidiBuffer midi;
    road.processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (Zuno3ProcessorAccess::engine (road.processor).controlModule->runningSampleCount - before, 500);
}
