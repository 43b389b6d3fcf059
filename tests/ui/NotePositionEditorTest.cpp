/*
 * Checks how a tick position is split into bar, beat, 120-tick step and remaining ticks, joined
 * again, and edited by keys, mouse and typed text. The first two tests need only the meter
 * arithmetic; the next four drive a real editor through a fixture. Each edit there reaches the
 * fixture's callback as a proposed tick, and the tick the callback returns becomes the stored
 * position that the fields then show. Tests therefore compare two things, the list of offers and
 * the shown fields. The last test covers the text limits of the time signature label separately.
 */
#include "ui/riff/panels/NotePositionEditor.h"
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "tests/support/GuiHarness.h"
#include "ui/riff/panels/TimeSignatureLabel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace
{
    using Fields = std::array<int, 4>;

    // A position editor on a real riffer, whose owner records every offered
    // tick and accepts it unless told to refuse.
    struct PositionFixture
    {
        PositionFixture()
        {
            KSGuiHarness::useUnitScale();
            riffer = std::make_unique<KEGRiffer> (engine);
            // The callback captures this and reads the editor only when called, so it may be
            // written before the editor pointer is set. It also means the fixture has to stay at
            // one address while the editor lives.
            editor = std::make_unique<NotePositionEditor> (
                riffer.get(),
                [this] (int tick) {
                    // Recorded before the decision, so a refused tick counts as an offer too.
                    offered.push_back (tick);
                    // Refusing means answering with the position already stored, which makes the
                    // editor fall back to it.
                    return refuse ? editor->getPosition() : tick;
                },
                NotePositionEditor::noteBegin);
        }
        ~PositionFixture()
        {
            // Teardown runs from user to used: the host refers to the editor, and the editor holds
            // a raw pointer to the riffer.
            host.reset();
            editor.reset();
            riffer->getRiff().clear();
            riffer.reset();
        }

        void show() { host = std::make_unique<KSGuiHarness::DesktopHost> (*editor); }
        void signature (int n, int d) { riffer->setTimeSignature (n, d, true); }

        // The four numbers as displayed, where bar, beat and step count from one and the tick from
        // zero: fields { 11, 0, 0, 40 } read 12, 1, 1, 40.
        juce::StringArray shown() const
        {
            juce::StringArray texts;
            for (int i = 0; i < 4; ++i)
                texts.add (juce::String (editor->getField (i).getValue()));
            return texts;
        }

        // The text character is passed as 0, so digits have to be recognised by key code. The
        // result tells whether the editor consumed the key or left it for others.
        bool key (int code, juce::ModifierKeys mods = {}) { return editor->keyPressed (juce::KeyPress (code, mods, 0)); }

        // Builds an event whose position is relative to the given component, or to the editor when
        // none is given. That component is also the originator, which lets a test imitate either
        // the editor's own events or those heard from a field.
        juce::MouseEvent event (juce::Point<float> at, int clicks = 1, juce::Component* component = nullptr)
        {
            auto* c = component != nullptr ? component : editor.get();
            return { juce::Desktop::getInstance().getMainMouseSource(),
                     at,
                     {},
                     1.0f,
                     0.0f,
                     0.0f,
                     0.0f,
                     0.0f,
                     c,
                     c,
                     juce::Time::getCurrentTime(),
                     at,
                     juce::Time::getCurrentTime(),
                     clicks,
                     false };
        }

        // A click in the middle of a field, as the field's mouse listener hears it.
        void clickField (int field)
        {
            auto& f = editor->getField (field);
            // Calls the handler directly with the field as event component, so the position is in
            // the field's coordinates and not the editor's.
            editor->mouseDown (event (f.getLocalBounds().getCentre().toFloat(), 1, &f));
        }

        // Declared first so that JUCE is running before the other members are built and until they
        // are gone.
        juce::ScopedJuceInitialiser_GUI gui;
        // Has to precede the riffer, which is constructed from it.
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        std::unique_ptr<KEGRiffer> riffer;
        std::unique_ptr<NotePositionEditor> editor;
        std::unique_ptr<KSGuiHarness::DesktopHost> host;
        std::vector<int> offered;
        bool refuse = false;
    };
}

