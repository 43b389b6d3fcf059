/*
 * Plays mouse gestures on the controller lane of an open viewer and checks what they leave behind:
 * the points or velocities in the riff, the name and number of undo steps, the panes' state and
 * the painted pixels. A tick and value become a map pixel through at(), drag() plays the press,
 * two moves and release there, and points() reads the lane back for comparison. Points that a test
 * sets up go straight into the lane, outside the history, so an undo takes back the gesture alone.
 * Tests with several cases call resetLanes() between them, and choose their tool after it because
 * it puts the tool back.
 */
#include "riffer/KSRiffEditManager.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/ControllerLanePanes.h"
#include "ui/riff/views/ControllerMap.h"

#include <cmath>
#include <vector>

// The controller lane in the viewer on a real riffer (16 bars, grid 120):
// shown, 160 px high, slots Bend, 1.Mod, Velocity, 64.Hold, 7.Volume, the
// 1.Mod slot current unless a test says otherwise.
class ControllerLaneTest : public RiffViewFixture
{
protected:
    using Points = std::vector<std::pair<int, float>>;

    // The flags and the slot are set before the viewer opens; controllerLanesChanged() then brings
    // the lane display in line with them.
    ControllerLaneTest()
    {
        showCC = true;
        showTopPane = false; // room for the lane under the note area
        currentLaneIndex = 1;
        openViewer();
        viewer->controllerLanesChanged();
    }

    // Open popup menus are kept globally by JUCE, not by the viewer, so one left behind by a test
    // would still be there in the next.
    ~ControllerLaneTest() override { juce::PopupMenu::dismissAllActiveMenus(); }

    ControllerMap& cc() { return *viewer->getControllerMap(); }
    KSRiff& riff() { return riffer->getRiff(); }
    KSRiffEditManager& edit() { return *riffer->getEditManager(); }
    MidiController& lane (int n) { return *riff().getController (n); }

    // The index is written first and announced second, so the viewer finds the new slot when it
    // updates. Slots are positions in the pane, not lane numbers: slot 1 shows lane 2, slot 2
    // shows lane -1.
    void setSlot (int slot)
    {
        currentLaneIndex = slot;
        viewer->controllerLanesChanged();
    }

    // Inserts into the lane without a transaction, so undoing a later gesture returns to this
    // point instead of removing it. The returned pointer is the object held by the lane, which
    // lets a test watch its tick and value change.
    ControlPointPtr addPoint (int laneNumber, int tick, float value, int curve = ControlPoint::stair)
    {
        auto p = riffer->makeControlPoint (laneNumber, tick, value, curve);
        lane (laneNumber).insertPoint (p);
        return p;
    }

    // Copies ticks and values out, so the result stays as a snapshot while the lane changes.
    // Comparisons between snapshots are exact, for the floats too, and also cover the order of the
    // points.
    Points points (int laneNumber)
    {
        Points out;
        for (const auto& p : lane (laneNumber).points)
            out.push_back ({ p->tick, p->value });
        return out;
    }

    // The result is in the map's own coordinates, with tick 0 at x = 10. It depends on the current
    // zoom and lane height, so it has to be computed after any change of size.
    juce::Point<float> at (int laneNumber, float tick, float value)
    {
        return { tick * viewer->pxPerTick + 10.0f, (float) cc().valueToY (laneNumber, value) };
    }

    // Comparing this count before and after a gesture shows whether it was recorded, which the
    // lane's contents alone can't tell for a gesture that changes nothing.
    int steps() { return edit().getNumTransactions(); }

    // The selection is emptied before the points go, so it doesn't keep points that are in no lane
    // any more. Clearing the history stops an undo in one case from reaching back into the case
    // before.
    void resetLanes()
    {
        viewer->getSelection().clear();
        for (int n = 0; n < RiffLimits::numControllerLanes; ++n)
            lane (n).clearPoints();
        edit().clearHistoryAfterLoad();
        viewer->setEditTool (0);
        riffer->snapToGrid = true;
    }

    // A press on the lane pane's empty corner, so that the next press on the
    // map never counts as a double-click of the one before.
    void breakClickChain()
    {
        auto& pane = viewer->getControllerLeftPane();
        KSGuiHarness::mouseDown (pane, { 2.0f, (float) pane.getHeight() - 2.0f });
        KSGuiHarness::mouseUp (pane, { 2.0f, (float) pane.getHeight() - 2.0f });
    }

    // The move goes through the halfway point, so the map sees two drag events. The callback runs
    // after the second one with the button still down, which is where tests look at a drag in
    // progress or interrupt it.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, const std::function<void()>& midway = {})
    {
        breakClickChain();
        // The viewer is told of the modifiers separately from the mouse events that carry them,
        // and told again after the release so that they don't stay in force for the next gesture.
        viewer->modifierKeysChanged (mods);
        KSGuiHarness::mouseMove (cc(), from, mods);
        KSGuiHarness::mouseDown (cc(), from, mods);
        KSGuiHarness::mouseDrag (cc(), (from + to) * 0.5f, mods);
        KSGuiHarness::mouseDrag (cc(), to, mods);
        if (midway)
            midway();
        // The callback may have closed the editor. cc() goes through the viewer, so without this
        // check the release would dereference a null pointer.
        if (viewer != nullptr)
        {
            KSGuiHarness::mouseUp (cc(), to, mods);
            viewer->modifierKeysChanged ({});
        }
    }

};

//==============================================================================
// Geometry and hover

