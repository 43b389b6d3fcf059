/*
 * Undoable edits of the control points in a riff's lanes. Value and tick edits fix their old and
 * new state on construction, and apply writes one or the other depending on isUndo. Deletions
 * instead record positions while they run, as the order of the lane is only known then. Every
 * apply looks its lane up through getLane, skips the edit when there is none, and ends with
 * requestLane so that the lane's events are generated again. Where successive edits of the same
 * points can merge, the later action is copied and given the earlier one's old state.
 */
#include "riffer/KSRiffActions.h"

#include "riffer/KSRiffer.h"

#include <algorithm>

// Looks the lane up by index on each call instead of keeping a pointer, so an action in the undo
// history copes with a lane that is gone: an index outside the list gives nullptr, which callers
// must check.
MidiController* CCLaneAction::getLane() const
{
    auto& riff = riffer->getRiff();
    if (lane == RiffLimits::velocityLaneId)
        return &riff.velocityLane;
    if (lane >= 0 && lane < riff.controllers.size())
        return riff.controllers[lane];
    return nullptr;
}

void CCLaneAction::requestLane() const { riffer->requestGeneration (MidiGeneratorBase::laneEvents, lane); }

void CCPointAddAction::apply (bool isUndo)
{
    if (auto* l = getLane())
        isUndo ? l->removePoint (point) : l->insertPoint (point);
    requestLane();
}

// Undo puts the point back at its recorded index rather than by tick, which keeps its place among
// points that share a tick.
void CCPointDelAction::apply (bool isUndo)
{
    if (auto* l = getLane())
    {
        if (isUndo)
        {
            if (removed)
                l->insertPointAt (position, point);
        }
        else
        {
            // The index has to be taken before removePoint. If the point is not in the lane,
            // removed stays false and undo inserts nothing.
            const auto it = l->findPoint (point.get());
            removed = it != l->getPoints().end();
            position = (size_t) (it - l->getPoints().begin());
            l->removePoint (point);
        }
    }
    requestLane();
}

void CCPointsDelAction::apply (bool isUndo)
{
    if (auto* l = getLane())
    {
        if (isUndo)
        {
            // In reverse, each at the position it had when it was taken out:
            // points sharing a tick come back in their old order.
            for (size_t i = std::min (points.size(), removed.size()); i-- > 0;)
                if (removed[i])
                    l->insertPointAt (positions[i], points[i]);
        }
        else
        {
            // Each redo records afresh. An index is taken after the earlier points have gone:
            // deleting the first two points of a lane stores 0 and 0, and the reverse undo inserts
            // the second at 0, then the first at 0 ahead of it.
            removed.assign (points.size(), false);
            positions.assign (points.size(), 0);
            for (size_t i = 0; i < points.size(); ++i)
            {
                const auto it = l->findPoint (points[i].get());
                removed[i] = it != l->getPoints().end();
                positions[i] = (size_t) (it - l->getPoints().begin());
                l->removePoint (points[i]);
            }
        }
    }
    requestLane();
}

namespace LaneActionHelpers
{
    // A handle lies on the segment from a point to its next one, so a moved point affects its own
    // handle and that of the point before it. The lock is taken here, and callers close their own
    // lock scope first.
    void updateWithPrevious (MidiController& l, ControlPoint& p)
    {
        const RiffScopedWriteLock sl (l.lock);
        p.updateHandle();
        if (p.prev != nullptr)
            p.prev->updateHandle();
    }
}

// The old position is read from the member, since p has already been moved from.
CCPointMoveAction::CCPointMoveAction (KSRiffer& r, int laneIndex, ControlPointPtr p, CurvePosition position)
    : CCLaneAction (r, laneIndex), point (std::move (p)), newPosition (position), oldPosition { point->tick, point->value }
{
}

void CCPointMoveAction::apply (bool isUndo)
{
    if (auto* l = getLane())
    {
        const auto target = isUndo ? oldPosition : newPosition;
        {
            const RiffScopedWriteLock sl (l->lock);
            // The point is not re-inserted, so a target tick has to stay between the ticks of its
            // neighbours for the lane to remain in order.
            point->tick = target.tick;
            point->value = target.value;
        }
        LaneActionHelpers::updateWithPrevious (*l, *point);
    }
    requestLane();
}

// Merges two moves of the same point: 0 to 10 followed by 10 to 25 becomes 0 to 25. The caller
// owns the returned action.
juce::UndoableAction* CCPointMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<CCPointMoveAction> (*this, next);
    if (n == nullptr || n->point != point)
        return nullptr;
    auto* merged = new CCPointMoveAction (*n);
    merged->oldPosition = oldPosition;
    return merged;
}

