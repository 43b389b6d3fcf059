// The controller map's pointer, wheel and preset edits.

#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"
#include "ui/riff/views/ControllerMap.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Tone notes and strum blocks keep articulation 1 (accent) in step with velocity 127.
    void syncAccent (KSRiffEditManager& edit, KSRiffElementBase* e)
    {
        // Articulation moves only between 0 and 1 here; other values are left alone. Velocity 127
        // turns 0 into 1, and a drop to 126 turns 1 back into 0. Callers run this after the
        // velocity edit, since it reads the element's current velocity.
        if (e->elementType == KSRiffElementBase::toneNote)
        {
            auto note = static_cast<KSRiffNote*> (e)->sharedFromThis();
            const int a = note->propertyValue (NoteProperty::articulation);
            if (a == 0 && note->velocity == 127)
                edit.setNoteArticulation (note, 1);
            else if (a == 1 && note->velocity < 127)
                edit.setNoteArticulation (note, 0);
        }
        else if (e->elementType > KSRiffElementBase::toneNote)
        {
            // Types above toneNote are cast to strum blocks; types below it match neither branch
            // and stay untouched.
            auto block = static_cast<KSRiffStrumBlock*> (e)->sharedFromThis();
            const int a = block->articulation;
            if (a == 0 && block->velocity == 127)
                edit.setStrumBlockProperty (block, StrumProperty::articulation, 1);
            else if (a == 1 && block->velocity < 127)
                edit.setStrumBlockProperty (block, StrumProperty::articulation, 0);
        }
    }

    // Builds the transaction title from the kinds touched: both give "Change Note & Strum
    // Velocity", strums alone "Change Strum Velocity", and neither "Change Velocity".
    juce::String velocityName (bool notes, bool strums)
    {
        juce::String name ("Change");
        if (notes)
            name << " Note";
        if (strums)
            name << (notes ? " & Strum" : " Strum");
        return name << " Velocity";
    }
}

//==============================================================================
void ControllerMap::mouseEnter (const juce::MouseEvent& e)
{
    // The modifier state is brought up to date first, because keys may have changed while the
    // pointer was elsewhere.
    modifierKeysChanged (e.mods);
    const int lane = getCurrentLane();
    if (getCurrentSlot() < 0)
        return;
    if (lane == RiffLimits::velocityLaneId && selection->hasNotes())
        edit().beginTransaction ("Update Selected Note's Velocity", true);
    else if (lane >= 0 && ! getSelectedPoints (lane).empty())
        edit().beginTransaction ("Change " + laneTitle() + " CC Point Value", true);
}

void ControllerMap::mouseDown (const juce::MouseEvent& e)
{
    // The flag is optional and is lowered on every press, before the middle-button return can skip
    // it.
    if (mapClicked != nullptr)
        *mapClicked = false;
    // Inside a viewport a scrolled component has a negative position, so negating it gives the
    // scroll offset: a view scrolled 300 px to the right has getX() at -300 and stores 300.
    mouseDownViewOffset = { -getX(), -getY() };
    const bool middle = e.mods.isMiddleButtonDown();
    // The cursor is refreshed by force only when the middle state flips, as a press without
    // movement would otherwise leave the old cursor showing. A middle press then returns with
    // selection and transactions untouched, and mouseDrag pans.
    if (middle != middleDown)
    {
        middleDown = middle;
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    }
    if (middleDown)
        return;
    // This comes before the branches, which open their own named transactions where they know what
    // the edit will be.
    edit().beginTransaction ({}, true);
    if (getCurrentSlot() < 0)
    {
        selection->clear();
        selection->sendChangeMessage();
        repaint();
        return;
    }
    // Tick 0 is drawn at pixel 10. A riff of 960 ticks at 0.25 px per tick gives 10 to 250. The
    // end is exclusive in the tests that use this pair, so an empty riff yields 10 to 10 and
    // accepts no pixel.
    riffPixelRange = { 10, std::max (10, (int) ((float) riffer->getLengthInTicks() * *pxPerTick + 10.0f)) };
    // Must be stored before the lane handlers run: they take the press position from this field.
    mouseDownPos = e.getMouseDownPosition();
    const int lane = getCurrentLane();
    if (lane == RiffLimits::velocityLaneId)
        velocityLaneDown();
    else if (lane >= 0 && lane < RiffLimits::numControllerLanes)
        pointLaneDown (e, lane);
}

//==============================================================================
void ControllerMap::velocityLaneDown()
{
    const int mode = toolManager->getMode();
    // Inverse of the drawing formula: pixel 60 at 0.5 px per tick is tick 100. Tick and value
    // together are the starting corner for velocityRampStep; in select mode the value is the base
    // that velocityDragStep measures from.
    velocityDragTick = ((float) mouseDownPos.x - 10.0f) / *pxPerTick;
    velocityDragValue = (int) yToValue (RiffLimits::velocityLaneId, mouseDownPos.y);
    // Erasing happens on the press alone, as mouseDrag ignores this mode in the velocity lane. It
    // returns early because velocityErase names its own transaction.
    if (mode == EditToolManager::erase)
    {
        velocityErase (mouseDownPos.x);
        return;
    }
    edit().beginTransaction ("Change Note Velocity", true);
    if (mode == EditToolManager::select)
        selectVelocityEntryOnPress();
}

// Picks the right cast for the element's type. No change message is sent from here, so callers
// send it once they are done.
void ControllerMap::setEntrySelected (KSRiffElementBase* entry, bool select, bool clearFirst)
{
    if (entry->elementType > KSRiffElementBase::toneNote)
        selection->setElementSelected (select, clearFirst, static_cast<KSRiffStrumBlock*> (entry)->sharedFromThis());
    else
        selection->setElementSelected (select, clearFirst, static_cast<KSRiffNote*> (entry)->sharedFromThis());
}