TEST_F (ControllerLaneTest, ValuesAndPixelsStayInsideEveryLaneAtEveryHeight)
{
    struct Case
    {
        int lane;
        float min, max;
    };
    for (const auto& c : { Case { -1, 0, 127 }, Case { 0, -100, 100 }, Case { 2, 0, 127 }, Case { 128, 0, 127 } })
        for (const int height : { 160, 97, 300 })
        {
            cc().setSize (cc().getWidth(), height);
            // Six pixels stay free above and below the range: a height of 160 leaves 148 px for
            // the values, 97 leaves 85 and 300 leaves 288.
            const int h = height - 12;
            EXPECT_EQ (cc().valueToY (c.lane, c.max), 6) << c.lane;
            EXPECT_EQ (cc().valueToY (c.lane, c.min), h + 6) << c.lane;
            // The positions far outside, and those inside the margins, must clamp to the lane's
            // limits, since a drag can carry the pointer beyond the map.
            for (int y : { -500, 0, 6, height / 2, height - 6, height, height + 500 })
            {
                const float v = cc().yToValue (c.lane, y);
                EXPECT_GE (v, c.min);
                EXPECT_LE (v, c.max);
                EXPECT_EQ (v, std::round (v)) << "whole units";
            }
            // A value survives the round trip to within one pixel's worth, the ends exactly.
            for (float v : { c.min, c.max })
                EXPECT_EQ (cc().yToValue (c.lane, cc().valueToY (c.lane, v)), v) << c.lane << " " << height;
            // One pixel is worth (max - min) / h units, and rounding to whole units adds up to a
            // half. For the bend lane at height 97 that allows 200 / 85 + 0.5, about 2.9 units;
            // for lane 2 at 160 about 1.4.
            const float mid = std::round ((c.min + c.max) * 0.5f);
            EXPECT_NEAR (cc().yToValue (c.lane, cc().valueToY (c.lane, mid)), mid, (c.max - c.min) / (float) h + 0.5f);
        }
    // Back at 160 px, the bend range of -100 to 100 puts zero halfway down the 148 px, at 6 + 74 =
    // 80.
    cc().setSize (cc().getWidth(), 160);
    EXPECT_EQ (cc().valueToY (0, 0.0f), 6 + 148 / 2); // bend's zero is its middle
}

TEST_F (ControllerLaneTest, HoverFindsPointsBelowEightPixelsAndHandlesOnLongSegments)
{
    // Vertical pixel distances depend on the lane's height, so the figures below hold for this
    // height.
    ASSERT_EQ (cc().getHeight(), 160);
    auto a = addPoint (2, 960, 20.0f), b = addPoint (2, 2880, 100.0f); // about 224 px apart
    auto c = addPoint (2, 3000, 97.0f);                                // 14 px after b
    const auto pa = at (2, 960.0f, 20.0f);
    struct Case
    {
        juce::Point<float> pointer;
        bool overPoint, overHandle;
    };
    // For a stair from 960 to 2880 at 20 the handle lies at tick 1920, still at value 20, far from
    // both points, so hovering it can't be mistaken for hovering a point.
    const auto handle = a->getCurveHandle();
    const auto ph = at (2, (float) handle.tick, handle.value);
    // Each limit is tested from both sides: a point is found at 7 px and not at 9, a handle still
    // at 8 px and not at 10.
    const Case cases[] {
        { pa.translated (7.0f, 0.0f), true, false },
        { pa.translated (9.0f, 0.0f), false, false },
        { ph, false, true },                      // the stair's midpoint at the first value
        { ph.translated (0.0f, 8.0f), false, true },
        { ph.translated (0.0f, 10.0f), false, false },
    };
    for (const auto& k : cases)
    {
        KSGuiHarness::mouseMove (cc(), k.pointer);
        EXPECT_EQ (cc().overPoint, k.overPoint) << k.pointer.toString();
        EXPECT_EQ (cc().overHandle, k.overHandle) << k.pointer.toString();
    }
    // b to c is too short for a handle.
    KSGuiHarness::mouseMove (cc(), at (2, 2940.0f, 100.0f));
    // The handle of a segment belongs to the point on its left, so b would be reported here if its
    // 14 px segment offered one.
    EXPECT_NE (cc().hoverHandle, b);
    (void) c;
}

//==============================================================================
// Gestures

TEST_F (ControllerLaneTest, DoubleClicksAddStairPointsAndResetValues)
{
    const auto p = at (2, 1000.0f, 64.0f);
    KSGuiHarness::mouseMove (cc(), p);
    KSGuiHarness::doubleClick (cc(), p);
    ASSERT_EQ (lane (2).points.size(), 1u);
    // Holding the pointer keeps this very point in view through the reset and the undo below.
    const auto added = lane (2).points.front();
    EXPECT_EQ (added->curveType, ControlPoint::stair);
    EXPECT_NEAR (added->value, 64.0f, 1.0f);
    EXPECT_EQ (lastHistoryName(), "Add 1.Mod CC");
    EXPECT_TRUE (added->selected);

    // On the only selected point: to 0, one step; again: nothing.
    const auto on = at (2, (float) added->tick, added->value);
    // The position comes from the point itself and not from the first click, because the point
    // need not lie exactly where the click was.
    KSGuiHarness::mouseMove (cc(), on);
    KSGuiHarness::doubleClick (cc(), on);
    EXPECT_EQ (added->value, 0.0f);
    EXPECT_EQ (lastHistoryName(), "Move 1.Mod CC Point");
    // The value is already 0, so the next double-click must add no step. The undo that follows
    // relies on this: it has to take back the reset to 0, not an empty step.
    const int before = steps();
    const auto zero = at (2, (float) added->tick, 0.0f);
    KSGuiHarness::mouseMove (cc(), zero);
    KSGuiHarness::doubleClick (cc(), zero);
    EXPECT_EQ (steps(), before);
    edit().undo();
    EXPECT_NEAR (added->value, 64.0f, 1.0f);
}

