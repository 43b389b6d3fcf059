#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <vector>

class KSMidiKeyboardState;

// The main page's piano keyboard, drawn from embedded key pictures in one of
// three skins. It holds no note state of its own: mouse clicks go into the
// keyboard state, which hands them to the engine, and the framework's 50 ms
// poll first lights the host's notes (marked by the audio thread) in it,
// then repaints the keys that changed.
// Message thread only; the skin value is read at every draw.
class KSMidiKeyboardV1 : public juce::MidiKeyboardComponent,
                         public juce::TooltipClient
{
public:
    static constexpr int skinCount = 3;
    static constexpr int typeCount = 6;
    static constexpr int shapeCount = 6;
    static constexpr int keyboardHeight = 102;
    static constexpr int octaveWidth = 140;
    static constexpr float keyWidth = 20.0f;

    // Note offsets within a 140-pixel octave: skins 0 and 1, and skin 2.
    static constexpr int keyOffsets[12] = { 0, 11, 20, 35, 40, 60, 71, 80, 93, 100, 115, 120 };
    static constexpr int darkKeyOffsets[12] = { 0, 12, 20, 36, 40, 60, 72, 80, 94, 100, 116, 120 };
    // White-key picture shape by note within the octave (C, D, E, F, G, A, B; -1 for black keys).
    static constexpr int whiteKeyShapes[12] = { 0, -1, 1, -1, 2, 0, -1, 4, -1, 5, -1, 2 };

    // The state and the skin value outlive the keyboard.
    KSMidiKeyboardV1 (KSMidiKeyboardState& keys, const int* skin);
    ~KSMidiKeyboardV1() override;

    // Reloads the pictures of the current skin and sets the black-key
    // proportions and the size from them. An unknown skin empties the
    // picture sets and leaves the rest alone, so nothing is drawn.
    void applySkin();

    juce::Range<float> getKeyPosition (int midiNoteNumber, float width) const override;
    juce::String getWhiteNoteText (int midiNoteNumber) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void timerCallback() override;
    juce::String getTooltip() override;

    int getHoveredKey() const noexcept { return hoveredKey; }
    KSMidiKeyboardState& getKeyboardState() const noexcept { return *keyboardState; }

    // Decodes of key pictures do not repeat: the pictures come from the kit's cache.
    static juce::Image keyImage (int skin, bool white, int type, int shape);

protected:
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

private:
    void drawKey (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isWhite);
    int currentSkin() const noexcept { return skin != nullptr ? *skin : -1; }
    int keyboardWidth() const;

    std::array<std::vector<juce::Image>, typeCount> whiteKeyImages;
    std::array<juce::Image, typeCount> blackKeyImages;
    int hoveredKey = -1;
    KSMidiKeyboardState* keyboardState;
    const int* skin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiKeyboardV1)
};

// The keyboard inside a viewport that scrolls it sideways, with the octave
// numbers drawn under the C keys. Message thread only.
class KSMidiKeyboardComponentV1 : public juce::Viewport
{
public:
    KSMidiKeyboardComponentV1 (KSMidiKeyboardState& keys, const int* skin);
    ~KSMidiKeyboardComponentV1() override;

    KSMidiKeyboardV1& getKeyboard() const noexcept { return *keyboard; }

    // After a skin change (editor message 1): the skin's pictures and size,
    // then the view moved so the first C sits at the left edge.
    void reapplySkin();
    // The editor's message handler hands its messages here: message 1 (the
    // keyboard skin changed) reapplies the skin. True when it was handled.
    bool handleEditorMessage (int type);
    static constexpr int skinChangedMessage = 1;

    void paintOverChildren (juce::Graphics& g) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    static constexpr int labelTop = 105, labelHeight = 15;
    static constexpr juce::uint32 labelColour = 0xff787878;

private:
    KSMidiKeyboardV1* keyboard; // owned by the viewport as its viewed component

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiKeyboardComponentV1)
};
