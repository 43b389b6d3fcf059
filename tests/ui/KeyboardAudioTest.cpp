#include "base/KSMidiKeyboardState.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSMidiKeyboardV1.h"
#include "ui/kit/KSPeakMeterV4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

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

        std::set<int> drawnDown;
    };

    struct KeyboardAudioTest : InstrumentProcessorTest
    {
        KeyboardAudioTest() { KSGuiHarness::useUnitScale(); }

        void startProcessor()
        {
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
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
        Result render (const juce::MidiBuffer& midi, int blocks)
        {
            Result r;
            runOnAudioThread ([&] {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer events;
                events.ensureSize (8192);
                processor->processBlock (buffer, events); // this thread renders from now on
                events.addEvents (midi, 0, -1, 0);
                AllocationCounter counter;
                for (int b = 0; b < blocks; ++b)
                {
                    processor->processBlock (buffer, events);
                    events.clear();
                    r.peak = std::max (r.peak, buffer.getMagnitude (0, 512));
                }
                r.heapCalls = counter.heapCalls();
            });
            return r;
        }

        static juce::MidiBuffer noteOn (int key)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            return midi;
        }

        std::unique_ptr<Zuno3AudioProcessor> processor;
    };
}

TEST_F (KeyboardAudioTest, HostNotesLightKeysWithoutAllocatingOnTheAudioThread)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    RecordingKeyboard keyboard (*processor->keyboardState, &processor->parameterList.keyboardSkin);
    KSGuiHarness::DesktopHost host (keyboard);
    KSGuiHarness::pumpMessages();

    const auto result = render (noteOn (60), 8);
    EXPECT_EQ (result.heapCalls, 0u);
    EXPECT_GT (result.peak, 0.01f) << "the engine plays the host's note";
    EXPECT_TRUE (processor->keyboardState->isNoteOn (1, 60));
    // The keyboard's poll sees the change and repaints the key pressed.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return keyboard.drawnDown.count (60) > 0; }, 10000));
    EXPECT_EQ (keyboard.drawnDown.count (62), 0u);
}

TEST_F (KeyboardAudioTest, AClickedKeyPlaysItsNote)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    KSMidiKeyboardV1 keyboard (*processor->keyboardState, &processor->parameterList.keyboardSkin);
    KSGuiHarness::DesktopHost host (keyboard);
    const juce::Point<float> onE (keyboard.getKeyStartPosition (64) + 6.0f, 90.0f);

    EXPECT_LT (render ({}, 4).peak, 0.001f) << "silence before the click";
    KSGuiHarness::mouseMove (keyboard, onE);
    KSGuiHarness::mouseDown (keyboard, onE);
    EXPECT_TRUE (processor->keyboardState->isNoteOn (1, 64));
    EXPECT_GT (render ({}, 8).peak, 0.01f) << "the engine plays the clicked note";
    KSGuiHarness::mouseUp (keyboard, onE);
    EXPECT_FALSE (processor->keyboardState->isNoteOn (1, 64));
}

TEST_F (KeyboardAudioTest, SegmentMeterFollowsTheEngineOutput)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    KSEngineLevelSource source (processor->engine.levelFollowers.data());
    KSPeakMeterV4 meter (&source, 13, 12, 1, 7, 6, 0.0f, -60.0f);
    meter.setColours (0xff585b5c, 0xff039a50, 0xffdaa503, 0xffd93a03);
    const auto litSegments = [&] {
        int lit = 0;
        for (const auto& line : meter.getLeftLines())
            lit += line->getColour() != 0xff585b5c ? 1 : 0;
        return lit;
    };

    render ({}, 2);
    meter.timerCallback();
    EXPECT_EQ (litSegments(), 0) << "silence";

    const auto result = render (noteOn (52), 10);
    ASSERT_GT (result.peak, 0.01f);
    EXPECT_EQ (result.heapCalls, 0u);
    meter.timerCallback();
    EXPECT_GT (litSegments(), 0) << "a sounding note lights the meter";
}
