/*
 * Converts riff lengths to pixel widths and zoom, holds the current selection of notes, strum
 * blocks, chord blocks and controller points, and paints the lasso. Each selected element sits in
 * one of the selection's lists and carries a selected flag; adds and removals test that flag to
 * skip duplicates, so list and flag have to change together. Notes and controller points are
 * inserted in sorted order, which the searches and spans rely on, while blocks stay in the order
 * they were added. The lists share ownership of the riff's own objects, so after the riff drops
 * elements pruneMissing has to release them. Deleting goes through the edit manager as one
 * transaction, and copying fills the clipboard with clones.
 */
#include "ui/riff/views/RiffViewCommon.h"

#include "riffer/KSRiffEditManager.h"

#include <algorithm>
#include <cmath>

int RiffTimeAxis::contentWidth (int lengthInTicks, float pxPerTick) noexcept
{
    // A length of zero or less counts as one tick, so the width stays above the 20 px margin. With
    // 1920 ticks at 0.5 px per tick the result is 960 + 20 = 980.
    const float w = (float) std::max (1, lengthInTicks) * pxPerTick;
    return (int) std::ceil (w) + 20;
}

float RiffTimeAxis::minZoomFor (int viewWidth, int lengthInTicks) noexcept
{
    // Takes off the same 20 px that contentWidth adds, so at this zoom the riff and its margin
    // just fill the view. The division by basePxPerTick turns pixels per tick into a zoom factor.
    const float fill = (float) (viewWidth - 20) / (float) std::max (1, lengthInTicks) / basePxPerTick;
    return std::max (initialMinZoom, fill);
}

RiffTimeAxis::Scale RiffTimeAxis::fitToView (int viewWidth, int lengthInTicks, float currentPxPerTick) noexcept
{
    const int length = std::max (1, lengthInTicks);
    // Stretches only when the content is narrower than the view; otherwise the caller gets a
    // default Scale. For a 1020 px view, 1000 ticks and 0.5 px per tick, 1020 > 520, so the scale
    // becomes 1000 / 1000 = 1 px per tick and contentWidth then gives exactly 1020.
    if ((float) viewWidth > (float) length * currentPxPerTick + 20.0f)
    {
        Scale s;
        s.pxPerTick = (float) (viewWidth - 20) / (float) length;
        s.zoom = s.pxPerTick / basePxPerTick;
        return s;
    }
    return {};
}

//==============================================================================
bool RiffElementList::noteBefore (const KSRiffNote& a, const KSRiffNote& b) noexcept
{
    // Orders by begin, then pitch row, then end. Notes equal in all three are equivalent, so a
    // search by this order finds their group and not one particular note.
    if (a.begin != b.begin)
        return a.begin < b.begin;
    if (a.pitchRow != b.pitchRow)
        return a.pitchRow < b.pitchRow;
    return a.end < b.end;
}

namespace
{
    // The list must already be sorted by the same less, and neither e nor an entry may be null, as
    // both are dereferenced. With begins 0, 480, 480, 960 and an otherwise equal e at 480, the
    // bounds narrow from 0..4 to 0..2, 0..1 and 1..1, giving index 1: an insert there goes in
    // front of its equals.
    template <typename List, typename Less>
    typename List::iterator lowerBound (List& list, const typename List::value_type& e, Less less)
    {
        // Halving search for the first entry not ordered before e.
        size_t lo = 0, hi = list.size();
        while (lo < hi)
        {
            const size_t mid = (lo + hi) / 2;
            if (less (*list[mid], *e))
                lo = mid + 1;
            else
                hi = mid;
        }
        return list.begin() + (std::ptrdiff_t) lo;
    }

    // Points on the same tick are equivalent here, so a lane's list can hold several of them.
    const auto pointBefore = [] (const ControlPoint& a, const ControlPoint& b) { return a.tick < b.tick; };

