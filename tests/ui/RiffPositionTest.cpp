/*
 * Checks how a riff position is shown and edited, from a single number field up to the panel that
 * owns the editor. The first tests build a field alone and drive it through setValue, its
 * accessibility value or an off-screen render. The RiffPosition tests cover the inline text and
 * the file chooser settings. The RiffPositionEditor tests start the processor and follow a full
 * round: a field change becomes a tick, the owner's callback answers with the tick it applied, and
 * the fields show that answer.
 */
#include "riffer/KEGRiffer.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/EditorHarness.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/panels/KSRiffPanel.h"
#include "ui/riff/panels/NotePositionEditor.h"

#include <cmath>

namespace
{
    using Field = NotePositionEditor::NoteDetailComponent;

    // The width is rounded up to whole pixels, since a component's width is an int and rounding
    // down could cut the last glyph. The font here must match the one the field draws with, or the
    // width expectations fail.
    int measuredWidth (const juce::String& text)
    {
        return (int) std::ceil (KSFont ("Helvetica", "Regular", 14.0f).toFont().getStringWidthFloat (text));
    }

    // A field that counts its paints.
    struct CountingField : Field
    {
        using Field::Field;
        // Counts the call and then lets the base class draw, so the field behaves as usual while a
        // test watches how often it is painted.
        void paint (juce::Graphics& g) override
        {
            ++paints;
            Field::paint (g);
        }
        int paints = 0;
    };
}

// Texts, widths against the embedded font, and the accessible titles by kind.
TEST (RiffPositionField, TextsWidthsAndTitles)
{
    // Declared first so that it is destroyed last: the fonts and components below need JUCE's GUI
    // side alive for their whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    const struct
    {
        // Fields 0 to 2 show their number followed by a dot and field 3 shows it bare, so 15 in
        // field 2 reads "15." while 119 in field 3 reads "119".
        int field, value;
        const char* text;
    } cases[] = { { 0, 0, "0." },   { 1, 0, "0." },   { 3, 0, "0" }, { 0, 123456789, "123456789." },
                  { 2, 15, "15." }, { 3, 119, "119" } };
    for (const auto& c : cases)
    {
        Field f (0, c.field, nullptr);
        f.setValue (c.value);
        EXPECT_EQ (f.getText(), c.text);
        // The text plus the gap sets the width, with 20 px as the floor. The nine-digit case is in
        // the table so that the text, not the floor, decides at least once.
        EXPECT_EQ (f.getWidth(), std::max (20, measuredWidth (c.text) + Field::gap)) << c.text;
        EXPECT_EQ (f.getHeight(), 26);
    }
    EXPECT_GT (measuredWidth ("123456789."), 20) << "a long number is wider than the least width";

    // The first argument picks the kind and the second the field within it. A kind without titles,
    // 3 here, gives an empty key.
    EXPECT_EQ (Field::titleKey (0, 0), "NoteOnDetailMeasure");
    EXPECT_EQ (Field::titleKey (1, 2), "NoteOffDetail16thNote");
    EXPECT_EQ (Field::titleKey (2, 3), "CCPosDetailTick");
    EXPECT_EQ (Field::titleKey (3, 0), "");
    Field beat (1, 1, nullptr);
    EXPECT_EQ (beat.getTitle(), juce::translate ("NoteOffDetailBeat"));
    EXPECT_EQ (beat.getHelpText(), juce::translate ("__riffNotePosDetailOp"));
}

// The same value changes nothing and paints nothing; a new one repaints and
// gives assistive clients a fresh handler.
TEST (RiffPositionField, SetValueRepaintsOnlyOnChange)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    CountingField f (0, 2, nullptr);
    // Set before the field goes on the desktop, so the first paint already shows 3 and the later
    // setValue (3) really is a repeat.
    f.setValue (3);
    KSGuiHarness::DesktopHost host (f);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return f.paints > 0; }));
    auto* peer = f.getPeer();
    ASSERT_NE (peer, nullptr);
    // Whatever the window still owes is painted before counting; no message
    // is dispatched from here on, so nothing new can arrive.
    peer->performAnyPendingRepaintsNow();
    f.paints = 0;
    // JUCE keeps a component's handler until it is invalidated, so comparing this pointer later
    // tells whether the field threw its handler away.
    auto* handler = f.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);

    f.setValue (3);
    peer->performAnyPendingRepaintsNow();
    EXPECT_EQ (f.paints, 0);
    EXPECT_EQ (f.getAccessibilityHandler(), handler);

    f.setValue (4);
    peer->performAnyPendingRepaintsNow();
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return f.paints > 0; }));
    EXPECT_EQ (f.getText(), "4.");
    // The handler is fetched again because the change may have destroyed the one held in the local
    // pointer, which must not be used from here on.
    ASSERT_NE (f.getAccessibilityHandler(), nullptr);
    EXPECT_EQ (f.getAccessibilityHandler()->getValueInterface()->getCurrentValue(), 4.0);
}

