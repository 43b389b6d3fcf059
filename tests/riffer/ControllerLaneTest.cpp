/*
 * Checks how lanes of control points turn into MIDI events and how their point lists stay sorted
 * and linked. Inserting through the lane sets the neighbour links and curve handles; rendering
 * then yields the points' events, extra ones along a curve and a reset at tick 0 when the first
 * point comes late. The last test covers the velocity lane, which lists notes instead of points.
 */
#include "RifferFixture.h"

namespace
{
    // Reduces each event to its tick and value so that a whole lane can be compared at once. Bend
    // events need their own getter for the 14-bit wheel value.
    std::vector<std::pair<int, int>> rendered (const MidiController& lane)
    {
        std::vector<SequenceEvent> events;
        lane.renderToMidi (events);
        std::vector<std::pair<int, int>> out;
        for (const auto& e : events)
        {
            EXPECT_EQ (e.trackIndex, -1);
            const auto& m = e.message;
            const int value = m.isPitchWheel() ? m.getPitchWheelValue() : m.getControllerValue();
            out.push_back ({ (int) m.getTimeStamp(), value });
        }
        return out;
    }

    using Events = std::vector<std::pair<int, int>>;
}

// Without points the bend lane still sends the wheel's centre, 8192, and lane 2 sends 0, while
// lane 8 and the velocity lane send nothing.
TEST (ControllerLanes, EmptyLanesRenderOnlyBendAndModulationResets)
{
    KSRiff riff;
    EXPECT_EQ (rendered (*riff.getController (0)), (Events { { 0, 8192 } }));
    EXPECT_EQ (rendered (*riff.getController (2)), (Events { { 0, 0 } }));
    EXPECT_TRUE (rendered (*riff.getController (8)).empty());
    EXPECT_TRUE (rendered (riff.velocityLane).empty());
}

TEST (ControllerLanes, LateFirstPointIsPrecededByAReset)
{
    TestRiffer r;
    auto& lane = *r.riff.getController (8);
    lane.insertPoint (r.makeControlPoint (8, 960, 100.0f, ControlPoint::stair));
    EXPECT_EQ (rendered (lane), (Events { { 0, 0 }, { 960, 100 } }));

    std::vector<SequenceEvent> events;
    lane.renderToMidi (events);
    EXPECT_EQ (events[1].message.getControllerNumber(), 7);
    EXPECT_EQ (events[1].message.getChannel(), 1);
}

// Values from -100 to 100 cover the 14-bit wheel range of 0 to 16383. Without snapping, 0.3 lands
// on 8216, 24 steps above the centre; with snapping it falls back to 8192.
TEST (ControllerLanes, BendMapping)
{
    BendController bend;
    const std::tuple<float, bool, int> cases[] = { { 0.3f, true, 8192 }, { 0.3f, false, 8216 }, { -100.0f, true, 0 },
                                                   { 100.0f, true, 16383 }, { -50.0f, true, 4096 }, { 0.0f, false, 8192 } };
    for (auto [value, snap, expected] : cases)
        EXPECT_EQ (bend.toMidiValue (value, snap), expected) << value;
    const auto m = bend.makeMessage (8216, 20);
    EXPECT_EQ (m.getChannel(), 16);
    EXPECT_EQ (m.getPitchWheelValue(), 8216);
}

// The handle starts at the segment's midpoint, so the curve is nearly straight: tick 27 of 100
// gives 34, about 27 percent of 127. The gaps between events range from 8 to 15 ticks.
TEST (ControllerLanes, CurveSegmentRendersItsChangesAboutEveryTenTicks)
{
    TestRiffer r;
    auto& lane = *r.riff.getController (8);
    lane.insertPoint (r.makeControlPoint (8, 0, 0.0f, ControlPoint::curve));
    lane.insertPoint (r.makeControlPoint (8, 100, 127.0f, ControlPoint::stair));
    EXPECT_EQ (lane.points[0]->handleTick, 50);
    EXPECT_FLOAT_EQ (lane.points[0]->handleValue, 63.5f);
    EXPECT_EQ (rendered (lane), (Events { { 0, 0 }, { 14, 18 }, { 27, 34 }, { 37, 47 }, { 45, 58 }, { 54, 68 },
                                          { 62, 79 }, { 72, 92 }, { 85, 108 }, { 100, 127 } }));
}

