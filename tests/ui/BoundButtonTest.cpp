#include "core/Zuno3AudioProcessor.h"
#include "engine/KSChord.h"
#include "engine/KSControlModule.h"
#include "ui/kit/KSMidiLearnWindow.h"
#include "tests/support/AllocationCounter.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSStateButton.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>

namespace
{
    constexpr int toggleIndex = 9;  // "Doubling Toggle": bool, default off
    constexpr int choiceIndex = 94; // "Order": 1..6, default 2
    constexpr int levelIndex = 0;   // "Mic 1 Volume": 0..2

    struct BoundFixture : ::testing::Test
    {
        BoundFixture()
        {
            KSGuiHarness::useUnitScale();
            // A wait of -1 has no time limit, so preparation starts only once the processor's own
            // thread has ended, however slow the build.
            processor.waitForThreadToExit (-1);
            // The block size matches the 512-sample buffers that the tests hand to processBlock.
            processor.prepareToPlay (44100.0, 512);
        }

        KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (processor); }
        // The index must name a parameter of the list, because the result of the lookup is
        // dereferenced at once.
        KSParam& param (int index) { return *list().getParameter (index); }

        // Members are built in this order and destroyed in reverse, so the processor is made last
        // and goes first, while JUCE and the home object still exist.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        Zuno3AudioProcessor processor;
    };

    // The page that owns the widgets: writes what the user did, with the widget as sender.
    struct Owner : juce::Button::Listener, juce::ChangeListener
    {
        explicit Owner (KSPluginExtAPI& p) : plugin (p) {}

        void buttonClicked (juce::Button* b) override
        {
            // The framework tells a radio button it was switched off when a
            // sibling is clicked; only the clicked (on) button is the user's choice.
            if (dynamic_cast<KSRadioButton*> (b) != nullptr && ! b->getToggleState())
                return;
            // Counted ahead of the binding check, so a click on an unbound widget still counts
            // although nothing is written for it.
            ++clicks;
            auto* control = dynamic_cast<KSAutomationControl*> (b);
            if (control == nullptr || control->getParam() == nullptr)
                return;
            // A plain button sends its state after the click, 1 for on and 0 for off. A radio
            // button sends its own value instead, so the button for 4 writes 4.0.
            float value = b->getToggleState() ? 1.0f : 0.0f;
            if (auto* radio = dynamic_cast<KSRadioButton*> (b))
                value = (float) radio->value;
            // Passing the control as sender is what lets the next update leave it out and reach
            // only the other widgets on this parameter.
            plugin.setParameterFromControl (control->getIndex(), value, control);
        }

        // Change messages come in through the message loop, so a test pumps messages before it
        // reads this count.
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

        KSPluginExtAPI& plugin;
        int clicks = 0, changes = 0;
    };

    // Counts the updates before the base class handles them. The count tells a button that was
    // left out of an update from one that was updated to the state it already had, which the
    // toggle state alone can't show.
    struct CountingStateButton : KSStateButton
    {
        using KSStateButton::KSStateButton;
        void update() override
        {
            ++updates;
            KSStateButton::update();
        }
        int updates = 0;
    };

    // Looks through the top-level components on the desktop and returns the first learn window, or
    // null when none is open.
    KSAutomationWindowV1* openLearnWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = dynamic_cast<KSAutomationWindowV1*> (desktop.getComponent (i)))
                return w;
        return nullptr;
    }

    // Dismisses the learn window (it deletes itself); true when one was open.
    bool closeLearnWindow()
    {
        auto* window = openLearnWindow();
        if (window == nullptr)
            return false;
        // Ending the modal state doesn't remove the window on the spot; messages are pumped until
        // the desktop no longer lists it.
        window->exitModalState (0);
        KSGuiHarness::pumpUntil ([] { return openLearnWindow() == nullptr; });
        return true;
    }
}

