#include "core/Zuno3AudioProcessor.h"
#include "engine/KSControlModule.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSMidiLearnWindow.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSTextSlider.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

namespace
{
    constexpr int levelIndex = 0;   // "Mic 1 Volume": 0..2
    constexpr int bendIndex = 16;   // "Pitch Bender": -1..1, default 0
    constexpr int choiceIndex = 94; // "Order": 1..6, default 2

    // The member order matters: JUCE is initialised before the processor is built and shut down
    // after it is destroyed, and the temporary home likewise exists for the processor's whole
    // life.
    struct WidgetFixture : ::testing::Test
    {
        WidgetFixture()
        {
            KSGuiHarness::useUnitScale();
            // The processor is itself a thread; -1 waits without a timeout, so no test runs
            // alongside its start-up work.
            processor.waitForThreadToExit (-1);
            processor.prepareToPlay (44100.0, 512);
        }

        KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (processor); }
        KSParam& param (int index) { return *list().getParameter (index); }

        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        Zuno3AudioProcessor processor;
    };

    // The page that owns sliders: writes each step with the widget as sender
    // and brackets drags with the parameter's change gesture.
    struct SliderOwner : juce::Slider::Listener, juce::Button::Listener
    {
        explicit SliderOwner (Zuno3AudioProcessor& p) : processor (p) {}

        static KSAutomationControl* controlOf (void* widget, juce::Slider* s)
        {
            if (auto* c = dynamic_cast<KSAutomationControl*> (s))
                return c;
            return static_cast<KSAutomationControl*> (widget);
        }

        // Sliders that are not automation controls are only counted. For the others the gesture is
        // opened here and closed in sliderDragEnded, so the two must stay paired for the host to
        // see whole gestures.
        void sliderDragStarted (juce::Slider* s) override
        {
            ++starts;
            if (auto* c = dynamic_cast<KSAutomationControl*> (s))
                Zuno3ProcessorAccess::parameterList (processor).beginChangeGesture (c->getIndex());
        }
        // Passes the control itself as the sender, so the processor can tell which widget the
        // value came from.
        void sliderValueChanged (juce::Slider* s) override
        {
            ++values;
            if (auto* c = dynamic_cast<KSAutomationControl*> (s))
                processor.setParameterFromControl (c->getIndex(), (float) s->getValue(), c);
        }
        void sliderDragEnded (juce::Slider* s) override
        {
            ++ends;
            if (auto* c = dynamic_cast<KSAutomationControl*> (s))
                Zuno3ProcessorAccess::parameterList (processor).endChangeGesture (c->getIndex());
        }
        // Writes the button's current index as the parameter value. Other buttons are counted and
        // otherwise ignored.
        void buttonClicked (juce::Button* b) override
        {
            ++clicks;
            if (auto* index = dynamic_cast<KSIndexButton*> (b))
                processor.setParameterFromControl (index->getIndex(), (float) index->currentIndex, index);
        }

        Zuno3AudioProcessor& processor;
        int starts = 0, values = 0, ends = 0, clicks = 0;
    };

    // Listens on the host's side of a parameter and counts gesture starts and ends; value changes
    // are ignored because the tests read the values directly.
    struct GestureWatcher : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int begins = 0, ends = 0;
    };

    // The widgets do not hand out the window they open, so it is looked up among the desktop's
    // top-level components. Returns the first match, or null when none is open.
    KSAutomationWindowV1* openLearnWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = dynamic_cast<KSAutomationWindowV1*> (desktop.getComponent (i)))
                return w;
        return nullptr;
    }

    // Tells whether a learn window was open and closes it on the way. It pumps messages until the
    // window has left the desktop, so that the next lookup does not find the old one.
    bool closeLearnWindow()
    {
        auto* window = openLearnWindow();
        if (window == nullptr)
            return false;
        window->exitModalState (0);
        KSGuiHarness::pumpUntil ([] { return openLearnWindow() == nullptr; });
        return true;
    }

    // Moves straight up or down by dy pixels, one pixel at a time, and releases at the end point.
    // The mouseDown calls after the first act as moves with the button held. For dy = -20 the loop
    // sends the offsets -1 to -20 and stops before -21.
    void drag (juce::Component& c, juce::Point<float> from, int dy)
    {
        KSGuiHarness::mouseMove (c, from);
        KSGuiHarness::mouseDown (c, from);
        const int step = dy < 0 ? -1 : 1;
        for (int y = step; y != dy + step; y += step)
            KSGuiHarness::mouseDown (c, from.translated (0.0f, (float) y));
        KSGuiHarness::mouseUp (c, from.translated (0.0f, (float) dy));
    }
}

