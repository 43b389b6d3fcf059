/*
 * Shows a number over a picture and lets the user change it by dragging up and down or by typing.
 * A press stores the starting value and the drag computes from it; the release ends the drag or,
 * if none began, shows a hidden label and opens its editor. The label reports back through
 * labelTextChanged and editorHidden. While the editing flag is set, the value is not painted and
 * drags are ignored, so every way out of the editor has to clear it.
 */
#include "host/KSRectSlider.h"

#include "host/KSHostLookAndFeel.h"

#include <sstream>

namespace plenova
{
    CenteredTextEditor::CenteredTextEditor (const juce::String& name) : juce::TextEditor (name)
    {
        // The editor listens to itself, so a move, a resize or a text change runs recentre().
        addComponentListener (this);
        juce::TextEditor::addListener (this);
    }

    CenteredTextEditor::~CenteredTextEditor()
    {
        removeComponentListener (this);
        juce::TextEditor::removeListener (this);
    }

    // Shrinks the editor to the size of its text and centres it in the parent: with a 60 by 32
    // parent and a 20 by 16 text holder it lands at x = 30 - 10 = 20, y = 16 / 2 = 8. setBounds
    // leads back here through componentMovedOrResized; that ends once the bounds stop changing, as
    // JUCE sends no message for unchanged bounds.
    void CenteredTextEditor::recentre()
    {
        auto* parent = getParentComponent();
        if (parent == nullptr)
            return;
        // The text holder inside the editor's viewport.
        juce::Rectangle<int> t = getLocalBounds();
        if (auto* viewport = dynamic_cast<juce::Viewport*> (getChildComponent (0)))
            if (auto* holder = viewport->getViewedComponent())
                t = holder->getLocalBounds();
        setBounds (parent->getWidth() / 2 - t.getWidth() / 2, (parent->getHeight() - t.getHeight()) / 2, t.getWidth(),
                   t.getHeight());
    }

    juce::TextEditor* KSRectSlider::VLabel::createEditorComponent()
    {
        // The label takes ownership of the returned editor.
        auto* editor = new CenteredTextEditor (getName());
        editor->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
        copyAllExplicitColoursTo (*editor);
        editor->setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
        return editor;
    }

    void KSRectSlider::VLabel::editorShown (juce::TextEditor* editor)
    {
        juce::Label::editorShown (editor);
        editor->setText (getText(), false);
        // Zero sets no length limit; only the characters of a plain decimal number can be typed.
        editor->setInputRestrictions (0, "-0123456789.");
        editor->setWantsKeyboardFocus (true);
        editor->setJustification (juce::Justification::centred);
        editor->setScrollbarsShown (false);
        editor->applyFontToAllText (slider.valueFont);
        editor->setBorder ({});
        editor->setIndents (0, 0);
        const int h = (int) slider.valueFont.getHeight();
        editor->setTopLeftPosition (h / 2, (editor->getHeight() - h) / 2);
        // With everything selected, the first key typed replaces the old number.
        editor->selectAll();
    }

    // Escape discards the typed text, so labelTextChanged does not run and the slider keeps its
    // value. Hiding the editor still calls editorHidden, which brings the painted value back.
    void KSRectSlider::VLabel::textEditorEscapeKeyPressed (juce::TextEditor&)
    {
        setText ({}, juce::dontSendNotification);
        hideEditor (true);
    }

    int KSRectSlider::decimalsOf (double interval)
    {
        // The interval as a stream writes it by default (6 significant digits).
        std::ostringstream out;
        out << interval;
        const juce::String text (out.str());
        // Counts the characters after the dot: "0.125" has length 5 and its dot at 1, giving 5 - 1
        // - 1 = 3. A text without a dot gives 0.
        const int dot = text.indexOfChar ('.');
        return dot < 0 ? 0 : text.length() - dot - 1;
    }

    KSRectSlider::KSRectSlider (juce::Slider::Listener* l, double minimum, double maximum, double interval,
                                const void* imageData, int imageSize)
        : KSImageControl (imageData, imageSize), valueFont ("DINPro", "Regular", 16.0f)
    {
        setRange (minimum, maximum, interval);
        // The owner is kept twice: as a plain pointer, called directly during drags where setValue
        // is silent, and as a registered listener, which hears typed values. It is not owned and
        // must outlive the slider's use of it.
        listener = l;
        if (listener != nullptr)
            addListener (listener);
        // Zero is limited to the range, so a minimum of 1 makes the field start at 1.
        setValue (0.0, juce::dontSendNotification);
        editing = false;

        valueLabel = std::make_unique<VLabel> (*this);
        valueLabel->addListener (this);
        // One click edits, and losing the focus keeps the typed text because the last argument is
        // false.
        valueLabel->setEditable (true, false, false);
        valueLabel->setAlwaysOnTop (true);
        valueLabel->setBorderSize ({});
        valueLabel->setJustificationType (juce::Justification::centred);
        addChildComponent (*valueLabel);

        dragStarted = false;
        decimals = decimalsOf (interval);
        setSliderStyle (juce::Slider::LinearVertical);
        // The slider's own text box shrinks to one pixel, since paint() and the label do its work.
        setTextBoxStyle (juce::Slider::TextBoxBelow, false, 1, 1);
        setTextBoxIsEditable (true);
        setMouseDragSensitivity (100);
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    }

