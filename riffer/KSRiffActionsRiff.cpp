/*
 * Holds the undoable edits that act on a whole riff: its length, tempo, meter, sync state, key,
 * string tuning and content. Constructors run while the riff still has its old state, so they
 * record the old values and work out the new ones there; apply then only picks a side by isUndo
 * and can be repeated in either direction. Tempo, meter and sync changes share a helper that
 * lengthens strum blocks too short for the new timing. Most edits finish by asking the riffer to
 * regenerate its MIDI, in full when blocks or content changed and otherwise for one kind of event.
 */
#include "riffer/KSRiffActions.h"

#include "riffer/KSRiffer.h"

#include <algorithm>

// Fills three parallel vectors, so index i means the same block in each. A block shorter than the
// minimum for the given timing gets begin plus that minimum: begin 100, end 110 and a minimum of
// 30 give a new end of 130, while an end of 200 is kept.
void StrumEndRepair::capture (KSRiff& riff, float tempo, int denominator)
{
    const RiffScopedReadLock sl (riff.strumBlockLock);
    for (const auto& b : riff.getStrumBlocks())
    {
        blocks.push_back (b);
        oldEnds.push_back (b->end);
        const int offset = strumMinimumLength (b->strumTime, tempo, denominator);
        newEnds.push_back (b->end - b->begin < offset ? b->begin + offset : b->end);
    }
}

// Runs after the caller's callback has switched the timing. The offset is refreshed first and the
// notes are laid out last, so the layout sees the final end. Blocks whose end stays put are still
// laid out again.
void StrumEndRepair::apply (KSRiffer&, bool isUndo)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& b = *blocks[i];
        b.updateStrumOffset();
        const int target = (isUndo ? oldEnds : newEnds)[i];
        if (target != b.end)
            b.setEnd (target);
        b.layoutStrumNotes();
    }
}

namespace RiffActionHelpers
{
    // A pending full rebuild already covers the narrower request, so that one is dropped.
    void requestUnlessFull (KSRiffer& r, int kind)
    {
        if (! r.isRequestPending (MidiGeneratorBase::fullRebuild))
            r.requestGeneration (kind);
    }

    // Gives ticks from the start of the riff; a negative product becomes 0, so an affected range
    // never ends before it starts.
    int riffLength (KSRiffer& r) { return std::max (0, r.getTicksPerMeasure() * r.getRiff().measures); }
}

using namespace RiffActionHelpers;

ChangeRifferMeasuresAction::ChangeRifferMeasuresAction (KSRiffer& r, int measures, std::function<void (int)> cb)
    : riffer (&r), newMeasures (measures), oldMeasures (r.getRiff().measures), callback (std::move (cb))
{
}

void ChangeRifferMeasuresAction::apply (bool isUndo)
{
    if (callback)
        callback (isUndo ? oldMeasures : newMeasures);
}

// Joins two consecutive changes into one undo step. Going 4 to 8 and then 8 to 12 yields a copy of
// the later action with the earlier old value, so undo returns straight to 4. A null result keeps
// the steps separate.
juce::UndoableAction* ChangeRifferMeasuresAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<ChangeRifferMeasuresAction> (*this, next);
    if (n == nullptr)
        return nullptr;
    auto* merged = new ChangeRifferMeasuresAction (*n);
    merged->oldMeasures = oldMeasures;
    return merged;
}

ChangeRifferTempoAction::ChangeRifferTempoAction (KSRiffer& r, double tempo, std::function<void (float)> cb)
    : riffer (&r), oldTempo (r.getTempo()), newTempo ((float) tempo), callback (std::move (cb))
{
    // Measures against the new tempo but the current denominator, since only the tempo is about to
    // change.
    repair.capture (r.getRiff(), newTempo, r.getTimeSigDenominator());
}

void ChangeRifferTempoAction::apply (bool isUndo)
{
    if (callback)
        callback (isUndo ? oldTempo : newTempo);
    repair.apply (*riffer, isUndo);
    // A non-empty repair has laid out strum notes again, which a tempo event alone would not
    // carry, hence the full rebuild.
    if (! repair.empty())
        riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
    else
        requestUnlessFull (*riffer, MidiGeneratorBase::tempoEvent);
}