void ControllerMap::selectVelocityEntryOnPress()
{
    // The command key toggles the entry under the pointer and keeps the rest.
    if (toolManager->commandDown)
    {
        // With the command key held, a press on empty space changes nothing, not even the
        // selection.
        if (hoverEntry != nullptr)
        {
            setEntrySelected (hoverEntry, ! hoverEntry->selected, false);
            selection->sendChangeMessage();
            // Using the entry's own velocity as the base makes it land on the pointer when
            // dragged: an entry at 100 that is pressed where the lane reads 97 gets a delta of -3
            // on a drag step at that height.
            velocityDragValue = hoverEntry->velocity;
            repaintNoteMap();
        }
        return;
    }
    if (hoverEntry != nullptr)
    {
        // An entry that is already selected keeps the whole selection, so that pressing one member
        // of a group can drag the group.
        if (! hoverEntry->selected)
        {
            setEntrySelected (hoverEntry, true, true);
            selection->sendChangeMessage();
            repaintNoteMap();
            repaint();
        }
        velocityDragValue = hoverEntry->velocity;
    }
    else if (! toolManager->shiftDown)
    {
        // Without shift, an empty press starts afresh. With shift the old selection stays, and the
        // lasso that may follow adds to it, since selectInLasso does not clear.
        selection->clear();
        selection->sendChangeMessage();
        repaintNoteMap();
    }
}

//==============================================================================
void ControllerMap::pointLaneDown (const juce::MouseEvent& e, int lane)
{
    const int mode = toolManager->getMode();
    // A copy of the pointer, so that the handlers hold the point themselves even if the hover
    // state changes while they run.
    const auto hovered = toolManager->hoverPoint;
    // The order of the tests decides what a press means. Erase mode with no point under the
    // pointer falls through to the later cases, and draw mode takes a press before double clicks
    // are looked at.
    if (mode == EditToolManager::erase && overPoint && hovered != nullptr)
        erasePointOnPress (lane, hovered);
    else if (mode == EditToolManager::draw)
        beginStroke();
    else if (e.getNumberOfClicks() == 2)
        doubleClickOnLane (lane, hovered);
    else if (! overPoint && ! overHandle)
    {
        if (! toolManager->addToSelection)
        {
            selection->clear();
            selection->sendChangeMessage();
        }
        // dragging is not set on this path, so a following mouseDrag draws a lasso instead of
        // moving points.
        downOverPoint = false;
        repaint();
    }
    else
        beginPointOrHandleDrag (lane, hovered);
}

void ControllerMap::erasePointOnPress (int lane, const ControlPointPtr& hovered)
{
    // Erasing a selected point takes the whole selection with it; an unselected point goes alone.
    if (hovered->selected)
    {
        selection->deleteSelection (edit(), riff());
    }
    else
    {
        edit().beginTransaction ("Delete CC", true);
        edit().deleteCCPoint (lane, hovered);
    }
    refreshHover();
    selection->sendChangeMessage();
    repaint();
}

void ControllerMap::beginStroke()
{
    // A stroke only collects pixels in laneCache; the lane itself is edited when mouseUp turns the
    // result into points.
    selection->clear();
    lastStrokePos = mouseDownPos;
    laneCache->clear();
    laneCache->snapToGrid = riffer->snapToGrid;
    // The first pixel is passed as its own predecessor. Outside the riff the position becomes -1,
    // which strokeStep reads as "no previous pixel yet".
    if (mouseDownPos.x >= riffPixelRange.first && mouseDownPos.x < riffPixelRange.second)
        laneCache->addStrokePoint (mouseDownPos, lastStrokePos);
    else
        lastStrokePos = { -1, -1 };
    repaint();
}

void ControllerMap::doubleClickOnLane (int lane, const ControlPointPtr& hovered)
{
    // On a point: it (or every selected one) goes to zero; elsewhere a new point.
    if (overPoint && hovered != nullptr)
    {
        // The first click of the pair normally went through beginPointOrHandleDrag and selected
        // this point, so one chosen point means the hovered one. An empty choice leaves the lane
        // as it is.
        const auto& chosen = getSelectedPoints (lane);
        if (chosen.size() == 1)
        {
            edit().beginTransaction ("Move " + laneTitle() + " CC Point", true);
            // A point already at zero is skipped, so no empty move is recorded. The tick is kept;
            // only the value changes.
            if (hovered->value != 0.0f)
                edit().moveCCPoint (lane, hovered, { hovered->tick, 0.0f });
        }
        else if (chosen.size() > 1)
        {
            edit().beginTransaction ("Move " + laneTitle() + " CC Points", true);
            edit().resetCCPointsValue (lane, chosen);
        }
    }
    else
    {
        selection->clear();
        // Clicks left of tick 0 or past the riff's end clear the selection but add no point. A
        // double click on a handle also arrives here, as only a point takes the other branch.
        if (mouseDownPos.x >= riffPixelRange.first && mouseDownPos.x < riffPixelRange.second)
            addPointAt (mouseDownPos);
    }
    refreshHover();
}

// Records what the drag steps measure from; no point is moved yet. The press may be on a point or
// on a handle, and a point wins if both are under the pointer.
void ControllerMap::beginPointOrHandleDrag (int lane, const ControlPointPtr& hovered)
{
    // handleDragStep adds the pointer's total offset to this position, so it has to be the
    // handle's place at the press.
    if (overHandle && hoverHandle != nullptr)
        handleDragStart = { hoverHandle->handleTick, hoverHandle->handleValue };
    if (overPoint && hovered != nullptr && ! hovered->selected)
    {
        // An unselected point replaces the selection unless adding is on. It must be selected
        // before the span and the chosen points are read below, or both would miss it.
        if (! toolManager->addToSelection)
            selection->clear();
        selectPoint (hovered);
        selection->sendChangeMessage();
    }
    dragging = true;
    downOverPoint = overPoint;
    if (overPoint && hovered != nullptr)
    {
        // The span of the whole selection, which pointDragStep uses to keep the group inside the
        // riff.
        const auto span = selection->getSpan();
        selectionTickRange = { span.begin, span.end };
        const auto& chosen = getSelectedPoints (lane);
        // A single point in select mode is edited live at every step, so its transaction opens
        // here. A drag made with clones gets its transaction at the drop, in commitPointDrag.
        if (chosen.size() == 1)
            edit().beginTransaction ("Move " + laneTitle() + " CC Point", true);
        grabbedIndex = (int) (std::find (chosen.begin(), chosen.end(), hovered) - chosen.begin());
        // The anchor stays fixed for the whole drag. Steps are measured from it, not from the
        // previous pointer position.
        dragAnchor = { hovered->tick, hovered->value };
    }
    else
    {
        // Opened once at the press, so the handle edits of the following drag steps fall under one
        // title.
        edit().beginTransaction ("Change " + laneTitle() + " CC Curve", true);
    }
    repaint();
}

