/*
 * Undoable edits of notes: single properties, velocity, time, pitch row, string and fret, as well
 * as adding and deleting. Constructors work out the old and new state, in lists parallel to the
 * notes for group edits, and apply writes one side or the other. A tone note sits in a pitch-row
 * track and a string track, so an edit that changes row or string takes it out of the track
 * concerned, writes the fields and inserts it again. MIDI is rebuilt once the fields are final,
 * the velocity lane is told when its order may have changed, and the generator is notified last.
 */
#include "riffer/KSRiffActions.h"

#include "riffer/KSRiffer.h"

#include <algorithm>

namespace NoteActionHelpers
{
    // Gives nullptr for a null pointer or a note of another kind, so callers can guard fret access
    // with one test.
    KSRiffToneNote* tone (const RiffNotePtr& n) { return (n != nullptr && n->isToneNote()) ? static_cast<KSRiffToneNote*> (n.get()) : nullptr; }

    // Writes the value and rebuilds the note's MIDI inside one editNote call, so that the two
    // change together.
    void writeProperty (KSRiffer& r, const RiffNotePtr& n, int id, int v)
    {
        r.getRiff().editNote (n, [&] (KSRiffNote& x) {
            x.propertyRef (id) = v;
            x.rebuildMidi();
        });
    }

    // For edits that went through other riff calls first: run it after the last field is written,
    // or the MIDI reflects a half-changed note.
    void rebuild (KSRiffer& r, const RiffNotePtr& n)
    {
        r.getRiff().editNote (n, [] (KSRiffNote& x) { x.rebuildMidi(); });
    }

    // Row, string, fret and times of a note that is out of every track the
    // generator reads (or written under KSRiff::editNote).
    void setPlace (const RiffNotePtr& n, int row, int string, int fret, TickPair t)
    {
        n->pitchRow = (int16_t) row;
        n->stringIndex = (int16_t) string;
        n->begin = t.first;
        n->end = t.second;
        if (auto* tn = tone (n))
            tn->fret = fret;
    }

    RiffTickRange rangeOf (const KSRiffNote& n) { return RiffTickRange::make (n.begin, n.end); }
}

using namespace NoteActionHelpers;

// An index outside the strings, such as the -1 of a note without a string, reads as 40 instead of
// reaching getOpenStringNote.
int openPitchOf (KSRiffer& riffer, int string)
{
    return (string >= 0 && string < RiffLimits::numStrings) ? riffer.getOpenStringNote (string) : 40;
}

// Returns whether the string changes and which string to use, with -1 when none was found. The
// note's own string is preferred if it can play the pitch at or above its open note; otherwise the
// search goes outward from it in one direction.
std::pair<bool, int> chooseStringForPitch (KSRiffer& riffer, const KSRiffNote& note, int pitch)
{
    const int s = note.stringIndex;
    if (s < 0 || s >= RiffLimits::numStrings)
    {
        // Without a valid string to start from, the first playable one from index 0 wins.
        for (int t = 0; t < RiffLimits::numStrings; ++t)
            if (riffer.isPlayable (t, pitch - openPitchOf (riffer, t), false))
                return { true, t };
        return { true, -1 };
    }
    const int o = openPitchOf (riffer, s);
    // Below the open note, only lower indexes are searched, nearest first: a note on string 2,
    // open at 50, that is to play 48 tries string 1 and then 0.
    if (pitch < o)
    {
        for (int t = s - 1; t >= 0; --t)
            if (riffer.isPlayable (t, pitch - openPitchOf (riffer, t), false))
                return { true, t };
        // No lower string: the note's own string, when it reaches the pitch.
        if (riffer.isPlayable (s, pitch - o, false))
            return { false, s };
        return { true, -1 };
    }
    if (riffer.isPlayable (s, pitch - o, false))
        return { false, s };
    // The pitch is too high for the own string, so the search goes to higher indexes. If it finds
    // nothing the answer is index 5, which means that -1 does not come from this path.
    for (int t = s + 1; t < RiffLimits::numStrings; ++t)
        if (riffer.isPlayable (t, pitch - openPitchOf (riffer, t), false))
            return { true, t };
    return { s != 5, 5 };
}

// Finds the fret on s2 for a note at fret f of s. The exact pitch is kept if s2 can play it;
// failing that, a fret of the same pitch class is taken, so the note shifts by octaves.
int fretOnString (KSRiffer& riffer, int s, int f, int s2)
{
    const int P = openPitchOf (riffer, s) + f;
    const int D = openPitchOf (riffer, s2);
    const int M = riffer.getMaxFret (s2, false);
    const int x = P - D;
    if (riffer.isPlayable (s2, x, false))
        return juce::jlimit (0, M, x);
    // True when fret i of the target string lies a whole number of octaves below or above the old
    // pitch.
    const auto samePitchClass = [&] (int i) { return ((D + i - P) % 12 + 12) % 12 == 0; };
    if (s < s2)
    {
        // Going to a higher index takes the lowest matching fret. From a string open at 40, fret 3
        // is pitch 43; on a string open at 45 it would need fret -2, so the loop stops at 10,
        // pitch 55, one octave up.
        for (int i = 0; i <= M; ++i)
            if (samePitchClass (i))
                return i;
        return M;
    }
    // In the other direction the highest matching fret is taken, which keeps the note as near as
    // possible to a pitch beyond the string's reach.
    for (int i = M; i >= 0; --i)
        if (samePitchClass (i))
            return i;
    return 0;
}

