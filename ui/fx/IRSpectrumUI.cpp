/*
 * Draws the spectra of an impulse response as a waterfall of stacked outlines. setImpulseResponse
 * analyses the windows and shifts their levels, rebuildPaths turns them into one path per row, and
 * paint strokes those paths. New data or a new rowOffset shows only after rebuildPaths, since the
 * row shapes are fixed in the paths.
 */
#include "ui/fx/IRSpectrumUI.h"

#include <algorithm>
#include <cmath>

IRSpectrumUI::IRSpectrumUI() : minima ((size_t) rowCount, 0.0f)
{
    // Each row is 357 pixels wide and lies 10 right of and 5 below the one before: row 0 spans 11
    // to 368 at y 124, row 11 spans 121 to 478 at y 179.
    for (int i = 0; i < rowCount; ++i)
    {
        startX.push_back (leftMargin - i);
        leftX.push_back (leftMargin + rowStepX * i);
        rightX.push_back (rightEnd - (leftMargin - i) * rowStepX);
        baseY.push_back (topBase + rowStepY * i - 1);
    }
}

IRSpectrumUI::~IRSpectrumUI() = default;

void IRSpectrumUI::setImpulseResponse (const juce::AudioBuffer<float>& view, float sampleRate)
{
    currentSampleRate = sampleRate;
    double runningMax = floorDb;
    std::fill (minima.begin(), minima.end(), 0.0f);
    minima.resize ((size_t) rowCount, 0.0f);
    spectra.clear();

    const int length = view.getNumChannels() > 0 ? view.getNumSamples() : 0;
    lastHop = (int) (0.05 * length);
    if (length <= 0)
        return;

    const float* channel = view.getReadPointer (0);
    for (int w = 1; w <= spectrumCount; ++w)
    {
        const int start = w * lastHop;
        // Short responses: the part past the end counts as silence.
        analyser.analyse (start < length ? channel + start : nullptr, length - start);
        auto table = std::move (analyser.result);
        runningMax = std::max (runningMax, *std::max_element (table->values.begin(), table->values.end()));
        spectra.push_back (std::move (table));
    }

    for (size_t j = 0; j < spectra.size(); ++j)
    {
        auto& values = spectra[j]->values;
        // With a loudest bin of -10 dB, 15 is subtracted and that bin lands on -25. runningMax
        // starts at floorDb, so a very quiet response is raised by 55 dB at most.
        for (auto& v : values)
            v -= runningMax + 25.0;
        minima[j] = (float) *std::min_element (values.begin(), values.end());
    }
}

void IRSpectrumUI::rebuildPaths()
{
    paths.clear();
    paths.resize ((size_t) rowCount);
    if ((int) spectra.size() == spectrumCount)
        buildRows();
    repaint();
}

void IRSpectrumUI::buildRows()
{
    const int o = rowOffset;
    for (int i = 0; i < rowCount; ++i)
    {
        auto& path = paths[(size_t) i];
        if (i >= o && i < o + spectrumCount)
            buildSpectrumRow (path, i, *spectra[(size_t) (i - o)]);
        else
            buildFlatRow (path, i);
    }
}

void IRSpectrumUI::buildFlatRow (juce::Path& path, int row)
{
    const auto r = (size_t) row;
    path.startNewSubPath ((float) startX[r], (float) baseY[r]);
    path.lineTo ((float) rightX[r], (float) baseY[r]);
}

void IRSpectrumUI::buildSpectrumRow (juce::Path& path, int row, const SpectrumResult& spectrum)
{
    const auto r = (size_t) row;
    const int left = leftX[r], right = rightX[r], base = baseY[r];
    const int width = right - left;
    const int points = width / 2;
    const double upper = std::log10 ((double) currentSampleRate / 2.0);
    const double step = 2.0 / width * (upper - lowExponent);
    const int height = (int) (std::pow (0.85, row - rowOffset) * topBase);
    const int j = row - rowOffset;
    const double m = minima[(size_t) j];

    path.startNewSubPath ((float) startX[r], (float) base);
    path.lineTo ((float) left, (float) base);
    bool started = false;
    for (int k = 0; k < points; ++k)
    {
        const double f = std::pow (10.0, lowExponent + k * step);
        const double v = spectrum.interpolateHeld (f);
        const int x = left + 2 * (k + 1);
        // The height is the rise above the window's minimum as a share of that minimum: with m at
        // -80, a level of -25 in a row 125 high gives 55 / 80 of it, 85 pixels. A minimum of zero
        // yields the baseline instead of a division by zero.
        const int y = (v <= m || m == 0.0) ? base : base - (int) ((v - m) / std::abs (m) * height);
        if (x - left < curveStartX)
            continue;
        if (! started)
        {
            // The first point kept is k = 17, 36 pixels in; a curve joins it to the baseline.
            path.quadraticTo ((float) (left + curveControlX), (float) y, (float) x, (float) y);
            started = true;
        }
        else
            path.lineTo ((float) x, (float) y);
    }
    path.lineTo ((float) right, (float) base);
}

int IRSpectrumUI::rowAlpha (int i, int n, int o)
{
    // With n = 12 and o = 3, rows 0 to 2 get 0.1, 0.2 and 0.3, row 3 is opaque and later rows
    // fade. The division needs n above 1.
    const double a = i < o ? (i + 1) * 0.1 : 1.0 - 0.9 / (n - 1) * (i - o);
    return juce::roundToInt (juce::jlimit (0.0, 1.0, a) * 255.0);
}

void IRSpectrumUI::paint (juce::Graphics& g)
{
    const int n = (int) paths.size();
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    for (int i = 0; i < n; ++i)
    {
        const auto& path = paths[(size_t) i];
        // Empty paths mean rebuildPaths lacked a full set of spectra, so nothing is drawn.
        if (path.isEmpty())
            break;
        const auto alpha = (juce::uint32) rowAlpha (i, n, rowOffset);
        g.setColour (juce::Colour ((alpha << 24) | 0x00b0eeu));
        g.strokePath (path, stroke);
    }
}