// Files the point under its own controllerId and keeps what is already selected; callers clear
// first where they want it alone.
void ControllerMap::selectPoint (const ControlPointPtr& p)
{
    selection->addControllerPoints (p->controllerId, { p });
}

void ControllerMap::addPointAt (juce::Point<int> at)
{
    const int lane = getCurrentLane();
    // Pixel 60 at 0.5 px per tick gives tick 100, with the fraction cut off. Callers check the
    // pixel range beforehand, so the tick does not fall before 0.
    auto p = riffer->makeControlPoint (lane, (int) (((float) at.x - 10.0f) / *pxPerTick), yToValue (lane, at.y), ControlPoint::stair);
    p->curvePointTickProp = p->curvePointValueProp = 0.5f;
    edit().beginTransaction ("Add " + laneTitle() + " CC", true);
    edit().addCCPoint (lane, p);
    // The new point becomes the sole selected point of its lane.
    selection->clearControllerPoints (lane);
    selectPoint (p);
    selection->sendChangeMessage();
    repaint();
}

//==============================================================================
void ControllerMap::autoScroll (const juce::MouseEvent& e)
{
    // The event is relative to this component, while the viewport expects its own coordinates: x
    // 500 in a map positioned at -300 becomes 200.
    if (auto* v = getViewport())
        v->autoScroll (getX() + e.x, getY() + e.y);
    repaint();
}

void ControllerMap::lassoStep (juce::Point<int> p)
{
    // The rectangle is built from two opposite corners, so dragging up or left works too.
    // Selection waits until mouseUp calls selectInLasso.
    lassoBounds = juce::Rectangle<int> (mouseDownPos, p).getIntersection (getLocalBounds());
    lassoActive = true;
}

void ControllerMap::mouseDrag (const juce::MouseEvent& e)
{
    // Tiny movements during a click do not count as a drag and so cannot shift a point or a
    // velocity.
    if (! e.mouseWasDraggedSinceMouseDown())
        return;
    if (middleDown)
    {
        // Passes the total offset since the press, not the distance from the last event.
        panTo (juce::roundToInt (e.position.x - e.mouseDownPosition.x));
        return;
    }
    if (getCurrentSlot() < 0)
    {
        autoScroll (e);
        return;
    }
    const int lane = getCurrentLane();
    const int mode = toolManager->getMode();
    if (lane == RiffLimits::velocityLaneId)
    {
        // In select mode the entry under the pointer decides: a selected one drags the selected
        // velocities, otherwise a lasso is drawn. Other modes leave without scrolling.
        if (mode == EditToolManager::draw)
            velocityRampStep (e);
        else if (mode == EditToolManager::select && hoverEntry != nullptr && hoverEntry->selected)
            velocityDragStep (e);
        else if (mode == EditToolManager::select)
            lassoStep (e.getPosition());
        else
            return;
        autoScroll (e);
        return;
    }
    if (lane < 0 || lane >= RiffLimits::numControllerLanes)
        return;
    if (mode == EditToolManager::draw)
    {
        // The height is held inside the margins, so a stroke that runs over the edge continues
        // along the lane's limit instead of breaking off.
        const auto p = juce::Point<int> (e.x, e.y < margin ? margin : std::min (getHeight() - margin, e.y));
        if (p == lastStrokePos)
            return;
        strokeStep (p);
    }
    else if (dragging && (mode == EditToolManager::select || mode == EditToolManager::copyMove))
    {
        if (downOverPoint)
            pointDragStep (e);
        else
            handleDragStep (e);
    }
    else
    {
        lassoStep (e.getPosition());
    }
    autoScroll (e);
}

void ControllerMap::strokeStep (juce::Point<int> p)
{
    // Pixels outside the riff are dropped and lastStrokePos is kept, so a stroke that comes back
    // in continues from its last inside pixel.
    if (p.x < riffPixelRange.first || p.x >= riffPixelRange.second)
        return;
    // For a stroke that began outside the riff, the first inside pixel serves as its own
    // predecessor.
    if (lastStrokePos.x < 0)
        lastStrokePos = p;
    laneCache->addStrokePoint (p, lastStrokePos);
    lastStrokePos = p;
}

