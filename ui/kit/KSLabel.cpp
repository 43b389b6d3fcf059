/*
 * Draws and edits the interface's text labels, from numbers tied to a slider to read-only paths,
 * and describes some of them to screen readers. When JUCE opens an editor, editorShown() styles it
 * and in some labels replaces its text. For number labels, Return or loss of focus first passes
 * the typed text through validateEditorText(), and only then does juce::Label take it over, so
 * that order must stay. The look-and-feel objects are shared instances: constructors select one, a
 * derived constructor may replace it, and the base destructor lets go of it.
 */
#include "ui/kit/KSLabel.h"

#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeel.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSSliderAndKnob.h"

namespace KSLabels
{
    // One editor colour for a label with a picture and for one without. Where keepWithoutPicture
    // is set, a label without a picture leaves the editor's own colour as it is and withoutPicture
    // is not read.
    struct EditorColour
    {
        int id;
        juce::uint32 withPicture, withoutPicture;
        bool keepWithoutPicture;
    };

    const EditorColour editorColours[] = {
        { juce::TextEditor::textColourId, 0xffd2d2d2, 0, true },
        { juce::TextEditor::backgroundColourId, 0x00ffffff, 0xcfffffff, false },
        { juce::TextEditor::highlightColourId, 0xff316ac5, 0xff316ac5, false },
        { juce::TextEditor::highlightedTextColourId, 0xffffffff, 0xffffffff, false },
        { juce::TextEditor::outlineColourId, 0x00ffffff, 0xffeb9b0f, false },
        { juce::TextEditor::focusedOutlineColourId, 0x00ffffff, 0xff00b0ec, false },
    };

    constexpr juce::uint32 editOutline = 0xff00b0ec;
    constexpr float corner = 3.0f;

    // An editor with no border, its text in one colour, indented to sit in the middle.
    void fitEditor (juce::TextEditor& editor, const juce::Font& font, juce::Colour colour)
    {
        // Must run once the editor has its final height, since the top indent is worked out from
        // it: a font 16 high in an editor 24 high gives a left indent of 8 and a top indent of 4.
        // In JUCE setFont() and the colour id serve text typed later, while the two apply calls
        // restyle the text already there, so both kinds are needed.
        editor.setWantsKeyboardFocus (true);
        editor.setFont (font);
        editor.applyFontToAllText (font);
        editor.applyColourToAllText (colour);
        editor.setColour (juce::TextEditor::textColourId, colour);
        editor.setBorder ({ 0, 0, 0, 0 });
        editor.setIndents ((int) font.getHeight() / 2, (editor.getHeight() - (int) font.getHeight()) / 2);
    }

    // A read-only text value for screen readers.
    class ReadOnlyText : public juce::AccessibilityTextValueInterface
    {
    public:
        // The function is called each time the value is asked for, so a reader hears the current
        // text. Whatever the function captures has to outlive this object.
        explicit ReadOnlyText (std::function<juce::String()> t) : text (std::move (t)) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return text(); }
        void setValueAsString (const juce::String&) override {}

    private:
        std::function<juce::String()> text;
    };
}

//==============================================================================
KSLabel::KSLabel (const juce::String& s, const juce::String& text)
    : juce::Label (juce::String(), text), KSImageControl (nullptr, 0), suffix (s)
{
    setLookAndFeel (&KSLookAndFeel::getInstance());
    // Not editable to begin with; attachToSlider() turns editing on once there is a slider to
    // check the input against.
    setEditable (false, false, false);
    // The qualified name is needed because KSImageControl has a setFont() too, and that one would
    // set a different font.
    juce::Label::setFont (juce::Font (11.0f, juce::Font::plain));
    setJustificationType (juce::Justification::centred);
}

KSLabel::~KSLabel()
{
    // JUCE asserts if a look-and-feel is destroyed while a component still refers to it.
    setLookAndFeel (nullptr);
}

