/*
 * Drives the editor's main page through its real controls and checks the results in the parameter
 * list, in the host's gesture log and in the engine's articulation. The first test needs no editor
 * and checks static tables. The others share a fixture that opens the editor on first use and
 * looks controls up by string id. Data runs both ways: a control writes its parameter at once or
 * after a message pump, while a value set directly in the list needs refreshControls() or a posted
 * message before the page shows it.
 */
#include "base/KSMidiKeyboardState.h"
#include "params/KFGLocalCtrlModule.h"
#include "params/KSParam.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"

// The articulation codes each key-switch button lights, as a table.
TEST (MainPageTables, ArticulationCodesLightTheirButtons)
{
    // An empty list means that the code lights no button, as for 94, 104 and 0. The comparison
    // below is ordered, so code 99 has to give SusC before PMC, which is the order of the button
    // indices.
    const std::map<int, juce::StringArray> lit {
        { 94, {} },          { 95, { "PHC" } }, { 96, { "SusC" } }, { 97, { "NHC" } },
        { 98, { "PMC" } },   { 99, { "SusC", "PMC" } }, { 100, { "SIOC" } }, { 101, { "LSC" } },
        { 102, { "HPC" } },  { 103, { "SGC" } }, { 104, {} },       { 0, {} },
    };
    for (const auto& [code, names] : lit)
    {
        juce::StringArray got;
        for (const int i : KFGMainPanel::buttonsLitBy (code))
            got.add (KFGMainPanel::articulations[(size_t) i].tooltip);
        EXPECT_EQ (got, names) << code;
    }
    // Bounds and notes by the chained rules.
    const std::map<juce::String, std::tuple<int, int, int>> placed {
        { "PHC", { 105, 85, 23 } }, { "SusC", { 141, 85, 24 } }, { "NHC", { 159, 52, 25 } }, { "PMC", { 177, 85, 26 } },
        { "SIOC", { 195, 52, 27 } }, { "LSC", { 213, 85, 28 } }, { "HPC", { 249, 85, 29 } }, { "SGC", { 267, 52, 30 } },
    };
    // The lookup goes by tooltip, so a button renamed without changing this table makes at() throw
    // and fails the test.
    for (const auto& a : KFGMainPanel::articulations)
        EXPECT_EQ (placed.at (a.tooltip), std::make_tuple (a.x, a.y, a.note)) << a.tooltip;
}

//==============================================================================
class MainPage : public EditorHarness
{
protected:
    // Opens the editor only when there is none. A test that needs a page built with other settings
    // has to close the old editor first, or it gets the old page back.
    KFGMainPanel& page()
    {
        if (editor == nullptr)
            openEditor();
        return *editor->getMainPage();
    }

    // The default type is enough for isEnabled() checks. Callers that read or set a value have to
    // name the concrete class.
    template <typename T = juce::Component>
    T& control (const juce::String& id)
    {
        auto* c = find<T> (page(), id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // The host's gestures, as "begin n" / "end n" by parameter index.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        // Values are read from the parameter list instead, so the log holds nothing but gesture
        // starts and ends and can be compared as a whole.
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int hostIndex, bool starting) override
        {
            lines.add ((starting ? "begin " : "end ") + juce::String (indexOf[hostIndex]));
        }
        // Maps the host's parameter index, which the callback receives, to the index in the
        // plug-in's own list, which the tests use.
        std::map<int, int> indexOf;
        juce::StringArray lines;
    };

    // Parameters without a host counterpart are skipped. The index is recorded before the listener
    // is added, so the callback finds an entry for each parameter it hears from.
    void listenToGestures (GestureLog& log, std::initializer_list<int> indices)
    {
        for (const int i : indices)
            if (auto* host = list().getParameter (i)->hostParameter)
            {
                log.indexOf[host->getParameterIndex()] = i;
                host->addListener (&log);
            }
    }

    // Walks the recorded indices rather than the requested ones, so each parameter visited here is
    // known to have a host parameter.
    void stopListening (GestureLog& log)
    {
        for (const auto& [hostIndex, i] : log.indexOf)
            list().getParameter (i)->hostParameter->removeListener (&log);
    }

