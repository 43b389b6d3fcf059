#include "tests/params/DispatchFixture.h"

#include "params/KSAutomationControl.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Zuno3ProcessorAccess.h"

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
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (first.updates, 0);
    EXPECT_EQ (second.updates, 1);

    // Unbound, a control leaves every list and polling it is harmless.
    second.bindToParameter (-1);
    processor.setParameterFromControl (2, 0.5f, &first);
    Zuno3ProcessorAccess::controller (processor).refreshControls();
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
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (editor.seen, (std::vector<int> { 328, 330 }));

    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (editor.seen.size(), 2u);
}

TEST_F (DispatchTest, DisplayRecordsFollowTheSoundingNotes)
{
    auto& controller = Zuno3ProcessorAccess::controller (processor);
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
    EXPECT_EQ (Zuno3ProcessorAccess::controller (processor).getKeyboardColourMode(), 1);
    set (18, -1.0f);
    EXPECT_EQ (Zuno3ProcessorAccess::controller (processor).getKeyboardColourMode(), 0);
}

// What the editor queues (notes, release-alls, the hold pedal) reaches the
// engine at the start of the next block on the audio thread, and sounds,
// without a heap call there.
TEST_F (SoundingDispatchTest, QueuedEditorWorkReachesTheEngineWithoutAllocating)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& controller = Zuno3ProcessorAccess::controller (processor);
    KSEngineEvent noteOn;
    noteOn.length = 3;
    noteOn.status = 0x90;
    noteOn.data1 = 52;
    noteOn.data2 = 100;
    noteOn.valid = 1;
    KSVoiceCommand releaseAll;
    releaseAll.type = KSVoiceCommand::releaseAll;

    juce::MidiBuffer none;
    float peak = 0.0f;
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        block (none); // this thread renders from now on
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (controller.postVoiceCommand (releaseAll));
        list().setParameterValue (313, 1.0f); // the hold pedal reaches playing voices with the queued work

        AllocationCounter counter;
        block (none);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (controller.postMidiEvent (noteOn));
        peak = block (none);
        controller.postEditorMessage (5);
        controller.postNoteDisplay (releaseAll);
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (peak, 0.01f) << "the queued note sounds";

    // Drained: a second pass has nothing left to do.
    KSVoiceCommand none2;
    int queued = 0;
    while (controller.postVoiceCommand (none2))
        ++queued;
    EXPECT_EQ (queued, 511) << "every slot of the ring was free again";
}

namespace
{
    class Widget : public KSAutomationControl
    {
    public:
        Widget (KSParameterList& list, int index) : KSAutomationControl (&list, index) {}
        void update() override {}
    };
}

// The players and the transport set rows through the processor on the audio
// thread while the editor is open: its controls are flagged and the preset's
// modified mark follows, without the framework's editor lock, a heap call or
// a posted message there; the change message waits for the message thread.
TEST_F (SoundingDispatchTest, NotifyingChangesOnTheAudioThreadFlagControlsWithoutAllocating)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3ProcessorAccess::controller (processor).editorOpen = true;
    std::vector<std::unique_ptr<Widget>> widgets;
    for (int index : { 2, 3, 18, 413, 414, 416 })
        widgets.push_back (std::make_unique<Widget> (list(), index));
    struct Page : public MultiParametersAutomationControl
    {
        Page (KSParameterList& l) : MultiParametersAutomationControl (&l, 0, 40) {}
        void parameterChanged (int) override { ++changes; }
        int changes = 0;
    } page (list());
    list().markAllUnmodified();

    juce::MidiBuffer chord;
    chord.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100), 0);
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        block (chord);
        AllocationCounter counter;
        processor.setParameterNotifying (2, 0.5f, true);
        processor.setParameterNotifying (3, 20.0f, true);
        processor.setParameterNotifying (18, 1.0f, true);
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (widgets[0]->isChanged());
    EXPECT_TRUE (widgets[1]->isChanged());
    EXPECT_TRUE (widgets[2]->isChanged());
    EXPECT_FALSE (widgets[3]->isChanged());
    EXPECT_TRUE (list().isModified());

    // The controller's timer work on the message thread delivers the rest.
    struct Listener : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } listener;
    list().addChangeListener (&listener);
    list().sendPendingChangeMessage();
    list().dispatchPendingMessages();
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (page.changes, 3);
    EXPECT_FALSE (widgets[0]->isChanged());
    list().removeChangeListener (&listener);
    Zuno3ProcessorAccess::controller (processor).editorOpen = false;
}
