/*
 * Shows one tick position as four numbers, bar, beat, sixteenth and tick, and turns edits of them
 * into proposed ticks. NotePositionMeter does the arithmetic both ways, with the bar and beat
 * lengths read afresh from the riffer through getMeter. Wheel, drag, arrows, typed digits and the
 * overlaid text editor each work out a tick, offer it to onChange and pass the answer to
 * setPosition. Two states run beside the stored fields: selectedField, -1 when no field is chosen,
 * and typing with typedText, digits that are on show but not yet part of the position.
 */
#include "ui/riff/panels/NotePositionEditor.h"

#include "base/KSTranslations.h"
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

    constexpr int sixteenth = 120;
    constexpr int maxBars = 256;
    const juce::Colour hoverFill (0x1AFFFFFF);

    // The number shown for a stored field: the first three count from 1.
    int shownNumber (int field, int stored) { return field < 3 ? stored + 1 : stored; }
}

void setEditorTextToPosition (juce::TextEditor& editor, const RiffPosition& position)
{
    editor.setText (position.toString(), false);
}

//==============================================================================
std::array<int, 4> NotePositionMeter::split (int tick) const noexcept
{
    // The meter's divisors are raised to at least 1 against a division by zero. In 4/4 with 480
    // ticks per beat, tick 2595 is bar 1 and beat 5 % 4 = 1; 675 - 480 = 195 ticks remain, which
    // is sixteenth 1 and tick 75.
    const int perBar = juce::jmax (1, ticksPerBar()), perBeat = juce::jmax (1, ticksPerBeat);
    const int beats = juce::jmax (1, beatsPerBar);
    std::array<int, 4> f {};
    f[0] = tick / perBar;
    f[1] = (tick / perBeat) % beats;
    const int rest = tick % perBar - f[1] * perBeat;
    f[2] = rest / sixteenth;
    f[3] = rest % sixteenth;
    return f;
}

// Undoes split: 1, 1, 1, 75 gives 120 + 1920 + 75 + 480 = 2595. A beat of 4 in a 4/4 bar adds 1920
// ticks and so lands in the next bar, which lets adjustField step across bar lines.
int NotePositionMeter::join (const std::array<int, 4>& f) const noexcept
{
    return f[2] * sixteenth + f[0] * ticksPerBar() + f[3] + f[1] * ticksPerBeat;
}

juce::String NotePositionMeter::detailText (const std::array<int, 4>& f)
{
    return juce::String (f[0] + 1) + "." + juce::String (f[1] + 1) + "." + juce::String (f[2] + 1) + "." + juce::String (f[3]);
}

bool NotePositionMeter::parseDetailText (const juce::String& text, int& tick) const
{
    const auto tokens = juce::StringArray::fromTokens (text, ".", "");
    if (tokens.size() != 4)
        return false;
    int64_t t[4] {};
    for (int i = 0; i < 4; ++i)
    {
        // Plain digits only, short enough that no product below can wrap.
        const auto& token = tokens[i];
        if (token.isEmpty() || token.length() > 6 || ! token.containsOnly ("0123456789"))
            return false;
        t[i] = token.getLargeIntValue();
    }
    const int64_t perBar = ticksPerBar(), perBeat = ticksPerBeat;
    const int64_t result = t[3] + t[2] * sixteenth + perBar * (t[0] - 1) + (t[1] - 1) * perBeat - sixteenth;
    if (result < 0 || result >= perBar * maxBars)
        return false;
    tick = (int) result;
    return true;
}

//==============================================================================
NotePositionDetailEditor::NotePositionDetailEditor()
{
    setMultiLine (false, false);
    setReadOnly (false);
    setScrollbarsShown (false);
    setIndents (0, 0);
    setBorder (juce::BorderSize<int> (0));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    setJustification (juce::Justification::centred);
}

