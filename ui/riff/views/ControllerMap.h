#pragma once

#include "ui/kit/KSViewport.h"
#include "ui/riff/views/NoteEditToolManager.h"
#include "ui/riff/views/NoteShapeCache.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// The controller lane under the note maps: up to five lanes of the riff drawn
// over each other (controller and bend curves through control points, and
// the note-velocity stems), of which the current slot's lane is edited by
// drawing, double-clicks, point and handle drags, erasing, the lasso and the
// wheel. Every change is a named transaction on the edit manager. A point
// move keeps its source points in the lane, hidden here, until the drop, so
// an abandoned drag loses nothing. Message thread only.
class ControllerMap : public KSViewPortContentComponent, public RiffHorizontalComponent, public DragToSelectFeature
{
public:
    static constexpr juce::uint32 slotColours[6] { 0xffecb000, 0xff00b0ec, 0xff38ec00, 0xffec0038, 0xff00ecb0, 0xffffffff };
    static constexpr int margin = 6;
    static constexpr float pointTolerance = 8.0f, handleTolerance = 8.0f, minimumHandleSegment = 25.0f,
                           velocityTolerance = 5.0f, labelSpacing = 30.0f;

    // The draw tool's stroke: one sample per grid step with snap on, else one
    // per pixel column (a function of x), thinned at the drop.
    class LaneCache
    {
    public:
        using TickValue = std::pair<int, float>;
        explicit LaneCache (KSRiffer* riffer);

        void addStrokePoint (juce::Point<int> position, juce::Point<int> previous);
        void thinStroke();
        // The slope angle of each segment between neighbouring points: a
        // vertical one is +-pi/2, two points in one place give 0.
        std::vector<float> segmentAngles() const;
        const std::vector<juce::Point<float>>& getPoints();
        void clear();

        KSRiffer* riffer;
        bool snapToGrid = false;
        std::vector<juce::Point<float>> strokePixels;
        std::vector<TickValue> strokeTicks;
        std::function<TickValue (juce::Point<float>)> toTickValue;
        std::function<juce::Point<float> (TickValue)> toPixel;
    };

    ControllerMap (KSRiffer* riffer, float* pxPerTick, float* zoom, float* minZoom, int* currentLaneIndex, int* currentLaneNumber,
                   bool* mapClicked, juce::Component* ruler, SortedSelectedElements* selection);
    ~ControllerMap() override;

    //==============================================================================
    // Geometry: whole value units, always inside the lane's range.
    int valueToY (int laneNumber, float value) const;
    float yToValue (int laneNumber, int y) const;
    // The lane's range (0..127 where the lane is unknown).
    juce::Range<float> rangeOf (int laneNumber) const;
    MidiController* laneObject (int laneNumber) const;

    void setTool (int toolId) { toolManager->setTool (toolId); }
    void refreshHover();
    void clearHover();
    int getCurrentLane() const noexcept;
    int getCurrentSlot() const noexcept { return currentLaneIndex != nullptr ? *currentLaneIndex : -1; }
    CCEditToolManager* getToolManager() noexcept { return toolManager.get(); }
    const std::vector<ControlPointPtr>& getSelectedPoints (int laneNumber) const;
    bool hasSelectedPoints() const;
    KSRiffElementBase* findVelocityEntryAt (int x, int y) const;
    void repaintNoteMap();
    void panTo (int distance);

    void nudgeSelectedValues (float wheelDelta);
    void quantizeSelectedPoints();
    void deleteSelectedPoints();
    void commitPointDrag();
    // Drops a point drag without touching the riff (the sources stay).
    void cancelPointDrag();
    bool isPointDragging() const noexcept { return ! draggedPoints.empty(); }
    bool isHidden (const ControlPoint* p) const { return hiddenPoints.count (p) != 0; }

    // The presets over the current controller or bend lane (none for velocity).
    enum Preset { hold = 0, mod1, mod2, exp1, bend, release, bendRelease, numPresets };
    static const char* presetName (int preset);
    void applyPresetToRange (int preset, RiffTickRange range);
    void applyPresetToRanges (int preset, const std::vector<RiffTickRange>& ranges);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void selectInLasso() override;
    void muteInLasso() override {}

    // The viewer's repaints after velocity edits, and its value commands.
    std::function<void()> onRepaintNoteMap, onVelocityEdited;
    std::function<void (int)> onChangeNoteVelocity;
    std::function<void (float)> onChangeLaneValue;

