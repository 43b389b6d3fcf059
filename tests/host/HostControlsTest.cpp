/*
 * Drives the host window's controls with simulated mouse, key and focus events and compares the
 * results with exact values, texts, pixel positions and MIDI bytes. The slider and combo box tests
 * build a bare component, while the others open the whole host window through HostFixture.
 * Keyboard tests fake the physical key state, send the event, then empty the player's MIDI queue,
 * so each check sees just what was queued since the last one. The recording test follows the same
 * path to its end: a key press goes through the plug-in into a saved WAV file whose samples are
 * examined. Later steps in a test build on the octave, toggles and held keys that earlier steps
 * left, so their order matters.
 */
#include "host/ProductCatalogue.h"
#include "tests/host/HostFixture.h"
#include "tests/host/PluginFolders.h"

namespace
{
    // A slider's owner that keeps what it heard.
    struct Owner : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++changes; }
        void sliderDragStarted (juce::Slider*) override { ++starts; }
        void sliderDragEnded (juce::Slider*) override { ++ends; }
        int changes = 0, starts = 0, ends = 0;
    };

    // One row of the slider table, filled by position, so a new or moved field means changing each
    // row below. The last two fields are the value and the text expected after the gesture.
    struct SliderCase
    {
        const char* what;
        double minimum, maximum, interval, start;
        int sensitivity;         // 0: the slider's own 100
        int dragPixels;          // up; 0: a click that opens the editor
        const char* typed;       // with a click: the text typed, then Return (nullptr: Escape)
        bool disabled;
        double value;
        const char* text;
    };

    // googletest finds this by argument-dependent lookup, so it has to stay in the same namespace
    // as SliderCase. Without it a failing row would be printed as raw bytes instead of its
    // description.
    void PrintTo (const SliderCase& c, std::ostream* os) { *os << c.what; }
}