// Gives the strings that suit a pitch row for a note with articulation 2. The second entry is -1
// for rows with one string, and both are -1 outside rows 2 to 45.
std::pair<int, int> harmonicStringsForRow (int row) noexcept
{
    static constexpr int8_t first[44] = { 0, 0, 0, 1, 1, 1, 0, 0, 0, 2, 2, 2, 1, 1, 3, 3, 0, 2, 4, 4, 4, 1, 3, 5,
                                          5, 4, 4, 3, 3, 2, 2, 5, 5, 3, 3, 4, 5, 5, 4, 4, 5, 5, 5, 5 };
    // The table starts at row 2: row 2 reads entry 0 and row 45 reads entry 43, the last, so this
    // check must come before the lookup.
    if (row < 2 || row > 45)
        return { -1, -1 };
    int second = -1;
    switch (row)
    {
        case 14: second = 0; break;
        case 18: case 19: second = 1; break;
        case 23: case 24: second = 2; break;
        case 33: second = 4; break;
        case 37: second = 5; break;
        default: break;
    }
    return { first[row - 2], second };
}

// Snaps a velocity to a fixed level by band: 31 gives 30, 32 gives 60 and 70 gives 80. 0 and 127
// pass through unchanged, as do values outside that range.
int fixVelocityLevel (int v) noexcept
{
    if (v >= 1 && v <= 31) return 30;
    if (v >= 32 && v <= 63) return 60;
    if (v >= 64 && v <= 95) return 80;
    if (v >= 96 && v <= 125) return 100;
    if (v == 126) return 127;
    return v;
}

//==============================================================================
template <int N>
NotePropertyChangeAction<N>::NotePropertyChangeAction (KSRiffer& r, RiffNotePtr n, int value, bool edgeIsBegin)
    : riffer (&r), note (std::move (n)), changesBegin (edgeIsBegin)
{
    // N is known at compile time, so only the branch for that property is built. The old state has
    // to be captured here, before the first apply changes the note.
    if constexpr (N == 0)
    {
        oldValue = note->muted ? 1 : 0;
        newValue = value != 0 ? 1 : 0;
        this->affectedRange = note->isToneNote() ? rangeOf (*note) : RiffTickRange { 0, 0 };
    }
    else if constexpr (N == 1)
    {
        oldValue = note->pitchRow;
        oldString = note->stringIndex;
        oldFret = note->propertyValue (NoteProperty::fret);
        // The value is a pitch row, and lowestPitch turns it into a pitch. Row, string and fret
        // depend on one another, so the three are worked out and stored together.
        const auto [changed, s] = chooseStringForPitch (r, *note, value + RiffLimits::lowestPitch);
        juce::ignoreUnused (changed);
        if (s < 0 || ! RiffLimits::isPlaceablePitch (value + RiffLimits::lowestPitch))
        {
            // No string plays the pitch: the note keeps its place.
            newValue = oldValue;
            newString = oldString;
            newFret = oldFret;
        }
        else
        {
            newValue = value;
            newString = s;
            // The fret is the distance from the open string: pitch 52 on a string open at 45 is
            // fret 7.
            newFret = value + RiffLimits::lowestPitch - openPitchOf (r, s);
        }
    }
    else if constexpr (N == 5)
    {
        oldValue = changesBegin ? note->begin : note->end;
        newValue = value;
        if (changesBegin)
        {
            // The range runs from the earlier of the old and new begin to the old end: a note from
            // 100 to 200 whose begin moves to 60 affects 60 to 200.
            const int start = std::min (value, (int) note->begin);
            this->affectedRange = { start, std::max (start, (int) note->end) };
        }
        else
        {
            // For the end edge the later of the old and new end counts, so shortening a note still
            // covers the part it gives up.
            this->affectedRange = { note->begin, std::max ({ (int) note->begin, (int) note->end, value }) };
        }
    }
    else
    {
        oldValue = note->propertyValue (N);
        newValue = value;
        if constexpr (N == 10)
        {
            // This property can also move the note's end, so the end is stored on both sides,
            // equal unless a later note on the same string calls for a change.
            oldEnd = newEnd = note->end;
            if (note->isToneNote() && note->stringIndex >= 0 && note->stringIndex < RiffLimits::numStrings)
            {
                const auto& track = r.getRiff().getTrack (RiffLimits::firstStringTrack + note->stringIndex);
                RiffNotePtr m;
                // The first match is the nearest following note only because the track is kept in
                // order of begin.
                for (const auto& x : track.notes)
                    if (x->begin > note->begin)
                    {
                        m = x;
                        break;
                    }
                if (m != nullptr)
                {
                    // Switching on makes the note reach 20 ticks into the next one, and switching
                    // off cuts it back. With an end and a following begin both at 480, a positive
                    // value gives 500; with the end at 500, zero gives 480.
                    if (newValue > 0 && oldEnd - m->begin < 2)
                        newEnd = m->begin + 20;
                    else if (newValue == 0 && oldEnd > m->begin)
                        newEnd = m->begin;
                }
            }
        }
    }
}