//==============================================================================
NotePositionEditor::NoteDetailComponent::NoteDetailComponent (int kind, int index, FieldCallback cb)
    : fieldIndex (index), callback (std::move (cb)), font (fieldFont())
{
    setTitle (KSTranslations::translate (titleKey (kind, index)));
    setHelpText (KSTranslations::translate ("__riffNotePosDetailOp"));
    setWantsKeyboardFocus (false);
    // The value starts at 0 and setValue returns early for an equal number, so without this call a
    // field set to 0 would have no text and no size.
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
    // Each number followed by its point, centred in its field: side by side
    // the four read "2. 1. 3. 40" (a point before each number, with the
    // least width padding the short ones, read "2 .1 .3 .40").
    text = juce::String (value) + (fieldIndex < 3 ? "." : "");
    // A longer number makes the field wider than the floor of 20 pixels, so the owner must lay out
    // the row again; updateFieldTexts does that by calling resized.
    const int w = juce::jmax (20, (int) std::ceil (font.getStringWidthFloat (text)) + gap);
    setSize (w, 26);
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
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

// Turns a wished number into a difference: a field showing 2 that is asked for 5 reports 3, which
// fits the owner's zero-based number as well. The callback can come back into setValue before it
// returns, and changing marks that time.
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
NotePositionEditor::NotePositionEditor (KSRiffer* r, ChangeCallback cb, int k) : riffer (r), onChange (std::move (cb)), kind (k)
{
    // All four fields must exist before setSize below, because that call runs resized, which reads
    // the width of each.
    for (int i = 0; i < 4; ++i)
    {
        auto& field = fieldComponents[(size_t) i];
        field = std::make_unique<NoteDetailComponent> (kind, i, [this] (int index, int delta) { adjustField (index, delta); });
        // Clicks, drags and moves over a field reach this editor's handlers.
        field->addMouseListener (this, false);
        addAndMakeVisible (*field);
    }
    selectedField = -1;
    setWantsKeyboardFocus (true);
    setSize (width, height);
}

NotePositionDetailEditor& NotePositionEditor::getDetailEditor()
{
    if (detailEditor == nullptr)
    {
        detailEditor = std::make_unique<NotePositionDetailEditor>();
        // Return applies the text, while Escape and loss of focus drop it. Hiding the editor can
        // itself cause a loss of focus, so closeDetailEditor may also run after a commit, where it
        // sets the same state again.
        detailEditor->onReturnKey = [this] { commitDetailText(); };
        detailEditor->onEscapeKey = [this] { closeDetailEditor(); };
        detailEditor->onFocusLost = [this] { closeDetailEditor(); };
        detailEditor->setBounds (getLocalBounds());
        addChildComponent (*detailEditor);
    }
    return *detailEditor;
}

NotePositionEditor::~NotePositionEditor()
{
    for (auto& field : fieldComponents)
        field->removeMouseListener (this);
}

NotePositionMeter NotePositionEditor::getMeter() const
{
    NotePositionMeter m;
    if (riffer != nullptr)
    {
        m.beatsPerBar = riffer->getNumerator();
        m.ticksPerBeat = riffer->getTicksPerBeat();
    }
    return m;
}

void NotePositionEditor::setPosition (int tick)
{
    // An unchanged tick returns before any layout or repaint. When onChange answers with the old
    // position, the texts are therefore not refreshed here.
    if (tick == position)
        return;
    position = tick;
    fields = getMeter().split (tick);
    updateFieldTexts();
    if (isDetailEditorShown())
        detailEditor->setText (NotePositionMeter::detailText (fields), false);
    repaint();
}

void NotePositionEditor::refreshFields()
{
    if (position < 0)
        return;
    fields = getMeter().split (position);
    updateFieldTexts();
    if (isDetailEditorShown())
        detailEditor->setText (NotePositionMeter::detailText (fields), false);
    repaint();
}

// While digits are typed, the selected field shows them and the other three keep their last texts;
// a position set meanwhile is stored and appears once typing ends. Empty typed text shows as 0.
void NotePositionEditor::updateFieldTexts()
{
    if (typing)
    {
        if (selectedField >= 0 && selectedField < 4)
            fieldComponents[(size_t) selectedField]->setValue (typedText.getIntValue());
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            fieldComponents[(size_t) i]->setValue (shownNumber (i, fields[(size_t) i]));
    }
    resized();
}

// Works on a copy, so a refused proposal leaves the stored numbers alone. In 4/4, beat +1 on tick
// 1440 proposes 1920, shown as 2.1.1.0. An index outside 0 to 3 proposes the position as it
// stands.
void NotePositionEditor::adjustField (int field, int delta)
{
    auto moved = fields;
    if (field >= 0 && field < 4)
        moved[(size_t) field] += delta;
    const int proposed = getMeter().join (moved);
    setPosition (onChange ? onChange (proposed) : proposed);
    repaint();
}

void NotePositionEditor::typeDigit (int digit)
{
    if (selectedField < 0 || selectedField > 3)
        return;
    // The first digit replaces the shown number. After Backspace typing is already on, so digits
    // extend what is left.
    if (! typing)
        typedText.clear();
    // The limits are 3, 2, 2 and 3 digits. Typing 1, 2, 3, 4 in the bar field loses the 4, brings
    // the stored bar back and selects the beat.
    if (typedText.length() >= maxDigits[selectedField])
    {
        // The field is full: the digit is dropped and the next field takes
        // over with what it holds, not with this field's digits.
        selectedField = juce::jmin (selectedField + 1, 3);
        typedText.clear();
        typing = false;
        highlightSelectedField();
        updateFieldTexts();
        repaint();
        return;
    }
    // A lone zero is replaced, so 0 then 5 reads 5 and uses up one digit of the limit.
    if (typedText == "0")
        typedText = juce::String (digit);
    else
        typedText << digit;
    typing = true;
    updateFieldTexts();
    repaint();
}

// The margins left and right of the row count as the first and the last field. A point above or
// below the inner fields gives -1.
int NotePositionEditor::fieldIndexAt (juce::Point<int> point) const
{
    for (int i = 0; i < 4; ++i)
        if (fieldComponents[(size_t) i]->getBounds().contains (point))
            return i;
    if (point.x < fieldComponents[0]->getRight())
        return 0;
    if (point.x < fieldComponents[3]->getX())
        return -1;
    return 3;
}

// Clears the highlights as well, so no field comes back lit after the text editor closes, when
// selectedField is -1.
void NotePositionEditor::setFieldsVisible (bool visible)
{
    for (auto& field : fieldComponents)
    {
        field->setVisible (visible);
        if (field->highlighted)
        {
            field->highlighted = false;
            field->repaint();
        }
    }
}

// The text is read before the editor is hidden and the position is set afterwards, so setPosition
// finds the editor closed and does not rewrite its text. Invalid text closes the editor and
// changes nothing.
void NotePositionEditor::commitDetailText()
{
    setFieldsVisible (true);
    int tick = 0;
    const bool valid = detailEditor != nullptr && getMeter().parseDetailText (detailEditor->getText(), tick);
    if (detailEditor != nullptr)
        detailEditor->setVisible (false);
    selectedField = -1;
    repaint();
    if (valid)
        setPosition (onChange ? onChange (tick) : tick);
}

void NotePositionEditor::closeDetailEditor()
{
    if (detailEditor != nullptr)
        detailEditor->setVisible (false);
    setFieldsVisible (true);
    selectedField = -1;
    repaint();
}

void NotePositionEditor::highlightSelectedField()
{
    for (int i = 0; i < 4; ++i)
    {
        auto& field = *fieldComponents[(size_t) i];
        if (field.highlighted != (i == selectedField))
        {
            field.highlighted = i == selectedField;
            field.repaint();
        }
    }
}

//==============================================================================
void NotePositionEditor::mouseEnter (const juce::MouseEvent&)
{
    // Fields report enter and exit here too, so a pointer that crosses from the margin onto a
    // field clears the flag and sets it again at once.
    hovered = true;
    repaint();
}

void NotePositionEditor::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void NotePositionEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    // A double click swaps the fields for one text editor that holds the current position. JUCE
    // expects a component to be showing when it grabs the focus, hence the check.
    if (e.getNumberOfClicks() == 2)
    {
        auto& detail = getDetailEditor();
        detail.setText (NotePositionMeter::detailText (fields), false);
        detail.setVisible (true);
        if (isShowing())
            detail.grabKeyboardFocus();
        setFieldsVisible (false);
        repaint();
    }
    dragAnchorY = juce::roundToInt (e.position.y);
    if (isDetailEditorShown())
        return;
    const int index = fieldIndexAt (e.getPosition());
    if (index != selectedField)
        selectedField = index;
    highlightSelectedField();
}