class RectSliderTable : public ::testing::TestWithParam<SliderCase>
{
protected:
    // As a fixture member it is built before the test body and destroyed after it, so JUCE
    // outlives the components the body creates on its stack.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (RectSliderTable, GestureGivesValueAndText)
{
    KSGuiHarness::useUnitScale();
    const auto& c = GetParam();
    // The slider keeps company with a pointer to this owner and a parent frame, so both are
    // declared before it: locals are destroyed in reverse order, and the slider goes first.
    Owner owner;
    juce::Component frame;
    frame.setSize (200, 100);
    plenova::KSRectSlider slider (&owner, c.minimum, c.maximum, c.interval, nullptr, 0);
    slider.setValue (c.start, juce::dontSendNotification);
    if (c.sensitivity > 0)
        slider.setMouseDragSensitivity (c.sensitivity);
    frame.addAndMakeVisible (slider);
    slider.setBounds (20, 20, 97, 43);
    slider.setEnabled (! c.disabled);
    KSGuiHarness::DesktopHost desk (frame);
    const juce::Point<float> centre (48.0f, 21.0f);

    // A non-zero distance makes the row a drag; zero makes it a click, which is expected to open
    // the text editor unless the slider is disabled.
    if (c.dragPixels != 0)
    {
        KSGuiHarness::mouseDown (slider, centre);
        // The drag arrives in four equal moves rather than one jump. Screen y grows downwards, so
        // a positive dragPixels is negated to move up: 30 px gives -7.5, -15, -22.5 and -30.
        for (int step = 1; step <= 4; ++step)
            KSGuiHarness::mouseDrag (slider, centre.translated (0.0f, -(float) c.dragPixels * (float) step / 4.0f));
        KSGuiHarness::mouseUp (slider, centre.translated (0.0f, -(float) c.dragPixels));
        if (! c.disabled)
        {
            // However many moves the drag had, the owner hears one start and one end.
            EXPECT_EQ (owner.starts, 1);
            EXPECT_EQ (owner.ends, 1);
        }
    }
    else
    {
        KSGuiHarness::mouseDown (slider, centre);
        KSGuiHarness::mouseUp (slider, centre);
        auto* editor = slider.getValueLabel().getCurrentTextEditor();
        // A disabled slider must not open an editor, so such a row skips the typing block and its
        // typed text is never used.
        EXPECT_EQ (editor != nullptr, ! c.disabled);
        if (editor != nullptr)
        {
            EXPECT_TRUE (slider.isEditing());
            // Typing into a selection replaces it. For "abc" the caret goes to the end instead, so
            // the shown "2" is still there when the letters are refused and Return commits 2. A
            // null text becomes an empty juce::String, which containsOnly accepts, so the Escape
            // rows take the selectAll branch.
            EXPECT_EQ (editor->getText(), slider.getValueText());
            // Letters are refused as they are typed; the rest replace the shown value.
            if (juce::String (c.typed).containsOnly ("-0123456789."))
                editor->selectAll();
            else
                editor->moveCaretToEnd();
            if (c.typed != nullptr)
            {
                editor->insertTextAtCaret (c.typed);
                editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            }
            else
                editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            // Messages posted by the key press are handled here, before the checks that the editor
            // has gone.
            KSGuiHarness::pumpMessages();
            EXPECT_FALSE (slider.isEditing());
            EXPECT_EQ (slider.getValueLabel().getCurrentTextEditor(), nullptr);
        }
    }
    // Checked for each row, disabled ones included: those must keep their start value and its
    // text.
    EXPECT_DOUBLE_EQ (slider.getValue(), c.value);
    EXPECT_EQ (slider.getValueText(), juce::String (c.text));
    // What it draws: "--" while disabled, else the value.
    const auto image = KSGuiHarness::render (slider);
    EXPECT_TRUE (image.isValid());
}

// The slider's own sensitivity maps 100 px to the whole range. Octave: 30 px of a range of 8 is
// 2.4, so 2 becomes 4.4 and snaps to 4; 300 px down would be -24 and stops at -2. Tempo: 100 px at
// sensitivity 999 over a range of 998 is 99.9, so 60 becomes 159.9 and snaps to 160. A lone minus
// passes the filter but reads as 0, and 7 is limited to 6.
INSTANTIATE_TEST_SUITE_P (
    Gestures, RectSliderTable,
    ::testing::Values (
        SliderCase { "octave dragged up 30 px", -2, 6, 1, 2, 0, 30, nullptr, false, 4, "4" },
        SliderCase { "octave dragged down far", -2, 6, 1, 2, 0, -300, nullptr, false, -2, "-2" },
        SliderCase { "tempo: one BPM per pixel", 1, 999, 1, 60, 999, 100, nullptr, false, 160, "160" },
        SliderCase { "gain by hundredths", 0, 1, 0.01, 0.5, 0, 10, nullptr, false, 0.6, "0.60" },
        SliderCase { "typed 7 above the maximum", -2, 6, 1, 2, 0, 0, "7", false, 6, "6" },
        SliderCase { "typed minus alone", -2, 6, 1, 2, 0, 0, "-", false, 0, "0" },
        SliderCase { "typed letters are refused", -2, 6, 1, 2, 0, 0, "abc", false, 2, "2" },
        SliderCase { "typed a fraction", 0, 1, 0.01, 1, 0, 0, "0.5", false, 0.5, "0.50" },
        SliderCase { "Escape keeps the value", 0, 127, 1, 90, 0, 0, nullptr, false, 90, "90" },
        SliderCase { "a disabled slider opens nothing", -2, 6, 1, 2, 0, 0, "5", true, 2, "2" },
        SliderCase { "a disabled slider does not drag", -2, 6, 1, 2, 0, 40, nullptr, true, 2, "2" }));

TEST (RectSlider, DecimalsComeFromTheIntervalsTextAndADoubleClickDoesNothing)
{
    EXPECT_EQ (plenova::KSRectSlider::decimalsOf (1.0), 0);
    EXPECT_EQ (plenova::KSRectSlider::decimalsOf (0.5), 1);
    EXPECT_EQ (plenova::KSRectSlider::decimalsOf (0.01), 2);
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    plenova::KSRectSlider slider (nullptr, 0, 127, 1, nullptr, 0);
    slider.setValue (90, juce::dontSendNotification);
    slider.setSize (97, 43);
    {
        // The inner scope takes the slider off the desktop before the value is checked a last
        // time.
        KSGuiHarness::DesktopHost desk (slider);
        KSGuiHarness::doubleClick (slider, { 40.0f, 20.0f });
        EXPECT_EQ (slider.getValue(), 90.0);
        // The clicks that make up the double click may leave an editor open. Escape closes it
        // without committing its text.
        if (auto* editor = slider.getValueLabel().getCurrentTextEditor())
            editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    }
    EXPECT_EQ (slider.getValue(), 90.0);
}

using HostStripTest = HostFixture;

TEST_F (HostStripTest, ControlsSitRightToLeftAndActOnTheHost)
{
    openWindow();
    auto& strip = host().getMenuStrip();
    // Two widths show that the controls are anchored to the right edge. At 1569 the offset d is
    // 319, so the tempo slider moves from x 992 to 1311 with its size unchanged, and the last
    // button still ends 4 px before the edge (1214 + 32 = 1246 of 1250).
    for (const int width : { 1250, 1569 })
    {
        strip.setSize (width, 36);
        const int d = width - 1250;
        EXPECT_EQ (strip.pageButtons[0]->getBounds(), juce::Rectangle<int> (900 + d, 3, 32, 32));
        EXPECT_EQ (strip.pageButtons[1]->getX(), 933 + d);
        EXPECT_EQ (strip.tempoSlider->getBounds(), juce::Rectangle<int> (992 + d, 3, 60, 32));
        EXPECT_EQ (strip.gainSlider->getX(), 1083 + d);
        EXPECT_EQ (strip.recordButton->getX(), 1148 + d);
        EXPECT_EQ (strip.browserButton->getX(), 1181 + d);
        EXPECT_EQ (strip.panelsButton->getBounds(), juce::Rectangle<int> (1214 + d, 3, 32, 32));
    }
    // The loop sized the strip by hand; this lays it out again from the window before the clicks
    // below.
    host().resized();
    EXPECT_EQ (strip.tempoSlider->getValueText(), "60");
    EXPECT_EQ (strip.gainSlider->getValueText(), "1.00");
    keepForReview ("strip");

    // Pages: a radio pair.
    KSGuiHarness::click (*strip.pageButtons[1]);
    EXPECT_EQ (host().getCurrentPage(), 1);
    EXPECT_TRUE (host().getSettingsPage().isVisible());
    EXPECT_FALSE (strip.pageButtons[0]->getToggleState());
    keepForReview ("settings_page");
    KSGuiHarness::click (*strip.pageButtons[0]);
    EXPECT_EQ (host().getCurrentPage(), 0);
    EXPECT_FALSE (strip.pageButtons[1]->getToggleState());

    // The toggles show and hide the panels, and the layout follows.
    EXPECT_TRUE (host().getBrowser().isVisible());
    KSGuiHarness::click (*strip.browserButton);
    EXPECT_FALSE (host().getBrowser().isVisible());
    // With the browser hidden the editor panel moves to the left edge, keeping a margin of 4 px.
    EXPECT_EQ (host().getEditorPanel().getX(), 4);
    KSGuiHarness::click (*strip.browserButton);
    EXPECT_TRUE (host().getBrowser().isVisible());
    EXPECT_FALSE (host().getProductPanel().isVisible());
    KSGuiHarness::click (*strip.panelsButton);
    EXPECT_TRUE (host().getProductPanel().isVisible());
    EXPECT_TRUE (host().getKeyboard().isVisible());
    keepForReview ("panels_shown");

    // Gain reaches the player; tempo waits for a plug-in.
    strip.gainSlider->setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (host().getPlayer().getGain(), 0.5f);
    // With nothing loaded the field takes 120 but the player stays at 110. The load at the end of
    // this test is what carries the 120 over.
    strip.tempoSlider->setValue (120, juce::sendNotificationSync);
    EXPECT_EQ (host().getPlayer().getTempo(), 110.0);

    // Record on and off saves what was captured through the save dialog.
    nextSavePath = home.folder().getChildFile ("strip.wav");
    KSGuiHarness::click (*strip.recordButton);
    EXPECT_TRUE (host().getPlayer().isCapturing());
    ASSERT_TRUE (waitForBlocks (4));
    KSGuiHarness::click (*strip.recordButton);
    EXPECT_FALSE (host().getPlayer().isCapturing());
    // Saving goes on after the click returns, so messages are pumped until it ends; only then can
    // the file be read.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return ! host().isSaving(); }));
    EXPECT_EQ (saveDialogs, juce::StringArray ("Save recording *.wav"));
    EXPECT_GT (readWav (nextSavePath).frames, 0);

    // A load applies the field's tempo and shows the editor page again.
    KSGuiHarness::click (*strip.pageButtons[1]);
    ASSERT_TRUE (loadAndWait (install (probeFile (" NoEditor"))));
    EXPECT_EQ (host().getPlayer().getTempo(), 120.0);
    EXPECT_EQ (host().getCurrentPage(), 0);
    EXPECT_TRUE (strip.pageButtons[0]->getToggleState());
    EXPECT_FALSE (strip.pageButtons[1]->getToggleState());
}

// Loading a second plug-in ends a running recording: the button goes off without a click, and what
// was captured so far is still offered for saving, once.
TEST_F (HostStripTest, ALoadWhileRecordingSwitchesTheRecordButtonOff)
{
    openWindow();
    auto& strip = host().getMenuStrip();
    ASSERT_TRUE (loadAndWait (install (probeFile (" NoEditor"))));
    nextSavePath = home.folder().getChildFile ("cut.wav");
    KSGuiHarness::click (*strip.recordButton);
    ASSERT_TRUE (strip.recordButton->getToggleState());
    // Waits until something has been captured, so the load has a recording to cut short.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return host().getPlayer().getCapturedLength() > 0; }));
    ASSERT_TRUE (loadAndWait (install (probeFile()), 30000));
    EXPECT_FALSE (strip.recordButton->getToggleState());
    EXPECT_EQ (saveDialogs.size(), 1);
}

namespace
{
    // The MIDI the strip queued, as hex byte texts ("90 30 5a"), taken as
    // the player's next block would take it.
    juce::StringArray drain (plenova::KSHostMainComponent& host)
    {
        juce::MidiBuffer buffer;
        // This has to come before the collector is emptied, or the strip's messages would not be
        // in it yet.
        host.getPlayer().forwardKeyboardMessages();
        // 1 << 20 samples is about 24 seconds at the 44100 Hz set in SetUp, a block long enough
        // for the whole backlog. Taking the messages also removes them, so the next call starts
        // from an empty queue.
        host.getPlayer().getMidiMessageCollector().removeNextBlockOfMessages (buffer, 1 << 20);
        juce::StringArray out;
        for (const auto m : buffer)
            out.add (juce::String::toHexString (m.data, m.numBytes));
        return out;
    }
}

// Opens the window with the keyboard strip showing and replaces the system's key state with the
// down list. Tests go through press and release, which keep that list and the events sent to the
// window in step.
class HostKeyboardTest : public HostFixture
{
protected:
    void SetUp() override
    {
        // The strip learns through this hook which keys are physically held, so a test decides it
        // by editing down.
        plenova::hostServices().isKeyDown = [this] (int code) { return down.contains (code); };
        openWindow();
        // The strip shows with the product panel (the editor page covers it otherwise).
        host().toggleInfoAndKeyboard();
        // The collector is read here, not by a device.
        host().getDeviceManager().closeAudioDevice();
        // A MidiMessageCollector needs a sample rate before it is used, since it turns arrival
        // times into sample positions. The reset also drops anything queued while the window
        // opened.
        host().getPlayer().getMidiMessageCollector().reset (44100.0);
        KSGuiHarness::pumpMessages();
    }