TEST_F (WidgetFixture, MouseGesturesPerWidget)
{
    enum Widget
    {
        knob,
        fxSlider,
        textSlider,
        textSliderNoRightLearn,
        indexButton
    };
    // What a click may lead to: the MIDI learn window, a return to the default value, or the
    // widget's ordinary reaction.
    enum Outcome
    {
        learn,
        reset,
        plain
    };
    const juce::ModifierKeys none, alt (juce::ModifierKeys::altModifier), ctrl (juce::ModifierKeys::ctrlModifier);
    struct Case
    {
        Widget widget;
        juce::ModifierKeys mods;
        bool right, automatable, resettable, bound;
        Outcome expected;
    };
    // The rows pin down which rule wins when several apply. Ctrl with the right button learns on a
    // knob but resets an FXSlider, which learns only when the parameter cannot be reset. A
    // parameter that is not automatable does not learn, and an unbound widget neither learns nor
    // resets.
    const Case cases[] = {
        { knob, none, true, true, true, true, learn },          { knob, ctrl, true, true, true, true, learn },
        { knob, ctrl, false, true, true, true, reset },         { knob, ctrl, false, true, false, true, plain },
        { knob, alt, false, false, true, true, plain },         { knob, ctrl, false, true, true, false, plain },
        { fxSlider, ctrl, true, true, true, true, reset },      { fxSlider, alt, false, true, true, true, learn },
        { fxSlider, ctrl, true, true, false, true, learn },     { fxSlider, none, false, true, true, true, plain },
        { textSlider, alt, false, true, true, true, learn },    { textSlider, ctrl, false, true, true, true, reset },
        { textSlider, ctrl, true, true, true, true, learn },    { textSlider, ctrl, false, true, true, false, plain },
        { textSliderNoRightLearn, none, true, true, true, true, plain },
        { indexButton, alt, false, true, true, true, learn },   { indexButton, ctrl, false, true, true, true, reset },
        { indexButton, ctrl, true, true, true, true, learn },   { indexButton, none, false, true, true, true, plain },
        { indexButton, ctrl, false, true, true, false, plain },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "widget " << c.widget << " mods " << c.mods.getRawFlags() << " right "
                                         << c.right << " automatable " << c.automatable << " resettable "
                                         << c.resettable << " bound " << c.bound);
        // The index button needs a parameter with whole steps, so it uses the 1..6 one; the
        // sliders share the 0..2 one.
        const int index = c.widget == indexButton ? choiceIndex : levelIndex;
        auto& p = param (index);
        // The flags belong to the processor's parameter, which all rows share, so they are put
        // back at the end of each row.
        const bool savedAutomatable = p.automatable, savedReset = p.resetOnCtrlClick;
        p.automatable = c.automatable;
        p.resetOnCtrlClick = c.resettable;
        const float away = c.widget == indexButton ? 4.0f : 1.5f; // defaults: 2 and below 1.5
        list().setParameterValue (index, away);
        // A reset could not be told from a click without effect if the starting value were already
        // the default.
        ASSERT_NE (p.defaultValue, away);

        SliderOwner owner (processor);
        KSParameterList* bindTo = c.bound ? &list() : nullptr;
        std::unique_ptr<juce::Component> widget;
        // Reads the value through the concrete type, since the widget is kept as a plain component
        // below. The lambdas hold a raw pointer and are valid only while the widget lives.
        std::function<double()> valueOf;
        switch (c.widget)
        {
            case knob:
            {
                auto k = std::make_unique<KSKnob> (&owner, 0.01, nullptr, 0, bindTo, index);
                // Range and value are set by hand because the unbound row has no parameter to take
                // them from.
                k->setRange (0.0, 2.0, 0.01);
                k->setValue (away, juce::dontSendNotification);
                valueOf = [s = k.get()] { return s->getValue(); };
                widget = std::move (k);
                break;
            }
            case fxSlider:
            {
                // No value is set here: the slider is bound in all its rows and starts from the
                // parameter, already at 1.5.
                auto f = std::make_unique<FXSlider> (&owner, 0.01, nullptr, 0, bindTo, index);
                valueOf = [s = f.get()] { return s->getValue(); };
                widget = std::move (f);
                break;
            }
            case textSlider:
            case textSliderNoRightLearn:
            {
                auto t = std::make_unique<KSTextSlider> (&owner, 0.01, nullptr, 0, bindTo, index, "t", false, false);
                t->setRange (0.0, 2.0, 0.01);
                t->setValue (away, juce::dontSendNotification);
                // The two text slider kinds differ only in this flag; without it a right click
                // counts as a plain one.
                t->learnOnRightClick = c.widget == textSlider;
                valueOf = [s = t.get()] { return s->getValue(); };
                widget = std::move (t);
                break;
            }
            case indexButton:
            {
                auto b = std::make_unique<KSIndexButton> (&owner, nullptr, 0, bindTo, index, juce::StringArray(), true);
                b->setIndex ((int) away);
                valueOf = [b = b.get()] { return (double) b->currentIndex; };
                widget = std::move (b);
                break;
            }
        }
        widget->setSize (40, 40);
        KSGuiHarness::DesktopHost host (*widget);
        KSGuiHarness::click (*widget, c.mods, c.right);
        KSGuiHarness::pumpMessages();

        // Called in every row, whatever is expected, so that a window opened by one row cannot be
        // found by the next.
        EXPECT_EQ (closeLearnWindow(), c.expected == learn);
        // A reset gives the default, for the index button 4 to 2. A plain click on a bound index
        // button steps from 4 to 5. In all other cases, including the unbound index button, the
        // value stays where it was.
        if (c.expected == reset)
            EXPECT_NEAR (valueOf(), p.defaultValue, 1e-6);
        else if (c.widget == indexButton && c.expected == plain && c.bound)
            EXPECT_EQ (valueOf(), away + 1.0) << "a plain click steps";
        else
            EXPECT_NEAR (valueOf(), away, 1e-6);
        if (c.widget == indexButton && c.expected == reset)
        {
            EXPECT_EQ (owner.clicks, 1) << "the reset tells the listener once, no step";
        }
        if ((c.widget == textSlider || c.widget == textSliderNoRightLearn))
        {
            auto& t = static_cast<KSTextSlider&> (*widget);
            EXPECT_EQ (t.editing, c.expected == plain) << "only a plain click opens the editor";
            if (c.expected == reset)
            {
                // The three counts are summed: a reset reports three callbacks in all, as one drag
                // start, one value and one drag end would give.
                EXPECT_EQ (owner.starts + owner.values + owner.ends, 3);
            }
            // Passing true discards the editor's text, so closing an editor left open by a plain
            // click writes no value.
            t.getValueLabel().hideEditor (true);
        }
        p.automatable = savedAutomatable;
        p.resetOnCtrlClick = savedReset;
    }
}