// Keeps the bare value apart from the shown text: value 3.5 with suffix dB is shown with the
// suffix, but the editor is later filled with 3.5 alone.
void KSLabel::setValueText (const juce::String& value, juce::NotificationType notification)
{
    valueText = value;
    setText (prefix + valueText + suffix, notification);
}

void KSLabel::paint (juce::Graphics& g)
{
    // Source and target have the same size, so the picture's top-left part is drawn unscaled,
    // under the text.
    if (image.isValid())
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
    getLookAndFeel().drawLabel (g, *this);
}

void KSLabel::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    editor->setLookAndFeel (&KSLookAndFeel::getInstance());
    const bool picture = image.isValid();
    for (const auto& c : KSLabels::editorColours)
        if (picture || ! c.keepWithoutPicture)
            editor->setColour (c.id, juce::Colour (picture ? c.withPicture : c.withoutPicture));
    // Replaces the label's full text, so the user edits the number without prefix or suffix. The 0
    // in the next call means no limit on length; only the characters are restricted. Selecting
    // everything lets the first key typed replace the old value.
    editor->setText (valueText, false);
    editor->setInputRestrictions (0, numberCharacters);
    editor->setWantsKeyboardFocus (true);
    editor->selectAll();
}

void KSLabel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Has to come first: the base call copies the editor's text into the label and closes the
    // editor.
    validateEditorText (editor);
    juce::Label::textEditorReturnKeyPressed (editor);
}

// JUCE's own handling of lost focus can end in the Return path, which checks the text a second
// time. That is harmless, as a second check gives the same text as the first.
void KSLabel::textEditorFocusLost (juce::TextEditor& editor)
{
    validateEditorText (editor);
    juce::Label::textEditorFocusLost (editor);
}

//==============================================================================
KSSliderAndKnobLabel::~KSSliderAndKnobLabel()
{
    // Clears the slider's pointer back to this label, which would otherwise dangle.
    attachToSlider (nullptr);
}

// Links label and slider both ways; neither the old nor the new slider is owned. Null only
// detaches.
void KSSliderAndKnobLabel::attachToSlider (KSSliderAndKnob* s)
{
    // Another label may have taken over the old slider since, and its link must not be cut, hence
    // the test for this label.
    if (slider != nullptr && slider->valueLabel == this)
        slider->valueLabel = nullptr;
    slider = s;
    if (s == nullptr)
        return;
    setEditable (true, false, false);
    s->valueLabel = this;
    setValueText (s->getValueText(), juce::dontSendNotification);
    suffix = s->getTextValueSuffix();
    // setValueText() above still composed the text with the old suffix, so it is composed again
    // with the slider's.
    setText (prefix + valueText + suffix, juce::dontSendNotification);
}

bool KSSliderAndKnobLabel::accepts (const juce::String& t) const
{
    if (slider == nullptr || t.isEmpty())
        return false;
    // A minus may appear only once and only in front: -3 passes, while 3-4 and --3 are refused.
    const int minus = t.indexOfChar ('-');
    if (minus > 0 || (minus == 0 && t.lastIndexOfChar ('-') != 0))
        return false;
    int points = 0;
    for (auto c : t)
        points += c == '.' ? 1 : 0;
    // At most one point, with something on both sides: 1.2.3, .5 and 5. are all refused.
    if (points >= 2 || t.startsWithChar ('.') || t.endsWithChar ('.'))
        return false;
    const double v = t.getDoubleValue();
    // The range includes both ends. The slider's present value is refused too, so retyping it
    // counts as no edit.
    return v >= slider->getMinimum() && v <= slider->getMaximum() && v != slider->getValue();
}

// Refused text is replaced by the label's own text, so juce::Label finds nothing changed and
// reports no edit. On a slider of 0..100 standing at 40, typing 250 brings back the text for 40,
// while 55 goes through. Accepted text becomes the label's text without prefix or suffix until
// setValueText() composes it again.
void KSSliderAndKnobLabel::validateEditorText (juce::TextEditor& editor)
{
    const auto t = editor.getText();
    editor.setText (accepts (t) ? t : getText(), false);
}

