/*
 * Tests the instrument picture of the editor and of the riff page: captions, layout, pick, tuning
 * pegs, and the strings that ring. Input comes from numbered messages, parameters set from
 * outside, mouse presses and notes posted to the controller; draining the controller's queues or
 * pumping messages then brings the result to the views. The last two tests also render audio
 * through AudioThreadStandIn, so a press travels to the engine and the sounding notes travel back.
 * Page 1 has to be opened before the riff page's view is used.
 */
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"

#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/instrument/InstrumentBody.h"
#include "ui/instrument/KSPick.h"

TEST (PickArithmetic, StrokeDurationAndStrumTime)
{
    const struct
    {
        // The duration is 0.6 of the time, cut to a whole number, but at least 42: 174 gives 104.4
        // and so 104, 71 gives 42.6 and so 42, 72 gives 43.2 and so 43, while 29 would give only
        // 17 and is raised to 42.
        int time, duration;
    } durations[] = { { 29, 42 }, { 174, 104 }, { 1000, 600 }, { 0, 42 }, { 70, 42 }, { 71, 42 }, { 72, 43 } };
    for (const auto& d : durations)
        EXPECT_EQ (KSPick::strokeDuration (d.time), d.duration) << d.time;
    EXPECT_EQ (KSPick::strumTime (29.0f, 0.0f), 29);
    // A second argument of 1 multiplies the time by six, 29 to 174. In the next case 0.9 does not
    // multiply at all, and the fraction of 29.9 is dropped.
    EXPECT_EQ (KSPick::strumTime (29.0f, 1.0f), 174);
    EXPECT_EQ (KSPick::strumTime (29.9f, 0.9f), 29);
}

TEST (InstrumentCaption, TuneLabelsAndNoteTexts)
{
    // Strings are counted from 0 in code and from 6 down in the caption, so index 0 reads "String
    // 6" and index 5 "String 1". Tuning runs from -2 to 0 semitones; a string or tuning outside
    // its range gives an empty text.
    const struct
    {
        int string, tuning;
        bool chinese;
        const char* text;
    } tunes[] = {
        { 0, -1, false, "String 6, Tune -1, D#1" },
        { 0, 0, false, "String 6, Tune 0, E1" },
        { 5, 0, false, "String 1, Tune 0, E3" },
        { 3, -2, false, "String 3, Tune -2, F2" },
        { 4, -1, false, "String 2, Tune -1, A#2" },
        { 0, -1, true, "6\xe5\xbc\xa6, \xe8\xb0\x83\xe9\x9f\xb3-1, D#1" },
        { 6, 0, false, "" },
        { -1, 0, false, "" },
        { 0, 1, false, "" },
        { 0, -3, false, "" },
    };
    // The expected texts hold UTF-8 bytes, so they go through CharPointer_UTF8; a juce::String
    // made from a plain char pointer expects ASCII.
    for (const auto& t : tunes)
        EXPECT_EQ (InstrumentBody::tuneLabelText (t.string, t.tuning, t.chinese), juce::String (juce::CharPointer_UTF8 (t.text)))
            << t.string << " " << t.tuning;

    EXPECT_EQ (NoteLabel::noteText (-1, -1, -1, false), "--");
    // Notes 37 and 89 lie outside the accepted range and string 6 does not exist, so each falls
    // back to "--". The octave number is note / 12 - 2: 40 is E1 and 55 is G2.
    EXPECT_EQ (NoteLabel::noteText (0, 0, 37, false), "--");
    EXPECT_EQ (NoteLabel::noteText (0, 0, 89, false), "--");
    EXPECT_EQ (NoteLabel::noteText (6, 0, 60, false), "--");
    EXPECT_EQ (NoteLabel::noteText (0, 0, 40, false), "String 6, Fret 0, E1");
    EXPECT_EQ (NoteLabel::noteText (2, 5, 55, true), juce::String (juce::CharPointer_UTF8 ("4\xe5\xbc\xa6, 5\xe5\x93\x81, G2")));
}

//==============================================================================
class InstrumentView : public EditorHarness
{
protected:
    Zuno3AudioProcessorEditor& open()
    {
        auto& ed = openEditor();
        // Delivers what was queued while the editor opened, so that it does not turn up in the
        // middle of a test.
        Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
        return ed;
    }

    InstrumentBody& editorView() { return *editor->getInstrumentView(); }
    // The page pointer is used unchecked, so tests call clickPage (1) first.
    InstrumentBody& riffView() { return editor->getRiffPage()->getInstrumentView(); }