TEST_F (WidgetFixture, HostSeesOneGesturePerDrag)
{
    // The listener has to sit on the parameter the host sees, not on the plugin's own parameter
    // object, to count what a host would receive.
    auto* host = param (levelIndex).hostParameter;
    ASSERT_NE (host, nullptr);
    GestureWatcher watcher;
    host->addListener (&watcher);

    SliderOwner owner (processor);
    list().setParameterValue (levelIndex, 0.5f);
    KSKnob knob (&owner, 0.01, nullptr, 0, &list(), levelIndex);
    knob.setSize (40, 40);
    {
        KSGuiHarness::DesktopHost window (knob);
        drag (knob, { 20.0f, 20.0f }, -20);
    }
    // The watcher is never reset in this test, so its counts add up: 1 after the knob's drag, 2
    // after the text slider's drag and 3 after the typed entry.
    EXPECT_EQ (watcher.begins, 1);
    EXPECT_EQ (watcher.ends, 1);
    EXPECT_GT (owner.values, 1);
    // The drag goes up 20 of 100 pixels, which is 0.4 of the span of 2, so 0.5 becomes 0.9.
    EXPECT_NEAR (list().getParameterValue (levelIndex), 0.9f, 1e-4) << "100 pixels span 0..2";
    // The host stores a value between 0 and 1, so it is converted back to the parameter's range
    // before the comparison.
    EXPECT_NEAR (host->convertFrom0to1 (host->getValue()), 0.9f, 1e-3);

    // A text slider's drag and typed entry: one gesture each.
    KSTextSlider text (&owner, 0.01, nullptr, 0, &list(), levelIndex, "t", false, false);
    text.setSize (60, 20);
    {
        KSGuiHarness::DesktopHost window (text);
        drag (text, { 30.0f, 10.0f }, -10);
        EXPECT_EQ (watcher.begins, 2);
        EXPECT_EQ (watcher.ends, 2);
        // A click without movement opens the editor, as against the drag above. The text is then
        // put in without a change message, and Return is what commits it.
        KSGuiHarness::click (text);
        ASSERT_NE (text.getValueLabel().getCurrentTextEditor(), nullptr);
        text.getValueLabel().getCurrentTextEditor()->setText ("1.25", false);
        KSGuiHarness::pressKey (*text.getValueLabel().getCurrentTextEditor(), juce::KeyPress (juce::KeyPress::returnKey));
        KSGuiHarness::pumpMessages(); // the editor reports Return through a message
    }
    EXPECT_EQ (watcher.begins, 3);
    EXPECT_EQ (watcher.ends, 3);
    EXPECT_NEAR (list().getParameterValue (levelIndex), 1.25f, 1e-4);
    // The watcher is a local, while the host parameter lives on in the fixture's processor.
    host->removeListener (&watcher);
}

