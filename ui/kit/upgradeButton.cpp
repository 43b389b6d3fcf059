/*
 * Replaces the whole of TextButton's painting, so no background, outline or pressed look is drawn.
 */
#include "ui/kit/upgradeButton.h"
#include "ui/kit/KSCursors.h"

upgradeButton::upgradeButton() : juce::TextButton (juce::String())
{
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
}

void upgradeButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto text = getButtonText();
    if (text.isEmpty())
        return;
    g.setFont (getLookAndFeel().getTextButtonFont (*this, getHeight()));
    auto colour = juce::Colour (0xff00b0ec);
    // 0xbf is 191 of 255, about three quarters opaque.
    if (isMouseOver)
        colour = colour.withAlpha ((juce::uint8) 0xbf);
    g.setColour (colour);
    // 33 is JUCE's left (1) plus vertically centred (32); false means no ellipsis.
    g.drawText (text, 0, 0, getWidth(), getHeight(), juce::Justification (33), false);
}
