/*
 * Keeps the notes of one track in order of begin tick, finds them by binary search, and works out
 * the tick ranges where they overlap. Edits change the list under the write lock, and the lookups
 * take no lock themselves. Several edits build or release notes outside that lock, so a reader
 * waits only for the list change itself. The searches trust the order, so a note whose begin is
 * changed other than through moveBegin can be missed until sort has run. Overlap ranges are cached
 * and computed on request when marked stale, and they can also take in strum blocks that touch the
 * track.
 */
#include "riffer/RiffNoteTrack.h"

#include "riffer/KSRiffStrumBlock.h"

#include <algorithm>
#include <iterator>

namespace TrackSearch
{
    // First note whose begin is >= tick.
    size_t firstFrom (const std::vector<RiffNotePtr>& notes, int tick)
    {
        return (size_t) (std::lower_bound (notes.begin(), notes.end(), tick,
                                           [] (const RiffNotePtr& n, int t) { return n->begin < t; })
                         - notes.begin());
    }

    // First note whose end is > tick (valid on a list sorted by begin only as
    // a search, exactly as the lookups use it).
    size_t firstEndingAfter (const std::vector<RiffNotePtr>& notes, int tick)
    {
        return (size_t) (std::lower_bound (notes.begin(), notes.end(), tick,
                                           [] (const RiffNotePtr& n, int t) { return n->end <= t; })
                         - notes.begin());
    }

    bool isHarmonic (const KSRiffNote& n)
    {
        // The type test must come first, because it is what makes the downcast valid.
        return n.isToneNote() && static_cast<const KSRiffToneNote&> (n).articulation == 2;
    }
}

RiffNoteTrack& RiffNoteTrack::operator= (const RiffNoteTrack& other)
{
    if (&other == this)
        return *this;
    {
        const RiffScopedWriteLock sl (lock);
        // Copies the pointers, not the notes, so both tracks then refer to the same note objects.
        notes = other.notes;
    }
    isStringTrack = other.isStringTrack;
    index = other.index;
    overlapRanges = other.overlapRanges;
    overlapRangesStale = other.overlapRangesStale;
    return *this;
}

RiffNoteTrack& RiffNoteTrack::operator= (RiffNoteTrack&& other)
{
    // Without this test a self-move would end by clearing the track's own overlap ranges.
    if (&other == this)
        return *this;
    {
        const RiffScopedWriteLock sl (lock);
        const RiffScopedWriteLock otherLock (other.lock);
        // The swap hands this track's old notes to the other one, so none is destroyed while the
        // locks are held.
        std::swap (notes, other.notes);
    }
    isStringTrack = other.isStringTrack;
    index = other.index;
    overlapRanges = std::move (other.overlapRanges);
    overlapRangesStale = other.overlapRangesStale;
    other.overlapRanges.clear();
    other.overlapRangesStale = false;
    return *this;
}

// A strict order: notes that tie sort before each other in neither direction. Off a string track,
// equal begins are a tie whatever their pitch rows, and the stable sorts then keep their sequence.
bool RiffNoteTrack::sortsBefore (const KSRiffNote& a, const KSRiffNote& b) const noexcept
{
    if (a.begin != b.begin)
        return a.begin < b.begin;
    return isStringTrack && a.pitchRow < b.pitchRow;
}

// Finds the first note with the same begin, then steps over those that must stay ahead. With
// begins 0, 480, 480 off a string, a new 480 goes to index 1, or to index 3 with SameBegin::last.
// On a string holding rows 3, 5, 7 at that tick, a new row 5 lands before the old 5, or behind it
// with last.
void RiffNoteTrack::add (RiffNotePtr note, SameBegin place)
{
    if (note == nullptr)
        return;
    {
        const RiffScopedWriteLock sl (lock);
        size_t at = TrackSearch::firstFrom (notes, note->begin);
        // On a string, notes that begin together stay ordered by pitch row.
        while (at < notes.size() && notes[at]->begin == note->begin
               && ((isStringTrack && notes[at]->pitchRow < note->pitchRow)
                   || (place == SameBegin::last && ! sortsBefore (*note, *notes[at]))))
            ++at;
        notes.insert (notes.begin() + (std::ptrdiff_t) at, std::move (note));
    }
    rebuildOverlapRanges();
}

