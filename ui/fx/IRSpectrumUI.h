#pragma once

#include "ui/fx/SpectrumAnalyzer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The reverb editor's waterfall: nine spectra of successive 2048-sample
// windows of the impulse response, stacked back to front with flat rows for
// the pre-delay in front and behind, later rows lower, further right,
// flatter and fainter. Message thread only.
class IRSpectrumUI : public juce::Component
{
public:
    static constexpr int rowCount = 12;
    static constexpr int spectrumCount = 9;
    static constexpr int rowStepX = 10, rowStepY = 5;
    static constexpr int leftMargin = 11;
    static constexpr int topBase = 125;
    static constexpr int rightEnd = 478;
    static constexpr float floorDb = -80.0f;
    static constexpr double lowExponent = 1.699; // about 50 Hz
    static constexpr int curveStartX = 35;        // first drawn point, from the row's left
    static constexpr int curveControlX = 17;

    IRSpectrumUI();
    ~IRSpectrumUI() override;

    // Analyses channel 0 of the view: nine windows w x hop (hop = 5 % of the
    // length), lowered so the loudest bin of all reads -25 dB. A window that
    // reaches past the end is padded with zeros; an empty view leaves no spectra.
    void setImpulseResponse (const juce::AudioBuffer<float>& view, float sampleRate);
    // Twelve empty paths, filled only with nine spectra held; repaints.
    void rebuildPaths();
    void buildRows();
    void buildSpectrumRow (juce::Path& path, int row, const SpectrumResult& spectrum);
    void buildFlatRow (juce::Path& path, int row);

    void paint (juce::Graphics& g) override;

    // The alpha (0..255) of row i of n at row offset o.
    static int rowAlpha (int i, int n, int o);

    SpectrumAnalyzer analyser { 44100.0f };
    std::vector<juce::Path> paths;
    float currentSampleRate = 44100.0f;
    std::vector<std::unique_ptr<SpectrumResult>> spectra;
    int rowOffset = 0;
    std::vector<int> startX, leftX, rightX, baseY;
    std::vector<float> minima;
    // Set by setImpulseResponse: the hop and the window starts it used.
    int lastHop = 0;
};