TEST_F (WidgetFixture, UpdatesFollowTheParameterWithoutEcho)
{
    SliderOwner owner (processor);
    list().setParameterValue (levelIndex, 0.5f);
    // Two knobs on one parameter: the first is changed by hand, and the second has to follow
    // through the controller's refresh.
    KSKnob a (&owner, 0.01, nullptr, 0, &list(), levelIndex), b (&owner, 0.01, nullptr, 0, &list(), levelIndex);
    EXPECT_EQ (a.getTooltip(), param (levelIndex).label);
    KSSliderAndKnobLabel readOut ("", "");
    readOut.attachToSlider (&b);
    // The synchronous notification runs the owner's callback at once, so the parameter is written
    // before refreshControls is called.
    a.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (owner.values, 1);
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (b.getValue(), 1.0);
    EXPECT_EQ (readOut.getText(), "1.00") << "the read-out follows an update";
    EXPECT_EQ (owner.values, 1) << "an update tells no slider listener";

    // A bound box keeps its selection for a negative value but still broadcasts.
    struct Changes : juce::ChangeListener, juce::ComboBox::Listener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        void comboBoxChanged (juce::ComboBox*) override { ++picks; }
        int count = 0, picks = 0;
    } changes;
    list().setParameterValue (bendIndex, 0.0f);
    FXComboBox box (&changes, nullptr, 0, &list(), bendIndex);
    box.addItem ("0", 1);
    box.addItem ("1", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    // -1 matches no item, as the ids here stand for value + 1 and the box holds only 0 and 1.
    processor.setParameterFromControl (bendIndex, -1.0f, nullptr);
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    EXPECT_EQ (box.getSelectedId(), 2);
    // Change broadcasts arrive through the message queue, so the count is awaited rather than read
    // at once.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return changes.count == 1; }));
    processor.setParameterFromControl (bendIndex, 0.0f, nullptr);
    Zuno3ProcessorAccess::controller (processor).refreshControls();
    // The value 0 maps to id 1, which shows that the box still follows its parameter after the
    // negative value.
    EXPECT_EQ (box.getSelectedId(), 1);
    // Neither update was reported as a pick by the user; only the change broadcast went out.
    EXPECT_EQ (changes.picks, 0);
}