    template <typename Element>
    bool clearList (std::vector<std::shared_ptr<Element>>& list)
    {
        // The flags are reset while the list still holds the elements; one left set would make a
        // later add skip its element. Returns whether there was anything to clear, which clear()
        // uses to decide on its callbacks.
        for (auto& e : list)
            e->selected = false;
        const bool had = ! list.empty();
        list.clear();
        return had;
    }

    template <typename Element>
    RiffTickRange blockSpan (const std::vector<std::shared_ptr<Element>>& list)
    {
        if (list.empty())
            return RiffTickRange::none();
        // Blocks are not kept sorted, so every one is examined. An end lying before its begin
        // counts as the begin, which keeps the range from turning negative.
        RiffTickRange r { list.front()->begin, std::max (list.front()->begin, list.front()->end) };
        for (const auto& b : list)
        {
            r.begin = std::min (r.begin, (int32_t) b->begin);
            r.end = std::max (r.end, (int32_t) std::max (b->begin, b->end));
        }
        return r;
    }

    // None is the neutral value: uniting with it returns the other range unchanged, so spans can
    // be accumulated starting from none.
    RiffTickRange unite (RiffTickRange a, RiffTickRange b)
    {
        if (a.isNone())
            return b;
        if (b.isNone())
            return a;
        return { std::min (a.begin, b.begin), std::max (a.end, b.end) };
    }
}

SortedSelectedElements::SortedSelectedElements (Callback notesCleared, Callback chordBlocksCleared, Callback strumBlocksCleared,
                                                Callback controllerPointsCleared)
    : onNotesCleared (std::move (notesCleared)),
      onChordBlocksCleared (std::move (chordBlocksCleared)),
      onStrumBlocksCleared (std::move (strumBlocksCleared)),
      onControllerPointsCleared (std::move (controllerPointsCleared)),
      controllerPoints ((size_t) RiffLimits::numControllerLanes)
{
    notes.reserve (16);
}

void SortedSelectedElements::addNote (const RiffNotePtr& note)
{
    if (note == nullptr || note->selected)
        return;
    // The flag does not take part in noteBefore, so setting it before the search leaves the insert
    // position unaffected.
    note->selected = true;
    notes.insert (lowerBound (notes, note, RiffElementList::noteBefore), note);
}

void SortedSelectedElements::removeNote (const RiffNotePtr& note)
{
    if (note == nullptr || ! note->selected)
        return;
    note->selected = false;
    // The search lands on the first note with equal begin, pitch row and end; the walk from there
    // compares pointers to reach this very note. It relies on the list still being in order, so a
    // selected note's sort fields must not change without the list being re-sorted.
    for (auto it = lowerBound (notes, note, RiffElementList::noteBefore); it != notes.end(); ++it)
    {
        if (*it == note)
        {
            notes.erase (it);
            return;
        }
    }
}

void SortedSelectedElements::replaceNotes (const RiffNotePtr& note)
{
    // Clearing first also resets the note's own flag if it was selected, without which addNote
    // would skip it. No callback runs on this path.
    clearNotes();
    addNote (note);
}

bool SortedSelectedElements::clearNotes()
{
    return clearList (notes);
}

void SortedSelectedElements::addNotes (const std::vector<RiffNotePtr>& list)
{
    // Appends everything and sorts once instead of searching per note. Setting the flag inside the
    // loop also drops a note that appears twice in the list.
    for (const auto& n : list)
    {
        if (n != nullptr && ! n->selected)
        {
            n->selected = true;
            notes.push_back (n);
        }
    }
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const RiffNotePtr& a, const RiffNotePtr& b) { return RiffElementList::noteBefore (*a, *b); });
}

bool SortedSelectedElements::toggleNote (const RiffNotePtr& note)
{
    if (note == nullptr)
        return false;
    // The return value is the note's new state: true when it is now selected.
    if (note->selected)
    {
        removeNote (note);
        return false;
    }
    addNote (note);
    return true;
}