// Performs one click per table row on a freshly built widget and checks for exactly one of three
// outcomes: the learn window opens, the parameter goes back to its default, or the owner hears an
// ordinary click.
TEST_F (BoundFixture, GesturesOpenMidiLearnResetOrClick)
{
    enum Widget
    {
        stateButton,
        radioButton,
        fxStateButton
    };
    enum Outcome
    {
        learn,
        reset,
        click
    };
    const juce::ModifierKeys none, alt (juce::ModifierKeys::altModifier), ctrl (juce::ModifierKeys::ctrlModifier);
    struct Case
    {
        Widget widget;
        juce::ModifierKeys mods;
        // The flag "right" picks the mouse button, the next two are copied into the parameter, and
        // "bound" decides whether the widget is given the parameter list at all.
        bool right, automatable, resettable, bound;
        Outcome expected;
    };
    // The widgets differ on a right click with ctrl: state and radio buttons open the learn
    // window, while the fx button resets and opens the window only when resetting is turned off.
    // Rows with an unbound widget expect a plain click whatever the gesture.
    const Case cases[] = {
        { stateButton, none, false, true, true, true, click },     { stateButton, none, true, true, true, true, learn },
        { stateButton, alt, false, true, true, true, learn },      { stateButton, ctrl, false, true, true, true, reset },
        { stateButton, ctrl, true, true, true, true, learn },      { stateButton, none, true, false, true, true, click },
        { stateButton, ctrl, false, true, false, true, click },    { stateButton, ctrl, true, true, true, false, click },
        { stateButton, alt, false, true, true, false, click },
        { radioButton, none, false, true, true, true, click },     { radioButton, alt, false, true, true, true, learn },
        { radioButton, ctrl, false, true, true, true, reset },     { radioButton, ctrl, true, true, true, true, learn },
        { radioButton, ctrl, false, true, true, false, click },
        { fxStateButton, none, false, true, true, true, click },   { fxStateButton, none, true, true, true, true, learn },
        { fxStateButton, ctrl, false, true, true, true, reset },   { fxStateButton, ctrl, true, true, true, true, reset },
        { fxStateButton, ctrl, true, true, false, true, learn },   { fxStateButton, alt, false, false, true, true, click },
        { fxStateButton, ctrl, false, true, true, false, click },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "widget " << c.widget << " mods " << c.mods.getRawFlags() << " right "
                                         << c.right << " automatable " << c.automatable << " resettable "
                                         << c.resettable << " bound " << c.bound);
        const int index = c.widget == radioButton ? choiceIndex : toggleIndex;
        auto& p = param (index);
        // The rows share one processor, so the flags are saved here and put back at the end of the
        // loop body.
        const bool savedAutomatable = p.automatable, savedReset = p.resetOnCtrlClick;
        p.automatable = c.automatable;
        p.resetOnCtrlClick = c.resettable;
        // Away from the default, so a reset shows.
        list().setParameterValue (index, c.widget == radioButton ? 3.0f : 1.0f);

        Owner owner (processor);
        // A null list makes the widget unbound, though it still receives the index.
        KSParameterList* bindTo = c.bound ? &list() : nullptr;
        // Locals are destroyed in reverse, so the host and the panel go first, then the buttons,
        // while the group and the owner they point to still exist.
        KSRadioGroup group;
        std::vector<std::unique_ptr<juce::Button>> buttons;
        juce::Component panel;
        // Six radio buttons of 20 pixels fill the width of 120; a single button takes the first
        // cell.
        panel.setSize (120, 20);
        if (c.widget == radioButton)
            for (int v = 1; v <= 6; ++v)
                buttons.push_back (std::make_unique<KSRadioButton> (&owner, &group, v, nullptr, 0, bindTo, index,
                                                                    juce::String(), nullptr));
        else if (c.widget == stateButton)
            buttons.push_back (std::make_unique<KSStateButton> (&owner, nullptr, 0, bindTo, index, nullptr, juce::String()));
        else
            buttons.push_back (std::make_unique<FXStateButton> (&owner, nullptr, 0, bindTo, index));
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            buttons[i]->setBounds ((int) i * 20, 0, 20, 20);
            panel.addAndMakeVisible (*buttons[i]);
        }
        auto& target = c.widget == radioButton ? *buttons[3] : *buttons[0]; // the radio button for 4
        // A bound radio target starts off, since the parameter stands at 3 and the target is the
        // button for 4.
        const bool before = target.getToggleState();
        KSGuiHarness::DesktopHost host (panel);
        KSGuiHarness::click (target, c.mods, c.right);

        // Called in every row, whatever it expects, so that a window opened by one row can't be
        // found by the next.
        const bool learnShown = closeLearnWindow();
        EXPECT_EQ (learnShown, c.expected == learn);
        if (c.expected == learn)
        {
            // The gesture that opens the window must not also act as a click, so the owner hears
            // nothing and the toggle stays put.
            EXPECT_EQ (owner.clicks, 0);
            EXPECT_EQ (target.getToggleState(), before);
        }
        else if (c.expected == reset)
        {
            if (c.widget == radioButton)
            {
                EXPECT_EQ (owner.clicks, 0) << "a radio reset tells through the control's change message";
                // The default is 2 and the buttons count from 1, so the reset selects the one at
                // index 1.
                EXPECT_EQ (group.selectedValue, 2);
                EXPECT_TRUE (buttons[1]->getToggleState());
                EXPECT_FALSE (target.getToggleState());
                KSGuiHarness::pumpUntil ([&] { return owner.changes > 0; });
                EXPECT_EQ (owner.changes, 1);
            }
            else
            {
                // Unlike a radio button, a toggle resets through its owner: it switches off, the
                // owner hears one click and writes 0.
                EXPECT_EQ (owner.clicks, 1);
                EXPECT_FALSE (target.getToggleState()) << "default off";
                EXPECT_EQ (list().getParameterValue (index), 0.0f) << "the owner wrote the default";
            }
        }
        else
        {
            EXPECT_EQ (owner.clicks, 1);
            // A clicked radio button must end up on, whereas the other widgets flip from whatever
            // state they had.
            if (c.widget == radioButton)
                EXPECT_TRUE (target.getToggleState());
            else
                EXPECT_NE (target.getToggleState(), before);
        }
        p.automatable = savedAutomatable;
        p.resetOnCtrlClick = savedReset;
    }
}

