#pragma once

#include "ui/kit/KSStarsV4.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class KSPluginExtAPI;
class KFGParameterList;
class KSDelayV1;

// The semicircular grid of the delay taps: ring = time in slaps - 1, angle =
// pan (far left -100, top 0, far right +100). Positions are the top-left
// corners of the points, in panel coordinates. Pure arithmetic.
struct TapGrid
{
    static constexpr int ringCount = 8;
    static constexpr std::array<int, ringCount> radii { 24, 49, 74, 100, 125, 150, 175, 200 };
    static constexpr float ringSpacing = 25.0f;

    explicit TapGrid (int halfSize = 9);

    juce::Point<int> positionFor (int ring, float pan) const;
    // A position below the grid is refused (false, nothing changes); else the
    // position snaps onto the nearest ring at its angle, never below the
    // centre line, and ring and pan are set.
    bool snap (juce::Point<int>& position, int& ring, float& pan) const;

    int width, height;
    float centreX, centreY;
};

// One tap's point on the panel.
struct TapPoint
{
    int tap = 0;
    std::shared_ptr<FXRoundPoint> point;
    int ring = 0;
    float pan = 0.0f;
    juce::Point<int> position;
};

// The delay's taps as coloured points on the grid: hover selects, a drag
// sets time and pan, a double click on an empty place adds a tap. Only
// activated taps have a visible point. Change messages tell the delay
// editor of a new selection or a moved selected tap. Message thread only.
class PointsPanel : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr int panelWidth = 420, panelHeight = 219;
    static constexpr int autoRepeatMs = 200;

    PointsPanel (KSPluginExtAPI* processor, KFGParameterList* parameterList);
    ~PointsPanel() override;

    void createPoints();
    // "L" or "R" (pan above 0) and the tap number; empty without a tap.
    juce::String getPointName (int tap) const;
    void selectLastActiveTap();
    void refreshPoint (int tap);
    // Activates the lowest free tap at (ring, pan); -1 when all six are taken.
    int addTap (int ring, float pan);

    int getSelectedTap() const noexcept { return selectedTap; }
    bool isTapActive (int tap) const;
    const TapPoint& getTapPoint (int tap) const { return points[(size_t) tap]; }
    const TapGrid& getGrid() const noexcept { return grid; }
    int getHalfSize() const noexcept { return halfSize; }
    bool isDragging() const noexcept { return dragging; }

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    int hitTap (juce::Point<int> p) const;
    void select (int tap);
    void writeParameter (int index, float value);

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    KSDelayV1* delay = nullptr;
    std::vector<juce::Image> images;
    std::vector<TapPoint> points;
    int selectedTap = -1;
    int pointSize = 19, halfSize = 9;
    bool dragging = false;
    // The tap the press grabbed: its gestures are the ones the release closes.
    int dragTap = -1;
    juce::Point<int> lastDragOffset;
    TapGrid grid;
};