// Ticks split into fields and join back in every meter; the detail text
// reads as the musician counts.
TEST (NotePositionEditor, TicksAndFieldsInEveryMeter)
{
    // Worked example for 7/16: a beat is 120 ticks and a bar 840, so 2401 = 2 * 840 + 6 * 120 + 1
    // gives { 2, 6, 0, 1 }. A beat there is just one step long, so the step field stays 0.
    const struct
    {
        int numerator, denominator, tick;
        Fields fields;
        const char* detail;
    } cases[] = {
        { 4, 4, 0, { 0, 0, 0, 0 }, "1.1.1.0" },
        { 4, 4, 1999, { 1, 0, 0, 79 }, "2.1.1.79" },
        { 4, 4, 1920 * 3 + 480 * 2 + 240 + 7, { 3, 2, 2, 7 }, "4.3.3.7" },
        { 2, 4, 1000, { 1, 0, 0, 40 }, "2.1.1.40" },
        { 6, 8, 1000, { 0, 4, 0, 40 }, "1.5.1.40" },
        { 6, 8, 1440 + 239, { 1, 0, 1, 119 }, "2.1.2.119" },
        { 7, 16, 840 * 2 + 120 * 6 + 1, { 2, 6, 0, 1 }, "3.7.1.1" },
    };
    for (const auto& c : cases)
    {
        // The second value is the ticks in one beat: 480 for quarters, 240 for eighths, 120 for
        // sixteenths.
        const NotePositionMeter meter { c.numerator, 1920 / c.denominator };
        EXPECT_EQ (meter.split (c.tick), c.fields) << c.numerator << "/" << c.denominator << " at " << c.tick;
        EXPECT_EQ (meter.join (c.fields), c.tick);
        EXPECT_EQ (NotePositionMeter::detailText (c.fields), c.detail);
        // Starts at a value no case expects, so a parser that reports success without writing the
        // result fails even for tick 0.
        int parsed = -1;
        EXPECT_TRUE (meter.parseDetailText (c.detail, parsed));
        EXPECT_EQ (parsed, c.tick);
    }
    // Past their range, fields carry arithmetically; nothing is clamped.
    const NotePositionMeter fourFour;
    // Five beats of 480 ticks run past the four in the bar and simply add up to 2400, the second
    // beat of bar two.
    EXPECT_EQ (fourFour.join ({ 0, 5, 0, 0 }), 2400);
    EXPECT_EQ (fourFour.join ({ 0, 0, 0, -1 }), -1);
}

// Typed whole positions: four plain digit tokens inside 256 bars, else ignored.
TEST (NotePositionEditor, DetailTexts)
{
    const NotePositionMeter meter;
    const struct
    {
        const char* text;
        // The limit applies to the joined tick, not to the last token alone: 1000 exceeds a step's
        // 119 yet is accepted, while 999999 lies beyond 256 * 1920 = 491520. The token 4294967297
        // is 2^32 + 1, which would pass as bar 1 if it wrapped to 32 bits.
        int tick; // -1: ignored
    } cases[] = {
        { "2.1.1.0", 1920 },        { "256.4.4.119", 1920 * 256 - 1 },
        { "1.1.1.0", 0 },           { "257.1.1.0", -1 },
        { "0.1.1.0", -1 },          { "1.2.3", -1 },
        { "1.2.3.4.5", -1 },        { "1.1.1.9999999", -1 },
        { "1.+1.1.0", -1 },         { "1.-1.1.0", -1 },
        { "1..1.0", -1 },           { "a.1.1.0", -1 },
        { "4294967297.1.1.0", -1 }, { "1.1.1.999999", -1 },
        { "1.1.1.1000", 1000 },
    };
    for (const auto& c : cases)
    {
        int tick = -1;
        const bool valid = meter.parseDetailText (c.text, tick);
        EXPECT_EQ (valid, c.tick >= 0) << c.text;
        if (c.tick >= 0)
        {
            EXPECT_EQ (tick, c.tick) << c.text;
        }
    }
}

