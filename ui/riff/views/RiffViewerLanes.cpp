// The riff viewer's part in the controller lanes: the lane-changed and preset
// callbacks, and the lanes' share of a note map's group move.

#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"
#include "ui/riff/views/RiffViewer.h"

// Keeps the view in step with the chosen controller lane, applies preset shapes over the time
// spans of the selected notes, and carries selected control points along when notes move.
// controllerLanesChanged stores currentLaneNumber, and applyPresetToSelectedNotes does nothing
// while that is negative. followGroupMove walks five lane slots itself, so it does not depend on
// the current lane.
void RiffViewer::controllerLanesChanged()
{
    if (*currentLaneIndex >= 0)
        currentLaneNumber = riffer->riff.getLaneControllerId (*currentLaneIndex);
    ccPresets->setVisible (showCC != nullptr && *showCC && currentLaneNumber >= 0);
    controllerMap->clearHover();
    controllerMap->repaint();
    selection->sendChangeMessage();
}

void RiffViewer::applyPresetToSelectedNotes (int preset)
{
    const auto& notes = selection->getNotes();
    if (notes.empty() || currentLaneNumber < 0 || *currentLaneIndex < 0)
        return;
    if (notes.size() == 1)
    {
        const RiffTickRange r { notes.front()->begin, std::max (notes.front()->begin, notes.front()->end) };
        if (r.getLength() >= 4)
            controllerMap->applyPresetToRange (preset, r);
        return;
    }
    std::vector<RiffTickRange> ranges;
    for (const auto& n : notes)
    {
        const RiffTickRange r { n->begin, std::max (n->begin, n->end) };
        if (! ranges.empty() && ranges.back() == r)
            continue;
        // Only the last range is compared, so merging follows the order in which the selection
        // lists the notes. Notes at 0-100, 100-200 and 300-302 give 0-200 and 300-302, and the
        // second is then dropped as too short.
        if (! ranges.empty() && r.begin <= ranges.back().end && r.end >= ranges.back().begin)
        {
            // Overlapping or touching notes make one stretch of the shape.
            ranges.back() = { std::min (ranges.back().begin, r.begin), std::max (ranges.back().end, r.end) };
            continue;
        }
        ranges.push_back (r);
    }
    // Filtering comes after merging, so a very short note still counts when it touches a longer
    // one.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [] (const RiffTickRange& r) { return r.getLength() <= 3; }),
                  ranges.end());
    if (! ranges.empty())
        controllerMap->applyPresetToRanges (preset, ranges);
}

void RiffViewer::followGroupMove (int shift, bool copy)
{
    auto& edit = *riffer->getEditManager();
    bool movedPoints = false;
    for (int slot = 0; slot < 5; ++slot)
    {
        const int lane = riffer->riff.getLaneControllerId (slot);
        if (lane < 0 || selection->getControllerPoints (lane).empty())
            continue;
        // A copy of the list, so clearing the lane's selection below cannot change what is being
        // walked.
        const auto points = selection->getControllerPoints (lane);
        std::vector<ControlPointPtr> clones;
        for (const auto& p : points)
        {
            auto c = riffer->makeControlPoint (lane, p->tick, p->value, p->curveType);
            c->curvePointTickProp = p->curvePointTickProp;
            c->curvePointValueProp = p->curvePointValueProp;
            clones.push_back (c);
        }
        if (! copy)
            edit.deleteCCPoints (lane, points);
        selection->clearControllerPoints (lane);
        // The clones still hold their old ticks here. Points at 100 and 220 with a shift of 48
        // clear 148 to 268 before the clones go in; clearing later would delete them too.
        const int first = clones.front()->tick + shift;
        edit.deleteCCPointsInRange (lane, RiffTickRange::make (first, std::max (first, clones.back()->tick + shift)));
        for (auto& c : clones)
        {
            c->tick += shift;
            edit.addCCPoint (lane, c);
        }
        selection->addControllerPoints (lane, clones);
        movedPoints = true;
    }
    if (movedPoints)
        repaintControllerMap();
    chordLane->followGroupMove (shift, copy);
}
