/*
 * Renders blocks on a second thread while the test's own thread clicks the global preset bar, and
 * counts the heap calls made inside processBlock. The threads meet through two atomics: blocks
 * tells the clicking side how far rendering has come, and running ends the loop. The plain
 * heapCalls and peak are written by the audio thread alone and read only after the join.
 */
#include "presets/KSPresetManager.h"
#include "riffer/KEGRiffer.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/PresetComponent.h"
#include "ui/kit/FXClickButton.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <atomic>
#include <thread>

TEST_F (InstrumentProcessorTest, BarStepsAndRiffPlayNeverAllocateOnTheAudioThread)
{
    ASSERT_EQ (generatorError, "");
    KSGuiHarness::useUnitScale();
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    auto& global = list.getGlobalPresets();
    const auto folder = LocalAppInfo::getInstance().getPresetFolder();
    constexpr int volume = KFGParameterList::masterVolume;
    // The two presets are saved at volumes 0.3 and 0.9, so the value read back after a step tells
    // which one was loaded.
    list.setParameterValue (volume, 0.3f);
    ASSERT_TRUE (global.saveGlobalPreset (folder.getChildFile ("A Quiet.zunostate").getFullPathName(), "", "", "", "", ""));
    list.setParameterValue (volume, 0.9f);
    ASSERT_TRUE (global.saveGlobalPreset (folder.getChildFile ("B Loud.zunostate").getFullPathName(), "", "", "", "", ""));
    // The bar asks before it leaves a modified preset, so marks left by the writes above must be
    // gone before the first click.
    list.markAllUnmodified();

    processor.prepareToPlay (44100.0, 512);
    GlobalPresetComponent bar (&list, &Zuno3ProcessorAccess::engine (processor).name, &processor);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    size_t heapCalls = 0;
    float peak = 0.0f;
    std::thread audio ([&] {
        runOnAudioThread ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi, none;
            midi.ensureSize (4096);
            none.ensureSize (4096);
            midi.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 110), 0);
            // This first block carries the note-on and runs before a counter exists, so what it
            // allocates isn't counted.
            processor.processBlock (buffer, midi); // this thread renders from now on
            while (running.load())
            {
                buffer.clear();
                // Made after the clear and read before getMagnitude, so the count covers
                // processBlock alone.
                AllocationCounter counter;
                processor.processBlock (buffer, none);
                heapCalls += counter.heapCalls();
                peak = std::max (peak, buffer.getMagnitude (0, 512));
                ++blocks;
            }
        });
    });
    // Counts from the moment of the call: at 7 blocks, waitBlocks (3) returns once 10 are done,
    // handling messages meanwhile.
    auto waitBlocks = [&] (int n) {
        const auto target = blocks.load() + n;
        return KSGuiHarness::pumpUntil ([&] { return blocks.load() >= target; }, 60000);
    };

    ASSERT_TRUE (waitBlocks (5));
    const std::pair<const char*, float> steps[] { { "A Quiet", 0.3f }, { "B Loud", 0.9f }, { "A Quiet", 0.3f } };
    for (const auto& [name, expected] : steps)
    {
        bar.buttonClicked (bar.nextButton.get());
        EXPECT_TRUE (waitBlocks (3));
        EXPECT_EQ (global.getCurrentName(), name);
        EXPECT_FLOAT_EQ (list.getParameterValue (volume), expected);
    }

    auto* riffer = list.riffer;
    ASSERT_NE (riffer, nullptr);
    bar.buttonClicked (bar.riffPlayButton.get());
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer->isPlaying(); }, 60000)) << "the riffer starts";
    EXPECT_TRUE (list.isOn (KFGParameterList::rifferPlayToggle));
    EXPECT_TRUE (waitBlocks (5));
    bar.buttonClicked (bar.riffPlayButton.get());
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! riffer->isPlaying(); }, 60000)) << "and stops";
    EXPECT_FALSE (list.isOn (KFGParameterList::rifferPlayToggle));
    EXPECT_TRUE (waitBlocks (3));

    // Must come before the join, or the render loop would never end.
    running = false;
    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (peak, 0.01f) << "the note sounds throughout";
}