// Digits per field, "0" replaced, a full field hands over to the next one
// without its digits, Backspace, Return, Escape and focus loss, in two meters.
TEST (NotePositionEditor, TypingPerField)
{
    for (const auto& meter : { std::pair { 4, 4 }, std::pair { 7, 16 } })
    {
        PositionFixture f;
        f.signature (meter.first, meter.second);
        f.show();
        const int perBar = f.riffer->getTicksPerMeasure(), perBeat = f.riffer->getTicksPerBeat();
        // The 40 leftover ticks fit inside one step in both meters, so the same texts are expected
        // although a bar is 1920 ticks in one and 840 in the other.
        f.editor->setPosition (perBar * 11 + 40);
        EXPECT_EQ (f.shown(), (juce::StringArray { "12", "1", "1", "40" }));

        EXPECT_FALSE (f.key ('1')) << "no field selected";
        f.clickField (1);
        EXPECT_EQ (f.editor->getSelectedField(), 1);
        EXPECT_TRUE (f.editor->getField (1).highlighted);
        // After 1 and 2 the beat field is full; the 3 discards the unfinished entry and selects
        // the next field, so the beat shows its stored 1 again.
        f.key ('1');
        f.key ('2');
        f.key ('3');
        EXPECT_EQ (f.editor->getSelectedField(), 2) << "the third digit moves on";
        EXPECT_TRUE (f.editor->getTypedText().isEmpty()) << "and is not carried";
        EXPECT_TRUE (f.editor->getField (2).highlighted);
        EXPECT_FALSE (f.editor->getField (1).highlighted);
        EXPECT_EQ (f.shown(), (juce::StringArray { "12", "1", "1", "40" }));
        EXPECT_TRUE (f.offered.empty());
        f.key (juce::KeyPress::returnKey);
        EXPECT_TRUE (f.offered.empty()) << "Return without typing applies nothing";

        // 0 then 7 is 7; Return applies it to the bar field.
        f.clickField (0);
        // A leading zero does not use up a digit: the 7 takes its place.
        f.key ('0');
        f.key (juce::KeyPress::numberPad7);
        EXPECT_EQ (f.editor->getTypedText(), "7");
        EXPECT_EQ (f.shown()[0], "7");
        f.key (juce::KeyPress::returnKey);
        // Stops the test here if nothing was offered, since back() on an empty vector is
        // undefined.
        ASSERT_EQ (f.offered.size(), 1u);
        // Typed bars count from one, so 7 means six whole bars; the 40 ticks of the other fields
        // are kept.
        EXPECT_EQ (f.offered.back(), perBar * 6 + 40);
        EXPECT_EQ (f.editor->getSelectedField(), -1);
        EXPECT_EQ (f.shown(), (juce::StringArray { "7", "1", "1", "40" }));

        // Backspace starts from the shown number; a refused Return shows the stored
        // one.
        f.editor->setPosition (perBar * 11 + perBeat * 0 + 40);
        f.clickField (0);
        // With nothing typed yet, the shown 12 becomes the entry and loses its last digit. Delete
        // then removes the remaining 1, and an empty entry is displayed as 0.
        f.key (juce::KeyPress::backspaceKey);
        EXPECT_EQ (f.editor->getTypedText(), "1");
        f.key (juce::KeyPress::deleteKey);
        EXPECT_EQ (f.editor->getTypedText(), "");
        EXPECT_EQ (f.shown()[0], "0");
        f.refuse = true;
        f.key ('3');
        f.key (juce::KeyPress::returnKey);
        // The offer is made with bar index 2 and only then refused, so it is in the list although
        // the fields return to 12.
        EXPECT_EQ (f.offered.back(), perBar * 2 + 40);
        EXPECT_EQ (f.shown(), (juce::StringArray { "12", "1", "1", "40" })) << "refused: the stored position stays";
        f.refuse = false;

        // Escape and focus loss drop what was typed.
        const auto offers = f.offered.size();
        // The offer count is taken first because both ways of abandoning an entry must leave it
        // unchanged.
        f.clickField (3);
        f.key ('9');
        EXPECT_EQ (f.shown()[3], "9");
        f.key (juce::KeyPress::escapeKey);
        EXPECT_EQ (f.shown()[3], "40");
        f.clickField (3);
        f.key ('5');
        // Called directly so the result does not depend on how the window system hands out focus.
        f.editor->focusLost (juce::Component::focusChangedDirectly);
        EXPECT_EQ (f.shown()[3], "40");
        EXPECT_FALSE (f.editor->isTyping());
        EXPECT_EQ (f.editor->getSelectedField(), -1);
        EXPECT_EQ (f.offered.size(), offers);
        EXPECT_FALSE (f.editor->getField (3).highlighted);
    }
}

