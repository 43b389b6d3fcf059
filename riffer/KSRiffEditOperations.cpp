/*
 * Turns editor commands into undoable actions and runs them through perform, performPlain or
 * performRun. A method typically takes the document mutex, leaves early when nothing would change,
 * builds an action, reads its tick range and then hands it over. The mutex is recursive, so larger
 * commands are put together from smaller ones while holding it. Tick ranges flow back to the
 * caller and, for some edits, to the range callback as well. No method here begins a transaction,
 * so how edits group into undo steps is left to the caller.
 */
#include "riffer/KSRiffEditManager.h"

#include "riffer/KSRiffer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace EditOps
{
    using Guard = std::lock_guard<std::recursive_mutex>;

    // Picks at compile time: an action derived from NoteMoveActionBase carries the ticks it
    // touches in affectedRange, and another kind of action yields none. Callers write it as an
    // argument of perform, so it is evaluated before perform takes the action over.
    template <typename Action>
    RiffTickRange rangeOf (const Action& a)
    {
        if constexpr (std::is_base_of_v<NoteMoveActionBase, Action>)
            return a.affectedRange;
        else
            return RiffTickRange::none();
    }

    RiffTickRange noteRange (const KSRiffNote& n) { return RiffTickRange::make (n.begin, n.end); }

    // v rounded to a multiple of five (1, 2 down; 3, 4 up).
    int round5 (int v)
    {
        const int m = v % 5;
        if (m == 0)
            return v;
        // Integer division drops the fraction toward zero, so the step away from zero needs the
        // sign of v. 12 gives 10 and 13 gives 15; -12 gives -10 and -13 gives -15.
        return (m == 1 || m == 2 || m == -1 || m == -2) ? (v / 5) * 5 : (v / 5) * 5 + (v > 0 ? 5 : -5);
    }

    // The end rounded to the grid, keeping more than half a step of length.
    int gridEnd (int f, int b, int g)
    {
        // A grid of zero or less leaves the end alone and keeps the modulo below from dividing by
        // zero.
        if (g <= 0)
            return f;
        int h = f - f % g;
        // Exactly half a step rounds down: with a grid of 240, an end at 600 has a rest of 120 and
        // goes to 480, while 601 goes to 720.
        if ((float) (f % g) > (float) g * 0.5f)
            h += g;
        // Rounding down must not eat the note. With a grid of 240, a note from 400 to 500 would
        // end at 480 and keep only 80 ticks, which is not more than 120, so its end goes up to
        // 720. A note from 100 to 500 keeps 380 ticks and ends at 480.
        if (h < f && ! (g / 2 < h - b))
            h += g;
        return h;
    }

    int gridBegin (int begin, int grid)
    {
        if (grid <= 0)
            return begin;
        // std::round takes halves away from zero, so with a grid of 240 a begin at 360 goes up to
        // 480. This differs from gridEnd, where a half goes down.
        const int n = grid * (int) std::round ((float) begin / (float) grid);
        // Begins never land before the start of the riff; a negative result becomes 0.
        return n <= 0 ? 0 : n;
    }

    // Compares the frets alone, so chords that differ in other fields count as equal and cause no
    // chord change action.
    bool fretsDiffer (const KSChord& a, const KSChord& b)
    {
        return ! std::equal (std::begin (a.frets), std::end (a.frets), std::begin (b.frets));
    }

    // Returns a copy of the list. The commands below delete or change notes while they walk it,
    // which would invalidate iterators into the track's own vector; the shared pointers also keep
    // a deleted note alive until the loop is done.
    std::vector<RiffNotePtr> notesOfTrack (const KSRiff& riff, int t) { return riff.getTrack (t).notes; }
}

using namespace EditOps;

// Limits what a caller gets back, not what is reported: the range callback has already had the
// full range when this reduces the result to none for a legato or FX note.
RiffTickRange KSRiffEditManager::toneOnly (const RiffNotePtr& note, RiffTickRange r) const
{
    return note != nullptr && note->isToneNote() ? r : RiffTickRange::none();
}

//==============================================================================
// Notes

RiffTickRange KSRiffEditManager::addNote (const RiffNotePtr& note)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new NoteAddAction (*riffer, note);
    return toneOnly (note, perform (a, rangeOf (*a), true));
}

RiffTickRange KSRiffEditManager::deleteNote (const RiffNotePtr& note)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new NoteDelAction (*riffer, note);
    return toneOnly (note, perform (a, rangeOf (*a), true));
}

RiffTickRange KSRiffEditManager::deleteNotes (std::vector<RiffNotePtr> notes)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    // One delete action per note, as deleteNote makes them, applied as one run.
    std::vector<std::unique_ptr<KSUndoableAction>> actions;
    // The actions are moved into the run, so their ranges are kept here in the same order as the
    // notes, for the reports that follow.
    std::vector<RiffTickRange> ranges;
    actions.reserve (notes.size());
    ranges.reserve (notes.size());
    for (const auto& n : notes)
    {
        auto a = std::make_unique<NoteDelAction> (*riffer, n);
        ranges.push_back (rangeOf (*a));
        actions.push_back (std::move (a));
    }
    if (actions.empty())
        return result;
    // performRun bypasses performPlain, so the saved position has to be prepared by hand before
    // the history changes.
    prepareToPerform();
    const bool ok = undoManager.performRun (std::move (actions));
    // The run gives one result for the whole list: on failure no range is reported and none is
    // returned. On success the callback gets each note's range, but only tone notes add to the
    // result.
    if (ok)
        for (size_t i = 0; i < notes.size(); ++i)
        {
            notifyRangeChanged (ranges[i]);
            result.unite (toneOnly (notes[i], ranges[i]));
        }
    updateModifiedState();
    return result;
}

// note is an output: it receives the new note, or null when no note can be made for the row, and
// then nothing is added. The note is one grid step long even with snapping off.
RiffTickRange KSRiffEditManager::addNoteAtRow (RiffNotePtr& note, int row, int tick)
{
    const Guard sl (riffer->documentMutex);
    // At least one tick, so the modulo below cannot divide by zero and the note has a length.
    const int grid = std::max (1, riffer->getGridTicks());
    if (riffer->snapToGrid)
        tick -= tick % grid;
    // Snapping goes down to the step that holds the tick, not to the nearest: with a grid of 240,
    // tick 470 becomes 240.
    note = riff->makeNoteForRow (*riffer, tick, riffer->generation.baseVelocity, row);
    if (note == nullptr)
        return RiffTickRange::none();
    note->end = note->begin + grid;
    // The note was built with another end, so its MIDI data is rebuilt before it enters the riff.
    note->rebuildMidi();
    return addNote (note);
}

// The counterpart of addNoteAtRow for a given string and fret, with the same snapping, one-step
// length and null result.
RiffTickRange KSRiffEditManager::addToneNoteOnString (RiffNotePtr& note, int string, int fret, int tick)
{
    const Guard sl (riffer->documentMutex);
    const int grid = std::max (1, riffer->getGridTicks());
    if (riffer->snapToGrid)
        tick -= tick % grid;
    note = riffer->makeToneNoteOnString (*riffer, tick, riffer->generation.baseVelocity, string, fret);
    if (note == nullptr)
        return RiffTickRange::none();
    note->end = note->begin + grid;
    note->rebuildMidi();
    return addNote (note);
}

