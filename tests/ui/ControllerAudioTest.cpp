#include "riffer/KSRiffEditManager.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/RiffAudioRig.h"

// A curve drawn in the modulation lane and a preset applied to it reach the
// player's controller track after the lane's regeneration, while a thread
// standing in for the host renders throughout and never touches the heap.
TEST_F (InstrumentProcessorTest, ControllerLaneEditsReachTheEngineWithoutAudioThreadAllocations)
{
    ASSERT_EQ (generatorError, "");
    std::atomic<int> modEvents { 0 }, modPeak { -1 };
    RiffAudioRig rig ([&] (Zuno3AudioProcessor& processor) {
        // The lane of controller 1 (lane number 2) as the player holds it.
        const auto& set = Zuno3ProcessorAccess::parameterList (processor).riffer->getControllerTracks();
        int count = 0, top = -1;
        for (size_t i = 0; i < set.laneIds.size() && i < set.tracks.size(); ++i)
            if (set.laneIds[i] == 2)
                for (const auto& e : set.tracks[i].events)
                    if (e.message.isController() && e.message.getControllerNumber() == 1)
                    {
                        ++count;
                        top = std::max (top, e.message.getControllerValue());
                    }
        modEvents = count;
        modPeak = top;
    });
    auto& riffer = rig.riffer();
    riffer.getRiff().getController (2)->clearPoints();
    {
        RiffAudioRig::View view (rig, true);
        auto& viewer = *view.viewer;
        view.laneIndex = 1; // the "1.Mod" slot
        viewer.controllerLanesChanged();
        auto& cc = *viewer.getControllerMap();
        ASSERT_GT (cc.getHeight(), 100);
        ASSERT_TRUE (rig.waitBlocks (5));

        // A stroke up to the top of the lane with the draw tool.
        viewer.setEditTool (NoteEditToolManager::draw);
        riffer.snapToGrid = true;
        const auto at = [&] (float tick, float value) {
            return juce::Point<float> (tick * viewer.pxPerTick + 10.0f, (float) cc.valueToY (2, value));
        };
        KSGuiHarness::mouseMove (cc, at (0.0f, 10.0f));
        KSGuiHarness::mouseDown (cc, at (0.0f, 10.0f));
        for (int k = 1; k <= 8; ++k)
            KSGuiHarness::mouseDrag (cc, at (240.0f * (float) k, 10.0f + 14.0f * (float) k));
        KSGuiHarness::mouseUp (cc, at (1920.0f, 122.0f));
        ASSERT_GE (riffer.getRiff().getController (2)->points.size(), 4u);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return modEvents.load() > 0 && modPeak.load() >= 100; }, 60000))
            << modEvents.load() << " events, top " << modPeak.load();

        // Hold over a later bar: the lane reaches 127.
        viewer.setEditTool (NoteEditToolManager::select);
        cc.applyPresetToRange (ControllerMap::hold, { 3840, 5760 });
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return modPeak.load() == 127; }, 60000)) << modPeak.load();
        EXPECT_TRUE (rig.waitBlocks (3));
    }
    rig.stop();
    EXPECT_EQ (rig.heapCalls, 0u);
    riffer.getRiff().clear();
}
