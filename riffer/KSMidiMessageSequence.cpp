/*
 * Keeps controller lanes and three kinds of notes as separate event lists, each with a cursor, and
 * plays, range-scans or exports them. Writers park new lists in pending slots under a spin lock;
 * the audio thread swaps them in with applyPendingEvents and leaves the old ones behind for
 * another thread to free. Playback then works on the swapped-in lists: a seek or rewind sets the
 * cursors, and emitEventsUpTo delivers and advances them. An export copies the newest lists in
 * short locked steps and starts again when the generation counter shows that a list changed in
 * between.
 */
#include "riffer/KSMidiMessageSequence.h"

#include <algorithm>
#include <limits>

namespace SequenceDetail
{
    // A value with bit 7 set becomes full velocity instead of wrapping to a low one: 200 gives
    // 127, while 100 passes unchanged.
    int velocityByte (int v) noexcept { return (v & 0x80) != 0 ? 127 : v; }

    using SequenceSearch::eventTick;
    using SequenceSearch::holderTick;

    // Places a cursor by searching on time stamps, so the list has to be in ascending tick order.
    // The result stays a valid index: with 5 events and a tick beyond them all it is 4, not 5, so
    // the last event is still ahead of the cursor. An empty list or a tick of 0 or less gives 0.
    template <typename List>
    int seekCursor (const List& list, int tick, double (*tickOf) (const typename List::value_type&))
    {
        if (tick <= 0 || list.empty())
            return 0;
        const int i = SequenceSearch::firstAtOrAfter (list, (double) tick, tickOf);
        return i < (int) list.size() ? i : (int) list.size() - 1;
    }

    // True for a note-off whose note-on lies before the start of the run. With a note from 0 to
    // 480 and a run starting at 240, the note-on was not played in this run, so its note-off is
    // held back; a note starting exactly at 240 keeps its note-off. A note-on with velocity 0
    // counts as a note-off, and a note-off without a partner is let through.
    bool isSuppressedNoteOff (const NoteEventHolder& h, double runStartTick) noexcept
    {
        const auto* raw = h.message.getRawData();
        if (h.message.getRawDataSize() < 3)
            return false;
        const int nibble = raw[0] >> 4;
        const bool isOff = nibble == 8 || (nibble == 9 && raw[2] == 0);
        return isOff && h.noteOnPartner != nullptr && h.noteOnPartner->message.getTimeStamp() < runStartTick;
    }
}

// The -1 means that the event belongs to no string, the same mark copyEventsStep gives to notes
// other than tone notes.
SequenceEvent SequenceEvent::noteOn (int note, int velocity, double tick)
{
    return { juce::MidiMessage (0x90, note & 0x7F, SequenceDetail::velocityByte (velocity), tick), -1 };
}

SequenceEvent SequenceEvent::noteOff (int note, int velocity, double tick)
{
    return { juce::MidiMessage (0x80, note & 0x7F, SequenceDetail::velocityByte (velocity), tick), -1 };
}

KSMidiMessageSequence::KSMidiMessageSequence()
{
    // Capacity for every lane key, so the audio thread's swaps never allocate.
    controllerTracks.tracks.reserve (maxLaneKeys);
    controllerTracks.laneIds.reserve (maxLaneKeys);
    pendingLaneUpdates.reserve (maxLaneKeys);
    retiredLaneUpdates.reserve (maxLaneKeys);
}

KSMidiMessageSequence::~KSMidiMessageSequence() = default;

// Counts rather than sets a flag, so hand-overs from several callers can overlap. While the count
// is above 0 the audio thread takes nothing, and lists set in between arrive together in one
// block. Every open needs its matching close, or the lists stay pending.
void KSMidiMessageSequence::setHandOverOpen (bool open)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    openHandOvers += open ? 1 : -1;
}

void KSMidiMessageSequence::setPendingNotes (NoteEventList& list, bool& flag, NoteHolderList events)
{
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        std::swap (list.pendingEvents, events);
        flag = true;
        // Makes a stepwise export notice the change: copyEventsStep refuses a generation other
        // than the one it began with.
        ++listGeneration;
    }
    // `events` now holds the previous pending content (a list never taken, or
    // one the audio thread replaced); it is freed here, off the lock.
}

