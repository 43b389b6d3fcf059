#pragma once

#include "ui/kit/KSSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <utility>
#include <vector>

class KFGParameterList;
class KSEditorServices;
class KSEQEditorView;
class KSPluginExtAPI;
class KSAutomationControl;

// The EQ editor's parameter rows: a band b uses base + b.
namespace EQParams
{
    constexpr int fxOn = 47, eqOn = 60, makeupGain = 61;
    constexpr int type = 62, frequency = 70, q = 78, gain = 86, order = 94, activated = 102, enabled = 110,
                  upperFrequency = 118;
    constexpr int first = 62, last = 125;
    constexpr int numBands = 8;

    inline bool isCut (int t) { return t == 0 || t == 4; }
    inline bool isGainType (int t) { return t >= 1 && t <= 3; }
}

// The curve panel's arithmetic: the log-frequency and gain axes of the
// 1050 x 228 panel, paths, and the drag rules. Pure, so tables test it.
namespace EQCurveGeometry
{
    constexpr int width = 1050, height = 228;
    constexpr int pointSize = 19, radius = pointSize / 2;
    constexpr int curvePoints = 500;

    struct Axes
    {
        double scaleX, offsetX, scaleY, offsetY;
        int y0;

        double frequencyAt (double x) const;       // 10^(x scaleX + offsetX)
        double pixelOfFrequency (double f) const;  // (log10 f - offsetX) / scaleX + 1
        double gainAt (double y) const;            // y scaleY + offsetY
        double pixelOfGain (double dB) const;      // (dB - offsetY) / scaleY
    };
    Axes makeAxes (int w = width, int h = height, int r = radius);

    // Index of the display frequency nearest to f among `hz` (500 values from
    // 20 Hz to 20 kHz in equal log steps): the grid step, then the nearer of
    // k and k + 1 (k + 1 only exists below the last index).
    int nearestCurveIndex (double f, const std::vector<float>& hz);

    // The runs of the open form: [first, last] index pairs of consecutive
    // points whose y lies from r - 0.5 to h - r + 0.5; each run is a sub-path.
    std::vector<std::pair<int, int>> openRuns (const std::vector<float>& ys, int h = height, int r = radius);
    juce::Path openPath (const std::vector<float>& xs, const std::vector<float>& ys, int h = height, int r = radius);
    juce::Path fillPath (const std::vector<float>& xs, const std::vector<float>& ys, int y0, int w = width,
                         int h = height, int r = radius);

    // Ctrl drag: Q on the scale ((Q - 0.1) / 39.9)^0.1, one hundredth per pixel up.
    double ctrlDragQ (double startQ, int dy);
    // Shift drag of a gain band: 0.36 dB per pixel up, within -18..18.
    double shiftDragGain (double startGain, int dy);

    // A band-pass dragged to centre c (log10 Hz) with half width h keeps its
    // width at the ends of the axis; x is the point's new column, or -1 when
    // the mouse column stands.
    struct BandPassEdges
    {
        double lower, upper;
        int x;
    };
    BandPassEdges bandPassEdges (double c, double h, const Axes& axes);
}

// The grid behind the curve: 28 vertical lines from 20 Hz to 20 kHz.
class FrequencyLines : public juce::Component
{
public:
    static constexpr int gridWidth = 1032, gridHeight = 211;
    static const std::array<int, 28> frequencies;

    FrequencyLines();
    void paint (juce::Graphics&) override;

    static float columnOf (int hz);

private:
    std::vector<juce::Path> lines;
};

// The response curve: one curve and one draggable point per activated band,
// the summed response as a line and an area, the span of a soloed band.
// Hovering selects a band, dragging moves it, a double click adds one. It
// writes through the EQ editor's control (its parent's, found by type) so
// the editor does not hear its own writes. Message thread only.
class EQControlPanel : public juce::Component, public juce::ChangeBroadcaster, public juce::ChangeListener
{
public:
    // The equaliser view may stand alone (services null: nothing is written).
    EQControlPanel (KSEditorServices* services, KSEQEditorView* equaliser, bool unbound);
    ~EQControlPanel() override;

    struct EQPoint
    {
        int band = 0;
        KSImagePair image;
        std::vector<float> curve;
        std::vector<float> ys;
        juce::Path path;
        int x = 0, y = 0;
    };

    int getSelectedBand() const { return selectedBand; }
    void setSelectedBand (int band);
    void refreshPoint (int band);
    void refreshBandCurve (int band);
    void refreshSumCurve();
    void updateSoloSpan (int band);
    void selectLastActiveBand();
    // The lowest free band as a low cut (at most 100 Hz, none yet) or a peak; -1 when all are taken.
    int addBand (float frequency, float gain, float q);

    const EQPoint& getPoint (int band) const { return points[(size_t) band]; }
    const EQCurveGeometry::Axes& getAxes() const { return axes; }
    juce::Rectangle<int> getSoloSpan() const { return soloSpan; }
    const juce::Path& getSumLine() const { return sumLine; }
    bool isDragging() const { return dragging; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    // The equaliser's sample rate changed: new display frequencies, all curves again.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    // The band under a point; the component's own hitTest stays as it is.
    using juce::Component::hitTest;
    int hitTest (juce::Point<int> p) const;
    int param (int base, int band) const { return unbound ? -1 : base + band; }
    void write (int index, float value);
    KSAutomationControl* sender() const;
    bool isActivated (int band) const;
    void fetchDisplayFrequencies();
    void select (int band);

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    KSEQEditorView* equaliser;
    bool unbound;
    std::array<EQPoint, EQParams::numBands> points;
    std::vector<float> angles, displayHz, columns;
    EQCurveGeometry::Axes axes;
    int selectedBand = -1;
    bool dragging = false;
    std::vector<float> sumCurve;
    juce::Path sumLine, sumFill;
    juce::Rectangle<int> soloSpan;
    double dragStartQ = 1.0, dragStartGain = 0.0, bandPassHalfWidth = 0.0;
    juce::Point<int> pressPosition, lastOffset { -100000, -100000 };
    // The gestures the press opened, closed exactly at the release.
    std::vector<int> openGestures;
};