// Writes one side of the stored state. Changes of row or string need the track steps below, while
// the other properties can be edited with the note in place.
template <int N>
void NotePropertyChangeAction<N>::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    const int v = isUndo ? oldValue : newValue;
    if constexpr (N == 0)
    {
        riff.editNote (note, [&] (KSRiffNote& x) { x.muted = v != 0; });
    }
    else if constexpr (N == 1)
    {
        const int s = isUndo ? oldString : newString;
        const int f = isUndo ? oldFret : newFret;
        // On the same string only the pitch-row track changes. The note leaves it while still
        // carrying its old row and goes in again under the new one.
        if (s == note->stringIndex)
        {
            riff.removeNoteFromTrack (note, true);
            // Still in its string track, where the generator reads it.
            riff.editNote (note, [&] (KSRiffNote& x) {
                x.pitchRow = (int16_t) v;
                x.stringIndex = (int16_t) s;
            });
            riff.insertNoteIntoTrack (note, true);
        }
        else
        {
            // Here both tracks may change, so the note is taken out completely. That is why the
            // fields can be written directly, without editNote.
            riff.removeNote (note);
            note->pitchRow = (int16_t) v;
            note->stringIndex = (int16_t) s;
            riff.addNote (note);
            riff.velocityLane.insertElement (note.get());
        }
        // Comes last because it also rebuilds the MIDI, which must see the final row and string.
        writeProperty (*riffer, note, NoteProperty::fret, f);
    }
    else if constexpr (N == 5)
    {
        if (changesBegin)
        {
            riff.setNoteBegin (note, v);
            // A new begin can change the order of the velocity lane; a new end cannot.
            riff.velocityLane.markNeedsSort();
        }
        else
        {
            riff.setNoteEnd (note, v);
        }
        rebuild (*riffer, note);
    }
    else if constexpr (N == 8)
    {
        riff.removeNoteFromTrack (note, true);
        // Still in its string track, where the generator reads it.
        const int row = openPitchOf (*riffer, note->stringIndex) + v - RiffLimits::lowestPitch;
        riff.editNote (note, [&] (KSRiffNote& x) {
            if (auto* tn = tone (note))
                tn->fret = v;
            x.pitchRow = (int16_t) row;
        });
        riff.insertNoteIntoTrack (note, true);
        rebuild (*riffer, note);
    }
    else if constexpr (N == 10)
    {
        const int e = isUndo ? oldEnd : newEnd;
        // Property and end go into a single edit, so the one is not seen without the other.
        riff.editNote (note, [&] (KSRiffNote& x) {
            x.propertyRef (N) = v;
            x.end = e;
            x.rebuildMidi();
        });
    }
    else
    {
        writeProperty (*riffer, note, N, v);
        if constexpr (N == 4)
            riff.velocityLane.markNeedsSort();
    }
    riffer->notifyElementChanged (note->elementType);
}

// Merges successive edits of the same note by copying the later one and giving it this action's
// old state: an end moved from 480 to 600 and then to 500 undoes straight back to 480.
template <int N>
juce::UndoableAction* NotePropertyChangeAction<N>::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<NotePropertyChangeAction<N>> (*this, next);
    if (n == nullptr || n->note != note)
        return nullptr;
    if constexpr (N == 5)
        if (n->changesBegin != changesBegin)
            return nullptr;
    auto* merged = new NotePropertyChangeAction<N> (*n);
    merged->oldValue = oldValue;
    merged->oldString = oldString;
    merged->oldFret = oldFret;
    merged->oldEnd = oldEnd;
    // The later action's range may start from the middle position; uniting keeps the first step's
    // ticks covered too.
    if constexpr (N == 5)
        merged->uniteRangeWith (this->affectedRange);
    return merged;
}

// The members are defined in this source file, so each N used elsewhere must be instantiated here
// or the program will not link.
template class NotePropertyChangeAction<0>;
template class NotePropertyChangeAction<1>;
template class NotePropertyChangeAction<4>;
template class NotePropertyChangeAction<5>;
template class NotePropertyChangeAction<6>;
template class NotePropertyChangeAction<7>;
template class NotePropertyChangeAction<8>;
template class NotePropertyChangeAction<9>;
template class NotePropertyChangeAction<10>;
template class NotePropertyChangeAction<11>;

//==============================================================================
GroupNotesPropertyChangeAction<4>::GroupNotesPropertyChangeAction (KSRiffer& r, std::vector<RiffNotePtr> list, int amount, bool humanize)
    : GroupNotesActionBase (std::move (list)), riffer (&r)
{
    // Random offsets are drawn once, on construction, so redo brings back the same velocities
    // instead of new ones.
    for (const auto& n : notes)
    {
        oldValues.push_back (n->velocity);
        if (humanize)
        {
            // An amount of 5 gives a span of 11, draws of 0 to 10 and so offsets from -5 to 5.
            const auto span = (uint32_t) (2 * std::abs (amount) + 1);
            const int c = n->velocity + (int) (nextRandom() % span) - std::abs (amount);
            // The lower limit is 1 here and 0 for the plain shift, so humanizing does not take a
            // note down to velocity 0.
            newValues.push_back (juce::jlimit (1, 127, c));
        }
        else
        {
            newValues.push_back (juce::jlimit (0, 127, n->velocity + amount));
        }
    }
}

void GroupNotesPropertyChangeAction<4>::apply (bool isUndo)
{
    const auto& values = isUndo ? oldValues : newValues;
    for (size_t i = 0; i < notes.size(); ++i)
        writeProperty (*riffer, notes[i], NoteProperty::velocity, values[i]);
    riffer->notifyElementTypesChanged (elementTypes);
    riffer->getRiff().velocityLane.markNeedsSort();
}

juce::UndoableAction* GroupNotesPropertyChangeAction<4>::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupNotesPropertyChangeAction<4>> (*this, next);
    // The lists are paired by index, so old values can be carried over only between actions that
    // hold the same notes.
    if (n == nullptr || ! holdsSameNotes (*n))
        return nullptr;
    auto* merged = new GroupNotesPropertyChangeAction<4> (*n);
    merged->oldValues = oldValues;
    return merged;
}