// With the parameter already at its default of 0, a ctrl click must neither reach the owner nor
// flip the button. The check that it isn't down makes sure the swallowed press leaves it released.
TEST_F (BoundFixture, ResetAtTheDefaultDoesNothing)
{
    Owner owner (processor);
    list().setParameterValue (toggleIndex, 0.0f);
    KSStateButton button (&owner, nullptr, 0, &list(), toggleIndex, nullptr, {});
    button.setSize (20, 20);
    KSGuiHarness::DesktopHost host (button);
    KSGuiHarness::click (button, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (owner.clicks, 0);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (button.isDown());
}

TEST_F (BoundFixture, OwnerWritesReachOtherWidgetsButNeverEchoToTheSender)
{
    Owner owner (processor);
    list().setParameterValue (toggleIndex, 0.0f);
    // Run before the buttons exist, so nothing left over from earlier writes can add to their
    // update counts.
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    // Linked to b alone and declared before it, so the lamp outlives the button that points to it.
    KSStateIndicator lamp (nullptr, 0);
    CountingStateButton a (&owner, nullptr, 0, &list(), toggleIndex, nullptr, {});
    CountingStateButton b (&owner, nullptr, 0, &list(), toggleIndex, &lamp, {});
    EXPECT_EQ (b.getTooltip(), "Doubling Toggle");
    juce::Component panel;
    panel.setSize (40, 20);
    a.setBounds (0, 0, 20, 20);
    b.setBounds (20, 0, 20, 20);
    panel.addAndMakeVisible (a);
    panel.addAndMakeVisible (b);
    KSGuiHarness::DesktopHost host (panel);

    KSGuiHarness::click (a);
    ASSERT_TRUE (a.getToggleState());
    EXPECT_EQ (list().getParameterValue (toggleIndex), 1.0f);
    EXPECT_FALSE (b.getToggleState()) << "not before the controller's update";
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    // The clicked button was the sender and already shows the new state, so only b is updated.
    EXPECT_EQ (a.updates, 0);
    EXPECT_EQ (b.updates, 1);
    EXPECT_TRUE (b.getToggleState());
    EXPECT_TRUE (lamp.isOn) << "the linked lamp follows";
    EXPECT_EQ (owner.clicks, 1) << "an update tells no listener";
    KSGuiHarness::pumpUntil ([&] { return owner.changes > 0; });
    EXPECT_EQ (owner.changes, 1) << "only b broadcast";

    // Host automation on the audio-thread stand-in while it renders blocks.
    auto* hostParameter = param (toggleIndex).hostParameter;
    ASSERT_NE (hostParameter, nullptr);
    // Starts at 1 so that the check for 0 fails if the job never stores its count.
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        // Two blocks run before the counter is created, so what the first blocks allocate stays
        // out of the count.
        for (int i = 0; i < 2; ++i)
        {
            processor.processBlock (buffer, midi);
            midi.clear();
        }
        // From here the count covers the host's write itself and the four blocks after it.
        AllocationCounter counter;
        hostParameter->setValue (0.0f);
        for (int i = 0; i < 4; ++i)
        {
            processor.processBlock (buffer, midi);
            midi.clear();
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (a.getToggleState() && b.getToggleState()) << "widgets move only at the update";
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_FALSE (a.getToggleState());
    EXPECT_FALSE (b.getToggleState());
    // A host write has no widget as sender, so both buttons are updated this time: a goes from 0
    // to 1 and b from 1 to 2.
    EXPECT_EQ (a.updates, 1);
    EXPECT_EQ (b.updates, 2);
}

// Uses a parameter with a range of 0 to 2, because values between off and on are what separate the
// two widgets: 0.5 counts as on for a state button, and 0.3 shows on in a new fx button but off
// after an update.
TEST_F (BoundFixture, ThresholdsOfTheOnState)
{
    list().setParameterValue (levelIndex, 0.5f);
    KSStateButton state (nullptr, nullptr, 0, &list(), levelIndex, nullptr, {});
    EXPECT_TRUE (state.getToggleState());

    list().setParameterValue (levelIndex, 0.3f);
    FXStateButton fx (nullptr, nullptr, 0, &list(), levelIndex);
    EXPECT_TRUE (fx.getToggleState()) << "built on for any value above 0";
    // Writes the same 0.3 again with no sender, so the update reaches both widgets. The fx button
    // then changes state although the value did not.
    processor.setParameterFromControl (levelIndex, 0.3f, nullptr);
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_FALSE (fx.getToggleState()) << "updates show values below 0.5 as off";
    EXPECT_FALSE (state.getToggleState());
}

TEST_F (BoundFixture, RadioGroupsSelectByValueFromTheMinimum)
{
    Owner owner (processor);
    list().setParameterValue (choiceIndex, 4.0f);
    KSRadioGroup group;
    std::vector<std::unique_ptr<KSRadioButton>> buttons;
    juce::Component page; // the framework switches siblings off within one parent
    for (int v = 1; v <= 6; ++v)
    {
        buttons.push_back (std::make_unique<KSRadioButton> (&owner, &group, v, nullptr, 0, &list(), choiceIndex,
                                                            juce::String(), nullptr));
        page.addAndMakeVisible (*buttons.back());
    }
    // Returns the indices of the buttons that are on. Index i holds the value i + 1, so a
    // parameter value of 4 gives { 3 }.
    auto onButtons = [&] {
        std::vector<int> on;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->getToggleState())
                on.push_back ((int) i);
        return on;
    };
    EXPECT_EQ (group.selectedValue, 4);
    EXPECT_EQ (onButtons(), std::vector<int> { 3 });
    EXPECT_EQ (buttons[0]->textOffsetX, -2);

    struct Case
    {
        int value;
        int stored;
        std::vector<int> on;
    };
    // The group stores a value outside 1 to 6 unchanged rather than clamping it, and no button is
    // then on.
    const Case cases[] = { { 3, 3, { 2 } }, { -1, -1, {} }, { 9, 9, {} }, { 0, 0, {} }, { 6, 6, { 5 } } };
    for (const auto& c : cases)
    {
        group.setSelected (c.value);
        EXPECT_EQ (group.selectedValue, c.stored);
        EXPECT_EQ (onButtons(), c.on) << c.value;
    }

    // A change from elsewhere reaches the group at the update.
    processor.setParameterFromControl (choiceIndex, 2.0f, nullptr);
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (onButtons(), std::vector<int> { 1 });
    // Neither setSelected nor the update may look like a user's choice to the owner.
    EXPECT_EQ (owner.clicks, 0);
}

//==============================================================================
namespace
{
    // Stands in for the guitar control module: records what reaches the engine and on which thread.
    struct Recorder : KSControlModule
    {
        explicit Recorder (KSInstrument& e) : KSControlModule (e) {}

        // Keeps the note number of each note-on and then empties the command. A note-on with
        // velocity 0 means note-off in MIDI, so it is left out. Once the array is full, further
        // notes are dropped. The fixed array keeps the recording free of allocations, which the
        // tests count on the audio thread.
        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command) override
        {
            if (event.status == 0x90 && event.data2 > 0 && noteCount.load() < (int) notes.size())
                notes[(size_t) noteCount++] = event.data1;
            command.type = KSVoiceCommand::none;
        }

        void postProcessCommand (KSVoiceCommand& command) override
        {
            if (command.type == KSVoiceCommand::fadeOutAll)
            {
                // Stored before the count goes up, so a reader that sees the new count also sees
                // the thread.
                fadeThread = juce::Thread::getCurrentThreadId();
                ++fades;
            }
        }

        // These are plain ints, and the count moves before the slot is written, so a test reads
        // them only after renderBlocks has returned.
        std::array<int, 64> notes {};
        std::atomic<int> noteCount { 0 }, fades { 0 };
        std::atomic<juce::Thread::ThreadID> fadeThread { nullptr };
    };

    struct PlayFixture : BoundFixture
    {
        PlayFixture()
        {
            // Must come before the loop, which reads the frets. A negative fret marks a string
            // that isn't played; for the others the note is the open string plus the fret, so 40
            // at fret 3 gives 43.
            chord.applyVoicingTable();
            for (int s = 0; s < KSChord::numStrings; ++s)
                if (chord.frets[s] >= 0)
                    chordNotes.insert (riffer().getOpenStringNote (s) + chord.frets[s]);
        }

        KSRiffer& riffer() { return Zuno3ProcessorAccess::controlModule (processor).riffer; }

        // Built on the engine of the base fixture's processor, so it is made after the processor
        // and destroyed before it.
        Recorder recorder { Zuno3ProcessorAccess::engine (processor) };
        KSChord chord { 0, 0 };
        std::set<int> chordNotes;
    };
}