juce::UndoableAction* ChangeRifferTempoAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<ChangeRifferTempoAction> (*this, next);
    if (n == nullptr)
        return nullptr;
    auto* merged = new ChangeRifferTempoAction (*n);
    merged->oldTempo = oldTempo;
    // The blocks and their old ends must come from the same capture because they are paired by
    // index. The new ends stay those of the later action: if an end went 110 to 130 to 150, undo
    // gives 110 and redo gives 150. This relies on both captures having seen the same blocks in
    // the same order.
    merged->repair.blocks = repair.blocks;
    merged->repair.oldEnds = repair.oldEnds;
    return merged;
}

ChangeRifferTimeSignatureAction::ChangeRifferTimeSignatureAction (KSRiffer& r, int numerator, int denominator, std::function<void (int, int)> cb)
    : riffer (&r), oldNumerator (r.getNumerator()), oldDenominator (r.getTimeSigDenominator()), newNumerator (numerator),
      newDenominator (denominator), callback (std::move (cb))
{
    // The mirror of the tempo case: current tempo, new denominator.
    repair.capture (r.getRiff(), r.getTempo(), denominator);
}

void ChangeRifferTimeSignatureAction::apply (bool isUndo)
{
    if (callback)
        callback (isUndo ? oldNumerator : newNumerator, isUndo ? oldDenominator : newDenominator);
    repair.apply (*riffer, isUndo);
    if (! repair.empty())
        riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
    else
        requestUnlessFull (*riffer, MidiGeneratorBase::timeSignatureEvent);
}

// The old state is taken as the opposite of the requested one and is not read from the riffer, so
// create this only for a real switch.
ChangeRifferSyncStateAction::ChangeRifferSyncStateAction (KSRiffer& r, bool sync, std::function<void (bool)> cb, HostTransportInfo host)
    : riffer (&r), oldState (! sync), newState (sync), callback (std::move (cb)), hostTransport (host)
{
    // Switching sync on measures strums against the host's timing, switching it off against the
    // values stored in the riff. The host values are those passed in at construction, so redo does
    // not follow a later host change.
    if (sync)
        repair.capture (r.getRiff(), (float) host.tempo, host.timeSigDenominator);
    else
        repair.capture (r.getRiff(), r.getRiff().tempo, r.getRiff().timeSigDenominator);
}

void ChangeRifferSyncStateAction::apply (bool isUndo)
{
    if (callback)
        callback (isUndo ? oldState : newState);
    repair.apply (*riffer, isUndo);
    if (! repair.empty())
        riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
    else
        requestUnlessFull (*riffer, MidiGeneratorBase::metaEvents);
}

ChangeRifferKeyAction::ChangeRifferKeyAction (KSRiffer& r, int key, std::function<void (int)> cb)
    : riffer (&r), newKey (key), oldKey (r.getRiff().key), callback (std::move (cb))
{
    affectedRange = { 0, riffLength (r) };
}

void ChangeRifferKeyAction::apply (bool isUndo)
{
    if (callback)
        callback (isUndo ? oldKey : newKey);
}

juce::UndoableAction* ChangeRifferKeyAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<ChangeRifferKeyAction> (*this, next);
    if (n == nullptr)
        return nullptr;
    auto* merged = new ChangeRifferKeyAction (*n);
    merged->oldKey = oldKey;
    return merged;
}