    // A note the engine reports as sounding.
    void sound (int string, int fret, int note, int group = 86)
    {
        // Posted to the controller's note display and drained at once, so the note counts as
        // sounding without a rendered audio block. Tests then post message 15 to make the strings
        // follow.
        KSVoiceCommand c;
        c.type = KSVoiceCommand::start;
        c.string = string;
        c.fret = fret;
        c.note = note;
        c.transpose = 0;
        c.group = group;
        c.echo1 = 1;
        Zuno3ProcessorAccess::controller (*processor).postNoteDisplay (c);
        Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    }

    // Empties the sounding notes in the same way, with one command for all strings.
    void silenceAll()
    {
        KSVoiceCommand c;
        c.type = KSVoiceCommand::releaseAll;
        Zuno3ProcessorAccess::controller (*processor).postNoteDisplay (c);
        Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    }

    // A parameter set from outside (host, preset): the editor follows at the controller's tick.
    void setFromOutside (int index, float value) { processor->setParameterFromControl (index, value, nullptr); }

    void clickPage (int button)
    {
        // triggerClick only queues the click; without the pump below, the page would not have
        // changed when this returns.
        editor->getPageButton (button)->triggerClick();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (InstrumentView, BothVariantsAreSizedAndLaidOutAsTheUserKnowsThem)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = open();
    auto& view = editorView();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1280, 455));
    EXPECT_TRUE (view.isOpaque());
    EXPECT_EQ (view.getFretboard()->getBounds(), juce::Rectangle<int> (205, 130, 955, 150));
    EXPECT_TRUE (view.getFretboard()->isOpaque()) << "it has its background";
    EXPECT_EQ (view.getNoteLabel()->getBounds(), juce::Rectangle<int> (565, 270, 150, 30));
    EXPECT_EQ (view.getNoteLabel()->getShownText(), "--");
    EXPECT_EQ (view.getLibraryButton()->getBounds(), juce::Rectangle<int> (833, 282, 53, 53));
    EXPECT_EQ (view.getReadout (0)->getBounds(), juce::Rectangle<int> (1138, 64, 35, 15));
    EXPECT_EQ (view.getReadout (1)->getBounds(), juce::Rectangle<int> (1177, 122, 35, 15));
    EXPECT_EQ (view.getPick()->getBounds(), juce::Rectangle<int> (966, 127, 58, 126));
    // In order of tuner index: 0 to 2 are the lower row from right to left, 3 to 5 the upper row
    // from left to right. Index 0 belongs to string 6, hence the name and tooltip 6 - i, and its
    // parameter is 306 + i.
    const juce::Rectangle<int> pegs[] { { 154, 247, 29, 43 }, { 109, 250, 29, 43 }, { 65, 252, 29, 43 },
                                        { 67, 125, 29, 43 },  { 111, 127, 29, 43 }, { 156, 129, 29, 43 } };
    for (int i = 0; i < 6; ++i)
    {
        auto* peg = find<KSTuner> (ed, "instrument.tuner" + juce::String (6 - i));
        ASSERT_NE (peg, nullptr);
        EXPECT_EQ (peg, view.getTuner (i));
        EXPECT_EQ (peg->getBounds(), pegs[i]);
        EXPECT_EQ (peg->getTooltip(), juce::translate ("tuner") + juce::String (6 - i));
        EXPECT_EQ (peg->getIndex(), 306 + i);
    }
    // -1 means that no string is forced, and then the marker is hidden.
    EXPECT_EQ (view.getStringMarker()->isVisible(),
               Zuno3ProcessorAccess::controlModule (*processor).getForcedString() != -1);

    clickPage (1);
    auto& riff = riffView();
    EXPECT_EQ (riff.getWidth(), 1372);
    EXPECT_EQ (riff.getHeight(), 455);
    EXPECT_FALSE (riff.isOpaque());
    EXPECT_FALSE (riff.getFretboard()->isOpaque()) << "no background of its own";
    EXPECT_FALSE (view.isVisible()) << "the riff page covers the editor";
    clickPage (0);
    EXPECT_TRUE (view.isVisible());
}