void KSMidiMessageSequence::setPendingToneNotes (NoteHolderList events)
{
    setPendingNotes (toneNotes, toneNotesPending, std::move (events));
}

void KSMidiMessageSequence::setPendingFXNotes (NoteHolderList events)
{
    setPendingNotes (fxNotes, fxNotesPending, std::move (events));
}

void KSMidiMessageSequence::setPendingLegatoNotes (NoteHolderList events)
{
    setPendingNotes (legatoNotes, legatoNotesPending, std::move (events));
}

// Hands the caller the lists to free on its own thread. The replacement vector gets its capacity
// before the lock is taken, because the audio thread adds only as many retired updates as fit
// without allocating.
std::vector<LaneUpdate> KSMidiMessageSequence::takeRetiredLaneUpdates()
{
    std::vector<LaneUpdate> fresh;
    fresh.reserve (maxLaneKeys);
    const RiffSpinLock::ScopedLockType sl (lock);
    std::swap (fresh, retiredLaneUpdates);
    return fresh;
}

// Keeps at most one waiting update per lane: a second call before the audio thread takes the first
// replaces its events. An empty list is a valid update and removes the lane once applied. Returns
// false for an id outside the lane range, with nothing changed.
bool KSMidiMessageSequence::setLaneEvents (int laneId, std::vector<SequenceEvent> events)
{
    if (laneId < firstLaneKey || laneId > toneBuildLaneKey)
        return false;

    // Emptied in the same step that adds to the pending updates, so the
    // audio thread's retired list never holds more than one update per key
    // and never has to drop (and free) one.
    std::vector<LaneUpdate> retired;
    retired.reserve (maxLaneKeys);

    // Declared after `retired`, so it is destroyed first and the lock is released before any list
    // is freed.
    const RiffSpinLock::ScopedLockType sl (lock);
    std::swap (retired, retiredLaneUpdates);
    ++listGeneration;
    for (auto& u : pendingLaneUpdates)
    {
        if (u.laneId == laneId)
        {
            std::swap (u.events, events);
            return true; // the replaced lists are freed with `events` and `retired`, after the lock
        }
    }
    pendingLaneUpdates.push_back ({ laneId, std::move (events) });
    return true;
}

// Frees what the audio thread has left behind. The local lists are declared before the lock, so
// their contents are destroyed after it is released.
void KSMidiMessageSequence::collectGarbage()
{
    auto retired = takeRetiredLaneUpdates();
    NoteHolderList a, b, c;
    const RiffSpinLock::ScopedLockType sl (lock);
    ++listGeneration;
    // With the flag clear, pendingEvents holds a list that has already been played and replaced.
    // With the flag set it is still waiting to be taken and must stay.
    if (! toneNotesPending)
        std::swap (a, toneNotes.pendingEvents);
    if (! fxNotesPending)
        std::swap (b, fxNotes.pendingEvents);
    if (! legatoNotesPending)
        std::swap (c, legatoNotes.pendingEvents);
}

void KSMidiMessageSequence::setTempoMessage (const juce::MidiMessage& m)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    tempoMessage = m;
}

void KSMidiMessageSequence::setTimeSignatureMessage (const juce::MidiMessage& m)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    timeSignatureMessage = m;
}

juce::MidiMessage KSMidiMessageSequence::getTempoMessage() const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    return tempoMessage;
}

juce::MidiMessage KSMidiMessageSequence::getTimeSignatureMessage() const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    return timeSignatureMessage;
}

// Runs with the lock held, from applyPendingEvents. laneIds and tracks are parallel arrays, so
// both are changed at the same index. After the swap `update` carries the old events, which the
// caller passes on to the retired list.
void KSMidiMessageSequence::applyLaneUpdate (LaneUpdate& update)
{
    auto& ids = controllerTracks.laneIds;
    auto& tracks = controllerTracks.tracks;
    const auto it = std::find (ids.begin(), ids.end(), update.laneId);
    if (it != ids.end())
    {
        const auto i = (size_t) (it - ids.begin());
        std::swap (tracks[i].events, update.events);
        if (tracks[i].events.empty())
        {
            // Erasing moves the later tracks down; nothing is freed here.
            tracks.erase (tracks.begin() + (std::ptrdiff_t) i);
            ids.erase (it);
        }
        else if (tracks[i].cursor > (int) tracks[i].events.size())
        {
            // The cursor keeps its index, not its tick, and is only held within the new list;
            // seekToTick is what places it by time.
            tracks[i].cursor = (int) tracks[i].events.size();
        }
        return;
    }
    // Removing a lane that is not there has no effect. The capacity check keeps push_back from
    // reallocating on the audio thread.
    if (update.events.empty() || tracks.size() >= tracks.capacity())
        return;
    tracks.push_back ({ std::move (update.events), 0 });
    ids.push_back (update.laneId);
}

