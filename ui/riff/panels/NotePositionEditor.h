#pragma once

#include "riffer/RiffTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class KSRiffer;

// Sets the editor's text to the position as the musician reads it
// ("1.2.3.30" for measure 0, beat 1, sixteenth 2, tick 30) without a change
// notification.
void setEditorTextToPosition (juce::TextEditor& editor, const RiffPosition& position);

// The riff page's position of a note start, a note end or a controller
// point: four number fields side by side (measure, beat, sixteenth, tick)
// and an inline text editor for typing a whole position. A change in a field
// goes to the owner as a tick position; the owner answers with the position
// it applied, which is what the fields then show. Message thread only.
class NotePositionEditor : public juce::Component, private juce::TextEditor::Listener
{
public:
    enum Kind
    {
        noteStart = 0,
        noteEnd = 1,
        controllerPoint = 2
    };

    // Takes a tick position, returns the tick position applied.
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

        void paint (juce::Graphics&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        // The field's accessible title for a kind and field; empty outside the tables.
        static juce::String titleKey (int kind, int fieldIndex);

    private:
        // An assistive client's request: the delta goes to the owner, the value stays.
        void requestValue (int requested);

        const int fieldIndex;
        int value = 0;
        juce::String text;
        FieldCallback callback;
        bool changing = false;
        juce::Font font;
    };

    NotePositionEditor (KSRiffer* riffer, ChangeCallback callback, int kind);
    ~NotePositionEditor() override;

    // Shows the position of a tick.
    void setTickPosition (int tick);
    const RiffPosition& getPosition() const { return position; }

    // Adds the delta to one field, hands the resulting tick position to the
    // owner and shows the position the owner applied.
    void applyFieldDelta (int fieldIndex, int delta);

    // Lights one field (-1 none).
    void setHighlightedField (int fieldIndex);

    // The inline editor over the fields, holding the whole position; Return
    // applies what was typed, Escape or leaving it drops it.
    void showInlineEditor();
    juce::TextEditor& getInlineEditor() { return inlineEditor; }

    NoteDetailComponent& getField (int i) { return *fields[(size_t) i]; }
    int getKind() const { return kind; }

    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void showPosition (const RiffPosition& p);
    void applyTick (int tick);

    KSRiffer* riffer;
    ChangeCallback callback;
    const int kind;
    RiffPosition position;
    std::array<std::unique_ptr<NoteDetailComponent>, 4> fields;
    juce::TextEditor inlineEditor;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotePositionEditor)
};