std::pair<int, RiffTickRange> KSRiffEditManager::addNoteAt (const RiffNotePtr& note, int begin)
{
    const Guard sl (riffer->documentMutex);
    // The end moves first, while the old begin is still there to measure from: a note from 480 to
    // 960 placed at 1000 ends at 960 + 1000 - 480 = 1480. These writes go straight to the note, so
    // undo takes the note out without restoring its old ticks.
    note->end = note->end + begin - note->begin;
    note->begin = begin;
    note->rebuildMidi();
    // Braces evaluate from left to right, so the end is read before the note is added.
    return { note->end, addNote (note) };
}

// Returns the range for any kind of note; quantizeNotes narrows it with toneOnly itself.
RiffTickRange KSRiffEditManager::moveNoteX (const RiffNotePtr& note, int delta)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new NoteMoveXAction (*riffer, note, delta);
    return perform (a, rangeOf (*a), true);
}

RiffTickRange KSRiffEditManager::setNoteBegin (const RiffNotePtr& note, int tick)
{
    const Guard sl (riffer->documentMutex);
    // An unchanged begin adds no action, so the history gets no step that does nothing.
    if (note->begin == tick)
        return RiffTickRange::none();
    // Property 5 covers both ends of a note: true sets the begin and false, as in setNoteEnd, sets
    // the end.
    auto* a = new NotePropertyChangeAction<5> (*riffer, note, tick, true);
    return toneOnly (note, perform (a, rangeOf (*a), true));
}

RiffTickRange KSRiffEditManager::setNoteEnd (const RiffNotePtr& note, int tick)
{
    const Guard sl (riffer->documentMutex);
    if (note->end == tick)
        return RiffTickRange::none();
    auto* a = new NotePropertyChangeAction<5> (*riffer, note, tick, false);
    return toneOnly (note, perform (a, rangeOf (*a), true));
}

RiffTickRange KSRiffEditManager::setNoteMuted (const RiffNotePtr& note, bool muted)
{
    const Guard sl (riffer->documentMutex);
    if (note->muted == muted)
        return RiffTickRange::none();
    // Muting does not move the note, so its own ticks serve as the range. The callback is not
    // called; a caller that needs a refresh uses the returned range.
    const auto r = perform (new NotePropertyChangeAction<0> (*riffer, note, muted ? 1 : 0), noteRange (*note), false);
    return toneOnly (note, r);
}

RiffTickRange KSRiffEditManager::setNotePitchRow (const RiffNotePtr& note, int row)
{
    const Guard sl (riffer->documentMutex);
    if (note->pitchRow == row)
        return RiffTickRange::none();
    // Unlike muting, a new pitch row is reported through the callback, and the range is returned
    // for any note.
    return perform (new NotePropertyChangeAction<1> (*riffer, note, row), noteRange (*note), true);
}

// Shared by the setters below, which differ only in the property number. An equal value is dropped
// before an action exists. No range is returned and no callback is made, so callers redraw on
// their own.
template <int N>
void KSRiffEditManager::setNoteProperty (const RiffNotePtr& note, int value)
{
    const Guard sl (riffer->documentMutex);
    if (note->propertyValue (N) == value)
        return;
    perform (new NotePropertyChangeAction<N> (*riffer, note, value), RiffTickRange::none(), false);
}

void KSRiffEditManager::setNoteVelocity (const RiffNotePtr& n, int v) { setNoteProperty<4> (n, v); }
void KSRiffEditManager::setFXNoteType (const RiffNotePtr& n, int v) { setNoteProperty<6> (n, v); }
void KSRiffEditManager::setLegatoNoteType (const RiffNotePtr& n, int v) { setNoteProperty<7> (n, v); }
void KSRiffEditManager::setNoteFret (const RiffNotePtr& n, int v) { setNoteProperty<8> (n, v); }
void KSRiffEditManager::setNoteReleaseVelocity (const RiffNotePtr& n, int v) { setNoteProperty<9> (n, v); }
void KSRiffEditManager::setNoteLegatoType (const RiffNotePtr& n, int v) { setNoteProperty<10> (n, v); }
void KSRiffEditManager::setNoteArticulation (const RiffNotePtr& n, int v) { setNoteProperty<11> (n, v); }

// The whole list enters as one action. No callback is made; the returned range is the caller's
// only notice of what changed.
RiffTickRange KSRiffEditManager::addNotes (std::vector<RiffNotePtr> notes)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new GroupNoteAddAction (*riffer, std::move (notes));
    return perform (a, rangeOf (*a), false);
}

// The middle argument has no effect; the call is the same as moveNotesXGroup.
RiffTickRange KSRiffEditManager::moveNotesX (const std::vector<RiffNotePtr>& notes, int, int delta) { return moveNotesXGroup (notes, delta); }

RiffTickRange KSRiffEditManager::moveNotesXGroup (const std::vector<RiffNotePtr>& notes, int delta)
{
    const Guard sl (riffer->documentMutex);
    // The last argument selects a plain shift by delta; humanizeNotePositions passes true there
    // with an amount instead.
    auto* a = new GroupNotesMoveXAction (*riffer, notes, delta, false);
    return perform (a, rangeOf (*a), true);
}

// One action moves the whole group, and each FX note then gets a further action of its own for the
// type. Taking the list by value keeps the second loop steady while the document changes.
RiffTickRange KSRiffEditManager::moveNotesAndFXType (std::vector<RiffNotePtr> notes, int fxDelta, int delta)
{
    const Guard sl (riffer->documentMutex);
    const auto r = moveNotesXGroup (notes, delta);
    if (fxDelta != 0)
        for (const auto& n : notes)
            if (n->elementType == KSRiffElementBase::fxNote)
                setFXNoteType (n, n->propertyValue (NoteProperty::fxType) + fxDelta);
    return r;
}

RiffTickRange KSRiffEditManager::humanizeNotePositions (const std::vector<RiffNotePtr>& notes, int amount)
{
    const Guard sl (riffer->documentMutex);
    if (notes.empty())
        return RiffTickRange::none();
    auto* a = new GroupNotesMoveXAction (*riffer, notes, amount, true);
    return perform (a, rangeOf (*a), true);
}

RiffTickRange KSRiffEditManager::shiftNotesBegin (const std::vector<RiffNotePtr>& notes, int delta)
{
    const Guard sl (riffer->documentMutex);
    if (delta == 0 || notes.empty())
        return RiffTickRange::none();
    // A single note takes an absolute tick, the group action a relative delta. A begin at 480 with
    // delta -20 is sent as 460 here, while for two notes -20 itself is sent.
    if (notes.size() == 1)
    {
        auto* a = new NotePropertyChangeAction<5> (*riffer, notes.front(), notes.front()->begin + delta, true);
        return perform (a, rangeOf (*a), true);
    }
    auto* a = new GroupNotesPropertyChangeAction<5> (*riffer, notes, delta, true);
    return perform (a, rangeOf (*a), true);
}

RiffTickRange KSRiffEditManager::shiftNotesEnd (const std::vector<RiffNotePtr>& notes, int delta)
{
    const Guard sl (riffer->documentMutex);
    if (delta == 0 || notes.empty())
        return RiffTickRange::none();
    // The same split as in shiftNotesBegin, with false choosing the end.
    if (notes.size() == 1)
    {
        auto* a = new NotePropertyChangeAction<5> (*riffer, notes.front(), notes.front()->end + delta, false);
        return perform (a, rangeOf (*a), true);
    }
    auto* a = new GroupNotesPropertyChangeAction<5> (*riffer, notes, delta, false);
    return perform (a, rangeOf (*a), true);
}