    // What a drag of the slider tells its owner: start, the new value, end.
    void drag (juce::Slider& slider, double to)
    {
        auto& owner = page();
        owner.sliderDragStarted (&slider);
        // The synchronous notification makes the write happen inside this call, between drag start
        // and drag end. An asynchronous one would arrive after the gesture had closed.
        slider.setValue (to, juce::sendNotificationSync);
        owner.sliderDragEnded (&slider);
    }
};

TEST_F (MainPage, SlidersWriteTheirParametersInsideGestures)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 330, 1280, 310));
    GestureLog log;
    listenToGestures (log, { 0, 1, 2, 3, 8, 10, 11, 12, 15, 16, 17 });
    // The three faders start low, so that the upward drag below is bound to change them.
    list().setParameterValue (0, 0.2f);
    list().setParameterValue (1, 0.2f);
    list().setParameterValue (2, 0.2f);
    // Brings the sliders in line with the list first. A JUCE slider sends no notification when it
    // is set to the value it already has.
    Zuno3ProcessorAccess::controller (*processor).refreshControls();

    const struct
    {
        const char* id;
        int parameter;
    } sliders[] = {
        { "main.fader.0", 0 },  { "main.fader.1", 1 },  { "main.fader.2", 2 },  { "main.fader.10", 10 },
        { "main.fader.11", 11 }, { "main.fader.12", 12 }, { "main.knob.3", 3 },  { "main.knob.15", 15 },
        { "main.vibrato", 17 },
    };
    for (const auto& s : sliders)
    {
        SCOPED_TRACE (s.id);
        log.lines.clear();
        auto& slider = control<juce::Slider> (s.id);
        const float before = list().getParameterValue (s.parameter);
        // Aims one step below the top. For a slider without an interval, getInterval() is 0 and
        // the target is the maximum itself.
        drag (slider, slider.getMaximum() - slider.getInterval());
        EXPECT_NE (list().getParameterValue (s.parameter), before) << "an upward drag moves the value";
        // Compares with what the slider holds after the drag, not with the requested target,
        // because a slider may snap to its interval.
        EXPECT_FLOAT_EQ (list().getParameterValue (s.parameter), (float) slider.getValue());
        // The log listens to all the parameters registered above, so a second gesture, or one on a
        // neighbouring parameter, would add lines and fail here.
        EXPECT_EQ (log.lines, juce::StringArray ("begin " + juce::String (s.parameter), "end " + juce::String (s.parameter)));
    }

    // The doubling width writes once, at release (the framework slider's
    // release-only notification), inside one gesture.
    log.lines.clear();
    auto& width = control<juce::Slider> ("main.knob.8");
    const float widthBefore = list().getParameterValue (8);
    drag (width, width.getMaximum());
    EXPECT_NE (list().getParameterValue (8), widthBefore);
    EXPECT_FLOAT_EQ (list().getParameterValue (8), (float) width.getValue());
    EXPECT_EQ (log.lines, juce::StringArray ("begin 8", "end 8"));
    auto& bend = control<juce::Slider> ("main.pitchBend");
    drag (bend, bend.getMaximum());
    EXPECT_FLOAT_EQ (list().getParameterValue (16), (float) bend.getValue());

    // A typed value: a gesture around one write.
    for (const int parameter : { 2, 15 })
    {
        log.lines.clear();
        auto& field = control<KSTextSlider> ("main.value." + juce::String (parameter));
        KSGuiHarness::click (field);
        // The label has a text editor only while it is being edited, so null means that the click
        // did not open it. Return closes the editor, after which this pointer must not be used.
        auto* typing = field.getValueLabel().getCurrentTextEditor();
        ASSERT_NE (typing, nullptr);
        // The false argument suppresses the text-change message, leaving Return as the step that
        // commits the value.
        typing->setText (parameter == 2 ? "0.5" : "3", false);
        KSGuiHarness::pressKey (*typing, juce::KeyPress (juce::KeyPress::returnKey));
        KSGuiHarness::pumpMessages();
        EXPECT_FLOAT_EQ (list().getParameterValue (parameter), parameter == 2 ? 0.5f : 3.0f);
        EXPECT_EQ (log.lines, juce::StringArray ("begin " + juce::String (parameter), "end " + juce::String (parameter)));
    }
    // The capo knob follows its field at the controller's tick.
    Zuno3ProcessorAccess::controller (*processor).refreshControls();
    EXPECT_EQ (control<juce::Slider> ("main.knob.15").getValue(), 3.0);
    // The host parameters hold plain pointers to the log, so it has to be detached before it goes
    // out of scope.
    stopListening (log);
}