// Stores the handle as fractions of the segment to the next point, so it keeps its relative place
// when either end moves. Without a next point both fractions stay at 0.5.
CCAnchorPointMoveAction::CCAnchorPointMoveAction (KSRiffer& r, int laneIndex, ControlPointPtr p, CurvePosition handle)
    : CCLaneAction (r, laneIndex), point (std::move (p)), oldTickProp (point->curvePointTickProp), oldValueProp (point->curvePointValueProp),
      newTickProp (0.5f), newValueProp (0.5f), oldCurveType (point->curveType), newCurveType (ControlPoint::curve)
{
    if (const auto* n = point->next)
    {
        const float dt = (float) (n->tick - point->tick), dv = n->value - point->value;
        // From tick 100 to 200, a handle at 175 gives 0.75, and one at 230 is limited to 1. A
        // zero-length span has no fraction and takes 0.5.
        newTickProp = dt != 0.0f ? juce::jlimit (0.0f, 1.0f, (float) (handle.tick - point->tick) / dt) : 0.5f;
        // The signs cancel on a falling segment: from 100 down to 20 with the handle at 40, -60 /
        // -80 gives 0.75.
        newValueProp = dv != 0.0f ? juce::jlimit (0.0f, 1.0f, (handle.value - point->value) / dv) : 0.5f;
    }
}

void CCAnchorPointMoveAction::apply (bool isUndo)
{
    if (auto* l = getLane())
    {
        const RiffScopedWriteLock sl (l->lock);
        point->curvePointTickProp = isUndo ? oldTickProp : newTickProp;
        point->curvePointValueProp = isUndo ? oldValueProp : newValueProp;
        point->curveType = isUndo ? oldCurveType : newCurveType;
        // Neither tick nor value changes here, so the previous point's handle needs no update.
        point->updateHandle();
    }
    requestLane();
}

juce::UndoableAction* CCAnchorPointMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<CCAnchorPointMoveAction> (*this, next);
    if (n == nullptr || n->point != point)
        return nullptr;
    auto* merged = new CCAnchorPointMoveAction (*n);
    merged->oldTickProp = oldTickProp;
    merged->oldValueProp = oldValueProp;
    merged->oldCurveType = oldCurveType;
    return merged;
}

// No earlier type is stored: undo writes curve, so the action is meant for a point that was a
// curve before.
void CCPointCurveChangeAction::apply (bool isUndo)
{
    if (auto* l = getLane())
    {
        const RiffScopedWriteLock sl (l->lock);
        point->curveType = isUndo ? ControlPoint::curve : ControlPoint::stair;
        point->updateHandle();
    }
    requestLane();
}

void CCPointsCurveChangeAction::apply (bool isUndo)
{
    if (auto* l = getLane())
    {
        const RiffScopedWriteLock sl (l->lock);
        // Undo derives the old type from the new one, which requires that the points had the other
        // type beforehand.
        const int other = newCurveType == 0 ? 1 : 0;
        for (const auto& p : points)
        {
            p->curveType = isUndo ? other : newCurveType;
            p->updateHandle();
        }
    }
    requestLane();
}

CCPointsValueChangeAction::CCPointsValueChangeAction (KSRiffer& r, int laneIndex, std::vector<ControlPointPtr> p, float delta)
    : CCLaneAction (r, laneIndex), points (std::move (p))
{
    const auto* l = getLane();
    for (const auto& x : points)
    {
        oldValues.push_back (x->value);
        // The limit is applied once, here, so undo returns to the exact old value: with a lane
        // maximum of 127, 120 plus 20 is stored as 127 and undone to 120.
        newValues.push_back (l != nullptr ? juce::jlimit (l->minValue, l->maxValue, x->value + delta) : x->value);
    }
}

void CCPointsValueChangeAction::apply (bool isUndo)
{
    if (auto* l = getLane())
        for (size_t i = 0; i < points.size(); ++i)
        {
            {
                const RiffScopedWriteLock sl (l->lock);
                points[i]->value = (isUndo ? oldValues : newValues)[i];
            }
            LaneActionHelpers::updateWithPrevious (*l, *points[i]);
        }
    requestLane();
}

juce::UndoableAction* CCPointsValueChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<CCPointsValueChangeAction> (*this, next);
    // The lists must match in order as well, because old values are paired with points by index.
    if (n == nullptr || n->points != points)
        return nullptr;
    auto* merged = new CCPointsValueChangeAction (*n);
    merged->oldValues = oldValues;
    return merged;
}

CCPointsValueResetAction::CCPointsValueResetAction (KSRiffer& r, int laneIndex, const std::vector<ControlPointPtr>& p)
    : CCLaneAction (r, laneIndex)
{
    // Points already at zero are left out, so apply and undo touch only those that really change.
    for (const auto& x : p)
        if (! (x->value == 0.0f))
        {
            points.push_back (x);
            oldValues.push_back (x->value);
        }
}