    KSRectSlider::~KSRectSlider()
    {
        // The label refers back to this slider and its valueFont. That member is declared after
        // the label and would be destroyed before it, so the label goes first here.
        valueLabel->removeListener (this);
        valueLabel.reset();
    }

    bool KSRectSlider::isDisabledHere() const
    {
        const auto* parent = getParentComponent();
        return ! isEnabled() || (parent != nullptr && ! parent->isEnabled());
    }

    juce::String KSRectSlider::getValueText() const
    {
        if (decimals == 0)
            return juce::String ((int) getValue());
        return juce::String::formatted ("%." + juce::String (decimals) + "f", getValue());
    }

    void KSRectSlider::resized()
    {
        juce::Slider::resized();
        valueLabel->setBounds (getLocalBounds());
    }

    void KSRectSlider::paint (juce::Graphics& g)
    {
        if (image.isValid())
            g.drawImage (image, getLocalBounds().toFloat());
        if (editing)
            return;
        if (isDisabledHere())
        {
            g.drawText ("--", getLocalBounds(), juce::Justification::centred, true);
            return;
        }
        auto text = getValueText();
        if (getTextValueSuffix().isNotEmpty())
            text << " " << getTextValueSuffix();
        g.setColour (juce::Colour (0xffffffff));
        g.setFont (valueFont.withHeight (valueFontHeight));
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    }

    // Slider's own press handling is not called, so its built-in drag does not start beside this
    // one.
    void KSRectSlider::mouseDown (const juce::MouseEvent&) { valueAtDragStart = getValue(); }

    void KSRectSlider::mouseDrag (const juce::MouseEvent& e)
    {
        if (isDisabledHere() || editing || ! e.mouseWasDraggedSinceMouseDown())
            return;
        if (! dragStarted)
        {
            dragStarted = true;
            if (listener != nullptr)
                listener->sliderDragStarted (this);
        }
        const int dy = e.y - juce::roundToInt (e.getMouseDownPosition().y);
        if (dy == 0)
            return;
        // Upward movement is negative in y, hence the sign. With a sensitivity of 100 and a range
        // of 0 to 1, a press at 0.5 moved 20 pixels up gives 0.5 + 0.2 = 0.7. Starting from the
        // pressed value each time keeps interval rounding from adding up.
        const double delta = -(double) dy / (double) getMouseDragSensitivity();
        const double p = juce::jlimit (0.0, 1.0, valueToProportionOfLength (valueAtDragStart) + delta);
        setValue (proportionOfLengthToValue (p), juce::dontSendNotification);
        if (listener != nullptr)
            listener->sliderValueChanged (this);
    }

    void KSRectSlider::mouseUp (const juce::MouseEvent&)
    {
        if (editing || isDisabledHere())
            return;
        if (dragStarted)
        {
            if (listener != nullptr)
                listener->sliderDragEnded (this);
            dragStarted = false;
            return;
        }
        // Reached only by a click without a drag. The label needs its text before showEditor(),
        // because VLabel::editorShown copies it into the editor, and must be visible before it can
        // take the focus.
        editing = true;
        repaint();
        valueLabel->setText (decimals == 0 ? juce::String ((int) getValue()) : juce::String (getValue(), decimals),
                             juce::dontSendNotification);
        valueLabel->setVisible (true);
        valueLabel->grabKeyboardFocus();
        valueLabel->showEditor();
    }

    void KSRectSlider::editorHidden (juce::Label*, juce::TextEditor&)
    {
        editing = false;
        valueLabel->setVisible (false);
        repaint();
    }

    // Reports a typed value as one complete drag: start, change, end. setValue limits it, so "2"
    // in a range of 0 to 1 becomes 1, and text without a number reads as 0 first. If the result
    // equals the current value, the owner hears only the start and the end.
    void KSRectSlider::labelTextChanged (juce::Label* label)
    {
        valueAtDragStart = getValue();
        if (listener != nullptr)
            listener->sliderDragStarted (this);
        setValue (label->getText().getDoubleValue(), juce::sendNotificationSync);
        if (listener != nullptr)
            listener->sliderDragEnded (this);
        valueLabel->setVisible (false);
        dragStarted = false;
        repaint();
    }
}