GroupNotesPropertyChangeAction<5>::GroupNotesPropertyChangeAction (KSRiffer& r, std::vector<RiffNotePtr> list, int delta, bool edgeIsBegin)
    : GroupNotesActionBase (std::move (list)), riffer (&r), changesBegin (edgeIsBegin)
{
    // The lines below read front() and back(), which an empty list does not have.
    if (notes.empty())
        return;
    int start = notes.front()->begin, end = notes.back()->end;
    for (const auto& n : notes)
    {
        const int old = changesBegin ? n->begin : n->end;
        oldValues.push_back (old);
        newValues.push_back (old + delta);
        if (changesBegin)
        {
            // A begin moving earlier extends the range to its new place, otherwise the old begin
            // counts. Notes at 100 to 150 and 200 to 260 with delta -30 give 70 to 260.
            start = std::min (start, delta < 1 ? old + delta : (int) n->begin);
            end = std::max (end, (int) n->end);
        }
        else
        {
            start = std::min (start, (int) n->begin);
            // The mirror case: a later end extends the range, while an earlier one leaves the old
            // end as its limit.
            end = std::max (end, delta >= 1 ? old + delta : (int) n->end);
        }
    }
    affectedRange = { start, std::max (start, end) };
}

void GroupNotesPropertyChangeAction<5>::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    const auto& values = isUndo ? oldValues : newValues;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (changesBegin)
            riff.setNoteBegin (notes[i], values[i]);
        else
            riff.setNoteEnd (notes[i], values[i]);
        rebuild (*riffer, notes[i]);
    }
    if (changesBegin)
        riff.velocityLane.markNeedsSort();
    riffer->notifyElementTypesChanged (elementTypes);
}

juce::UndoableAction* GroupNotesPropertyChangeAction<5>::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupNotesPropertyChangeAction<5>> (*this, next);
    // Both actions must move the same edge, since the old values are either begins or ends.
    if (n == nullptr || ! holdsSameNotes (*n) || n->changesBegin != changesBegin)
        return nullptr;
    auto* merged = new GroupNotesPropertyChangeAction<5> (*n);
    merged->oldValues = oldValues;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

//==============================================================================
GroupElementsVelocityChangeAction::GroupElementsVelocityChangeAction (KSRiffer& r, std::vector<RiffNotePtr> n, std::vector<StrumBlockPtr> b,
                                                                      std::vector<int32_t> noteVelocities, std::vector<int32_t> blockVelocities)
    : riffer (&r), notes (std::move (n)), newNoteVelocities (std::move (noteVelocities)), strumBlocks (std::move (b)),
      newBlockVelocities (std::move (blockVelocities))
{
    for (const auto& x : notes)
        oldNoteVelocities.push_back (x->velocity);
    for (const auto& x : strumBlocks)
        oldBlockVelocities.push_back (x->velocity);
    // The lists come from the caller, and apply indexes them by note and block: missing entries
    // become 0 and surplus ones are dropped.
    newNoteVelocities.resize (notes.size(), 0);
    newBlockVelocities.resize (strumBlocks.size(), 0);
}

// Lays a straight velocity ramp over a tick span. Each element takes the value at its begin, and
// notes and strum blocks are sorted into separate lists because they are written in different
// ways.
GroupElementsVelocityChangeAction::GroupElementsVelocityChangeAction (KSRiffer& r, const std::vector<KSRiffElementBase*>& elements,
                                                                      const float tickSpan[2], int from, int to, bool fixLevels)
    : riffer (&r)
{
    const float span = tickSpan[1] - tickSpan[0];
    for (auto* e : elements)
    {
        // With a span of 0 to 400 and a ramp from 40 to 100, an element at tick 100 has position
        // 0.25 and gets 55, or 60 with fixLevels. An empty span gives the from value.
        const float position = span != 0.0f ? ((float) e->begin - tickSpan[0]) / span : 0.0f;
        // Elements outside the span follow the same line beyond its ends, so the limit to 0..127
        // is needed.
        int v = juce::jlimit (0, 127, (int) (position * (float) (to - from) + (float) from));
        if (fixLevels)
            v = fixVelocityLevel (v);
        // The cast below rests on the order of the element types: those above toneNote are treated
        // as strum blocks.
        if (e->elementType > KSRiffElementBase::toneNote)
        {
            auto* block = static_cast<KSRiffStrumBlock*> (e);
            // Holding a shared pointer keeps the element alive as long as the action does; it must
            // already be owned by one for this to work.
            strumBlocks.push_back (block->sharedFromThis());
            oldBlockVelocities.push_back (e->velocity);
            newBlockVelocities.push_back (v);
        }
        else
        {
            auto* note = static_cast<KSRiffNote*> (e);
            notes.push_back (note->sharedFromThis());
            oldNoteVelocities.push_back (e->velocity);
            newNoteVelocities.push_back (v);
        }
    }
}

void GroupElementsVelocityChangeAction::apply (bool isUndo)
{
    for (size_t i = 0; i < notes.size(); ++i)
        writeProperty (*riffer, notes[i], NoteProperty::velocity, (isUndo ? oldNoteVelocities : newNoteVelocities)[i]);
    for (size_t i = 0; i < strumBlocks.size(); ++i)
        strumBlocks[i]->setVelocity ((isUndo ? oldBlockVelocities : newBlockVelocities)[i]);
    riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
    riffer->getRiff().velocityLane.markNeedsSort();
}

juce::UndoableAction* GroupElementsVelocityChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupElementsVelocityChangeAction> (*this, next);
    // Notes and blocks must both match, as each list of old velocities is paired with its own
    // elements.
    if (n == nullptr || n->notes != notes || n->strumBlocks != strumBlocks)
        return nullptr;
    auto* merged = new GroupElementsVelocityChangeAction (*n);
    merged->oldNoteVelocities = oldNoteVelocities;
    merged->oldBlockVelocities = oldBlockVelocities;
    return merged;
}

