#pragma once

#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSStateButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSParameterList;

// The strummer page's chord-area buttons, drawn flat: a translucent rounded
// box, lighter under the mouse, with an amber outline for the active state.
namespace KSChordButtonLook
{
    constexpr juce::uint32 hoverFill = 0x1affffff, fill = 0x0fffffff, activeOutline = 0xffecb000;
    void paintBox (juce::Graphics& g, int w, int h, bool mouseOver, bool active);
}

// The drop-down choice of a chord's root, type or position (or the detected
// chord's bass and treble). The page writes the parameter in its onChange
// callback, which a choice from the list and a Ctrl reset both call; Alt or
// the right button opens MIDI learn and changes nothing.
class ChordPopupIndexButton : public KSPopUpIndexButton
{
public:
    ChordPopupIndexButton (juce::Button::Listener* listener, KSParameterList* list, int parameterIndex,
                           juce::StringArray items);

    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool mouseOver, bool down) override;
};

// One of the 24 chord-bank slots; outlined while it is the selected slot.
class ChordSelectButton : public KSRadioButton
{
public:
    ChordSelectButton (juce::Button::Listener* listener, KSRadioGroup* group, int value, KSParameterList* list,
                       int parameterIndex);

    void paintButton (juce::Graphics&, bool mouseOver, bool down) override;
    juce::Justification justification { juce::Justification::centred };
};

// The backdrop of the detected-chord display, captioned in the interface language.
class DetectBgComponent : public juce::Component
{
public:
    DetectBgComponent();
    ~DetectBgComponent() override;

    void paint (juce::Graphics&) override;

    juce::Image backdrop, captionEN, captionCN;
};
