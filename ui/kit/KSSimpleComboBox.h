#pragma once

#include "params/KSAutomationControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// The kit's combo boxes. A box draws a background frame and its arrow from
// one picture (2x art): picture height / box height of 6 gives three states
// (rest, hover, hover with the popup open), 4 two (drawn only under the
// pointer); the item text is the child label's, drawn by the look-and-feel.
// Message thread only.
class KSSimpleComboBox : public juce::ComboBox
{
public:
    KSSimpleComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, bool filledBackground);
    ~KSSimpleComboBox() override;

    // Picture height over box height; 0 without a picture.
    int frameCount() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void lookAndFeelChanged() override;
    void colourChanged() override;
    void parentHierarchyChanged() override;

    juce::Image backgroundImage;
    bool isHovered = false;
    bool filledBackground = true;

protected:
    // Built with `look` from the start: each look set makes the box a new label.
    KSSimpleComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, bool filledBackground,
                      juce::LookAndFeel& look);
    bool pointerInside() const;
    // Frame k of `frames` equal strips, at the right end of the box.
    void drawFrame (juce::Graphics&, int frame, int frames);

private:
    // The two colours the framework gives the box's label.
    std::pair<juce::Colour, juce::Colour> coloursForLabel() const;
    // Whether a label built now would be the one the box has: the same look
    // and the same colours.
    bool labelIsCurrent() const;
    const juce::LookAndFeel* labelLook = nullptr;
    std::pair<juce::Colour, juce::Colour> labelColours;
};

// Shows its custom text instead of the item text while disabled.
class KSSimpleCustomComboBox : public KSSimpleComboBox
{
public:
    static constexpr juce::uint32 textColour = 0xffdcdcdc;

    KSSimpleCustomComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize);
    ~KSSimpleCustomComboBox() override;

    void setCustomText (const juce::String& text) { customText = text; }
    // Left offset of the drawn text, for boxes whose text is left-justified.
    void setTextInset (int pixels)
    {
        textIndent = pixels;
        repaint();
    }
    void paint (juce::Graphics&) override;

    juce::String customText;
    int textIndent = 0;
};

// A box bound to one parameter: item id = parameter value + 1. The owner,
// as listener, writes the parameter when the user picks an item. Ctrl resets
// to the default without opening the popup.
class FXComboBox : public KSSimpleComboBox, public KSAutomationControl
{
public:
    FXComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                int parameterIndex);
    ~FXComboBox() override;

    void mouseDown (const juce::MouseEvent&) override;
    // The parameter changed elsewhere: select its item without notifying the
    // listeners (a negative value keeps the selection), then tell the
    // control's change listeners.
    void update() override;
};

// A bound box that paints its own face: the selected item's picture, or its
// translated text. Right button or Alt opens MIDI learn; the popup still
// opens after a Ctrl reset and after Alt.
class KSComboBoxV1 : public FXComboBox
{
public:
    static constexpr juce::uint32 keyTextColour = 0xffdcdcdc;

    KSComboBoxV1 (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                  int parameterIndex);
    ~KSComboBoxV1() override;

    void addItemImage (const void* data, int size);
    void addItemImage (const juce::Image& image);

    // The text the face shows for a label text: translation keys ("__...")
    // are translated, retrying with "Win" appended.
    static juce::String faceText (const juce::String& labelText);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::vector<juce::Image> itemImages;

private:
    void paintTextFace (juce::Graphics&);
};
