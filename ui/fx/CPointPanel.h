#pragma once

#include "ui/kit/KSSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class KFGParameterList;
class KSCompV1;
class KSPluginExtAPI;

// The compressor's parameter rows, shared by its editor and the curve panel.
namespace KSCompParameters
{
    constexpr int effectsOn = 47, compressorOn = 48, attack = 49, release = 50, softKnee = 51, threshold = 52,
                  ratio = 53, rmsDetection = 54, autoGain = 55, autoRelease = 56, makeup = 57;
}

// The curve panel's geometry: a square graph of side c = panel height -
// handle size, input level to the right, output level upwards, 0 dB at the
// top right (x = c + half handle, y = half handle).
namespace CPointGeometry
{
    constexpr int panelWidth = 894, panelHeight = 228;
    constexpr int handleSize = 19, halfHandle = handleSize / 2;
    constexpr double maximumRatio = 8.0;
    constexpr float thresholdLowest = -59.9f;
    // Below this threshold a ratio drag has no defined ratio (0/0 at 0 dB).
    constexpr double ratioDragThresholdLimit = -0.05;

    // Level (x, y) in dB -> pixel, for a curve whose lowest level is `lowest` (negative).
    juce::AffineTransform levelToPixel (float lowest);
    juce::AffineTransform pixelToLevel (float lowest);

    // The output level of a pixel row.
    double levelOfRow (int y, float lowest);
    // The ratio that puts the ratio handle on row y for threshold t: nothing
    // for a row below the threshold handle's (`thresholdRow`), above 0 dB,
    // or while t has no ratio; at or above the threshold's level the most.
    std::optional<double> ratioForRow (int y, double t, int thresholdRow, float lowest);
    // The threshold a row sets: nothing outside -59.9..0 dB.
    std::optional<double> thresholdForRow (int y, float lowest);
}

// The compressor's static transfer curve with draggable threshold and
// ratio handles and a dashed guide across the panel at each. Parameters are
// read from the list and written through the plug-in with no sender, so
// every control of the two rows follows. Message thread only.
class CPointPanel : public juce::Component
{
public:
    struct CurvePath
    {
        juce::Colour colour { 0xff00b0ee };
        juce::Path path;
    };

    CPointPanel (KSPluginExtAPI* plugin, KFGParameterList* parameterList);
    ~CPointPanel() override;

    void refreshCurve();
    void refreshThreshold();
    void refreshRatio();

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Point<int> getThresholdHandle() const noexcept { return thresholdPosition; }
    juce::Point<int> getRatioHandle() const noexcept { return ratioPosition; }
    int getDragIndex() const noexcept { return dragIndex; }
    const juce::Path& getCurvePath() const noexcept { return curve.path; }
    KSTransparentComponent& getThresholdCarrier() noexcept { return thresholdCarrier; }
    KSTransparentComponent& getRatioCarrier() noexcept { return ratioCarrier; }

private:
    void dragThreshold (int y);
    void dragRatio (int y);
    void placeCarrier (KSTransparentComponent& carrier, juce::Point<int> centre, const juce::String& tip);
    juce::Point<int> toPixel (double x, double y) const;
    void drawGuide (juce::Graphics& g, int y, juce::Colour colour) const;

    KSPluginExtAPI* plugin;
    KFGParameterList* parameterList;
    KSCompV1* compressor;
    CurvePath curve;
    float lowestLevel;
    juce::AffineTransform levelToPixel, pixelToLevel;
    KSImagePair thresholdHandle, ratioHandle;
    KSTransparentComponent thresholdCarrier { CPointGeometry::handleSize, CPointGeometry::handleSize };
    KSTransparentComponent ratioCarrier { CPointGeometry::handleSize, CPointGeometry::handleSize };
    int dragIndex = -1;
    double threshold = 0.0, ratio = 1.0, ratioLevel = 0.0;
    juce::Point<int> thresholdPosition, ratioPosition;
};