// Follows one preview from the click that starts it to the click that stops it. The stop is asked
// for on the message thread, but its fade must happen in a later block on the audio thread.
TEST_F (PlayFixture, PlayButtonAuditionsAndStopsTheChordOnTheAudioThread)
{
    ASSERT_FALSE (chordNotes.empty());
    AudioThreadStandIn audio (processor);
    ASSERT_TRUE (audio.renderBlocks (2));
    // Taken after the first blocks and before the click, so the later counts show only the clock
    // that the preview adds and removes.
    const int baseClocks = Zuno3ProcessorAccess::engine (processor).clockCount();

    PlayButton play (&riffer(), &chord);
    play.setSize (20, 20);
    EXPECT_FALSE (play.getToggleState());
    KSGuiHarness::DesktopHost host (play);

    KSGuiHarness::click (play);
    ASSERT_TRUE (play.getToggleState());
    ASSERT_TRUE (riffer().isChordPreviewRunning());
    // Thirty blocks of 512 samples are 15360 samples, about a third of a second at 44100 Hz.
    ASSERT_TRUE (audio.renderBlocks (30));
    // Key switches (sustain, string choice) lie below the guitar's range; the rest are the chord's.
    int played = 0;
    for (int i = 0; i < recorder.noteCount.load(); ++i)
    {
        const int note = recorder.notes[(size_t) i];
        if (note < KSChord::openStringNotes[0])
            continue;
        EXPECT_EQ (chordNotes.count (note), 1u) << note;
        ++played;
    }
    // Without this check the loop would also pass if no chord note had arrived.
    EXPECT_GT (played, 0) << "the chord's first notes reached the engine";
    EXPECT_EQ (recorder.fades.load(), 0);
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).clockCount(), baseClocks + 1);

    KSGuiHarness::click (play);
    EXPECT_FALSE (play.getToggleState());
    EXPECT_FALSE (riffer().isChordPreviewRunning());
    EXPECT_EQ (recorder.fades.load(), 0) << "voice commands never run on the message thread";
    // These blocks give the audio thread the chance to carry out the stop and the fade.
    ASSERT_TRUE (audio.renderBlocks (2));
    EXPECT_EQ (recorder.fades.load(), 1);
    EXPECT_EQ (recorder.fadeThread.load(), audio.id.load());
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).clockCount(), baseClocks) << "the preview clock is gone";
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}