// An assistive client's value becomes a delta for the owner; the field waits to be set.
TEST (RiffPositionField, AssistiveSetSendsTheDeltaOnly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::pair<int, int>> sent;
    KSGuiHarness::useUnitScale();
    Field f (0, 1, [&] (int field, int delta) { sent.emplace_back (field, delta); });
    f.setValue (3);
    KSGuiHarness::DesktopHost host (f);
    auto* handler = f.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::label);
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    // The fraction is cut off, not rounded: 5.7 becomes 5, and 5 - 3 gives the delta 2 for field
    // 1. Rounding would have sent 3.
    value->setValue (5.7);
    EXPECT_EQ (sent, (std::vector<std::pair<int, int>> { { 1, 2 } }));
    // The field still holds 3 because it never applies the request itself; the owner has to call
    // setValue with whatever it accepts.
    EXPECT_EQ (f.getValue(), 3);
    value->setValue (3.2); // the same number: nothing
    EXPECT_EQ (sent.size(), 1u);
}

// Highlighted: white field, black text; otherwise white text on what lies behind.
TEST (RiffPositionField, HighlightPaintsWhiteWithBlackText)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Field f (0, 0, nullptr);
    f.setValue (8);
    const auto plain = KSGuiHarness::render (f);
    // A transparent corner shows that the plain field fills no background of its own.
    EXPECT_EQ (plain.getPixelAt (0, 0).getAlpha(), 0);
    f.highlighted = true;
    const auto lit = KSGuiHarness::render (f);
    EXPECT_EQ (lit.getPixelAt (0, 0), juce::Colour (0xffffffff));
    bool dark = false;
    for (int y = 0; y < lit.getHeight(); ++y)
        for (int x = 0; x < lit.getWidth(); ++x)
            dark = dark || lit.getPixelAt (x, y).getBrightness() < 0.2f;
    EXPECT_TRUE (dark) << "black digits";
}

TEST (RiffPosition, InlineEditorTextReadsOneBased)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::TextEditor editor;
    int changes = 0;
    editor.onTextChange = [&] { ++changes; };
    RiffPosition p;
    p.parts[0] = 0;
    p.parts[1] = 1;
    p.parts[2] = 2;
    p.parts[3] = 30;
    setEditorTextToPosition (editor, p);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (editor.getText(), "1.2.3.30");
    EXPECT_EQ (changes, 0);
}

// The factories return plain settings (title, pattern, start, flags) instead of opening a dialog,
// so they can be compared without a file chooser on screen. An empty export path falls back to the
// Documents folder.
TEST (RiffPosition, ChooserFactories)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto start = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto import = KSRiffPanelBase::createImportMidiChooser (start);
    EXPECT_EQ (import.title, "Import Midi");
    EXPECT_EQ (import.pattern, "*.mid;*.midi");
    EXPECT_EQ (import.start, start);
    EXPECT_NE (import.flags & juce::FileBrowserComponent::openMode, 0);
    EXPECT_EQ (import.flags & juce::FileBrowserComponent::canSelectMultipleItems, 0);

    const auto audio = KSRiffPanelBase::createExportAudioChooser (start.getChildFile ("take.wav").getFullPathName());
    EXPECT_EQ (audio.title, "Export Audio");
    EXPECT_EQ (audio.pattern, "*.wav");
    EXPECT_EQ (audio.start, start.getChildFile ("take.wav"));
    EXPECT_NE (audio.flags & juce::FileBrowserComponent::saveMode, 0);

    const auto midi = KSRiffPanelBase::createExportMidiChooser ({});
    EXPECT_EQ (midi.title, "Export Midi");
    EXPECT_EQ (midi.pattern, "*.mid");
    EXPECT_EQ (midi.start, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)) << "no path: Documents";
    EXPECT_NE (midi.flags & juce::FileBrowserComponent::saveMode, 0);
}

//==============================================================================
class RiffPositionEditor : public EditorHarness
{
protected:
    // Opens the editor on first use and switches to the riff page by its button. triggerClick only
    // posts a message, so the messages are pumped before the page is fetched. The reference
    // belongs to the editor and must not be used after the editor closes.
    KSRiffPanel& riffPage()
    {
        if (editor == nullptr)
            openEditor();
        editor->getPageButton (Zuno3AudioProcessorEditor::rifferButton)->triggerClick();
        KSGuiHarness::pumpMessages();
        return *editor->getRiffPage();
    }

    // Collects the texts of fields 0 to 3 in order, so that a whole position can be compared in
    // one expectation.
    juce::StringArray shown (NotePositionEditor& e)
    {
        juce::StringArray texts;
        for (int i = 0; i < 4; ++i)
            texts.add (e.getField (i).getText());
        return texts;
    }
};