// Has two ways of working. A single point in select mode is moved in the lane at every step. A
// group, or a copy-move, is shown through clones by beginPointDrag and moveDraggedPoints, and the
// lane changes only at the drop.
void ControllerMap::pointDragStep (const juce::MouseEvent& e)
{
    const int lane = getCurrentLane();
    const auto r = rangeOf (lane);
    int tick = (int) (((float) e.x - 10.0f) / *pxPerTick);
    float value = yToValue (lane, e.y);
    if (toolManager->shiftDown)
    {
        // Shift snaps the value to eighths of the range. In a range of 0 to 127 a step is 15.875,
        // so 50 becomes three steps, 47.625.
        const float step = r.getLength() / 8.0f;
        value = r.getStart() + (float) juce::roundToInt ((value - r.getStart()) / step) * step;
    }
    const auto& chosen = getSelectedPoints (lane);
    if (chosen.empty())
        return;
    const int length = riffer->getLengthInTicks();
    // The empty test keeps a drag that has started with clones on the clone path, even if the mode
    // or the number of chosen points changes midway.
    if (chosen.size() == 1 && toolManager->getMode() == EditToolManager::select && draggedPoints.empty())
    {
        const auto p = toolManager->hoverPoint != nullptr ? toolManager->hoverPoint : chosen.front();
        if (riffer->snapToGrid)
        {
            const int g = std::max (1, riffer->getGridTicks());
            // The added grid keeps the remainder positive for ticks left of 0. With a grid of 120,
            // tick 170 leaves 50 and goes down to 120, 190 leaves 70 and goes up to 240, and an
            // exact half goes down.
            const int rem = ((tick % g) + g) % g;
            tick = rem * 2 > g ? tick - rem + g : tick - rem;
        }
        // A single point cannot pass its neighbours, though it may share their tick, so the lane's
        // order holds. The limit comes after snapping and wins over the grid. The max keeps the
        // bounds ordered when the upper one is lower, as in an empty riff, where it is -1.
        const int lower = p->prev != nullptr ? p->prev->tick : 0;
        const int upper = p->next != nullptr ? p->next->tick : length - 1;
        tick = juce::jlimit (lower, std::max (lower, upper), tick);
        if (tick == p->tick && value == p->value)
            return;
        edit().moveCCPoint (lane, p, { tick, value });
        selection->sendChangeMessage();
        return;
    }
    if (riffer->snapToGrid)
        tick = riffer->snapTickToGrid (tick);
    int dTick = tick - dragAnchor.tick;
    float dValue = value - dragAnchor.value;
    // Until the pointer has really moved, no clones are made. Once they exist a zero offset must
    // pass, or the group could not return to its start.
    if (dTick == 0 && dValue == 0.0f && draggedPoints.empty())
        return;
    // Shortens the move so that the whole span stays in the riff: a span of 100 to 900 in 960
    // ticks that is asked to go 100 goes 60. A negative start skips the limit.
    if (selectionTickRange.first >= 0)
    {
        if (selectionTickRange.first + dTick < 0)
            dTick = -selectionTickRange.first;
        if (selectionTickRange.second + dTick > length)
            dTick = length - selectionTickRange.second;
    }
    // Narrows the shared offset instead of clamping points one by one, which keeps the shape of
    // the group. With values 100 and 120 in a range of 0 to 127, an offset of 20 becomes 7 for
    // both.
    const auto limitValue = [&] (float start) {
        if (start + dValue > r.getEnd())
            dValue = r.getEnd() - start;
        if (start + dValue < r.getStart())
            dValue = r.getStart() - start;
    };
    // Before the clones exist the chosen points still sit at their start. Later they have moved,
    // so the recorded origins are checked instead; otherwise the offset would count twice.
    if (dragOrigins.empty())
        for (const auto& p : chosen)
            limitValue (p->value);
    else
        for (const auto& o : dragOrigins)
            limitValue (o.value);
    if (draggedPoints.empty())
    {
        // The limits may have reduced the move to nothing, and then no drag is started.
        if (dTick == 0 && dValue == 0.0f)
            return;
        // Decided once here and read again at the drop, so changing the mode during the drag does
        // not turn a move into a copy.
        copyDrag = toolManager->getMode() == EditToolManager::copyMove;
        beginPointDrag (dTick, dValue);
    }
    else
    {
        moveDraggedPoints (dTick, dValue);
    }
}

void ControllerMap::beginPointDrag (int dTick, float dValue)
{
    const int lane = getCurrentLane();
    // A copy of the list, because the lane's selection is emptied and refilled with clones below.
    const auto sources = getSelectedPoints (lane);
    std::vector<ControlPointPtr> clones;
    for (const auto& s : sources)
    {
        auto c = riffer->makeControlPoint (lane, s->tick, s->value, s->curveType);
        c->curvePointTickProp = s->curvePointTickProp;
        c->curvePointValueProp = s->curvePointValueProp;
        c->handleTick = s->handleTick;
        c->handleValue = s->handleValue;
        clones.push_back (c);
    }
    // From here on the selection holds the clones. The drag moves them freely while the lane's own
    // points keep their ticks and values, which is why cancelPointDrag has no edit to undo.
    selection->clearControllerPoints (lane);
    selection->addControllerPoints (lane, clones);
    if (copyDrag)
    {
        // In a copy the originals stay visible. The list is still filled, since a non-empty
        // draggedPoints is what marks a drag as running.
        draggedPoints = clones;
    }
    else
    {
        // The sources stay in the lane, hidden here, until the drop records the move.
        draggedPoints = sources;
        for (const auto& s : sources)
            hiddenPoints.insert (s.get());
    }
    dragOrigins.clear();
    // Taken before the first move, in the order of the clones, because moveDraggedPoints pairs the
    // two lists by index.
    for (const auto& p : draggedPoints)
        dragOrigins.push_back ({ p->tick, p->value });
    const auto& moved = getSelectedPoints (lane);
    for (size_t i = 0; i < moved.size(); ++i)
    {
        // The clones are linked to one another and not to the lane's points, so their handles can
        // be worked out within the group. commitPointDrag cuts these links before the drop.
        moved[i]->prev = i > 0 ? moved[i - 1].get() : nullptr;
        moved[i]->next = i + 1 < moved.size() ? moved[i + 1].get() : nullptr;
    }
    moveDraggedPoints (dTick, dValue);
}

void ControllerMap::moveDraggedPoints (int dTick, float dValue)
{
    const auto& moved = getSelectedPoints (getCurrentLane());
    for (size_t i = 0; i < moved.size() && i < dragOrigins.size(); ++i)
    {
        // Positions are set from the origins plus the total offset, so repeated steps do not add
        // up rounding errors or limits.
        moved[i]->tick = dragOrigins[i].tick + dTick;
        moved[i]->value = dragOrigins[i].value + dValue;
    }
    // A second loop, so that the next point is already in its new place when a handle is updated.
    // The last clone has no following segment and is skipped.
    for (const auto& p : moved)
        if (p->next != nullptr)
            p->updateHandle();
}

void ControllerMap::handleDragStep (const juce::MouseEvent& e)
{
    const auto p = hoverHandle;
    // A handle shapes the segment up to the next point, so the last point has nothing to drag.
    if (p == nullptr || p->next == nullptr)
        return;
    const auto* n = p->next;
    const int lane = getCurrentLane();
    const auto r = rangeOf (lane);
    // The horizontal offset in pixels becomes ticks: 30 px at 0.5 px per tick adds 60 to the
    // starting tick.
    int t = (int) ((float) juce::roundToInt (e.position.x - e.mouseDownPosition.x) / *pxPerTick) + handleDragStart.tick;
    // Screen y grows downwards, hence the minus. The height between the margins stands for the
    // full range: 20 px up in 100 px of a 127 range adds 25.4. The max avoids dividing by zero in
    // a very low lane.
    float v = r.getLength() * (float) -juce::roundToInt (e.position.y - e.mouseDownPosition.y) / (float) std::max (1, getHeight() - 2 * margin)
              + handleDragStart.value;
    // The handle stays within the box spanned by the two points, whichever of them is higher.
    t = juce::jlimit (p->tick, n->tick, t);
    v = juce::jlimit (std::min (p->value, n->value), std::max (p->value, n->value), v);
    p->handleDisplayX = (float) t * *pxPerTick + 10.0f;
    p->handleDisplayY = (float) valueToY (lane, v);
    // An unchanged handle is skipped only if the segment is already a curve; for another curve
    // type the edit goes through even at the same position.
    if (t == p->handleTick && v == p->handleValue && p->curveType == ControlPoint::curve)
        return;
    edit().moveCCAnchorPoint (lane, p, { t, v });
    selection->sendChangeMessage();
}

