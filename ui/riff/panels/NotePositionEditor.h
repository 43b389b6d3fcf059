#pragma once

#include "riffer/RiffTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class KSRiffer;

// Sets the editor's text to the position as the musician reads it
// ("1.2.3.30" for measure 0, beat 1, sixteenth 2, tick 30) without a change
// notification.
void setEditorTextToPosition (juce::TextEditor& editor, const RiffPosition& position);

// The meter a position is read in: a sixteenth is always 120 ticks.
struct NotePositionMeter
{
    int beatsPerBar = 4, ticksPerBeat = 480;
    int ticksPerBar() const noexcept { return beatsPerBar * ticksPerBeat; }

    // Zero-based bar, beat, sixteenth and tick of a tick (truncating division).
    std::array<int, 4> split (int tick) const noexcept;
    // No clamping: a field past its range carries into the others.
    int join (const std::array<int, 4>& fields) const noexcept;
    // "bar.beat.sixteenth.tick" as shown (the first three count from 1).
    static juce::String detailText (const std::array<int, 4>& fields);
    // The tick of a typed detail text; false for anything but four plain
    // digit tokens of at most 6 characters inside 256 bars.
    bool parseDetailText (const juce::String& text, int& tick) const;
};

// The single-line editor over a position editor for typing a whole position.
class NotePositionDetailEditor : public juce::TextEditor
{
public:
    NotePositionDetailEditor();
};

// The riff page's position of a note begin, a note end or a controller
// point: four fields side by side (bar, beat, sixteenth, tick within the
// sixteenth). Fields are chosen by click, changed by typing, arrows, the
// wheel or a vertical drag, or the whole position is typed after a double
// click. The editor never writes the riff: each change goes to onChange as
// a proposed tick, and the tick it returns is what is shown. Message thread.
class NotePositionEditor : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Kind
    {
        noteBegin = 0,
        noteEnd = 1,
        controllerPoint = 2
    };

    // Proposed tick in, the tick to show out.
    using ChangeCallback = std::function<int (int)>;

    // One number of the position. It never changes its own value from a
    // change request: it reports (field, delta) and waits to be set.
    class NoteDetailComponent : public juce::Component
    {
    public:
        using FieldCallback = std::function<void (int field, int delta)>;

        NoteDetailComponent (int kind, int fieldIndex, FieldCallback callback);

        void setValue (int newValue);
        void updateText();
        int getValue() const { return value; }
        int getFieldIndex() const { return fieldIndex; }
        const juce::String& getText() const { return text; }
        const juce::Font& getFont() const { return font; }

        // The owning position editor lights the field it edits.
        bool highlighted = false;
        // Room beside the text, so neighbouring fields stand apart.
        static constexpr int gap = 5;

        void paint (juce::Graphics&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        // The field's accessible title for a kind and field; empty outside the
        // tables.
        static juce::String titleKey (int kind, int fieldIndex);

    private:
        // An assistive client's request: the delta goes to the owner, the value
        // stays.
        void requestValue (int requested);

        const int fieldIndex;
        int value = 0;
        juce::String text;
        FieldCallback callback;
        bool changing = false;
        juce::Font font;
    };

    static constexpr int width = 120, height = 26;
    static constexpr int maxDigits[4] { 3, 2, 2, 3 };

    NotePositionEditor (KSRiffer* riffer, ChangeCallback onChange, int kind);
    ~NotePositionEditor() override;

    void setPosition (int tick);
    void refreshFields();
    void adjustField (int field, int delta);
    void typeDigit (int digit);
    int fieldIndexAt (juce::Point<int> point) const;
    void updateFieldTexts();
    void setFieldsVisible (bool visible);
    void commitDetailText();

    int getPosition() const noexcept { return position; }
    const std::array<int, 4>& getFields() const noexcept { return fields; }
    int getSelectedField() const noexcept { return selectedField; }
    bool isTyping() const noexcept { return typing; }
    const juce::String& getTypedText() const noexcept { return typedText; }
    NoteDetailComponent& getField (int i) { return *fieldComponents[(size_t) i]; }
    // Made on first use: most position editors are never double-clicked.
    NotePositionDetailEditor& getDetailEditor();
    int getKind() const noexcept { return kind; }
    NotePositionMeter getMeter() const;

    // Counts layouts, so a test sees that an unchanged position does nothing.
    int layoutCount = 0;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override { repaint(); }
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

private:
    void closeDetailEditor();
    bool isDetailEditorShown() const { return detailEditor != nullptr && detailEditor->isVisible(); }
    void highlightSelectedField();
    void endEditing();

    KSRiffer* riffer;
    int position = -1;
    std::array<int, 4> fields { -1, -1, -1, -1 };
    int dragAnchorY = 0;
    const int dragStep = 10;
    std::unique_ptr<NotePositionDetailEditor> detailEditor;
    ChangeCallback onChange;
    bool hovered = false;
    bool typing = false;
    juce::String typedText;
    std::array<std::unique_ptr<NoteDetailComponent>, 4> fieldComponents;
    int selectedField = -1;
    const int kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotePositionEditor)
};
