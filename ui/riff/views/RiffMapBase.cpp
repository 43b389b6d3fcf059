/*
 * Turns mouse and key input on the note grid into riff edits and draws the result. mouseMove
 * resolves the pointer to a cell, an element and an armed edge in the shared tool manager;
 * mouseDown acts on that and sets dragNote or dragStrum, mouseDrag picks one kind of drag from
 * them, and mouseUp commits and resets. Edits mostly run through the edit manager inside a
 * transaction, followed by a string rebuild over the touched ticks. Sizing a new element writes to
 * it directly and is recorded on release. Tick t is drawn at t * pxPerTick + 10.
 */
#include "ui/riff/views/RiffMapBase.h"

#include "base/ArticulationTables.h"
#include "base/KSPluginControllerAPI.h"
#include "riffer/KSRiffer.h"
#include "ui/riff/views/RiffEditorImages.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <cmath>

RiffMapBase::RiffMapBase (const Shared& s, bool pianoRoll)
    : riff (&s.riffer->riff),
      editManager (s.riffer->getEditManager()),
      pluginController (s.pluginController),
      pageOptions (s.pageOptions),
      isPlaying (s.isPlaying),
      autoFollowSwitch (s.autoFollowSwitch),
      playTick (s.playTick),
      noteLabelMode (s.noteLabelMode),
      mapClicked (s.mapClicked),
      theme (s.theme),
      ruler (s.ruler),
      toolManager (s.toolManager),
      selection (s.selection),
      isPianoRoll (pianoRoll),
      labelFont (11.0f),
      clock (s.clock)
{
    riffer = s.riffer;
    // These are pointers to values held elsewhere: a zoom made here is seen by whoever shares
    // them, and they have to outlive the map.
    pxPerTick = s.pxPerTick;
    zoom = s.zoom;
    minZoom = s.minZoom;
    // Must come before createdAtMs is read below, which calls the clock.
    if (! clock)
        clock = [] { return juce::Time::currentTimeMillis(); };
    setOpaque (true);
    setWantsKeyboardFocus (true);
    previewNotes.fill (-1);
    createdAtMs = clock();
}

RiffMapBase::~RiffMapBase()
{
    // The controller outlives the editor: nothing auditioned is left sounding.
    flushPreviewNoteOffs();
    releaseDragAuditions();
    // 0x80 is the MIDI note-off status. Numbers of 0 and below mean that no audition is pending.
    if (lastAuditionNote > 0)
        postNote (0x80, lastAuditionNote, 80);
}

//==============================================================================
void RiffMapBase::mouseMove (const juce::MouseEvent& e)
{
    // Recomputes the hover state in order: the cell, the element in it, then the edge or handle
    // that a press would grab. mouseDown runs this as well, so a press acts on its own position
    // and not on the last move. Outside the map both hover values become -1, which the code below
    // and the press handler take as no cell.
    const auto p = e.getPosition();
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight())
    {
        const auto cell = getCellAt (p);
        hoverRow = cell.row;
        hoverTick = cell.tick;
    }
    else
    {
        hoverRow = hoverTick = -1;
    }

    RiffNotePtr note;
    std::shared_ptr<KSRiffStrumBlock> strum;
    if (hoverRow >= 0 && hoverTick >= 0)
    {
        // Off the piano roll, rows 0 to 5 are the strings and are shifted to the string tracks;
        // other rows are track keys already. A strum block is looked up only where no note lies,
        // so a note on top of a block wins.
        const int key = (! isPianoRoll && hoverRow < 6) ? hoverRow + RiffLimits::firstStringTrack : hoverRow;
        note = riff->findNoteInTrack (key, hoverTick);
        if (note == nullptr)
            strum = isPianoRoll ? riff->findStrumBlockAt (hoverTick, hoverRow) : findStrumForHover (p);
    }

    auto& tm = *toolManager;
    // An unchanged hover costs no repaint, except in split mode, where the cut line follows the
    // pointer within the same note.
    if (note == tm.hoverNote && strum == tm.hoverStrum)
    {
        if (tm.getMode() == NoteEditToolManager::split)
        {
            ++hoverRepaints;
            repaint();
        }
    }
    else
    {
        tm.hoverNote = note;
        tm.hoverStrum = strum;
        ++hoverRepaints;
        repaint();
    }

    const float px = e.position.x;
    tm.edgeCandidate.reset();
    // While notes are selected, edges are armed for those notes alone, and a selected note under
    // the pointer replaces the hover note found above. This lets the edge of a selected note be
    // grabbed where another note overlaps it.
    if (selection->hasNotes())
    {
        if (auto selected = findSelectedNoteAtHover (px))
            tm.hoverNote = selected;
        else
            tm.awayFromNoteEdge = true; // no stale edge of an earlier note stays armed
    }
    else if (tm.hoverNote != nullptr)
    {
        updateEdgeHandle (px, tm.hoverNote);
    }
    else
    {
        tm.awayFromNoteEdge = true;
    }

    tm.strumCandidate.reset();
    // The same precedence for strum blocks. When the pointer is off the selected blocks, both the
    // time edges and the string-range handles are disarmed.
    if (! selection->getStrumBlocks().empty())
    {
        if (auto selected = findSelectedStrumAtHover (p))
            tm.hoverStrum = selected;
        else
            tm.awayFromStrumEdge = tm.awayFromStrumHandle = true;
    }
    else if (tm.hoverStrum != nullptr)
    {
        updateHoverElement (p, tm.hoverStrum);
    }
    else
    {
        tm.awayFromStrumEdge = true;
    }
    // Comes last, once the candidates and the edge flags of this position are settled.
    tm.updateMode();
}

// Hit-tests in pixels vertically and in ticks horizontally. The last string gives the top because
// higher strings lie further up. With 0.125 px per tick, x = 58 is tick (58 - 10) / 0.125 = 384.
// The end tick is outside the block, and a block whose end lies before its begin matches nothing.
std::shared_ptr<KSRiffStrumBlock> RiffMapBase::findStrumForHover (juce::Point<int> p) const
{
    const int tick = (int) ((float) (p.x - 10) / *pxPerTick);
    for (const auto& b : riff->getStrumBlocks())
    {
        const int top = getRowBounds (RiffLimits::firstStringTrack + b->getLastStringIndex()).getStart();
        const int bottom = getRowBounds (RiffLimits::firstStringTrack + b->getFirstStringIndex()).getEnd();
        if (p.y >= top && p.y <= bottom && b->begin <= tick && tick < std::max (b->begin, b->end))
            return b;
    }
    return nullptr;
}

// Finds the selected note under the hover cell and arms its nearer edge. The end tick counts as
// inside, so the right edge can still be grabbed on the tick where the note stops.
// updateEdgeHandle stores the note as the candidate, so the value returned is that note.
RiffNotePtr RiffMapBase::findSelectedNoteAtHover (float pointerX)
{
    for (const auto& n : selection->getNotes())
    {
        // Rows are pitch rows on the piano roll. On the string view a tone note sits on its
        // string's row, while other notes keep their pitch row.
        const int row = isPianoRoll ? n->getPitchRow() : (n->isToneNote() ? n->getStringIndex() : n->getPitchRow());
        if (n->begin <= hoverTick && hoverTick <= n->end && row == hoverRow)
        {
            updateEdgeHandle (pointerX, n);
            return toolManager->edgeCandidate;
        }
    }
    return nullptr;
}

// The block's rows are compared through min and max, so it does not matter which of the two limits
// is the larger. updateHoverElement sets the candidate on both of its paths, so a hit returns the
// block itself.
std::shared_ptr<KSRiffStrumBlock> RiffMapBase::findSelectedStrumAtHover (juce::Point<int> pointer)
{
    for (const auto& b : selection->getStrumBlocks())
    {
        int lo, hi;
        if (isPianoRoll)
        {
            lo = b->lowestPitchRow;
            hi = b->highestPitchRow;
        }
        else
        {
            lo = b->getFirstStringIndex();
            hi = b->getLastStringIndex();
        }
        if (b->begin <= hoverTick && hoverTick <= b->end && hoverRow >= std::min (lo, hi) && hoverRow <= std::max (lo, hi))
        {
            updateHoverElement (pointer, b);
            return toolManager->strumCandidate;
        }
    }
    return nullptr;
}

// A 14 px element gets zones of about 4.7 px, one of 30 px or wider the full 10, and a negative
// width gives 0.
float RiffMapBase::edgeZoneWidth (float elementWidth) noexcept
{
    // 10 px, but never more than a third of the element: the middle third
    // of a short note (a 1/16 at the first zoom is 14 px) still moves it.
    return std::min (10.0f, std::max (0.0f, elementWidth) / 3.0f);
}

// Arms the begin or end edge of a note when the pointer is within the edge zone, measured on both
// sides of the edge. A note drawn from x = 50 to 98 has zones of 10 px: 40 to 60 arms the begin,
// 88 to 108 the end, and the stretch between leaves the note to be moved. The note becomes the
// candidate even when neither edge is near.
void RiffMapBase::updateEdgeHandle (float pointerX, const RiffNotePtr& note)
{
    auto& tm = *toolManager;
    const float bx = (float) note->begin * *pxPerTick + 10.0f;
    const float ex = bx + (float) (note->end - note->begin) * *pxPerTick;
    const float d = std::abs (pointerX - bx), e = std::abs (pointerX - ex);
    const float zone = edgeZoneWidth (ex - bx);
    tm.edgeCandidate = note;
    // Zones cover at most a third each, so both match only for a note without width. The distances
    // are then equal and the end edge is taken, which lets the note be pulled open.
    if (d <= zone && e <= zone)
    {
        tm.awayFromNoteEdge = false;
        tm.nearBeginEdge = e > d;
    }
    else if (d <= zone)
    {
        tm.awayFromNoteEdge = false;
        tm.nearBeginEdge = true;
    }
    else if (e <= zone)
    {
        tm.awayFromNoteEdge = false;
        tm.nearBeginEdge = false;
    }
    else
    {
        tm.awayFromNoteEdge = true;
    }
}

// Arms either a string-range handle at the block's top or bottom or one of its time edges. Handles
// come first and exist only for stroke types 0 and 1 with more than two played strings, since a
// narrowed stroke has to keep two of them.
void RiffMapBase::updateHoverElement (juce::Point<int> pointer, const std::shared_ptr<KSRiffStrumBlock>& block)
{
    auto& tm = *toolManager;
    if ((block->strumType == 0 || block->strumType == 1) && block->chord.numPlayedStrings() > 2)
    {
        const int firstRow = isPianoRoll ? block->highestPitchRow : RiffLimits::firstStringTrack + block->getLastStringIndex();
        const int secondRow = isPianoRoll ? block->lowestPitchRow : RiffLimits::firstStringTrack + block->getFirstStringIndex();
        const int y1 = getRowBounds (firstRow).getStart(), y2 = getRowBounds (secondRow).getEnd();
        const int e1 = std::abs (pointer.y - y1), e2 = std::abs (pointer.y - y2);
        if (e1 <= 10 || e2 <= 10)
        {
            tm.strumCandidate = block;
            tm.awayFromStrumHandle = false;
            // On a low block both handles can be within 10 px; the nearer one wins, and the second
            // one at equal distance.
            tm.firstStrumHandle = (e1 <= 10 && e2 <= 10) ? e2 > e1 : e1 <= 10;
            return;
        }
        tm.awayFromStrumHandle = true;
    }
    const float bx = (float) block->begin * *pxPerTick + 10.0f, ex = (float) block->end * *pxPerTick + 10.0f;
    const float b = std::abs ((float) pointer.x - bx), c = std::abs ((float) pointer.x - ex);
    const float zone = edgeZoneWidth (ex - bx);
    tm.strumCandidate = block;
    if (b <= zone || c <= zone)
    {
        tm.awayFromStrumEdge = false;
        tm.nearBeginEdge = (b <= zone && c <= zone) ? c > b : b <= zone;
    }
    else
    {
        tm.awayFromStrumEdge = true;
    }
}

// Picks up modifier keys that were pressed or released while the pointer was elsewhere.
void RiffMapBase::mouseEnter (const juce::MouseEvent& e)
{
    modifierKeysChanged (e.mods);
}

void RiffMapBase::mouseExit (const juce::MouseEvent& e)
{
    // A drag that leaves the map ends there, as a release would.
    mouseUp (e);
    hoverRow = hoverTick = -1;
    repaint();
}

