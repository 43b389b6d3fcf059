#pragma once

#include "ui/kit/KSImageControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSSliderAndKnob;

// A label that shows prefix + value text + suffix and edits the number in
// place, in the legacy look. On Return or loss of focus the subclass may
// refuse the typed text (validateEditorText) before the framework commits
// it. Message thread only.
class KSLabel : public juce::Label, public KSImageControl
{
public:
    static constexpr const char* numberCharacters = "-0123456789.";

    KSLabel (const juce::String& suffix, const juce::String& text);
    ~KSLabel() override;

    // The label's font (the image control's font is the picture text's).
    using juce::Label::setFont;

    // Stores the value text and shows prefix + value text + suffix.
    void setValueText (const juce::String& value, juce::NotificationType notification);

    void paint (juce::Graphics&) override;
    void editorShown (juce::TextEditor*) override;
    // Leaves the editor text as the commit should take it.
    virtual void validateEditorText (juce::TextEditor&) {}

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    juce::String prefix, suffix, valueText;
};

// The read-out of whichever knob or slider it was last attached to. A typed
// number is committed only when it is well formed, inside the slider's range
// and different from its value; otherwise the commit changes nothing.
class KSSliderAndKnobLabel : public KSLabel
{
public:
    using KSLabel::KSLabel;
    // Detaches the slider that points back here.
    ~KSSliderAndKnobLabel() override;

    // Detaches from the previous slider; null only detaches.
    void attachToSlider (KSSliderAndKnob* s);
    // Whether a typed text would be taken, against the attached slider.
    bool accepts (const juce::String& text) const;

    void validateEditorText (juce::TextEditor&) override;

    KSSliderAndKnob* slider = nullptr;
};

// The dark rounded read-out (one shared by all the knobs of a page).
class ValueLabel : public KSSliderAndKnobLabel
{
public:
    ValueLabel();
    ~ValueLabel() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void editorShown (juce::TextEditor*) override;

    bool hovered = false;
};

// Captions and name fields of the effect editors: a three-state picture
// (rest, hover, editing), a single picture, or drawn boxes under the white look.
class FXLabel : public juce::Label, public KSImageControl
{
public:
    FXLabel (const void* imageData, int imageSize, const juce::String& name, bool boxed);
    ~FXLabel() override;

    using juce::Label::setFont;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void editorShown (juce::TextEditor*) override;

    bool boxed = false;

protected:
    bool mouseInside() const;
};

// The editable fields of the white dialogs.
class FXLabelWhite : public FXLabel
{
public:
    FXLabelWhite (juce::Label::Listener* listener, const void* imageData, int imageSize, bool boxed);
    ~FXLabelWhite() override;

    void editorShown (juce::TextEditor*) override;
};

// Announced to screen readers as its title, a blank and its text.
class LabelAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit LabelAccessibilityHandler (juce::Label& label);

    juce::String getTitle() const override;
    juce::String getHelp() const override;
    juce::AccessibleState getCurrentState() const override;

private:
    juce::Label& label;
};

class KSSimpleLabel : public juce::Label
{
public:
    KSSimpleLabel (const juce::String& name, const juce::String& text);
    ~KSSimpleLabel() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// One line of read-only text that screen readers read as "name:text" and
// that lets clicks through to its parent. Texts with CJK ideographs are
// drawn in the Chinese face.
// A path too wide for `width` in `font`, shortened from the front so its end
// (the folder's own name) always shows: "…/Presets4/Rock". Whole components
// go first; a last component that does not fit alone keeps its tail.
juce::String pathEndingIn (const juce::String& path, const juce::Font& font, float width);

class ReadonlyLabelAccessible : public juce::Component
{
public:
    // What a text too wide for the label does: cut at the edge, end with an
    // ellipsis, or (a path) lose its front.
    enum class Overflow
    {
        cut,
        ellipsis,
        pathFromFront
    };

    ReadonlyLabelAccessible (const juce::Font& font, juce::Colour colour, int justification);
    ~ReadonlyLabelAccessible() override;

    // No repaint of its own.
    void setText (const juce::String& accessibleName, const juce::String& text);
    // What a screen reader reads.
    juce::String getAccessibleText() const { return accessibleName + ":" + text; }
    // The font the text is drawn in.
    juce::Font fontForText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Font font;
    juce::Colour colour;
    int justification = juce::Justification::centredLeft;
    juce::String accessibleName, text;
    Overflow overflow = Overflow::cut;
};