void RiffNoteTrack::addAfterSameBegin (std::vector<RiffNotePtr> batch)
{
    // Nulls go first, since the comparison below dereferences both sides.
    batch.erase (std::remove (batch.begin(), batch.end(), nullptr), batch.end());
    if (batch.empty())
        return;
    // Each add places its note after every note that does not sort after it:
    // a stable sort of the batch, merged behind the equal notes already there.
    const auto before = [this] (const RiffNotePtr& a, const RiffNotePtr& b) { return sortsBefore (*a, *b); };
    std::stable_sort (batch.begin(), batch.end(), before);
    {
        const RiffScopedWriteLock sl (lock);
        // Kept as an offset, because the insert may reallocate and invalidate iterators.
        const auto middle = (std::ptrdiff_t) notes.size();
        notes.insert (notes.end(), std::make_move_iterator (batch.begin()), std::make_move_iterator (batch.end()));
        // The merge is stable and prefers the front part on ties: with A at 480 present, a batch
        // of B at 480 and C at 240 gives C, A, B. Both parts must already be sorted.
        std::inplace_merge (notes.begin(), notes.begin() + middle, notes.end(), before);
    }
    rebuildOverlapRanges();
}

void RiffNoteTrack::remove (const RiffNotePtr& note)
{
    const size_t at = find (note.get());
    if (at >= notes.size())
        return;
    // Declared outside the lock's scope, so that if this is the last reference the note is
    // destroyed after the lock is released.
    RiffNotePtr removed;
    {
        const RiffScopedWriteLock sl (lock);
        removed = std::move (notes[at]);
        notes.erase (notes.begin() + (std::ptrdiff_t) at);
    }
    rebuildOverlapRanges();
}

// Expects ascending addresses of the base class, hence the cast before the binary search. The
// notes that stay keep their order, and the result tells whether any note was removed.
bool RiffNoteTrack::removeAll (const std::vector<const KSRiffElementBase*>& sortedNotes)
{
    std::vector<RiffNotePtr> removed;
    {
        const RiffScopedWriteLock sl (lock);
        const auto listed = [&sortedNotes] (const RiffNotePtr& n) {
            return std::binary_search (sortedNotes.begin(), sortedNotes.end(), static_cast<const KSRiffElementBase*> (n.get()));
        };
        const auto keep = std::stable_partition (notes.begin(), notes.end(), [&] (const RiffNotePtr& n) { return ! listed (n); });
        removed.assign (std::make_move_iterator (keep), std::make_move_iterator (notes.end()));
        notes.erase (keep, notes.end());
    }
    if (removed.empty())
        return false;
    rebuildOverlapRanges();
    return true;
}

// Gives the order that calling add for each note in turn would give, in a single merge. Off a
// string a later note goes ahead of an earlier one: A present at 480, then X and Y at 480, gives
// Y, X, A.
void RiffNoteTrack::addEach (const std::vector<RiffNotePtr>& batch)
{
    const auto byBegin = [] (const RiffNotePtr& a, const RiffNotePtr& b) { return a->begin < b->begin; };
    // The merge needs a list sorted by begin; otherwise, or for a single note, plain adds do the
    // work.
    if (batch.size() < 2 || ! std::is_sorted (notes.begin(), notes.end(), byBegin))
    {
        for (const auto& n : batch)
            add (n);
        return;
    }
    std::vector<RiffNotePtr> sorted;
    for (const auto& n : batch)
        if (n != nullptr)
            sorted.push_back (n);
    if (sorted.empty())
        return;
    // Equal begins keep their turn, as one add after the other would meet them.
    std::stable_sort (sorted.begin(), sorted.end(), byBegin);

    std::vector<RiffNotePtr> merged;
    merged.reserve (notes.size() + sorted.size());
    std::vector<RiffNotePtr> group;
    size_t i = 0, j = 0;
    while (i < notes.size() || j < sorted.size())
    {
        // The next begin tick to handle is the lower of the two heads, or the only one left.
        const int b = j >= sorted.size() ? notes[i]->begin
                      : i >= notes.size() ? sorted[j]->begin
                                          : std::min (notes[i]->begin, sorted[j]->begin);
        group.clear();
        // Copies: the generator may be walking the list until the swap below.
        while (i < notes.size() && notes[i]->begin == b)
            group.push_back (notes[i++]);
        for (; j < sorted.size() && sorted[j]->begin == b; ++j)
        {
            // As add: on a string, after the notes of lower pitch rows; otherwise first.
            size_t at = 0;
            while (at < group.size() && isStringTrack && group[at]->pitchRow < sorted[j]->pitchRow)
                ++at;
            group.insert (group.begin() + (std::ptrdiff_t) at, sorted[j]);
        }
        for (auto& n : group)
            merged.push_back (std::move (n));
    }
    {
        const RiffScopedWriteLock sl (lock);
        // Readers are held up only for this swap; the old list is released when the function
        // returns.
        notes.swap (merged);
    }
    rebuildOverlapRanges();
}