// Routes a press to its first match: middle button, double click, right button, strum tool, strum
// block, note, then empty space. It records the position, the view offset and the press flags
// first, because the drag handlers measure from them. What is grabbed ends up in dragNote or
// dragStrum; if both stay null, the following drag is a lasso or does nothing but scroll.
void RiffMapBase::mouseDown (const juce::MouseEvent& e)
{
    copyMade = false;
    if (mapClicked != nullptr)
        *mapClicked = true;
    freshClick = true;
    mouseDownPos = e.position.roundToInt();
    mouseDownX = e.position.x;
    lastDragPos = mouseDownPos;
    // The map sits at a negative position when scrolled, so the negated position is the scroll
    // offset that panView starts from.
    mouseDownViewOffset = -getPosition();

    if (e.mods.isMiddleButtonDown() != middleDown)
    {
        middleDown = e.mods.isMiddleButtonDown();
        updateMouseCursor();
    }
    if (middleDown)
        return;

    // Opens a fresh, unnamed step so that edits from this press do not join the previous one.
    // Branches that change something open their own named step.
    editManager->beginTransaction ({}, true);
    copyMade = false;

    const int mode = toolManager->getMode();
    // A double click adds a note only on an empty cell in select or draw mode. It returns either
    // way, so the second press of a pair does not also grab or deselect something.
    if (e.getNumberOfClicks() == 2)
    {
        if (hoverRow >= 0 && hoverTick >= 0 && toolManager->hoverNote == nullptr && toolManager->hoverStrum == nullptr
            && (mode == NoteEditToolManager::select || mode == NoteEditToolManager::draw))
            addNoteAt (mouseDownX);
        return;
    }

    // Brings the hover state up to the press position before it is used. This can change the mode,
    // which is why the mode is read again below.
    mouseMove (e);
    if (e.mods.isRightButtonDown())
    {
        rightClick (e);
        return;
    }
    auto& tm = *toolManager;
    const int modeNow = tm.getMode();
    // A refused strum block falls through to the later branches. Blocks under the pointer are
    // skipped in strum mode, so that tool does not grab an existing block.
    if (modeNow == NoteEditToolManager::strum && addStrumBlockAt (mouseDownX))
        return;
    if (modeNow != NoteEditToolManager::strum && tm.hoverStrum != nullptr)
    {
        mouseDownOnStrum (e);
        return;
    }
    // With addToSelection set, a press beside the notes ends here outside draw mode, so that the
    // selection built so far is kept.
    if (tm.hoverNote != nullptr || tm.addToSelection)
    {
        if (modeNow == NoteEditToolManager::draw)
            addNoteAt (mouseDownX);
        else if (tm.hoverNote != nullptr)
            mouseDownOnElement (e);
        return;
    }
    if (hoverRow >= 0 && hoverTick >= 0 && (modeNow == NoteEditToolManager::draw || modeNow == NoteEditToolManager::strum))
    {
        if (modeNow == NoteEditToolManager::draw)
            addNoteAt (mouseDownX);
        return;
    }
    // A press on empty space drops the selection; a drag from here is a lasso.
    if (! selection->isEmpty())
    {
        selection->clear();
        selection->broadcast();
        repaint();
    }
}

// Settles the selection first, then runs the mode's command on it, and last records what a
// following drag needs. The order matters: erase, split and glue work on the whole selection,
// which has to include the pressed note by then.
void RiffMapBase::mouseDownOnElement (const juce::MouseEvent& e)
{
    auto& tm = *toolManager;
    auto note = tm.hoverNote;
    if (note == nullptr)
        return;
    const int mode = tm.getMode();
    // Toggles the pressed note. A selected note is taken out only while at least two are selected,
    // so a toggle does not leave the note selection empty.
    if (tm.addToSelection && ! tm.shiftDown)
    {
        if (! note->selected)
            selection->addNote (note);
        else if (selection->getNotes().size() >= 2 && mode == NoteEditToolManager::select)
            selection->removeNote (note);
    }
    else if (mode == NoteEditToolManager::mute)
    {
        editManager->beginTransaction ("Mute Note", true);
        // Mute changes the pressed note alone, not the selection. Only tone notes need the strings
        // rebuilt, but the change is announced for every kind of note.
        const auto range = editManager->setNoteMuted (note, ! note->muted);
        if (note->isToneNote())
            rebuildStrings (RiffTickRange::make (note->begin, std::max (note->begin, note->end)));
        editManager->notifyRangeChanged (range);
    }
    else if (! note->selected)
    {
        // Leaving here keeps the selection unchanged, so the drag that follows resizes the
        // selected notes.
        if (! tm.awayFromNoteEdge && tm.edgeCandidate != nullptr && tm.edgeCandidate != note)
        {
            // The press grabs the armed edge of the selected note beside it.
            dragNote = tm.edgeCandidate;
            return;
        }
        if (! tm.shiftDown)
            selection->replaceNotes (note);
    }
    dragNote = note;
    pressPos = e.getPosition();
    if (mode == NoteEditToolManager::erase)
    {
        editManager->beginTransaction ("Delete Selected Notes", true);
        // The delete takes the selection's own list, so the list is cleared after it. dragNote is
        // dropped too, so the rest of the press does not act on a deleted note.
        const auto range = editManager->deleteNotes (selection->getNotes());
        selection->clearNotes();
        rebuildStrings (range);
        dragNote.reset();
    }
    else if (mode == NoteEditToolManager::split)
    {
        splitSelectedNotes();
    }
    else if (mode == NoteEditToolManager::glue)
    {
        glueSelectedNotes();
    }
    const auto span = selection->getSpan();
    // Begin and end of the whole selection at the press; clampGroupTickDelta keeps this span
    // inside the riff.
    copyMoveAnchor = { span.begin, span.end };
    // Heard while the button is held; mouse-up ends it.
    if (dragNote != nullptr && (mode == NoteEditToolManager::select || mode == NoteEditToolManager::copyMove))
        auditionNoteAt (dragNote, false, true);
    const auto& notes = selection->getNotes();
    // The index ties the grabbed note to its drag record and to its copy in a copy-move. It equals
    // the list's size when the note is not selected, which the users of the index test for.
    dragNoteIndex = (int) (std::find (notes.begin(), notes.end(), dragNote) - notes.begin());
    repaint();
    repaintRuler();
    selection->broadcast();
}

namespace
{
    // The nearest whole tick, halves away from zero.
    int nearestTick (float x, float pxPerTick)
    {
        return (int) std::round ((x - 10.0f) / pxPerTick);
    }
}

int RiffMapBase::minNoteLength() const
{
    // One grid step while snapping, otherwise a single tick. The lower limit of 1 covers a grid of
    // 0 ticks.
    return riffer->snapToGrid ? std::max (1, riffer->getGridTicks()) : 1;
}

void RiffMapBase::mouseDrag (const juce::MouseEvent& e)
{
    // Runs one kind of drag, the first whose state matches, and then scrolls if the pointer is
    // near the edge. The order of the branches is the rule: a new element being sized also has
    // dragNote or dragStrum set and would otherwise be taken for an edge drag or a move.
    const auto p = e.position.roundToInt();
    if (middleDown)
    {
        // A pan by hand during playback switches auto-follow off, so that it does not pull the
        // view back to the playhead.
        if (isPlaying != nullptr && *isPlaying && autoFollowSwitch != nullptr)
            autoFollowSwitch->set (false);
        panView (p.x - mouseDownPos.x, p.y - mouseDownPos.y);
        return;
    }
    // A drag event at the press position is no movement yet. An active lasso is let through,
    // because it has to shrink again when the pointer returns to its start.
    if (p == mouseDownPos && ! lassoActive)
        return;
    lastDragPos = p;
    // Near a viewport edge the view follows the pointer: both ways for lassos and
    // moves, across for edges and sizing, up and down for string ranges.
    enum { none, both, across, upDown } follow = none;
    if (dragNote == nullptr && dragStrum == nullptr)
    {
        const int mode = toolManager->getMode();
        // Other modes make no lasso on empty space, but the view still scrolls with the pointer.
        // The rectangle is cut to the map, since the pointer can leave it during a drag.
        if (mode == NoteEditToolManager::select || mode == NoteEditToolManager::mute)
        {
            lassoActive = true;
            lassoBounds = juce::Rectangle<int> (mouseDownPos, p).getIntersection (getLocalBounds());
        }
        follow = both;
    }
    else if (sizingNewNote)
    {
        // Checked before the edge drag because a note added in draw mode satisfies that condition
        // as well.
        sizeNewNote (p.x - mouseDownPos.x, p.y - mouseDownPos.y);
        follow = across;
    }
    else if (dragNote != nullptr
             && (toolManager->getMode() == NoteEditToolManager::draw || toolManager->getMode() == NoteEditToolManager::lengthDrag))
    {
        dragNoteEdge (e.position.x);
        follow = across;
    }
    else if (sizingNewStrum && dragStrum != nullptr)
    {
        sizeNewStrum (p.x - mouseDownPos.x, p.y - mouseDownPos.y);
        follow = both;
    }
    else if (strumRangeDrag != nullptr && toolManager->getMode() == NoteEditToolManager::modifyStrum)
    {
        // The target is worked out from the whole distance since the press, not from the last
        // step, so dragging back undoes the change.
        strumRangeDrag->drag.dragTo (*editManager, *riff, strumRangeTarget (p.y - mouseDownPos.y));
        follow = upDown;
    }
    else if (dragStrum != nullptr && toolManager->getMode() == NoteEditToolManager::lengthDrag)
    {
        dragStrumEdge (e.position.x);
        follow = across;
    }
    else if ((float) riffer->getLengthInTicks() * *pxPerTick + 10.0f > (float) p.x)
    {
        // Reached only while the pointer is left of the riff's end; beyond it the group stays
        // where the last step put it.
        const int mode = toolManager->getMode();
        if (mode == NoteEditToolManager::select || mode == NoteEditToolManager::copyMove)
            dragMove (p - mouseDownPos);
        repaintRuler();
        follow = both;
    }
    if (auto* viewport = getViewport(); viewport != nullptr && follow != none)
    {
        // The edge test needs the pointer in the viewport's coordinates, which differ from the
        // map's by the scroll offset.
        const auto v = viewport->getLocalPoint (this, p);
        if (follow == both)
            viewport->autoScroll (v.x, v.y);
        else if (follow == across)
            viewport->autoScrollHorizontally (v.x);
        else
            viewport->autoScrollVertically (v.y, 30);
    }
    repaint();
}

//==============================================================================
// Strum blocks
int RiffMapBase::minStrumLength (const KSRiffStrumBlock& block) const
{
    // A block has to outlast its stroke by 10 ticks and, while snapping, fill at least a grid
    // step. A stroke of 60 ticks gives 70 without snap and 120 with a grid of 120.
    const int own = block.getStrumTicks() + 10;
    return (riffer->snapToGrid && riffer->getGridTicks() > 0) ? std::max (own, riffer->getGridTicks()) : own;
}

// Adds a block at x and grabs it, so that the same press goes on to size it. Returns false with
// nothing changed when the place is taken or no block could be made, and mouseDown then tries its
// other branches.
bool RiffMapBase::addStrumBlockAt (float x)
{
    const int length = riffer->getLengthInTicks();
    // A block may not begin at the riff's end: the last tick is length - 1.
    int tick = juce::jlimit (0, std::max (0, length - 1), (int) std::round ((x - 10.0f) / *pxPerTick));
    const int grid = std::max (1, riffer->getGridTicks());
    // Rounds down to the cell that was clicked: with a grid of 120, tick 250 becomes 240.
    if (riffer->snapToGrid)
        tick -= tick % grid;
    // Looks for a block inside one grid step from tick on. Blocks that merely touch that step do
    // not count.
    for (const auto& b : riff->getStrumBlocks())
        if (b->begin < tick + grid && tick < std::max (b->begin, b->end))
            return false;
    auto block = riffer->makeStrumBlock (*riffer, 0, 15, riffer->generation.baseVelocity, 0, 0, 0, tick);
    if (block == nullptr)
        return false;
    toolManager->hoverStrum = block;
    dragStrum = block;
    editManager->beginTransaction ("Add Strum Block", true);
    editManager->addStrumBlock (block);
    if (! toolManager->addToSelection)
        selection->clear();
    selection->addStrumBlock (block);
    selection->broadcast();
    sizingNewStrum = true;
    // The end and type as added. commitSizing puts these back before it records the sized values,
    // so they have to be taken before the first drag step changes the block.
    addedValues = { block->end, block->strumType };
    if (auditionWanted())
        auditionElement (block, false);
    rebuildStrings (RiffTickRange::make (block->begin, block->end));
    repaint();
    repaintVelocityLane();
    return true;
}

// The counterpart of mouseDownOnElement for blocks. A press on an armed string-range handle is
// dealt with first and returns, so that it changes the range and does not toggle, mute or move the
// block.
void RiffMapBase::mouseDownOnStrum (const juce::MouseEvent& e)
{
    auto& tm = *toolManager;
    auto block = tm.hoverStrum;
    if (block == nullptr)
        return;
    const int mode = tm.getMode();
    if (mode == NoteEditToolManager::modifyStrum && ! tm.awayFromStrumHandle
        && (block->strumType == KSRiffStrumBlock::down || block->strumType == KSRiffStrumBlock::up)
        && block->chord.numPlayedStrings() > 2)
    {
        // An unselected block becomes the sole selection, while a selected one keeps the others,
        // which then follow the handle.
        if (! block->selected)
        {
            selection->clear();
            selection->addStrumBlock (block);
        }
        dragStrum = block;
        pressPos = e.getPosition();
        startStrumRangeDrag (block);
        selection->broadcast();
        repaint();
        return;
    }
    if (tm.addToSelection && ! tm.shiftDown)
    {
        // As with notes, the last selected block is not taken out by a toggle.
        if (! block->selected)
            selection->addStrumBlock (block);
        else if (selection->getStrumBlocks().size() >= 2 && mode == NoteEditToolManager::select)
            selection->removeStrumBlock (block);
    }
    else if (mode == NoteEditToolManager::mute)
    {
        editManager->beginTransaction ("Mute Strum", true);
        rebuildStrings (editManager->setStrumBlockProperty (block, StrumProperty::muted, block->muted ? 0 : 1));
    }
    else if (! block->selected && ! tm.shiftDown)
    {
        selection->clear();
        selection->addStrumBlock (block);
    }
    if (mode == NoteEditToolManager::erase)
    {
        editManager->beginTransaction ("Delete Selected Strum", true);
        // Deletes from the selection's list before that list is cleared. Both references to the
        // block are dropped, so dragStrum becomes null and the drag has nothing to move.
        rebuildStrings (editManager->deleteStrumBlocks (selection->getStrumBlocks()));
        selection->clearStrumBlocks();
        tm.hoverStrum.reset();
        block.reset();
    }
    else if (auditionWanted())
    {
        auditionElement (block, false);
    }
    dragStrum = block;
    pressPos = e.getPosition();
    const auto span = selection->getSpan();
    copyMoveAnchor = { span.begin, span.end };
    const auto& blocks = selection->getStrumBlocks();
    dragStrumIndex = (int) (std::find (blocks.begin(), blocks.end(), dragStrum) - blocks.begin());
    repaint();
    repaintRuler();
    selection->broadcast();
}