RiffTickRange SortedSelectedElements::getNoteSpan() const
{
    if (notes.empty())
        return RiffTickRange::none();
    // The sorted order makes the front note the earliest. A muted note still counts for the begin
    // but not for the end: a muted 0 to 960 with an audible 480 to 720 gives 0 to 720. If all are
    // muted, the range is empty but not none.
    const int begin = notes.front()->begin;
    int end = begin;
    for (const auto& n : notes)
        if (! n->muted)
            end = std::max (end, (int) n->end);
    return { begin, end };
}

bool SortedSelectedElements::containsNote (const KSRiffNote* note) const noexcept
{
    return std::any_of (notes.begin(), notes.end(), [note] (const RiffNotePtr& n) { return n.get() == note; });
}

void SortedSelectedElements::pruneMissingNotes (const KSRiff& riff)
{
    for (auto it = notes.begin(); it != notes.end();)
    {
        const auto& track = riff.getTrack ((*it)->getTrackIndex (false));
        // An index at or beyond the track's size means that the track no longer holds this note.
        // The flag is then cleared before the erase, as the selection may own the last reference.
        if (track.find (it->get()) < track.notes.size())
        {
            ++it;
        }
        else
        {
            (*it)->selected = false;
            it = notes.erase (it);
        }
    }
}

void SortedSelectedElements::cloneNotes (RifferNoteAllocators& pools, std::vector<RiffNotePtr>& out) const
{
    out.clear();
    // A null clone is left out, so the result can be shorter than the selection; the order is
    // kept.
    for (const auto& n : notes)
        if (auto copy = n->clone (pools))
            out.push_back (copy);
}

//==============================================================================
void SortedSelectedElements::addStrumBlock (const StrumBlockPtr& block)
{
    if (block == nullptr || block->selected)
        return;
    // Appended, not inserted by position, so the front block is the first one added and not
    // necessarily the earliest.
    strumBlocks.push_back (block);
    block->selected = true;
}

void SortedSelectedElements::removeStrumBlock (const StrumBlockPtr& block)
{
    if (block == nullptr || ! block->selected)
        return;
    block->selected = false;
    strumBlocks.erase (std::remove (strumBlocks.begin(), strumBlocks.end(), block), strumBlocks.end());
}

bool SortedSelectedElements::toggleStrum (const StrumBlockPtr& block)
{
    if (block == nullptr)
        return false;
    if (block->selected)
    {
        removeStrumBlock (block);
        return false;
    }
    addStrumBlock (block);
    return true;
}

void SortedSelectedElements::setStrumBlocks (std::vector<StrumBlockPtr> list)
{
    // The list arrives by value, so clearing cannot empty it even when it was copied from the
    // current selection. Old flags go first and new ones are set afterwards, so a block in both
    // lists ends up selected. Entries must not be null, and duplicates are kept.
    clearStrumBlocks();
    strumBlocks = std::move (list);
    for (auto& b : strumBlocks)
        b->selected = true;
}

bool SortedSelectedElements::clearStrumBlocks() { return clearList (strumBlocks); }

void SortedSelectedElements::addChordBlock (const ChordBlockPtr& block)
{
    if (block == nullptr || block->selected)
        return;
    chordBlocks.push_back (block);
    block->selected = true;
}

void SortedSelectedElements::removeChordBlock (const ChordBlockPtr& block)
{
    if (block == nullptr || ! block->selected)
        return;
    block->selected = false;
    chordBlocks.erase (std::remove (chordBlocks.begin(), chordBlocks.end(), block), chordBlocks.end());
}

void SortedSelectedElements::setChordBlocks (ChordBlockList list)
{
    clearChordBlocks();
    chordBlocks = std::move (list);
    for (auto& b : chordBlocks)
        b->selected = true;
}

bool SortedSelectedElements::clearChordBlocks() { return clearList (chordBlocks); }

RiffTickRange SortedSelectedElements::getStrumSpan() const { return blockSpan (strumBlocks); }
RiffTickRange SortedSelectedElements::getChordSpan() const { return blockSpan (chordBlocks); }