    // Hover and drag state (read by tests and the viewer).
    bool copyDrag = false, dragging = false, middleDown = false, overPoint = false, overHandle = false;
    ControlPointPtr hoverHandle;
    KSRiffElementBase* hoverEntry = nullptr;
    int grabbedIndex = 0;
    float cursorScale = 1.0f;
    juce::Point<int> mouseDownPos, mouseDownViewOffset, lastStrokePos { -1, -1 };
    CurvePosition handleDragStart, dragAnchor;
    std::vector<ControlPointPtr> draggedPoints;
    std::vector<CurvePosition> dragOrigins;
    std::pair<int, int> selectionTickRange { -1, -1 };
    LaneCache& getLaneCache() { return *laneCache; }
    struct VelocityLabel
    {
        juce::String text;
        juce::Rectangle<float> box;
        bool hovered = false;
    };
    // The velocity labels the last paint drew (a test reads them).
    const std::vector<VelocityLabel>& getVelocityLabels() const noexcept { return velocityLabels; }
    // Of labels wanted at these boxes (text width already applied), the ones
    // drawn: hovered first, then in order, each 6 px clear of those drawn.
    static std::vector<VelocityLabel> fitVelocityLabels (std::vector<VelocityLabel> wanted);

private:
    struct VisibleRange
    {
        int leftPx = 0, rightPx = 0, viewLeft = 0, viewRight = 0, firstTick = 0, endTick = 0;
    };
    VisibleRange visibleRange() const;
    void paintLane (juce::Graphics& g, int slot, const VisibleRange& v);
    // The current lane while a stroke or a point drag replaces the points it spans; false when none does.
    bool paintGestureLane (juce::Graphics& g, int slot, const VisibleRange& v, const std::vector<ControlPointPtr>& points);
    void paintVelocityLane (juce::Graphics& g, const VisibleRange& v);
    void paintVelocityEntry (juce::Graphics& g, const KSRiffElementBase& e, const VisibleRange& v);
    void paintPointMarker (juce::Graphics& g, int slot, float x, float y, bool handleStyle, bool selected) const;
    static void drawMarker (juce::Graphics& g, int slot, float x, float y, bool handleStyle, bool selected, bool current);
    void paintValueLabel (juce::Graphics& g, const ControlPoint& p) const;
    // The velocity labels a paint collected, hovered first: each whole, at
    // its text's width, and none over another.
    void paintVelocityLabels (juce::Graphics& g);
    struct LaneOutline;
    class LaneCoverage;
    void addSegment (LaneOutline& path, const ControlPoint& p, const ControlPoint& n, int laneNumber) const;
    // The line's stroke, then the translucent area between it and zeroY.
    void drawOutline (juce::Graphics& g, const LaneOutline& path, float zeroY, juce::Colour stroke, float thickness,
                      bool current, int slot);
    const juce::Image& markerPicture (juce::Image& cache, const std::function<void (juce::Graphics&)>& draw) const;
    void drawPicture (juce::Graphics& g, const juce::Image& picture, int x, int y) const;
    juce::Point<float> pixelOf (int laneNumber, int tick, float value) const;

    std::vector<ControlPointPtr> visiblePoints (int laneNumber) const;
    juce::String laneTitle() const;
    // The press's steps: on the velocity lane, or on a controller or bend lane.
    void velocityLaneDown();
    void selectVelocityEntryOnPress();
    void setEntrySelected (KSRiffElementBase* entry, bool select, bool clearFirst);
    void pointLaneDown (const juce::MouseEvent& e, int lane);
    void erasePointOnPress (int lane, const ControlPointPtr& hovered);
    void beginStroke();
    void doubleClickOnLane (int lane, const ControlPointPtr& hovered);
    void beginPointOrHandleDrag (int lane, const ControlPointPtr& hovered);
    void velocityErase (int x);
    void velocityRampStep (const juce::MouseEvent& e);
    void velocityDragStep (const juce::MouseEvent& e);
    void strokeStep (juce::Point<int> p);
    void pointDragStep (const juce::MouseEvent& e);
    void handleDragStep (const juce::MouseEvent& e);
    void beginPointDrag (int dTick, float dValue);
    // Ends a point drag's state and hands back its source points.
    std::vector<ControlPointPtr> takeDraggedPoints();
    void moveDraggedPoints (int dTick, float dValue);
    void addPointAt (juce::Point<int> p);
    void selectPoint (const ControlPointPtr& p);
    void lassoStep (juce::Point<int> p);
    void autoScroll (const juce::MouseEvent& e);
    void writePreset (int preset, int lane, RiffTickRange range);
    KSRiffEditManager& edit() const;
    KSRiff& riff() const;

    juce::Component* ruler;
    int* currentLaneIndex;
    int* currentLaneNumber;
    bool* mapClicked;
    SortedSelectedElements* selection;
    std::unique_ptr<LaneCache> laneCache;
    std::unique_ptr<CCEditToolManager> toolManager;
    std::set<const ControlPoint*> hiddenPoints;
    std::vector<int> dragStartNoteVelocities, dragStartStrumVelocities;
    float velocityDragTick = 0.0f;
    int velocityDragValue = 0;
    std::pair<int, int> riffPixelRange { 10, 10 };
    bool downOverPoint = false;
    juce::Font labelFont;
    std::vector<VelocityLabel> velocityLabels;
    static constexpr int markerRadius = 5;
    mutable std::array<std::array<juce::Image, 4>, 5> markerImages;
    // Velocity markers by velocity, lane active and selected style, drawn once each.
    mutable std::array<juce::Image, 512> velocityMarkers;
    // The device scale the marker pictures are drawn at: the context's where
    // it is whole, else 1.
    mutable int pictureScale = 1;
    // While a paint composes the lanes on whole device pixels: the strip they
    // go into (stripScale > 0), over the map area stripArea.
    mutable NoteRowStrip laneStrip;
    std::unique_ptr<LaneCoverage> coverage;
    int stripScale = 0;
    juce::Rectangle<int> stripArea;
};
