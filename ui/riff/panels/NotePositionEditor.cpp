#include "ui/riff/panels/NotePositionEditor.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"

#include <cmath>

namespace
{
    const char* const fieldTitles[3][4] {
        { "NoteOnDetailMeasure", "NoteOnDetailBeat", "NoteOnDetail16thNote", "NoteOnDetailTick" },
        { "NoteOffDetailMeasure", "NoteOffDetailBeat", "NoteOffDetail16thNote", "NoteOffDetailTick" },
        { "CCPosDetailMeasure", "CCPosDetailBeat", "CCPosDetail16thNote", "CCPosDetailTick" },
    };

    juce::Font fieldFont() { return KSFont ("Helvetica", "Regular", 14.0f).toFont(); }
}

void setEditorTextToPosition (juce::TextEditor& editor, const RiffPosition& position)
{
    editor.setText (position.toString(), false);
}

//==============================================================================
NotePositionEditor::NoteDetailComponent::NoteDetailComponent (int kind, int index, FieldCallback cb)
    : fieldIndex (index), callback (std::move (cb)), font (fieldFont())
{
    setTitle (juce::translate (titleKey (kind, index)));
    setHelpText (juce::translate ("__riffNotePosDetailOp"));
    updateText();
}

juce::String NotePositionEditor::NoteDetailComponent::titleKey (int kind, int index)
{
    if (kind < 0 || kind > 2 || index < 0 || index > 3)
        return {};
    return fieldTitles[kind][index];
}

void NotePositionEditor::NoteDetailComponent::updateText()
{
    text = (fieldIndex == 0 ? " " : ". ") + juce::String (value);
    const int width = juce::jmax (20, (int) std::ceil (font.getStringWidthFloat (text)));
    setSize (width, 26);
}

void NotePositionEditor::NoteDetailComponent::setValue (int newValue)
{
    if (newValue == value)
        return;
    value = newValue;
    updateText();
    repaint();
    // Assistive clients read the new number from a fresh handler; while the
    // field's own request runs, its handler is still on the call stack.
    if (! changing)
        invalidateAccessibilityHandler();
}

void NotePositionEditor::NoteDetailComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (font);
    if (highlighted)
    {
        g.fillAll();
        g.setColour (juce::Colour (0xff000000));
    }
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, true);
}

void NotePositionEditor::NoteDetailComponent::requestValue (int requested)
{
    if (requested == value)
        return;
    changing = true;
    if (callback)
        callback (fieldIndex, requested - value);
    changing = false;
}

std::unique_ptr<juce::AccessibilityHandler> NotePositionEditor::NoteDetailComponent::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityNumericValueInterface
    {
        explicit Value (NoteDetailComponent& f) : field (f) {}
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return field.value; }
        void setValue (double v) override { field.requestValue ((int) v); }
        NoteDetailComponent& field;
    };
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::label, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

//==============================================================================
NotePositionEditor::NotePositionEditor (KSRiffer* r, ChangeCallback cb, int k)
    : riffer (r), callback (std::move (cb)), kind (k), font (fieldFont())
{
    for (int i = 0; i < 4; ++i)
    {
        fields[(size_t) i] = std::make_unique<NoteDetailComponent> (
            kind, i, [this] (int field, int delta) { applyFieldDelta (field, delta); });
        // Double clicks reach the editor, which opens the inline text editor.
        fields[(size_t) i]->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*fields[(size_t) i]);
    }
    inlineEditor.setFont (font);
    inlineEditor.setIndents (2, 4);
    inlineEditor.addListener (this);
    addChildComponent (inlineEditor);
    showPosition (position);
}

NotePositionEditor::~NotePositionEditor()
{
    inlineEditor.removeListener (this);
}

void NotePositionEditor::showPosition (const RiffPosition& p)
{
    position = p;
    for (int i = 0; i < 4; ++i)
        fields[(size_t) i]->setValue (p.getShown (i));
    resized();
}

void NotePositionEditor::setTickPosition (int tick)
{
    if (riffer != nullptr)
        showPosition (riffer->tickToPosition (juce::jmax (0, tick)));
}

void NotePositionEditor::applyTick (int tick)
{
    const int applied = callback ? callback (tick) : tick;
    setTickPosition (applied);
}

void NotePositionEditor::applyFieldDelta (int fieldIndex, int delta)
{
    if (riffer == nullptr || fieldIndex < 0 || fieldIndex > 3)
        return;
    auto moved = position;
    moved.addToStored (fieldIndex, delta);
    applyTick (riffer->positionToTick (moved));
}

void NotePositionEditor::setHighlightedField (int fieldIndex)
{
    for (int i = 0; i < 4; ++i)
    {
        auto& f = *fields[(size_t) i];
        if (f.highlighted != (i == fieldIndex))
        {
            f.highlighted = i == fieldIndex;
            f.repaint();
        }
    }
}

void NotePositionEditor::showInlineEditor()
{
    setEditorTextToPosition (inlineEditor, position);
    inlineEditor.setVisible (true);
    inlineEditor.selectAll();
    if (isShowing())
        inlineEditor.grabKeyboardFocus();
}

void NotePositionEditor::resized()
{
    int x = 0;
    for (auto& f : fields)
    {
        f->setTopLeftPosition (x, 0);
        x += f->getWidth();
    }
    inlineEditor.setBounds (0, 0, juce::jmax (x, getWidth()), 26);
}

void NotePositionEditor::mouseDoubleClick (const juce::MouseEvent&) { showInlineEditor(); }

void NotePositionEditor::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    editor.setVisible (false);
    if (riffer == nullptr)
        return;
    const auto parsed = riffer->parsePosition (editor.getText());
    // Text that is no position changes nothing.
    if (parsed.first)
        applyTick (parsed.second);
}

void NotePositionEditor::textEditorEscapeKeyPressed (juce::TextEditor& editor) { editor.setVisible (false); }

void NotePositionEditor::textEditorFocusLost (juce::TextEditor& editor) { editor.setVisible (false); }