// Collects what a string-range drag needs at its start: the block's played strings, the string the
// handle stands on, the anchor and the other selected strokes that follow.
void RiffMapBase::startStrumRangeDrag (const std::shared_ptr<KSRiffStrumBlock>& block)
{
    editManager->beginTransaction ("Modify Strum", true);
    auto state = std::make_unique<StrumRangeDrag>();
    state->firstHandle = toolManager->firstStrumHandle;
    // Filled in rising string order; strumRangeTarget relies on that to step between neighbours.
    for (int k = 0; k < 6; ++k)
        if (block->chord.frets[k] >= 0)
            state->played.push_back (k);
    state->startString = state->firstHandle ? block->getLastStringIndex() : block->getFirstStringIndex();

    // The anchor keeps two played strings sounding: the second above the lower
    // limit (first handle) or the second below the upper limit (second handle).
    int anchor = -100;
    int seen = 0;
    // With all six strings played and a lowerBound of -1, strings 0 and 1 are counted and the
    // anchor is 1. For the second handle with an upperBound of 6, strings 5 and 4 are counted and
    // the anchor is 4.
    if (state->firstHandle)
    {
        for (int k : state->played)
            if (k > block->lowerBound && ++seen == 2)
            {
                anchor = k;
                break;
            }
    }
    else
    {
        for (auto it = state->played.rbegin(); it != state->played.rend(); ++it)
            if (*it < block->upperBound && ++seen == 2)
            {
                anchor = *it;
                break;
            }
    }
    auto& drag = state->drag;
    // Without a second played string on the handle's side there is no anchor: the drag changes nothing.
    drag.grabbed = anchor == -100 ? nullptr : block;
    drag.upperEdge = state->firstHandle;
    drag.limitString = anchor;
    drag.startNoteCount = block->getNumNotes();
    // The other selected down and up strokes follow the handle. Blocks of other types have no
    // string range to change here and are left out.
    for (const auto& other : selection->getStrumBlocks())
    {
        if (other == block || (other->strumType != KSRiffStrumBlock::down && other->strumType != KSRiffStrumBlock::up))
            continue;
        StrumStringRangeDrag::Follower f;
        f.block = other;
        for (int k = 0; k < 6; ++k)
            if (other->chord.frets[k] >= 0)
                f.soundingStrings.push_back (k);
        const auto positionOf = [&f] (int string, int fallback) {
            const auto it = std::find (f.soundingStrings.begin(), f.soundingStrings.end(), string);
            return it != f.soundingStrings.end() ? (int) (it - f.soundingStrings.begin()) : fallback;
        };
        // Positions count within the follower's own sounding strings. If strings 1, 2, 3 and 4
        // sound and the first index is 2, first is 1. When the index is not among them, the
        // outermost position is used.
        f.first = positionOf (other->getFirstStringIndex(), 0);
        f.last = positionOf (other->getLastStringIndex(), std::max (0, (int) f.soundingStrings.size() - 1));
        drag.followers.push_back (std::move (f));
    }
    strumRangeDrag = std::move (state);
}

// Turns the vertical distance into a string limit for the drag. Limits are exclusive and lie one
// beyond the outermost sounding string, so a handle that has not moved gives s0 + 1 at the top and
// s0 - 1 at the bottom.
int RiffMapBase::strumRangeTarget (int dy) const
{
    const auto& st = *strumRangeDrag;
    const int s0 = st.startString;
    const int still = st.firstHandle ? s0 + 1 : s0 - 1;
    // Pitch rows have no strings to aim at, so three note heights count as one string. At a height
    // of 12, dragging up 40 px raises the limit by 40 / 36 = 1.
    if (isPianoRoll)
        return still - dy / (3 * getNoteHeight());
    if (dy == 0 || st.played.empty())
        return still;
    const auto centre = [this] (int string) {
        const auto r = getRowBounds (RiffLimits::firstStringTrack + string);
        return r.getStart() + (r.getEnd() - r.getStart()) / 2;
    };
    // The point the handle has reached, measured from its string's centre, so it does not matter
    // where exactly the press hit.
    const int y = centre (s0) + dy;
    auto it = std::find (st.played.begin(), st.played.end(), s0);
    if (it == st.played.end())
        return still;
    int index = (int) (it - st.played.begin());
    const int step = dy < 0 ? 1 : -1; // up the screen is towards higher strings
    int steps = 0;
    // Steps to the next played string once the point has passed the middle between the two. With
    // centres at 100 and 80, a drag of -10 reaches 90, which is 10 from the first and just enough
    // to step.
    while (index + step >= 0 && index + step < (int) st.played.size())
    {
        const int f = centre (st.played[(size_t) index]), g = centre (st.played[(size_t) (index + step)]);
        const bool onward = dy < 0 ? f - y >= (f - g) / 2 : y - f >= (g - f) / 2;
        if (! onward)
            break;
        index += step;
        ++steps;
    }
    const int r = st.played[(size_t) index];
    // Past the last entry of the walk the handle goes one string beyond it.
    if (st.firstHandle && dy < 0 && index == (int) st.played.size() - 1 && centre (r) >= y)
        return r + 1;
    if (! st.firstHandle && dy > 0 && index == 0 && y >= centre (r))
        return r - 1;
    if (steps == 0)
        return still;
    // q is the played string left behind by the last step. The four results are the exclusive
    // limits that make r the outermost sounding string: one beyond r when the range grew, or q
    // when it shrank. After shrinking from string 4 to a played string 2 with 3 unplayed, q is 4
    // and 2 is the last to sound.
    const int q = st.played[(size_t) (index - step)];
    if (st.firstHandle)
        return dy < 0 ? r + 1 : q;
    return dy < 0 ? q : r - 1;
}

// Sizes the block just added: across sets its end, up by more than a row makes type 0 and down by
// more than a row type 1. In between the type it has now stays. The block is changed directly,
// without a history entry; commitSizing records the final values on release.
void RiffMapBase::sizeNewStrum (int dx, int dy)
{
    auto& block = *dragStrum;
    int tick = (int) ((float) block.begin + (float) dx / *pxPerTick);
    const int grid = riffer->getGridTicks();
    // Rounds up, so the block covers the grid cell under the pointer: with a grid of 120, tick 250
    // gives 360.
    if (riffer->snapToGrid && grid > 0)
        tick = (tick + grid - 1) / grid * grid;
    bool changed = false;
    // An end that would make the block too short is ignored and not clamped, so the block keeps
    // its last valid length.
    if (tick - block.begin >= minStrumLength (block) && tick != block.end)
    {
        block.setEnd (tick);
        changed = true;
    }
    const int h = getNoteHeight();
    const int type = dy < -h ? 0 : (dy > h ? 1 : (int) block.strumType);
    if (type != block.strumType)
    {
        block.setStrumType (type);
        changed = true;
    }
    if (changed)
    {
        // The strings are rebuilt at once so that the drawing and the sound follow the drag.
        riff->rebuildAllStrings (RiffTickRange::make (block.begin, block.end));
        selection->broadcast();
    }
}

// Moves the begin or end of the selected blocks by one common delta, derived from the grabbed
// block. The delta is limited until it suits every block, so they keep their relative lengths and
// none falls below its minimum because of the drag.
void RiffMapBase::dragStrumEdge (float x)
{
    const auto& blocks = selection->getStrumBlocks();
    if (blocks.empty() || dragStrum == nullptr)
        return;
    int tick = (int) std::round ((x - 10.0f) / *pxPerTick);
    tick = std::min (tick < 1 ? 0 : tick, riffer->getLengthInTicks());
    const int grid = riffer->getGridTicks();
    const bool snap = riffer->snapToGrid && grid > 0;
    int delta = 0, kind = 0;
    if (toolManager->nearBeginEdge)
    {
        if (snap)
        {
            const int r = tick % grid;
            // Rounds to the nearest grid line, with the exact middle going down: with a grid of
            // 120, tick 300 gives 240 and 301 gives 360.
            tick = r * 2 > grid ? tick - r + grid : tick - r;
        }
        delta = tick - dragStrum->begin;
        // For a block of 480 ticks with a minimum of 120, a delta of 400 is cut to 360. A block
        // that is already too short turns the delta negative when it was not above 0, which
        // lengthens it to the minimum.
        for (const auto& b : blocks)
            if (b->end - b->begin - delta < minStrumLength (*b))
                delta = delta > 0 ? std::max (0, b->end - b->begin - minStrumLength (*b)) : b->end - b->begin - minStrumLength (*b);
        // Stops the group where its first block reaches tick 0.
        delta = std::max (delta, -blocks.front()->begin);
        kind = StrumProperty::begin;
    }
    else
    {
        if (snap)
            tick = (tick + grid - 1) / grid * grid;
        if (tick == dragStrum->end)
            return;
        delta = tick - dragStrum->end;
        // Shortening is negative here, so the limit is a maximum: 480 ticks with a minimum of 120
        // allow -360.
        for (const auto& b : blocks)
            delta = std::max (delta, minStrumLength (*b) - (b->end - b->begin));
        kind = StrumProperty::end;
    }
    if (delta == 0)
        return;
    // Opens one step per drag, not one per mouse event, so a single undo takes the whole drag
    // back. mouseUp resets the kind.
    if (dragTransactionKind != kind)
    {
        editManager->beginTransaction (kind == StrumProperty::begin ? "Change Strum' Begin" : "Change Strum' End", true);
        dragTransactionKind = kind;
    }
    // Tells mouseUp to apply the chords at the blocks' new places once the drag is over.
    strumBlocksMoved = true;
    const auto range = editManager->setStrumBlocksValueProperty (blocks, kind, (float) delta);
    selection->broadcast();
    rebuildStrings (range);
}

//==============================================================================
// Commands
void RiffMapBase::splitSelectedNotes()
{
    // Cuts the selected notes at the hover tick and selects the pieces. If the grabbed note is not
    // among them, it is released so that a drag does not go on with a note that was replaced.
    editManager->beginTransaction ("Split Notes", true);
    auto [notes, range] = editManager->splitNotes (selection->getNotes(), hoverTick);
    rebuildStrings (range);
    selection->clearNotes();
    selection->addNotes (notes);
    if (dragNote != nullptr && ! dragNote->selected)
        dragNote.reset();
    selection->broadcast();
    repaint();
    repaintRuler();
    repaintVelocityLane();
}

void RiffMapBase::glueSelectedNotes()
{
    // Joins the selected notes and selects the result. A grabbed note that is not part of it is
    // released, as in a split.
    editManager->beginTransaction ("Glue Notes", true);
    auto [notes, range] = editManager->glueNotes (selection->getNotes());
    rebuildStrings (range);
    selection->clearNotes();
    selection->addNotes (notes);
    if (dragNote != nullptr && ! dragNote->selected)
        dragNote.reset();
    selection->broadcast();
    repaint();
    repaintRuler();
    repaintVelocityLane();
}

// Moves the selection to the neighbour on the same row, counted from the first selected note when
// going back and from the last when going forward.
void RiffMapBase::selectAdjacentNote (bool previous)
{
    const auto& notes = selection->getNotes();
    if (notes.empty())
        return;
    const auto from = previous ? notes.front() : notes.back();
    // The string view searches the note's string and the piano roll its pitch row, so the
    // neighbour is the one seen on that row.
    const int key = (! isPianoRoll && from->isToneNote()) ? from->getTrackIndex (false) : from->getPitchRow();
    const auto& track = riff->getTrack (key).notes;
    RiffNotePtr found;
    if (previous)
    {
        // The track is in order of begin, so the first hit of a backward walk is the nearest
        // earlier note. Notes that begin on the same tick are passed over.
        for (auto it = track.rbegin(); it != track.rend() && found == nullptr; ++it)
            if ((*it)->begin < from->begin)
                found = *it;
    }
    else
    {
        for (const auto& n : track)
            if (n->begin > from->begin)
            {
                found = n;
                break;
            }
    }
    if (found == nullptr)
    {
        // At the end of a row a single selected note stays as it is, while a larger selection
        // collapses to the note the search began from.
        if (notes.size() < 2)
            return;
        found = from;
    }
    selection->replaceNotes (found);
    scrollToTick (found->begin);
    repaint();
    selection->broadcast();
    // Starts a new step, so edits to the newly selected note do not merge with those to the
    // previous one.
    editManager->beginTransaction ({}, true);
    repaintVelocityLane();
    freshClick = true;
}

void RiffMapBase::moveSelectedNotesByGrid (int steps)
{
    const auto& notes = selection->getNotes();
    if (notes.empty())
        return;
    const int grid = std::max (1, riffer->getGridTicks());
    const int length = riffer->getLengthInTicks();
    int delta = steps * grid;
    // Stops at tick 0 for the first note.
    delta = std::max (delta, -notes.front()->begin);
    // If the last note would begin at or past the riff's end, it goes one grid step before it.
    // With a length of 1920, a grid of 120 and a last begin of 1800, a step to the right gives a
    // delta of 0 and nothing moves.
    if (notes.back()->begin + delta >= length)
        delta = length - grid - notes.back()->begin;
    if (delta == 0)
        return;
    RiffTickRange range;
    if (notes.size() == 1)
    {
        editManager->beginTransaction ("Move Note", true);
        range = editManager->moveNoteX (notes.front(), delta);
    }
    else
    {
        editManager->beginTransaction ("Move Notes", true);
        range = editManager->moveNotesXGroup (notes, delta);
    }
    rebuildStrings (range);
    repaintVelocityLane();
    scrollToTick (notes.front()->begin);
    repaint();
    repaintRuler();
}

