/*
 * Stores controller lanes as control points in tick order, edits them and turns them into MIDI
 * events. The point list owns the points by shared pointer, while raw prev and next links mirror
 * the neighbours and let a point compute its curve alone. An edit therefore has to update list,
 * links and the handles of points whose successor changed, which happens under the write lock so
 * that rendering and value queries under the read lock see a consistent lane. The velocity lane
 * works differently: it indexes riff elements by begin and velocity through non-owning pointers
 * and sorts them on demand after a rebuild.
 */
#include "riffer/MidiController.h"

#include "riffer/KSRiff.h"

#include <algorithm>
#include <cmath>

//==============================================================================
std::shared_ptr<ControlPoint> ControlPoint::clone (KSObjectPool<ControlPoint>& pool) const
{
    // The links and the computed handle are not copied. They get their values when the copy is
    // inserted into a lane.
    auto p = makePooled (pool);
    p->controllerId = controllerId;
    p->tick = tick;
    p->value = value;
    p->curveType = curveType;
    p->curvePointTickProp = curvePointTickProp;
    p->curvePointValueProp = curvePointValueProp;
    return p;
}

// Derives the absolute handle from the stored proportions, so it must run again whenever this
// point or its successor changes. From tick 100 to 200 with proportion 0.25 the handle lies at
// tick 125; from value 20 to 60 with 0.5 it lies at 40. A last point keeps its old handle, which
// evaluate ignores.
void ControlPoint::updateHandle() noexcept
{
    if (next == nullptr)
        return;
    if (curveType == curve)
    {
        handleTick = (int) ((float) (next->tick - tick) * curvePointTickProp + (float) tick);
        handleValue = (next->value - value) * curvePointValueProp + value;
    }
    else
    {
        handleTick = (tick + next->tick) / 2;
        handleValue = value;
    }
}

bool ControlPoint::canHaveCurve() const noexcept
{
    // Both limits matter: a gap of 4 ticks is enough, but a value difference of exactly 2 is not.
    return next != nullptr && next->tick >= tick + 4 && std::abs (next->value - value) > 2.0f;
}

// A cubic Bezier whose two inner control points both sit on the handle. At t = 0.5 the handle
// weighs 0.75 and each end 0.125, so values 0 and 100 with a handle at 80 give 72.5: the curve is
// pulled towards the handle without reaching it.
CurvePosition ControlPoint::evaluate (float t) const noexcept
{
    if (next == nullptr)
        return { tick, value };
    const float u = 1.0f - t;
    const float w = 3.0f * (u * t * t + u * u * t);
    const float u3 = u * u * u;
    const float t3 = t * t * t;
    const float tk = (float) tick * u3 + (float) handleTick * w + (float) next->tick * t3;
    const float v = w * handleValue + u3 * value + t3 * next->value;
    return { (int) tk, v };
}

CurvePosition ControlPoint::getCurveHandle() const noexcept
{
    if (next == nullptr)
        return { tick, value };
    if (curveType == curve)
    {
        const float span = (float) (next->tick - tick);
        // The handle's share of the span serves as the curve parameter, so the result lies on the
        // drawn curve and not at the raw handle. The clamp keeps it off both end points, and a
        // zero span falls back to the middle.
        const float x = span != 0.0f ? juce::jlimit (0.1f, 0.9f, (float) (handleTick - tick) / span) : 0.5f;
        return evaluate (x);
    }
    return { (int) ((float) (tick + next->tick) * 0.5f), value };
}

//==============================================================================
MidiController::MidiController (int id)
    : controllerId (id), controllerNumber (id - 1), minValue (id == 0 ? -100.0f : 0.0f), maxValue (id == 0 ? 100.0f : 127.0f)
{
}

namespace LaneSearch
{
    // First point whose tick is greater than tick.
    size_t upperBound (const std::vector<ControlPointPtr>& pts, int tick)
    {
        return (size_t) (std::upper_bound (pts.begin(), pts.end(), tick,
                                           [] (int t, const ControlPointPtr& p) { return t < p->tick; })
                         - pts.begin());
    }