void KSRiffEditManager::humanizeNoteVelocities (const std::vector<RiffNotePtr>& notes, int amount)
{
    const Guard sl (riffer->documentMutex);
    if (amount == 0 || notes.empty())
        return;
    // The last argument separates this from shiftNotesVelocity: with true the number is a
    // humanizing amount, with false a shift for the notes. Velocity edits send no range.
    perform (new GroupNotesPropertyChangeAction<4> (*riffer, notes, amount, true), RiffTickRange::none(), false);
}

void KSRiffEditManager::shiftNotesVelocity (const std::vector<RiffNotePtr>& notes, int delta)
{
    const Guard sl (riffer->documentMutex);
    if (delta == 0 || notes.empty())
        return;
    perform (new GroupNotesPropertyChangeAction<4> (*riffer, notes, delta, false), RiffTickRange::none(), false);
}

RiffTickRange KSRiffEditManager::toggleNotesMuted (const std::vector<RiffNotePtr>& notes)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (const auto& n : notes)
    {
        // Each note flips by its own state, so a mixed selection swaps rather than becoming
        // uniform. The arguments are evaluated before the action runs, so the old mute state is
        // the one read.
        const auto r = perform (new NotePropertyChangeAction<0> (*riffer, n, n->muted ? 0 : 1), noteRange (*n), false);
        result.unite (toneOnly (n, r));
    }
    updateModifiedState();
    return result;
}

RiffTickRange KSRiffEditManager::moveNotesToString (const std::vector<RiffNotePtr>& notes, int stringDelta, int timeDelta)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new GroupStringNotesMoveAction (*riffer, notes, stringDelta, timeDelta);
    // No callback here, in contrast to moveNotesPitch; the caller has to act on the returned
    // range.
    return perform (a, rangeOf (*a), false);
}

RiffTickRange KSRiffEditManager::forceNotesStringAndFret (const std::vector<RiffNotePtr>& notes, const std::vector<int32_t>& strings,
                                                          const std::vector<int32_t>& frets, bool harmonicsOnly)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new GroupStringNotesForceChangeStringAndFret (*riffer, notes, strings, frets, harmonicsOnly);
    return perform (a, rangeOf (*a), false);
}

RiffTickRange KSRiffEditManager::moveNotesPitch (const std::vector<RiffNotePtr>& notes, std::vector<int32_t> strings, int rowDelta, int timeDelta)
{
    const Guard sl (riffer->documentMutex);
    // The strings list is moved into the action; notes stays with the caller.
    auto* a = new GroupPitchNotesMoveAction (*riffer, notes, std::move (strings), rowDelta, timeDelta);
    return perform (a, rangeOf (*a), true);
}

void KSRiffEditManager::setElementsVelocities (const std::vector<RiffNotePtr>& notes, const std::vector<StrumBlockPtr>& blocks,
                                               std::vector<int32_t> noteVelocities, std::vector<int32_t> blockVelocities)
{
    const Guard sl (riffer->documentMutex);
    // Notes and strum blocks change in a single action, so one undo brings back both sets of
    // velocities.
    perform (new GroupElementsVelocityChangeAction (*riffer, notes, blocks, std::move (noteVelocities), std::move (blockVelocities)),
             RiffTickRange::none(), false);
}

void KSRiffEditManager::setElementsVelocityRamp (const std::vector<KSRiffElementBase*>& elements, const float tickSpan[2], int from, int to,
                                                 bool fixLevels)
{
    const Guard sl (riffer->documentMutex);
    perform (new GroupElementsVelocityChangeAction (*riffer, elements, tickSpan, from, to, fixLevels), RiffTickRange::none(), false);
}

//==============================================================================
// Note commands

RiffTickRange KSRiffEditManager::roundAllNoteOffs()
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (int t = 0; t <= RiffLimits::fxTrack; ++t)
        for (const auto& n : notesOfTrack (*riff, t))
        {
            if (n->end % 5 == 0)
                continue;
            const int e = round5 (n->end);
            // A note from 480 to 487 ends at 485. One from 480 to 482 would end at 480, where it
            // begins, so it is deleted.
            result.unite (n->begin < e ? setNoteEnd (n, e) : deleteNote (n));
        }
    for (const auto& b : StrumBlockList (riff->getStrumBlocks()))
    {
        if (b->end % 5 == 0)
            continue;
        const int e = b->end, n = round5 (e);
        // The rounded end must lie beyond the strum offset. With begin 0 and offset 30, an end at
        // 32 would go to 30, which is not past 30, so the block keeps 32.
        if (b->begin + b->strumOffset < n)
        {
            // Read before the change, with the later of the two ends, so the range covers the
            // block both before and after.
            result.unite (RiffTickRange::make (b->begin, std::max (e, n)));
            perform (new StrumBlockPropertyChangeAction (*riffer, b, StrumProperty::end, n), RiffTickRange::none(), false);
        }
    }
    updateModifiedState();
    return result;
}

// Adds to the caller's range, so roundAllNoteOns can gather many tracks into one. Moves only the
// begin; the end stays, so the length changes by up to two ticks.
void KSRiffEditManager::roundNoteOns (int track, RiffTickRange& range)
{
    const Guard sl (riffer->documentMutex);
    for (const auto& n : notesOfTrack (*riff, track))
    {
        if (n->begin % 5 == 0)
            continue;
        const int b = round5 (n->begin);
        // Rounding up can reach the end of a very short note: 483 to 485 would begin at 485 with
        // nothing left, so the note is deleted instead.
        if (b < n->end)
        {
            auto* a = new NotePropertyChangeAction<5> (*riffer, n, b, true);
            range.unite (toneOnly (n, perform (a, rangeOf (*a), true)));
        }
        else
        {
            range.unite (deleteNote (n));
        }
    }
    updateModifiedState();
}

void KSRiffEditManager::roundStrumNoteOns (const std::vector<StrumBlockPtr>& blocks, RiffTickRange& range)
{
    const Guard sl (riffer->documentMutex);
    for (const auto& b : blocks)
    {
        if (b->begin % 5 == 0)
            continue;
        const int old = b->begin, n = round5 (old);
        // The begin alone moves if the strum offset still fits before the end; otherwise the whole
        // block shifts and keeps its length. With offset 30, a block from 483 to 514 would need an
        // end of at least 485 + 30 = 515, so it moves by 2 to 485..516.
        if (b->end >= n + b->strumOffset)
        {
            // The begin may go either way, so the range starts at the earlier of the old and new
            // ticks.
            const int lo = std::min (old, n);
            range.unite (RiffTickRange::make (lo, b->end));
            perform (new StrumBlockPropertyChangeAction (*riffer, b, StrumProperty::begin, n), RiffTickRange::none(), false);
        }
        else
        {
            auto* a = new StrumBlockMoveAction (*riffer, b, n - old);
            range.unite (perform (a, rangeOf (*a), false));
        }
    }
    updateModifiedState();
}

RiffTickRange KSRiffEditManager::roundAllNoteOns()
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (int t = 0; t <= RiffLimits::fxTrack; ++t)
        if (! riff->isTrackEmpty (t))
            roundNoteOns (t, result);
    // The copy lives until the call returns, so the walk does not depend on the riff's own list
    // while blocks are moved.
    roundStrumNoteOns (StrumBlockList (riff->getStrumBlocks()), result);
    return result;
}

