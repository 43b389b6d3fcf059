/*
 * Draws two-channel level meters from pictures holding twice the pixels they cover on screen.
 * Levels in decibels are turned into a count of lit pixels, which drives both the painting and the
 * test for a visible change.
 */
#include "ui/kit/FXMeter.h"

#include "ui/kit/KSImageControl.h"

#include <cmath>

FXMeter::FXMeter (juce::Image image, float initialLevel, float minimumDb, float maximumDb)
    : levelLeft (initialLevel),
      levelRight (initialLevel),
      meterImage (std::move (image)),
      minDb (minimumDb),
      maxDb (maximumDb),
      scale (1.0f / (maximumDb - minimumDb))
{
}

float FXMeter::clampedLevel (float level) const noexcept
{
    // NaN and both infinities count as the minimum, so such a level shows an empty meter.
    return std::isfinite (level) ? level : minDb;
}

bool FXMeter::setLevels (float left, float right)
{
    // Compared before the new levels are stored, and in pixels, so a change too small to see
    // returns false.
    const bool changed = litPixels (left) != litPixels (levelLeft) || litPixels (right) != litPixels (levelRight);
    levelLeft = left;
    levelRight = right;
    return changed;
}

int FXMeter::litPixels (float level) const noexcept
{
    const int h = getHeight();
    level = clampedLevel (level);
    // Clamped before the cast, so a huge level cannot overflow the int.
    const int e = level <= minDb ? -h : (int) juce::jlimit ((float) -h, 0.0f, (level - maxDb) * scale * (float) h);
    return h + e;
}

void FXMeter::paint (juce::Graphics& g)
{
    if (! meterImage.isValid())
        return;
    const int h = getHeight();
    const int w = meterImage.getWidth();
    const int xs[] { 0, getWidth() - w / 2 };
    const float levels[] { levelLeft, levelRight };

    for (int bar = 0; bar < 2; ++bar)
    {
        const int unlit = h - litPixels (levels[bar]);
        // Filling from the bottom draws the lit rows; otherwise the picture covers the unlit rows
        // from the top. With 75 of 100 lit, the second way draws 25 rows from the picture's first
        // 50.
        if (fillFromBottom)
        {
            if (h - unlit > 0)
                g.drawImage (meterImage, xs[bar], unlit, w / 2, h - unlit, 0, 2 * unlit, w, 2 * (h - unlit));
        }
        else
        {
            const int rows = juce::jmin (unlit, h);
            if (rows > 0)
                g.drawImage (meterImage, xs[bar], 0, w / 2, rows, 0, 0, w, 2 * rows);
        }
    }
}

void FXMeterH::paint (juce::Graphics& g)
{
    if (! meterImage.isValid())
        return;
    const int thickness = meterImage.getHeight() / 2;
    const int ys[] { 0, getHeight() - thickness };
    const float levels[] { levelLeft, levelRight };

    for (int bar = 0; bar < 2; ++bar)
    {
        const int n = litPixels (levels[bar]);
        if (n > 0)
            g.drawImage (meterImage, 0, ys[bar], n, thickness, 0, 0, 2 * n, meterImage.getHeight());
    }
}

int FXMeterH::litPixels (float level) const noexcept
{
    // The bar's length comes from the picture, not the component: a picture 400 wide gives 200
    // pixels, of which -15 in a range of -60 to 0 lights 150.
    const int length = meterImage.getWidth() / 2;
    level = clampedLevel (level);
    return level > minDb ? (int) juce::jmin ((float) length, (level - minDb) * scale * (float) length) : 0;
}

FXMeterHOpaque::FXMeterHOpaque (juce::Image background, juce::Image image, float initialLevel)
    : FXMeterH (std::move (image), initialLevel, -60.0f, 0.0f),
      backgroundImage (std::move (background))
{
    // An opaque component gets nothing painted behind it, so the background picture has to cover
    // the whole area.
    setOpaque (true);
}

void FXMeterHOpaque::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, backgroundImage);
    FXMeterH::paint (g);
}