// A span of 20 ticks is too short for events in between, and 10.2 to 9.8 changes by less than one
// controller step, so only the two points' own events remain.
TEST (ControllerLanes, ShortOrFlatCurvesRenderNoIntermediateEvents)
{
    const std::tuple<int, float, float> cases[] = { { 20, 0.0f, 127.0f }, { 100, 10.2f, 9.8f } };
    for (auto [span, from, to] : cases)
    {
        TestRiffer r;
        auto& lane = *r.riff.getController (8);
        lane.insertPoint (r.makeControlPoint (8, 0, from, ControlPoint::curve));
        lane.insertPoint (r.makeControlPoint (8, span, to, ControlPoint::stair));
        EXPECT_EQ (rendered (lane).size(), 2u) << span;
    }
}

// Before the first point the value is 0, exactly on a point it is -1, and after a stair it holds
// at 40. Tick 1200 is halfway from 960 to 1440, so the curve gives 100, midway between 80 and 120.
TEST (ControllerLanes, ChaseValues)
{
    TestRiffer r;
    auto& lane = *r.riff.getController (8);
    lane.insertPoint (r.makeControlPoint (8, 480, 40.0f, ControlPoint::stair));
    lane.insertPoint (r.makeControlPoint (8, 960, 80.0f, ControlPoint::curve));
    lane.insertPoint (r.makeControlPoint (8, 1440, 120.0f, ControlPoint::stair));
    EXPECT_EQ (lane.getMidiValueAt (0), 0);
    EXPECT_EQ (lane.getMidiValueAt (480), -1);
    EXPECT_EQ (lane.getMidiValueAt (700), 40);
    EXPECT_EQ (lane.getMidiValueAt (1200), 100);
    EXPECT_EQ (lane.getMidiValueAt (5000), 120);
}

TEST (ControllerLanes, PointListEditsKeepTheLinks)
{
    TestRiffer r;
    auto& lane = *r.riff.getController (8);
    std::vector<ControlPointPtr> p;
    for (int i = 0; i < 5; ++i)
    {
        p.push_back (r.makeControlPoint (8, i * 100, (float) i * 20.0f, ControlPoint::curve));
        lane.insertPoint (p.back());
    }
    auto shared = r.makeControlPoint (8, 100, 5.0f, ControlPoint::curve);
    auto twin = r.makeControlPoint (8, 100, 6.0f, ControlPoint::curve);
    lane.insertPoint (shared);
    lane.insertPoint (twin);
    // A point inserted at a tick already in use goes after those there, so both extras follow
    // p[1].
    EXPECT_EQ (lane.points[2], shared);
    EXPECT_EQ (lane.points[3], twin);
    EXPECT_EQ (twin->prev, shared.get());
    EXPECT_EQ (twin->next, p[2].get());
    lane.removePoint (shared);
    lane.removePoint (twin);
    EXPECT_EQ (p[1]->next, p[2].get());

    // Both ends of the range are included, which leaves only ticks 0 and 400. The handle of p[0]
    // then moves to their midpoint, 200.
    lane.removePointsInRange (100, 300);
    ASSERT_EQ (lane.points.size(), 2u);
    EXPECT_EQ (p[0]->next, p[4].get());
    EXPECT_EQ (p[4]->prev, p[0].get());
    EXPECT_EQ (p[0]->handleTick, 200);
    // The test still owns the removed points, so their links must be cleared or they would lead
    // back into the lane.
    EXPECT_EQ (p[1]->next, nullptr);

    lane.insertPoints ({ p[1], p[2] });
    EXPECT_EQ (lane.points.size(), 4u);
    EXPECT_EQ (p[0]->next, p[1].get());
    EXPECT_EQ (p[2]->next, p[4].get());
}