void ControllerMap::velocityRampStep (const juce::MouseEvent& e)
{
    const float c = (e.position.x - 10.0f) / *pxPerTick;
    // Only the stretch between the last handled pointer tick and the current one is treated, in
    // either direction, so a fast drag leaves no gap between events.
    const float lo = std::min (c, velocityDragTick), hi = std::max (c, velocityDragTick);
    auto& lane = riff().velocityLane;
    lane.sortIfNeeded();
    std::vector<KSRiffElementBase*> entries;
    // The lower bound is cut to a whole tick, so with lo at 100.7 an entry at tick 100 still
    // counts.
    for (auto* el : lane.elements)
        if (el->begin >= (int) lo && (float) el->begin <= hi)
            entries.push_back (el);
    // Leaving here keeps the old starting corner, so the next step still covers the ticks crossed
    // in this one.
    if (entries.empty())
        return;
    const float u = yToValue (RiffLimits::velocityLaneId, (int) e.position.y);
    bool notes = false, strums = false;
    for (auto* el : entries)
        (el->elementType > KSRiffElementBase::toneNote ? strums : notes) = true;
    edit().beginTransaction (velocityName (notes, strums), true);
    const float span[2] { lo, hi };
    // from belongs to the earlier tick and to to the later one. Going left from tick 100 at 80 to
    // tick 50 at 40 therefore gives from 40 and to 80.
    int from = c > velocityDragTick ? velocityDragValue : (int) u;
    int to = c > velocityDragTick ? (int) u : velocityDragValue;
    // A purely vertical move spans no ticks: the entries there take the pointer's value.
    if (hi - lo <= 0.0f)
        from = to = (int) u;
    // The undo manager takes ownership of the action. It is performed directly and not through an
    // edit method, so the modified state is updated by hand afterwards.
    edit().getUndoManager().perform (new GroupElementsVelocityChangeAction (*riffer, entries, span, from, to, toolManager->shiftDown));
    edit().updateModifiedState();
    for (auto* el : entries)
        syncAccent (edit(), el);
    selection->sendChangeMessage();
    if (onVelocityEdited)
        onVelocityEdited();
    if (ruler != nullptr)
        ruler->repaint();
    // This point becomes the starting corner of the next step, which makes the ramps join up.
    velocityDragTick = c;
    velocityDragValue = (int) u;
    repaint();
}

void ControllerMap::velocityDragStep (const juce::MouseEvent& e)
{
    // The offset is counted from velocityDragValue, which the press set to the grabbed entry's
    // velocity.
    const int delta = juce::roundToInt (yToValue (RiffLimits::velocityLaneId, e.y)) - velocityDragValue;
    const auto& notes = selection->getNotes();
    const auto& strums = selection->getStrumBlocks();
    // Two empty lists mean the first step of a drag: starting velocities are recorded and the
    // transaction opens once. mouseUp empties them for the next drag.
    if (dragStartNoteVelocities.empty() && dragStartStrumVelocities.empty())
    {
        for (const auto& n : notes)
            dragStartNoteVelocities.push_back (n->velocity);
        for (const auto& b : strums)
            dragStartStrumVelocities.push_back (b->velocity);
        edit().beginTransaction (selection->velocityTransactionName(), true);
    }
    // Working from the starting velocity keeps the differences when an entry hits a limit: 120 and
    // 100 at +20 give 127 and 120, and going back to +5 gives 125 and 105. With shift the result
    // is rounded to tens before the clamp, so 128 becomes 130 and then 127.
    const auto next = [this, delta] (int start) {
        int v = start + delta;
        if (toolManager->shiftDown)
            v = juce::roundToInt ((float) v / 10.0f) * 10;
        return juce::jlimit (0, 127, v);
    };
    std::vector<int32_t> noteVelocities, strumVelocities;
    bool changed = false;
    for (size_t i = 0; i < notes.size() && i < dragStartNoteVelocities.size(); ++i)
    {
        noteVelocities.push_back (next (dragStartNoteVelocities[i]));
        changed = changed || noteVelocities.back() != notes[i]->velocity;
    }
    for (size_t i = 0; i < strums.size() && i < dragStartStrumVelocities.size(); ++i)
    {
        strumVelocities.push_back (next (dragStartStrumVelocities[i]));
        changed = changed || strumVelocities.back() != strums[i]->velocity;
    }
    // Steps that leave the current velocities as they are add nothing to the undo history.
    if (! changed)
        return;
    // The velocity lists match notes and strums by index, which is why the loops above fill them
    // in selection order.
    edit().getUndoManager().perform (new GroupElementsVelocityChangeAction (*riffer, notes, strums, noteVelocities, strumVelocities));
    edit().updateModifiedState();
    for (const auto& n : notes)
        syncAccent (edit(), n.get());
    for (const auto& b : strums)
        syncAccent (edit(), b.get());
    selection->sendChangeMessage();
    if (onVelocityEdited)
        onVelocityEdited();
    if (ruler != nullptr)
        ruler->repaint();
    repaint();
}