TEST_F (InstrumentView, PickStrokesAndJumpsWithTheStrummersMessages)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& ed = open();
    auto& pick = *editorView().getPick();
    EXPECT_FALSE (pick.isVisible()) << "strum mode is off";
    setFromOutside (18, 1.0f);
    // The change comes from outside and reaches the editor at a later tick, so the test waits for
    // it instead of reading at once.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return pick.isVisible(); }));
    // The same values as in the arithmetic test: strumTime (29, 0) is 29, which gives the shortest
    // stroke, 42, far below the wait of 2000.
    list().setParameterValue (20, 29.0f);
    list().setParameterValue (19, 0.0f);

    auto& image = pick.getImage();
    // Message 2 strokes from (0, 66) to (11, 0), message 3 the other way. Each first puts the
    // image at its start and then animates, so the start can be checked right after posting.
    post (2);
    EXPECT_EQ (image.getPosition(), juce::Point<int> (0, 66)) << "jumps to the start";
    EXPECT_TRUE (pick.getAnimator().isAnimating (&image));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! pick.getAnimator().isAnimating (&image); }, 2000));
    EXPECT_EQ (image.getPosition(), juce::Point<int> (11, 0));
    keepForReview (ed, "instrument-pick-up");

    // The second message comes while the first stroke is still running. It must replace that
    // stroke and start from the top, wherever the image was.
    post (2);
    post (3); // right after: from the top back down
    EXPECT_EQ (image.getPosition(), juce::Point<int> (11, 0));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! pick.getAnimator().isAnimating (&image); }, 2000));
    EXPECT_EQ (image.getPosition(), juce::Point<int> (0, 66));
    EXPECT_EQ (pick.getPosition(), 0);

    // Message 4 moves the pick to the string of the last sounding note, so the list has to be
    // empty to show that it otherwise stays put.
    silenceAll();
    post (4);
    EXPECT_EQ (pick.getPosition(), 0) << "no sounding note: the pick stays";
    // Two notes on different strings show that the later one, string 3, decides the place.
    sound (1, 2, 47);
    sound (3, 0, 55);
    post (4);
    EXPECT_EQ (image.getPosition(), juce::Point<int> (7, 27)) << "the last note's string, without animation";
    EXPECT_FALSE (pick.getAnimator().isAnimating (&image));
    // Differs from the laid-out 58 x 126, so a layout run takes place and must not send the image
    // back to a start position.
    pick.setSize (70, 140);
    EXPECT_EQ (image.getPosition(), juce::Point<int> (7, 27)) << "a resize keeps the place";
}

TEST_F (InstrumentView, SoundingNotesCapoAndPickReachBothViews)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // Set before the editor opens, so the captions are Chinese from the start. It lives in a
    // shared instance and goes back to 0 further down, because other tests expect English texts.
    LocalAppInfo::getInstance().setLanguage (1);
    auto& ed = open();
    // Opening page 1 once makes the riff view available; page 0 then shows the editor view again.
    clickPage (1);
    clickPage (0);
    const std::vector<InstrumentBody*> views { &editorView(), &riffView() };

    sound (2, 5, 55, 86);
    sound (0, 3, 43, 25);
    sound (4, 7, 66, 19);
    post (15);
    for (auto* v : views)
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (v->getFretboard()->getString (s)->isRinging(), s == 2 || s == 0 || s == 4) << s;

    // Parameter and message numbers are separate: parameter 15 is the capo fret and 18 the strum
    // mode, while post (15) refreshes the ringing strings and post (18) the string marker.
    setFromOutside (15, 3.0f);
    setFromOutside (18, 1.0f);
    list().setParameterValue (325, 1.0f);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
        return editorView().getFretboard()->getCapoFret() == 3 && riffView().getFretboard()->getCapoFret() == 3
               && riffView().getPick()->isVisible() && editorView().getPick()->isVisible();
    }));
    KSGuiHarness::render (editorView());
    // String index 4 reads as string 2, and note 66 is F#3. It was the last of the three notes to
    // start.
    EXPECT_EQ (editorView().getNoteLabel()->getShownText(),
               juce::String (juce::CharPointer_UTF8 ("2\xe5\xbc\xa6, 7\xe5\x93\x81, F#3"))) << "the last sounding note, in Chinese";
    keepForReview (editorView(), "instrument-editor-view-cn");
    clickPage (1);
    keepForReview (*editor->getRiffPage(), "instrument-riff-page-cn");
    clickPage (0);
    LocalAppInfo::getInstance().setLanguage (0);
    KSGuiHarness::render (editorView());
    keepForReview (editorView(), "instrument-editor-view");

    silenceAll();
    post (15);
    for (auto* v : views)
        for (int s = 0; s < 6; ++s)
            EXPECT_FALSE (v->getFretboard()->getString (s)->isRinging());

    // 18: the marker follows the control module's string unless the riff plays.
    post (18);
    // Whether a string is forced depends on the control module, so the expected state is read from
    // there and not fixed.
    const bool forced = Zuno3ProcessorAccess::controlModule (*processor).getForcedString() != -1;
    for (auto* v : views)
        EXPECT_EQ (v->getStringMarker()->isVisible(), forced);
    // Parameter 414 stands for the riff playing; the marker must then hide even when a string is
    // forced.
    list().setParameterValue (414, 1.0f);
    post (18);
    for (auto* v : views)
        EXPECT_FALSE (v->getStringMarker()->isVisible());
    list().setParameterValue (414, 0.0f);
    juce::ignoreUnused (ed);
}