//==============================================================================
ValueLabel::ValueLabel() : KSSliderAndKnobLabel ("", "")
{
    // Runs after the base constructors, so this choice replaces the look they set.
    setLookAndFeel (&ValueLabelLookAndFeel::getInstance());
}

ValueLabel::~ValueLabel() = default;

void ValueLabel::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ValueLabel::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Draws its own rounded background in place of the picture; hovering adds a faint white layer over
// the dark one, and the text comes last.
void ValueLabel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0x40000000));
    g.fillRoundedRectangle (area, 13.0f);
    if (hovered)
    {
        g.setColour (juce::Colour (0x1affffff));
        g.fillRoundedRectangle (area, 13.0f);
    }
    getLookAndFeel().drawLabel (g, *this);
}

void ValueLabel::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    editor->setJustification (juce::Justification::centred);
    KSLabels::fitEditor (*editor, getLookAndFeel().getLabelFont (*this), juce::Colours::white);
}

//==============================================================================
FXLabel::FXLabel (const void* imageData, int imageSize, const juce::String& name, bool isBoxed)
    : juce::Label (name, juce::String()), KSImageControl (imageData, imageSize), boxed (isBoxed)
{
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // A scale of 1 forbids squeezing the text horizontally to make it fit.
    setMinimumHorizontalScale (1.0f);
}

FXLabel::~FXLabel()
{
    setLookAndFeel (nullptr);
}

// Children count as well, so the mouse over the open text editor is still inside the label.
bool FXLabel::mouseInside() const
{
    // The mouse sources' record: asking the window system on every paint of
    // every label would be a round trip each.
    return isMouseOver (true);
}

// Picks one background: the picture if there is one, else the shapes of the white look, else a
// hover overlay for labels that a click can edit. The text is drawn on top in each case.
void FXLabel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto area = getLocalBounds().toFloat();
    const bool editing = isBeingEdited();
    const bool inside = mouseInside();
    if (image.isValid())
    {
        // Tells the number of frames in art of double size: on a label 20 high, a picture 40 high
        // gives 1 and one 120 high gives 3. With three frames they stand for rest, hover and
        // editing, and editing wins over hover. Any other ratio draws no picture, and a label
        // without height gives 0 instead of dividing by zero.
        const int r = h > 0 ? (image.getHeight() / 2) / h : 0;
        if (r == 1)
            g.drawImage (image, 0, 0, w, h, 0, 0, image.getWidth(), image.getHeight());
        else if (r == 3)
            KSFilmstrip::drawFrame (g, image, editing ? 2 : (inside ? 1 : 0), 3, w, h);
    }
    else if (dynamic_cast<KSLookAndFeelWhite*> (&getLookAndFeel()) != nullptr)
    {
        using namespace KSLabels;
        // A stroke is centred on its path, so the outline 2 wide needs an inset of 1 to stay
        // inside the label; the thinner one below is inset by 0.5 for the same reason.
        const auto inner = area.reduced (1.0f);
        if (boxed)
        {
            // The fill brightens on hover only while not editing; during an edit the outline marks
            // the state instead.
            g.setColour (juce::Colour (! editing && inside ? 0xffffffff : 0xfff6f6f6));
            g.fillRoundedRectangle (area, corner);
        }
        if (editing)
        {
            g.setColour (juce::Colour (editOutline));
            g.drawRoundedRectangle (inner, corner, 2.0f);
        }
        else if (! boxed)
        {
            if (inside)
            {
                g.setColour (juce::Colours::white);
                g.fillRect (area);
            }
            g.setColour (juce::Colour (inside ? 0xff787878 : 0xffacacac));
            g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
        }
    }
    else if ((isEditableOnSingleClick() || isEditableOnDoubleClick()) && inside)
    {
        KSFilmstrip::drawHoverOverlay (g, w, h);
    }
    getLookAndFeel().drawLabel (g, *this);
}