void ControllerMap::velocityErase (int x)
{
    auto& lane = riff().velocityLane;
    // Looks 5 px to either side of the pointer, whatever the zoom: at 0.5 px per tick, pixel 60
    // searches ticks 90 to 110.
    const float from = ((float) x - 10.0f - 5.0f) / *pxPerTick, to = ((float) x - 10.0f + 5.0f) / *pxPerTick;
    auto* entry = lane.getElementNearest (from, to);
    if (entry == nullptr)
        return;
    // Read before the deletion, as the range is needed afterwards to rebuild the strings. The end
    // is not allowed to fall before the begin.
    RiffTickRange range { entry->begin, std::max (entry->begin, entry->end) };
    if (entry->elementType > KSRiffElementBase::toneNote)
    {
        auto block = static_cast<KSRiffStrumBlock*> (entry)->sharedFromThis();
        edit().beginTransaction ("Delete Strum", true);
        // A selected element leaves the selection before it is deleted, so the selection does not
        // go on holding something the riff no longer has.
        if (block->selected)
        {
            selection->removeStrumBlock (block);
            selection->sendChangeMessage();
        }
        edit().deleteStrumBlock (block);
    }
    else
    {
        auto note = static_cast<KSRiffNote*> (entry)->sharedFromThis();
        edit().beginTransaction ("Delete Note", true);
        if (note->selected)
        {
            selection->removeNote (note);
            selection->sendChangeMessage();
        }
        edit().deleteNote (note);
    }
    // The deleted element may be the hovered one, and later presses and drags would read through
    // this pointer.
    hoverEntry = nullptr;
    if (! range.isEmpty())
        for (int s = 0; s < RiffLimits::numStrings; ++s)
            riff().rebuildStringNotes (s, range);
    repaintNoteMap();
    if (ruler != nullptr)
        ruler->repaint();
    repaint();
}

//==============================================================================
void ControllerMap::mouseUp (const juce::MouseEvent&)
{
    if (getCurrentSlot() < 0)
    {
        middleDown = false;
        return;
    }
    // Must run before the bounds are reset. Without a lasso the bounds are empty and it returns at
    // once.
    selectInLasso();
    lassoBounds = {};
    lassoActive = false;
    dragStartNoteVelocities.clear();
    dragStartStrumVelocities.clear();
    const int lane = getCurrentLane();
    if (toolManager->getMode() == EditToolManager::draw && lane >= 0 && lane < RiffLimits::numControllerLanes)
    {
        // The stroke is thinned first, and the result decides whether a single point or a curve is
        // written.
        laneCache->thinStroke();
        const auto ticks = laneCache->strokeTicks;
        if (ticks.size() == 1)
        {
            edit().beginTransaction ("Add " + laneTitle() + " CC Point", true);
            edit().addCCPoint (lane, riffer->makeControlPoint (lane, ticks.front().first, ticks.front().second, ControlPoint::curve));
            selection->sendChangeMessage();
        }
        else if (ticks.size() > 1)
        {
            edit().beginTransaction ("Draw " + laneTitle() + " CC Curve", true);
            // Points between the first and last stroke tick are removed first, so the drawn curve
            // replaces what lay under it.
            edit().deleteCCPointsInRange (lane, RiffTickRange::make (ticks.front().first, ticks.back().first));
            std::vector<CurvePosition> positions;
            for (const auto& [t, v] : ticks)
                positions.push_back ({ t, v });
            edit().addCCCurve (lane, ControlPoint::curve, positions);
            selection->sendChangeMessage();
        }
    }
    // Runs while the dragged lists are still filled; it returns at once if no clones were dragged.
    commitPointDrag();
    laneCache->clear();
    lastStrokePos = { -1, -1 };
    dragging = middleDown = downOverPoint = false;
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    refreshHover();
}

void ControllerMap::selectInLasso()
{
    // A lasso without width or height selects nothing, so a perfectly straight drag has no effect.
    if (lassoBounds.getWidth() <= 0 || lassoBounds.getHeight() <= 0 || getCurrentSlot() < 0)
        return;
    const int lane = getCurrentLane();
    const int from = (int) (((float) lassoBounds.getX() - 10.0f) / *pxPerTick);
    const int to = std::max (from, (int) (((float) lassoBounds.getRight() - 10.0f) / *pxPerTick));
    // The bottom edge gives the low value because y grows downwards. The max calls keep both pairs
    // ordered.
    const float low = yToValue (lane, lassoBounds.getBottom());
    const float high = std::max (low, yToValue (lane, lassoBounds.getY()));
    if (lane == RiffLimits::velocityLaneId)
    {
        // An element counts by its begin tick and velocity; its length plays no part. Selected
        // ones are skipped, so they are not added twice.
        for (auto* e : riff().velocityLane.elements)
            if (e->begin >= from && e->begin <= to && ! e->selected && (float) e->velocity >= low && (float) e->velocity <= high)
            {
                if (e->elementType > KSRiffElementBase::toneNote)
                    selection->addStrumBlock (static_cast<KSRiffStrumBlock*> (e)->sharedFromThis());
                else
                    selection->addNote (static_cast<KSRiffNote*> (e)->sharedFromThis());
            }
        repaintNoteMap();
    }
    else if (const auto* l = laneObject (lane))
    {
        const int ticks[2] { from, to };
        const float values[2] { low, high };
        selection->addControllerPoints (lane, l->getPointsInBox (ticks, values));
    }
    selection->sendChangeMessage();
    repaint();
}