// Gives each selected down or up stroke the chord of the chord block at its place, while the
// strings it sounds stay the same. This is done only where the stroke's played strings and frets
// are an unbroken part of the chord's; other strokes are left alone.
void RiffMapBase::updateStrumBlocksFromChords()
{
    editManager->beginTransaction ("Update Strum Blocks", true);
    auto changed = RiffTickRange::none();
    for (const auto& block : selection->getStrumBlocks())
    {
        if (block->strumType != KSRiffStrumBlock::down && block->strumType != KSRiffStrumBlock::up)
            continue;
        const int at = block->getEffectiveBegin();
        std::shared_ptr<ChordBlock> chordBlock;
        for (const auto& c : riff->chordBlocks)
            if (c->begin <= at && at < std::max (c->begin, c->end))
            {
                chordBlock = c;
                break;
            }
        // Equal frets need no update, and a block without a chord above it has nothing to take
        // over.
        if (chordBlock == nullptr || std::equal (std::begin (chordBlock->chord.frets), std::end (chordBlock->chord.frets),
                                                 std::begin (block->chord.frets)))
            continue;
        std::vector<int> C, B;
        for (int k = 0; k < 6; ++k)
        {
            if (chordBlock->chord.frets[k] >= 0)
                C.push_back (k);
            if (block->chord.frets[k] >= 0)
                B.push_back (k);
        }
        // A stroke that plays as many strings as the chord, or more, cannot be a smaller part of
        // it.
        if (B.empty() || B.size() >= C.size())
            continue;
        // B must be a stretch of C with the same frets, not starting at C's last entry.
        for (size_t u = 0; u + B.size() <= C.size() && u + 2 <= C.size(); ++u)
        {
            bool match = true;
            for (size_t i = 0; i < B.size() && match; ++i)
                match = C[u + i] == B[i] && chordBlock->chord.frets[B[i]] == block->chord.frets[B[i]];
            if (! match)
                continue;
            // The limits are the chord's played strings on either side, exclusive, so the added
            // strings stay silent. With a chord on strings 0 to 5 and a stroke on 1 to 3, lower is
            // 0 and upper is 4; -1 and 6 mean no limit.
            const int lower = u == 0 ? -1 : C[u - 1];
            const int upper = u + B.size() == C.size() ? 6 : C[u + B.size()];
            changed.unite (editManager->setStrumBlockChord (block, chordBlock->chord, lower, upper));
            break;
        }
    }
    rebuildStrings (changed);
    repaint();
}

// Steps the type of the selected blocks within 0 to 3. Returning false for a selection without
// blocks, or with notes in it, lets keyPressed use the arrow key for something else.
bool RiffMapBase::changeStrumTypes (int direction)
{
    const auto& blocks = selection->getStrumBlocks();
    if (blocks.empty() || selection->hasNotes())
        return false;
    editManager->beginTransaction ("Change Strum Type", true);
    auto range = RiffTickRange::none();
    for (const auto& b : blocks)
    {
        const int type = b->strumType;
        const int next = direction < 0 ? (type >= 2 ? type - 1 : 0) : std::min (3, type + 1);
        if (next != type)
            range.unite (editManager->setStrumBlockProperty (b, StrumProperty::strumType, next));
    }
    rebuildStrings (range);
    selection->broadcast();
    repaint();
    return true;
}

bool RiffMapBase::keyPressed (const juce::KeyPress& key)
{
    // Keys are refused while a mouse button is down, so a command does not change the selection
    // under a running drag.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return false;
    const auto mods = key.getModifiers();
    const bool shift = mods.isShiftDown(), ctrl = mods.isCtrlDown();
    const int code = key.getKeyCode();
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
    if (letter == 'g' || letter == 'h')
    {
        if (letter == 'g')
            zoomOut();
        else
            zoomIn();
        repaint();
        return true;
    }
    if (letter == 'l' && toolManager->altDown)
    {
        selection->clearNotes();
        editManager->beginTransaction ("Deoverlap All", true);
        rebuildStrings (editManager->deoverlapAll());
        selection->broadcast();
        repaint();
        repaintRuler();
        return true;
    }
    // Sets the loop to the span of the selected notes, chord blocks and strum blocks. An empty
    // span returns false, which leaves the key to the parent components.
    if (letter == 'p')
    {
        auto span = selection->getNoteSpan();
        span.unite (selection->getChordSpan());
        span.unite (selection->getStrumSpan());
        if (span.isNone() || span.end <= span.begin)
            return false;
        riffer->setLoopRange (span.begin, span.end);
        if (ruler != nullptr)
            ruler->setLoopRange (span.begin, span.end);
        repaintRuler();
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const bool left = code == juce::KeyPress::leftKey;
        // Left and right alone pick the neighbouring note, with Shift they move by a grid step,
        // and with Ctrl they change the pitch. With Alt held the key is passed on.
        if (! shift && ! ctrl)
        {
            if (toolManager->altDown || mods.isAltDown())
                return false;
            if (left)
                selectAdjacentNote (true);
            else
                performCommand (33);
        }
        else if (shift && ! ctrl)
        {
            if (left)
                moveSelectedNotesByGrid (-1);
            else
                performCommand (27);
        }
        else
        {
            // Ctrl: a semitone, with Shift an octave; then the audition.
            performCommand (left ? (shift ? 23 : 22) : (shift ? 21 : 20));
        }
        repaint();
        repaintRuler();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const bool up = code == juce::KeyPress::upKey;
        if (! shift && ! ctrl)
        {
            // Changing strum types comes first; only if no such selection exists does the piano
            // roll use the key for pitch. Commands 20 and 22 are those that Ctrl with right and
            // left run.
            if (changeStrumTypes (up ? -1 : 1))
                return true;
            if (! isPianoRoll)
                return false;
            performCommand (up ? 20 : 22);
            return true;
        }
        if (ctrl)
            performCommand (up ? (shift ? 29 : 28) : (shift ? 31 : 30));
        else if (isPianoRoll)
            performCommand (up ? 21 : 23);
        else
            performCommand (up ? 24 : 25);
        return true;
    }
    return false;
}

//==============================================================================
// Group move
void RiffMapBase::dragMove (juce::Point<int> delta)
{
    // The pointer distance is counted from the press, so an unchanged distance means there is
    // nothing to do.
    if (delta == lastMoveDelta || (! selection->hasNotes() && selection->getStrumBlocks().empty()))
        return;
    const float dTicks = (float) delta.x / *pxPerTick;
    int rows = 0;
    if (dragNote != nullptr)
    {
        const auto& tm = *toolManager;
        // Up the screen is a positive step, hence the minus signs. The piano roll moves a row per
        // note height, or per 20 px with Shift. The string view moves a string per note height
        // with Shift, otherwise a fret per 20 px, or per 4 px with Ctrl: dragging up 45 px gives 2
        // frets, or 11 with Ctrl.
        if (isPianoRoll)
            rows = tm.shiftDown ? -delta.y / 20 : -(delta.y / getNoteHeight());
        else
            rows = tm.shiftDown ? -(delta.y / getNoteHeight()) : -(delta.y / (tm.ctrlDown ? 4 : 20));
    }
    // Whether this is a copy-move is decided once, at the first real step, so releasing a key in
    // mid-drag does not change it.
    if (groupDragNotes.empty() && groupDragStrums.empty())
    {
        if (rows == 0 && dTicks == 0.0f)
            return;
        copyMode = toolManager->getMode() == NoteEditToolManager::copyMove;
    }
    dragSelectionBy (rows, (int) dTicks);
    lastMoveDelta = delta;
}

// Applies the whole distance since the press to the selection. Positions are recorded on the first
// step and later targets are computed from those records, so clamping and snapping do not add up
// and dragging back returns the notes to their start. Which way the notes move depends on the
// grabbed note, the view and the Shift lock.
void RiffMapBase::dragSelectionBy (int rowDelta, int tickDelta)
{
    const auto& notes = selection->getNotes();
    const auto& strums = selection->getStrumBlocks();
    const bool axisLock = toolManager->shiftDown;
    if (groupDragNotes.empty() && groupDragStrums.empty())
    {
        if (rowDelta == 0 && tickDelta == 0)
            return;
        for (const auto& n : notes)
        {
            GroupDragRecord r;
            r.trackKey = n->getTrackIndex (true);
            r.begin = n->begin;
            r.end = n->end;
            if (n->isToneNote())
            {
                // The fret or FX type at the start; the later clamps and targets use it.
                // Articulation 2 is remembered because getMaxFret takes it into account.
                r.string = n->getStringIndex();
                r.value = n->propertyValue (NoteProperty::fret);
                r.wideRange = n->propertyValue (NoteProperty::articulation) == 2;
            }
            else if (n->elementType == KSRiffElementBase::fxNote)
                r.value = n->propertyValue (NoteProperty::fxType);
            groupDragNotes.push_back (r);
        }
        for (const auto& b : strums)
            groupDragStrums.push_back (b->begin);
        // The lock picks the axis with the larger distance on the first step and keeps it for the
        // rest of the drag.
        if (axisLock)
        {
            const auto d = lastDragPos - mouseDownPos;
            dragHorizontal = std::abs (d.x) >= std::abs (d.y);
        }
        juce::String name (copyMode ? "Copy-Move" : "Move");
        bool any = false;
        const auto append = [&name, &any] (const char* kind) {
            name << (any ? " & " : " ") << kind;
            any = true;
        };
        if (! notes.empty())
            append ("Notes");
        if (! strums.empty())
            append ("Strum");
        // Chord blocks and controller points are named here but not moved by this method;
        // finishGroupDrag passes the final shift to onGroupMoveFinished.
        if (! selection->getChordBlocks().empty())
            append ("Chords");
        if (! selection->getControllerSpan().isNone())
            append ("CC");
        editManager->beginTransaction (name, true);
    }
    else if (axisLock)
    {
        if (dragHorizontal)
            rowDelta = 0;
        else
            tickDelta = 0;
    }
    clampGroupTickDelta (tickDelta);

    // The index has to lie within the records, since the move methods read the grabbed note's
    // record through it.
    const bool noteGrabbed = dragNote != nullptr && dragNoteIndex >= 0 && dragNoteIndex < (int) groupDragNotes.size();
    if (noteGrabbed && dragStrum == nullptr && axisLock && dragNote->isToneNote())
    {
        // The note closest to an end string limits the whole group. Strings 1 and 3 allow -1 to 2,
        // so their distance is kept.
        int lo = -6, hi = 6;
        for (const auto& r : groupDragNotes)
            if (r.string >= 0)
            {
                lo = std::max (lo, -r.string);
                hi = std::min (hi, 5 - r.string);
            }
        moveGroupByString (juce::jlimit (lo, hi, rowDelta), tickDelta);
    }
    else if (noteGrabbed && isPianoRoll && dragNote->isToneNote())
    {
        // Pitch rows: every recorded tone note stays within rows 0..50.
        int lo = -51, hi = 51;
        // Records of legato and FX notes are skipped, as they have no pitch to shift. With notes
        // on rows 10 and 45 the group can go up 50 - 45 = 5 rows and down 10.
        for (const auto& r : groupDragNotes)
            if (r.trackKey < RiffLimits::legatoTrack)
            {
                lo = std::max (lo, -r.trackKey);
                hi = std::min (hi, RiffLimits::numPitchRows - 1 - r.trackKey);
            }
        moveGroupByRow (rowDelta < 0 ? std::max (rowDelta, lo) : std::min (rowDelta, hi), tickDelta);
    }
    else if (noteGrabbed && (dragNote->isToneNote() || dragNote->elementType == KSRiffElementBase::fxNote))
    {
        int lo, hi;
        if (dragNote->isToneNote())
        {
            lo = -51;
            hi = 51;
            // Frets are limited by each note's own string. Frets 3 and 7 with a highest fret of 24
            // allow -3 to 17.
            for (const auto& r : groupDragNotes)
                if (r.string >= 0)
                {
                    lo = std::max (lo, -r.value);
                    hi = std::min (hi, riffer->getMaxFret (r.string, r.wideRange) - r.value);
                }
        }
        else
        {
            lo = -12;
            hi = 12;
            for (const auto& r : groupDragNotes)
                if (r.trackKey == RiffLimits::fxTrack)
                {
                    // FX types run from 0 to 11, and the group stops when one note reaches an end
                    // of that list.
                    lo = std::max (lo, -r.value);
                    hi = std::min (hi, 11 - r.value);
                }
        }
        moveGroupByFret (rowDelta < 0 ? std::max (rowDelta, lo) : std::min (rowDelta, hi), tickDelta);
    }
    else
    {
        // Time only: a grabbed strum block or legato note.
        makeCopyMoveCopies();
        auto range = RiffTickRange::none();
        if (! notes.empty() && ! groupDragNotes.empty())
        {
            // Only what is still missing is moved. If the first note began at 480, now stands at
            // 600 and the distance from the press is 240, d is 480 - 600 + 240 = 120.
            const int d = groupDragNotes.front().begin - notes.front()->begin + tickDelta;
            if (d != 0)
            {
                range = editManager->moveNotesX (notes, 0, d);
                repaintVelocityLane();
            }
        }
        if (! strums.empty() && ! groupDragStrums.empty())
        {
            const int d2 = groupDragStrums.front() - strums.front()->begin + tickDelta;
            if (d2 == 0)
                return;
            range.unite (editManager->moveStrumBlocks (strums, d2, false));
        }
        rebuildStrings (range);
    }
    selection->broadcast();
    repaint();
    repaintRuler();
}