SortedSelectedElements::StrumBlockPtr SortedSelectedElements::getEarliestElement() const
{
    // Needs a full scan because the blocks are unsorted. On equal begins the block added first
    // wins; with no blocks the result is null.
    StrumBlockPtr earliest;
    for (const auto& b : strumBlocks)
        if (earliest == nullptr || b->begin < earliest->begin)
            earliest = b;
    return earliest;
}

void SortedSelectedElements::setElementSelected (bool select, bool clearFirst, const RiffNotePtr& note)
{
    if (select)
    {
        // clearFirst matters only when selecting; a deselect removes just the given note. The
        // clear goes through clear(), so its callbacks run before the note is added.
        if (clearFirst)
            clear();
        addNote (note);
    }
    else
    {
        removeNote (note);
    }
}

void SortedSelectedElements::setElementSelected (bool select, bool clearFirst, const StrumBlockPtr& block)
{
    if (select)
    {
        if (clearFirst)
            clear();
        addStrumBlock (block);
    }
    else
    {
        removeStrumBlock (block);
    }
}

void SortedSelectedElements::setChordBlockSelected (bool select, bool clearFirst, const ChordBlockPtr& block)
{
    if (select)
    {
        if (clearFirst)
            clear();
        addChordBlock (block);
    }
    else
    {
        removeChordBlock (block);
    }
}

//==============================================================================
void SortedSelectedElements::addControllerPoints (int lane, const std::vector<ControlPointPtr>& list)
{
    if (lane < 0 || lane >= RiffLimits::numControllerLanes)
        return;
    auto& points = controllerPoints[(size_t) lane];
    for (const auto& p : list)
    {
        if (p == nullptr || p->selected)
            continue;
        p->selected = true;
        // Among points on the same tick, the newly added one goes in front.
        points.insert (lowerBound (points, p, pointBefore), p);
    }
}

bool SortedSelectedElements::clearControllerPoints()
{
    bool had = false;
    // clearList stands left of the || so that it runs for every lane; the other way round, the
    // lanes after the first non-empty one would be skipped.
    for (auto& lane : controllerPoints)
        had = clearList (lane) || had;
    return had;
}

bool SortedSelectedElements::clearControllerPoints (int lane)
{
    // The range test short-circuits before the lane is used as an index; a lane out of range
    // reports false, as an empty one does.
    return lane >= 0 && lane < RiffLimits::numControllerLanes && clearList (controllerPoints[(size_t) lane]);
}

void SortedSelectedElements::pruneMissingControllerPoints (const KSRiff& riff)
{
    for (int lane = 0; lane < RiffLimits::numControllerLanes; ++lane)
    {
        auto& points = controllerPoints[(size_t) lane];
        const auto* controller = riff.getController (lane);
        for (auto it = points.begin(); it != points.end();)
        {
            // A lane without a controller holds nothing, so all of its selected points are
            // dropped. The match is by pointer, so an equal point that replaced the old one does
            // not count.
            const bool held = controller != nullptr
                              && std::find (controller->getPoints().begin(), controller->getPoints().end(), *it)
                                     != controller->getPoints().end();
            if (held)
            {
                ++it;
            }
            else
            {
                (*it)->selected = false;
                it = points.erase (it);
            }
        }
    }
}

RiffTickRange SortedSelectedElements::getControllerSpan() const
{
    auto r = RiffTickRange::none();
    for (const auto& lane : controllerPoints)
        if (! lane.empty())
            r = unite (r, { lane.front()->tick, lane.back()->tick });
    return r;
}

const std::vector<SortedSelectedElements::ControlPointPtr>& SortedSelectedElements::getControllerPoints (int lane) const
{
    // A static empty list gives an out-of-range lane something to refer to that outlives the call.
    static const std::vector<ControlPointPtr> none;
    return (lane >= 0 && lane < RiffLimits::numControllerLanes) ? controllerPoints[(size_t) lane] : none;
}