// Returns true when something was taken. Notes and lanes change under one lock, so an export sees
// them either all before or all after the swap.
bool KSMidiMessageSequence::applyPendingEvents()
{
    // Never waits: while another thread holds the lock (an export copying
    // every list) the lists are taken at a later block.
    const RiffSpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked() || openHandOvers > 0)
        return false;
    bool applied = false;

    const auto swapIn = [&applied] (NoteEventList& list, bool& flag)
    {
        if (! flag)
            return;
        flag = false;
        // The replaced list stays in pendingEvents until the generator frees it.
        std::swap (list.events, list.pendingEvents);
        if (list.cursor > (int) list.events.size())
            list.cursor = (int) list.events.size();
        applied = true;
    };
    swapIn (toneNotes, toneNotesPending);
    swapIn (fxNotes, fxNotesPending);
    swapIn (legatoNotes, legatoNotesPending);

    for (auto& update : pendingLaneUpdates)
    {
        applyLaneUpdate (update);
        // At this point the update holds the list that was just replaced; moving it on leaves its
        // memory to be freed by another thread.
        if (retiredLaneUpdates.size() < retiredLaneUpdates.capacity())
            retiredLaneUpdates.push_back (std::move (update));
        applied = true;
    }
    // Only moved-from (empty) updates are destroyed here.
    pendingLaneUpdates.clear();
    // Called while the lock is held and no hand-over is open, so whatever it takes changes in the
    // same step as the lists.
    if (takePendingWithLists())
        applied = true;
    if (applied)
        ++listGeneration;
    return applied;
}

void KSMidiMessageSequence::seekToTick (int tick) noexcept
{
    using namespace SequenceDetail;
    for (auto& t : controllerTracks.tracks)
        t.cursor = seekCursor (t.events, tick, eventTick);
    for (auto* l : { &toneNotes, &fxNotes, &legatoNotes })
        l->cursor = seekCursor (l->events, tick, holderTick);
}

void KSMidiMessageSequence::rewindCursors() noexcept
{
    for (auto& t : controllerTracks.tracks)
        t.cursor = 0;
    toneNotes.cursor = fxNotes.cursor = legatoNotes.cursor = 0;
}

// Looks only at the lists being played; content still pending does not count.
bool KSMidiMessageSequence::isEmpty() const noexcept
{
    return controllerTracks.tracks.empty() && toneNotes.events.empty() && fxNotes.events.empty()
           && legatoNotes.events.empty();
}

// Splits the status byte: 0x93 becomes status 0x90 and channel 3. The length is 3 even for shorter
// messages, whose missing data bytes are set to 0.
KSEngineEvent KSMidiMessageSequence::toEngineEvent (const juce::MidiMessage& m, int sampleOffset) noexcept
{
    KSEngineEvent e;
    const auto* raw = m.getRawData();
    const int size = m.getRawDataSize();
    e.length = 3;
    e.status = (uint8_t) (size > 0 ? raw[0] & 0xF0 : 0);
    e.channel = (uint8_t) (size > 0 ? raw[0] & 0x0F : 0);
    e.data1 = size > 1 ? raw[1] : 0;
    e.data2 = size > 2 ? raw[2] : 0;
    e.sampleOffset = sampleOffset;
    e.valid = 1;
    e.stamp = -1;
    e.source = KSEngineEvent::fromPlayer;
    return e;
}