    // First point whose tick is not less than tick.
    size_t lowerBound (const std::vector<ControlPointPtr>& pts, int tick)
    {
        return (size_t) (std::lower_bound (pts.begin(), pts.end(), tick,
                                           [] (const ControlPointPtr& p, int t) { return p->tick < t; })
                         - pts.begin());
    }
}

void MidiController::insertPoint (ControlPointPtr p)
{
    if (p == nullptr)
        return;
    const RiffScopedWriteLock sl (lock);
    // The upper bound places the new point behind existing points of the same tick.
    const size_t at = LaneSearch::upperBound (points, p->tick);
    linkAndInsert (at, std::move (p));
}

// The caller must hold the write lock and pass a position that keeps the tick order. The new point
// and its predecessor get new handles because both have a new successor; the one after keeps its
// own. The pointer is moved into the list last, since the links are taken from it first.
void MidiController::linkAndInsert (size_t at, ControlPointPtr p)
{
    ControlPoint* before = at > 0 ? points[at - 1].get() : nullptr;
    ControlPoint* after = at < points.size() ? points[at].get() : nullptr;
    p->prev = before;
    p->next = after;
    if (before != nullptr)
        before->next = p.get();
    if (after != nullptr)
        after->prev = p.get();
    p->updateHandle();
    if (before != nullptr)
        before->updateHandle();
    points.insert (points.begin() + (std::ptrdiff_t) at, std::move (p));
}

// The run must hold no nulls, be in tick order, be linked internally already and fit into a single
// gap of the lane, because only its two outer ends are joined here. It goes in front of existing
// points at its first tick. The neighbours' raw pointers survive the vector's growth, as the
// points themselves don't move.
void MidiController::insertPoints (const std::vector<ControlPointPtr>& run)
{
    if (run.empty())
        return;
    const RiffScopedWriteLock sl (lock);
    const size_t at = LaneSearch::lowerBound (points, run.front()->tick);
    ControlPoint* before = at > 0 ? points[at - 1].get() : nullptr;
    ControlPoint* after = at < points.size() ? points[at].get() : nullptr;
    points.insert (points.begin() + (std::ptrdiff_t) at, run.begin(), run.end());
    run.front()->prev = before;
    if (before != nullptr)
    {
        before->next = run.front().get();
        before->updateHandle();
    }
    run.back()->next = after;
    if (after != nullptr)
        after->prev = run.back().get();
    for (auto& p : run)
        p->updateHandle();
}

void MidiController::insertPointAt (size_t position, ControlPointPtr p)
{
    if (p == nullptr)
        return;
    // Equal ticks are allowed on both sides, so a caller can pick the exact place among points of
    // one tick. A position that would break the order is ignored and insertPoint finds one
    // instead, taking the lock itself.
    const bool fits = position <= points.size() && (position == 0 || points[position - 1]->tick <= p->tick)
                      && (position == points.size() || p->tick <= points[position]->tick);
    if (! fits)
    {
        insertPoint (std::move (p));
        return;
    }
    const RiffScopedWriteLock sl (lock);
    linkAndInsert (position, std::move (p));
}