TEST_F (ControllerLaneTest, StrokesAreFunctionsOfXInGridAndFreeMode)
{
    viewer->setEditTool (NoteEditToolManager::draw);

    // One sample: a curve point.
    riffer->snapToGrid = false;
    // A press and release without a move is a stroke of one sample. It has a history name of its
    // own, distinct from that of a longer stroke and from that of a double-click.
    const auto one = at (2, 500.0f, 30.0f);
    KSGuiHarness::mouseMove (cc(), one);
    KSGuiHarness::mouseDown (cc(), one);
    KSGuiHarness::mouseUp (cc(), one);
    ASSERT_EQ (lane (2).points.size(), 1u);
    EXPECT_EQ (lane (2).points.front()->curveType, ControlPoint::curve);
    EXPECT_EQ (lastHistoryName(), "Add 1.Mod CC Point");

    // Grid mode: one point per grid step at its start, the last value drawn winning;
    // back over drawn columns redraws them.
    resetLanes();
    // Must follow resetLanes(), which sets the tool back to 0.
    viewer->setEditTool (NoteEditToolManager::draw);
    riffer->snapToGrid = true;
    // The stroke turns back from 1300 to 1150 and then runs forward again over the columns it has
    // already drawn. Samples count for the step they lie in: 1100 belongs to 960, 1300 to 1200,
    // and the last one, 1500, to 1440.
    const std::vector<std::pair<float, float>> path { { 960, 20 }, { 1100, 40 }, { 1300, 60 }, { 1150, 100 }, { 1500, 80 } };
    KSGuiHarness::mouseMove (cc(), at (2, path[0].first, path[0].second));
    KSGuiHarness::mouseDown (cc(), at (2, path[0].first, path[0].second));
    for (size_t i = 1; i < path.size(); ++i)
        KSGuiHarness::mouseDrag (cc(), at (2, path[i].first, path[i].second));
    KSGuiHarness::mouseUp (cc(), at (2, path.back().first, path.back().second));
    EXPECT_EQ (lastHistoryName(), "Draw 1.Mod CC Curve");
    const auto drawn = points (2);
    ASSERT_GE (drawn.size(), 3u);
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        EXPECT_EQ (drawn[i].first % 120, 0) << i;
        // Strictly rising ticks show that the way back and forth left no second point in any
        // column.
        if (i > 0)
        {
            EXPECT_GT (drawn[i].first, drawn[i - 1].first);
        }
    }
    EXPECT_EQ (drawn.front().first, 960);
    EXPECT_EQ (drawn.back().first, 1440);

    // Free mode: thinned to the turns, the ends always kept; existing points
    // between the stroke's ends are replaced.
    resetLanes();
    // The stroke will run from 2000 to 8000, so the point at 3000 lies under it and the one at
    // 9000 beyond it.
    viewer->setEditTool (NoteEditToolManager::draw);
    riffer->snapToGrid = false;
    addPoint (2, 3000, 10.0f);
    addPoint (2, 9000, 10.0f);
    KSGuiHarness::mouseMove (cc(), at (2, 2000.0f, 20.0f));
    KSGuiHarness::mouseDown (cc(), at (2, 2000.0f, 20.0f));
    // Sixty samples over twelve radians of a sine give four turns, with values between 14 and 114
    // that stay clear of the lane's limits. A thinned stroke needs far fewer points than samples.
    for (int k = 1; k <= 60; ++k)
    {
        const float t = 2000.0f + 100.0f * (float) k;
        KSGuiHarness::mouseDrag (cc(), at (2, t, 64.0f + 50.0f * std::sin ((float) k * 0.2f)));
    }
    KSGuiHarness::mouseUp (cc(), at (2, 8000.0f, 64.0f));
    const auto free = points (2);
    EXPECT_EQ (free.back().first, 9000); // outside the stroke: kept
    EXPECT_GE (free.size(), 4u);
    EXPECT_LT (free.size(), 30u); // thinned
    // Equal neighbouring ticks are allowed here, unlike in grid mode.
    for (size_t i = 1; i < free.size(); ++i)
        EXPECT_GE (free[i].first, free[i - 1].first);
    // One undo removes the stroke and also brings back the point at 3000 that it replaced, so both
    // belong to the same step.
    edit().undo();
    EXPECT_EQ (points (2), (Points { { 3000, 10.0f }, { 9000, 10.0f } }));
}

TEST_F (ControllerLaneTest, SinglePointDragsSnapAndStopAtTheirNeighbours)
{
    addPoint (2, 960, 20.0f);
    auto mid = addPoint (2, 1920, 50.0f);
    addPoint (2, 3840, 20.0f);
    // Only this point is selected, so the drag moves it alone and the points on either side act as
    // its limits.
    viewer->getSelection().addControllerPoints (2, { mid });
    // The pointer asks for tick 2250, which is 18.75 grid steps, so the point snaps to step 19, at
    // 2280. The value passes through a pixel row and is therefore compared with a tolerance.
    drag (at (2, 1920.0f, 50.0f), at (2, 2250.0f, 70.0f));
    EXPECT_EQ (mid->tick, 2280); // nearest grid step
    EXPECT_NEAR (mid->value, 70.0f, 1.0f);
    EXPECT_EQ (lastHistoryName(), "Move 1.Mod CC Point");
    // The second drag starts where the first one left the point, and aims far past the neighbour
    // at 3840.
    drag (at (2, (float) mid->tick, mid->value), at (2, 6000.0f, mid->value));
    EXPECT_EQ (mid->tick, 3840); // at, not past, the next point
    // Each drag is a step of its own, so it takes two undos to get back to 1920.
    edit().undo();
    edit().undo();
    EXPECT_EQ (mid->tick, 1920);
}