// Delivers everything up to and including `tick`, one list after another: lanes first, then tone,
// FX and legato notes. A controller therefore goes out before a note of the same tick, but events
// within one call are not merged by time. With events at 0, 120 and 240, a call for 120 delivers
// two and leaves the cursor at 2.
void KSMidiMessageSequence::emitEventsUpTo (KSSequenceEventTarget& target, double tick, double runStartTick)
{
    for (auto& t : controllerTracks.tracks)
    {
        while (t.cursor < (int) t.events.size() && t.events[(size_t) t.cursor].message.getTimeStamp() <= tick)
        {
            const auto& m = t.events[(size_t) t.cursor++].message;
            target.deliver (toEngineEvent (m, target.currentSampleOffset()));
        }
    }
    for (auto* l : { &toneNotes, &fxNotes, &legatoNotes })
    {
        while (l->cursor < (int) l->events.size() && l->events[(size_t) l->cursor]->message.getTimeStamp() <= tick)
        {
            // The cursor moves on even when the event is held back, so a suppressed note-off does
            // not block the ones behind it.
            const auto& h = *l->events[(size_t) l->cursor++];
            if (! SequenceDetail::isSuppressedNoteOff (h, runStartTick))
                target.deliver (toEngineEvent (h.message, target.currentSampleOffset()));
        }
    }
}

// Reads the half-open range from `from` up to but not including `to`, so adjoining ranges do not
// repeat an event. The cursors are not moved, and each scan stops at the first event outside the
// range, even one before `from`; they must already stand at the first event in range.
void KSMidiMessageSequence::collectEventsInRange (juce::MidiBuffer& buffer, double from, double to, double quartersPerSample) const
{
    // Guards the division below; written as a negation so that NaN is refused too.
    if (! (quartersPerSample > 0.0))
        return;

    // Converts ticks to samples at 480 ticks per quarter note. At 120 BPM and 48 kHz
    // quartersPerSample is 1/24000, so an event 240 ticks after `from` lands about 12000 samples
    // in.
    const auto position = [&] (double t) { return (int) ((t - from) / 480.0 / quartersPerSample); };

    const auto scanNotes = [&] (const NoteEventList& l)
    {
        for (int c = l.cursor; c < (int) l.events.size(); ++c)
        {
            const auto& m = l.events[(size_t) c]->message;
            const double t = m.getTimeStamp();
            if (t < from || t >= to)
                break;
            buffer.addEvent (m.getRawData(), m.getRawDataSize(), position (t));
        }
    };

    // The scan order matters for events on the same sample, since MidiBuffer places a new event
    // after those already there: tone notes, lanes, legato notes, FX notes.
    scanNotes (toneNotes);
    for (const auto& track : controllerTracks.tracks)
    {
        for (int c = track.cursor; c < (int) track.events.size(); ++c)
        {
            const auto& m = track.events[(size_t) c].message;
            const double t = m.getTimeStamp();
            if (t < from || t >= to)
                break;
            buffer.addEvent (m.getRawData(), m.getRawDataSize(), position (t));
        }
    }
    scanNotes (legatoNotes);
    scanNotes (fxNotes);
}