TEST_F (WidgetFixture, BoundIndexButtonStepsThroughItsRange)
{
    // "Order" is 1..6: six values, so the index wraps after 5.
    SliderOwner owner (processor);
    list().setParameterValue (choiceIndex, 3.0f);
    KSIndexButton button (&owner, nullptr, 0, &list(), choiceIndex, {}, true);
    EXPECT_EQ (button.valueCount(), 6);
    button.setSize (20, 20);
    KSGuiHarness::DesktopHost host (button);
    // The button starts at the parameter's 3, so four clicks pass 4 and 5, wrap to 0 and reach 1.
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
    {
        KSGuiHarness::click (button);
        seen.push_back (button.currentIndex);
    }
    EXPECT_EQ (seen, (std::vector<int> { 4, 5, 0, 1 }));
    EXPECT_EQ (owner.clicks, 4);

    // The popup variant lists the values with ids value + 1, and an empty onChange is skipped.
    KSPopUpIndexButton popup (nullptr, nullptr, 0, &list(), choiceIndex, { "a", "b", "c", "d", "e", "f", "g" }, "#");
    const auto menu = popup.buildMenu();
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ids.push_back (it.getItem().itemID);
    // The values 1..6 give the ids 2..7. The seventh name has no value in the range and gets no
    // entry.
    EXPECT_EQ (ids, (std::vector<int> { 2, 3, 4, 5, 6, 7 }));
    // Id 3 stands for index 2. No onChange is set yet, so this call also covers the empty
    // callback.
    popup.menuResult (3);
    EXPECT_EQ (popup.currentIndex, 2);
    EXPECT_TRUE (popup.choiceMade);
    int changes = 0;
    popup.onChange = [&] (KSPopUpIndexButton*) { ++changes; };
    // JUCE reports 0 when a menu is closed without a choice, and that must not count as a change.
    popup.menuResult (0);
    EXPECT_EQ (changes, 0);
    popup.menuResult (5);
    EXPECT_EQ (changes, 1);
}