TEST_F (InstrumentView, EachPegStepIsOneUndoableTuningChange)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    open();
    clickPage (1); // the riff page hears message 7
    clickPage (0);
    auto& view = editorView();
    auto& peg = *view.getTuner (0);
    auto& edits = *Zuno3ProcessorAccess::controlModule (*processor).riffer.getEditManager();
    // Counts are compared with their values before the edits, so transactions or updates left from
    // opening the pages do not matter.
    const int before = edits.getNumTransactions();
    const int riffUpdates = editor->getRiffPage()->riffUpdates;

    // The synchronous notification runs the peg's listeners inside this call, so the transaction,
    // parameter and caption can be checked right away. The riff page hears of it through the queue
    // and needs the drain below.
    peg.setValue (-1.0, juce::sendNotificationSync);
    EXPECT_EQ (edits.getNumTransactions(), before + 1);
    EXPECT_EQ (edits.getTransactionName (before), "Change Tuner");
    EXPECT_EQ (list().getIntValue (306), -1);
    EXPECT_EQ (view.getNoteLabel()->getShownText(), "String 6, Tune -1, D#1");
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    EXPECT_EQ (editor->getRiffPage()->riffUpdates, riffUpdates + 1) << "message 7";

    peg.setValue (-2.0, juce::sendNotificationSync);
    EXPECT_EQ (edits.getNumTransactions(), before + 2) << "one per step";

    // A peg that follows its parameter starts no edit.
    processor->setParameterFromControl (306, -2.0f, nullptr);
    // The parameter already holds -2. Delivering the change must not make the peg write back, or
    // following a parameter would itself become an undo step.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (edits.getNumTransactions(), before + 2);

    // Puts another caption in the label, so the tuning text expected after undo must have been
    // written anew.
    view.getNoteLabel()->setNote (2, 5, 55);
    ASSERT_TRUE (edits.undo());
    EXPECT_EQ (list().getIntValue (306), -1);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return (int) peg.getValue() == -1; })) << "the peg follows undo";
    EXPECT_EQ (view.getNoteLabel()->getShownText(), "String 6, Tune -1, D#1");
    EXPECT_EQ (edits.getNumTransactions(), before + 2) << "following undo is no new edit";
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    // Three updates since the start: two peg steps and one undo.
    EXPECT_EQ (editor->getRiffPage()->riffUpdates, riffUpdates + 3);

    ASSERT_TRUE (edits.redo());
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return (int) peg.getValue() == -2; }));
    EXPECT_EQ (list().getIntValue (306), -2);
}

TEST_F (InstrumentView, FretboardPressesSoundAndTheViewsFollowWithoutAudioThreadAllocations)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    open();
    clickPage (1);
    clickPage (0);
    AudioThreadStandIn audio (*processor);
    // A few blocks run first, so the press below meets an engine that is already rendering.
    ASSERT_TRUE (audio.renderBlocks (4));
    auto& board = *editorView().getFretboard();

    // A press plays string 2 at fret 2 (the tiny instrument's frets are 0..2)
    // through the command queue.
    audio.peak = 0.0f;
    // Fret 2 is checked before rendering, so a wrong hit position fails here and not as missing
    // sound.
    KSGuiHarness::mouseDown (board, { 115.0f, 79.0f });
    ASSERT_EQ (board.getPressedFret(), 2);
    ASSERT_TRUE (audio.renderBlocks (8));
    EXPECT_GT (audio.peak.load(), 0.01f) << "the fretboard's note sounds";
    // The sounding notes come back through the controller's queues; before this drain the list
    // does not yet show what the blocks have started.
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    ASSERT_FALSE (Zuno3ProcessorAccess::controller (*processor).getSoundingNotes().empty());
    post (15);
    EXPECT_TRUE (board.getString (2)->isRinging());
    EXPECT_TRUE (riffView().getFretboard()->getString (2)->isRinging());
    KSGuiHarness::mouseUp (board, { 115.0f, 79.0f });
    juce::ModifierKeys::currentModifiers = {};

    // A peg retunes the string while blocks render.
    editorView().getTuner (2)->setValue (-1.0, juce::sendNotificationSync);
    // These blocks take in both the release and the new tuning. Tuner 2 writes parameter 306 + 2 =
    // 308.
    ASSERT_TRUE (audio.renderBlocks (8));
    EXPECT_EQ (list().getIntValue (308), -1);
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    post (15);
    // Checked last, so the count covers press, release and retuning together.
    EXPECT_EQ (audio.heapCalls.load(), 0u) << "the audio thread allocated";
}