// Copies at most maxEvents and leaves `source` and `position` where the next call has to continue.
// Those are bare indices into the lists, so they mean nothing after a list change; the call then
// returns false and the caller must begin again. True with fewer events than asked for means that
// the sources are used up.
bool KSMidiMessageSequence::copyEventsStep (std::vector<SequenceEvent>& out, uint64_t generation, size_t& source,
                                            size_t& position, size_t maxEvents) const
{
    // Sources in order: the lanes the audio thread plays (unless a newer list
    // of the lane waits), the waiting lane lists, then the newest list of each
    // note kind (a list handed over but not yet taken wins over the one it
    // plays). Tone notes keep their string for a per-string channel export.
    const RiffSpinLock::ScopedLockType sl (lock);
    if (generation != listGeneration)
        return false;

    const auto& ids = controllerTracks.laneIds;
    const size_t numTracks = std::min (controllerTracks.tracks.size(), ids.size());
    const size_t numLaneSources = numTracks + pendingLaneUpdates.size();
    const std::pair<const NoteEventList*, bool> lists[] = { { &toneNotes, toneNotesPending },
                                                            { &fxNotes, fxNotesPending },
                                                            { &legatoNotes, legatoNotesPending } };
    size_t copied = 0;
    while (copied < maxEvents && source < numLaneSources + 3)
    {
        if (source < numLaneSources)
        {
            const std::vector<SequenceEvent>* events = nullptr;
            if (source < numTracks)
            {
                const bool replaced = std::any_of (pendingLaneUpdates.begin(), pendingLaneUpdates.end(),
                                                   [&] (const LaneUpdate& u) { return u.laneId == ids[source]; });
                // A lane with a newer list waiting counts as empty here and is passed over, so its
                // events are not exported twice.
                if (! replaced)
                    events = &controllerTracks.tracks[source].events;
            }
            else
            {
                events = &pendingLaneUpdates[source - numTracks].events;
            }
            const size_t size = events != nullptr ? events->size() : 0;
            // The inner minimum keeps the unsigned subtraction from wrapping. With 1000 events,
            // position 900 and room for 256, n is 100 and the remaining 156 come from the next
            // source.
            const size_t n = std::min (maxEvents - copied, size - std::min (position, size));
            if (n > 0)
                out.insert (out.end(), events->begin() + (std::ptrdiff_t) position, events->begin() + (std::ptrdiff_t) (position + n));
            position += n;
            copied += n;
            if (position >= size)
            {
                ++source;
                position = 0;
            }
            continue;
        }
        const auto& [list, pending] = lists[source - numLaneSources];
        const auto& holders = pending ? list->pendingEvents : list->events;
        const size_t end = std::min (holders.size(), position + (maxEvents - copied));
        for (; position < end; ++position, ++copied)
            out.push_back ({ holders[position]->message, list == &toneNotes ? holders[position]->trackIndex : -1 });
        if (position >= holders.size())
        {
            ++source;
            position = 0;
        }
    }
    return true;
}

// Appends to `out` and sorts only what it added. The lock is released between steps, so a long
// export does not keep the audio thread from taking new lists for its whole length.
void KSMidiMessageSequence::collectAllEvents (std::vector<SequenceEvent>& out) const
{
    const auto firstNew = out.size();
    constexpr int maxRestarts = 8;
    for (int attempt = 0;; ++attempt)
    {
        // Drops the partial copy of a failed attempt but keeps what the caller already had.
        out.resize (firstNew);
        uint64_t generation = 0;
        {
            const RiffSpinLock::ScopedLockType sl (lock);
            generation = listGeneration;
        }
        // After a few restarts (lists rebuilt again and again) one step takes all.
        const size_t step = attempt < maxRestarts ? exportCopyStep : std::numeric_limits<size_t>::max();
        size_t source = 0, position = 0;
        bool complete = true;
        for (;;)
        {
            const auto before = out.size();
            if (! copyEventsStep (out, generation, source, position, step))
            {
                complete = false;
                break;
            }
            // When the total is an exact multiple of the step, one further call adds nothing and
            // ends the loop: 200 events in steps of 100 take three calls.
            if (out.size() - before < step)
                break; // the step ran out of sources
        }
        if (complete)
            break;
    }
    if (out.size() == firstNew)
        return;
    // Stable, so events of one tick keep the copy order, with lane events before notes and the
    // order within a list unchanged.
    std::stable_sort (out.begin() + (std::ptrdiff_t) firstNew, out.end(),
                      [] (const SequenceEvent& a, const SequenceEvent& b)
                      { return a.message.getTimeStamp() < b.message.getTimeStamp(); });
}

// Appends the note-off right behind its note-on, whatever their ticks, so the list must be sorted
// by time before it is played. The partner is a plain pointer to the note-on's holder: growing or
// sorting the list moves only the owning pointers and leaves it valid, but the note-on must live
// as long as its note-off.
void KSMidiMessageSequence::addNotePair (NoteHolderList& list, const juce::MidiMessage& on, const juce::MidiMessage& off, int trackIndex)
{
    auto onHolder = std::make_unique<NoteEventHolder>();
    onHolder->message = on;
    onHolder->trackIndex = trackIndex;
    auto* partner = onHolder.get();
    list.push_back (std::move (onHolder));

    auto offHolder = std::make_unique<NoteEventHolder>();
    offHolder->message = off;
    offHolder->trackIndex = trackIndex;
    offHolder->noteOnPartner = partner;
    list.push_back (std::move (offHolder));
}