//==============================================================================
bool SortedSelectedElements::isEmpty() const noexcept
{
    return notes.empty() && strumBlocks.empty() && chordBlocks.empty()
           && std::all_of (controllerPoints.begin(), controllerPoints.end(), [] (const auto& l) { return l.empty(); });
}

void SortedSelectedElements::clear()
{
    // Each callback runs after its own list is emptied but before the later ones are, so the note
    // callback still sees the selected points and blocks. The controller callback also runs when
    // only notes were cleared.
    const bool hadNotes = clearNotes();
    if (hadNotes && onNotesCleared)
        onNotesCleared();
    const bool hadPoints = clearControllerPoints();
    if ((hadPoints || hadNotes) && onControllerPointsCleared)
        onControllerPointsCleared();
    if (clearChordBlocks() && onChordBlocksCleared)
        onChordBlocksCleared();
    if (clearStrumBlocks() && onStrumBlocksCleared)
        onStrumBlocksCleared();
}

RiffTickRange SortedSelectedElements::getSpan() const
{
    return unite (unite (getControllerSpan(), getChordSpan()), unite (getStrumSpan(), getNoteSpan()));
}

bool SortedSelectedElements::startsAtOrAfterSelection() const
{
    if (strumBlocks.empty())
        return false;
    if (notes.empty())
        return true;
    return notes.front()->begin >= strumBlocks.front()->begin;
}

void SortedSelectedElements::pruneMissing (const KSRiff& riff)
{
    pruneMissingNotes (riff);
    pruneMissingControllerPoints (riff);
    for (auto it = chordBlocks.begin(); it != chordBlocks.end();)
    {
        if (std::find (riff.chordBlocks.begin(), riff.chordBlocks.end(), *it) != riff.chordBlocks.end())
            ++it;
        else
        {
            (*it)->selected = false;
            it = chordBlocks.erase (it);
        }
    }
    const auto& blocks = riff.getStrumBlocks();
    for (auto it = strumBlocks.begin(); it != strumBlocks.end();)
    {
        if (std::find (blocks.begin(), blocks.end(), *it) != blocks.end())
            ++it;
        else
        {
            (*it)->selected = false;
            it = strumBlocks.erase (it);
        }
    }
    // Sent on every call, even when nothing was dropped, so listeners cannot take it as proof of a
    // change.
    sendChangeMessage();
}

juce::String SortedSelectedElements::velocityTransactionName() const
{
    juce::String name ("Change");
    if (! notes.empty())
        name << " " << "Note";
    // Notes and strums give "Change Note & Strum Velocity", strums alone "Change Strum Velocity",
    // and neither "Change Velocity".
    if (! strumBlocks.empty())
        name << (notes.empty() ? " " : " & ") << "Strum";
    return name << " " << "Velocity";
}

RiffTickRange SortedSelectedElements::deleteSelection (KSRiffEditManager& editManager, KSRiff& riff)
{
    juce::StringArray kinds;
    if (! notes.empty())
        kinds.add ("Notes");
    if (! chordBlocks.empty())
        kinds.add ("Chords");
    if (! strumBlocks.empty())
        kinds.add ("Strums");
    const bool hasPoints = std::any_of (controllerPoints.begin(), controllerPoints.end(), [] (const auto& l) { return ! l.empty(); });
    if (hasPoints)
        kinds.add ("CC");
    // Leaves before a transaction is opened, so an empty selection adds no undo step.
    if (kinds.isEmpty())
        return RiffTickRange::none();

    // Opened before the first delete so that all kinds fall under one name, such as "Delete Notes
    // & CC".
    editManager.beginTransaction ("Delete " + kinds.joinIntoString (" & "), true);
    auto changed = RiffTickRange::none();
    if (notes.size() == 1)
        changed = unite (changed, editManager.deleteNote (notes.front()));
    else if (! notes.empty())
        changed = unite (changed, editManager.deleteNotes (notes));
    // Chord blocks and controller points add nothing to the changed range, so deleting only those
    // returns none although elements were removed.
    if (! chordBlocks.empty())
        editManager.deleteChordBlocks (chordBlocks);
    if (! strumBlocks.empty())
        changed = unite (changed, editManager.deleteStrumBlocks (strumBlocks));
    for (int lane = 0; lane < RiffLimits::numControllerLanes; ++lane)
        if (! controllerPoints[(size_t) lane].empty())
            editManager.deleteCCPoints (lane, controllerPoints[(size_t) lane]);
    if (! changed.isNone() && changed.end > changed.begin)
        riff.rebuildAllStrings (changed);
    // The lists are the arguments of the deletes above, so they can be emptied only now. Clearing
    // them one by one, and not through clear(), runs no callbacks.
    clearNotes();
    clearChordBlocks();
    clearStrumBlocks();
    clearControllerPoints();
    return changed;
}