// Expects its input in tick order. The merged list is built before the write lock is taken, which
// keeps the locked part down to the swap, the relinking and the handles.
void MidiController::mergePoints (std::vector<ControlPointPtr> sorted)
{
    sorted.erase (std::remove (sorted.begin(), sorted.end(), nullptr), sorted.end());
    if (sorted.empty())
        return;
    // Declared ahead of the lock and so destroyed after it: the old list is released once readers
    // can continue.
    std::vector<ControlPointPtr> merged;
    merged.reserve (points.size() + sorted.size());
    // std::merge takes from the first range on equal ticks: old points first.
    // The old list is copied, not moved: the generator may read it until the swap.
    std::merge (points.begin(), points.end(), std::make_move_iterator (sorted.begin()), std::make_move_iterator (sorted.end()),
                std::back_inserter (merged), [] (const ControlPointPtr& a, const ControlPointPtr& b) { return a->tick < b->tick; });

    const RiffScopedWriteLock sl (lock);
    std::swap (points, merged);
    for (size_t i = 0; i < points.size(); ++i)
    {
        points[i]->prev = i > 0 ? points[i - 1].get() : nullptr;
        points[i]->next = i + 1 < points.size() ? points[i + 1].get() : nullptr;
    }
    for (auto& p : points)
        p->updateHandle();
    // `merged` now holds the old list; only references are dropped with it.
}

void MidiController::removePoint (const ControlPointPtr& p)
{
    if (p == nullptr)
        return;
    const auto it = findPoint (p.get());
    if (it == points.end())
        return;
    const RiffScopedWriteLock sl (lock);
    // Only the predecessor needs a new handle, as its successor changed. The removed point's links
    // are cleared so that it can't lead back into the lane.
    ControlPoint* before = p->prev;
    ControlPoint* after = p->next;
    if (before != nullptr)
    {
        before->next = after;
        before->updateHandle();
    }
    if (after != nullptr)
        after->prev = before;
    p->prev = p->next = nullptr;
    points.erase (it);
}

// Both limits are inclusive: removing 10 to 20 from ticks 0, 10, 20, 30 leaves 0 linked directly
// to 30. A reversed or empty range gives first >= last and changes nothing.
void MidiController::removePointsInRange (int fromTick, int toTick)
{
    const size_t first = LaneSearch::lowerBound (points, fromTick);
    const size_t last = LaneSearch::upperBound (points, toTick);
    if (first >= last || first >= points.size())
        return;
    const RiffScopedWriteLock sl (lock);
    ControlPoint* before = first > 0 ? points[first - 1].get() : nullptr;
    ControlPoint* after = last < points.size() ? points[last].get() : nullptr;
    for (size_t i = first; i < last; ++i)
        points[i]->prev = points[i]->next = nullptr;
    if (before != nullptr)
    {
        before->next = after;
        before->updateHandle();
    }
    if (after != nullptr)
        after->prev = before;
    points.erase (points.begin() + (std::ptrdiff_t) first, points.begin() + (std::ptrdiff_t) last);
}

std::vector<ControlPointPtr> MidiController::getPointsInRange (const int range[2]) const
{
    std::vector<ControlPointPtr> out;
    for (size_t i = LaneSearch::lowerBound (points, range[0]); i < points.size() && points[i]->tick <= range[1]; ++i)
        out.push_back (points[i]);
    return out;
}

std::vector<ControlPointPtr> MidiController::getPointsInBox (const int tickRange[2], const float valueRange[2]) const
{
    std::vector<ControlPointPtr> out;
    for (size_t i = LaneSearch::lowerBound (points, tickRange[0]); i < points.size() && points[i]->tick <= tickRange[1]; ++i)
        if (points[i]->value >= valueRange[0] && points[i]->value <= valueRange[1])
            out.push_back (points[i]);
    return out;
}

// Jumps to the point's own tick and then compares pointers among equal ticks. This depends on the
// list being ordered by the current ticks, so a point whose tick was changed in place past a
// neighbour may not be found.
std::vector<ControlPointPtr>::const_iterator MidiController::findPoint (const ControlPoint* p) const
{
    if (p == nullptr)
        return points.end();
    for (size_t i = LaneSearch::lowerBound (points, p->tick); i < points.size() && points[i]->tick == p->tick; ++i)
        if (points[i].get() == p)
            return points.begin() + (std::ptrdiff_t) i;
    return points.end();
}

ControlPointPtr MidiController::getNextPoint (const ControlPoint* p) const
{
    const auto it = findPoint (p);
    if (it == points.end() || it + 1 == points.end())
        return nullptr;
    // Taken from the list and not from the raw link, so the caller receives shared ownership.
    return *(it + 1);
}