// A run merged at once lands exactly where inserting it point by point puts
// it (after the points already at a shared tick), with links and handles alike.
TEST (ControllerLanes, MergedRunMatchesPointByPointInsertion)
{
    TestRiffer r;
    auto& merged = *r.riff.getController (8);
    auto& oneByOne = *r.riff.getController (9);
    // Tick 100 occurs twice in both sets, so the values there must come out as 2, 3, 12, 13. The
    // run also starts on a used tick and ends past the last point.
    const std::pair<int, float> existing[] = { { 0, 1.0f }, { 100, 2.0f }, { 100, 3.0f }, { 400, 4.0f } };
    const std::pair<int, float> run[] = { { 0, 10.0f }, { 50, 11.0f }, { 100, 12.0f }, { 100, 13.0f }, { 500, 14.0f } };
    for (auto* lane : { &merged, &oneByOne })
        for (const auto& [tick, value] : existing)
            lane->insertPoint (r.makeControlPoint (lane->controllerId, tick, value, ControlPoint::curve));
    std::vector<ControlPointPtr> batch;
    for (const auto& [tick, value] : run)
    {
        // Each lane gets its own point objects, because a point holds only one pair of links.
        batch.push_back (r.makeControlPoint (8, tick, value, ControlPoint::curve));
        oneByOne.insertPoint (r.makeControlPoint (9, tick, value, ControlPoint::curve));
    }
    merged.mergePoints (batch);

    ASSERT_EQ (merged.points.size(), oneByOne.points.size());
    for (size_t i = 0; i < merged.points.size(); ++i)
    {
        const auto& a = *merged.points[i];
        const auto& b = *oneByOne.points[i];
        EXPECT_EQ (a.tick, b.tick) << i;
        EXPECT_EQ (a.value, b.value) << i;
        EXPECT_EQ (a.handleTick, b.handleTick) << i;
        EXPECT_EQ (a.prev, i > 0 ? merged.points[i - 1].get() : nullptr) << i;
        EXPECT_EQ (a.next, i + 1 < merged.points.size() ? merged.points[i + 1].get() : nullptr) << i;
    }
}

// Three ticks to the next point are too few for a curve and four are enough, but a change from 50
// to 52 is too small. The check reads the neighbour's current fields, so editing b takes effect at
// once.
TEST (ControllerLanes, CurveHandleNeedsRoomAndAValueChange)
{
    TestRiffer r;
    auto& lane = *r.riff.getController (8);
    auto a = r.makeControlPoint (8, 0, 50.0f, ControlPoint::curve);
    auto b = r.makeControlPoint (8, 3, 100.0f, ControlPoint::curve);
    lane.insertPoint (a);
    lane.insertPoint (b);
    EXPECT_FALSE (a->canHaveCurve());
    b->tick = 4;
    EXPECT_TRUE (a->canHaveCurve());
    b->value = 52.0f;
    EXPECT_FALSE (a->canHaveCurve());
    EXPECT_FLOAT_EQ (lane.snapValue (70.0f), 63.5f);
}

// Both notes qualify for the query, and a wins by beginning earlier until b is selected.
TEST (VelocityLane, NearestElementPrefersSelectionThenEarlier)
{
    TestRiffer r;
    auto a = addToneNote (r, 1, 0, 100, 200);
    auto b = addToneNote (r, 2, 0, 200, 300);
    auto& lane = r.riff.velocityLane;
    lane.rebuildIndex (r.riff);
    lane.sortIfNeeded();
    EXPECT_EQ (lane.getElementNearest (90, 210), a.get());
    b->selected = true;
    EXPECT_EQ (lane.getElementNearest (90, 210), b.get());

    auto c = addToneNote (r, 3, 0, 100, 200);
    c->velocity = 120;
    lane.insertElement (c.get());
    // Inserting the same note again must not list it twice. It begins at the same tick as a and
    // goes before it.
    lane.insertElement (c.get());
    EXPECT_EQ (lane.elements, (std::vector<KSRiffElementBase*> { c.get(), a.get(), b.get() }));
}
