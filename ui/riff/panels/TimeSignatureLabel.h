#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The riff's time signature ("4/4") in the page's toolbar, edited in place
// after a single click. The editor takes at most 7 characters, digits and
// "/" only; what a typed text does to the riff is the owner's listener's
// business. Message thread only.
class TimeSignatureLabel : public juce::Label
{
public:
    static constexpr int maxCharacters = 7;
    static constexpr const char* allowedCharacters = "0123456789/";

    TimeSignatureLabel();
    ~TimeSignatureLabel() override;

    void editorShown (juce::TextEditor*) override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool isHovered() const noexcept { return hovered; }

private:
    bool hovered = false;
};