void ControllerMap::commitPointDrag()
{
    if (draggedPoints.empty())
        return;
    // Turns the preview into real edits: the sources are deleted unless copying, and the clones
    // are pasted where they were dropped. Selected notes and the other shown lanes' points follow
    // by the same number of ticks.
    const int L = getCurrentLane();
    const auto moved = getSelectedPoints (L);
    const bool withNotes = selection->hasNotes();
    // Has to be worked out before takeDraggedPoints, which empties dragOrigins.
    const int delta = withNotes && ! moved.empty() && ! dragOrigins.empty() ? moved.front()->tick - dragOrigins.front().tick : 0;
    toolManager->hoverPoint.reset();
    const auto sources = takeDraggedPoints();
    // The links only served the preview and are cut before the points are pasted into the lane.
    for (const auto& p : moved)
        p->prev = p->next = nullptr;

    if (copyDrag)
        edit().beginTransaction (withNotes ? "Copy-Move Notes & CC Points" : "Copy-Move " + laneTitle() + " CC Points", true);
    else
        edit().beginTransaction (withNotes ? "Move Notes & CC Points" : "Move " + laneTitle() + " CC Points", true);
    // When copying, sources holds the clones themselves, so there is nothing in the lane to
    // delete.
    if (! copyDrag)
        edit().deleteCCPoints (L, sources);
    if (! moved.empty())
        edit().pasteCCPoints (moved, moved.front()->tick, L);

    if (withNotes && delta != 0)
    {
        // The other shown lanes' selected points and the selected notes go the same distance.
        for (int slot = 0; slot < 5; ++slot)
        {
            const int other = riff().getLaneControllerId (slot);
            // The dragged lane is already done. The same controller shown in another slot is
            // skipped too, or its points would be shifted a second time.
            if (slot == getCurrentSlot() || other == L || other < 0 || getSelectedPoints (other).empty())
                continue;
            const auto points = getSelectedPoints (other);
            if (! copyDrag)
                edit().deleteCCPoints (other, points);
            std::vector<ControlPointPtr> copies;
            for (const auto& p : points)
            {
                // Only the tick changes here; the vertical part of the drag belongs to the grabbed
                // lane.
                auto c = riffer->makeControlPoint (other, p->tick + delta, p->value, p->curveType);
                c->curvePointTickProp = p->curvePointTickProp;
                c->curvePointValueProp = p->curvePointValueProp;
                edit().addCCPoint (other, c);
                copies.push_back (c);
            }
            selection->clearControllerPoints (other);
            selection->addControllerPoints (other, copies);
        }
        RiffTickRange range;
        if (copyDrag)
        {
            std::vector<RiffNotePtr> copies;
            selection->cloneNotes (*riffer, copies);
            for (auto& n : copies)
            {
                n->begin += delta;
                n->end += delta;
                // Called after both ticks have been shifted, so that it works from the note's new
                // place.
                n->rebuildMidi();
            }
            range = edit().addNotes (copies);
        }
        else
        {
            range = edit().moveNotesXGroup (selection->getNotes(), delta);
        }
        if (! range.isEmpty())
            for (int s = 0; s < RiffLimits::numStrings; ++s)
                riff().rebuildStringNotes (s, range);
        repaintNoteMap();
        if (ruler != nullptr)
            ruler->repaint();
    }
    repaint();
}

std::vector<ControlPointPtr> ControllerMap::takeDraggedPoints()
{
    // The drag ends here: hidden sources show in the lane again.
    auto sources = std::move (draggedPoints);
    draggedPoints.clear();
    hiddenPoints.clear();
    dragOrigins.clear();
    return sources;
}

void ControllerMap::cancelPointDrag()
{
    if (draggedPoints.empty())
        return;
    const int L = getCurrentLane();
    const bool wasCopy = copyDrag;
    const auto sources = takeDraggedPoints();
    // Dropping the clones from the selection removes the preview; the lane was not edited during
    // the drag.
    selection->clearControllerPoints (L);
    if (! wasCopy)
    {
        // The sources are selected again where they always were.
        std::vector<ControlPointPtr> live;
        // Sources that are no longer in the lane are left out, so the selection does not pick up
        // points the riff has lost.
        if (const auto* l = laneObject (L))
            for (const auto& s : sources)
                if (l->findPoint (s.get()) != l->points.end())
                    live.push_back (s);
        selection->addControllerPoints (L, live);
    }
    dragging = false;
    repaint();
}

//==============================================================================
void ControllerMap::nudgeSelectedValues (float wheelDelta)
{
    if (wheelDelta == 0.0f || getCurrentSlot() < 0)
        return;
    // Only the direction of the wheel counts; a large turn still moves by one.
    const int step = wheelDelta > 0.0f ? 1 : -1;
    const int lane = getCurrentLane();
    if (lane == RiffLimits::velocityLaneId)
    {
        KSRiffElementBase* reference = nullptr;
        if (selection->startsAtOrAfterSelection())
            reference = selection->getEarliestElement().get();
        else if (selection->hasNotes())
            reference = selection->firstNote().get();
        if (reference == nullptr)
            return;
        // One element sets the pace for the selection. When it stands at 0 or 127 and would go
        // further, the nudge stops for the others too.
        const int v = reference->velocity, n = juce::jlimit (0, 127, v + step);
        if (n == v)
            return;
        // A callback, if set, receives the new absolute velocity and takes the place of the direct
        // edit.
        if (onChangeNoteVelocity)
        {
            onChangeNoteVelocity (n);
        }
        else
        {
            std::vector<int32_t> notes, strums;
            // The others shift by the same amount and are clamped one by one, so differences
            // shrink at the limits: with a step of +1, a note at 127 stays while one at 90 becomes
            // 91.
            for (const auto& x : selection->getNotes())
                notes.push_back (juce::jlimit (0, 127, x->velocity + n - v));
            for (const auto& x : selection->getStrumBlocks())
                strums.push_back (juce::jlimit (0, 127, x->velocity + n - v));
            edit().beginTransaction (selection->velocityTransactionName(), true);
            edit().setElementsVelocities (selection->getNotes(), selection->getStrumBlocks(), notes, strums);
        }
        selection->sendChangeMessage();
        repaint();
        return;
    }
    if (lane < 0 || lane >= RiffLimits::numControllerLanes)
        return;
    const auto& chosen = getSelectedPoints (lane);
    if (chosen.empty())
        return;
    const auto r = rangeOf (lane);
    // The first chosen point is the reference. Its clamped change is passed on as the shift, so
    // 126.5 in a range up to 127 moves the points by 0.5 and not by 1.
    const float v = chosen.front()->value, n = juce::jlimit (r.getStart(), r.getEnd(), v + (float) step);
    if (n == v)
        return;
    if (onChangeLaneValue)
    {
        onChangeLaneValue (n);
    }
    else
    {
        edit().beginTransaction ("Change " + laneTitle() + " CC Point Value", false);
        edit().shiftCCPointsValue (lane, chosen, n - v);
    }
    selection->sendChangeMessage();
    repaint();
}

void ControllerMap::quantizeSelectedPoints()
{
    for (int slot = 0; slot < 5; ++slot)
    {
        const int lane = riff().getLaneControllerId (slot);
        if (lane < 0 || getSelectedPoints (lane).empty())
            continue;
        edit().quantizeCCPoints (getSelectedPoints (lane));
    }
    // The selection is matched against the riff after the lanes are quantized, and before the
    // hover state is looked up again.
    selection->pruneMissingControllerPoints (riff());
    refreshHover();
    repaint();
}

