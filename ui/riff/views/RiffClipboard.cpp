// The riff editor's own clipboard commands on the viewer: copy, cut,
// duplicate, paste and delete. The clipboard lists live in the selection;
// no system clipboard is involved.
#include "ui/riff/views/RiffViewer.h"

#include "riffer/KSRiffer.h"

namespace
{
    // Verb + the kinds present, in the order notes, strum blocks, CC points, chord blocks.
    juce::String clipboardName (const char* verb, bool notes, bool strums, bool points, bool chords, const char* chordWord)
    {
        // The list fixes the order of the kinds in the step's name. The chord word is passed in
        // because Cut uses the plural while Duplicate and Paste use the singular.
        return RiffViewer::nameWithKinds (verb, { { notes, "Notes" }, { strums, "Strum" }, { points, "CC" }, { chords, chordWord } });
    }
}

// An empty selection leaves the clipboard as it is, so a stray copy does not wipe what was copied
// before.
void RiffViewer::copySelection()
{
    if (! selection->isEmpty())
        selection->copyToClipboard (*riffer);
}

// Adds measures so that an element ending at tick e fits, and does not remove measures. With 1920
// ticks per measure and a riff of two measures, e = 4000 gives 4000 / 1920 + 1 = 3.
void RiffViewer::growRiffFor (int e)
{
    const int perBar = std::max (1, riffer->getTicksPerMeasure());
    if (e <= riffer->getLengthInTicks())
        return;
    // Capped at the largest riff length; when the cap is no more than the present count, nothing
    // is changed.
    const int n = std::min (RiffLimits::maxMeasures, e / perBar + 1);
    if (n <= riffer->getMeasureCount())
        return;
    // The history keeps this callback: it holds the riffer (which outlives the
    // editor) and the page's callback, never the viewer itself.
    auto apply = midiPanelCallback;
    if (! apply)
        apply = [r = riffer] (int measures) { r->setMeasureCount (measures); };
    riffer->getEditManager()->changeMeasures (n, std::move (apply));
    // The member is tested because apply has been moved from by now. Without the page's callback
    // the viewer refreshes itself.
    if (! midiPanelCallback)
        refreshAll();
}

// Copies before it deletes, because the deletes work from the selection and empty it. The removals
// share the transaction opened here, so the cut is one step in the history.
void RiffViewer::cut()
{
    if (selection->isEmpty())
        return;
    selection->copyToClipboard (*riffer);
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (clipboardName ("Cut", ! selection->clipboardNotes.empty(), ! selection->getStrumBlocks().empty(),
                                           ! selection->clipboardControllerLanes.empty(), ! selection->clipboardChordBlocks.empty(),
                                           "Chords"),
                            true);
    auto& map = getCurrentNoteMap();
    map.deleteSelectedStrumBlocks();
    // The chord lane also hides a selector whose block goes.
    if (! selection->getChordBlocks().empty())
        chordLane->deleteSelectedBlocks();
    map.deleteSelectedNotes();

    bool lanesHandled = false;
    for (int slot = 0; slot < 5; ++slot)
    {
        const int lane = riffer->riff.getLaneControllerId (slot);
        auto* list = laneSelection (lane);
        if (list == nullptr || list->empty())
            continue; // the velocity lane's points are its notes, gone with them
        // A copy, so that the delete call does not depend on the selection's live list, which is
        // emptied below.
        const auto points = *list;
        if (points.size() == 1)
            edit->deleteCCPoint (lane, points.front());
        else
            edit->deleteCCPoints (lane, points);
        // Clearing the list only drops the pointers; the flag on each point has to be reset
        // separately.
        for (auto& p : *list)
            p->selected = false;
        list->clear();
        lanesHandled = true;
    }
    if (lanesHandled)
    {
        if (controllerMap)
            controllerMap->refreshHover();
        selection->broadcast();
    }
    repaint();
}

// Places copies directly behind the selection. Elements shift by span, the distance from the
// earliest begin to the latest end: a selection over ticks 480 to 960 has a span of 480 and its
// copies begin at 960. The copies become the selection, so a second call continues from there.
void RiffViewer::duplicate()
{
    if (selection->isEmpty())
        return;
    std::vector<RiffNotePtr> notes;
    SortedSelectedElements::LaneCopies lanes;
    ChordBlockList chords;
    std::vector<StrumBlockPtr> strums;
    selection->copySelection (*riffer, notes, lanes, chords, strums);

    // Starting at the two opposite extremes lets the first element found replace both values.
    int earliest = riffer->getLengthInTicks(), latest = 0;
    if (! notes.empty())
    {
        earliest = std::min (earliest, (int) notes.front()->begin);
        latest = std::max (latest, (int) notes.back()->end); // the note that begins last
    }
    for (const auto& [lane, points] : lanes)
    {
        earliest = std::min (earliest, (int) points.front()->tick);
        latest = std::max (latest, (int) points.back()->tick);
    }
    for (const auto& c : chords)
    {
        earliest = std::min (earliest, (int) c->begin);
        latest = std::max (latest, (int) c->end);
    }
    for (const auto& b : strums)
    {
        earliest = std::min (earliest, (int) b->begin);
        latest = std::max (latest, (int) b->end);
    }
    const int span = latest - earliest;
    // A single controller point has no extent, so there is no distance to shift by. Leaving before
    // the transaction opens keeps an empty step out of the history.
    if (span <= 0 || latest >= riffer->getTicksPerMeasure() * RiffLimits::maxMeasures)
        return;

    auto* edit = riffer->getEditManager();
    edit->beginTransaction (clipboardName ("Duplicate", ! notes.empty(), ! strums.empty(), ! lanes.empty(), ! chords.empty(), "Chord"),
                            true);
    auto changed = RiffTickRange::none();
    int e = 0;
    if (! notes.empty())
    {
        const auto [end, range] = edit->pasteNotes (notes, notes.front()->begin + span);
        e = end;
        changed.unite (range);
    }
    for (auto& [lane, points] : lanes)
        e = std::max (e, edit->pasteCCPoints (points, span + points.front()->tick, lane));
    for (const auto& c : chords)
        e = std::max (e, edit->placeChordBlock (c, c->begin + span));
    for (const auto& b : strums)
    {
        const auto [end, range] = edit->pasteStrumBlock (b, b->begin + span);
        e = std::max (e, end);
        changed.unite (range);
    }
    // The ranges of notes and strum blocks are joined first, so the strings are rebuilt once for
    // the whole edit.
    rebuildStringsOver (changed);
    growRiffFor (e);

    selection->clear();
    selection->addNotes (notes);
    if (! lanes.empty())
    {
        selection->clearControllerPoints();
        for (const auto& [lane, points] : lanes)
            selection->addControllerPoints (points.front()->controllerId, points);
    }
    selection->setChordBlocks (chords);
    selection->setStrumBlocks (strums);
    repaint();
    selection->broadcast();
}