TEST_F (WidgetFixture, PictureComboResetStillOpensThePopup)
{
    auto& p = param (choiceIndex);
    const bool savedReset = p.resetOnCtrlClick, savedAutomatable = p.automatable;
    p.resetOnCtrlClick = true;
    p.automatable = true;
    list().setParameterValue (choiceIndex, 5.0f);
    struct Picks : juce::ComboBox::Listener
    {
        void comboBoxChanged (juce::ComboBox*) override { ++count; }
        int count = 0;
    } picks;
    KSComboBoxV1 box (&picks, nullptr, 0, &list(), choiceIndex);
    for (int v = 1; v <= 6; ++v)
        box.addItem (juce::String (v), v + 1);
    // Id 6 stands for the value 5 set above, away from the default, so the reset has something to
    // change.
    box.setSelectedId (6, juce::dontSendNotification);
    box.setSize (60, 20);
    {
        KSGuiHarness::DesktopHost host (box);
        KSGuiHarness::mouseDown (box, { 30.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        // The reset happens on the press itself: the default 2 selects id 3 before the button is
        // released.
        EXPECT_EQ (box.getSelectedId(), (int) p.defaultValue + 1);
        EXPECT_TRUE (box.isPopupActive());
        KSGuiHarness::mouseUp (box, { 30.0f, 10.0f });
        auto* modal = juce::ModalComponentManager::getInstance();
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return modal->getNumModalComponents() > 0; }))
            << "the popup opens";
        // A combo box tells its listeners through a message, so the single pick is awaited.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return picks.count == 1; }));
        juce::PopupMenu::dismissAllActiveMenus();
        // Popups also leave through messages. Waiting until no modal component is left keeps this
        // popup from taking the next press.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return modal->getNumModalComponents() == 0; }));

        // Alt opens MIDI learn, and the framework's press still asks for the popup.
        KSGuiHarness::mouseDown (box, { 30.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier));
        EXPECT_TRUE (box.isPopupActive());
        KSGuiHarness::mouseUp (box, { 30.0f, 10.0f });
        EXPECT_TRUE (closeLearnWindow());
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return modal->getNumModalComponents() == 0; }));
        EXPECT_EQ (picks.count, 1) << "learning picks nothing";
    }

    // An FXComboBox resets without opening its popup.
    FXComboBox plain (&picks, nullptr, 0, &list(), choiceIndex);
    for (int v = 1; v <= 6; ++v)
        plain.addItem (juce::String (v), v + 1);
    plain.setSelectedId (6, juce::dontSendNotification);
    plain.setSize (60, 20);
    KSGuiHarness::DesktopHost plainHost (plain);
    KSGuiHarness::mouseDown (plain, { 30.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (plain.getSelectedId(), (int) p.defaultValue + 1);
    EXPECT_FALSE (plain.isPopupActive());
    KSGuiHarness::mouseUp (plain, { 30.0f, 10.0f });
    // The current modifiers are global to the process, so they are cleared lest the Ctrl press
    // above affect later tests.
    juce::ModifierKeys::currentModifiers = {};
    p.resetOnCtrlClick = savedReset;
    p.automatable = savedAutomatable;
}

//==============================================================================
namespace
{
    // Stands in for the guitar control module: records note events that reach the engine.
    struct NoteRecorder : KSControlModule
    {
        explicit NoteRecorder (KSInstrument& e) : KSControlModule (e) {}

        // Turns each note event into one number: 1000 + note for on, 2000 + note for off, so note
        // 64 gives 1064 and 2064. A note-on with velocity 0 counts as an off, as MIDI defines it.
        // The command is set to none, so recording starts no voice.
        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command) override
        {
            const bool on = event.status == 0x90 && event.data2 > 0;
            const bool off = event.status == 0x80 || (event.status == 0x90 && event.data2 == 0);
            if ((on || off) && count.load() < (int) events.size())
                events[(size_t) count++] = (on ? 1000 : 2000) + event.data1;
            command.type = KSVoiceCommand::none;
        }

        std::vector<int> received() const { return { events.begin(), events.begin() + count.load() }; }

        // A fixed array, so that recording allocates nothing on the audio thread; events past the
        // 64th are dropped.
        std::array<int, 64> events {};
        std::atomic<int> count { 0 };
    };
}