//==============================================================================
NoteAddAction::NoteAddAction (KSRiffer& r, RiffNotePtr n) : riffer (&r), note (std::move (n)) { affectedRange = rangeOf (*note); }

// The action keeps its pointer while the note is out of the riff, so redo brings back the same
// object and other actions holding it still refer to the right note.
void NoteAddAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    if (isUndo)
    {
        riff.removeNote (note);
        riff.velocityLane.removeElement (note.get());
    }
    else
    {
        riff.addNote (note);
        riff.velocityLane.insertElement (note.get());
    }
    riffer->notifyElementChanged (note->elementType);
}

NoteDelAction::NoteDelAction (KSRiffer& r, RiffNotePtr n) : riffer (&r), note (std::move (n)) { affectedRange = rangeOf (*note); }

// The mirror image of NoteAddAction::apply, here too with the same note object going out and
// coming back.
void NoteDelAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    if (isUndo)
    {
        riff.addNote (note);
        riff.velocityLane.insertElement (note.get());
    }
    else
    {
        riff.removeNote (note);
        riff.velocityLane.removeElement (note.get());
    }
    riffer->notifyElementChanged (note->elementType);
}

// Applies a whole run of deletions in one pass. Only the riffer is taken from this object, so the
// run has to contain this action itself if its note is to be handled.
void NoteDelAction::applyRun (const std::vector<KSUndoableAction*>& run, bool isUndo)
{
    std::vector<RiffNotePtr> notes;
    notes.reserve (run.size());
    for (auto* a : run)
        notes.push_back (static_cast<NoteDelAction*> (a)->note);
    auto& riff = riffer->getRiff();
    if (isUndo)
    {
        riff.addNotesInTurn (notes);
        std::vector<KSRiffElementBase*> elements;
        elements.reserve (notes.size());
        for (const auto& n : notes)
            elements.push_back (n.get());
        riff.velocityLane.insertEach (elements);
    }
    else
    {
        riff.removeNotes (notes);
    }
    // One request per kind: the generator takes the flags, not their count.
    std::set<int> types;
    for (const auto& n : notes)
        types.insert (n->elementType);
    for (const int t : types)
        riffer->notifyElementChanged (t);
}

GroupNoteAddAction::GroupNoteAddAction (KSRiffer& r, std::vector<RiffNotePtr> n) : riffer (&r), notes (std::move (n))
{
    affectedRange = RiffTickRange::none();
    // Notes that are empty and begin before tick 0 do not widen the range. With no note left to
    // count, it stays at none.
    for (const auto& x : notes)
        if (! (x->begin >= x->end && x->begin < 0))
            affectedRange.unite (rangeOf (*x));
}

void GroupNoteAddAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (const auto& n : notes)
    {
        if (isUndo)
        {
            riff.removeNote (n);
            riff.velocityLane.removeElement (n.get());
        }
        else
        {
            riff.addNote (n);
            riff.velocityLane.insertElement (n.get());
        }
    }
    // One full rebuild after the loop replaces a notification per note.
    riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
}

//==============================================================================
NoteMoveXAction::NoteMoveXAction (KSRiffer& r, RiffNotePtr n, int delta) : riffer (&r), note (std::move (n))
{
    oldTimes = { note->begin, note->end };
    newTimes = { note->begin + delta, note->end + delta };
    // The range covers both the old and the new place: 480 to 960 moved by -120 gives 360 to 960.
    const int b = std::min (oldTimes.first, newTimes.first);
    affectedRange = { b, std::max ({ b, oldTimes.second, newTimes.second }) };
}

void NoteMoveXAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    const auto t = isUndo ? oldTimes : newTimes;
    riff.setNoteBegin (note, t.first);
    riff.setNoteEnd (note, t.second);
    riff.velocityLane.markNeedsSort();
    // Runs after both edges are set, so the MIDI is built from the final begin and end.
    rebuild (*riffer, note);
    riffer->notifyElementChanged (note->elementType);
}

juce::UndoableAction* NoteMoveXAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<NoteMoveXAction> (*this, next);
    if (n == nullptr || n->note != note)
        return nullptr;
    auto* merged = new NoteMoveXAction (*n);
    merged->oldTimes = oldTimes;
    // Keeps the ticks of the starting position in the range, which the later step alone may not
    // reach.
    merged->uniteRangeWith (affectedRange);
    return merged;
}

GroupNotesMoveXAction::GroupNotesMoveXAction (KSRiffer& r, std::vector<RiffNotePtr> list, int amount, bool humanize)
    : GroupNotesActionBase (std::move (list)), riffer (&r)
{
    // Only the humanize path uses the length, to hold notes inside the riff. A plain shift applies
    // the amount without a limit.
    const int L = r.getLengthInTicks();
    for (const auto& n : notes)
    {
        oldTimes.push_back ({ n->begin, n->end });
        if (! humanize)
        {
            newTimes.push_back ({ n->begin + amount, n->end + amount });
            continue;
        }
        const auto span = (uint32_t) (2 * std::abs (amount) + 1);
        // One offset moves both edges, so a note keeps its length unless a limit cuts in.
        const int d = (int) (nextRandom() % span) - std::abs (amount);
        int b = n->begin + d;
        if (b < 1)
            b = 0;
        b = std::min (b, L - 1);
        const int e = std::min (n->end + d, L - 1);
        // Guarantees at least one tick. With a length of 1920, a note from 1900 to 1915 moved by
        // +30 has both edges limited to 1919, and the end then becomes 1920.
        newTimes.push_back ({ b, e > b ? e : b + 1 });
    }
    computeRange();
}