// Adjusts the distance so that the grabbed element lands inside the riff and on the grid, and the
// span recorded at the press does not run over either end.
void RiffMapBase::clampGroupTickDelta (int& tickDelta) const
{
    if (tickDelta == 0)
        return;
    const int grid = std::max (1, riffer->getGridTicks());
    const int length = riffer->getLengthInTicks();
    const bool snap = riffer->snapToGrid && riffer->getGridTicks() > 0;
    const auto clampFor = [&] (int anchor, bool first) {
        // It is the target that is snapped, not the distance. With a grid of 120, an element from
        // 250 moved by 100 aims at 350, goes to 360, and the distance becomes 110.
        int target = juce::jlimit (0, std::max (0, length - (snap ? grid : 1)), anchor + tickDelta);
        if (snap)
        {
            const int r = target % grid;
            target = r * 2 > grid ? target - r + grid : target - r;
        }
        tickDelta = target - anchor;
        // The selection's first tick would fall below 0, so the distance stops there. If another
        // element is grabbed, it is moved up to its next grid line: with a first tick of 100 and
        // an anchor of 250, -100 would give 150, and 90 more puts it on 240. The double modulo
        // keeps the remainder positive.
        if (copyMoveAnchor.first + tickDelta < 0)
        {
            tickDelta = -copyMoveAnchor.first;
            const int r = ((anchor + tickDelta) % grid + grid) % grid;
            if (snap && ! first && r != 0)
                tickDelta += grid - r;
        }
        else if (copyMoveAnchor.second + tickDelta > length)
        {
            // The mirror case at the riff's end: the distance is cut back and then lowered to the
            // grid line before.
            tickDelta = length - copyMoveAnchor.second;
            const int r = ((anchor + tickDelta) % grid + grid) % grid;
            if (r != 0)
                tickDelta -= r;
        }
    };
    if (dragNote != nullptr && dragNoteIndex >= 0 && dragNoteIndex < (int) groupDragNotes.size())
        clampFor (groupDragNotes[(size_t) dragNoteIndex].begin, dragNoteIndex == 0);
    // Runs on the distance that the grabbed note may already have limited.
    if (dragStrum != nullptr && ! groupDragStrums.empty())
    {
        const auto& strums = selection->getStrumBlocks();
        const auto it = std::find (strums.begin(), strums.end(), dragStrum);
        const size_t index = (size_t) (it - strums.begin());
        if (index < groupDragStrums.size())
            clampFor (groupDragStrums[index], index == 0);
    }
}

// Makes the copies of a copy-move just before its first change, so a press without movement leaves
// none behind. The originals stay in place and the copies become the selection that is moved.
// copyMade limits this to once per press.
void RiffMapBase::makeCopyMoveCopies()
{
    if (! copyMode || copyMade)
        return;
    if (selection->hasNotes())
    {
        std::vector<RiffNotePtr> clones;
        selection->cloneNotes (*riffer, clones);
        selection->clearNotes();
        selection->addNotes (clones);
        editManager->addNotes (clones);
        // The drag goes on with the copy at the same place in the selection; otherwise the
        // original would be measured and auditioned.
        if (dragNote != nullptr && dragNoteIndex >= 0 && dragNoteIndex < (int) selection->getNotes().size())
            dragNote = selection->getNotes()[(size_t) dragNoteIndex];
    }
    if (! selection->getStrumBlocks().empty())
    {
        std::vector<std::shared_ptr<KSRiffStrumBlock>> clones;
        for (const auto& b : selection->getStrumBlocks())
            if (auto c = b->clone (*riffer))
                clones.push_back (c);
        selection->clearStrumBlocks();
        for (const auto& c : clones)
            selection->addStrumBlock (c);
        editManager->addStrumBlocks (clones);
    }
    copyMade = true;
}

// Selected strum blocks go along with the notes by the same number of ticks, and the strings are
// rebuilt once over both ranges.
void RiffMapBase::finishNoteMove (RiffTickRange range, int d)
{
    if (d != 0)
    {
        repaintVelocityLane();
        if (! selection->getStrumBlocks().empty())
            range.unite (editManager->moveStrumBlocks (selection->getStrumBlocks(), d, false));
    }
    rebuildStrings (range);
}

// Moves the group across strings. The string and the tick are worked out from the grabbed note's
// record and compared with where the note is now, so an event that changes neither costs nothing.
void RiffMapBase::moveGroupByString (int stringDelta, int tickDelta)
{
    const auto& rec = groupDragNotes[(size_t) dragNoteIndex];
    const bool changed = dragNote->isToneNote() && rec.string + stringDelta != dragNote->getStringIndex();
    const int d = rec.begin + tickDelta - dragNote->begin;
    if (! changed && d == 0)
        return;
    makeCopyMoveCopies();
    // The step is relative to the present string: a note that began on string 2, stands on 3 and
    // should go up 2 from its start moves by 1. It is computed after the copies are made, since
    // dragNote may then be a copy.
    const auto range = editManager->moveNotesToString (selection->getNotes(), rec.string + stringDelta - dragNote->getStringIndex(), d);
    editManager->notifyRangeChanged (range);
    finishNoteMove (range, d);
    // Heard only when the string changed, so moving in time alone does not sound the note again.
    if (changed && ! dragNote->muted)
        auditionNoteAt (dragNote, false, true);
}

// Moves the group by frets for tone notes or by FX types for FX notes, depending on the grabbed
// note, and in time along with it.
void RiffMapBase::moveGroupByFret (int fretDelta, int tickDelta)
{
    const auto& rec = groupDragNotes[(size_t) dragNoteIndex];
    const bool tone = dragNote->isToneNote();
    const int current = dragNote->propertyValue (tone ? NoteProperty::fret : NoteProperty::fxType);
    const bool changed = rec.value + fretDelta != current;
    const int d = rec.begin + tickDelta - dragNote->begin;
    if (! changed && d == 0)
        return;
    makeCopyMoveCopies();
    const auto& notes = selection->getNotes();
    const int increment = rec.value + fretDelta - dragNote->propertyValue (tone ? NoteProperty::fret : NoteProperty::fxType);
    RiffTickRange range;
    if (tone && changed)
    {
        // The notes keep their strings, so the change of pitch goes into the frets.
        std::vector<int32_t> strings;
        for (const auto& n : notes)
            strings.push_back (n->getStringIndex());
        range = editManager->moveNotesPitch (notes, std::move (strings), increment, d);
    }
    else if (! tone && changed)
        range = editManager->moveNotesAndFXType (notes, increment, d);
    else
        range = editManager->moveNotesX (notes, 0, d);
    finishNoteMove (range, d);
    if (changed && ! dragNote->muted)
        auditionNoteAt (dragNote, false, true);
}

// Moves the group by pitch rows. The strings are free here: moveGroupPitchRows picks one for each
// note's new pitch.
void RiffMapBase::moveGroupByRow (int rowDelta, int tickDelta)
{
    const auto& rec = groupDragNotes[(size_t) dragNoteIndex];
    const bool changed = rec.trackKey + rowDelta != dragNote->getPitchRow();
    const int d = rec.begin + tickDelta - dragNote->begin;
    if (! changed && d == 0)
        return;
    makeCopyMoveCopies();
    const auto range = moveGroupPitchRows (selection->getNotes(), rowDelta, d);
    finishNoteMove (range, d);
    if (changed && ! dragNote->muted)
        auditionNoteAt (dragNote, false, true);
}

RiffTickRange RiffMapBase::moveGroupPitchRows (const std::vector<RiffNotePtr>& notes, int rowDelta, int tickDelta)
{
    // Each note's string for its new pitch, searched from its string at the drag's start.
    std::vector<int> chosen;
    chooseStringsForPitchShift (chosen, notes, rowDelta, false);
    std::vector<int32_t> strings (chosen.begin(), chosen.end());
    // The strings are chosen for the full shift since the press, but the pitch changes only by
    // what is missing. A note from row 20 that is on 22, with a shift of 3, goes up by 1.
    const int increment = groupDragNotes[(size_t) dragNoteIndex].trackKey + rowDelta - dragNote->getPitchRow();
    const auto range = editManager->moveNotesPitch (notes, std::move (strings), increment, tickDelta);
    if (tickDelta != 0)
        repaintVelocityLane();
    return range;
}

// Closes a group move: rebuilds the strings, reports the shift and drops the records. It is also
// called when no group was moved and then resets only the last distance.
void RiffMapBase::finishGroupDrag()
{
    lastMoveDelta = {};
    if (groupDragNotes.empty() && groupDragStrums.empty())
        return;
    auto range = RiffTickRange::none();
    int shift = 0;
    const auto& notes = selection->getNotes();
    if (! notes.empty() && ! groupDragNotes.empty())
    {
        shift = notes.front()->begin - groupDragNotes.front().begin;
        const int lo = std::min ((int) notes.front()->begin, groupDragNotes.front().begin);
        // Reaches from the earlier of the old and new begins to the later of the ends, so the
        // strings are rebuilt where the notes left as well as where they arrived.
        range = { lo, std::max (lo, std::max ((int) notes.back()->end, groupDragNotes.back().end)) };
    }
    if (! groupDragStrums.empty() && ! selection->getStrumBlocks().empty())
    {
        shift = selection->getStrumBlocks().front()->begin - groupDragStrums.front();
        range.unite (editManager->applyChordToMovedStrums (selection->getStrumBlocks()));
    }
    rebuildStrings (range);
    // Called only for a change in time; a pure change of pitch does not concern its receiver.
    if (shift != 0 && onGroupMoveFinished)
        onGroupMoveFinished (shift, copyMode);
    // Empty records are how dragSelectionBy recognises the start of the next drag.
    groupDragNotes.clear();
    groupDragStrums.clear();
    repaint();
    repaintRuler();
}

// Records the sizing of a new note or block in the history. It needs the sizing flags and the
// grabbed element, so mouseUp calls it before it resets them. A negative addedValues.first means
// nothing was added.
void RiffMapBase::commitSizing()
{
    // The drag changed the new element directly; the history gets the final
    // values as actions inside the still-open add step, so undo and redo
    // rebuild and re-render over the whole sized range.
    if (sizingNewNote && dragNote != nullptr && addedValues.first >= 0)
    {
        const int end = dragNote->end, velocity = dragNote->velocity;
        if (end != addedValues.first || velocity != addedValues.second)
        {
            // Puts the added values back first, so the recorded change runs from the old value to
            // the new one. For a note added with end 480 and dragged to 720, the end returns to
            // 480 and setNoteEnd then records the step to 720.
            riff->setNoteEnd (dragNote, addedValues.first);
            riff->editNote (dragNote, [this] (KSRiffNote& n) {
                n.velocity = addedValues.second;
                n.rebuildMidi();
            });
            if (velocity != addedValues.second)
                editManager->setNoteVelocity (dragNote, velocity);
            if (end != addedValues.first)
                rebuildStrings (editManager->setNoteEnd (dragNote, end));
        }
    }
    if (sizingNewStrum && dragStrum != nullptr && addedValues.first >= 0)
    {
        const int end = dragStrum->end, type = dragStrum->strumType;
        if (end != addedValues.first || type != addedValues.second)
        {
            dragStrum->setStrumType (addedValues.second);
            dragStrum->setEnd (addedValues.first);
            // Covers the longer of the two lengths, so ticks the block no longer reaches are
            // rebuilt too.
            auto range = RiffTickRange::make (dragStrum->begin, std::max (end, addedValues.first));
            if (type != addedValues.second)
                editManager->setStrumBlockProperty (dragStrum, StrumProperty::strumType, type);
            if (end != addedValues.first)
                editManager->setStrumBlockProperty (dragStrum, StrumProperty::end, end);
            editManager->notifyRangeChanged (range);
            rebuildStrings (range);
        }
    }
    addedValues = { -1, -1 };
}

// Moves the view against the drag, from the offset at the press: with an offset of 300, a drag of
// 50 px to the right gives 250. Both directions are limited to the content, and the vertical one
// is left out when its bar is hidden.
void RiffMapBase::panView (int dx, int dy)
{
    auto* viewport = getViewport();
    if (viewport == nullptr)
        return;
    if (auto* bar = viewport->getHorizontalScrollBar())
        bar->setCurrentRangeStart (juce::jlimit (0, std::max (0, getWidth() - viewport->getWidth()), mouseDownViewOffset.x - dx),
                                   juce::sendNotificationSync);
    if (auto* bar = viewport->getVerticalScrollBar(); bar != nullptr && bar->isVisible())
        bar->setCurrentRangeStart (juce::jlimit (0, std::max (0, getHeight() - viewport->getHeight()), mouseDownViewOffset.y - dy),
                                   juce::sendNotificationSync);
}

// Sizes the note just added: across sets its end, up and down its velocity. The note is changed
// directly, and commitSizing records the result on release.
void RiffMapBase::sizeNewNote (int dx, int dy)
{
    auto note = dragNote;
    if (note == nullptr)
        return;
    bool changed = false;
    // One velocity step per 14 px, louder upwards: from 100, dragging up 42 px gives 103. It is
    // counted from the base velocity, not from the last step.
    const int velocity = juce::jlimit (0, 127, riffer->generation.baseVelocity - dy / 14);
    if (velocity != note->velocity)
    {
        riff->editNote (note, [velocity] (KSRiffNote& n) {
            n.velocity = velocity;
            n.rebuildMidi();
        });
        changed = true;
    }
    int tick = (int) std::round (((float) (dx + mouseDownPos.x) - 10.0f) / *pxPerTick);
    tick = std::min (tick < 1 ? 0 : tick, riffer->getLengthInTicks());
    const int grid = riffer->getGridTicks();
    if (riffer->snapToGrid && grid > 0)
        tick = (tick + grid - 1) / grid * grid;
    // An end at or before the begin is ignored, so the note keeps a positive length.
    if (tick != note->end && tick > note->begin)
    {
        const int oldEnd = note->end;
        riff->setNoteEnd (note, tick);
        riff->editNote (note, [] (KSRiffNote& n) { n.rebuildMidi(); });
        riffer->notifyElementChanged (note->elementType);
        // The range reaches to the old end if the note became shorter, so the ticks it gave up are
        // rebuilt as well.
        if (note->isToneNote())
            riff->rebuildStringNotes (note->getStringIndex(), RiffTickRange::make (note->begin, std::max (oldEnd, tick)));
        changed = true;
    }
    if (changed)
        selection->broadcast();
}