// Left and Right move the selection and its highlight, and drop typed
// digits; Up and Down step the selected field; modifiers pass the key on.
TEST (NotePositionEditor, ArrowKeys)
{
    PositionFixture f;
    f.show();
    f.editor->setPosition (1920 + 480 + 120 + 5);
    f.clickField (1);
    f.key ('3');
    EXPECT_TRUE (f.key (juce::KeyPress::rightKey));
    EXPECT_EQ (f.editor->getSelectedField(), 2);
    EXPECT_TRUE (f.editor->getField (2).highlighted);
    EXPECT_FALSE (f.editor->getField (1).highlighted);
    EXPECT_EQ (f.shown()[1], "2") << "the typed beat is dropped";
    f.key (juce::KeyPress::returnKey);
    EXPECT_TRUE (f.offered.empty());

    // The selection stops at both ends and does not wrap around.
    f.clickField (0);
    f.key (juce::KeyPress::leftKey);
    EXPECT_EQ (f.editor->getSelectedField(), 0) << "the bar field is the first";
    f.clickField (3);
    f.key (juce::KeyPress::rightKey);
    EXPECT_EQ (f.editor->getSelectedField(), 3);

    // The accepted Up is stored as 2526, which is why Down then offers 2525 and not 2524.
    EXPECT_TRUE (f.key (juce::KeyPress::upKey));
    EXPECT_EQ (f.offered.back(), 1920 + 480 + 120 + 6);
    EXPECT_TRUE (f.key (juce::KeyPress::downKey));
    EXPECT_EQ (f.offered.back(), 1920 + 480 + 120 + 5);
    const auto offers = f.offered.size();
    for (const auto mods :
         { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::shiftModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (f.key (juce::KeyPress::upKey, juce::ModifierKeys (mods)));
    EXPECT_FALSE (f.key ('x'));
    EXPECT_EQ (f.offered.size(), offers);
}

// Drags step by 10 pixels (upwards increases); the wheel steps the field
// under the pointer, only once per event, and over a gap offers the
// unchanged tick.
TEST (NotePositionEditor, DragsAndWheel)
{
    PositionFixture f;
    f.show();
    // Bar index 4 leaves room for the drag to go two bars below the start without reaching
    // negative ticks.
    const int start = 1920 * 4;
    f.editor->setPosition (start);
    f.clickField (0);
    const auto anchor = f.editor->getField (0).getBounds().getCentre().toFloat();
    const struct
    {
        // Offsets are measured from the anchor, not from the previous event. A move that completes
        // no further step offers nothing, so these five moves yield three offers: at -25, -31 and
        // +20.
        float dy;
        int expectedBarDelta; // cumulative
    } drags[] = { { -10.0f, 0 }, { -25.0f, 2 }, { -29.0f, 2 }, { -31.0f, 3 }, { 20.0f, -2 } };
    for (const auto& d : drags)
        f.editor->mouseDrag (f.event (anchor.translated (0.0f, d.dy)));
    ASSERT_EQ (f.offered.size(), 3u);
    EXPECT_EQ (f.offered[0], start + 2 * 1920);
    EXPECT_EQ (f.offered[1], start + 3 * 1920);
    EXPECT_EQ (f.offered[2], start - 2 * 1920) << "from -30 to +20: five steps down";

    f.offered.clear();
    // The accepted drags left the position two bars lower, so the wheel checks need a fresh start.
    f.editor->setPosition (start);
    juce::MouseWheelDetails up {};
    up.deltaY = 0.5f;
    auto& tickField = f.editor->getField (3);
    const auto overTick = tickField.getBounds().getCentre().toFloat();
    // The editor hears its fields as a mouse listener and also gets their wheel events passed up
    // as parent. Ignoring the one that names the field keeps one notch from counting twice.
    f.editor->mouseWheelMove (f.event (overTick, 1, &tickField), up);
    EXPECT_TRUE (f.offered.empty()) << "the field's own event is heard through its parent";
    f.editor->mouseWheelMove (f.event (overTick), up);
    EXPECT_EQ (f.offered, (std::vector<int> { start + 1 }));
    // A wheel event without vertical movement is not an offer.
    juce::MouseWheelDetails none {};
    f.editor->mouseWheelMove (f.event (overTick), none);
    EXPECT_EQ (f.offered.size(), 1u);

    // Between two fields: the unchanged position is offered.
    const int gapX = f.editor->getField (1).getRight();
    // getRight() is one past the field's last column, so this x no longer belongs to field 1.
    const juce::Point<int> gap { gapX, 30 };
    ASSERT_EQ (f.editor->fieldIndexAt (gap), -1);
    f.editor->mouseWheelMove (f.event (gap.toFloat()), up);
    EXPECT_EQ (f.offered.back(), start + 1);
    EXPECT_EQ (f.editor->fieldIndexAt ({ 0, 13 }), 0) << "left of the fields is the bar";
    EXPECT_EQ (f.editor->fieldIndexAt ({ f.editor->getWidth() - 1, 13 }), 3) << "right of them the tick";
}

// The same position changes nothing; a signature change re-splits it; the
// detail editor opens on a double click and commits only valid text.
TEST (NotePositionEditor, PositionRefreshAndDetailEditor)
{
    PositionFixture f;
    f.show();
    // Until a position is set, -1 stands for none, in the tick as well as in the fields.
    EXPECT_EQ (f.editor->getPosition(), -1);
    f.editor->refreshFields();
    EXPECT_EQ (f.editor->getFields(), (Fields { -1, -1, -1, -1 })) << "nothing stored: nothing refreshed";
    f.editor->setPosition (1000);
    // The layout counter shows whether setting an equal position did any work.
    const int layouts = f.editor->layoutCount;
    f.editor->setPosition (1000);
    EXPECT_EQ (f.editor->layoutCount, layouts);
    f.signature (6, 8);
    f.editor->refreshFields();
    EXPECT_EQ (f.shown(), (juce::StringArray { "1", "5", "1", "40" }));

    // The click count of 2 is what opens the text editor in place of the fields.
    f.editor->mouseDown (f.event ({ 60.0f, 13.0f }, 2));
    auto& detail = f.editor->getDetailEditor();
    EXPECT_TRUE (detail.isVisible());
    EXPECT_EQ (detail.getText(), "1.5.1.40");
    EXPECT_FALSE (f.editor->getField (0).isVisible());
    // The first commit already closes the editor; the later ones set and commit text while it is
    // hidden, and invalid text still offers nothing.
    for (const char* text : { "257.1.1.0", "1.2.3", "1.1.1.9999999" })
    {
        detail.setText (text, false);
        f.editor->commitDetailText();
        EXPECT_TRUE (f.offered.empty()) << text;
        EXPECT_FALSE (detail.isVisible());
        EXPECT_TRUE (f.editor->getField (0).isVisible());
    }
    detail.setText ("2.1.1.0", false);
    f.editor->commitDetailText();
    // One bar of 6/8 is 6 * 240 = 1440 ticks, so the typed text is read in the current meter.
    EXPECT_EQ (f.offered, (std::vector<int> { 1440 }));
    EXPECT_EQ (f.editor->getPosition(), 1440);
}

// The label's editor takes seven characters of digits and "/"; a picture
// of it while editing.
TEST (TimeSignatureLabel, EditorRestrictsTheText)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    TimeSignatureLabel label;
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setText ("4/4", juce::dontSendNotification);
    label.setSize (60, 26);
    juce::Component backdrop;
    backdrop.setOpaque (true);
    backdrop.setSize (80, 40);
    backdrop.addAndMakeVisible (label);
    label.setTopLeftPosition (10, 7);
    KSGuiHarness::DesktopHost host (backdrop);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    // Without an open editor the lines below would dereference null.
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "4/4");
    editor->selectAll();
    // The insertion replaces the selected 4/4. Dropping the letters leaves 12/34567, eight
    // characters, and the length limit then cuts the final 7.
    editor->insertTextAtCaret ("12ab/34567");
    EXPECT_EQ (editor->getText(), "12/3456");
    EXPECT_EQ (editor->getText().length(), TimeSignatureLabel::maxCharacters);
    // The colour set on the label has to carry over to the editor it opens.
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), juce::Colour (0xffffffff));

    const auto picture = KSGuiHarness::render (backdrop);
    bool white = false;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            white = white || picture.getPixelAt (x, y).getBrightness() > 0.9f;
    EXPECT_TRUE (white) << "white digits while editing";
    // The picture is written only when this variable names a directory; the checks above do not
    // depend on it.
    if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
    {
        auto file = juce::File (dir).getChildFile ("riff_time_signature_editing.png");
        // A JUCE file stream appends to an existing file, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
}