// Finds the notes that the new tuning would push outside the playable pitch range and picks the
// nearest fret that fits. The tuning is a semitone offset on the open string: string 5 tuned up 2
// has base 66, so fret 10 sounds at 76. A pitch one above the limit loses one fret, and one below
// the lower limit gains one.
TunerChangeAction::TunerChangeAction (KSRiffer& r, int string, int oldT, int newT, std::function<void (int)> cb)
    : riffer (&r), stringIndex (juce::jlimit (0, 5, string)), oldTuning (oldT), newTuning (newT), callback (std::move (cb))
{
    static constexpr int standardOpen[6] = { 40, 45, 50, 55, 59, 64 };
    const int base = standardOpen[stringIndex] + newTuning;
    for (const auto& n : r.getRiff().getTrack (RiffLimits::firstStringTrack + stringIndex).notes)
    {
        if (! n->isToneNote() || n->propertyValue (NoteProperty::articulation) == 2)
            continue;
        const int fret = n->propertyValue (NoteProperty::fret);
        const int pitch = base + fret;
        int target = fret;
        if (pitch > RiffLimits::highestPitch)
            target = RiffLimits::highestPitch - base;
        else if (pitch < RiffLimits::lowestPitch)
            target = RiffLimits::lowestPitch - base;
        // Only notes whose fret moves are stored, so undo leaves the others' frets alone.
        if (target != fret)
        {
            notes.push_back (n);
            oldFrets.push_back (fret);
            newFrets.push_back (target);
        }
    }
}

void TunerChangeAction::apply (bool isUndo)
{
    if (callback)
        callback (isUndo ? oldTuning : newTuning);
    auto& riff = riffer->getRiff();
    // The lambda captures the loop index by reference, so editNote has to call it before
    // returning.
    for (size_t i = 0; i < notes.size(); ++i)
        riff.editNote (notes[i], [&] (KSRiffNote& x) { x.propertyRef (NoteProperty::fret) = (isUndo ? oldFrets : newFrets)[i]; });
    // Comes after the fret edits so the string is retuned with the final frets, and runs even when
    // no fret had to move.
    riff.retuneString (*riffer, stringIndex);
}

//==============================================================================
NewRiffAction::NewRiffAction (KSRiffer& r, std::function<void()> cb)
    : riffer (&r), before (std::make_shared<KSRiff> (r.getRiff())), callback (std::move (cb))
{
    // Covers at least 30720 ticks, even if the riff being replaced is shorter.
    affectedRange = { 0, std::max (30720, riffLength (r)) };
}

void NewRiffAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    if (isUndo)
    {
        // The velocity index belongs to the previous content, so it is rebuilt once the state is
        // restored.
        riff.copyStateFrom (*before);
        riff.velocityLane.rebuildIndex (riff);
    }
    else
    {
        riff.initNewRiff();
        riff.clear();
        riff.velocityLane.clearIndex();
    }
    // The riffer's meter, grid, length, tempo and loop follow the riff both
    // ways, as after a load: a later tempo change must undo to a tempo this
    // riff had.
    riffer->applyRiffHeader();
    riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
    if (callback)
        callback();
}

// Keeps a full copy of the riff for undo. Unlike the new-riff action, it neither reinitialises the
// riff nor reapplies its header to the riffer.
ClearRiffAction::ClearRiffAction (KSRiffer& r) : riffer (&r), before (std::make_shared<KSRiff> (r.getRiff()))
{
    affectedRange = { 0, riffLength (r) };
}

void ClearRiffAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    if (isUndo)
    {
        riff.copyStateFrom (*before);
        riff.velocityLane.rebuildIndex (riff);
    }
    else
    {
        riff.clear();
        riff.velocityLane.clearIndex();
    }
    riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
}

// Moves from the riff passed in, so the caller should not rely on its contents afterwards.
LoadRiffAction::LoadRiffAction (KSRiffer& r, KSRiff& riffToLoad)
    : riffer (&r), before (std::make_shared<KSRiff> (r.getRiff())), loaded (std::make_shared<KSRiff> (std::move (riffToLoad)))
{
    // Spans the longer of the two riffs, so no tail of either is left out: 4 and 8 measures at
    // 3840 ticks each give 30720.
    affectedRange = { 0, std::max (0, r.getTicksPerMeasure() * std::max (r.getRiff().measures, loaded->measures)) };
}

void LoadRiffAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    riff.copyStateFrom (isUndo ? *before : *loaded);
    riff.velocityLane.rebuildIndex (riff);
    // The riffer's own meter, grid, length, tempo and loop follow the riff in
    // both directions, or an undone import would keep the imported settings.
    riffer->applyRiffHeader();
    riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
}