void SortedSelectedElements::copySelection (KSRifferBase& riffer, std::vector<RiffNotePtr>& notesOut, LaneCopies& lanesOut,
                                            ChordBlockList& chordsOut, std::vector<StrumBlockPtr>& strumsOut) const
{
    cloneNotes (riffer, notesOut);
    lanesOut.clear();
    for (int lane = 0; lane < RiffLimits::numControllerLanes; ++lane)
    {
        const auto& points = controllerPoints[(size_t) lane];
        // Empty lanes are left out, so an entry's position is not its lane: points in lanes 2 and
        // 5 give two entries, and the lane number has to be read from the pair.
        if (points.empty())
            continue;
        std::vector<ControlPointPtr> copies;
        for (const auto& p : points)
        {
            auto copy = riffer.makeControlPoint (lane, p->tick, p->value, p->curveType);
            // The curve point's two properties are not among makeControlPoint's arguments and have
            // to be carried over separately.
            copy->curvePointTickProp = p->curvePointTickProp;
            copy->curvePointValueProp = p->curvePointValueProp;
            copies.push_back (copy);
        }
        lanesOut.emplace_back (lane, std::move (copies));
    }
    chordsOut.clear();
    for (const auto& c : chordBlocks)
        if (auto copy = riffer.cloneChordBlock (*c))
            chordsOut.push_back (copy);
    strumsOut.clear();
    for (const auto& b : strumBlocks)
        if (auto copy = b->clone (riffer))
            strumsOut.push_back (copy);
}

void SortedSelectedElements::copyToClipboard (KSRifferBase& riffer)
{
    // The clipboard receives clones, so it stays apart from the selected originals.
    copySelection (riffer, clipboardNotes, clipboardControllerLanes, clipboardChordBlocks, clipboardStrumBlocks);
}

void SortedSelectedElements::selectClipboard()
{
    // The clipboard's own objects become the selection, not further copies, so both lists then
    // share them. Clearing first is needed for a repeated call: objects still flagged from the
    // last one would be skipped by the adds.
    clear();
    addNotes (clipboardNotes);
    for (const auto& [lane, points] : clipboardControllerLanes)
        addControllerPoints (lane, points);
    for (const auto& c : clipboardChordBlocks)
        addChordBlock (c);
    for (const auto& b : clipboardStrumBlocks)
        addStrumBlock (b);
}

bool SortedSelectedElements::isClipboardEmpty() const noexcept
{
    return clipboardNotes.empty() && clipboardControllerLanes.empty() && clipboardChordBlocks.empty()
           && clipboardStrumBlocks.empty();
}

//==============================================================================
void DragToSelectFeature::paintLasso (juce::Graphics& g) const
{
    // A drag that is flat in either direction has no area and draws nothing.
    if (! lassoActive || lassoBounds.getWidth() < 1 || lassoBounds.getHeight() < 1)
        return;
    // The first two hex digits are the alpha: a white fill at about 9 % keeps the content
    // readable, under an outline at 80 %.
    g.setColour (juce::Colour (0x17ffffff));
    g.fillRect (lassoBounds);
    g.setColour (juce::Colour (0xccffffff));
    g.drawRect (lassoBounds, 1);
}