// Moves the begin or end of the selected notes by one common delta taken from the grabbed note,
// under the same rules as dragStrumEdge: begins snap to the nearest grid line, ends to the next
// one, and one step covers the whole drag.
void RiffMapBase::dragNoteEdge (float x)
{
    if (dragNote == nullptr)
        return;
    int tick = nearestTick (x, *pxPerTick);
    tick = std::min (tick < 1 ? 0 : tick, riffer->getLengthInTicks());
    const int grid = riffer->getGridTicks();
    const bool snap = riffer->snapToGrid && grid > 0;
    const int minLength = minNoteLength();
    const auto& notes = selection->getNotes();
    if (toolManager->nearBeginEdge)
    {
        if (snap)
        {
            const int r = tick % grid;
            tick = r * 2 > grid ? tick - r + grid : tick - r;
        }
        int delta = tick - dragNote->begin;
        // Limits the delta to what the shortest note can give up. With a minimum of 120, notes of
        // 480 and 240 ticks allow 120.
        for (const auto& n : notes)
            if (n->end - n->begin - delta < minLength)
                delta = delta > 0 ? std::max (0, n->end - n->begin - minLength) : n->end - n->begin - minLength;
        // The first note stops the group at tick 0.
        if (! notes.empty())
            delta = std::max (delta, -notes.front()->begin);
        if (delta != 0 && ! notes.empty())
        {
            if (dragTransactionKind != 5)
            {
                editManager->beginTransaction ("Change Notes' Begin", true);
                dragTransactionKind = 5;
            }
            const auto range = editManager->shiftNotesBegin (notes, delta);
            rebuildStrings (range);
            repaintVelocityLane();
            selection->broadcast();
        }
    }
    else
    {
        if (snap)
            tick = (tick + grid - 1) / grid * grid;
        if (tick != dragNote->end)
        {
            int delta = tick - dragNote->end;
            // Keeps the notes at the minimum length. A note of 60 ticks with a minimum of 120
            // turns a delta of -30 into +60.
            for (const auto& n : notes)
                delta = std::max (delta, minLength - (n->end - n->begin));
            if (delta != 0 && ! notes.empty())
            {
                if (dragTransactionKind != 5)
                {
                    editManager->beginTransaction ("Change Notes' End", true);
                    dragTransactionKind = 5;
                }
                rebuildStrings (editManager->shiftNotesEnd (notes, delta));
                selection->broadcast();
            }
        }
    }
    repaintRuler();
}

void RiffMapBase::mouseUp (const juce::MouseEvent& e)
{
    juce::ignoreUnused (e);
    // Ends whatever the press began. mouseExit calls this too, so each part has to do nothing when
    // its state is not set.
    if (middleDown)
    {
        middleDown = false;
        updateMouseCursor();
    }
    if (lassoActive)
    {
        lassoActive = false;
        // A lasso without extent is dropped. Select and mute share the lasso, and the mode at the
        // release decides what it does.
        if (lassoBounds.getWidth() > 0 || lassoBounds.getHeight() > 0)
        {
            if (toolManager->getMode() == NoteEditToolManager::mute)
                muteInLasso();
            else
                selectInLasso();
        }
        lassoBounds = {};
        repaint();
    }
    // Has to run while the sizing flags, dragNote and dragStrum are still set; it reads all of
    // them.
    commitSizing();
    sizingNewNote = false;
    dragTransactionKind = 0;
    strumRangeDrag.reset();
    if (sizingNewStrum || toolManager->hoverStrum != nullptr || toolManager->strumCandidate != nullptr)
        if (riffer->isStrumPreviewRunning())
            riffer->stopStrumPreview();
    sizingNewStrum = false;
    // Applied once, after an edge drag has settled, and not at every step of it.
    if (strumBlocksMoved && ! selection->getStrumBlocks().empty())
        rebuildStrings (editManager->applyChordToMovedStrums (selection->getStrumBlocks()));
    strumBlocksMoved = false;
    finishGroupDrag();
    // The held audition ends with the press; pitches a drag passed while the riff played go too.
    if (auditionHeld && lastAuditionNote > 0)
    {
        // If a drag changed the pitch, the sounding number is no longer the grabbed note's, so
        // that number is switched off directly.
        if (dragNote != nullptr && dragNote->getNoteNumber() == lastAuditionNote)
            stopAudition (dragNote);
        else
        {
            postNote (0x80, lastAuditionNote, 80);
            lastAuditionNote = -1;
        }
    }
    auditionHeld = false;
    releaseDragAuditions();
    // The grabbed elements are released last, since the commit, the group move and the audition
    // above still need them.
    dragNoteIndex = 0;
    dragNote.reset();
    dragStrum.reset();
    buildContextMenu();
}

juce::MouseCursor RiffMapBase::getMouseCursor()
{
    return middleDown ? panCursor : EditToolManager::getCursor (toolManager->getMode(), cursorScale);
}

//==============================================================================
void RiffMapBase::zoomIn()
{
    *zoom = std::min (RiffTimeAxis::maxZoom, *zoom * 1.2f);
    // The factors 1.2 and 0.8333333 are inverses, so zooming in and out again returns to about the
    // same scale, unless a limit was hit.
    refreshKeepingCentre (true);
}

void RiffMapBase::zoomOut()
{
    *zoom = std::max (*minZoom, *zoom * 0.8333333f);
    refreshKeepingCentre (true);
}

// Refreshes after a change of scale and scrolls so that one tick sits in the middle of the view:
// the playhead's or the one that was there before.
void RiffMapBase::refreshKeepingCentre (bool aroundPlayhead)
{
    auto* viewport = getViewport();
    const float viewWidth = viewport != nullptr ? (float) viewport->getWidth() : (float) getWidth();
    // Has to be computed before refresh, with the old scale. Afterwards the tick is turned back
    // into pixels with the new one: tick 4000 at 0.25 px per tick in a view of 800 px gives an
    // offset of 1000 + 10 - 400 = 610.
    const float anchor = aroundPlayhead ? (float) riffer->getCurrentTick()
                                        : (viewWidth * 0.5f - (float) getX() - 10.0f) / *pxPerTick;
    refresh();
    if (viewport != nullptr && viewport->getHorizontalScrollBar() != nullptr)
    {
        const int x = (int) (anchor * *pxPerTick + 10.0f - viewWidth * 0.5f);
        scrollToX (juce::jlimit (0, std::max (0, getWidth() - (int) viewWidth), x));
    }
}

void RiffMapBase::fitToRiff (int height)
{
    *zoom = juce::jlimit (*minZoom, RiffTimeAxis::maxZoom, *zoom);
    *pxPerTick = *zoom * RiffTimeAxis::basePxPerTick;
    // The width follows from the riff's length at the limited zoom, so zoom and pxPerTick have to
    // be updated first.
    const int w = RiffTimeAxis::contentWidth (riffer->getLengthInTicks(), *pxPerTick);
    setSize (w, height);
    if (auto* viewport = getViewport())
    {
        if (auto* bar = viewport->getHorizontalScrollBar())
        {
            const int barWidth = bar->getWidth();
            // The range is at least as wide as the bar, so a short riff does not give a range
            // smaller than the view.
            bar->setRangeLimits (0.0, (double) std::max (w, barWidth), juce::sendNotificationSync);
            // When the content became shorter, the view is pulled back to its new end.
            if (bar->getCurrentRange().getEnd() > (double) w)
                bar->setCurrentRange ((double) std::max (0, w - barWidth), bar->getCurrentRangeSize(), juce::sendNotificationSync);
        }
    }
}

// Makes a note just added the grabbed one, so the same press goes on to size it. With a null note
// nothing is sounded or sized, and the note under the pointer is grabbed.
void RiffMapBase::grabAfterAdd (const RiffNotePtr& added, bool auditionOnString)
{
    auto& tm = *toolManager;
    if (added != nullptr)
    {
        tm.hoverNote = added;
        repaintVelocityLane();
        auditionNoteAt (added, auditionOnString, true);
        sizingNewNote = true;
        // The values to which commitSizing returns before it records the sizing.
        addedValues = { added->end, added->velocity };
    }
    // Arms the end edge, so that a drag stretches the note and does not move it.
    tm.awayFromNoteEdge = false;
    tm.nearBeginEdge = false;
    dragNote = tm.hoverNote;
    if (dragNote != nullptr)
    {
        if (tm.addToSelection)
            selection->addNote (dragNote);
        else
            selection->replaceWith (dragNote);
    }
    repaint();
    repaintRuler();
    selection->broadcast();
}

void RiffMapBase::repaintVelocityLane()
{
    // Finds the slot that shows the velocity lane and repaints it if that slot is visible. The
    // search ends at the first such slot.
    for (int slot = 0; slot < 5; ++slot)
    {
        if (riff->getLaneControllerId (slot) == RiffLimits::velocityLaneId)
        {
            if (riff->laneVisible[(size_t) slot])
                if (auto* viewer = findParentComponentOfClass<juce::Component>())
                    if (auto* lane = viewer->findChildWithID ("controllerViewport"); lane != nullptr && lane->isVisible())
                        lane->repaint();
            return;
        }
    }
}

// Tries the strings from startString towards one end and returns the first that can play the note,
// or -1. The fret is the note minus the open string: note 45 on a string tuned to 40 needs fret 5.
// A start outside 0 to 5 gives -1 at once.
int RiffMapBase::findPlayableString (bool upwards, int startString, int note) const
{
    for (int s = startString; s >= 0 && s <= 5; s += upwards ? 1 : -1)
        if (riffer->isPlayable (s, note - riffer->getOpenStringNote (s), false))
            return s;
    return -1;
}

RiffNotePtr RiffMapBase::firstNoteFrom (int tick, int rowKey) const
{
    return riff->getTrack (rowKey).findNotesFrom (tick, false, nullptr);
}

RiffNotePtr RiffMapBase::lastNoteBefore (int tick, int rowKey) const
{
    return riff->getTrack (rowKey).findNoteBefore (tick, false, nullptr);
}

//==============================================================================
void RiffMapBase::rebuildStrings (RiffTickRange range)
{
    // Callers can pass on the result of an edit that changed nothing; an empty range is dropped
    // here.
    if (! range.isNone() && range.end > range.begin)
        riff->rebuildAllStrings (range);
}

void RiffMapBase::repaintRuler()
{
    if (ruler != nullptr)
        ruler->repaint();
}

//==============================================================================
// Drawing
juce::Colour RiffMapBase::velocityColour (int velocity) noexcept
{
    // Red rises by two per velocity step while blue falls: velocity 0 is blue, 100 gives red 200
    // and blue 55, and 127 gives 254 and 1. The modulo keeps larger values within a byte.
    const int r = (2 * (velocity & 0xff)) % 256;
    return juce::Colour ((juce::uint8) r, (juce::uint8) 0x17, (juce::uint8) (255 - r));
}

// The row a note is drawn on: its string in the string view, limited to the six that exist, and
// otherwise its pitch row.
int RiffMapBase::rowKeyOf (const KSRiffNote& note) const noexcept
{
    if (! isPianoRoll && note.isToneNote())
        return RiffLimits::firstStringTrack + juce::jlimit (0, 5, (int) note.stringIndex);
    return note.getPitchRow();
}

juce::Colour RiffMapBase::backgroundColour (bool dark) noexcept
{
    return juce::Colour (dark ? RiffColours::darkBackground : RiffColours::lightBackground);
}

RiffMapBase::PaintSpan RiffMapBase::fillPaintBackground (juce::Graphics& g, bool dark) const
{
    const auto s = paintSpan();
    g.setColour (backgroundColour (dark));
    g.fillRect (s.left, s.top, s.right - s.left, s.bottom - s.top);
    return s;
}

RiffMapBase::PaintSpan RiffMapBase::paintSpan() const
{
    PaintSpan s {};
    s.x0 = getX();
    s.y0 = getY();
    auto* viewport = getViewport();
    s.viewWidth = viewport != nullptr ? viewport->getWidth() : getWidth();
    s.viewHeight = viewport != nullptr ? viewport->getHeight() : getHeight();
    // The area is widened to multiples of 12 down and 10 across. At y0 = -50 and a view height of
    // 300, top is 48 and bottom 360, which encloses the visible 50 to 350.
    s.top = 12 * (-s.y0 / 12);
    s.bottom = 12 * ((s.viewHeight - s.y0) / 12 + 1);
    s.left = std::max (0, 10 * (-s.x0 / 10));
    s.right = std::min (getWidth(), 10 * ((s.viewWidth - s.x0) / 10 + 1));

    const int T = std::max (1, riffer->getTicksPerMeasure());
    const float barPx = std::max (1.0f, (float) T * *pxPerTick);
    const int first = std::max (0, (int) ((10.0f - (float) s.x0) / barPx));
    const int last = std::min (riffer->getMeasureCount(),
                               (int) (std::ceil (((float) s.viewWidth - (float) s.x0 - 20.0f) / barPx) + 1.0f));
    // The ticks are whole measures, so elements are looked up by measure and not by pixel.
    s.firstTick = first * T;
    s.lastTick = last * T;
    return s;
}