// Pastes so that the earliest clipboard element lands on the cursor and the others keep their
// distance to it. With the cursor at 1920 and the earliest element at 480 the offset is 1440, and
// a note from 720 goes to 2160.
void RiffViewer::paste()
{
    auto& clip = *selection;
    int earliest = riffer->getLengthInTicks();
    if (! clip.clipboardNotes.empty())
        earliest = std::min (earliest, (int) clip.clipboardNotes.front()->begin);
    for (const auto& [lane, points] : clip.clipboardControllerLanes)
        earliest = std::min (earliest, (int) points.front()->tick);
    for (const auto& c : clip.clipboardChordBlocks)
        earliest = std::min (earliest, (int) c->begin);
    for (const auto& b : clip.clipboardStrumBlocks)
        earliest = std::min (earliest, (int) b->begin);
    const int offset = cursorTick - earliest;

    auto* edit = riffer->getEditManager();
    edit->beginTransaction (clipboardName ("Paste", ! clip.clipboardNotes.empty(), ! clip.clipboardStrumBlocks.empty(),
                                           ! clip.clipboardControllerLanes.empty(), ! clip.clipboardChordBlocks.empty(), "Chord"),
                            true);
    auto changed = RiffTickRange::none();
    int e = 0;
    if (! clip.clipboardNotes.empty())
    {
        // The clipboard's own notes go in; it is refilled with fresh copies below.
        const auto [end, range] = edit->pasteNotes (clip.clipboardNotes, offset + clip.clipboardNotes.front()->begin);
        e = end;
        changed.unite (range);
    }
    // One lane alone (without notes) goes to the current lane, rescaled to its range.
    const bool intoCurrentLane = clip.clipboardControllerLanes.size() == 1 && clip.clipboardNotes.empty();
    for (auto& [lane, points] : clip.clipboardControllerLanes)
    {
        // With no current lane (a negative number) the points return to the lane they were copied
        // from.
        const int target = intoCurrentLane && currentLaneNumber >= 0 ? currentLaneNumber : lane;
        e = std::max (e, edit->pasteCCPoints (points, offset + points.front()->tick, target));
    }
    for (const auto& c : clip.clipboardChordBlocks)
        e = std::max (e, edit->placeChordBlock (c, c->begin + offset));
    for (const auto& b : clip.clipboardStrumBlocks)
    {
        const auto [end, range] = edit->pasteStrumBlock (b, b->begin + offset);
        e = std::max (e, end);
        changed.unite (range);
    }
    rebuildStringsOver (changed);
    growRiffFor (e);

    if (clip.hasNotes())
        clip.clearNotes();
    clip.clearControllerPoints();
    clip.addNotes (clip.clipboardNotes);
    // The lane is read from the points and not from the key, because the paste above may have sent
    // them to another lane.
    for (const auto& [lane, points] : clip.clipboardControllerLanes)
        clip.addControllerPoints (points.front()->controllerId, points);
    clip.setChordBlocks (clip.clipboardChordBlocks);
    clip.setStrumBlocks (clip.clipboardStrumBlocks);
    // The next paste inserts new elements, never these again.
    clip.copyToClipboard (*riffer);

    getCurrentNoteMap().scrollToTick (cursorTick);
    repaint();
    clip.broadcast();
}

// Deletes the selection and, in the current lane, selects the point that followed the last deleted
// one. With points A, B and C and A selected, one call leaves B selected.
void RiffViewer::deleteSelected()
{
    const int n = currentLaneNumber;
    ControlPointPtr next;
    // The successor has to be looked up before the delete, while the selected point is still in
    // its lane. It stays null at the lane's end, and then no point is selected afterwards.
    if (const auto* list = laneSelection (n); list != nullptr && ! list->empty())
        if (const auto* controller = riffer->riff.getController (n))
            next = controller->getNextPoint (list->back().get());

    selection->deleteSelection (*riffer->getEditManager(), riffer->riff);
    // Repeated presses walk forward through the lane.
    if (next != nullptr)
        selection->addControllerPoints (n, { next });
    if (n >= 0 && controllerMap)
        controllerMap->refreshHover();
    repaint();
    selection->broadcast();
}