namespace EditOps
{
    // Applies one velocity function to the notes of the tracks up to the FX track and to the strum
    // blocks. A velocity the function leaves as it is gets no action, so a second run adds nothing
    // as long as the function keeps its own results: with round5, 98 becomes 100 and then stays.
    template <typename Level>
    void levelVelocities (KSRiffEditManager& m, KSRiff& riff, Level level)
    {
        for (int t = 0; t <= RiffLimits::fxTrack; ++t)
            for (const auto& n : notesOfTrack (riff, t))
                if (level (n->velocity) != n->velocity)
                    m.setNoteVelocity (n, level (n->velocity));
        for (const auto& b : StrumBlockList (riff.getStrumBlocks()))
            if (level (b->velocity) != b->velocity)
                m.setStrumBlockProperty (b, StrumProperty::velocity, level (b->velocity));
        m.updateModifiedState();
    }
}

void KSRiffEditManager::roundAllVelocities()
{
    const Guard sl (riffer->documentMutex);
    levelVelocities (*this, *riff, [] (int v) { return round5 (v); });
}

void KSRiffEditManager::fixAllVelocities()
{
    const Guard sl (riffer->documentMutex);
    levelVelocities (*this, *riff, [] (int v) { return fixVelocityLevel (v); });
}

// Trims overlaps between neighbours in list order by pulling the earlier end back to the later
// begin. A note from 0 to 500 followed by one at 480 ends at 480.
RiffTickRange KSRiffEditManager::deoverlapAll()
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (int t = 0; t <= RiffLimits::fxTrack; ++t)
    {
        const auto notes = notesOfTrack (*riff, t);
        for (size_t i = 1; i < notes.size(); ++i)
            if (notes[i]->begin < notes[i - 1]->end)
                result.unite (setNoteEnd (notes[i - 1], notes[i]->begin));
    }
    const auto blocks = StrumBlockList (riff->getStrumBlocks());
    for (size_t i = 1; i < blocks.size(); ++i)
    {
        const auto& s = blocks[i - 1];
        const int begin = blocks[i]->begin;
        // A strum block is cut only if the strum offset still fits. With begin 0 and offset 30, a
        // neighbour at 40 cuts it to 40, while a neighbour at 20 leaves the overlap in place.
        if (begin < s->end && begin - s->begin >= s->strumOffset)
        {
            // Taken before the cut, so the range still reaches the old end, where ticks become
            // free.
            result.unite (RiffTickRange::make (s->begin, s->end));
            perform (new StrumBlockPropertyChangeAction (*riffer, s, StrumProperty::end, begin), RiffTickRange::none(), false);
        }
    }
    updateModifiedState();
    return result;
}

// Cuts each selected note at the next later begin in the selection. The list has to be in begin
// order, because only the first following note with a different begin is looked at. For two notes
// from 0 to 600 and one from 480 to 960, both of the first end at 480.
RiffTickRange KSRiffEditManager::restrictSelectedNotes (const std::vector<RiffNotePtr>& notes)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    if (notes.size() < 2)
        return result;
    bool changed = false;
    for (size_t i = 0; i + 1 < notes.size(); ++i)
    {
        const auto& p = notes[i];
        for (size_t j = i + 1; j < notes.size(); ++j)
        {
            const auto& q = notes[j];
            // Notes of one chord share a begin and must not cut each other, so the search goes on
            // past them.
            if (q->begin == p->begin)
                continue;
            if (p->begin < q->end && q->begin < p->end && q->begin > p->begin)
            {
                auto* a = new NotePropertyChangeAction<5> (*riffer, p, q->begin, false);
                // The range is read before performPlain takes the action, and reported only if the
                // action was accepted.
                const auto r = rangeOf (*a);
                if (performPlain (a))
                {
                    changed = true;
                    result.unite (r);
                    notifyRangeChanged (r);
                }
            }
            // The first note with another begin settles the matter, whether it overlapped or not.
            break;
        }
    }
    if (changed)
        updateModifiedState();
    return result;
}

// Lengthens tone notes toward the next note on the same string or a measure line. Notes without a
// valid string index are skipped, since that index picks the track to search.
RiffTickRange KSRiffEditManager::expandSelectedNotes (const std::vector<RiffNotePtr>& notes)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    // At least one, so the modulo further down cannot divide by zero.
    const int B = std::max (1, riffer->getTicksPerMeasure());
    for (const auto& n : notes)
    {
        if (! n->isToneNote() || n->stringIndex < 0 || n->stringIndex >= RiffLimits::numStrings)
            continue;
        const int e = n->end;
        const auto next = riff->getTrack (RiffLimits::firstStringTrack + n->stringIndex).findNotesFrom (e, false, n.get());
        // With 1920 ticks to a measure and an end at 1000, the current measure starts at 0.
        // Without a later note on the string the end goes to 1920; with one it goes to that note's
        // begin, but no further than 3840. An end already at 1920 with nothing after it goes on to
        // 3840.
        const int newEnd = next != nullptr ? std::min ((int) next->begin, e - e % B + 2 * B) : e - e % B + B;
        // A next note that starts right at the end leaves no room, so the note is not touched.
        if (newEnd <= e)
            continue;
        auto* a = new NotePropertyChangeAction<5> (*riffer, n, newEnd, false);
        result.unite (perform (a, rangeOf (*a), true));
    }
    updateModifiedState();
    return result;
}

RiffTickRange KSRiffEditManager::quantizeNote (const RiffNotePtr& note, int grid, bool begins)
{
    const Guard sl (riffer->documentMutex);
    if (begins)
    {
        const int n = gridBegin (note->begin, grid);
        // Quantizing a begin moves the whole note and keeps its length, where setNoteBegin would
        // change it. With a grid of 240, a note from 250 to 400 moves by -10 to 240..390.
        return n != note->begin ? moveNoteX (note, n - note->begin) : RiffTickRange::none();
    }
    const int h = gridEnd (note->end, note->begin, riffer->getGridTicks());
    return h != note->end ? setNoteEnd (note, h) : RiffTickRange::none();
}

RiffTickRange KSRiffEditManager::quantizeNotes (std::vector<RiffNotePtr> notes, int grid, bool begins)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    if (begins)
    {
        for (const auto& n : notes)
            result.unite (toneOnly (n, quantizeNote (n, grid, true)));
    }
    else
    {
        for (auto it = notes.rbegin(); it != notes.rend(); ++it)
            result.unite (quantizeNote (*it, grid, false));
    }
    updateModifiedState();
    return result;
}