TEST_F (ControllerLaneTest, GroupMovesKeepTheSourcesUntilTheDropAndCopiesLeaveThem)
{
    const Points start { { 960, 20.0f }, { 1920, 50.0f }, { 3840, 30.0f } };
    struct Case
    {
        const char* what;
        int tool;
        Points after;
        const char* history;
    };
    // Both cases shift the points at 960 and 1920 by 960 ticks. When moving, the first lands where
    // the second has just left. When copying, the source at 960 stays, but the copy landing on
    // 1920 replaces the source there, so its value changes from 50 to 20. The unselected point at
    // 3840 stays in both.
    const Case cases[] {
        { "move", 0, { { 1920, 20.0f }, { 2880, 50.0f }, { 3840, 30.0f } }, "Move 1.Mod CC Points" },
        { "copy-move", 5, { { 960, 20.0f }, { 1920, 20.0f }, { 2880, 50.0f }, { 3840, 30.0f } }, "Copy-Move 1.Mod CC Points" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        resetLanes();
        auto a = addPoint (2, 960, 20.0f), b = addPoint (2, 1920, 50.0f);
        addPoint (2, 3840, 30.0f);
        viewer->getSelection().addControllerPoints (2, { a, b });
        viewer->setEditTool (c.tool);
        // The moved points are only a preview until the release. If they were taken out of the
        // lane at the start of the drag, an interrupted drag would lose them.
        drag (at (2, 960.0f, 20.0f), at (2, 1920.0f, 20.0f), {}, [&] {
            // Mid-drag the lane still holds every source point.
            EXPECT_EQ (points (2), start);
            EXPECT_TRUE (cc().isPointDragging());
        });
        EXPECT_EQ (points (2), c.after);
        EXPECT_EQ (lastHistoryName(), c.history);
        // A single undo has to bring back the sources and also the point that a copy replaced.
        edit().undo();
        EXPECT_EQ (points (2), start);
    }
}

TEST_F (ControllerLaneTest, AbandonedPointDragsLoseNothing)
{
    const Points start { { 960, 20.0f }, { 1920, 50.0f } };
    const auto setUp = [&] {
        resetLanes();
        auto a = addPoint (2, 960, 20.0f), b = addPoint (2, 1920, 50.0f);
        viewer->getSelection().addControllerPoints (2, { a, b });
    };
    // An undo mid-drag.
    setUp();
    // This transaction exists to be undone during the drag. It is recorded before the press, so
    // the undo removes the point at 5000 and touches nothing of the unfinished move.
    edit().beginTransaction ("Other", true);
    edit().addCCPoint (2, riffer->makeControlPoint (2, 5000, 5.0f, 0));
    drag (at (2, 960.0f, 20.0f), at (2, 2400.0f, 20.0f), {}, [&] {
        edit().undo();
        viewer->syncSelectionAndRefresh();
    });
    // The release still arrives after the undo, but must drop nothing: neither the point at 5000
    // nor the points' shift towards 2400 may show in the lane.
    EXPECT_EQ (points (2), start);
    // The tool changed mid-drag: the drop happens then, with its record.
    setUp();
    // The change of tool ends the drag where the pointer is, 960 ticks on. The release that
    // follows must not move the points a second time, and the one undo below shows that a single
    // step was recorded.
    drag (at (2, 960.0f, 20.0f), at (2, 1920.0f, 20.0f), {}, [&] { viewer->setEditTool (NoteEditToolManager::draw); });
    EXPECT_EQ (points (2), (Points { { 1920, 20.0f }, { 2880, 50.0f } }));
    edit().undo();
    EXPECT_EQ (points (2), start);
    // The editor closed mid-drag.
    setUp();
    // This case has to come last, because at(), cc() and setUp() need the viewer it destroys.
    // points() reads from the riffer, which lives on.
    drag (at (2, 960.0f, 20.0f), at (2, 2400.0f, 20.0f), {}, [&] {
        host.reset();
        viewer.reset();
    });
    EXPECT_EQ (points (2), start);
}

TEST_F (ControllerLaneTest, HandleDragsClampToTheSegmentAndEraseAndLassoSelect)
{
    auto a = addPoint (2, 960, 20.0f), b = addPoint (2, 3840, 100.0f);
    const auto h = a->getCurveHandle();
    // The handle starts at tick 2400 and is pulled beyond the segment's end at 3840 and above its
    // higher value, 100. The proportion along the segment must stay between 0 and 1 and the
    // handle's value at or below 100, while the stair becomes a curve.
    drag (at (2, (float) h.tick, h.value), at (2, 9000.0f, 127.0f));
    EXPECT_EQ (a->curveType, ControlPoint::curve);
    EXPECT_EQ (lastHistoryName(), "Change 1.Mod CC Curve");
    EXPECT_GE (a->curvePointTickProp, 0.0f);
    EXPECT_LE (a->curvePointTickProp, 1.0f);
    EXPECT_LE (a->handleValue, 100.0f);
    EXPECT_FALSE (std::isnan (a->curvePointValueProp));

    // Lasso over both.
    viewer->getSelection().clear();
    // The lasso starts on empty ground near the top left. Its end lies 5 px below the row of value
    // 0, at y = 159, the last row inside the 160 px map.
    drag ({ 20.0f, 2.0f }, at (2, 5000.0f, 0.0f).translated (0.0f, 5.0f));
    EXPECT_EQ (viewer->getSelection().getControllerPoints (2).size(), 2u);

    // Erase a selected point: the whole selection goes.
    viewer->setEditTool (NoteEditToolManager::erase);
    // Both points are selected by the lasso above, so erasing one takes the other with it, and one
    // undo restores the two.
    const auto pb = at (2, 3840.0f, 100.0f);
    KSGuiHarness::mouseMove (cc(), pb);
    KSGuiHarness::mouseDown (cc(), pb);
    KSGuiHarness::mouseUp (cc(), pb);
    EXPECT_TRUE (lane (2).points.empty());
    edit().undo();
    ASSERT_EQ (lane (2).points.size(), 2u);
    // An unselected one goes alone.
    viewer->getSelection().clear();
    const auto pa = at (2, 960.0f, 20.0f);
    // One pixel off the centre is still within the reach of the point. With the selection empty,
    // the erase takes this point alone.
    KSGuiHarness::mouseMove (cc(), pa.translated (0.0f, 1.0f));
    KSGuiHarness::mouseDown (cc(), pa.translated (0.0f, 1.0f));
    KSGuiHarness::mouseUp (cc(), pa.translated (0.0f, 1.0f));
    EXPECT_EQ (lastHistoryName(), "Delete CC");
    EXPECT_EQ (lane (2).points.size(), 1u);
    (void) b;
}

TEST_F (ControllerLaneTest, WheelStepsStopAtTheLimits)
{
    // The first point is one unit below the limit, so one wheel step brings it there and the next
    // one can't move it.
    auto a = addPoint (2, 960, 126.0f), b = addPoint (2, 1920, 100.0f);
    viewer->getSelection().addControllerPoints (2, { a, b });
    auto& ccViewport = viewer->getViewport (RiffViewer::controllerViewportIndex);
    const auto over = ccViewport.getBounds().getCentre().toFloat();
    KSGuiHarness::mouseWheel (*viewer, over, 0.0f, 0.5f);
    EXPECT_EQ (a->value, 127.0f);
    EXPECT_EQ (b->value, 101.0f);
    // The selection moves as a group: once one point is at its limit the other doesn't go on to
    // 102, so the distance between them is kept.
    KSGuiHarness::mouseWheel (*viewer, over, 0.0f, 0.5f); // at the limit: ignored
    EXPECT_EQ (a->value, 127.0f);
    EXPECT_EQ (b->value, 101.0f);
    KSGuiHarness::mouseWheel (*viewer, over, 0.5f, 0.0f); // sideways only: nothing
    EXPECT_EQ (b->value, 101.0f);
    KSGuiHarness::mouseWheel (*viewer, over, 0.0f, -0.5f);
    EXPECT_EQ (a->value, 126.0f);
}

TEST_F (ControllerLaneTest, VelocityDragsAndRamps)
{
    setSlot (2); // the velocity lane
    auto n1 = addTone (2, 0, 960, 1200, 60), n2 = addTone (3, 0, 1920, 2100, 80), n3 = addTone (4, 0, 2880, 3000, 100);
    // The notes were added directly, without an edit that would update the velocity lane, so its
    // index is rebuilt here before the lane is used.
    riff().velocityLane.rebuildIndex (riff());
    viewer->getSelection().addNote (n1);
    viewer->getSelection().addNote (n2);
    // Drag n1's stem up by about 20 with Shift: steps of 10.
    const auto shift = juce::ModifierKeys::shiftModifier;
    // The pointer rises by 23 units, which Shift turns into a multiple of ten. Both notes start at
    // multiples of ten, so their remainders show the step, and the difference of 20 between them
    // must survive.
    drag (at (-1, 960.0f, 60.0f), at (-1, 960.0f, 83.0f), shift);
    EXPECT_EQ (n1->velocity % 10, 0);
    EXPECT_EQ (n2->velocity % 10, 0);
    EXPECT_EQ (n1->velocity - 60 + 80, n2->velocity);
    EXPECT_EQ (lastHistoryName(), "Change Note Velocity");
    edit().undo();
    EXPECT_EQ (n1->velocity, 60);

    // A ramp with the draw tool over all three, then a purely vertical one at n3.
    viewer->getSelection().clear();
    viewer->setEditTool (NoteEditToolManager::draw);
    // The ramp rises from 10 at tick 900 to 110 at tick 3000, so the notes at 960, 1920 and 2880
    // meet it near 13, 59 and 104. Nothing is selected, so the ramp acts on the notes it passes
    // over.
    drag (at (-1, 900.0f, 10.0f), at (-1, 3000.0f, 110.0f));
    EXPECT_LT (n1->velocity, n2->velocity);
    EXPECT_LT (n2->velocity, n3->velocity);
    // A ramp of no width has no slope to compute a value from. The note under it must take the
    // value at the pointer's last height, 20 px higher, about 47.
    const auto p = at (-1, 2880.0f, 30.0f);
    KSGuiHarness::mouseMove (cc(), p);
    KSGuiHarness::mouseDown (cc(), p);
    KSGuiHarness::mouseDrag (cc(), p.translated (0.0f, -20.0f));
    KSGuiHarness::mouseUp (cc(), p.translated (0.0f, -20.0f));
    EXPECT_NEAR (n3->velocity, (int) cc().yToValue (-1, (int) p.y - 20), 1);
}

// Selected 1/16 notes at the first zoom, some three-digit: every velocity
// label is whole and none lies over another; the hovered one always shows.
TEST_F (ControllerLaneTest, VelocityLabelsAreWholeAndApart)
{
    setSlot (2); // the velocity lane
    const int velocities[]{ 80, 80, 118, 80, 127, 127, 5, 100 };
    std::vector<std::shared_ptr<KSRiffToneNote>> notes;
    // The notes start 120 ticks apart, about 14 px at this zoom, which is too narrow for a
    // three-digit label, so some labels have to give way.
    for (int i = 0; i < 8; ++i)
        notes.push_back (addTone (i % 6, 0, 120 * i, 120 * i + 100, velocities[i]));
    // A chord: two notes at one tick with one velocity.
    notes.push_back (addTone (5, 2, 0, 100, 80));
    riff().velocityLane.rebuildIndex (riff());
    for (auto& n : notes)
        viewer->getSelection().addNote (n);
    // The pointer goes to the third note, at tick 240 with velocity 118, whose label must survive
    // the crowding.
    KSGuiHarness::mouseMove (cc(), at (-1, 240.0f, 118.0f));
    const auto image = KSGuiHarness::render (cc());
    keepPicture (image.getClippedImage ({ 0, 0, 200, cc().getHeight() }), "riffVelocityLabels");
    const auto& labels = cc().getVelocityLabels();
    ASSERT_FALSE (labels.empty());
    const auto font = KSFont ("DINPro", "Medium", 14.0f).toFont();
    bool hoveredShown = false, threeDigits = false;
    for (size_t i = 0; i < labels.size(); ++i)
    {
        // A box narrower than its text would cut off digits.
        EXPECT_GE (labels[i].box.getWidth(), font.getStringWidthFloat (labels[i].text)) << labels[i].text;
        // Widening one box by 5 px on each side before the test demands a gap as well as no
        // overlap.
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE (labels[i].box.expanded (5.0f, 0.0f).intersects (labels[j].box))
                << labels[i].text << " and " << labels[j].text;
        hoveredShown = hoveredShown || (labels[i].hovered && labels[i].text == "118");
        threeDigits = threeDigits || labels[i].text.length() == 3;
    }
    EXPECT_TRUE (hoveredShown);
    EXPECT_TRUE (threeDigits);

    // What is left out for another label: the hovered label first, then in order.
    using L = ControllerMap::VelocityLabel;
    // The hovered box covers 20 to 46 and is placed first. The first "80" ends at 12 and keeps its
    // distance from it, the second spans 10 to 28 and collides, and the "5" at 60 is clear. Three
    // remain, with the hovered one at the front.
    const auto drawn =
        ControllerMap::fitVelocityLabels ({ L{ "80", { 0, 0, 12, 16 } }, L{ "80", { 10, 0, 18, 16 } },
                                            L{ "118", { 20, 0, 26, 16 }, true }, L{ "5", { 60, 0, 10, 16 } } });
    ASSERT_EQ (drawn.size(), 3u);
    EXPECT_EQ (drawn[0].text, "118");
    EXPECT_EQ (drawn[1].box.getX(), 0.0f);
    EXPECT_EQ (drawn[2].text, "5");
}

//==============================================================================
// Presets

TEST_F (ControllerLaneTest, PresetsWriteTheirShapesAsOneStepInControllerAndBendLanes)
{
    for (const int laneNumber : { 2, 0 })
    {
        setSlot (laneNumber == 2 ? 1 : 0);
        // The top differs between the lanes, 127 for the controller and 100 for the bend, and the
        // presets have to scale to it.
        const float M = lane (laneNumber).maxValue;
        for (int preset = 0; preset < ControllerMap::numPresets; ++preset)
        {
            SCOPED_TRACE (juce::String (laneNumber) + " " + ControllerMap::presetName (preset));
            resetLanes();
            addPoint (laneNumber, 100, 5.0f);   // before: kept
            addPoint (laneNumber, 10000, 5.0f); // after: kept
            const int before = steps();
            cc().applyPresetToRange (preset, { 960, 1920 });
            EXPECT_EQ (steps(), before + 1);
            EXPECT_EQ (lastHistoryName(), juce::String ("Apply CC Preset - ") + ControllerMap::presetName (preset));
            const auto once = points (laneNumber);
            // Applying the preset again must first replace what it wrote, the points at both ends
            // of the range included, or they would pile up.
            cc().applyPresetToRange (preset, { 960, 1920 });
            EXPECT_EQ (points (laneNumber), once) << "a second time gives the same points";
            EXPECT_EQ (once.front(), (std::pair<int, float> { 100, 5.0f }));
            EXPECT_EQ (once.back(), (std::pair<int, float> { 10000, 5.0f }));
            float top = -1000.0f;
            // The lower bound is 0 for the bend lane too, although that lane goes down to -100:
            // the presets use only its upper half. Only the top is held against the lane's
            // maximum.
            for (const auto& [t, v] : once)
            {
                EXPECT_GE (v, 0.0f);
                top = std::max (top, v);
            }
            EXPECT_LE (top, M);
        }
        // Hold exactly.
        resetLanes();
        // Hold starts at 0, jumps to the top one tick later and falls back to 0 at the end of the
        // range, hence the point at 961.
        cc().applyPresetToRange (ControllerMap::hold, { 960, 1920 });
        EXPECT_EQ (points (laneNumber), (Points { { 960, 0.0f }, { 961, M }, { 1920, 0.0f } }));
    }

    // Short ranges collapse onto their start without a NaN anywhere.
    setSlot (1);
    // In ranges of 4 to 7 ticks several points of a shape can share a tick. A proportion taken
    // over such an empty segment would be 0 / 0, which is why the curve fields are checked along
    // with the value.
    for (int length = 4; length <= 7; ++length)
        for (int preset = 0; preset < ControllerMap::numPresets; ++preset)
        {
            resetLanes();
            cc().applyPresetToRange (preset, { 480, 480 + length });
            for (const auto& p : lane (2).points)
            {
                EXPECT_FALSE (std::isnan (p->value) || std::isnan (p->curvePointTickProp) || std::isnan (p->curvePointValueProp)
                              || std::isnan (p->handleValue))
                    << length << " " << preset;
            }
        }

    // Several ranges: one step; the velocity lane refuses.
    resetLanes();
    cc().applyPresetToRanges (ControllerMap::mod1, { { 0, 480 }, { 960, 1440 } });
    // Three points for each of the two ranges. One undo empties the lane, so the ranges were
    // written in one step.
    EXPECT_EQ (points (2).size(), 6u);
    edit().undo();
    EXPECT_TRUE (lane (2).points.empty());
    setSlot (2);
    // The velocity lane takes its values from notes and holds no points to write, so the call must
    // leave the history alone.
    const int before = steps();
    cc().applyPresetToRange (ControllerMap::hold, { 0, 480 });
    EXPECT_EQ (steps(), before);
}

TEST_F (ControllerLaneTest, ThePresetBarWorksOverTheSelectedNotes)
{
    // The first two notes overlap between 400 and 480 and merge into one range from 0 to 960. The
    // third lasts only 2 ticks and gets no shape. The hold written over the merged range therefore
    // has no dip at 480.
    auto a = addTone (2, 0, 0, 480), b = addTone (3, 0, 400, 960), c = addTone (4, 0, 1920, 1922);
    auto& sel = viewer->getSelection();
    for (auto& n : { a, b, c })
        sel.addNote (n);
    KSGuiHarness::click (viewer->getCCPresets().getButton (ControllerMap::hold));
    // a and b overlap: one stretch; c is too short.
    EXPECT_EQ (points (2), (Points { { 0, 0.0f }, { 1, 127.0f }, { 960, 0.0f } }));
    EXPECT_EQ (viewer->getCCPresets().getButton (0).getTooltip(), TRANS ("__riffCCPresets"));
}

//==============================================================================
// The panes

TEST_F (ControllerLaneTest, PanesToggleSelectSwapAndMarkLanes)
{
    auto& pane = viewer->getControllerLeftPane();
    auto p = addPoint (2, 960, 20.0f);
    viewer->getSelection().addControllerPoints (2, { p });

    // Hiding the current slot: no slot current, its points unselected.
    KSGuiHarness::click (pane.getToggle (1));
    EXPECT_FALSE (riff().laneVisible[1]);
    EXPECT_EQ (currentLaneIndex, -1);
    // Points of a hidden lane can't be seen, so leaving them selected would let a later edit
    // change them unnoticed.
    EXPECT_FALSE (p->selected);
    // A hidden slot's button does not become current; a shown one does.
    KSGuiHarness::click (pane.getButton (1));
    EXPECT_EQ (currentLaneIndex, -1);
    KSGuiHarness::click (pane.getToggle (1));
    KSGuiHarness::click (pane.getButton (1));
    EXPECT_EQ (currentLaneIndex, 1);
    EXPECT_EQ (viewer->currentLaneNumber, 2);

    // A double-click selects every point of the lane.
    addPoint (2, 1920, 30.0f);
    KSGuiHarness::doubleClick (pane.getButton (1), { 30.0f, 10.0f });
    EXPECT_EQ (viewer->getSelection().getControllerPoints (2).size(), 2u);

    // The lane menu marks lanes with points and ticks the shown one.
    auto& button = pane.getButton (1);
    // The menu is built from the lanes as they are now, so the marks take in the points added
    // above.
    button.rebuildLaneMenu();
    juce::PopupMenu::MenuItemIterator items (button.laneMenu);
    int marked = 0, ticked = 0;
    while (items.next())
    {
        const auto& item = items.getItem();
        marked += item.text.startsWith ("* ") ? 1 : 0;
        ticked += item.isTicked ? 1 : 0;
        // Item ids are the lane number plus two, so lane 2 has id 4 and velocity, lane -1, has id
        // 1. That leaves 0 free, which a JUCE menu returns when it is dismissed.
        if (item.itemID == 4)
        {
            EXPECT_EQ (item.text, "* 1.Mod");
        }
    }
    EXPECT_EQ (marked, 1);
    EXPECT_EQ (ticked, 1);

    // Choosing a lane another slot shows swaps the two.
    button.chooseLane (65 + 2); // 64.Hold, shown by slot 3
    // Slot 1 showed lane 2 and slot 3 lane 65; they trade places, so no lane is shown twice and
    // none drops out.
    EXPECT_EQ (riff().laneControllerId[1], 65);
    EXPECT_EQ (riff().laneControllerId[3], 2);
    button.chooseLane (0); // dismissed
    EXPECT_EQ (riff().laneControllerId[1], 65);
    button.chooseLane (1); // Velocity, shown by slot 2
    EXPECT_EQ (riff().laneControllerId[1], -1);
    // Slot 1 had held lane 65 since the first swap, so that is what slot 2 gets in exchange for
    // velocity.
    EXPECT_EQ (riff().laneControllerId[2], 65);
}

TEST_F (ControllerLaneTest, AuxRowsAtSeveralScales)
{
    struct Case
    {
        float scale;
        int row0, row1, height;
    };
    // Each edge is rounded from its own unrounded position: at 1.3125 the rows end at 31.5 and 63,
    // giving 32 and 63, where doubling the rounded row would give 64. Five pixels below the rows
    // don't scale, and neither does the width.
    for (const auto& c : { Case { 1.0f, 24, 48, 53 }, Case { 1.25f, 30, 60, 65 }, Case { 1.3125f, 32, 63, 68 }, Case { 0.5f, 12, 24, 29 } })
    {
        // The component is given the address of the scale, so the value has to outlive it, as the
        // loop's case does here.
        AuxComponent aux (&c.scale);
        EXPECT_EQ (aux.getRows()[0], juce::Range<int> (0, c.row0)) << c.scale;
        EXPECT_EQ (aux.getRows()[1], juce::Range<int> (c.row0, c.row1)) << c.scale;
        EXPECT_EQ (aux.getHeight(), c.height);
        EXPECT_EQ (aux.getWidth(), 74);
    }
}

TEST_F (ControllerLaneTest, PaintingShowsTheCurrentLaneOverTheOthers)
{
    addPoint (2, 960, 20.0f);
    addPoint (2, 1920, 100.0f, ControlPoint::curve);
    addPoint (2, 3840, 60.0f);
    addPoint (0, 960, 50.0f); // bend: fills towards its middle
    addPoint (0, 2880, -50.0f);
    viewer->getSelection().addControllerPoints (2, { lane (2).points[1] });
    auto image = KSGuiHarness::render (viewer->getViewport (RiffViewer::controllerViewportIndex));
    keepPicture (image, "controller_lane");
    keepPicture (KSGuiHarness::render (*viewer), "controller_lane_viewer");
    const auto current = juce::Colour (ControllerMap::slotColours[1]);
    // The current lane's line at 2 px in full colour just after its first point.
    const auto p = at (2, 1200.0f, 20.0f);
    bool found = false;
    // The line is 2 px thick and its exact rows depend on rounding, so a few rows around the
    // expected height are searched. Tick 1200 lies on the flat part of the stair that starts at
    // 960.
    for (int dy = -2; dy <= 2; ++dy)
        found = found || image.getPixelAt ((int) p.x, (int) p.y + dy) == current;
    EXPECT_TRUE (found);
    // The selected point's marker is white inside, an unselected one has the lane's colour.
    const auto sel = at (2, 1920.0f, 100.0f), plain = at (2, 3840.0f, 60.0f);
    EXPECT_GT (image.getPixelAt ((int) sel.x, (int) sel.y).getBrightness(), 0.9f);
    EXPECT_EQ (image.getPixelAt (juce::roundToInt (plain.x), juce::roundToInt (plain.y)).getARGB(), current.getARGB());
    // Shift shows nine value lines.
    viewer->modifierKeysChanged (juce::ModifierKeys::shiftModifier);
    auto shifted = KSGuiHarness::render (viewer->getViewport (RiffViewer::controllerViewportIndex));
    keepPicture (shifted, "controller_lane_shift");
    // Nine lines make eight gaps of 148 / 8 = 18 whole pixels, which puts the second line at y =
    // 24. The pixel is read at x = 1100, far right of the last point, where no marker or curve can
    // cover it.
    const int y = 6 + 1 * (cc().getHeight() - 12) / 8;
    EXPECT_EQ (shifted.getPixelAt (1100, y).getARGB(), 0xff3c3c3cu);
    viewer->modifierKeysChanged ({});
}

// The lanes are composed on device pixels: a repaint of part of the lane
// must give the pixels a whole paint gives there, and twice the scale the
// same picture, sharper.
TEST_F (ControllerLaneTest, LanesPaintTheSameInAnyClipAndAtTwiceTheScale)
{
    addPoint (2, 960, 20.0f);
    addPoint (2, 1920, 100.0f, ControlPoint::curve);
    addPoint (2, 2400, 30.0f, ControlPoint::curve);
    addPoint (2, 3840, 60.0f);
    addPoint (0, 960, 50.0f, ControlPoint::curve);
    addPoint (0, 2880, -50.0f);
    addPoint (65, 1440, 127.0f);
    const int w = 1155, h = cc().getHeight();
    // The order matters: with the scale set first and the clip next, the clip is given in unscaled
    // pixels of the visible lane. The origin then moves by the map's scroll position, since
    // paint() draws in map coordinates.
    const auto paintAt = [&] (float scale, juce::Rectangle<int> clip) {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale),
                           juce::roundToInt ((float) h * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (clip);
        g.setOrigin (cc().getX(), 0);
        cc().paint (g);
        return image;
    };
    const auto whole = paintAt (1.0f, { 0, 0, w, h });

    // Odd edges, cutting through the curves, a riser and the fills.
    for (const auto clip : { juce::Rectangle<int> (37, 11, 203, 97), juce::Rectangle<int> (231, 0, 3, h),
                             juce::Rectangle<int> (0, 70, w, 1) })
    {
        // Only pixels inside the clip are compared; the rest of this image was never painted and
        // stays transparent.
        const auto part = paintAt (1.0f, clip);
        int differing = 0;
        for (int y = clip.getY(); y < clip.getBottom(); ++y)
            for (int x = clip.getX(); x < clip.getRight(); ++x)
                differing += part.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << clip.toString();
    }

    // At 2x, each 2 x 2 block averages to about what 1x shows.
    const auto twice = paintAt (2.0f, { 0, 0, w, h });
    keepPicture (whole, "controller_lane_1x");
    keepPicture (twice, "controller_lane_2x");
    double total = 0.0;
    int far = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto one = whole.getPixelAt (x, y);
            float r = 0.0f, gr = 0.0f, b = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                // The index k walks the 2 x 2 block: its remainder gives the column and its half
                // the row.
                const auto c = twice.getPixelAt (2 * x + k % 2, 2 * y + k / 2);
                r += (float) c.getRed() / 4.0f;
                gr += (float) c.getGreen() / 4.0f;
                b += (float) c.getBlue() / 4.0f;
            }
            const float d = std::max ({ std::abs (r - (float) one.getRed()), std::abs (gr - (float) one.getGreen()),
                                        std::abs (b - (float) one.getBlue()) });
            total += d;
            far += d > 48.0f ? 1 : 0;
        }
    // The average catches a broad shift in colour, while the count of pixels off by more than 48
    // levels catches a few misplaced ones, which an average over some 185,000 pixels would hide.
    EXPECT_LT (total / (double) (w * h), 0.3);
    EXPECT_LT (far, 50);
    // The current lane's line in full colour on whole device pixels at 2x.
    const auto current = juce::Colour (ControllerMap::slotColours[1]);
    const auto p = at (2, 1200.0f, 20.0f);
    bool found = false;
    for (int dy = -3; dy <= 3; ++dy)
        found =
            found || twice.getPixelAt (juce::roundToInt (2.0f * p.x), juce::roundToInt (2.0f * p.y) + dy) == current;
    EXPECT_TRUE (found);
}