TEST_F (MainPage, SwitchesAndBoxesWriteTheirValues)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    page();
    for (const int parameter : { 9, 13, 313, 312, 316 })
    {
        auto& b = control<juce::Button> ("main.toggle." + juce::String (parameter));
        // Puts the parameter and then the button into the off state, so that the first click must
        // give 1 and the second 0.
        processor->setParameterFromControl (parameter, 0.0f, nullptr);
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        // triggerClick() only posts the click. Without the pump that follows, the parameter would
        // be read before the button had reacted.
        b.triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (list().getParameterValue (parameter), 1.0f) << parameter;
        b.triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_EQ (list().getParameterValue (parameter), 0.0f) << parameter;
    }
    // Auto legato steps through three states, capo logic through two.
    for (const auto& [id, parameter, states] : { std::make_tuple ("main.autoLegato", 315, 3), std::make_tuple ("main.capoLogic", 325, 2) })
    {
        processor->setParameterFromControl (parameter, 0.0f, nullptr);
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        auto& b = control<juce::Button> (id);
        // Starting from 0, three states give 1, 2, 0 and two states give 1, 0, so the last click
        // also proves the wrap.
        for (int k = 1; k <= states; ++k)
        {
            b.triggerClick();
            KSGuiHarness::pumpMessages();
            EXPECT_EQ (list().getParameterValue (parameter), (float) (k % states)) << id;
        }
    }
    // Boxes write the item index; mono disables Mic 2 and stereo enables it again.
    auto& modes = control<juce::ComboBox> ("main.playMode");
    EXPECT_EQ (modes.getNumItems(), 5);
    modes.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (list().getParameterValue (314), 3.0f);
    auto& mic = control<juce::ComboBox> ("main.micMode");
    // Item ids start at 1, because JUCE keeps 0 for no selection. Id 2 is therefore index 1, the
    // value expected in the parameter.
    mic.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (list().getParameterValue (305), 1.0f);
    EXPECT_FALSE (control ("main.fader.1").isEnabled());
    EXPECT_FALSE (control ("main.value.1").isEnabled());
    mic.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (list().getParameterValue (305), 0.0f);
    EXPECT_TRUE (control ("main.fader.1").isEnabled());
    EXPECT_TRUE (control ("main.value.1").isEnabled());
}

TEST_F (MainPage, EditorMessagesReachThePage)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    // 9: the play-mode box and auto legato only while the riff is stopped.
    for (const bool playing : { true, false })
    {
        // The list is changed first and the message sent after it. Playing comes first, so the
        // second pass shows the controls being enabled again.
        list().setParameterValue (414, playing ? 1.0f : 0.0f);
        post (9);
        EXPECT_EQ (control ("main.playMode").isEnabled(), ! playing);
        EXPECT_EQ (control ("main.autoLegato").isEnabled(), ! playing);
    }
    // 1: the keyboard takes the new skin and recentres.
    auto& keyboard = *p.getKeyboard();
    for (const int skin : { 0, 2, 1 })
    {
        list().keyboardSkin = skin;
        post (1);
        const int lowest = keyboard.getKeyboard().getRangeStart();
        // Counts half the semitones below note 24, plus one, in key widths. With a lowest note of
        // 12 that is 12 / 2 + 1 = 7 widths; with 21 the integer division gives 3 / 2 + 1 = 2.
        const int expected = lowest == 24 ? 0 : (int) ((float) ((24 - lowest) / 2 + 1) * keyboard.getKeyboard().getKeyWidth());
        // The view cannot scroll past the keyboard's right end, and the inner jmax keeps that
        // limit at 0 when the whole keyboard fits.
        EXPECT_EQ (keyboard.getViewPositionX(),
                   juce::jlimit (0, juce::jmax (0, keyboard.getKeyboard().getWidth() - keyboard.getMaximumVisibleWidth()), expected));
    }
    // 16: whatever a click toggled, the buttons follow the engine's code.
    p.getArticulationButton (6)->setToggleState (true, juce::dontSendNotification);
    post (16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (p.getArticulationButton (i)->getToggleState(),
                   KFGMainPanel::buttonsLitBy (list().ctrlModule->getArticulation()).contains (i))
            << i;
    post (19);
}

