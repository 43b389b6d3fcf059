/*
 * Paints two pill-shaped buttons, one with a progress line running round its edge. A source
 * function gives the progress as a fraction; updateProgress turns it into a length along the
 * outline and asks for a repaint once that has moved enough. paintButton passes the kept length to
 * drawProgressLine, which spends it clockwise from the middle of the top edge. The line's geometry
 * comes from the fixed button size, not the current bounds.
 */
#include "presets/PresetMenuButton.h"

#include "presets/KSPresetAlerts.h"
#include "riffer/KSRiffer.h"

namespace
{
    constexpr float lineThickness = 2.0f;
    constexpr float arcRadius = 12.0f;
    constexpr float W = (float) PresetMenuButton::buttonWidth;
    constexpr float H = (float) PresetMenuButton::buttonHeight;
    constexpr float R = PresetMenuButton::cornerRadius;
    // The straight pieces: half the top edge, the bottom edge.
    constexpr float halfTop = W / 2.0f - R;
    // With W 100 and R 10, halfTop is 40 and bottom 80: two halfTops make one bottom, so
    // outlineLength counts bottom twice.
    constexpr float bottom = W - 2.0f * R;

    void paintPill (juce::Component& button, juce::Graphics& g, bool highlighted)
    {
        const auto bounds = button.getLocalBounds().toFloat();
        g.setColour (juce::Colour (PresetMenuButton::backgroundColour));
        g.fillRoundedRectangle (bounds, R);
        if (highlighted)
        {
            g.setColour (juce::Colour (PresetMenuButton::hoverColour));
            g.fillRoundedRectangle (bounds, R);
        }
    }

    void strokeArc (juce::Graphics& g, float startX, float startY, float centreX, float fromAngle, float sweep)
    {
        juce::Path arc;
        arc.startNewSubPath (startX, startY);
        // JUCE measures these angles clockwise from the top; the final false joins the arc to the
        // start point by a line.
        arc.addCentredArc (centreX, H / 2.0f, arcRadius, arcRadius, 0.0f, fromAngle, fromAngle + sweep, false);
        g.strokePath (arc, juce::PathStrokeType (lineThickness));
    }
}

const float PresetMenuButton::halfCircleLength = juce::MathConstants<float>::pi * R;
const float PresetMenuButton::outlineLength = 2.0f * PresetMenuButton::halfCircleLength + 2.0f * bottom;

PresetMenuButton::PresetMenuButton (juce::Button::Listener* listener, std::function<float()> source)
    : progress (std::move (source))
{
    if (listener != nullptr)
    {
        removeListener (listener);
        addListener (listener);
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startTimer (100);
    setSize (buttonWidth, buttonHeight);
    progressFraction = progress ? progress() : 0.0f;
}

PresetMenuButton::~PresetMenuButton() { stopTimer(); }

// The function holds a reference, so riffer must outlive whatever can still call it.
std::function<float()> PresetMenuButton::riffProgress (const KSRiffer& riffer)
{
    return [&riffer] { return KSPresetAlerts::progressFraction (riffer.getCurrentTick(), riffer.getLengthInTicks()); };
}

void PresetMenuButton::updateProgress()
{
    progressFraction = progress ? progress() : 0.0f;
    const auto target = progressFraction * outlineLength;
    // Measured from the length last drawn, not the last reading, so slow progress adds up: steps
    // of 0.2 repaint on the third, at 0.6.
    const auto change = std::abs (target - drawnLength);
    // Half-pixel steps keep repaints rare; the two ends are always reached exactly.
    if (change >= 0.5f || (change > 0.0f && (target <= 0.0f || target >= outlineLength)))
    {
        drawnLength = target;
        repaint();
    }
}

void PresetMenuButton::drawProgressLine (juce::Graphics& g, float length)
{
    if (length <= 0.0f)
        return;
    g.setColour (juce::Colour (progressColour));
    if (length >= outlineLength)
    {
        g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, R, lineThickness);
        return;
    }

    const auto A = halfCircleLength;
    auto rest = length;
    // Gives out at most one piece's length; if the piece is not filled, rest becomes 0 and drawing
    // stops there.
    auto take = [&rest] (float piece) {
        const auto part = juce::jmin (rest, piece);
        rest -= part;
        return part;
    };
    const auto pi = juce::MathConstants<float>::pi;

    const auto topRight = take (halfTop);
    g.fillRect (juce::Rectangle<int> ((int) (W / 2.0f), 0, (int) topRight, 2));
    if (rest <= 0.0f)
        return;

    // With W 100 and R 10, a length of 60 leaves 20 after the top's 40, which turns this arc by 20
    // / 10 = 2 radians.
    const auto rightEnd = take (A);
    strokeArc (g, W - R, 0.0f, W - R, 0.0f, rightEnd >= A ? pi : rightEnd / R);
    if (rest <= 0.0f)
        return;

    const auto lower = take (bottom);
    // The right end stays fixed while the left one moves: with W - R at 90 and lower at 25.5,
    // startX is 64 and the width 26.
    const auto startX = (int) ((W - R) - lower);
    g.fillRect (juce::Rectangle<int> (startX, (int) H - 2, (int) (W - R) - startX, 2));
    if (rest <= 0.0f)
        return;

    const auto leftEnd = take (A);
    strokeArc (g, R, H, R, pi, leftEnd >= A ? pi : leftEnd / R);
    if (rest <= 0.0f)
        return;

    g.fillRect (juce::Rectangle<int> ((int) R, 0, (int) take (halfTop), 2));
}

bool PresetMenuButton::keepsStarApart (const juce::String& text, const juce::Font& font, int width)
{
    return text.endsWithChar ('*') && font.getStringWidthFloat (text) > (float) width;
}

void PresetMenuButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    paintPill (*this, g, highlighted);
    // Drawn after the pill, whose fill would cover it.
    drawProgressLine (g, drawnLength);

    const auto text = getButtonText();
    if (text.isEmpty())
        return;
    const auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    g.setFont (font);
    g.setColour (juce::Colours::white);
    const auto width = (float) getWidth();
    const auto height = getHeight();
    if (keepsStarApart (text, font, getWidth()))
    {
        // The star gets its own strip so the ellipsis cannot swallow it: at width 100 with a star
        // 6 wide, e is 8 and the name gets 92.
        const auto e = font.getStringWidthFloat ("*") + 2.0f;
        g.drawText (text.dropLastCharacters (1), juce::Rectangle<int> (0, 0, (int) (width - e), height),
                    juce::Justification::centred, true);
        g.drawText ("*", juce::Rectangle<float> (width - e, 0.0f, (float) (int) e, (float) height),
                    juce::Justification::centred, false);
    }
    else
    {
        g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
    }
}

// A trailing star gets no strip here, so the ellipsis can take it.
void PresetLoadButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    paintPill (*this, g, highlighted);
    const auto text = getButtonText();
    if (text.isEmpty())
        return;
    g.setFont (getLookAndFeel().getTextButtonFont (*this, getHeight()));
    g.setColour (juce::Colours::white);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