TEST_F (ControllerLaneTest, LabelsKeepTheirDistanceAndALaneBeforeTheViewHoldsItsLastValue)
{
    // Two selected points on one tick, 30 and then 31 px apart: the second
    // gets a label of its own only beyond 30 px.
    const auto labelled = [this] (const juce::Image& image, juce::Point<float> p) {
        // Looks for near-white pixels in a small window to the upper right of the point, where its
        // label stands. It begins 7 px away from the centre, so the white inside of the selected
        // marker isn't counted, and it is 14 rows high, so the windows of two points 30 px apart
        // don't overlap.
        int white = 0;
        for (int x = (int) p.x + 7; x < (int) p.x + 30; ++x)
            for (int y = std::max (0, (int) p.y - 21); y < (int) p.y - 7; ++y)
                white += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        return white > 3;
    };
    for (const int gap : { 30, 31 })
    {
        resetLanes();
        float low = -1.0f, high = 0.0f;
        // A unit is about 1.17 px in this lane, so whole values give uneven pixel distances. The
        // search tries pairs until two rows are exactly the wanted gap apart, and setting low also
        // ends the outer loop.
        for (float l = 10.0f; l < 60.0f && low < 0.0f; l += 1.0f)
            for (float h = l; h < 127.0f; h += 1.0f)
                if (cc().valueToY (2, l) - cc().valueToY (2, h) == gap)
                {
                    low = l;
                    high = h;
                    break;
                }
        ASSERT_GE (low, 0.0f) << "no two values " << gap << " px apart";
        auto a = addPoint (2, 1920, low), b = addPoint (2, 1920, high);
        viewer->getSelection().addControllerPoints (2, { a, b });
        // A hovered point could have its label drawn differently, so the pointer is parked on
        // another component.
        KSGuiHarness::mouseMove (viewer->getStringMap(), { 300.0f, 60.0f }); // no hovered point
        auto image = KSGuiHarness::render (cc());
        const int labels = (labelled (image, at (2, 1920.0f, low)) ? 1 : 0) + (labelled (image, at (2, 1920.0f, high)) ? 1 : 0);
        EXPECT_EQ (labels, gap > 30 ? 2 : 1) << gap;
    }

    // Every point before the view: a 2-px line at the last value across it.
    resetLanes();
    addPoint (2, 0, 10.0f);
    addPoint (2, 480, 90.0f);
    viewer->getThumbnailScrollBar().setCurrentRangeStart (2000.0);
    KSGuiHarness::pumpMessages(); // the bar tells its listeners asynchronously
    ASSERT_LT (cc().getX(), -1000);
    // The viewport is rendered instead of the map, so x counts from the left edge of the visible
    // part, while both points lie off to its left.
    auto image = KSGuiHarness::render (viewer->getViewport (RiffViewer::controllerViewportIndex));
    const int y = cc().valueToY (2, 90.0f);
    const auto colour = juce::Colour (ControllerMap::slotColours[1]);
    for (const int x : { 5, 500, 1100 })
    {
        const bool line = image.getPixelAt (x, y) == colour || image.getPixelAt (x, y + 1) == colour;
        EXPECT_TRUE (line) << x;
    }
}