TEST_F (WidgetFixture, MidiNoteButtonPlaysThroughTheEngineAndNeverLeavesANoteHanging)
{
    NoteRecorder recorder (Zuno3ProcessorAccess::engine (processor));
    AudioThreadStandIn audio (processor);
    ASSERT_TRUE (audio.renderBlocks (2));
    constexpr int note = 64, on = 1000 + note, off = 2000 + note;

    // Ways a held note can end. In each of the first three, exactly one note-off must follow the
    // note-on; a press on a disabled button must send nothing.
    enum Ending
    {
        release,
        disableThenRelease,
        destroyWhileHeld,
        pressWhileDisabled
    };
    struct Case
    {
        Ending ending;
        std::vector<int> expected;
    };
    const Case cases[] = { { release, { on, off } },
                           { disableThenRelease, { on, off } },
                           { destroyWhileHeld, { on, off } },
                           { pressWhileDisabled, {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ending);
        // Setting the count back is enough to empty the log, because received() copies only the
        // first count entries.
        recorder.count = 0;
        auto button = std::make_unique<KSMIDIClickButton> (&Zuno3ProcessorAccess::controller (processor), note);
        button->setSize (20, 20);
        juce::Component page;
        page.setSize (20, 20);
        page.addAndMakeVisible (*button);
        KSGuiHarness::DesktopHost host (page);
        if (c.ending == pressWhileDisabled)
            button->setEnabled (false);
        KSGuiHarness::mouseDown (*button, { 10.0f, 10.0f });
        // The press reaches the engine only when blocks are rendered, so two are run before the
        // log is read.
        ASSERT_TRUE (audio.renderBlocks (2));
        if (c.ending != pressWhileDisabled)
        {
            EXPECT_EQ (recorder.received(), std::vector<int> { on }) << "sounds while held";
        }
        // Disables the parent, not the button, so the button loses its enabled state indirectly
        // while it is held. The later release must not add a second note-off.
        if (c.ending == disableThenRelease)
            page.setEnabled (false);
        // Here no mouse-up ever reaches the button, so its destruction has to end the note.
        if (c.ending == destroyWhileHeld)
            button.reset();
        else
            KSGuiHarness::mouseUp (*button, { 10.0f, 10.0f });
        ASSERT_TRUE (audio.renderBlocks (2));
        EXPECT_EQ (recorder.received(), c.expected);
    }
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    EXPECT_EQ (KSMIDIClickButton::noteEvent (true, note).sampleOffset, -1);
    EXPECT_EQ (KSMIDIClickButton::noteEvent (true, note).data2, 80);
    EXPECT_EQ (KSMIDIClickButton::noteEvent (true, note).source, KSEngineEvent::fromHost);
}

TEST_F (WidgetFixture, ExportButtonOffersTheExportersPrivateFileGoneAtShutdown)
{
    // Records the path instead of handing the file over, so the test sees what would be dragged
    // out without starting a real drag.
    struct Offering : KSExportClickButton
    {
        using KSExportClickButton::KSExportClickButton;
        void offerFiles (const juce::StringArray& files) override { offered.add (files[0]); }
        juce::StringArray offered;
    };

    // A processor of its own, because the test has to shut it down and then look at the disk while
    // the fixture lives on.
    auto instrument = std::make_unique<Zuno3AudioProcessor>();
    instrument->waitForThreadToExit (-1);
    auto& sequencer = Zuno3ProcessorAccess::controlModule (*instrument).sequencer;
    KSStrumSeqPattern slot;
    slot.steps.push_back ({ 60, 100, 0, 1 });
    sequencer.setEditedPattern (&slot);
    juce::StringArray offered;
    {
        Offering button (&sequencer, nullptr, 0, "Drag");
        button.setSize (40, 20);
        KSGuiHarness::DesktopHost host (button);
        // Each press drags over several positions, from x 11 to 19, yet must offer its file just
        // once, hence two offers in all.
        for (int press = 0; press < 2; ++press)
        {
            KSGuiHarness::mouseDown (button, { 10.0f, 10.0f });
            for (int x = 11; x < 20; ++x)
                KSGuiHarness::mouseDown (button, { (float) x, 10.0f });
            KSGuiHarness::mouseUp (button, { 20.0f, 10.0f });
        }
        // Copied out because the button goes at the end of this scope, ahead of the sequencer it
        // points to.
        offered = button.offered;
    }
    ASSERT_EQ (offered.size(), 2);
    const juce::File first (offered[0]), second (offered[1]);
    EXPECT_FALSE (first.exists()) << "one file per exporter: the previous one goes";
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_EQ (second.getFileExtension(), ".mid");
    EXPECT_NE (second.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory))
        << "a private folder, not the shared one";

    // The pattern is a local of this test, so it is detached from the sequencer before the
    // processor is taken down.
    sequencer.setEditedPattern (nullptr);
    instrument.reset();
    EXPECT_FALSE (second.exists()) << "gone at shutdown";
    EXPECT_FALSE (second.getParentDirectory().exists());
}