void RiffMapBase::drawGridLines (juce::Graphics& g, bool dark, int top, int bottom) const
{
    // The positions come from the ruler, so the lines stand exactly under its marks; without a
    // ruler there is no grid.
    if (top >= bottom || ruler == nullptr)
        return;
    const auto clip = g.getClipBounds();
    const auto& grid = ruler->getGridPositions();
    const auto& beats = ruler->getBeatPositions();
    const auto& bars = ruler->getBarPositions();
    // Each line is opaque and as tall as the others: a column a later pass
    // fills (a beat or bar on a grid tick) is left out of the earlier one.
    // The positions rise, so one forward walk per later list finds them.
    const auto pass = [&] (const std::vector<float>& positions, juce::uint32 darkColour, juce::uint32 lightColour,
                           const std::vector<float>* later1, const std::vector<float>* later2) {
        g.setColour (juce::Colour (dark ? darkColour : lightColour));
        size_t i1 = 0, i2 = 0;
        const auto coveredBy = [] (const std::vector<float>* later, size_t& i, int column) {
            if (later == nullptr)
                return false;
            while (i < later->size() && (int) (*later)[i] < column)
                ++i;
            return i < later->size() && (int) (*later)[i] == column;
        };
        for (const float x : positions)
        {
            const int column = (int) x;
            if (column < clip.getX() || column >= clip.getRight())
                continue;
            // If the first test hits, i2 does not advance for this column. That does no harm,
            // because the next call walks on to its own column.
            if (coveredBy (later1, i1, column) || coveredBy (later2, i2, column))
                continue;
            g.fillRect (column, top, 1, bottom - top);
        }
    };
    pass (grid, 0xff373737, 0xffb8bec0, &beats, &bars);
    pass (beats, 0xff3c3c3c, 0xffa6abae, &bars, nullptr);
    pass (bars, 0xff484848, 0xff898f91, nullptr, nullptr);
}

// Draws the unselected notes row by row. Tone notes are gathered as cached pictures in a strip per
// row where possible, which saves drawing each shape anew; other notes are drawn straight away.
void RiffMapBase::drawTrackElements (juce::Graphics& g, int firstTick, int lastTick, int top, int bottom)
{
    const int firstKey = isPianoRoll ? 0 : RiffLimits::legatoTrack;
    const int lastKey = isPianoRoll ? RiffLimits::fxTrack : RiffLimits::numTracks - 1;
    // Tone notes go through a row strip where the device scale is whole; the rest are drawn one by one.
    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int stripScale = juce::roundToInt (deviceScale);
    // A cached picture fits the device pixels only at a whole scale, so at 1.5, for example, notes
    // are drawn one by one.
    const bool useStrips = stripScale >= 1 && stripScale <= 4 && std::abs (deviceScale - (float) stripScale) < 0.001f;
    const auto clip = g.getClipBounds();
    const bool labels = noteLabelMode == nullptr || *noteLabelMode != 5;
    const auto drawLabel = [this] (juce::Graphics& p, const NoteShapeCache::Look& look) {
        p.setFont (labelFont);
        drawElementLabel (p, look.label, 0.0f, 0.0f, (float) look.width, (float) look.height);
    };
    for (int key = firstKey; key <= lastKey; ++key)
    {
        const auto span = getRowBounds (key);
        if (! (span.getEnd() > top && span.getStart() < std::max (top, bottom)))
            continue;
        const juce::Rectangle<int> rowArea (clip.getX(), span.getStart(), clip.getWidth(), span.getLength());
        const bool stripped = useStrips && rowArea.intersects (clip);
        if (stripped)
            rowStrip.begin (rowArea, stripScale);
        riff->forEachElementInRange (riff->getTrack (key), [&] (const RiffNotePtr& n) {
            // Selected notes are left to drawSelectedElements, so they are not painted twice.
            if (n->selected)
                return;
            if (stripped && n->isToneNote())
            {
                const juce::Rectangle<float> r (noteX (*n), (float) span.getStart(), noteWidth (*n), (float) span.getLength());
                auto layout = layoutNote (*n, r);
                // Wide notes and glowing ones are few: drawn as they come.
                if (! layout.glow && layout.body.getWidth() <= 96)
                {
                    if (! layout.trail.isEmpty())
                        rowStrip.addTrail (layout.trail, juce::Colour (0x40ffffff));
                    if (! layout.body.isEmpty())
                    {
                        // The width limit is the one in drawElementLabel, so both ways of drawing
                        // show the same labels.
                        if (labels && layout.body.getWidth() >= 6)
                            layout.look.label = getNoteLabel (*n);
                        rowStrip.addPicture (noteShapes.notePicture (layout.look, stripScale, drawLabel), layout.body.getX(), layout.body.getY());
                    }
                    return;
                }
            }
            drawElement (g, *n, span);
        }, { firstTick, std::max (firstTick, lastTick) }, true);
        if (stripped)
            rowStrip.finish (g);
    }
}

// Picks the drawing by kind of note. FX types outside the twelve names get an empty label, so the
// table is not read past its end.
void RiffMapBase::drawElement (juce::Graphics& g, KSRiffNote& note, juce::Range<int> row)
{
    switch (note.elementType)
    {
        case KSRiffElementBase::toneNote: drawToneNote (g, note, row); break;
        case KSRiffElementBase::fxNote:
        {
            const juce::Rectangle<float> r (noteX (note), (float) row.getStart(), noteWidth (note), (float) row.getLength());
            drawNoteBody (g, note, r);
            const int fx = note.propertyValue (NoteProperty::fxType);
            const juce::String text = (fx >= 0 && fx < 12) ? juce::String (FxNoiseShortNames[fx]) : juce::String();
            drawElementLabel (g, text, r.getX(), r.getY(), r.getWidth(), r.getHeight());
            break;
        }
        case KSRiffElementBase::legatoNote: drawLegatoNote (g, note, row); break;
        default: break;
    }
}

