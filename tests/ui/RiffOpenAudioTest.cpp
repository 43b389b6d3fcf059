/*
 * Two threads share one processor: a second thread renders blocks in a loop, while the test thread
 * stores a riff file, opens it through the load window and starts the riffer. Atomics carry the
 * flags, the block count and the tone list's size between them. The heap count and the peaks are
 * plain variables, which the test thread reads only after joining the renderer.
 */
#include "presets/KSPresetManager.h"
#include "riffer/KEGRiffer.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/KSPresetLoadWindows.h"
#include "ui/kit/RiffPresetContent.h"

#include <atomic>
#include <thread>

// A riff opened from the browser while the host renders: the generator
// regenerates, the riff then plays through the engine, and the rendering
// thread never touches the heap.
TEST_F (InstrumentProcessorTest, RiffOpenedFromTheBrowserPlaysWithoutAllocatingOnTheAudioThread)
{
    ASSERT_EQ (generatorError, "");
    KSGuiHarness::useUnitScale();
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    ASSERT_NE (list.riffer, nullptr);
    auto& riffer = *list.riffer;

    const juce::File library (list.getRiffPresets().getRootPath());
    ASSERT_TRUE (library.createDirectory());
    ASSERT_TRUE (library.getChildFile ("Lead Line.griff")
                     .replaceWithText ("<Riff Ver=\"2.1\" Name=\"Stored\" Measures=\"2\" Time-Signature=\"4/4\" "
                                       "Quantize=\"1/16\" Tempo=\"120\"><String ID=\"4\"><Note Velocity=\"110\" "
                                       "Begin=\"0\" End=\"960\" Fret=\"2\"/></String></Riff>"));

    processor.prepareToPlay (44100.0, 512);
    KSRiffLoadWindowV1 window (nullptr, &list);
    auto& page = window.getRiffContent();
    page.refreshPresetList (false);
    // Exactly one entry makes row 0, activated below, the file just written.
    ASSERT_EQ (page.getPresets().size(), 1u);

    std::atomic<bool> running { true }, playing { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> toneEvents { 0 };
    size_t heapCalls = 0;
    float peakBefore = 0.0f, peakPlaying = 0.0f;
    std::thread audio ([&] {
        runOnAudioThread ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer none;
            // Reserved up front, so that MIDI events added during a counted block need not grow
            // this buffer.
            none.ensureSize (4096);
            // Runs before any counter exists, so what this first block allocates is not counted.
            processor.processBlock (buffer, none); // this thread renders from now on
            while (running.load())
            {
                buffer.clear();
                const auto wasPlaying = playing.load();
                // Lives for one pass and is read straight after the block, which keeps the
                // measuring below out of the count.
                AllocationCounter counter;
                processor.processBlock (buffer, none);
                heapCalls += counter.heapCalls();
                // The player's lists belong to this thread.
                toneEvents = riffer.getToneNotes().events.size();
                auto& peak = wasPlaying ? peakPlaying : peakBefore;
                peak = std::max (peak, buffer.getMagnitude (0, 512));
                ++blocks;
            }
        });
    });
    auto waitBlocks = [&] (int n) {
        // The target is relative: with 7 blocks done and n = 3, the wait ends at 10. A block
        // already under way counts as the first.
        const auto target = blocks.load() + n;
        return KSGuiHarness::pumpUntil ([&] { return blocks.load() >= target; }, 60000);
    };

    ASSERT_TRUE (waitBlocks (5));
    page.rowActivated (0);
    EXPECT_EQ (riffer.getRiff().name, "Lead Line");
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return toneEvents.load() > 0; }, 60000))
        << "the generator regenerates for the opened riff";
    EXPECT_TRUE (waitBlocks (3));

    // Set before the parameter, since a sounding block that still saw false would raise peakBefore
    // and fail the silence check.
    playing = true;
    processor.setParameterNotifying (KFGParameterList::rifferPlayToggle, 1.0f, true);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer.isPlaying(); }, 60000));
    // 20 blocks of 512 samples at 44100 Hz are about 232 ms, and the stored note begins at tick 0.
    EXPECT_TRUE (waitBlocks (20));

    running = false;
    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (peakBefore, 0.0f) << "nothing sounds before the riffer starts";
    EXPECT_GT (peakPlaying, 0.001f) << "the riff's notes reach the engine";
}