    plenova::KSHostKeyboard& keys() { return host().getKeyboard(); }

    // Clicks only when input is off, because the button is a toggle and a second click would
    // switch it off again. A failed ASSERT leaves this helper alone; the calling test carries on.
    void inputOn()
    {
        if (! keys().isKeyboardInputEnabled())
            KSGuiHarness::click (*keys().keyboardInputButton);
        ASSERT_TRUE (keys().isKeyboardInputEnabled());
    }

    // The code enters down before the event is sent, so the strip sees the key as held while it
    // handles the press. Repeats add no second entry, so one release is enough to undo them. The
    // result tells whether the window took the key.
    bool press (int code, juce::ModifierKeys mods = {})
    {
        down.addIfNotAlreadyThere (code);
        return KSGuiHarness::pressKey (host(), juce::KeyPress (code, mods, (juce::juce_wchar) code));
    }

    // The key-up event carries no key code. The code therefore leaves down first, and the strip
    // finds the released key by asking again which of its held keys are still down.
    void release (int code)
    {
        down.removeFirstMatchingValue (code);
        if (auto* peer = host().getPeer())
            peer->handleKeyUpOrDown (false);
    }

    juce::Array<int> down;
};

TEST_F (HostKeyboardTest, ComputerKeysPlayOnceAndReleaseTheNoteTheySent)
{
    // Input off: nothing is taken.
    EXPECT_FALSE (press ('a'));
    release ('a');
    EXPECT_TRUE (drain (host()).isEmpty());

    inputOn();
    for (int repeat = 0; repeat < 3; ++repeat)
        press ('a'); // the system repeats a held key
    EXPECT_TRUE (keys().keyButton (0).isForcedDown());
    // Three presses give one note-on. At the starting octave 2 the a key is note 0x30, or 48,
    // which fits (octave + 2) * 12. Velocity 0x5a is 90, and releases carry 0x50, or 80.
    EXPECT_EQ (drain (host()), juce::StringArray ("90 30 5a"));
    release ('a');
    EXPECT_FALSE (keys().keyButton (0).isForcedDown());
    EXPECT_EQ (drain (host()), juce::StringArray ("80 30 50"));

    // Upper case, unmapped keys, the two punctuation keys.
    press ('S');
    release ('S');
    EXPECT_FALSE (press ('z'));
    press (';');
    press ('\'');
    release (';');
    release ('\'');
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 32 5a", "80 32 50", "90 40 5a", "90 41 5a", "80 40 50", "80 41 50" }));

    // An octave change while a key is held ends the note that sounds.
    press ('d');
    press (']');
    release (']');
    EXPECT_EQ (keys().getOctave(), 3);
    release ('d');
    // The note-off names 0x34, the note that was started, not the one d would give an octave
    // higher (0x40). The later release of d adds nothing, as its note has already ended.
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 34 5a", "80 34 50" }));

    // Switching input off, or losing the focus, ends held notes.
    press ('f');
    KSGuiHarness::click (*keys().keyboardInputButton);
    EXPECT_FALSE (keys().isKeyboardInputEnabled());
    EXPECT_EQ (keys().numHeldKeys(), 0);
    inputOn();
    press ('g');
    host().releaseComputerKeys();
    // The octave is now 3, so f is 60 + 5 = 0x41 and g is 60 + 7 = 0x43. Each note-off comes from
    // the lost input or focus, as neither key was released.
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 41 5a", "80 41 50", "90 43 5a", "80 43 50" }));

    // The system focuses the window while a key is held (it became active
    // again): the keys stay with the strip, the note sounds on, and its
    // release still arrives. Focus that really goes elsewhere ends it.
    press ('a');
    window->grabKeyboardFocus();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (host().hasKeyboardFocus (true));
    EXPECT_EQ (keys().numHeldKeys(), 1);
    release ('a');
    press ('s');
    host().getKeyboard().keyboardInputButton->grabKeyboardFocus();
    host().giveAwayKeyboardFocus();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (keys().numHeldKeys(), 0);
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 3c 5a", "80 3c 50", "90 3e 5a", "80 3e 50" }));
    down.clear();
}

TEST_F (HostKeyboardTest, OctaveLimitsSustainVelocityAndShortcuts)
{
    inputOn();
    // Four presses lead from octave 2 to -2; the other two check that it stops there.
    for (int i = 0; i < 6; ++i)
    {
        press ('[');
        release ('[');
    }
    EXPECT_EQ (keys().getOctave(), -2);
    EXPECT_EQ (keys().octaveSlider->getValue(), -2.0);
    press ('a');
    release ('a');
    // Unlike note keys, the octave keys act on each repeat. Eight presses lead from -2 to 6 and
    // the last four change nothing.
    for (int i = 0; i < 12; ++i)
        press (']'); // held: the repeats walk up to the top and stay
    EXPECT_EQ (keys().getOctave(), 6);
    EXPECT_TRUE (keys().keyButton (22).isForcedDown());
    release (']');
    EXPECT_FALSE (keys().keyButton (22).isForcedDown());
    press ('\'');
    release ('\'');
    // The two ends of the range: a at octave -2 is note 0, and the quote key at octave 6 is 96 +
    // 17 = 113, or 0x71.
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 00 5a", "80 00 50", "90 71 5a", "80 71 50" }));

    // Tab: on, its repeats ignored, off after a release and a new press.
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::tabKey);
    EXPECT_TRUE (keys().sustainButton->getToggleState());
    release (juce::KeyPress::tabKey);
    press (juce::KeyPress::tabKey);
    release (juce::KeyPress::tabKey);
    EXPECT_FALSE (keys().sustainButton->getToggleState());
    // Controller 0x40 is the sustain pedal, 0x7f for on and 0 for off. Four Tab presses without
    // the repeat rule would have queued more than these two messages.
    EXPECT_EQ (drain (host()), juce::StringArray ({ "b0 40 7f", "b0 40 00" }));