ControlPointPtr MidiController::getPreviousPoint (const ControlPoint* p) const
{
    const auto it = findPoint (p);
    if (it == points.end() || it == points.begin())
        return nullptr;
    return *(it - 1);
}

// Divides the range into eight steps, giving nine levels. From -100 to 100 the step is 25, so 30
// lies 5.2 steps up, rounds to 5 and becomes 25.
float MidiController::snapValue (float x) const noexcept
{
    x = juce::jlimit (minValue, maxValue, x);
    const float step = (maxValue - minValue) / 8.0f;
    if (step <= 0.0f)
        return minValue;
    return minValue + std::round ((x - minValue) / step) * step;
}

int MidiController::getNumPoints() const
{
    const RiffScopedReadLock sl (lock);
    return (int) points.size();
}

// Returns -1 when the lane is empty, when a point lies exactly on the tick, or when the segment is
// neither stair nor curve. Before the first point the value 0 applies, as in renderToMidi; behind
// the last point its value holds.
int MidiController::getMidiValueAt (int tick) const
{
    const RiffScopedReadLock sl (lock);
    if (points.empty())
        return -1;
    const size_t i = LaneSearch::lowerBound (points, tick);
    if (i == points.size())
        return toMidiValue (points.back()->value, true);
    const auto& p = *points[i];
    if (p.tick == tick)
        return -1;
    if (i == 0)
        return toMidiValue (0.0f, true);
    const auto& q = *points[i - 1];
    if (q.curveType == ControlPoint::stair)
        return toMidiValue (q.value, true);
    if (q.curveType != ControlPoint::curve)
        return -1;
    // The search guarantees q.tick < tick < p.tick here, so the divisor is positive and f lies
    // between 0 and 1. The share of ticks is used directly as the curve parameter.
    const float f = (float) (tick - q.tick) / (float) (p.tick - q.tick);
    const float g = 1.0f - f;
    const float v = 3.0f * (f * f * g + g * g * f) * q.handleValue + g * g * g * q.value + f * f * f * p.value;
    return toMidiValue (v, true);
}

void MidiController::renderToMidi (std::vector<SequenceEvent>& events) const
{
    const auto add = [&] (int midiValue, double tick)
    {
        auto m = makeMessage (midiValue, 1);
        m.setTimeStamp (tick);
        events.push_back ({ m, -1 });
    };

    // The id is copied with the points, so it is read under the lock too.
    const RiffScopedReadLock sl (lock);
    if (controllerId == RiffLimits::velocityLaneId)
        return;
    if (points.empty())
    {
        // An empty lane sends a starting zero for these two ids only; other empty lanes add no
        // events.
        if (controllerId == 0 || controllerId == 2)
            add (toMidiValue (0.0f, true), 0.0);
        return;
    }

    // Gives the stretch before a late first point a defined value.
    if (points.front()->tick != 0)
        add (toMidiValue (0.0f, true), 0.0);

    for (const auto& pp : points)
    {
        const auto& p = *pp;
        const int m = toMidiValue (p.value, true);
        add (m, p.tick);

        const auto* n = p.next;
        // Only a curve whose ends differ after rounding needs events in between. The next point
        // sends its own value in its own round of the loop.
        if (n == nullptr || p.curveType != ControlPoint::curve || juce::roundToInt (p.value) == juce::roundToInt (n->value))
            continue;

        // Aims at about one sample per ten ticks: 100 ticks give h = 1/9. At 20 ticks h is 1, at
        // 10 it is infinite and below that negative, so the check that follows leaves spans of 20
        // ticks or less with just their end points.
        const float h = 1.0f / ((float) (n->tick - p.tick) / 10.0f - 1.0f);
        if (! (h > 0.0f && h < 1.0f))
            continue;

        int last = m;
        float t = h;
        do
        {
            const auto pos = p.evaluate (t);
            t += h;
            // Centre snapping is off inside a curve, so a bend passing slowly through zero keeps
            // its fine steps. A value equal to the last one sent is skipped.
            const int v = toMidiValue (pos.value, false);
            if (v != last)
            {
                add (v, pos.tick);
                last = v;
            }
        } while (t < 1.0f);
    }
}