void NotePositionEditor::mouseDrag (const juce::MouseEvent& event)
{
    if (selectedField < 0)
        return;
    const int d = event.getEventRelativeTo (this).getPosition().y - dragAnchorY;
    // Ten pixels make one step, and up means more. A move of 25 pixels up gives 2 steps, shifts
    // the anchor by 20 and leaves 5 towards the next step, so slow drags add up.
    if (std::abs (d) <= dragStep)
        return;
    const int steps = std::abs (d) / dragStep;
    dragAnchorY += (d < 0 ? -1 : 1) * steps * dragStep;
    adjustField (selectedField, d < 0 ? steps : -steps);
}

void NotePositionEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A field's own wheel events also reach its parent: only the parent's count.
    if (e.eventComponent != this)
        return;
    if (wheel.deltaY == 0.0f)
        return;
    // One step per event whatever its size, on the field under the pointer rather than the
    // selected one.
    adjustField (fieldIndexAt (e.getPosition()), wheel.deltaY > 0.0f ? 1 : -1);
}

void NotePositionEditor::paint (juce::Graphics& g)
{
    if (hovered)
    {
        g.setColour (hoverFill);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
}

// Giving the focus away can run focusLost, which clears the same state; the lines after it cover
// an editor that had no focus.
void NotePositionEditor::endEditing()
{
    giveAwayKeyboardFocus();
    if (auto* parent = getParentComponent(); parent != nullptr && parent->isShowing())
        parent->grabKeyboardFocus();
    typing = false;
    selectedField = -1;
    typedText.clear();
    highlightSelectedField();
    repaint();
}

bool NotePositionEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys with a modifier, and keys pressed while no field is selected, are reported as unused.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown() || selectedField < 0)
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (! typing)
            typedText = juce::String (fieldComponents[(size_t) selectedField]->getValue());
        if (typedText.isNotEmpty())
            typedText = typedText.dropLastCharacters (1);
        typing = true;
        updateFieldTexts();
        repaint();
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        if (typing)
        {
            // The first three fields count from 1 on show, so a typed beat 3 is stored as 2. The
            // other fields enter the join with their stored numbers.
            const int value = typedText.getIntValue();
            auto changed = fields;
            changed[(size_t) selectedField] = selectedField < 3 ? value - 1 : value;
            const int proposed = getMeter().join (changed);
            // The stored numbers come back first, so only the answer shows.
            typing = false;
            setPosition (onChange ? onChange (proposed) : proposed);
            // Needed when the answer equals the old position: setPosition then returns at once and
            // the typed digits would stay on show.
            updateFieldTexts();
        }
        else
        {
            updateFieldTexts();
        }
        endEditing();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        typing = false;
        updateFieldTexts();
        endEditing();
        return true;
    }
    for (int d = 0; d <= 9; ++d)
    {
        if (code == '0' + d || code == juce::KeyPress::numberPad0 + d)
        {
            typeDigit (d);
            return true;
        }
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // The highlight goes with the selection; digits typed into the field
        // left behind are dropped, so Return never applies them elsewhere.
        selectedField = code == juce::KeyPress::leftKey ? juce::jmax (selectedField - 1, 0) : juce::jmin (selectedField + 1, 3);
        typedText.clear();
        typing = false;
        updateFieldTexts();
        highlightSelectedField();
        repaint();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        adjustField (selectedField, code == juce::KeyPress::upKey ? 1 : -1);
        return true;
    }
    return false;
}

void NotePositionEditor::focusLost (FocusChangeType)
{
    // Leaving drops unfinished digits. With typing off, updateFieldTexts writes all four stored
    // numbers back.
    selectedField = -1;
    if (typing)
    {
        typing = false;
        updateFieldTexts();
    }
    typedText.clear();
    highlightSelectedField();
    repaint();
}

// Runs after each change of texts as well as on a resize. Four fields of 20 pixels in a width of
// 120 start at (120 - 80) / 2 = 20; a row wider than the editor hangs over both sides alike.
void NotePositionEditor::resized()
{
    ++layoutCount;
    if (detailEditor != nullptr)
        detailEditor->setBounds (getLocalBounds());
    int total = 0;
    for (auto& field : fieldComponents)
        total += field->getWidth();
    float x = (float) (getWidth() - total) * 0.5f;
    for (auto& field : fieldComponents)
    {
        field->setTopLeftPosition ((int) x, 0);
        x += (float) field->getWidth();
    }
}