void RiffNoteTrack::moveBegin (size_t position, int newBegin)
{
    if (position >= notes.size())
        return;
    {
        const RiffScopedWriteLock sl (lock);
        // Refers to the note itself, not to its slot, so it stays valid while the pointers are
        // swapped.
        auto& moving = *notes[position];
        moving.begin = newBegin;
        size_t p = position;
        // At most one of the two loops moves the note, provided the others are in order. The
        // comparison is strict, so the note stops beside its equals on the side it came from: with
        // 0, 480, 960, moving the first to 480 leaves it at index 0.
        while (p > 0 && sortsBefore (moving, *notes[p - 1]))
        {
            std::swap (notes[p], notes[p - 1]);
            --p;
        }
        while (p + 1 < notes.size() && sortsBefore (*notes[p + 1], moving))
        {
            std::swap (notes[p], notes[p + 1]);
            ++p;
        }
    }
    rebuildOverlapRanges();
}

void RiffNoteTrack::sort()
{
    const RiffScopedWriteLock sl (lock);
    std::stable_sort (notes.begin(), notes.end(), [this] (const RiffNotePtr& a, const RiffNotePtr& b) { return sortsBefore (*a, *b); });
}

void RiffNoteTrack::clear()
{
    // Takes over the notes so that they are released after the lock.
    std::vector<RiffNotePtr> old;
    {
        const RiffScopedWriteLock sl (lock);
        std::swap (old, notes);
    }
    overlapRanges.clear();
    overlapRangesStale = true; // strum blocks on the track may still overlap
}

// Searches by the note's current begin, then compares addresses within the run of equal begins.
// Returns notes.size() for null or when the note is absent.
size_t RiffNoteTrack::find (const KSRiffNote* note) const
{
    if (note == nullptr)
        return notes.size();
    for (size_t i = TrackSearch::firstFrom (notes, note->begin); i < notes.size() && notes[i]->begin == note->begin; ++i)
        if (notes[i].get() == note)
            return i;
    return notes.size();
}

RiffNotePtr RiffNoteTrack::findNoteAt (int tick) const
{
    if (notes.empty() || tick < notes.front()->begin)
        return nullptr;
    size_t i = (size_t) (std::upper_bound (notes.begin(), notes.end(), tick,
                                           [] (int t, const RiffNotePtr& n) { return t < n->begin; })
                         - notes.begin());
    // Walks back from the last note begun by tick, since an earlier long note may still sound
    // after a later one ended: with 0–960 and 240–480, tick 700 gives the first. The end counts as
    // inside, so tick 480 gives the second.
    while (i > 0)
    {
        --i;
        if (notes[i]->begin <= tick && notes[i]->end >= tick)
            return notes[i];
    }
    return nullptr;
}

RiffNotePtr RiffNoteTrack::findNoteWithBegin (int tick) const
{
    const size_t i = TrackSearch::firstFrom (notes, tick);
    return (i < notes.size() && notes[i]->begin == tick) ? notes[i] : nullptr;
}