    // Velocity 0 still sounds: a note-on of velocity 0 would be a note-off.
    keys().velocitySlider->setValue (0, juce::dontSendNotification);
    press ('a');
    release ('a');
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 60 01", "80 60 50" }));

    // Ctrl+Q goes on to the window's command while input is on.
    EXPECT_FALSE (keys().handleKeyPressed (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 'q')));
    KSGuiHarness::pressKey (host(), juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 'q'));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([this] { return quitRequests == 1; }));
}

TEST_F (HostKeyboardTest, MouseKeysPlayAndTheInertOnesDoNothing)
{
    keepForReview ("keyboard");
    auto& a = keys().keyButton (0);
    KSGuiHarness::mouseMove (a, { 10.0f, 10.0f });
    KSGuiHarness::mouseDown (a, { 10.0f, 10.0f });
    EXPECT_TRUE (a.isForcedDown());
    KSGuiHarness::mouseUp (a, { 10.0f, 10.0f });
    // Key 11 plays nothing: it keeps the normal cursor, and its click leaves no trace in the
    // messages drained at the end.
    auto& inert = keys().keyButton (11);
    EXPECT_EQ (inert.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    KSGuiHarness::click (inert);
    auto& up = keys().keyButton (22);
    KSGuiHarness::click (up);
    EXPECT_EQ (keys().getOctave(), 3);
    KSGuiHarness::click (*keys().sustainButton);
    // The note was played before the octave went up, so it is still 0x30. The octave key itself
    // queues no MIDI.
    EXPECT_EQ (drain (host()), juce::StringArray ({ "90 30 5a", "80 30 50", "b0 40 7f" }));
}

// Follows one key from the window through the plug-in to the saved file, with the audio device
// running, unlike the strip's own tests.
TEST_F (HostFixture, TheComputerKeyboardPlaysTheProbeIntoARecording)
{
    const auto folder = home.folder().getChildFile ("plugins");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (probeFile().copyFileTo (folder.getChildFile ("Kelvane Probe.so")));
    // The folder is filled and its path stored before the window opens, so the scan that follows
    // can find the plug-in.
    storePluginsPath (folder.getFullPathName());
    juce::Array<int> down;
    plenova::hostServices().isKeyDown = [&down] (int code) { return down.contains (code); };
    openWindow();
    ASSERT_TRUE (waitForScan());
    auto& main = host();
    auto* view = dynamic_cast<plenova::PluginsThumbnailView*> (main.getBrowser().getView());
    ASSERT_NE (view, nullptr);
    KSGuiHarness::doubleClick (*view->blocks[0]->items[0], { 60.0f, 60.0f });
    // Both conditions are needed: before the load begins isLoading may still be false, and the
    // instance is what shows that it has finished.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading() && main.getPluginInstance() != nullptr; }, 30000));
    KSGuiHarness::click (*main.getMenuStrip().panelsButton);
    KSGuiHarness::click (*main.getKeyboard().keyboardInputButton);
    ASSERT_TRUE (main.getKeyboard().isKeyboardInputEnabled());

    nextSavePath = home.folder().getChildFile ("keys.wav");
    KSGuiHarness::click (*main.getMenuStrip().recordButton);
    ASSERT_TRUE (waitForBlocks (10));
    // The display server activates the window, and the plug-in's embedded
    // window moves its focus, some time after they are shown: a key played
    // before that settles is released with the window's activation, as it
    // should be. The take starts once the window has held the keys a while.
    const auto holdsTheKeys = [this, &main] { return window->isActiveWindow() && main.hasKeyboardFocus (true); };
    // Counts blocks in steps of 5 and needs 20 in a row, so four good checks. Losing the focus
    // sets the count back to 0: 5, 10, lost, 0, 5, 10, 15, 20.
    for (int settled = 0; settled < 20;)
    {
        ASSERT_TRUE (KSGuiHarness::pumpUntil (holdsTheKeys, 10000));
        ASSERT_TRUE (waitForBlocks (5));
        settled = holdsTheKeys() ? settled + 5 : 0;
    }
    down.add ('a');
    KSGuiHarness::pressKey (main, juce::KeyPress ('a', {}, 'a'));
    ASSERT_TRUE (waitForBlocks (40));
    // The same order as for a press: the key state changes first, then the event makes the strip
    // look at it.
    down.clear();
    main.getPeer()->handleKeyUpOrDown (false);
    ASSERT_TRUE (waitForBlocks (40));
    KSGuiHarness::click (*main.getMenuStrip().recordButton);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));

    const auto take = readWav (nextSavePath);
    ASSERT_GT (take.frames, 0);
    // The samples fall into three stretches: before the note, which is skipped while held is 0;
    // the note; and what follows it. Once released is set, another sample at the note's level
    // fails the test, so a gap or a second note is caught.
    int held = 0, after = 0;
    bool released = false;
    for (int i = 0; i < (int) take.frames; ++i)
    {
        const float level = take.samples.getSample (0, i);
        // The left channel is at 0.375 while the note sounds, which is 48 / 128 for the a key's
        // note 48. The right one carries its velocity, 90 / 128 = 0.703125.
        if (std::abs (level - 0.375f) < 1.0e-4f)
        {
            ++held;
            EXPECT_FALSE (released) << "the note sounded again after its release";
            EXPECT_NEAR (take.samples.getSample (1, i), 90.0f / 128.0f, 1.0e-4f);
        }
        else if (held > 0)
        {
            released = true;
            // Only exact zeros count as silence; other levels after the note set released but are
            // not counted.
            after += level == 0.0f ? 1 : 0;
        }
    }
    // Lower bounds of 640 samples each, because the exact lengths depend on when the waits for
    // blocks return.
    EXPECT_GT (held, 64 * 10);
    EXPECT_GT (after, 64 * 10); // silence follows the release
}