TEST_F (ControllerLaneTest, AStrokeOrADragShowsInPlaceOfThePointsItSpans)
{
    addPoint (2, 960, 20.0f);
    addPoint (2, 1920, 20.0f);
    addPoint (2, 3840, 20.0f);
    const auto colour = juce::Colour (ControllerMap::slotColours[1]);
    // An unselected point's centre has the lane's plain colour. Its position comes from at(), so
    // the picture has to be one of the whole map and not of the scrolled viewport.
    const auto markerAt = [&] (const juce::Image& image, float tick, float value) {
        const auto p = at (2, tick, value);
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)) == colour;
    };
    riffer->snapToGrid = false;
    viewer->setEditTool (NoteEditToolManager::draw);
    // The stroke runs at value 100 while the old points all lie at 20. The old line would also
    // colour the pixel at tick 1920, so the check fails if either the marker or the line beneath
    // the stroke is still drawn.
    drag (at (2, 1400.0f, 100.0f), at (2, 2400.0f, 100.0f), {}, [&] {
        auto image = KSGuiHarness::render (cc());
        keepPicture (image, "controller_lane_stroke");
        EXPECT_TRUE (markerAt (image, 960.0f, 20.0f));   // left of the stroke: shown
        EXPECT_FALSE (markerAt (image, 1920.0f, 20.0f)); // under it: replaced
        EXPECT_TRUE (markerAt (image, 3840.0f, 20.0f));  // right of it: shown
        const auto top = at (2, 1900.0f, 100.0f);
        EXPECT_EQ (image.getPixelAt ((int) top.x, (int) top.y), colour); // the stroke itself
    });
    EXPECT_EQ (lastHistoryName(), "Draw 1.Mod CC Curve");
}