// Copies the pointers, so both lanes then share the same point objects and their links; use clone
// where independent points are needed. Only this lane is locked, so the caller must keep the other
// one unchanged meanwhile.
void MidiController::copyFrom (const MidiController& other)
{
    if (&other == this)
        return;
    const RiffScopedWriteLock sl (lock);
    points = other.points;
    controllerId = other.controllerId;
    controllerNumber = other.controllerNumber;
    minValue = other.minValue;
    maxValue = other.maxValue;
}

// The other lane ends up empty but valid, carrying the id, number and range this lane had before.
// This lane's former points are dropped.
void MidiController::moveFrom (MidiController& other)
{
    if (&other == this)
        return;
    const RiffScopedWriteLock sl (lock);
    const RiffScopedWriteLock otherLock (other.lock);
    points = std::move (other.points);
    other.points.clear();
    std::swap (controllerId, other.controllerId);
    std::swap (controllerNumber, other.controllerNumber);
    std::swap (minValue, other.minValue);
    std::swap (maxValue, other.maxValue);
}

void MidiController::clearPoints()
{
    // Receives the points under the lock and releases them after the inner scope has ended, so
    // readers don't wait for the destruction.
    std::vector<ControlPointPtr> old;
    {
        const RiffScopedWriteLock sl (lock);
        std::swap (old, points);
    }
}

void MidiController::resetTo (int id)
{
    // Declared before the lock, so the old points are released after unlocking. The controller
    // number is one less than the id: id 8 addresses controller 7, and id 0 gets the signed bend
    // range.
    std::vector<ControlPointPtr> old;
    const RiffScopedWriteLock sl (lock);
    std::swap (old, points);
    controllerId = id;
    controllerNumber = id - 1;
    minValue = id == 0 ? -100.0f : 0.0f;
    maxValue = id == 0 ? 100.0f : 127.0f;
}

//==============================================================================
int BendController::toMidiValue (float value, bool snapCentre) const
{
    // Snapping sends everything that rounds to 0 to the exact centre: 0.4 gives 8192 with it and
    // 8224 without. Elsewhere the scaled value is truncated, so 50 becomes 12287, and the result
    // is limited to 14 bits.
    if (snapCentre && juce::roundToInt (value) == 0)
        return 8192;
    const int v = (int) (value * 81.91f + 8192.0f);
    return v < 0 ? 0 : (v > 16383 ? 16383 : v);
}

juce::MidiMessage BendController::makeMessage (int v, int channel) const
{
    const int ch = juce::jlimit (0, 15, channel - 1);
    // The low seven bits go first, then the high seven: the centre 8192 is sent as 0 and 64.
    // Channels count from 1 outside and from 0 in the status byte.
    return juce::MidiMessage (0xE0 | ch, v & 0x7F, (v >> 7) & 0x7F, 0.0);
}

juce::MidiMessage CCController::makeMessage (int v, int channel) const
{
    const int ch = juce::jlimit (0, 15, channel - 1);
    return juce::MidiMessage (0xB0 | ch, controllerNumber & 0x7F, v & 0x7F, 0.0);
}

//==============================================================================
NoteOnVelocityController::NoteOnVelocityController() : MidiController (0)
{
    // The base was constructed with id 0 and thus has the bend lane's settings, so all four fields
    // are replaced.
    controllerId = RiffLimits::velocityLaneId;
    controllerNumber = -2;
    minValue = 0.0f;
    maxValue = 127.0f;
}