void RiffMapBase::drawToneNote (juce::Graphics& g, KSRiffNote& note, juce::Range<int> row)
{
    const juce::Rectangle<float> r (noteX (note), (float) row.getStart(), noteWidth (note), (float) row.getLength());
    drawNoteBody (g, note, r);
    // Label mode 5 hides the labels of tone notes; FX notes keep theirs.
    if (noteLabelMode == nullptr || *noteLabelMode != 5)
        drawElementLabel (g, getNoteLabel (note), r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void RiffMapBase::drawLegatoNote (juce::Graphics& g, KSRiffNote& note, juce::Range<int> row)
{
    const juce::Rectangle<float> r (noteX (note), (float) row.getStart(), noteWidth (note), (float) row.getLength());
    drawNoteBody (g, note, r);
    if (r.getWidth() < 8.0f)
        return;
    const auto image = RiffEditorImages::getInstance().getLegatoGlyph (note.propertyValue (NoteProperty::legatoNoteType));
    if (! image.isValid())
        return;
    // The picture is drawn at half its pixel size, which leaves it sharp on a display with a scale
    // of 2. It is centred if lower than the row, else it starts at the row's top.
    const int w = image.getWidth() / 2, h = image.getHeight() / 2;
    const int rowHeight = row.getLength();
    const int y = h < rowHeight ? row.getStart() + ((rowHeight - h) >> 1) : row.getStart();
    g.drawImage (image, (int) std::ceil (r.getX() + 1.0f), y, w, h, 0, 0, image.getWidth(), image.getHeight());
}

// The text the drawing methods write for a note, under the same conditions. The tooltip uses it,
// so a change to one has to be made to the other.
juce::String RiffMapBase::elementLabel (const KSRiffNote& note) const
{
    if (note.isToneNote())
        return noteLabelMode != nullptr && *noteLabelMode == 5 ? juce::String() : getNoteLabel (note);
    if (note.elementType == KSRiffElementBase::fxNote)
    {
        const int fx = note.propertyValue (NoteProperty::fxType);
        return (fx >= 0 && fx < 12) ? juce::String (FxNoiseShortNames[fx]) : juce::String();
    }
    return {};
}

// Tells whether the label is readable in full as drawn. For a tone note the body's width counts,
// as a linked note can cover the rest; 6 and 3 px are the limit and the margin of
// drawElementLabel.
bool RiffMapBase::labelShowsWhole (const KSRiffNote& note) const
{
    const auto text = elementLabel (note);
    if (text.isEmpty())
        return true;
    float w = noteWidth (note);
    if (note.isToneNote())
        w = layoutNote (note, { noteX (note), 0.0f, w, (float) getNoteHeight() }).body.getWidth();
    return w >= 6.0f && labelLayouts.fits (labelFont, text, w - 3.0f);
}

juce::String RiffMapBase::getTooltip()
{
    const auto& note = toolManager != nullptr ? toolManager->hoverNote : nullptr;
    // A tooltip appears only when the label on the note is cut off or missing for lack of room.
    if (note == nullptr || labelShowsWhole (*note))
        return {};
    return elementLabel (*note);
}

void RiffMapBase::drawElementLabel (juce::Graphics& g, const juce::String& text, float x, float y, float w, float h) const
{
    if (w < 6.0f)
        return;
    // The box is min(text width, w - 3) wide; left-justified text lands on the same
    // pixels in the wider box, so the text is not measured first.
    if (text.isEmpty())
        return;
    labelLayouts.drawCentredLeft (g, text, juce::Rectangle<float> (x + 3.0f, y + 1.0f, w - 3.0f, h - 2.0f));
}

// Works out a note's shape and colours without drawing. The strip, the direct drawing and the
// label test all use it, so they agree on the size of the body.
RiffMapBase::NoteLayout RiffMapBase::layoutNote (const KSRiffNote& note, juce::Rectangle<float> rect) const
{
    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    const bool playing = isPlaying != nullptr && *isPlaying && playTick != nullptr && note.begin <= *playTick
                         && *playTick <= note.end;
    NoteLayout layout;
    layout.glow = isDark() && (note.selected || playing);

    // Codes for the two sides: 4 means no linked neighbour, 0 or 1 describe the previous note and
    // 2 or 3 the next. The higher of each pair stands for a neighbour whose track index is the
    // same or higher.
    int prevCode = 4, nextCode = 4;
    float wCut = w;
    auto* tone = note.isToneNote() ? static_cast<const KSRiffToneNote*> (&note) : nullptr;
    int ownTie = 0;
    // Notes below 16 px are drawn whole, without regard to links.
    if (tone != nullptr && w >= 16.0f)
    {
        ownTie = tone->legatoType;
        // A stale link is drawn as absent; painting never writes the document.
        const KSRiffToneNote* next = tone->nextOverlapping;
        // A link counts if both notes begin together or overlap by more than 2 ticks. For a note
        // from 0 to 480, a next note at 470 is linked, while one at 478 is not, as 480 is not
        // above 480.
        if (next != nullptr && ! (next->begin == note.begin || (note.begin < next->begin && note.end > next->begin + 2)))
            next = nullptr;
        const KSRiffToneNote* prev = tone->previousOverlapping;
        if (prev != nullptr && ! (prev->begin == note.begin || (prev->begin < note.begin && prev->end > note.begin + 2)))
            prev = nullptr;
        if (next != nullptr)
            wCut = (float) (next->begin - note.begin) * *pxPerTick;
        if (prev != nullptr && prev->legatoType != 0)
            prevCode = prev->getTrackIndex (true) >= note.getTrackIndex (true) ? 1 : 0;
        if (next != nullptr)
            nextCode = next->getTrackIndex (true) >= note.getTrackIndex (true) ? 3 : 2;
    }

    // Whole pixels: the software renderer fills integer rectangles without an edge table.
    const auto span = [] (float from, float to) {
        // At least one pixel wide, so a very short note does not vanish when both sides round to
        // the same column.
        const int start = juce::roundToInt (from);
        return juce::Range<int> (start, std::max (start + 1, juce::roundToInt (to)));
    };
    const int top = juce::roundToInt (y), bottom = juce::roundToInt (y + h);
    // The part of a linked note under the next one shows as a translucent trail.
    if (nextCode != 4)
    {
        // With a tied left side the trail begins 8 px in; otherwise it covers the whole note.
        const auto trail = (prevCode != 4 && wCut > 0.0f) ? juce::Rectangle<float> (x + 8.0f, y, w - 8.0f, h) : rect;
        if (trail.getWidth() > 0.0f)
            layout.trail = span (trail.getX(), trail.getRight());
    }

    juce::Colour fill;
    // The first match wins: muted, playing, string colour, velocity. A muted note therefore stays
    // grey while it is played.
    if (note.muted)
        fill = juce::Colour (0xff787878);
    else if (playing)
        fill = juce::Colours::white;
    else if (tone != nullptr && isPianoRoll && colourByString)
        fill = RiffColours::stringColour (note.stringIndex);
    else
        fill = velocityColour (note.velocity);
    if (toolManager != nullptr && toolManager->hoverNote.get() == &note)
        fill = fill.overlaidWith (juce::Colour (0x33ffffff));

    auto& look = layout.look;
    look.body = fill;
    look.border = fill.overlaidWith (note.selected ? juce::Colours::white : juce::Colour (0x80000000));
    look.labelColour = playing ? juce::Colours::black : juce::Colours::white;
    // The body reaches the next linked note; a tied side is rounded towards it.
    if (wCut > 0.0f)
    {
        const auto across = span (x, x + wCut);
        layout.body = { across.getStart(), top, across.getLength(), bottom - top };
        look.width = layout.body.getWidth();
        look.height = layout.body.getHeight();
        look.leftCode = prevCode;
        // The right side shows the tie only if this note has a legato type of its own, even when a
        // next note is linked.
        look.rightCode = ownTie != 0 ? nextCode : 4;
    }
    return layout;
}

// Paints from back to front: glow, trail, body. Without a body the trail takes its height from the
// rectangle passed in.
void RiffMapBase::drawNoteBody (juce::Graphics& g, KSRiffNote& note, juce::Rectangle<float> rect)
{
    const auto layout = layoutNote (note, rect);
    if (layout.glow)
        GlowEffect::drawForPath (g, noteGlow,
                                 { juce::roundToInt (rect.getX() - 6.0f), juce::roundToInt (rect.getY() - 6.0f),
                                   juce::roundToInt (std::max (rect.getWidth() + 12.0f, 0.0f)),
                                   juce::roundToInt (std::max (rect.getHeight() + 12.0f, 0.0f)) },
                                 true);
    if (! layout.trail.isEmpty())
    {
        g.setColour (juce::Colour (0x40ffffff));
        g.fillRect (layout.trail.getStart(), layout.body.isEmpty() ? juce::roundToInt (rect.getY()) : layout.body.getY(), layout.trail.getLength(),
                    layout.body.isEmpty() ? juce::roundToInt (rect.getBottom()) - juce::roundToInt (rect.getY()) : layout.body.getHeight());
    }
    const auto& look = layout.look;
    if (! layout.body.isEmpty())
        noteShapes.fillNote (g, layout.body, look.leftCode, look.rightCode, look.body, look.border);
    // Left set for the label, which the callers draw next.
    g.setColour (look.labelColour);
}

// Draws each block in range in one of two forms. Types 0 and 1 show their notes inside a frame
// with an arrow, while the others are a single labelled box on a fixed row.
void RiffMapBase::drawStrumBlocks (juce::Graphics& g, int firstTick, int lastTick)
{
    g.setFont (labelFont);
    for (const auto& block : riff->getStrumBlocks())
    {
        const int endTick = std::max (block->begin, block->end);
        if (! (endTick > firstTick && block->begin < std::max (firstTick, lastTick)))
            continue;
        const bool playing = isPlaying != nullptr && *isPlaying && playTick != nullptr && block->begin <= *playTick
                             && *playTick <= block->end;
        const float x1 = (float) block->begin * *pxPerTick + 10.0f, x2 = (float) endTick * *pxPerTick + 10.0f;
        const float w = x2 - x1;
        const bool hovered = toolManager != nullptr && toolManager->hoverStrum == block;

        if (block->strumType == 0 || block->strumType == 1)
        {
            const int topKey = isPianoRoll ? block->highestPitchRow : RiffLimits::firstStringTrack + block->getLastStringIndex();
            const int bottomKey = isPianoRoll ? block->lowestPitchRow : RiffLimits::firstStringTrack + block->getFirstStringIndex();
            // The frame stands 2 px outside the rows on both sides, so it does not cover the
            // notes' borders.
            const float y = (float) getRowBounds (topKey).getStart() - 2.0f;
            const float h = (float) getRowBounds (bottomKey).getEnd() + 2.0f - y;
            const juce::Rectangle<float> rect (x1, y, w, h);
            if (block->selected)
                GlowEffect::drawForPath (g, noteGlow,
                                         { juce::roundToInt (x1 - 6.0f), juce::roundToInt (y - 6.0f),
                                           juce::roundToInt (std::max (w + 12.0f, 0.0f)), juce::roundToInt (std::max (h + 12.0f, 0.0f)) },
                                         false);
            // Drawn after the glow and before the frame and the arrow, which have to stay visible
            // on top.
            drawStrumBlockNotes (g, *block, playing);
            if (block->selected)
            {
                g.setColour (juce::Colours::white);
                g.drawRect (rect, 1.0f);
            }
            else if (hovered)
            {
                g.setColour (juce::Colour (0xff00b0ec));
                g.drawRect (rect, 2.0f);
            }
            const bool theme1 = theme != nullptr && *theme == 1;
            juce::Colour arrow;
            if (playing)
                arrow = juce::Colour (0xff00b0ec);
            else if (block->selected || hovered)
                arrow = theme1 ? juce::Colours::white : juce::Colours::black;
            else
                arrow = theme1 ? juce::Colour (0x99ffffff) : juce::Colour (0x80000000);
            drawStrumArrow (g, rect, block->strumType == 0, arrow);
        }
        else
        {
            // Type 2 goes to row key 4 on the piano roll and 54 on the strings, type 3 to 3 and
            // 53.
            const int key = isPianoRoll ? (block->strumType == 2 ? 4 : 3) : (block->strumType == 2 ? 54 : 53);
            const auto row = getRowBounds (key);
            const juce::Rectangle<float> rect (x1, (float) row.getStart(), w, (float) row.getLength());
            if (isDark() && (block->selected || playing))
                GlowEffect::drawForPath (g, noteGlow,
                                         { juce::roundToInt (x1 - 6.0f), juce::roundToInt (rect.getY() - 6.0f),
                                           juce::roundToInt (std::max (w + 12.0f, 0.0f)),
                                           juce::roundToInt (std::max (rect.getHeight() + 12.0f, 0.0f)) },
                                         true);
            g.setColour (block->muted ? juce::Colour (0xff787878) : playing ? juce::Colours::white : velocityColour (block->velocity));
            g.fillRect (rect);
            if (block->selected)
            {
                g.setColour (juce::Colours::white);
                g.drawRect (rect, 1.0f);
            }
            else if (hovered)
            {
                g.setColour (juce::Colour (0x33ffffff));
                g.fillRect (rect);
            }
            else
            {
                g.setColour (juce::Colour (0x80000000));
                g.drawRect (rect, 1.0f);
            }
            g.setColour (playing ? juce::Colours::black : juce::Colours::white);
            g.drawText (block->strumType == 3 ? "X1" : "X2", rect, juce::Justification::centred, true);
        }
    }
}

// Draws the block's notes like ordinary ones, with their labels, and notes the first rectangle for
// the release mark.
void RiffMapBase::drawStrumBlockNotes (juce::Graphics& g, const KSRiffStrumBlock& block, bool playing)
{
    juce::Rectangle<float> first;
    bool haveFirst = false;
    for (const auto& n : block.notes)
    {
        const auto row = getRowBounds (rowKeyOf (*n));
        const juce::Rectangle<float> r (noteX (*n), (float) row.getStart(), noteWidth (*n), (float) row.getLength());
        if (! haveFirst)
        {
            first = r;
            haveFirst = true;
        }
        drawNoteBody (g, *n, r);
        drawElementLabel (g, getNoteLabel (*n), r.getX(), r.getY(), r.getWidth(), r.getHeight());
    }
    // The dot sits near the right end of the first note, centred in its row. The fixed position
    // for a block without notes is what the same formula gives for an empty rectangle.
    if (block.releaseType == 1)
    {
        g.setColour (playing ? juce::Colours::black : juce::Colours::white);
        if (haveFirst)
            g.fillEllipse (first.getX() + first.getWidth() - 11.0f, first.getY() + (first.getHeight() - 6.0f) / 2.0f, 6.0f, 6.0f);
        else
            g.fillEllipse (-11.0f, -3.0f, 6.0f, 6.0f);
    }
}

void RiffMapBase::drawStrumArrow (juce::Graphics& g, juce::Rectangle<float> r, bool isDown, juce::Colour colour)
{
    // The head is 10 px wide, so a narrower block gets no arrow.
    if (r.getWidth() < 12.0f)
        return;
    g.setColour (colour);
    // An eighth of the height, in whole pixels, is kept free at both ends: 100 px gives 12.
    const float m = (float) (int) (r.getHeight() * 0.25f * 0.5f);
    const float shaftX = r.getX() + (r.getWidth() - 2.0f) * 0.5f;
    const float cx = shaftX + 1.0f;
    juce::Path head;
    // A down stroke points up the screen, where the higher strings lie.
    if (isDown)
    {
        const float b = r.getY() + m + 10.0f;
        g.fillRect (shaftX, b, 2.0f, r.getBottom() - m - b);
        head.addTriangle (cx, b - 10.0f, cx + 5.0f, b, cx - 5.0f, b);
    }
    else
    {
        const float b = r.getBottom() - m - 10.0f;
        g.fillRect (shaftX, r.getY() + m, 2.0f, b - (r.getY() + m));
        head.addTriangle (cx - 5.0f, b, cx + 5.0f, b, cx, b + 10.0f);
    }
    g.fillPath (head);
}

// Draws the selected notes that drawTrackElements leaves out. In the string view it also shades
// where a tone note overlaps others, since the freshly drawn body would cover shading below it.
void RiffMapBase::drawSelectedElements (juce::Graphics& g, int firstTick, int lastTick)
{
    for (const auto& n : selection->getNotes())
    {
        if (! (n->end > firstTick && n->begin <= lastTick))
            continue;
        const int key = rowKeyOf (*n);
        const auto span = getRowBounds (key);
        drawElement (g, *n, span);
        if (isPianoRoll || ! n->isToneNote())
            continue;
        const int endTick = std::max (n->begin, n->end);
        // The set merges ranges that overlap, so the translucent white is not laid twice over the
        // same ticks.
        juce::SparseSet<int> clipped;
        const auto& overlaps = riff->getTrack (key).getOverlapRanges();
        for (int i = 0; i < overlaps.getNumRanges(); ++i)
        {
            const auto range = overlaps.getRange (i);
            if (range.getStart() < endTick && range.getEnd() > n->begin)
            {
                // Cut to the note itself: for a note from 100 to 300, an overlap from 250 to 400
                // is shaded from 250 to 300.
                const int s = std::max ((int) n->begin, range.getStart()), e = std::min (range.getEnd(), endTick);
                if (e > s)
                    clipped.addRange ({ s, e });
            }
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        for (int i = 0; i < clipped.getNumRanges(); ++i)
        {
            const auto range = clipped.getRange (i);
            g.fillRect (juce::Rectangle<float> ((float) range.getStart() * *pxPerTick + 10.0f, (float) span.getStart(),
                                                (float) range.getLength() * *pxPerTick, (float) span.getLength()));
        }
    }
}

void RiffMapBase::drawOverlapRanges (juce::Graphics& g, int firstTick, int lastTick, int top, int bottom)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    for (int key = isPianoRoll ? 0 : RiffLimits::legatoTrack; key <= RiffLimits::fxTrack; ++key)
    {
        const auto span = getRowBounds (key);
        // Rows outside the painted height are skipped before their overlaps are looked at.
        if (! (span.getEnd() > top && span.getStart() < std::max (top, bottom)))
            continue;
        const auto& overlaps = riff->getTrack (key).getOverlapRanges();
        for (int i = 0; i < overlaps.getNumRanges(); ++i)
        {
            const auto r = overlaps.getRange (i);
            if (r.getStart() < lastTick && r.getEnd() > firstTick)
                g.fillRect (juce::Rectangle<float> ((float) r.getStart() * *pxPerTick + 10.0f, (float) span.getStart(),
                                                    (float) r.getLength() * *pxPerTick, (float) span.getLength()));
        }
    }
}

void RiffMapBase::drawSplitCursor (juce::Graphics& g) const
{
    if (toolManager == nullptr || toolManager->getTool() != NoteEditToolManager::split || getHeight() <= 0)
        return;
    int t = hoverTick;
    const int grid = riffer->getGridTicks();
    if (riffer->snapToGrid && grid > 0)
    {
        const int r = t % grid;
        // Snaps the line to the nearest grid position, the exact middle going down: with a grid of
        // 120, tick 180 gives 120.
        t = (float) grid * 0.5f >= (float) r ? t - r : t - r + grid;
    }
    g.setColour (juce::Colours::white);
    g.fillRect ((int) ((float) t * *pxPerTick + 10.0f), 0, 1, getHeight());
}

// Turns the lasso's sides into ticks: at 0.125 px per tick, 60 to 110 px is 400 to 800. A lasso
// less than one tick wide returns false and leaves both values untouched.
bool RiffMapBase::lassoTicks (int& begin, int& end) const
{
    const float from = ((float) lassoBounds.getX() - 10.0f) / *pxPerTick;
    const float to = ((float) lassoBounds.getRight() - 10.0f) / *pxPerTick;
    if (from + 1.0f > to)
        return false;
    begin = (int) from;
    end = (int) to;
    return true;
}

// A block that merely touches the range does not count. The max calls treat a reversed block or
// range as empty, at its begin.
bool RiffMapBase::reachesInto (const KSRiffStrumBlock& block, int begin, int end)
{
    return block.begin < std::max (begin, end) && std::max (block.begin, block.end) > begin;
}

void RiffMapBase::selectInLasso()
{
    const auto hits = collectLasso();
    if (! hits.valid)
        return;
    // Toggles, so elements already selected drop out. After a plain press the selection was
    // cleared, and the lasso then simply selects.
    for (const auto& n : hits.notes)
        selection->toggleNote (n);
    for (const auto& b : hits.strums)
        selection->toggleStrum (b);
    repaint();
    selection->broadcast();
}

// Inverts the mute state of each note caught, so a mixed group stays mixed. Nothing caught means
// no step in the history.
void RiffMapBase::muteInLasso()
{
    const auto hits = collectLasso();
    if (! hits.valid || (hits.notes.empty() && hits.strums.empty()))
        return;
    juce::String name = hits.notes.empty() ? "Mute Strum" : "Mute Note";
    if (! hits.notes.empty() && ! hits.strums.empty())
        name << " & " << "Strum";
    editManager->beginTransaction (name, true);
    auto changed = RiffTickRange::none();
    for (const auto& n : hits.notes)
    {
        const auto r = editManager->setNoteMuted (n, ! n->muted);
        // Only tone notes add to the range, as the strings are rebuilt from it below.
        if (n->isToneNote() && ! r.isNone())
            changed.unite (r);
    }
    if (! hits.strums.empty())
        changed.unite (editManager->toggleStrumBlocksMuted (hits.strums));
    editManager->notifyRangeChanged (changed);
    repaint();
    repaintRuler();
    rebuildStrings (changed);
}
