/*
 * Presents the time signature as a centred label that becomes a restyled text editor on a single
 * click, with a faint highlight behind the text while the pointer is over it.
 */
#include "ui/riff/panels/TimeSignatureLabel.h"

#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"

namespace
{
    juce::Font labelFont() { return KSFont ("DINPro", "Regular", 16.0f).toFont(); }
}

TimeSignatureLabel::TimeSignatureLabel() : juce::Label ({}, {})
{
    // The flags are for a single click, a double click and discarding on loss of focus, so
    // clicking elsewhere keeps the typed text.
    setEditable (true, false, false);
    setFont (labelFont());
    setJustificationType (juce::Justification::centred);
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    setMinimumHorizontalScale (1.0f);
}

// Lets go of the shared look and feel while this label is still whole.
TimeSignatureLabel::~TimeSignatureLabel() { setLookAndFeel (nullptr); }

void TimeSignatureLabel::editorShown (juce::TextEditor* editor)
{
    editor->setText (getText(), false);
    editor->setWantsKeyboardFocus (true);
    editor->setJustification (juce::Justification::centred);
    editor->applyColourToAllText (juce::Colours::black);
    editor->applyFontToAllText (labelFont());
    editor->setBorder (juce::BorderSize<int> (0));
    editor->setIndents (0, 4);
    editor->setInputRestrictions (maxCharacters, allowedCharacters);
    editor->applyColourToAllText (juce::Colour (0xFFFFFFFF));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
}

void TimeSignatureLabel::paint (juce::Graphics& g)
{
    if (hovered)
    {
        g.setColour (juce::Colour (0x1AFFFFFF));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
    // The text goes on after the highlight, which would otherwise tint it.
    getLookAndFeel().drawLabel (g, *this);
}

void TimeSignatureLabel::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    repaint();
    juce::Label::mouseEnter (e);
}

void TimeSignatureLabel::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    repaint();
    juce::Label::mouseExit (e);
}