void FXLabel::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    editor->setText (getText(), false);
    editor->setWantsKeyboardFocus (true);
    editor->setJustification (juce::Justification::centred);
    juce::Font font;
    // The font follows the interface language, so typed text has the glyphs it needs. A language
    // not listed keeps JUCE's default font.
    switch (KSInterfaceLanguage::current())
    {
        case KSInterfaceLanguage::english: font = UIFontRegular.toFont(); break;
        case KSInterfaceLanguage::chinese: font = UIFontChinese.toFont().withHeight (16.0f); break;
        case KSInterfaceLanguage::japanese: font = KSFont::resolve (UIFontJapanese); break;
        default: break;
    }
    editor->setFont (font);
    editor->applyFontToAllText (font);
    editor->applyColourToAllText (juce::Colours::black);
    editor->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    editor->setBorder ({ 0, 0, 0, 0 });
    editor->setIndents (0, 4);
}

FXLabelWhite::FXLabelWhite (juce::Label::Listener* listener, const void* imageData, int imageSize, bool isBoxed)
    : FXLabel (imageData, imageSize, {}, isBoxed)
{
    if (listener != nullptr)
        addListener (listener);
    setColour (juce::Label::textColourId, juce::Colours::black);
    juce::Label::setFont (getUIFont());
    // This look is also what FXLabel::paint() tests for, so setting it turns on the drawn box and
    // outline when there is no picture.
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

FXLabelWhite::~FXLabelWhite() = default;

void FXLabelWhite::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    // Does not call FXLabel's version, so the editor takes the label's own font whatever the
    // language, and its text starts at the left.
    editor->setJustification (juce::Justification::centredLeft);
    KSLabels::fitEditor (*editor, getLookAndFeel().getLabelFont (*this), juce::Colours::black);
}

//==============================================================================
LabelAccessibilityHandler::LabelAccessibilityHandler (juce::Label& l)
    : juce::AccessibilityHandler (
          l, l.isEditable() ? juce::AccessibilityRole::editableText : juce::AccessibilityRole::label,
          l.isEditable() ? juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                   [&l] { l.showEditor(); })
                         : juce::AccessibilityActions(),
          { std::make_unique<KSLabels::ReadOnlyText> ([&l] { return l.getText(); }) }),
      label (l)
{
}

// Joins the component's title and the shown text, so a reader speaks both what the label is for
// and what it says.
juce::String LabelAccessibilityHandler::getTitle() const
{
    return label.getTitle() + " " + label.getText();
}

juce::String LabelAccessibilityHandler::getHelp() const
{
    return label.getTooltip();
}

juce::AccessibleState LabelAccessibilityHandler::getCurrentState() const
{
    // While editing, the editor holds the focus and speaks for the label.
    if (label.isBeingEdited())
        return {};
    return juce::AccessibilityHandler::getCurrentState();
}

KSSimpleLabel::KSSimpleLabel (const juce::String& name, const juce::String& text) : juce::Label (name, text) {}

KSSimpleLabel::~KSSimpleLabel() = default;

// The handler takes its role and its press action from isEditable() at the moment it is built. A
// later setEditable() does not change them until JUCE is made to build a new handler.
std::unique_ptr<juce::AccessibilityHandler> KSSimpleLabel::createAccessibilityHandler()
{
    return std::make_unique<::LabelAccessibilityHandler> (*this);
}

//==============================================================================
ReadonlyLabelAccessible::ReadonlyLabelAccessible (const juce::Font& f, juce::Colour c, int j)
    : font (f), colour (c), justification (j)
{
    // Lets keyboard and screen reader users reach text that cannot be edited.
    setWantsKeyboardFocus (true);
    setAccessible (true);
}

ReadonlyLabelAccessible::~ReadonlyLabelAccessible() = default;