void ControllerMap::deleteSelectedPoints()
{
    bool deleted = false;
    for (int slot = 0; slot < 5; ++slot)
    {
        const int lane = riff().getLaneControllerId (slot);
        if (lane < 0 || getSelectedPoints (lane).empty())
            continue;
        // A copy, because the lane's selection is cleared once the points are deleted. Only lanes
        // shown in a slot are visited.
        const auto points = getSelectedPoints (lane);
        if (points.size() > 1)
            edit().deleteCCPoints (lane, points);
        else
            edit().deleteCCPoint (lane, points.front());
        selection->clearControllerPoints (lane);
        deleted = true;
    }
    if (deleted)
    {
        refreshHover();
        selection->sendChangeMessage();
    }
}

//==============================================================================
// Presets

const char* ControllerMap::presetName (int preset)
{
    // The order must match the preset constants, which index this table; a number outside it gives
    // an empty name.
    static constexpr const char* names[numPresets] { "Hold", "Mod1", "Mod2", "Exp1", "Bend", "Release", "Bend+Release" };
    return preset >= 0 && preset < numPresets ? names[preset] : "";
}

void ControllerMap::applyPresetToRange (int preset, RiffTickRange range)
{
    applyPresetToRanges (preset, { range });
}

void ControllerMap::applyPresetToRanges (int preset, const std::vector<RiffTickRange>& ranges)
{
    const int lane = getCurrentLane();
    if (preset < 0 || preset >= numPresets || lane < 0 || lane >= RiffLimits::numControllerLanes || ranges.empty())
        return;
    // One transaction spans the ranges, and it opens only after the checks, so an invalid preset
    // or lane leaves no empty entry.
    edit().beginTransaction (juce::String ("Apply CC Preset - ") + presetName (preset), true);
    for (const auto& r : ranges)
        writePreset (preset, lane, r);
    refreshHover();
}

void ControllerMap::writePreset (int preset, int lane, RiffTickRange range)
{
    // A reversed range collapses to its begin, with a length of 0.
    const int S = range.begin, E = std::max (range.begin, range.end), len = E - S;
    const auto* l = laneObject (lane);
    if (l == nullptr)
        return;
    const float M = l->maxValue;
    // Maps a fraction of the range to a tick: with S at 960 and a length of 480, 0.125 gives 1020.
    // Tend lies 1/32 of the length past the end, here 1455.
    const auto T = [S, len] (float f) { return (int) ((float) S + f * (float) len); };
    const int Tend = (int) ((float) E + 0.03125f * (float) len);

    edit().deleteCCPointsInRange (lane, { S, E });
    std::vector<CurvePosition> points;
    int curve = ControlPoint::stair;
    switch (preset)
    {
        // The rise from 0 to the lane's maximum takes one tick; the mod and exp shapes below use
        // fixed values instead of the maximum.
        case hold: points = { { S, 0 }, { S + 1, M }, { E, 0 } }; break;
        case mod1: points = { { S, 0 }, { S + len / 4, 100 }, { E, 0 } }; break;
        case mod2: points = { { S, 0 }, { S + len / 4, 100 }, { S + len / 2, 0 }, { S + (int) (0.75f * (float) len), 50 }, { E, 0 } }; break;
        case exp1: points = { { S, 0 }, { S + len / 4, 100 }, { S + len * 3 / 4, 100 }, { E, 0 } }; curve = ControlPoint::curve; break;
        case bend: points = { { S, 0 }, { T (0.0625f), M }, { E, M }, { Tend, 0 } }; curve = ControlPoint::curve; break;
        // Two points share the first tick, 0 and then the maximum, so the value jumps at once.
        case release: points = { { S, 0 }, { S, M }, { T (0.125f), M }, { T (0.25f), 0 } }; curve = ControlPoint::curve; break;
        default: points = { { S, 0 }, { T (0.125f), M }, { T (0.25f), M }, { T (0.375f), 0 } }; curve = ControlPoint::curve; break;
    }
    // Bend ends after the range, at Tend, so the old points up to there are cleared as well before
    // the curve is added.
    edit().deleteCCPointsInRange (lane, { S, preset == bend ? std::max (S, Tend) : E });
    edit().addCCCurve (lane, curve, points);

    // Finds the first point at or after a tick, relying on the lane's points being in tick order.
    // It can be used only after addCCCurve has put the new points in.
    const auto pointFrom = [l] (int tick) -> ControlPointPtr {
        for (const auto& p : l->points)
            if (p->tick >= tick)
                return p;
        return nullptr;
    };
    // A handle on a segment of no length would have no shape: such segments keep theirs.
    const auto handle = [&] (int at, int t, float v) {
        auto p = pointFrom (at);
        if (p != nullptr && p->next != nullptr && p->next->tick > p->tick)
            edit().moveCCAnchorPoint (lane, p, { t, v });
    };
    const auto stairAt = [&] (int at) {
        if (auto p = pointFrom (at))
            edit().setCCPointCurve (lane, p);
    };
    switch (preset)
    {
        case exp1:
        {
            // The same integer formulas as in the point table, so the search hits exactly those
            // points. With S at 0 and a length of 480, Q3 is 360 and its handle lands at 360 + 68
            // = 428.
            const int Q1 = S + len / 4, Q3 = S + len * 3 / 4;
            handle (S, S + (int) (0.65f * (float) (Q1 - S)), 37.0f);
            handle (Q3, Q3 + (int) (0.57f * (float) (E - Q3)), 26.0f);
            break;
        }
        case bend: handle (S, S + (int) (0.65f * (float) (T (0.0625f) - S)), 0.37f * M); break;
        case release:
            // The handle sits a quarter of the way down the fall: for S at 0 and a length of 480
            // the fall runs from 60 to 120 and the handle is at 75.
            handle (T (0.125f), T (0.125f) + (int) (0.25f * (float) (T (0.25f) - T (0.125f))), 0.37f * M);
            stairAt (T (0.25f));
            break;
        case bendRelease:
            handle (S, S + (int) (0.75f * (float) (T (0.125f) - S)), 0.37f * M);
            handle (T (0.25f), T (0.25f) + (int) (0.25f * (float) (T (0.375f) - T (0.25f))), 0.37f * M);
            stairAt (T (0.375f));
            break;
        default: break;
    }
}