TEST_F (PlayFixture, PlayButtonSwitchesItselfOffWhenThePreviewEnds)
{
    AudioThreadStandIn audio (processor);
    ASSERT_TRUE (audio.renderBlocks (2));
    PlayButton play (&riffer(), &chord);
    play.setSize (20, 20);
    KSGuiHarness::DesktopHost host (play);
    KSGuiHarness::click (play);
    ASSERT_TRUE (play.getToggleState());

    // The preview ends by itself within a few seconds of audio.
    for (int i = 0; i < 100 && riffer().isChordPreviewRunning(); ++i)
        ASSERT_TRUE (audio.renderBlocks (20));
    // The loop gives up after 100 rounds of 20 blocks, which is 1,024,000 samples or about 23
    // seconds at 44100 Hz. No second click is made, so the preview must have ended on its own.
    ASSERT_FALSE (riffer().isChordPreviewRunning());
    EXPECT_EQ (PlayButton::pollMilliseconds, 100);
    // Nobody tells the button that the preview is over; it finds out by polling, which needs the
    // message loop to run.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! play.getToggleState(); }, 5000));
    EXPECT_GT (recorder.noteCount.load(), 0);
    EXPECT_EQ (audio.heapCalls.load(), 0u);

    // A button built while a preview plays starts on and follows it.
    KSGuiHarness::click (play);
    ASSERT_TRUE (riffer().isChordPreviewRunning());
    PlayButton second (&riffer(), &chord);
    EXPECT_TRUE (second.getToggleState());
    // Stops the preview through the first button. The second is never clicked, so it can switch
    // off only by following the riffer.
    KSGuiHarness::click (play);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! second.getToggleState(); }, 5000));
}