void CCPointsValueResetAction::apply (bool isUndo)
{
    if (auto* l = getLane())
        for (size_t i = 0; i < points.size(); ++i)
        {
            {
                const RiffScopedWriteLock sl (l->lock);
                points[i]->value = isUndo ? oldValues[i] : 0.0f;
            }
            LaneActionHelpers::updateWithPrevious (*l, *points[i]);
        }
    requestLane();
}

CCPointsTickChangeAction::CCPointsTickChangeAction (KSRiffer& r, int laneIndex, std::vector<ControlPointPtr> p, int delta)
    : CCLaneAction (r, laneIndex), points (std::move (p))
{
    for (const auto& x : points)
    {
        oldTicks.push_back (x->tick);
        newTicks.push_back (x->tick + delta);
    }
}

CCPointsTickChangeAction::CCPointsTickChangeAction (KSRiffer& r, int laneIndex, std::vector<ControlPointPtr> p, int numerator, int denominator)
    : CCLaneAction (r, laneIndex), points (std::move (p))
{
    const int den = std::max (1, denominator);
    for (const auto& x : points)
    {
        oldTicks.push_back (x->tick);
        // Multiplying before dividing keeps the ratio in integers: tick 50 at 3/2 becomes 75, and
        // tick 25 at 1/2 is cut to 12.
        newTicks.push_back (numerator * x->tick / den);
    }
}

void CCPointsTickChangeAction::apply (bool isUndo)
{
    auto* l = getLane();
    const auto& T = isUndo ? oldTicks : newTicks;
    const auto& S = isUndo ? newTicks : oldTicks;
    if (l != nullptr && ! T.empty())
    {
        // Sets the tick in place when the order holds, else re-inserts the
        // point at its sorted place (the lane relinks and updates handles).
        const auto retime = [&] (size_t i, bool earlier) {
            auto& p = points[i];
            const int t = T[i];
            // Only the neighbour on the side of travel can be crossed. An equal tick counts as in
            // order.
            const bool outOfOrder = earlier ? (p->prev != nullptr && t < p->prev->tick) : (p->next != nullptr && p->next->tick < t);
            if (outOfOrder)
            {
                l->removePoint (p);
                // The point is out of the lane at this moment, so the tick is written without the
                // lock the in-place branch takes.
                p->tick = t;
                if (earlier)
                    l->insertPoint (p); // after the last point whose tick is not greater
                else
                {
                    const auto& pts = l->getPoints();
                    // Moving later onto an occupied tick puts the point before those already
                    // there, moving earlier puts it after them, so it stays on the side it came
                    // from.
                    const auto it = std::lower_bound (pts.begin(), pts.end(), t, [] (const ControlPointPtr& x, int tick) { return x->tick < tick; });
                    std::vector<ControlPointPtr> run { p };
                    if (it == pts.end() || (*it)->tick != t)
                        l->insertPoint (p);
                    else
                        l->insertPoints (run); // before the first point whose tick is not less
                }
            }
            else
            {
                {
                    const RiffScopedWriteLock sl (l->lock);
                    p->tick = t;
                }
                LaneActionHelpers::updateWithPrevious (*l, *p);
            }
        };
        // The leading point goes first, so that points in tick order do not run into each other.
        // With ticks 10 and 20 moved by +15, 20 becomes 35 before 10 becomes 25; the other way
        // round, 10 would cross 20 and need re-inserting.
        if (T[0] < S[0])
            for (size_t i = 0; i < points.size(); ++i)
                retime (i, true);
        else
            for (size_t i = points.size(); i-- > 0;)
                retime (i, false);
    }
    requestLane();
}

juce::UndoableAction* CCPointsTickChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<CCPointsTickChangeAction> (*this, next);
    if (n == nullptr || n->lane != lane || n->points != points)
        return nullptr;
    auto* merged = new CCPointsTickChangeAction (*n);
    merged->oldTicks = oldTicks;
    return merged;
}

CCCurveAddAction::CCCurveAddAction (KSRiffer& r, int laneIndex, int curveType, const std::vector<CurvePosition>& positions)
    : CCLaneAction (r, laneIndex)
{
    const int id = laneIndex;
    for (const auto& p : positions)
        if (auto point = r.makeControlPoint (id, p.tick, p.value, curveType))
            points.push_back (point);
}

void CCCurveAddAction::apply (bool isUndo)
{
    auto* l = getLane();
    if (l != nullptr && ! points.empty())
    {
        // Undo removes by tick range and not by point, so the points must be in tick order for
        // front and back to be its ends.
        if (isUndo)
            l->removePointsInRange (points.front()->tick, points.back()->tick);
        else
        {
            // The links are set again on every redo, giving insertPoints one chain that is closed
            // with nullptr at both ends.
            for (size_t i = 0; i < points.size(); ++i)
            {
                points[i]->prev = i > 0 ? points[i - 1].get() : nullptr;
                points[i]->next = i + 1 < points.size() ? points[i + 1].get() : nullptr;
            }
            l->insertPoints (points);
        }
    }
    requestLane();
}