void NoteOnVelocityController::copyFrom (const MidiController& other)
{
    MidiController::copyFrom (other);
    // A lane of another type has no elements, so this index is left as it was. The pointers are
    // copied without ownership, and the elements must outlive their entries in both lanes.
    if (auto* v = dynamic_cast<const NoteOnVelocityController*> (&other); v != nullptr && v != this)
    {
        elements = v->elements;
        needsSort = v->needsSort;
    }
}

void NoteOnVelocityController::moveFrom (MidiController& other)
{
    // The base returns early when given itself, but control comes back here, which is why the
    // element part needs its own self check.
    MidiController::moveFrom (other);
    if (auto* v = dynamic_cast<NoteOnVelocityController*> (&other); v != nullptr && v != this)
    {
        elements = std::move (v->elements);
        v->elements.clear();
        std::swap (needsSort, v->needsSort);
    }
}

namespace VelocityIndex
{
    // Orders by begin and, at equal begins, puts the higher velocity first.
    bool before (const KSRiffElementBase* a, const KSRiffElementBase* b) noexcept
    {
        return a->begin < b->begin || (a->begin == b->begin && a->velocity > b->velocity);
    }
}

// Collects raw pointers to the notes of all tracks up to and including fxTrack, then to the strum
// blocks under their lock. Sorting is left to sortIfNeeded, so the index is out of order until
// that runs.
void NoteOnVelocityController::rebuildIndex (const KSRiff& riff)
{
    elements.clear();
    for (int t = 0; t <= RiffLimits::fxTrack; ++t)
        for (const auto& n : riff.getTrack (t).notes)
            elements.push_back (n.get());
    const RiffScopedReadLock sl (riff.strumBlockLock);
    for (const auto& b : riff.getStrumBlocks())
        elements.push_back (b.get());
    needsSort = true;
}

void NoteOnVelocityController::sortIfNeeded()
{
    if (! needsSort)
        return;
    // A stable sort keeps the collection order where begin and velocity are equal.
    std::stable_sort (elements.begin(), elements.end(), VelocityIndex::before);
    needsSort = false;
}

// Needs an index already in begin order. The element lands behind those with the same begin and at
// least its velocity: 80 inserted into 100, 80, 60 goes before 60. If the walk meets the element
// itself, nothing is added.
void NoteOnVelocityController::insertElement (KSRiffElementBase* e)
{
    if (e == nullptr)
        return;
    auto it = std::lower_bound (elements.begin(), elements.end(), e->begin,
                                [] (const KSRiffElementBase* x, int b) { return x->begin < b; });
    while (it != elements.end() && ((*it)->begin < e->begin || ((*it)->begin == e->begin && (*it)->velocity >= e->velocity)))
    {
        if (*it == e)
            return;
        ++it;
    }
    if (it != elements.end() && *it == e)
        return;
    elements.insert (it, e);
}

void NoteOnVelocityController::removeElement (const KSRiffElementBase* e)
{
    // Searches by pointer through the whole list, so it works even if the index is unsorted or the
    // element's begin has changed since.
    const auto it = std::find (elements.begin(), elements.end(), e);
    if (it != elements.end())
        elements.erase (it);
}

// The argument must be sorted by pointer value, not by begin, because the binary search compares
// addresses. The elements themselves are not read.
void NoteOnVelocityController::removeAll (const std::vector<const KSRiffElementBase*>& sorted)
{
    elements.erase (std::remove_if (elements.begin(), elements.end(),
                                    [&sorted] (const KSRiffElementBase* e) { return std::binary_search (sorted.begin(), sorted.end(), e); }),
                    elements.end());
}

