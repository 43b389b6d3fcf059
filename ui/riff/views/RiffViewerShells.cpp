#include "ui/riff/views/RiffViewerShells.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/RiffEditorImages.h"

#include <cmath>

ScoreHeadComponent::ScoreHeadComponent (KSRiffer* r, float* ppt, float* z, float* mz, int* cursor,
                                        std::function<void()> cursorMoved)
    : onCursorMoved (std::move (cursorMoved)), cursorTick (cursor)
{
    riffer = r;
    pxPerTick = ppt;
    zoom = z;
    minZoom = mz;
    setOpaque (true);
    setSize (100, height);
}

void ScoreHeadComponent::refresh()
{
    ++refreshCount;
    updateGrid();
}

void ScoreHeadComponent::updateGrid()
{
    gridPositions.clear();
    beatPositions.clear();
    barPositions.clear();
    barNumbers.clear();
    const int T = std::max (1, riffer->getTicksPerMeasure());
    const int n = std::max (1, riffer->getNumerator());
    const int measures = riffer->getMeasureCount();
    const float ppt = *pxPerTick;
    const int x0 = getX();
    const int V = getViewport() != nullptr ? getViewport()->getWidth() : getWidth();
    // A bar narrower than a pixel (a 1/64 bar far out) still advances.
    int barPx = std::max (1, (int) ((float) T * ppt));
    firstTick = T * std::max (0, (10 - x0) / barPx);
    lastTick = T * std::min (measures, (int) std::ceil ((double) (V - x0 - 20) / barPx) + 1);
    const int m = std::min (14 * n, 30);
    int k = 1;
    while (barPx < m)
    {
        barPx *= 2;
        k *= 2;
    }
    const int step = T * k;
    for (int t = firstTick - firstTick % step; t < lastTick; t += step)
    {
        barNumbers.push_back (t / T);
        barPositions.push_back ((float) t * ppt + 10.0f);
    }
    if (lastTick >= T * (measures - 1))
    {
        const float endX = (float) measures * (float) T * ppt + 10.0f;
        if (barPositions.empty() || barPositions.back() != endX)
            barPositions.push_back (endX);
    }
    updateBeatGrid();
}

void ScoreHeadComponent::updateBeatGrid()
{
    const int T = std::max (1, riffer->getTicksPerMeasure());
    const int n = std::max (1, riffer->getNumerator());
    const int b = std::max (1, riffer->getTicksPerBeat());
    int g = riffer->getGridTicks();
    if (g <= 0)
    {
        repaint();
        return;
    }
    const float ppt = *pxPerTick;
    float gridPx = (float) g * ppt;
    int perBar = (b / g) * n;
    while (gridPx < 14.0f && perBar > 1)
    {
        g *= 2;
        gridPx *= 2.0f;
        perBar /= 2;
    }
    if (perBar >= 1 && gridPx >= 14.0f)
        for (int t = g + (firstTick / T) * T; t <= lastTick; t += g)
            gridPositions.push_back ((float) t * ppt + 10.0f);
    if (! gridPositions.empty())
    {
        int s = b;
        const bool triplet = riffer->isGridTriplet();
        while ((double) s / g < (triplet ? 3.0 : 1.0))
            s *= 2;
        for (int t = firstTick - firstTick % s; t < lastTick; t += s)
            if (t % T != 0)
                beatPositions.push_back ((float) t * ppt + 10.0f);
    }
    repaint();
}

void ScoreHeadComponent::paint (juce::Graphics& g)
{
    const int h = getHeight(), w = getWidth();
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colour (0xff282828));
    g.fillRect (0, 0, w, 26);
    g.setColour (juce::Colour (0xff141414));
    g.fillRect (0, h - 30, w, 30);
    g.setColour (juce::Colour (0xff787878));
    for (const float x : beatPositions)
        g.fillRect ((int) x, h - 10, 1, 10);
    g.setColour (juce::Colour (0xffb4b4b4));
    for (const float x : barPositions)
        g.fillRect ((int) x, h - 30, 1, 30);
    g.setColour (juce::Colour (0xffd2d2d2));
    g.setFont (KSFont ("DINPro", "Medium", 14.0f).toFont());
    const int T = riffer->getTicksPerMeasure();
    for (const int v : barNumbers)
        g.drawText (juce::String (v + 1),
                    juce::Rectangle<float> ((float) v * (float) T * *pxPerTick + 14.0f, (float) (h - 30), 24.0f, 15.0f),
                    juce::Justification::bottomLeft, true);
}

void ScoreHeadComponent::setPlayPosition (int tick, bool)
{
    if (cursorTick != nullptr)
        *cursorTick = tick;
    if (onCursorMoved)
        onCursorMoved();
    repaint();
}

void ScoreHeadComponent::scrollToTick (int tick)
{
    if (getViewport() != nullptr && getViewport()->getHorizontalScrollBar() != nullptr)
        scrollToX (std::max (0, (int) ((float) tick * *pxPerTick)));
}

//==============================================================================
ChordComponent::ChordComponent (KSRiffer* r, float* ppt, float* z, float* mz)
{
    riffer = r;
    pxPerTick = ppt;
    zoom = z;
    minZoom = mz;
    setOpaque (true);
    setSize (100, 20);
}

void ChordComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
}

//==============================================================================
ControllerMap::ControllerMap (KSRiffer* r, float* ppt, float* z, float* mz)
{
    riffer = r;
    pxPerTick = ppt;
    zoom = z;
    minZoom = mz;
    setOpaque (true);
}

void ControllerMap::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff232323));
}

ControllerLeftPane::ControllerLeftPane() { setOpaque (true); }

void ControllerLeftPane::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

CCPresetComponent::CCPresetComponent() { setSize (225, 32); }

void CCPresetComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff5a5a5a));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
}

//==============================================================================
AuxComponent::AuxComponent (const float* s) : scale (s)
{
    refresh();
}

void AuxComponent::setScale (float s)
{
    const int total = (int) (s * 48.0f);
    const int h1 = total / 2, h0 = total - h1;
    rows[0] = { 0, std::max (0, h0) };
    rows[1] = { h0, std::max (h0, h0 + h1) };
    setSize (74, rows[1].getEnd() + 5);
}

void AuxComponent::paint (juce::Graphics& g)
{
    for (int i = 0; i < 2; ++i)
    {
        const int top = rows[i].getStart(), bottom = rows[i].getEnd();
        const int e = bottom - top > 20 ? (bottom - top - 20) / 2 : 0;
        const float x = (float) (getWidth() - 30);
        g.setColour (juce::Colour (0xff5a5a5a));
        g.drawRoundedRectangle (x + 0.5f, (float) (top + e) + 0.5f, 19.0f, 19.0f, 1.5f, 1.0f);
        const auto image = RiffEditorImages::getInstance().getSlot (i == 0 ? 46 : 44);
        if (image.isValid())
            g.drawImage (image, (int) x, top + e, image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(),
                         image.getHeight());
    }
}