// Joins notes pitch row by pitch row and returns one note for each row that was joined, in
// ascending row order. Notes outside the pitch rows, such as FX notes, are ignored.
std::pair<std::vector<RiffNotePtr>, RiffTickRange> KSRiffEditManager::glueNotes (const std::vector<RiffNotePtr>& notes)
{
    const Guard sl (riffer->documentMutex);
    std::vector<RiffNotePtr> glued;
    auto result = RiffTickRange::none();
    std::map<int, std::vector<RiffNotePtr>> rows;
    for (const auto& n : notes)
        if (n->pitchRow >= 0 && n->pitchRow < RiffLimits::numPitchRows)
            rows[n->pitchRow].push_back (n);

    for (auto& [row, group] : rows)
    {
        // A lone note in its row is joined with the note that follows it in the riff, selected or
        // not. Nothing happens if there is none or if it starts at or past the riff's length.
        if (group.size() == 1)
        {
            const auto& n = group.front();
            const auto next = riff->getNextNoteInPitchRow (n);
            if (next == nullptr || next->begin >= riffer->getLengthInTicks())
                continue;
            auto* a = new NotePropertyChangeAction<5> (*riffer, n, next->end, false);
            const auto r = rangeOf (*a);
            // The following note goes first, so the stretched note does not lie over it on the
            // same row. Its end was already put into the action above.
            result.unite (deleteNote (next));
            result.unite (toneOnly (n, perform (a, r, true)));
            glued.push_back (n);
            continue;
        }
        // The note with the earliest begin survives and reaches to the latest end, gaps included:
        // 0 to 240 and 480 to 720 become one note from 0 to 720. The others are deleted before it
        // is stretched.
        auto first = group.front();
        int lastEnd = first->end;
        for (const auto& n : group)
        {
            if (n->begin < first->begin)
                first = n;
            lastEnd = std::max (lastEnd, (int) n->end);
        }
        for (const auto& n : group)
            if (n != first)
                result.unite (deleteNote (n));
        // If the earliest note already reaches furthest, deleting the others is enough.
        if (lastEnd != first->end)
        {
            auto* a = new NotePropertyChangeAction<5> (*riffer, first, lastEnd, false);
            result.unite (toneOnly (first, perform (a, rangeOf (*a), true)));
        }
        glued.push_back (first);
    }
    updateModifiedState();
    return { glued, result };
}

// Returns the notes to select afterwards: the right half of each split note, and a note the tick
// does not cut as it was.
std::pair<std::vector<RiffNotePtr>, RiffTickRange> KSRiffEditManager::splitNotes (std::vector<RiffNotePtr> notes, int tick)
{
    const Guard sl (riffer->documentMutex);
    if (riffer->snapToGrid)
        tick = riffer->snapTickToGrid (tick);
    std::vector<RiffNotePtr> after;
    auto result = RiffTickRange::none();
    for (const auto& n : notes)
    {
        // The tick must lie strictly inside the note; a split on an edge would make a part without
        // length.
        if (! (n->begin < tick && tick < n->end))
        {
            after.push_back (n);
            continue;
        }
        // The copy is made while the note still has its full length, so it keeps the original end.
        // A note from 0 to 960 split at 480 gives 0 to 480 and a copy from 480 to 960.
        auto copy = n->clone (*riffer);
        auto* a = new NotePropertyChangeAction<5> (*riffer, n, tick, false);
        result.unite (toneOnly (n, perform (a, rangeOf (*a), true)));
        copy->begin = tick;
        copy->rebuildMidi();
        result.unite (addNote (copy));
        after.push_back (copy);
    }
    updateModifiedState();
    return { after, result };
}

// Places the given note objects themselves, not copies, and changes their ticks directly, so the
// caller passes notes made for the paste. Returns the furthest end, or 0 for an empty list.
std::pair<int, RiffTickRange> KSRiffEditManager::pasteNotes (std::vector<RiffNotePtr> notes, int tick)
{
    const Guard sl (riffer->documentMutex);
    if (notes.empty())
        return { 0, RiffTickRange::none() };
    // Saved before the loop, because the first pass moves that very note. It is the anchor that
    // lands on tick while the others keep their distance: begins at 480 and 720 pasted at 1920 go
    // to 1920 and 2160.
    const int f = notes.front()->begin;
    int largestEnd = 0;
    auto result = RiffTickRange::none();
    for (const auto& n : notes)
    {
        const int length = n->end - n->begin;
        n->begin = n->begin + tick - f;
        n->end = n->begin + length;
        n->rebuildMidi();
        result.unite (addNote (n));
        largestEnd = std::max (largestEnd, (int) n->end);
    }
    updateModifiedState();
    return { largestEnd, result };
}

//==============================================================================
// Strum blocks

RiffTickRange KSRiffEditManager::addStrumBlock (const StrumBlockPtr& block)
{
    const Guard sl (riffer->documentMutex);
    // The flag chooses the direction of one action class: true adds the block, false deletes it.
    auto* a = new StrumBlockAddOrDeleteAction (*riffer, block, true);
    return perform (a, rangeOf (*a), true);
}

RiffTickRange KSRiffEditManager::deleteStrumBlock (const StrumBlockPtr& block)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new StrumBlockAddOrDeleteAction (*riffer, block, false);
    return perform (a, rangeOf (*a), true);
}

RiffTickRange KSRiffEditManager::addStrumBlocks (const std::vector<StrumBlockPtr>& blocks)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new GroupStrumBlocksAddOrDeleteAction (*riffer, blocks, true);
    return perform (a, rangeOf (*a), true);
}

RiffTickRange KSRiffEditManager::deleteStrumBlocks (const std::vector<StrumBlockPtr>& blocks)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new GroupStrumBlocksAddOrDeleteAction (*riffer, blocks, false);
    return perform (a, rangeOf (*a), true);
}

// Gives a down or up stroke the chord of the chord block it sounds in; other strum types keep
// theirs. Makes no callback, since its callers report one range for all blocks.
RiffTickRange KSRiffEditManager::chordFollow (const StrumBlockPtr& block)
{
    if (block->strumType != KSRiffStrumBlock::down && block->strumType != KSRiffStrumBlock::up)
        return RiffTickRange::none();
    const int at = block->getEffectiveBegin();
    for (const auto& c : riff->chordBlocks)
    {
        // The chord block covers its begin but not its end, so a stroke right on a border belongs
        // to the block that starts there. The first match decides, even if its frets are already
        // the same.
        if (! (c->begin <= at && at < std::max (c->begin, c->end)))
            continue;
        if (! fretsDiffer (c->chord, block->chord))
            return RiffTickRange::none();
        auto* a = new StrumBlockChordChangeAction (*riffer, block, c->chord);
        return perform (a, rangeOf (*a), false);
    }
    return RiffTickRange::none();
}

std::pair<int, RiffTickRange> KSRiffEditManager::pasteStrumBlock (const StrumBlockPtr& block, int begin)
{
    const Guard sl (riffer->documentMutex);
    // Moved before the action is built, so the action sees the block at its new place.
    block->moveTo (begin);
    auto* a = new StrumBlockAddOrDeleteAction (*riffer, block, true);
    const auto r = perform (a, rangeOf (*a), true);
    // The chord under the new position is taken over in an action of its own, after the block is
    // in. The returned range is that of the adding alone.
    if (block->strumType == KSRiffStrumBlock::down || block->strumType == KSRiffStrumBlock::up)
        if (const auto c = riff->findChordBlockAt (block->getEffectiveBegin()); c != nullptr && fretsDiffer (c->chord, block->chord))
            perform (new StrumBlockChordChangeAction (*riffer, block, c->chord), RiffTickRange::none(), false);
    return { block->end, r };
}

RiffTickRange KSRiffEditManager::moveStrumBlocks (std::vector<StrumBlockPtr> blocks, int delta, bool followChords)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new GroupStrumBlocksMoveChangeAction (*riffer, blocks, delta, false);
    auto result = perform (a, rangeOf (*a), false);
    if (followChords)
        for (const auto& b : blocks)
            result.unite (chordFollow (b));
    notifyRangeChanged (result);
    return result;
}

