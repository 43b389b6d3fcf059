#include "tests/params/DispatchFixture.h"

#include "params/KSAutomationControl.h"
#include "tests/support/AllocationCounter.h"

namespace
{
    struct Knob : KSAutomationControl
    {
        using KSAutomationControl::KSAutomationControl;
        void update() override { ++updates; }
        int updates = 0;
    };

    struct Editor : MultiParametersAutomationControl
    {
        using MultiParametersAutomationControl::MultiParametersAutomationControl;
        void parameterChanged (int index) override { seen.push_back (index); }
        std::vector<int> seen;
    };
}

TEST_F (DispatchTest, ABoundControlFollowsOthersChangesButNotItsOwn)
{
    Knob first (&list(), 2), second (&list(), 2);
    processor.setParameterFromControl (2, 0.4f, &first);
    processor.controller.refreshControls();
    EXPECT_EQ (first.updates, 0);
    EXPECT_EQ (second.updates, 1);

    // Unbound, a control leaves every list and polling it is harmless.
    second.bindToParameter (-1);
    processor.setParameterFromControl (2, 0.5f, &first);
    processor.controller.refreshControls();
    second.pollUpdate();
    EXPECT_EQ (second.updates, 1);
}

TEST_F (DispatchTest, AMultiParameterControlHearsEachIndexOncePerTickInOrder)
{
    Editor editor (&list(), 326, 330);
    {
        Editor leaving (&list(), 326, 330);
        processor.setParameterFromControl (328, 1.0f, nullptr);
    }
    processor.setParameterFromControl (330, 100.0f, nullptr);
    processor.setParameterFromControl (328, 2.0f, nullptr);
    processor.setParameterFromControl (328, 3.0f, nullptr);
    processor.setParameterFromControl (100, 1.0f, nullptr);
    processor.controller.refreshControls();
    EXPECT_EQ (editor.seen, (std::vector<int> { 328, 330 }));

    processor.controller.refreshControls();
    EXPECT_EQ (editor.seen.size(), 2u);
}

TEST_F (DispatchTest, DisplayRecordsFollowTheSoundingNotes)
{
    auto& controller = processor.controller;
    auto note = [] (int type, int string, int fret) {
        KSVoiceCommand c;
        c.type = type;
        c.string = string;
        c.fret = fret;
        return c;
    };

    controller.postNoteDisplay (note (0, 1, 5));
    controller.postNoteDisplay (note (0, 1, 5));
    controller.postNoteDisplay (note (0, 2, 7));
    controller.drainEditorQueues();
    EXPECT_EQ (controller.getSoundingNotes().size(), 3u);

    controller.postNoteDisplay (note (1, 1, 5)); // removes every match, not only the first
    controller.drainEditorQueues();
    ASSERT_EQ (controller.getSoundingNotes().size(), 1u);
    EXPECT_EQ (controller.getSoundingNotes()[0].string, 2);

    controller.postNoteDisplay (note (5, -1, -1));
    controller.drainEditorQueues();
    EXPECT_TRUE (controller.getSoundingNotes().empty());
}

TEST_F (DispatchTest, KeyboardColourModeFollowsTheStrumMode)
{
    set (18, 1.0f);
    EXPECT_EQ (processor.controller.getKeyboardColourMode(), 1);
    set (18, -1.0f);
    EXPECT_EQ (processor.controller.getKeyboardColourMode(), 0);
}

TEST_F (DispatchTest, QueuedEditorWorkReachesTheEngineWithoutAllocating)
{
    auto& controller = processor.controller;
    KSEngineEvent noteOn;
    noteOn.length = 3;
    noteOn.status = 0x90;
    noteOn.data1 = 52;
    noteOn.data2 = 100;
    noteOn.valid = 1;
    KSVoiceCommand releaseAll;
    releaseAll.type = KSVoiceCommand::releaseAll;

    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (controller.postMidiEvent (noteOn));
        ASSERT_TRUE (controller.postVoiceCommand (releaseAll));
    }
    set (313, 1.0f); // the hold pedal reaches playing voices at the end of the block

    AllocationCounter counter;
    controller.processPendingCommands (processor.engine);
    controller.postEditorMessage (5);
    controller.postNoteDisplay (releaseAll);
    EXPECT_EQ (counter.allocations(), 0u);

    // Drained: a second pass has nothing left to do.
    KSVoiceCommand none;
    int queued = 0;
    while (controller.postVoiceCommand (none))
        ++queued;
    EXPECT_EQ (queued, 511) << "every slot of the ring was free again";
}