TEST_F (HostFixture, TheProductPanelShowsTheCatalogueRecordAndItsLink)
{
    juce::Array<juce::URL> opened;
    // Records the addresses instead of opening a browser, so the test can count and compare them.
    plenova::hostServices().launchUrl = [&opened] (const juce::URL& url) { opened.add (url); };
    openWindow();
    auto& info = host().getProductPanel();
    host().toggleInfoAndKeyboard();
    ASSERT_TRUE (info.isVisible());
    EXPECT_TRUE (info.productPageButton->getBounds().isEmpty());

    info.showProduct ("ZUNO3");
    const auto& zuno = plenova::findProductByName ("ZUNO3");
    EXPECT_EQ (info.title, zuno.productName);
    EXPECT_EQ (info.description, zuno.description);
    // The link follows the description, so its position comes from the text's width in the 16 px
    // font, rounded up. A text 200.3 px wide counts as 201 and puts the link at x 265.
    const int width = (int) std::ceil (plenova::getHostDefaultFont().withHeight (16.0f).getStringWidthFloat (zuno.description));
    EXPECT_EQ (info.productPageButton->getPosition(), juce::Point<int> (width + 64, 48));
    EXPECT_EQ (info.productPageButton->getHeight(), 16);
    EXPECT_GE (info.productPageButton->getWidth(), 100);
    KSGuiHarness::click (*info.productPageButton);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0].toString (true), zuno.productPage);
    keepForReview ("product_panel");

    // An unknown name clears the texts; the link stays and opens nothing.
    const auto where = info.productPageButton->getBounds();
    info.showProduct ("Probe");
    EXPECT_TRUE (info.title.isEmpty() && info.description.isEmpty());
    EXPECT_EQ (info.productPageButton->getBounds(), where);
    // triggerClick only posts the click, so the messages have to be pumped before the count can
    // show that nothing opened.
    info.productPageButton->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (opened.size(), 1);

    // Only web pages open.
    plenova::openWebPage ("file:///etc/passwd");
    plenova::openWebPage ("javascript:alert(1)");
    plenova::openWebPage ("https://www.example.com/update");
    // Of the three addresses only the https one is added to the one opened earlier, which makes
    // two.
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[1].getDomain(), "www.example.com");
}

TEST (HostComboBox, TheLabelIsPlacedByTheLookAndFeel)
{
    juce::ScopedJuceInitialiser_GUI gui;
    plenova::KSComboBox narrow (nullptr), wide (nullptr);
    narrow.addItem ("44.1 khz", 1);
    narrow.setSelectedId (1);
    wide.addItem ("48.0 khz", 1);
    wide.setSelectedId (1);
    narrow.setSize (60, 50);
    wide.setSize (311, 50);
    // The box keeps its label to itself, so it is looked up among the children. Without a label
    // the result is an empty rectangle, which matches neither expectation.
    const auto labelOf = [] (juce::ComboBox& box) {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->getBounds();
        return juce::Rectangle<int>();
    };
    // The narrow box gives its label the full width of 60, while the wide one holds back 70 px:
    // 311 - 70 = 241. Both start at x 8.
    EXPECT_EQ (labelOf (narrow), juce::Rectangle<int> (8, 0, 60, 50));
    EXPECT_EQ (labelOf (wide), juce::Rectangle<int> (8, 0, 241, 50));
    // There is no host fixture here, so the shared look-and-feel is released by hand while gui
    // still keeps JUCE running.
    plenova::releaseHostLookAndFeel();
}
