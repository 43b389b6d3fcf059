/*
 * Runs a real Zuno3AudioProcessor with an on-screen keyboard or level meter attached and checks
 * that notes and levels pass between the audio side and the GUI. The two sides meet in the
 * processor's keyboardState: a note in a rendered block must turn up there and light its key, and
 * a mouse click must turn up there and then sound in the following blocks. Blocks are rendered off
 * the test's own thread, where heap calls are counted, while the test body handles mouse and
 * messages. startProcessor() has to come before a component is built, since the components refer
 * into the processor.
 */
#include "base/KSMidiKeyboardState.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/KSMidiKeyboardV1.h"
#include "ui/kit/KSPeakMeterV4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
    // Notes the keyboard drew pressed, as the window painted them.
    struct RecordingKeyboard : KSMidiKeyboardV1
    {
        using KSMidiKeyboardV1::KSMidiKeyboardV1;

        void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                            juce::Colour line, juce::Colour text) override
        {
            if (isDown)
                drawnDown.insert (note);
            KSMidiKeyboardV1::drawWhiteNote (note, g, area, isDown, isOver, line, text);
        }

        // Collects over the keyboard's whole life and is not emptied by a release, so it answers
        // whether a key was ever painted pressed, not whether it is down now.
        std::set<int> drawnDown;
    };

    struct KeyboardAudioTest : InstrumentProcessorTest
    {
        // Set before a test body creates a component, because the tests give mouse positions as
        // fixed component coordinates.
        KeyboardAudioTest() { KSGuiHarness::useUnitScale(); }

        void startProcessor()
        {
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            // 512 is also the length of the buffers the tests render into; change them together,
            // or a block exceeds what the processor was prepared for.
            processor->prepareToPlay (44100.0, 512);
        }

        // Renders `blocks` blocks on an audio-thread stand-in, the first
        // carrying `midi`; the heap calls of all but the very first block
        // of the thread, and the loudest sample.
        struct Result
        {
            size_t heapCalls = 0;
            float peak = 0.0f;
        };
        // The lambda fills r by reference and r is read as soon as runOnAudioThread returns, so
        // this relies on that call finishing the lambda first.
        Result render (const juce::MidiBuffer& midi, int blocks)
        {
            Result r;
            runOnAudioThread ([&] {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer events;
                // Reserved ahead so that events written into this buffer during the counted blocks
                // need not grow it.
                events.ensureSize (8192);
                processor->processBlock (buffer, events); // this thread renders from now on
                // A negative sample count means every event from the start position on.
                events.addEvents (midi, 0, -1, 0);
                // Created after the warm-up block and the event copy, so neither is counted.
                AllocationCounter counter;
                for (int b = 0; b < blocks; ++b)
                {
                    processor->processBlock (buffer, events);
                    // Without this the note-on would be sent again with each block.
                    events.clear();
                    r.peak = std::max (r.peak, buffer.getMagnitude (0, 512));
                }
                r.heapCalls = counter.heapCalls();
            });
            return r;
        }

        // The cast picks the JUCE overload that takes velocity as 0 to 127; a float would mean 0
        // to 1.
        static juce::MidiBuffer noteOn (int key)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            return midi;
        }

        // Null until startProcessor() runs. Keyboards and meters are locals of the test body and
        // so are gone before the fixture releases this.
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };
}

TEST_F (KeyboardAudioTest, HostNotesLightKeysWithoutAllocatingOnTheAudioThread)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    RecordingKeyboard keyboard (*processor->keyboardState,
                                &Zuno3ProcessorAccess::parameterList (*processor).keyboardSkin);
    KSGuiHarness::DesktopHost host (keyboard);
    KSGuiHarness::pumpMessages();

    const auto result = render (noteOn (60), 8);
    EXPECT_EQ (result.heapCalls, 0u);
    EXPECT_GT (result.peak, 0.01f) << "the engine plays the host's note";
    EXPECT_TRUE (processor->keyboardState->isNoteOn (1, 60));
    // The keyboard's poll sees the change and repaints the key pressed.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return keyboard.drawnDown.count (60) > 0; }, 10000));
    // The control: an untouched key must not have been painted pressed.
    EXPECT_EQ (keyboard.drawnDown.count (62), 0u);
}

TEST_F (KeyboardAudioTest, AClickedKeyPlaysItsNote)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    KSMidiKeyboardV1 keyboard (*processor->keyboardState,
                               &Zuno3ProcessorAccess::parameterList (*processor).keyboardSkin);
    KSGuiHarness::DesktopHost host (keyboard);
    // Six pixels in from the key's left edge and near its lower end.
    const juce::Point<float> onE (keyboard.getKeyStartPosition (64) + 6.0f, 90.0f);

    EXPECT_LT (render ({}, 4).peak, 0.001f) << "silence before the click";
    KSGuiHarness::mouseMove (keyboard, onE);
    KSGuiHarness::mouseDown (keyboard, onE);
    // Checked without pumping messages, so the press has to reach the state within mouseDown
    // itself.
    EXPECT_TRUE (processor->keyboardState->isNoteOn (1, 64));
    // The MIDI passed in is empty, so the sound can only come from the click.
    EXPECT_GT (render ({}, 8).peak, 0.01f) << "the engine plays the clicked note";
    KSGuiHarness::mouseUp (keyboard, onE);
    EXPECT_FALSE (processor->keyboardState->isNoteOn (1, 64));
}