// Does the chord step of moveStrumBlocks by itself, for blocks that were moved with followChords
// off.
RiffTickRange KSRiffEditManager::applyChordToMovedStrums (std::vector<StrumBlockPtr> blocks)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (const auto& b : blocks)
        result.unite (chordFollow (b));
    notifyRangeChanged (result);
    updateModifiedState();
    return result;
}

RiffTickRange KSRiffEditManager::setStrumBlocksChord (const std::vector<StrumBlockPtr>& blocks, const KSChord& chord)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (const auto& b : blocks)
        if (fretsDiffer (b->chord, chord))
        {
            auto* a = new StrumBlockChordChangeAction (*riffer, b, chord);
            result.unite (perform (a, rangeOf (*a), false));
        }
    notifyRangeChanged (result);
    updateModifiedState();
    return result;
}

RiffTickRange KSRiffEditManager::setStrumBlockChord (const StrumBlockPtr& block, const KSChord& chord, int lowerBound, int upperBound)
{
    const Guard sl (riffer->documentMutex);
    // No check for equal frets here: the bounds may differ even when the chord does not.
    auto* a = new StrumBlockChordChangeAction (*riffer, block, chord, lowerBound, upperBound);
    return perform (a, rangeOf (*a), true);
}

namespace EditOps
{
    // Decides whether a strum property change reaches the range callback. The ids from velocity up
    // to muted, both included, stay silent; ids outside that span are reported. The answer depends
    // on the numeric order of StrumProperty, so a new id must be placed with care.
    bool callsBackFor (int id) { return id < StrumProperty::velocity || id > StrumProperty::muted; }
}

RiffTickRange KSRiffEditManager::setStrumBlockProperty (const StrumBlockPtr& block, int id, int value)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new StrumBlockPropertyChangeAction (*riffer, block, id, value);
    return perform (a, rangeOf (*a), callsBackFor (id));
}

RiffTickRange KSRiffEditManager::setStrumBlocksValueProperty (const std::vector<StrumBlockPtr>& blocks, int id, float delta)
{
    const Guard sl (riffer->documentMutex);
    // delta is cut toward zero before use: 2.7 shifts by 2, and 0.9 by nothing. Held in a
    // unique_ptr because the action may turn out to have no blocks and is then dropped without
    // entering the history.
    auto a = std::make_unique<GroupStrumBlocksValueTypePropertyChangeAction> (*riffer, blocks, id, (int) delta, false);
    if (a->blocks.empty())
        return RiffTickRange::none();
    // Read in a statement of its own: as arguments of one call, a.release() could be evaluated
    // first and leave a null pointer to read the range from.
    const auto r = rangeOf (*a);
    return perform (a.release(), r, callsBackFor (id));
}

RiffTickRange KSRiffEditManager::setStrumBlocksEnumProperty (const std::vector<StrumBlockPtr>& blocks, int id, int value)
{
    const Guard sl (riffer->documentMutex);
    auto a = std::make_unique<GroupStrumBlocksEnumTypePropertyChangeAction> (*riffer, blocks, id, value);
    // No blocks in the action means nothing to change, so the history gets no empty step.
    if (a->blocks.empty())
        return RiffTickRange::none();
    const auto r = rangeOf (*a);
    return perform (a.release(), r, callsBackFor (id));
}

RiffTickRange KSRiffEditManager::toggleStrumBlocksMuted (const std::vector<StrumBlockPtr>& blocks)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    for (const auto& b : blocks)
    {
        const auto r = RiffTickRange::make (b->begin, b->end);
        // performPlain keeps the loop from refreshing the saved state for each block; that happens
        // once at the end. Only accepted changes count toward the result, and no callback is made.
        if (performPlain (new StrumBlockPropertyChangeAction (*riffer, b, StrumProperty::muted, b->muted ? 0 : 1)))
            result.unite (r);
    }
    updateModifiedState();
    return result;
}

void KSRiffEditManager::humanizeStrumVelocities (const std::vector<StrumBlockPtr>& blocks, int amount)
{
    const Guard sl (riffer->documentMutex);
    if (blocks.empty())
        return;
    perform (new GroupStrumBlocksValueTypePropertyChangeAction (*riffer, blocks, StrumProperty::velocity, amount, true), RiffTickRange::none(), false);
}

void KSRiffEditManager::humanizeStrumPositions (const std::vector<StrumBlockPtr>& blocks, int amount)
{
    const Guard sl (riffer->documentMutex);
    if (blocks.empty())
        return;
    // The same action as in moveStrumBlocks, with true turning the number into a humanizing
    // amount. Neither a range nor a callback comes out of it.
    perform (new GroupStrumBlocksMoveChangeAction (*riffer, blocks, amount, true), RiffTickRange::none(), false);
}

RiffTickRange KSRiffEditManager::quantizeStrumBlock (const StrumBlockPtr& block, int grid, bool begins)
{
    const Guard sl (riffer->documentMutex);
    if (begins)
    {
        const int n = gridBegin (block->begin, grid);
        if (n == block->begin)
            return RiffTickRange::none();
        // As with notes, a quantized begin shifts the whole block and keeps its length.
        auto* a = new StrumBlockMoveAction (*riffer, block, n - block->begin);
        return perform (a, rangeOf (*a), false);
    }
    const int old = block->end;
    const int h = gridEnd (old, block->begin, riffer->getGridTicks());
    // An end that would leave less than the strum offset is refused and the block stays as it is:
    // with begin 0 and offset 300, an end rounded to 240 is not applied.
    if (h == old || h - block->begin < block->strumOffset)
        return RiffTickRange::none();
    const auto r = RiffTickRange::make (block->begin, std::max (old, h));
    // The comma operator refreshes the saved state first and then yields r; a refused action skips
    // both.
    return performPlain (new StrumBlockPropertyChangeAction (*riffer, block, StrumProperty::end, h)) ? (updateModifiedState(), r)
                                                                                                     : RiffTickRange::none();
}

//==============================================================================
// Chord blocks

void KSRiffEditManager::addChordBlock (const ChordBlockPtr& block)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChordBlockAddOrDeleteAction (*riffer, block, true), RiffTickRange::none(), false);
}

void KSRiffEditManager::deleteChordBlock (const ChordBlockPtr& block)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChordBlockAddOrDeleteAction (*riffer, block, false), RiffTickRange::none(), false);
}

void KSRiffEditManager::deleteChordBlocks (std::vector<ChordBlockPtr> blocks)
{
    const Guard sl (riffer->documentMutex);
    perform (new GroupChordBlockAddOrDeleteAction (*riffer, std::move (blocks)), RiffTickRange::none(), false);
}

// Puts a chord block at begin and clears the space it needs. For a block placed at 480 to 960, one
// from 480 to 720 is deleted, one from 720 to 1200 starts at 960, and one from 0 to 600 ends at
// 480. Returns the new end, so a caller can place the next block there.
int KSRiffEditManager::placeChordBlock (const ChordBlockPtr& block, int begin)
{
    const Guard sl (riffer->documentMutex);
    // The length is taken before begin is overwritten, or the new end would be wrong.
    const int length = block->end - block->begin;
    block->begin = begin;
    block->end = begin + length;
    const auto r = RiffTickRange::make (block->begin, block->end);
    for (const auto& c : riff->selectChordBlocks (r))
    {
        // The block must not trim or delete itself if it is found in its own range.
        if (c == block)
            continue;
        if (c->begin >= r.begin)
        {
            if (r.end >= c->end)
                deleteChordBlock (c);
            else
                setChordBlockBegin (c, r.end);
        }
        else
        {
            setChordBlockEnd (c, r.begin);
        }
    }
    addChordBlock (block);
    return block->end;
}