// Only stores the strings: no repaint is asked for here, so the caller has to do that if the label
// is already showing.
void ReadonlyLabelAccessible::setText (const juce::String& name, const juce::String& t)
{
    accessibleName = name;
    text = t;
}

juce::Font ReadonlyLabelAccessible::fontForText() const
{
    return withFaceForText (font, text);
}

// The mouse handlers pass events on, so the parent reacts as if the label were not there. The
// position is converted first, as it is relative to this label.
void ReadonlyLabelAccessible::mouseDown (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown (e.getEventRelativeTo (parent));
}

void ReadonlyLabelAccessible::mouseUp (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp (e.getEventRelativeTo (parent));
}

void ReadonlyLabelAccessible::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick (e.getEventRelativeTo (parent));
}

void ReadonlyLabelAccessible::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;
    // One font serves both measuring and drawing; a path shortened with another face could still
    // be too wide.
    const auto f = fontForText();
    g.setFont (f);
    g.setColour (colour);
    const auto shown = overflow == Overflow::pathFromFront ? pathEndingIn (text, f, (float) getWidth()) : text;
    // JUCE adds its own ellipsis at the end only in the ellipsis mode; a path has already been
    // shortened at the front.
    g.drawText (shown, 0, 0, getWidth(), getHeight(), juce::Justification (justification),
                overflow == Overflow::ellipsis);
}

// Shortens a path from the front, keeping its end, which names the file. With / as separator,
// /home/user/music/take.wav may become …/music/take.wav, or …/take.wav when less fits. A path that
// fits is returned unchanged.
juce::String pathEndingIn (const juce::String& path, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (path) <= width)
        return path;
    // The character is given as UTF-8 bytes, and juce::String needs CharPointer_UTF8 to read bytes
    // above 127 correctly.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto separator = juce::File::getSeparatorString();
    auto parts = juce::StringArray::fromTokens (path, separator, {});
    // The separator at the start of an absolute path yields an empty token, which would count as a
    // component.
    parts.removeEmptyStrings();
    // As many trailing components as fit behind the ellipsis.
    juce::String best;
    // Each round adds one component in front, so the text only gets longer and the first one too
    // wide ends the search.
    for (int first = parts.size() - 1; first >= 0; --first)
    {
        juce::StringArray tail;
        for (int i = first; i < parts.size(); ++i)
            tail.add (parts[i]);
        const auto candidate = ellipsis + separator + tail.joinIntoString (separator);
        if (font.getStringWidthFloat (candidate) > width)
            break;
        best = candidate;
    }
    if (best.isNotEmpty())
        return best;
    // Not even the last component fits: its tail, as much as fits.
    const auto last = parts.isEmpty() ? path : parts[parts.size() - 1];
    // Drops one character at a time from the front. The first try still has the whole name, which
    // may fit now that no separator is drawn before it. If nothing fits, the bare ellipsis is
    // returned, however narrow the width.
    for (int start = 0; start < last.length(); ++start)
    {
        const auto candidate = ellipsis + last.substring (start);
        if (font.getStringWidthFloat (candidate) <= width)
            return candidate;
    }
    return ellipsis;
}

std::unique_ptr<juce::AccessibilityHandler> ReadonlyLabelAccessible::createAccessibilityHandler()
{
    // The text reaches the reader as a read-only value, so title and help are left empty and it is
    // not announced twice. The captured reference stays good because the component owns its
    // handler.
    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler (ReadonlyLabelAccessible& owner)
            : juce::AccessibilityHandler (owner, juce::AccessibilityRole::label, {},
                                          { std::make_unique<KSLabels::ReadOnlyText> (
                                              [&owner] { return owner.getAccessibleText(); }) })
        {
        }
        juce::String getTitle() const override { return {}; }
        juce::String getHelp() const override { return {}; }
    };
    return std::make_unique<Handler> (*this);
}