//==============================================================================
// What the neck shows is what sounds: the strum sequencer's chord clears from
// the fretboard when it stops, and notes that die away on their own leave it
// too, while the meter and the voice count agree.
TEST_F (InstrumentView, TheNeckShowsOnlyWhatSounds)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    list().setParameterValue (18, 1.0f);
    open();
    clickPage (Zuno3AudioProcessorEditor::strummerButton);
    auto& page = *editor->getStrumPage();
    // Blocks come faster than real time here: rendered offline, the voices
    // wait for their first segments instead of playing silence until the
    // disk thread brings them, so the strings sound within the blocks given.
    processor->setNonRealtime (true);
    AudioThreadStandIn audio (*processor);
    ASSERT_TRUE (audio.renderBlocks (2));
    auto& board = *editorView().getFretboard();
    // Counts the ringing strings on the editor's neck, from 0 to 6.
    const auto ringing = [&] {
        int n = 0;
        for (int s = 0; s < 6; ++s)
            n += board.getString (s)->isRinging() ? 1 : 0;
        return n;
    };
    // A reference, so the conditions below see the controller's current list each time they are
    // called.
    const auto& sounding = Zuno3ProcessorAccess::controller (*processor).getSoundingNotes();
    // Block by block until the neck shows what is asked: the hand-overs
    // between the editor and the audio thread take a number of blocks that
    // depends on the load, so blocks and messages go in turn.
    const auto renderUntil = [&] (const std::function<bool()>& shown, int timeoutMs) {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        // On timeout or a failed block the condition is asked one last time, so the result tells
        // the state at the end and not merely that time ran out.
        while (! shown())
            if (juce::Time::getMillisecondCounter() > end || ! audio.renderBlocks (1))
                return shown();
        return true;
    };

    // The sequencer strums a chord on every step of a bar.
    auto* pattern = page.currentPattern();
    pattern->steps.clear();
    // A chord goes on every fourth step, starting at 0; a bar of 16 steps would get them at 0, 4,
    // 8 and 12.
    for (int step = 0; step < Zuno3ProcessorAccess::controlModule (*processor).sequencer.getStepsPerBar(); step += 4)
        pattern->steps.push_back ({ 72, 110, step, 2 });
    // Comes after the last change to the steps and before play, so the sequencer starts with this
    // pattern.
    Zuno3ProcessorAccess::controlModule (*processor).sequencer.publishPattern();
    find<juce::Button> (page, "strum.play")->triggerClick();
    ASSERT_TRUE (renderUntil ([&] { return ringing() >= 3 && ! sounding.empty(); }, 20000))
        << "a strummed chord rings on the neck";
    EditorHarness::keepForReview (editorView(), "neck_strumming");

    // Stopped: the neck falls silent with the sound.
    find<juce::Button> (page, "strum.play")->triggerClick();
    // Both sides must clear: the controller's list of notes and the strings drawn on the neck.
    EXPECT_TRUE (renderUntil ([&] { return sounding.empty() && ringing() == 0; }, 10000))
        << sounding.size() << " notes still shown, " << ringing() << " strings ringing";
    EditorHarness::keepForReview (editorView(), "neck_after_strum_stop");

    // A note that dies away on its own (the tiny instrument has no loops)
    // leaves the neck once no voice plays it any more.
    list().setParameterValue (18, 0.0f);
    ASSERT_TRUE (audio.renderBlocks (2));
    KSGuiHarness::mouseDown (board, { 115.0f, 79.0f });
    ASSERT_TRUE (audio.renderBlocks (4));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! sounding.empty() && ringing() == 1; }, 3000));
    // Held until the voice has ended: the note is still held, but nothing sounds.
    for (int i = 0; i < 400 && Zuno3ProcessorAccess::engine (*processor).activeVoiceCount.load() > 0; ++i)
        ASSERT_TRUE (audio.renderBlocks (4));
    ASSERT_EQ (Zuno3ProcessorAccess::engine (*processor).activeVoiceCount.load(), 0);
    // The mouse button is still down here, so the note can only leave the neck because its voice
    // ended, not because of a release.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return sounding.empty() && ringing() == 0; }, 3000))
        << sounding.size() << " notes shown with no voice playing";
    KSGuiHarness::mouseUp (board, { 115.0f, 79.0f });
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (audio.heapCalls.load(), 0u) << "the audio thread allocated";
}