// The result is notes.size() or a note at or after tick that is not skipped. With skip, it depends
// on which positions the halving probes, so another search method could return a different note.
size_t RiffNoteTrack::findNotesFromIndex (int tick, bool skip, const KSRiffNote* excluded) const
{
    const auto pred = [&] (const RiffNotePtr& n)
    {
        if (n->begin < tick)
            return true;
        return skip && (TrackSearch::isHarmonic (*n) || n.get() == excluded);
    };
    // A lower bound with this predicate, which need not be monotone when skipping.
    size_t lo = 0, count = notes.size();
    while (count > 0)
    {
        const size_t step = count / 2;
        if (pred (notes[lo + step]))
        {
            lo += step + 1;
            count -= step + 1;
        }
        else
        {
            count = step;
        }
    }
    return lo;
}

RiffNotePtr RiffNoteTrack::findNotesFrom (int tick, bool skip, const KSRiffNote* excluded) const
{
    const size_t i = findNotesFromIndex (tick, skip, excluded);
    return i < notes.size() ? notes[i] : nullptr;
}

RiffNotePtr RiffNoteTrack::findNoteBefore (int tick, bool skip, const KSRiffNote* excluded) const
{
    size_t i = findNotesFromIndex (tick, skip, excluded);
    while (i > 0)
    {
        --i;
        const auto& n = notes[i];
        // The begin is tested again because, with skip, the index may lie beyond notes that begin
        // at or after tick.
        if (n->begin < tick && (! skip || (! TrackSearch::isHarmonic (*n) && n.get() != excluded)))
            return n;
    }
    return nullptr;
}

// Both limits are exclusive: a note 0–480 does not count from 480, nor does one that begins at
// `to`.
bool RiffNoteTrack::hasNoteBetween (int from, int to) const
{
    const size_t i = TrackSearch::firstEndingAfter (notes, from);
    return i < notes.size() && notes[i]->begin < to;
}

int RiffNoteTrack::getMaxEnd() const
{
    // Order by begin says nothing about ends, so every note is looked at; an empty track gives 0.
    int maxEnd = 0;
    for (const auto& n : notes)
        maxEnd = std::max (maxEnd, (int) n->end);
    return maxEnd;
}

// Although const, this may rewrite the cache, and it does so without a lock.
const juce::SparseSet<int>& RiffNoteTrack::getOverlapRanges() const
{
    if (overlapRangesStale)
        computeOverlapRanges();
    return overlapRanges;
}

void RiffNoteTrack::computeOverlapRanges() const
{
    // Reset before the early return, so an empty track also counts as computed.
    overlapRangesStale = false;
    ++overlapRebuilds;
    overlapRanges.clear();

    const bool usesStrums = index != RiffLimits::legatoTrack && index != RiffLimits::fxTrack && strumBlockSource != nullptr;
    const StrumBlockList* blocks = usesStrums ? &strumBlockSource() : nullptr;
    if (notes.empty() && (blocks == nullptr || blocks->empty()))
        return;

    struct Interval
    {
        int begin, end;
    };
    std::vector<Interval> intervals;
    intervals.reserve (notes.size());
    for (const auto& n : notes)
        intervals.push_back ({ n->begin, std::max (n->begin, n->end) });

    if (blocks != nullptr && ! blocks->empty())
    {
        for (const auto& block : *blocks)
        {
            for (const auto& n : block->getNotes())
            {
                const bool belongs = isStringTrack ? n->stringIndex + RiffLimits::firstStringTrack == index : n->pitchRow == index;
                if (belongs)
                {
                    intervals.push_back ({ n->begin, std::max (n->begin, n->end) });
                    // One matching note is enough: a block adds at most one interval to a track.
                    break;
                }
            }
        }
        // The scan below relies on begin order, which the appended block intervals may break.
        std::stable_sort (intervals.begin(), intervals.end(), [] (const Interval& a, const Interval& b) { return a.begin < b.begin; });
    }

    for (size_t k = 0; k < intervals.size(); ++k)
    {
        const auto& a = intervals[k];
        for (size_t i = k + 1; i < intervals.size() && intervals[i].begin < a.end && a.begin < intervals[i].end; ++i)
        {
            const auto& b = intervals[i];
            // b begins no earlier than a, so the overlap runs from b's begin to the earlier end:
            // 0–480 and 240–720 give 240–480. A b of zero length gives an empty range, which is
            // dropped.
            const juce::Range<int> overlap (b.begin, std::max (b.begin, std::min (b.end, a.end)));
            if (! overlap.isEmpty())
                overlapRanges.addRange (overlap);
        }
    }
}