// A field change goes to the owner as ticks; the fields show what the owner applied.
TEST_F (RiffPositionEditor, FieldDeltasGoOutAsTicksAndShowTheAnswer)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& riffer = Zuno3ProcessorAccess::controlModule (*processor).riffer;
    // Bar and beat lengths come from the riffer, so the expected ticks below hold for whatever
    // meter it starts with.
    const int perBeat = riffer.getTicksPerBeat(), perBar = riffer.getTicksPerMeasure();
    std::vector<int> asked;
    int answer = -1;
    // Plays the owner. A negative answer accepts the requested tick as it is, any other answer
    // replaces it. The lambda refers to the two locals above, which therefore have to outlive the
    // editor.
    NotePositionEditor e (&riffer, [&] (int tick) {
        asked.push_back (tick);
        return answer < 0 ? tick : answer;
    }, NotePositionEditor::noteBegin);
    KSGuiHarness::DesktopHost host (e);
    // One bar, one beat, two steps of 120 ticks and 30 ticks. Shown from one, except for the tick,
    // that is 2.2.3.30.
    e.setPosition (perBar + perBeat + 2 * 120 + 30);
    EXPECT_EQ (shown (e), (juce::StringArray{ "2.", "2.", "3.", "30" }));

    // The beat field asked up by two beats through its accessibility value.
    e.getField (1).getAccessibilityHandler()->getValueInterface()->setValue (4.0);
    ASSERT_EQ (asked.size(), 1u);
    // The beat field showed 2 and was asked for 4, a delta of two beats, so the beat offset grows
    // from one to three and the other parts stay.
    EXPECT_EQ (asked.back(), perBar + 3 * perBeat + 2 * 120 + 30);
    EXPECT_EQ (shown (e), (juce::StringArray{ "2.", "4.", "3.", "30" }));

    // The owner applies something else: that is shown.
    answer = 0;
    // Five bars up from bar offset 1 asks for offset 6, but the owner answers 0, so all four
    // fields fall back to the riff's start.
    e.adjustField (0, 5);
    EXPECT_EQ (asked.back(), 6 * perBar + 3 * perBeat + 2 * 120 + 30);
    EXPECT_EQ (shown (e), (juce::StringArray{ "1.", "1.", "1.", "0" }));

    // The detail editor holds the position; Return applies what was typed.
    answer = -1;
    // Calls mouseDown directly with a click count of 2, which opens the inline editor without
    // depending on the system's double-click timing.
    const auto doubleClick = [&] {
        const auto centre = e.getLocalBounds().getCentre().toFloat();
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent down (mouse, centre, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &e, &e, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 2,
                                     false);
        e.mouseDown (down);
    };
    doubleClick();
    EXPECT_EQ (e.getDetailEditor().getText(), "1.1.1.0");
    e.getDetailEditor().setText ("3.1.1.5");
    e.getDetailEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (asked.back(), 2 * perBar + 5);
    EXPECT_FALSE (e.getDetailEditor().isVisible());
    const auto before = asked.size();
    doubleClick();
    e.getDetailEditor().setText ("not a position");
    e.getDetailEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (asked.size(), before) << "text that is no position changes nothing";
}

// The panel's factories bind the handlers; each keeps the position inside the riff.
TEST_F (RiffPositionEditor, PanelFactoriesCallThePanelsHandlers)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& page = riffPage();
    auto& riffer = Zuno3ProcessorAccess::controlModule (*processor).riffer;
    const int length = riffer.getLengthInTicks();
    // Both handlers get the same treatment, passed as member pointers; the editor's kind is a
    // separate argument and stays noteEnd for both.
    for (auto handler : { &KSRiffPanelBase::onNoteBeginEdited, &KSRiffPanelBase::onNoteEndEdited })
    {
        auto e = page.createNotePositionEditorAt (&riffer, handler, NotePositionEditor::noteEnd);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->getKind(), NotePositionEditor::noteEnd);
        e->setPosition (0);
        // Far more bars than the riff has. The handler answers with the last tick inside the riff,
        // length - 1, and the editor takes that over.
        e->adjustField (0, 100000);
        EXPECT_EQ (e->getPosition(), length - 1);
    }
    auto cc = KSRiffPanelBase::createNotePositionEditor (&riffer, &page, NotePositionEditor::controllerPoint);
    ASSERT_NE (cc, nullptr);
    EXPECT_EQ (cc->getField (3).getTitle(), juce::translate ("CCPosDetailTick"));
    cc->setPosition (0);
    // The last field counts in single ticks, so a delta of 45 from 0 lands on 45.
    cc->adjustField (3, 45);
    EXPECT_EQ (cc->getPosition(), 45);
}