GroupNotesMoveXAction::GroupNotesMoveXAction (KSRiffer& r, std::vector<RiffNotePtr> list, int numerator, int denominator, bool)
    : GroupNotesActionBase (std::move (list)), riffer (&r)
{
    // Scales begin and end about tick 0, so the gaps between notes stretch along with the notes:
    // at 3/2, 100 to 200 becomes 150 to 300. A denominator below 1 counts as 1.
    const float den = (float) std::max (1, denominator);
    for (const auto& n : notes)
    {
        oldTimes.push_back ({ n->begin, n->end });
        newTimes.push_back ({ (int) ((float) (n->begin * numerator) / den), (int) ((float) (n->end * numerator) / den) });
    }
    computeRange();
}

// Must run once both time lists are filled. It takes the outermost edges over old and new times,
// so undo and redo are covered by the same range.
void GroupNotesMoveXAction::computeRange()
{
    if (notes.empty())
        return;
    int start = oldTimes.front().first, end = oldTimes.front().second;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        start = std::min ({ start, oldTimes[i].first, newTimes[i].first });
        end = std::max ({ end, oldTimes[i].second, newTimes[i].second });
    }
    affectedRange = { start, std::max (start, end) };
}

void GroupNotesMoveXAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    const auto& times = isUndo ? oldTimes : newTimes;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        riff.setNoteBegin (notes[i], times[i].first);
        riff.setNoteEnd (notes[i], times[i].second);
        rebuild (*riffer, notes[i]);
    }
    // Once after the loop is enough, as the lane is only marked here.
    riff.velocityLane.markNeedsSort();
    riffer->notifyElementTypesChanged (elementTypes);
}

juce::UndoableAction* GroupNotesMoveXAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupNotesMoveXAction> (*this, next);
    if (n == nullptr || ! holdsSameNotes (*n))
        return nullptr;
    auto* merged = new GroupNotesMoveXAction (*n);
    merged->oldTimes = oldTimes;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

//==============================================================================
namespace NoteMoveSteps
{
    // Puts a note at its target row, string, fret and times, touching only the
    // tracks that change.
    void place (KSRiff& riff, const RiffNotePtr& n, int row, int string, int fret, TickPair t)
    {
        // All three comparisons are made up front, because the steps below overwrite the fields
        // they read.
        const bool sameRow = row == n->pitchRow;
        const bool sameString = string == n->stringIndex;
        const bool beginChanged = t.first != n->begin;
        // The note stays in both tracks, so fret and times are edited in place, and only where
        // they differ.
        if (sameRow && sameString)
        {
            const int f = n->propertyValue (NoteProperty::fret);
            if (f != fret)
            {
                riff.editNote (n, [&] (KSRiffNote& x) { x.propertyRef (NoteProperty::fret) = fret; });
            }
            if (t.first != n->begin || t.second != n->end)
            {
                riff.editNote (n, [&] (KSRiffNote& x) { x.end = t.second; });
                riff.setNoteBegin (n, t.first);
            }
        }
        else if (sameRow)
        {
            riff.removeNoteFromTrack (n, false);
            // Still in its pitch row, where the generator reads it.
            riff.editNote (n, [&] (KSRiffNote&) { setPlace (n, row, string, fret, t); });
            riff.insertNoteIntoTrack (n, false);
            // The note stayed in its pitch row while its begin changed, so that track has to be
            // sorted again. The string track got it by a fresh insert.
            if (beginChanged)
                riff.sortTrack (row);
        }
        else if (sameString)
        {
            riff.removeNoteFromTrack (n, true);
            // Still in its string track, where the generator reads it.
            riff.editNote (n, [&] (KSRiffNote&) { setPlace (n, row, string, fret, t); });
            riff.insertNoteIntoTrack (n, true);
            // The same for the string track, which kept the note while its begin changed.
            if (beginChanged)
                riff.sortTrack (RiffLimits::firstStringTrack + string);
        }
        else
        {
            // With row and string both new, the note leaves its tracks altogether, so setPlace can
            // write to it without editNote.
            riff.removeNote (n);
            setPlace (n, row, string, fret, t);
            riff.addNote (n);
            riff.velocityLane.insertElement (n.get());
        }
    }
}

