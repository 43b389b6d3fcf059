#pragma once

#include "host/KSHostLookAndFeel.h"

namespace plenova
{
    // A drop-down list drawn from a two-state picture stretched to its size:
    // the lower half while pressed, the upper (fainter while hovered)
    // otherwise. Items, popup and selection are the framework's. Message thread.
    class KSComboBox : public KSComboBoxBase
    {
    public:
        explicit KSComboBox (juce::ComboBox::Listener*);

        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void paint (juce::Graphics&) override;

        juce::Image image;
    };
}