// Gives the result of calling insertElement for each item, but merges larger batches in one pass
// instead of shifting the list for every insertion. If begins were changed in place and the list
// is no longer ordered, it falls back to single insertions.
void NoteOnVelocityController::insertEach (const std::vector<KSRiffElementBase*>& batch)
{
    const auto byBegin = [] (const KSRiffElementBase* a, const KSRiffElementBase* b) { return a->begin < b->begin; };
    // The search of insertElement needs a list in begin order. An index due
    // for its sort is sorted first: every reader sorts it before use anyway.
    if (batch.size() >= 2)
        sortIfNeeded();
    if (batch.size() < 2 || ! std::is_sorted (elements.begin(), elements.end(), byBegin))
    {
        for (auto* e : batch)
            insertElement (e);
        return;
    }
    std::vector<KSRiffElementBase*> sorted;
    for (auto* e : batch)
        if (e != nullptr)
            sorted.push_back (e);
    std::stable_sort (sorted.begin(), sorted.end(), byBegin);

    std::vector<KSRiffElementBase*> merged, group;
    merged.reserve (elements.size() + sorted.size());
    size_t i = 0, j = 0;
    while (i < elements.size() || j < sorted.size())
    {
        // The smallest begin still waiting on either side. An exhausted list is tested first, so
        // its end is never read.
        const int b = j >= sorted.size() ? elements[i]->begin
                      : i >= elements.size() ? sorted[j]->begin
                                             : std::min (elements[i]->begin, sorted[j]->begin);
        group.clear();
        while (i < elements.size() && elements[i]->begin == b)
            group.push_back (elements[i++]);
        for (; j < sorted.size() && sorted[j]->begin == b; ++j)
        {
            // As insertElement: after the equal begins of at least its velocity, never twice.
            auto* e = sorted[j];
            size_t at = 0;
            bool present = false;
            // Stops at the first lower velocity or just past the element itself. With 100 and 80
            // in the group, a new 80 goes last, and a new 90 then goes directly behind 100.
            while (at < group.size() && group[at]->velocity >= e->velocity && ! present)
                present = group[at++] == e;
            if (present || (at < group.size() && group[at] == e))
                continue;
            group.insert (group.begin() + (std::ptrdiff_t) at, e);
        }
        merged.insert (merged.end(), group.begin(), group.end());
    }
    elements.swap (merged);
}

// Scans the whole index, so it doesn't depend on sorting, though the results come out in index
// order. Both limits are inclusive.
std::vector<KSRiffElementBase*> NoteOnVelocityController::getElementsInRange (float t0, float t1) const
{
    std::vector<KSRiffElementBase*> out;
    for (auto* e : elements)
        if ((float) e->begin >= t0 && (float) e->begin <= t1)
            out.push_back (e);
    return out;
}

std::vector<KSRiffElementBase*> NoteOnVelocityController::getElementsInBox (const float ticks[2], const float velocities[2]) const
{
    std::vector<KSRiffElementBase*> out;
    // The tick limits and the lower velocity limit are inclusive, the upper velocity limit is
    // exclusive.
    for (auto* e : elements)
        if ((float) e->begin >= ticks[0] && (float) e->begin <= ticks[1] && (float) e->velocity >= velocities[0]
            && (float) e->velocity < velocities[1])
            out.push_back (e);
    return out;
}

KSRiffElementBase* NoteOnVelocityController::getElementNearest (float t0, float t1) const
{
    const auto candidates = getElementsInRange (t0, t1);
    if (candidates.empty())
        return nullptr;
    // A selected first candidate wins at once, even if another selected element lies closer to the
    // middle.
    if (candidates.size() == 1 || candidates.front()->selected)
        return candidates.front();

    const bool anySelected = std::any_of (candidates.begin(), candidates.end(), [] (auto* e) { return e->selected; });
    // Otherwise the distance to the middle decides, among the selected elements if there are any.
    // For 0 to 100 the middle is 50, so begin 60 beats begin 30. The strict comparison lets the
    // earlier candidate win a tie.
    const float m = t0 + (t1 - t0) * 0.5f;
    KSRiffElementBase* best = nullptr;
    float bestDistance = 0.0f;
    for (auto* e : candidates)
    {
        if (anySelected && ! e->selected)
            continue;
        const float d = std::abs ((float) e->begin - m);
        if (best == nullptr || d < bestDistance)
        {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}