void KSRiffEditManager::moveChordBlock (const ChordBlockPtr& block, int delta)
{
    const Guard sl (riffer->documentMutex);
    if (delta == 0)
        return;
    perform (new ChordBlockMoveAction (*riffer, block, delta), RiffTickRange::none(), false);
}

void KSRiffEditManager::setChordBlockBegin (const ChordBlockPtr& block, int tick)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChordBlockPropertyChangeAction (*riffer, block, ChordBlockProperty::begin, tick), RiffTickRange::none(), false);
}

void KSRiffEditManager::setChordBlockEnd (const ChordBlockPtr& block, int tick)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChordBlockPropertyChangeAction (*riffer, block, ChordBlockProperty::end, tick), RiffTickRange::none(), false);
}

void KSRiffEditManager::updateChordBlock (const ChordBlockPtr& block, int chordType, int extension, int alteration, const KSChord& chord)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChordUpdateAction (*riffer, block, chordType, extension, alteration, chord), RiffTickRange::none(), false);
}

//==============================================================================
// Controller lanes

void KSRiffEditManager::addCCPoint (int lane, const ControlPointPtr& point)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointAddAction (*riffer, lane, point), RiffTickRange::none(), false);
}

void KSRiffEditManager::deleteCCPoint (int lane, const ControlPointPtr& point)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointDelAction (*riffer, lane, point), RiffTickRange::none(), false);
}

void KSRiffEditManager::deleteCCPoints (int lane, const std::vector<ControlPointPtr>& points)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointsDelAction (*riffer, lane, points), RiffTickRange::none(), false);
}

void KSRiffEditManager::deleteCCPointsInRange (int lane, RiffTickRange r)
{
    const Guard sl (riffer->documentMutex);
    // The velocity lane is a member of the riff and has its own id; other lanes come from
    // getController, which may give null, and then nothing is deleted.
    const auto* l = lane == RiffLimits::velocityLaneId ? &riff->velocityLane : riff->getController (lane);
    if (l == nullptr)
        return;
    const int range[2] = { r.begin, r.end };
    auto points = l->getPointsInRange (range);
    // An empty selection adds no action to the history.
    if (! points.empty())
        deleteCCPoints (lane, points);
}

void KSRiffEditManager::moveCCPoint (int lane, const ControlPointPtr& point, CurvePosition position)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointMoveAction (*riffer, lane, point, position), RiffTickRange::none(), false);
}

void KSRiffEditManager::moveCCAnchorPoint (int lane, const ControlPointPtr& point, CurvePosition position)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCAnchorPointMoveAction (*riffer, lane, point, position), RiffTickRange::none(), false);
}

void KSRiffEditManager::setCCPointCurve (int lane, const ControlPointPtr& point)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointCurveChangeAction (*riffer, lane, point), RiffTickRange::none(), false);
}

void KSRiffEditManager::setCCPointsCurve (int lane, const std::vector<ControlPointPtr>& points, int curveType)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointsCurveChangeAction (*riffer, lane, points, curveType), RiffTickRange::none(), false);
}

void KSRiffEditManager::setCCPointsTick (int lane, const std::vector<ControlPointPtr>& points, int delta)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointsTickChangeAction (*riffer, lane, points, delta), RiffTickRange::none(), false);
}

void KSRiffEditManager::shiftCCPointsValue (int lane, const std::vector<ControlPointPtr>& points, float delta)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointsValueChangeAction (*riffer, lane, points, delta), RiffTickRange::none(), false);
}

void KSRiffEditManager::resetCCPointsValue (int lane, const std::vector<ControlPointPtr>& points)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCPointsValueResetAction (*riffer, lane, points), RiffTickRange::none(), false);
}

void KSRiffEditManager::addCCCurve (int lane, int curveType, const std::vector<CurvePosition>& positions)
{
    const Guard sl (riffer->documentMutex);
    perform (new CCCurveAddAction (*riffer, lane, curveType, positions), RiffTickRange::none(), false);
}

// Moves a set of points so that the first lands on tick, after clearing the target span. The
// points must be in tick order, since the span is measured from the first to the last. They are
// changed in place and added themselves. Returns the tick of the last one, or tick itself for an
// empty list.
int KSRiffEditManager::pasteCCPoints (std::vector<ControlPointPtr> points, int tick, int lane)
{
    const Guard sl (riffer->documentMutex);
    if (points.empty())
        return tick;
    const int f = points.front()->tick, l = points.back()->tick;
    const int source = points.front()->controllerId;
    // Old points in the target span go first; once the new ones are in, this would delete them
    // too. Points at 100 to 340 pasted at 960 clear 960 to 1200.
    deleteCCPointsInRange (lane, RiffTickRange::make (tick, tick + l - f));
    const auto* from = source == RiffLimits::velocityLaneId ? &riff->velocityLane : riff->getController (source);
    const auto* to = lane == RiffLimits::velocityLaneId ? &riff->velocityLane : riff->getController (lane);
    int last = tick;
    for (const auto& p : points)
    {
        if (lane != source)
        {
            p->controllerId = lane;
            // Between lanes with different limits a value keeps its relative height: 0.25 in a
            // lane from 0 to 1 becomes 25 in a lane from 0 to 100. The last test prevents a
            // division by zero for a source lane of no height.
            if (from != nullptr && to != nullptr && (from->minValue != to->minValue || from->maxValue != to->maxValue)
                && from->maxValue != from->minValue)
                p->value = (p->value - from->minValue) / (from->maxValue - from->minValue) * (to->maxValue - to->minValue) + to->minValue;
        }
        // f was stored before the loop, so the offset stays the same after the first point has
        // moved.
        p->tick = tick + p->tick - f;
        last = p->tick;
        addCCPoint (lane, p);
    }
    return last;
}

// Works in two passes: the first decides which points stay and where they go, the second moves
// them. The lane is that of the first point, so the points must share one.
void KSRiffEditManager::quantizeCCPoints (std::vector<ControlPointPtr> points)
{
    const Guard sl (riffer->documentMutex);
    if (points.empty())
        return;
    const int lane = points.front()->controllerId;
    const int g = std::max (1, riffer->getGridTicks());
    const auto snap = [g] (int t) {
        // Adding g before the second modulo keeps the rest positive for ticks below zero: with a
        // grid of 10, -3 has a rest of 7 and snaps to 0.
        const int r = ((t % g) + g) % g;
        return r * 2 > g ? t - r + g : t - r; // half a step rounds down
    };
    std::vector<std::pair<ControlPointPtr, int>> kept;
    for (const auto& p : points)
    {
        const int t = snap (p->tick);
        // When neighbours in the list snap to one tick, the later replaces the earlier: with a
        // grid of 10, points at 18 and 21 both go to 20, and the one at 18 is deleted.
        if (! kept.empty() && kept.back().second == t)
        {
            deleteCCPoint (lane, kept.back().first);
            kept.back().first = p;
        }
        else
        {
            kept.emplace_back (p, t);
        }
    }
    const auto* l = lane == RiffLimits::velocityLaneId ? &riff->velocityLane : riff->getController (lane);
    for (const auto& [p, t] : kept)
    {
        if (t == p->tick || l == nullptr)
            continue;
        // A range of a single tick finds a point already sitting on the target. It is deleted
        // before the move, so that the moved point does not share its tick.
        const int range[2] = { t, t };
        const auto there = l->getPointsInRange (range);
        if (! there.empty())
            deleteCCPoints (lane, there);
        // A re-timing that re-orders: the lane stays sorted even when the
        // snapped tick passes a neighbour.
        setCCPointsTick (lane, { p }, t - p->tick);
    }
    updateModifiedState();
}