GroupPitchNotesMoveAction::GroupPitchNotesMoveAction (KSRiffer& r, std::vector<RiffNotePtr> list, std::vector<int32_t> strings,
                                                      int rowDelta, int timeShift)
    : GroupNotesActionBase (std::move (list)), riffer (&r), newStrings (std::move (strings)), timeDelta (timeShift)
{
    // Missing strings are filled with -1, which asks the loop below to choose one.
    newStrings.resize (notes.size(), -1);
    int A = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        A = std::max (A, (int) n->end);
        oldTimes.push_back ({ n->begin, n->end });
        newTimes.push_back ({ n->begin + timeDelta, n->end + timeDelta });
        oldPitchRows.push_back (n->pitchRow);
        if (n->isToneNote())
        {
            const int row = juce::jlimit (0, RiffLimits::numPitchRows - 1, n->pitchRow + rowDelta);
            const int ownFret = n->propertyValue (NoteProperty::fret);
            oldStrings.push_back (n->stringIndex);
            oldFrets.push_back (ownFret);
            int s = newStrings[i];
            int row2 = row, fret = 0;
            if (n->propertyValue (NoteProperty::articulation) == 2)
            {
                // For articulation 2 the fret field holds the row itself, and the string comes
                // from the row table, not from the caller's list.
                s = r.isPlayable (0, row, true) ? harmonicStringsForRow (row).first : 0;
                fret = row;
            }
            else
            {
                // A string the caller gave is used as it is; only an invalid index leads to a
                // search.
                if (s < 0 || s >= RiffLimits::numStrings)
                    s = chooseStringForPitch (r, *n, row + RiffLimits::lowestPitch).second;
                if (s < 0)
                {
                    // Nothing plays the new row: row, string and fret stay.
                    s = n->stringIndex;
                    // Only the placement is held back: the new times were stored above, so the
                    // note still takes part in the time shift.
                    row2 = n->pitchRow;
                    fret = ownFret;
                }
                else
                {
                    fret = row + RiffLimits::lowestPitch - openPitchOf (r, s);
                }
            }
            // The resolved string replaces the request, so apply and redo need no further search.
            newStrings[i] = s;
            newPitchRows.push_back (row2);
            newFrets.push_back (fret);
            affectedRows.insert (row2);
            affectedRows.insert (n->pitchRow);
        }
        else
        {
            // Other notes keep their row and only move in time. The -1 entries keep the lists
            // parallel to notes.
            newPitchRows.push_back (n->pitchRow);
            affectedRows.insert (n->pitchRow);
            oldStrings.push_back (-1);
            oldFrets.push_back (-1);
            newFrets.push_back (-1);
            newStrings[i] = -1;
        }
    }
    if (! notes.empty())
    {
        // The first note's begin stands for the earliest, so the list has to start with that note.
        // Notes at 100 to 200 and 150 to 400 give 50 to 400 when shifted by -50, and 100 to 450
        // when shifted by +50.
        const int v = notes.front()->begin;
        affectedRange = timeDelta <= 0 ? RiffTickRange { v + timeDelta, std::max (A, v + timeDelta) }
                                       : RiffTickRange { v, std::max (v, A + timeDelta) };
    }
}

void GroupPitchNotesMoveAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const auto t = (isUndo ? oldTimes : newTimes)[i];
        if (n->isToneNote())
            NoteMoveSteps::place (riff, n, (isUndo ? oldPitchRows : newPitchRows)[i], (isUndo ? oldStrings : newStrings)[i],
                                  (isUndo ? oldFrets : newFrets)[i], t);
        else if (t.first != n->begin || t.second != n->end)
        {
            riff.editNote (n, [&] (KSRiffNote& x) { x.end = t.second; });
            riff.setNoteBegin (n, t.first);
        }
        rebuild (*riffer, n);
    }
    if (timeDelta != 0)
        riff.velocityLane.markNeedsSort();
    riffer->notifyElementTypesChanged (elementTypes);
    // Runs after the last note is placed, since overlaps depend on the other notes in the row. The
    // set holds the rows left as well as those entered.
    for (const int row : affectedRows)
        if (row >= 0 && row < RiffLimits::numTracks)
            riff.getTrack (row).rebuildOverlapRanges();
}

juce::UndoableAction* GroupPitchNotesMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupPitchNotesMoveAction> (*this, next);
    if (n == nullptr || ! holdsSameNotes (*n))
        return nullptr;
    auto* merged = new GroupPitchNotesMoveAction (*n);
    merged->oldTimes = oldTimes;
    merged->oldPitchRows = oldPitchRows;
    merged->oldFrets = oldFrets;
    merged->oldStrings = oldStrings;
    // Going from row 10 to 12 and then to 15, the merged action moves 10 to 15 directly, but row
    // 10 is known only to the first step and has to be added.
    merged->affectedRows.insert (affectedRows.begin(), affectedRows.end());
    merged->uniteRangeWith (affectedRange);
    return merged;
}

//==============================================================================
GroupStringNotesMoveAction::GroupStringNotesMoveAction (KSRiffer& r, std::vector<RiffNotePtr> list, int stringDelta, int timeShift)
    : GroupNotesActionBase (std::move (list)), riffer (&r), timeDelta (timeShift)
{
    int A = 0;
    for (const auto& n : notes)
    {
        A = std::max (A, (int) n->end);
        oldTimes.push_back ({ n->begin, n->end });
        newTimes.push_back ({ n->begin + timeDelta, n->end + timeDelta });
        // Notes that cannot change string are stored with -1 and take part in the time shift only.
        // Articulation 2 is excluded because its strings are tied to the row.
        const bool movable = n->isToneNote() && n->propertyValue (NoteProperty::articulation) != 2
                             && n->stringIndex >= 0 && n->stringIndex < RiffLimits::numStrings;
        if (! movable)
        {
            newStrings.push_back (-1);
            oldStrings.push_back (-1);
            newFrets.push_back (-1);
            oldFrets.push_back (-1);
            continue;
        }
        const int s = n->stringIndex, f = n->propertyValue (NoteProperty::fret);
        // The target stops at the outermost string, so notes of a group can end up on the same
        // one.
        const int s2 = juce::jlimit (0, RiffLimits::numStrings - 1, s + stringDelta);
        newStrings.push_back (s2);
        oldStrings.push_back (s);
        oldFrets.push_back (f);
        // Keeps the pitch if the new string can play it, otherwise the pitch class.
        newFrets.push_back (fretOnString (r, s, f, s2));
    }
    if (! notes.empty())
    {
        const int v = notes.front()->begin;
        // Relies on the first note having the earliest begin; A is the latest end among the notes.
        affectedRange = timeDelta < 1 ? RiffTickRange { v + timeDelta, std::max (A, v + timeDelta) }
                                      : RiffTickRange { v, std::max (v, A + timeDelta) };
    }
}

void GroupStringNotesMoveAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const auto t = (isUndo ? oldTimes : newTimes)[i];
        const int s = (isUndo ? oldStrings : newStrings)[i];
        if (s < 0)
        {
            if (t.first != n->begin || t.second != n->end)
            {
                riff.editNote (n, [&] (KSRiffNote& x) { x.end = t.second; });
                riff.setNoteBegin (n, t.first);
            }
        }
        else
        {
            const int f = (isUndo ? oldFrets : newFrets)[i];
            // No row is stored: it is derived from string and fret, for undo as well, because the
            // pitch can change by octaves when the string does.
            NoteMoveSteps::place (riff, n, openPitchOf (*riffer, s) + f - RiffLimits::lowestPitch, s, f, t);
        }
        rebuild (*riffer, n);
    }
    if (timeDelta != 0)
        riff.velocityLane.markNeedsSort();
    riffer->notifyElementTypesChanged (elementTypes);
}

juce::UndoableAction* GroupStringNotesMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupStringNotesMoveAction> (*this, next);
    if (n == nullptr || ! holdsSameNotes (*n))
        return nullptr;
    auto* merged = new GroupStringNotesMoveAction (*n);
    merged->oldTimes = oldTimes;
    merged->oldStrings = oldStrings;
    merged->oldFrets = oldFrets;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

//==============================================================================
GroupStringNotesForceChangeStringAndFret::GroupStringNotesForceChangeStringAndFret (KSRiffer& r, std::vector<RiffNotePtr> list,
                                                                                    const std::vector<int32_t>& strings,
                                                                                    const std::vector<int32_t>& frets, bool harmonicsOnly)
    : GroupNotesActionBase (std::move (list)), riffer (&r)
{
    // Reads a list that may be shorter than the notes: one value serves every note, a longer list
    // goes by index, and what is missing gives -1. For three notes, {2} gives 2, 2, 2 and {2, 3}
    // gives 2, 3, -1.
    const auto entry = [] (const std::vector<int32_t>& v, size_t j) { return v.empty() ? -1 : (v.size() == 1 ? v[0] : (j < v.size() ? v[j] : -1)); };
    int A = 0;
    for (size_t j = 0; j < notes.size(); ++j)
    {
        const auto& n = notes[j];
        A = std::max (A, (int) n->end);
        const int s = entry (strings, j);
        const int articulation = n->propertyValue (NoteProperty::articulation);
        bool leave = ! n->isToneNote() || (harmonicsOnly && articulation != 2) || s < 0 || s >= RiffLimits::numStrings;
        if (! leave && articulation == 2)
        {
            const auto [first, second] = harmonicStringsForRow (n->pitchRow);
            // A note with articulation 2 accepts only the strings listed for its row. A missing
            // second string is -1 and cannot match, because s is at least 0 here.
            leave = s != first && s != second;
        }
        if (leave)
        {
            // The -1 marks a note that apply skips, in both directions.
            newStrings.push_back (-1);
            oldStrings.push_back (-1);
            newFrets.push_back (-1);
            oldFrets.push_back (-1);
            continue;
        }
        const int ownFret = n->propertyValue (NoteProperty::fret);
        const int f = entry (frets, j);
        newStrings.push_back (s);
        oldStrings.push_back (n->stringIndex);
        oldFrets.push_back (ownFret);
        // A negative fret means that the note keeps its own.
        newFrets.push_back (f < 0 ? ownFret : f);
    }
    // Times do not change, so the range is simply the span from the first note's begin to the
    // latest end.
    if (! notes.empty())
        affectedRange = RiffTickRange::make (notes.front()->begin, A);
}

void GroupStringNotesForceChangeStringAndFret::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const int s = (isUndo ? oldStrings : newStrings)[i];
        const int f = (isUndo ? oldFrets : newFrets)[i];
        // Skips notes marked -1 and those already in place, which saves a rebuild.
        if (s < 0 || (s == n->stringIndex && f == n->propertyValue (NoteProperty::fret)))
            continue;
        // Has to be read before the edit overwrites the string index, as it decides on the
        // re-insert too.
        const bool stringChanges = s != n->stringIndex;
        // Only the string track changes hands. The pitch row is left as it is, whatever string and
        // fret are set.
        if (stringChanges)
            riff.removeNoteFromTrack (n, false);
        // Still in its pitch row (and, on the same string, its string track),
        // where the generator reads it.
        riff.editNote (n, [&] (KSRiffNote& x) {
            if (auto* t = tone (n))
                t->fret = f;
            x.stringIndex = (int16_t) s;
        });
        if (stringChanges)
            riff.insertNoteIntoTrack (n, false);
        rebuild (*riffer, n);
    }
    riffer->notifyElementTypesChanged (elementTypes);
}

juce::UndoableAction* GroupStringNotesForceChangeStringAndFret::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupStringNotesForceChangeStringAndFret> (*this, next);
    if (n == nullptr || ! holdsSameNotes (*n))
        return nullptr;
    auto* merged = new GroupStringNotesForceChangeStringAndFret (*n);
    // Per note: a step that left the note alone (-1) takes the other step's
    // entries, so the merged action still undoes and redoes every change.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // This step did not touch the note, so the later step's entries already hold its full
        // change.
        if (oldStrings[i] < 0)
            continue;
        merged->oldStrings[i] = oldStrings[i];
        merged->oldFrets[i] = oldFrets[i];
        // With string 1 to 2 in the first step and -1 in the second, the merged entry becomes 1 to
        // 2. With 1 to 2 and then 2 to 3, only the old side is replaced, giving 1 to 3.
        if (merged->newStrings[i] < 0)
        {
            merged->newStrings[i] = newStrings[i];
            merged->newFrets[i] = newFrets[i];
        }
    }
    return merged;
}
