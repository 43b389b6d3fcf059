/*
 * Shows two linear peak levels as two columns of coloured segments. A timer tick reads both levels
 * from the source, turns each into a y coordinate on a decibel scale, and colours each segment by
 * its place against that line. A segment repaints only on a changed colour, so a steady level
 * costs no drawing. Colours and band limits are zero until setColours has run.
 */
#include "ui/kit/KSPeakMeterV4.h"

#include "engine/KSLevelFollower.h"

#include <cmath>

float KSEngineLevelSource::getPeakLevel (int channel) const noexcept
{
    // Channel 0 reads the first follower and any other number the second, so no index can run past
    // the pair.
    return followers[channel == 0 ? 0 : 1].envelope.load (std::memory_order_relaxed);
}

KSPeakMeterLine::KSPeakMeterLine (int width, int height)
{
    setOpaque (true);
    setSize (width, height);
}

void KSPeakMeterLine::setColour (juce::uint32 newColour)
{
    if (newColour == colour)
        return;
    colour = newColour;
    ++repaintRequests;
    repaint();
}

void KSPeakMeterLine::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (colour));
}

KSPeakMeterV4::KSPeakMeterV4 (const KSPeakLevelSource* source, int lineCount, int width, int height, int gap,
                              int colGap, float maximumDb, float minimumDb)
    : levelSource (source),
      lineWidth (width),
      lineHeight (height),
      lineGap (gap),
      columnGap (colGap),
      maxDb (maximumDb),
      minDb (minimumDb),
      rangeDb (maximumDb - minimumDb),
      floorLevel (minimumDb > -100.0f ? std::pow (10.0f, minimumDb * 0.05f) : 0.0f)
{
    for (int i = 0; i < lineCount; ++i)
    {
        leftLines.push_back (std::make_unique<KSPeakMeterLine> (lineWidth, lineHeight));
        rightLines.push_back (std::make_unique<KSPeakMeterLine> (lineWidth, lineHeight));
        addAndMakeVisible (*leftLines.back());
        addAndMakeVisible (*rightLines.back());
    }
    meterWidth = columnGap + 2 * lineWidth;
    meterHeight = juce::jmax (0, lineCount - 1) * lineGap + lineCount * lineHeight;
    // Sizing comes last because it leads to resized(), which places the segments made above.
    setSize (meterWidth, meterHeight);
}

KSPeakMeterV4::~KSPeakMeterV4()
{
    stopTimer();
    rightLines.clear();
    leftLines.clear();
}

void KSPeakMeterV4::setColours (juce::uint32 off, juce::uint32 low, juce::uint32 mid, juce::uint32 high)
{
    offColour = off;
    lowColour = low;
    midColour = mid;
    highColour = high;
    lowTop = 8;
    midTop = 11;
}

void KSPeakMeterV4::resized()
{
    const int h = getHeight();
    for (size_t i = 0; i < leftLines.size(); ++i)
    {
        const int y = h - (int) i * (lineHeight + lineGap) - lineHeight;
        leftLines[i]->setTopLeftPosition (0, y);
        rightLines[i]->setTopLeftPosition (lineWidth + columnGap, y);
    }
}

// With 0 dB at the top, -60 dB at the bottom and a height of 120, a level of 0.1 is -20 dB and
// gives y 40. A level above the maximum gives 0 or less, which lights the whole column.
int KSPeakMeterV4::levelLineFor (float level) const noexcept
{
    const int h = getHeight();
    // A level that is not a number or infinite counts as silence.
    if (! std::isfinite (level) || floorLevel >= level || level <= 0.0f)
        return h;
    const float db = juce::jmax (-100.0f, 20.0f * std::log10 (level));
    return (int) ((maxDb - db) / rangeDb * (float) h);
}

void KSPeakMeterV4::updateColumn (std::vector<std::unique_ptr<KSPeakMeterLine>>& lines, int levelY)
{
    const int h = getHeight();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // This must stay the same formula as in resized(), with segment 0 at the bottom. A segment
        // is lit when its top is on or below the level line.
        const int top = h - (int) i * (lineHeight + lineGap) - lineHeight;
        const int index = (int) i;
        // After setColours, indices 0 to 8 are low, 9 to 11 mid, and higher ones high.
        const auto colour = top < levelY      ? offColour
                            : index <= lowTop ? lowColour
                            : index <= midTop ? midColour
                                              : highColour;
        lines[i]->setColour (colour);
    }
}

void KSPeakMeterV4::timerCallback()
{
    if (levelSource == nullptr)
        return;
    levelLeft = std::abs (levelSource->getPeakLevel (0));
    levelRight = std::abs (levelSource->getPeakLevel (1));
    levelYLeft = levelLineFor (levelLeft);
    levelYRight = levelLineFor (levelRight);
    updateColumn (leftLines, levelYLeft);
    updateColumn (rightLines, levelYRight);
}