// On the audio thread: key switches from the buttons change the engine's
// articulation, the keyboard plays, and nothing allocates.
TEST_F (MainPage, ArticulationClicksAndKeysReachTheEngine)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    // Blocks come here faster than real time: rendered offline, a note's
    // first segment is waited for instead of played as silence until the
    // disk thread brings it.
    processor->setNonRealtime (true);
    AudioThreadStandIn audio (*processor);
    // A key of the page's keyboard sounds.
    auto& keys = p.getKeyboard()->getKeyboard();
    const int note = 64;
    // Scrolls until the key starts about 200 pixels from the left edge: a key at 900 puts the view
    // at 700.
    p.getKeyboard()->setViewPosition ((int) keys.getKeyStartPosition (note) - 200, 0);
    const juce::Point<float> onKey (keys.getKeyStartPosition (note) + 6.0f, 90.0f);
    KSGuiHarness::mouseMove (keys, onKey);
    KSGuiHarness::mouseDown (keys, onKey);
    EXPECT_TRUE (processor->keyboardState->isNoteOn (1, note)) << note;
    // Clears the peak of earlier blocks, so that only sound made while the key is held can pass.
    // The mouse is released after rendering for the same reason.
    audio.peak = 0.0f;
    ASSERT_TRUE (audio.renderBlocks (8));
    EXPECT_GT (audio.peak.load(), 0.01f) << note;
    KSGuiHarness::mouseUp (keys, onKey);
    // Collects names in button order, which the comparison with the expected lists depends on. It
    // reads the buttons afresh on each call, so it can be polled.
    const auto litNames = [&] {
        juce::StringArray names;
        for (int i = 0; i < 8; ++i)
            if (p.getArticulationButton (i)->getToggleState())
                names.add (KFGMainPanel::articulations[(size_t) i].tooltip);
        return names;
    };
    const struct
    {
        const char* button;
        int code;
        juce::StringArray lit;
    } steps[] = {
        { "PHC", 95, { "PHC" } },
        { "SusC", 96, { "SusC" } },
        { "NHC", 97, { "NHC" } },
        { "PMC", 98, { "PMC" } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.button);
        int i = 0;
        // A position in the articulation table is also the button's index, so the index found by
        // tooltip can be passed to getArticulationButton().
        while (juce::String (KFGMainPanel::articulations[(size_t) i].tooltip) != s.button)
            ++i;
        p.getArticulationButton (i)->triggerClick();
        KSGuiHarness::pumpMessages();
        // The engine takes the key switch while it renders, so blocks have to run before its
        // articulation is read.
        ASSERT_TRUE (audio.renderBlocks (2));
        EXPECT_EQ (list().ctrlModule->getArticulation(), s.code);
        // The buttons follow the engine only through later messages, hence the polling with a
        // limit instead of a direct comparison.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return litNames() == s.lit; }, 5000)) << litNames().joinIntoString (",");
    }

    // Checked last so that the count covers the held note as well as the four key switches.
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}

TEST_F (MainPage, PicturesForReview)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (const int skin : { 0, 1, 2 })
    {
        startProcessor();
        // Set on the new processor before page() opens the editor, so the page is built with this
        // skin.
        list().keyboardSkin = skin;
        auto& p = page();
        KSGuiHarness::pumpMessages();
        const auto image = KSGuiHarness::render (p);
        // The background is drawn (no transparent page) and the caption sits over it.
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 255);
        keepForReview (p, "main_page_en_skin" + juce::String (skin));
        closeEditor();
    }
    for (const auto& [language, name] : { std::pair { 1, "main_page_cn" }, std::pair { 2, "main_page_jp" } })
    {
        // The language lives in a shared instance, not in the processor, so it is set before the
        // start and put back to 0 after the loop for the tests that follow.
        LocalAppInfo::getInstance().setLanguage (language);
        startProcessor();
        keepForReview (page(), name);
        closeEditor();
    }
    LocalAppInfo::getInstance().setLanguage (0);
}