//==============================================================================
// Whole riff and riffer settings

RiffTickRange KSRiffEditManager::timeStretch (int numerator, int denominator)
{
    const Guard sl (riffer->documentMutex);
    auto result = RiffTickRange::none();
    std::vector<RiffNotePtr> notes;
    // Gathered into one list first, so the notes of all these tracks are stretched by one action.
    for (int t = RiffLimits::legatoTrack; t < RiffLimits::numTracks; ++t)
        for (const auto& n : riff->getTrack (t).notes)
            notes.push_back (n);
    if (! notes.empty())
    {
        auto* a = new GroupNotesMoveXAction (*riffer, notes, numerator, denominator, true);
        result.unite (perform (a, rangeOf (*a), false));
    }
    for (int lane = 0; lane < riff->controllers.size(); ++lane)
        if (riff->controllers[lane]->getNumPoints() > 0)
            perform (new CCPointsTickChangeAction (*riffer, lane, riff->controllers[lane]->getPoints(), numerator, denominator),
                     RiffTickRange::none(), false);
    if (! riff->chordBlocks.empty())
        perform (new GroupChordBlockMoveAction (*riffer, riff->chordBlocks, numerator, denominator), RiffTickRange::none(), false);
    if (! riff->getStrumBlocks().empty())
    {
        auto* a = new GroupStrumBlocksMoveXAction (*riffer, riff->getStrumBlocks(), numerator, denominator);
        result.unite (perform (a, rangeOf (*a), false));
    }
    // Sent once after the last part, since controllers and chords have no tick range to report;
    // the returned range covers notes and strums only.
    notifyAllChanged();
    updateModifiedState();
    return result;
}

RiffTickRange KSRiffEditManager::changeKey (int key, std::function<void (int)> callback)
{
    const Guard sl (riffer->documentMutex);
    if (key == riff->key)
        return RiffTickRange::none();
    // The callback is moved into the action, and callback is not usable after this line.
    auto* a = new ChangeRifferKeyAction (*riffer, key, std::move (callback));
    return perform (a, rangeOf (*a), false);
}

void KSRiffEditManager::changeMeasures (int measures, std::function<void (int)> callback)
{
    const Guard sl (riffer->documentMutex);
    // The same count adds no action. A changed count also matters to updateModifiedState, which
    // compares it with savedMeasures.
    if (measures == riff->measures)
        return;
    perform (new ChangeRifferMeasuresAction (*riffer, measures, std::move (callback)), RiffTickRange::none(), false);
}

void KSRiffEditManager::changeTempo (double tempo, std::function<void (float)> callback)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChangeRifferTempoAction (*riffer, tempo, std::move (callback)), RiffTickRange::none(), false);
}

void KSRiffEditManager::changeTimeSignature (int numerator, int denominator, std::function<void (int, int)> callback)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChangeRifferTimeSignatureAction (*riffer, numerator, denominator, std::move (callback)), RiffTickRange::none(), false);
}

void KSRiffEditManager::changeSyncState (bool sync, std::function<void (bool)> callback, HostTransportInfo hostTransport)
{
    const Guard sl (riffer->documentMutex);
    perform (new ChangeRifferSyncStateAction (*riffer, sync, std::move (callback), hostTransport), RiffTickRange::none(), false);
}

void KSRiffEditManager::changeTuner (int string, int oldTuning, int newTuning, std::function<void (int)> callback)
{
    const Guard sl (riffer->documentMutex);
    // Compares the two values passed in, not the riffer's current tuning, so the caller must
    // supply the true old one.
    if (oldTuning == newTuning)
        return;
    perform (new TunerChangeAction (*riffer, string, oldTuning, newTuning, std::move (callback)), RiffTickRange::none(), false);
}

RiffTickRange KSRiffEditManager::newRiff (std::function<void()> callback)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new NewRiffAction (*riffer, std::move (callback));
    const auto r = perform (a, rangeOf (*a), false);
    // The whole riff is new, so a full refresh is sent instead of the action's range, which still
    // goes back to the caller. clearRiff and loadRiff do the same.
    notifyAllChanged();
    return r;
}

RiffTickRange KSRiffEditManager::clearRiff()
{
    const Guard sl (riffer->documentMutex);
    auto* a = new ClearRiffAction (*riffer);
    const auto r = perform (a, rangeOf (*a), false);
    notifyAllChanged();
    return r;
}

RiffTickRange KSRiffEditManager::loadRiff (KSRiff& loaded)
{
    const Guard sl (riffer->documentMutex);
    auto* a = new LoadRiffAction (*riffer, loaded);
    const auto r = perform (a, rangeOf (*a), false);
    notifyAllChanged();
    return r;
}

//==============================================================================
bool StrumStringRangeDrag::dragTo (KSRiffEditManager& edit, KSRiff& riff, int s)
{
    if (grabbed == nullptr)
        return false;
    // The edge stops one string short of the limit and at the ends. With limitString 2, an upper
    // edge dragged to 1 gives 3 and to 9 gives 6; with limitString 3, a lower edge dragged to 4
    // gives 2.
    const int u = upperEdge ? std::min (s > limitString ? s : limitString + 1, 6) : std::max (s < limitString ? s : limitString - 1, -1);
    if (u == (upperEdge ? grabbed->upperBound : grabbed->lowerBound))
        return false;

    const int id = upperEdge ? StrumProperty::upperBound : StrumProperty::lowerBound;
    auto changed = edit.setStrumBlockProperty (grabbed, id, u);
    // Counted after the grabbed block has its new bound, so m is how many strings it has gained or
    // lost since the start.
    const int m = grabbed->getNumNotes() - startNoteCount;
    for (const auto& f : followers)
    {
        const auto& S = f.soundingStrings;
        const int n = (int) S.size();
        if (upperEdge)
        {
            const int i = f.last + m;
            // With sounding strings 0, 2, 3, 5 and last at 3, a loss of one note gives i = 2. The
            // bound becomes the next sounding string, 5, which leaves 0, 2 and 3. At the top
            // position there is no next string, so 6 is used. A follower with no room keeps its
            // present bound.
            if (f.first < i && i < n)
                changed.unite (edit.setStrumBlockProperty (f.block, id, i < n - 1 ? S[(size_t) i + 1] : 6));
        }
        else
        {
            const int i = f.first - m;
            // The mirror image: with strings 0, 2, 3, 5 and first at 0, a loss of one gives i = 1,
            // and the bound becomes 0, so 2, 3 and 5 sound. At position 0 the bound is -1.
            if (0 <= i && i < f.last)
                changed.unite (edit.setStrumBlockProperty (f.block, id, i >= 1 ? S[(size_t) i - 1] : -1));
        }
    }
    // The strings are rebuilt once, over the union of what the grabbed block and its followers
    // touched.
    if (! changed.isNone() && ! changed.isEmpty())
        riff.rebuildAllStrings (changed);
    return true;
}
