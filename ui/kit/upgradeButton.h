#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A link-style text button: only its text, in the link blue (fainter while
// the pointer is over it), nothing at all while the text is empty. The
// plug-in's settings window and the desktop host's settings page use it
// for their update state.
class upgradeButton : public juce::TextButton
{
public:
    upgradeButton();

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;
};
