// A host restores states that name other tab files on a thread of its own
// while the audio thread adopts each new song and the tab page paints, moves
// its cursor and exports the track on the message thread. The songs the
// player lets go of are freed on the message thread only, never under the
// page. Meant for the thread sanitizer as much as for a plain run.

#include "tests/core/ProcessorFixture.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/tab/GpifTestSupport.h"
#include "ui/pages/KSTabViewer.h"

#include <atomic>
#include <thread>

namespace
{
    juce::File writeTab (const juce::File& folder, const std::string& title, int bars)
    {
        gpiftest::Score s;
        s.title = title;
        s.masterBars = bars;
        const auto file = folder.getChildFile (juce::String (title) + ".gpx");
        const auto gpx = gpiftest::gpxCompressed (gpiftest::BcfsBuilder::withScore (s.bytes()));
        file.replaceWithData (gpx.data(), gpx.size());
        return file;
    }

    juce::MemoryBlock stateNaming (Zuno3AudioProcessor& processor, const juce::File& tab)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr || xml->getChildByName ("Tab-Path") == nullptr)
            return {};
        xml->getChildByName ("Tab-Path")->setAttribute ("Value", tab.getFullPathName());
        state.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        return state;
    }

    int inkOf (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    }
}

class TabRestoreWhilePaintingTest : public ProcessorTest
{
};

TEST_F (TabRestoreWhilePaintingTest, RestoresOnAHostThreadNeverFreeASongThePageReads)
{
    KSGuiHarness::useUnitScale();
    const auto folder = home.folder().getChildFile ("Tabs");
    folder.createDirectory();
    const juce::File tabs[] = { writeTab (folder, "Short", 3), writeTab (folder, "Long", 9) };

    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    processor.prepareToPlay (44100.0, 256);
    FakePlayHead playHead;
    playHead.info.setIsPlaying (false);
    playHead.info.setBpm (120.0);
    processor.setPlayHead (&playHead);
    const juce::MemoryBlock states[] = { stateNaming (processor, tabs[0]), stateNaming (processor, tabs[1]) };
    ASSERT_GT (states[0].getSize(), 0u);

    auto& player = Zuno3ProcessorAccess::controlModule (processor).tabPlayer;
    KSTabViewer viewer (nullptr, &processor.getEditorServices().tabSong(),
                        &Zuno3ProcessorAccess::controller (processor));

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        while (running.load())
        {
            buffer.clear();
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    constexpr int restores = 60;
    std::atomic<int> restored { 0 };
    std::thread hostThread ([&] {
        for (int i = 0; i < restores; ++i)
        {
            const auto& state = states[i % 2];
            processor.setStateInformation (state.getData(), (int) state.getSize());
            // Each new song waits for a block before the next restore, so the audio thread adopts most of them.
            const int seen = blocks.load();
            while (running.load() && blocks.load() < seen + 2)
                std::this_thread::yield();
            ++restored;
        }
    });

    int exports = 0, painted = 0;
    while (restored.load() < restores)
    {
        viewer.updateSongHeader();
        viewer.updateTrackInfo();
        viewer.tab.updateCursor();
        if (viewer.tab.getWidth() > 0 && viewer.tab.getHeight() > 0)
        {
            juce::Image image (juce::Image::ARGB, viewer.tab.getWidth(), viewer.tab.getHeight(), true,
                               juce::SoftwareImageType());
            juce::Graphics g (image);
            viewer.tab.paint (g);
            painted += inkOf (image) > 0 ? 1 : 0;
        }
        exports += player.exportFile().isNotEmpty() ? 1 : 0;
        // As the controller's timer does.
        player.collectRetiredSongs();
        KSGuiHarness::pumpUntil ([] { return true; }, 1);
    }
    hostThread.join();

    // The last state named the long song: the page shows it once the audio
    // thread adopted it, which waits for a free slot for the outgoing song,
    // and the slots are emptied on this thread.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
        player.collectRetiredSongs();
        return player.getSong() != nullptr && player.getSong()->title == "tLong";
    }, 60000));
    running = false;
    audio.join();
    ASSERT_NE (player.getSong(), nullptr);
    EXPECT_EQ (player.getSong()->title, "tLong");
    viewer.updateTrackInfo();
    EXPECT_EQ (viewer.tab.getLaidOutTrack(), player.getTrack());
    EXPECT_GT (painted, 0);
    EXPECT_GT (exports, 0);
}