// Keys clicked while the host's audio thread renders on: the message thread
// holds the keyboard state's own lock while a click grows its buffer (here a
// listener keeps it held until three more blocks have rendered), and the
// audio thread never waits for it, allocates nothing, plays every clicked
// note and lights the key of the host's note.
TEST_F (KeyboardAudioTest, ClicksWhileTheAudioThreadRendersNeverHoldItUp)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    KSMidiKeyboardV1 keyboard (*processor->keyboardState,
                               &Zuno3ProcessorAccess::parameterList (*processor).keyboardSkin);
    KSGuiHarness::DesktopHost host (keyboard);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> heapCalls { 0 };
    std::atomic<float> peak { 0.0f };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        processor->processBlock (buffer, midi); // this thread renders from now on
        // The host's note enters with the first counted block and is cleared after it, so it is
        // sent once.
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        AllocationCounter counter;
        while (! stop.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
            peak = std::max (peak.load(), buffer.getMagnitude (0, 512));
            // The counter lives on this thread's stack, so its running total is published after
            // each block for the test to read.
            heapCalls = counter.heapCalls();
            ++blocks;
            std::this_thread::yield();
        }
    });

    // Called by the keyboard state under its lock, for each click.
    struct HoldingListener : juce::MidiKeyboardState::Listener
    {
        explicit HoldingListener (std::atomic<int>& b) : blocks (b) {}
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override
        {
            if (note == 45)
                return; // the host's note, shown
            // A block already under way counts as the first of the three, so at least two more
            // start while the lock is held.
            const int until = blocks.load() + 3;
            // Bounds the wait: a stalled audio thread ends in a failed expectation instead of a
            // hang.
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;
            while (blocks.load() < until && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            rendersWhileHeld += blocks.load() >= until ? 1 : 0;
        }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
        std::atomic<int>& blocks;
        // Need not be atomic: clicks change it inside mouseDown, on the same thread that reads it
        // at the end.
        int rendersWhileHeld = 0;
    } holding (blocks);
    processor->keyboardState->addListener (&holding);

    int heard = 0;
    const int keys[] = { 52, 55, 57, 59, 62, 64 };
    for (const int key : keys)
    {
        const juce::Point<float> onKey (keyboard.getKeyStartPosition (key) + 6.0f, 90.0f);
        peak = 0.0f;
        KSGuiHarness::mouseMove (keyboard, onKey);
        KSGuiHarness::mouseDown (keyboard, onKey);
        heard += KSGuiHarness::pumpUntil ([&] { return peak.load() > 0.01f; }, 10000) ? 1 : 0;
        KSGuiHarness::mouseUp (keyboard, onKey);
    }
    // The host's note shows on the keyboard once its poll has run.
    const bool hostKeyLit = KSGuiHarness::pumpUntil (
        [&] { return processor->keyboardState->juce::MidiKeyboardState::isNoteOn (1, 45); }, 10000);
    processor->keyboardState->removeListener (&holding);
    // The thread uses locals of this test by reference and must be joined before they go. The
    // checks follow the join so that no early exit can skip it.
    stop = true;
    audio.join();

    EXPECT_EQ (holding.rendersWhileHeld, (int) std::size (keys)) << "blocks rendered while a click held the lock";
    EXPECT_EQ (heard, (int) std::size (keys)) << "every clicked note sounded";
    EXPECT_TRUE (hostKeyLit);
    EXPECT_EQ (heapCalls.load(), 0u);
}

TEST_F (KeyboardAudioTest, SegmentMeterFollowsTheEngineOutput)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    // Holds a plain pointer into the engine, so the processor has to outlive source and meter.
    KSEngineLevelSource source (Zuno3ProcessorAccess::engine (*processor).levelFollowers.data());
    KSPeakMeterV4 meter (&source, 13, 12, 1, 7, 6, 0.0f, -60.0f);
    meter.setColours (0xff585b5c, 0xff039a50, 0xffdaa503, 0xffd93a03);
    // A segment counts as lit when its colour differs from 0xff585b5c, the first colour given to
    // setColours; change both together.
    const auto litSegments = [&] {
        int lit = 0;
        for (const auto& line : meter.getLeftLines())
            lit += line->getColour() != 0xff585b5c ? 1 : 0;
        return lit;
    };

    render ({}, 2);
    // Called directly, so the test does not depend on timer timing.
    meter.timerCallback();
    EXPECT_EQ (litSegments(), 0) << "silence";

    const auto result = render (noteOn (52), 10);
    ASSERT_GT (result.peak, 0.01f);
    EXPECT_EQ (result.heapCalls, 0u);
    meter.timerCallback();
    EXPECT_GT (litSegments(), 0) << "a sounding note lights the meter";
}
