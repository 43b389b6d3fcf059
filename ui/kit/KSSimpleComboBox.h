#pragma once

#include "params/KSAutomationControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's combo boxes: the class tree and construction. The look-and-feels
// place and draw the text label by the box class. Their own faces (frames,
// item pictures, hover) and mouse gestures are still the framework's.
// Message thread only.
class KSSimpleComboBox : public juce::ComboBox
{
public:
    KSSimpleComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, bool filledBackground);
    ~KSSimpleComboBox() override;

    juce::Image backgroundImage;
    bool isHovered = false;
    bool filledBackground = true;
};

// A box bound to one parameter: item id = parameter value + 1. The owner,
// as listener, writes the parameter when the user picks an item.
class FXComboBox : public KSSimpleComboBox, public KSAutomationControl
{
public:
    FXComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                int parameterIndex);
    ~FXComboBox() override;

    // The parameter changed elsewhere: select its item without notifying the
    // listeners, then tell the control's change listeners.
    void update() override;
};

// A bound box that paints its own face; its label shows no text.
class KSComboBoxV1 : public FXComboBox
{
public:
    KSComboBoxV1 (juce::ComboBox::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                  int parameterIndex);
    ~KSComboBoxV1() override;

    std::vector<juce::Image> itemImages;
};
