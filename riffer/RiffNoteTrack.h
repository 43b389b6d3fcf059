#pragma once

#include "riffer/RiffLocks.h"
#include "riffer/KSRiffNote.h"

#include <functional>
#include <memory>
#include <vector>

class KSRiffStrumBlock;

using RiffNotePtr = std::shared_ptr<KSRiffNote>;
using StrumBlockList = std::vector<std::shared_ptr<KSRiffStrumBlock>>;

// One of the riff's 59 note lists: kept sorted by begin (string tracks: then
// by pitch row), with the tick ranges in which its notes overlap.
//
// The message thread changes the list under the write lock; the generator
// thread walks it between beginRead and endRead. The overlap ranges are for
// the message thread only; they are rebuilt when next asked for, not on every
// change, so loading, importing or pasting n notes costs O(n), not O(n^2).
class RiffNoteTrack
{
public:
    RiffNoteTrack() = default;
    RiffNoteTrack (const RiffNoteTrack&) = delete;
    RiffNoteTrack& operator= (const RiffNoteTrack& other);
    RiffNoteTrack& operator= (RiffNoteTrack&& other);

    void setIndex (int i) noexcept { index = i; }
    void markAsStringTrack() noexcept { isStringTrack = true; }
    void setStrumBlockSource (std::function<const StrumBlockList&()> source) { strumBlockSource = std::move (source); }

    void add (RiffNotePtr note, SameBegin place = SameBegin::first);
    // Adds the notes as add (note, SameBegin::last) would, one after the other,
    // in one merge: a file listing its notes in any order loads in n log n.
    void addAfterSameBegin (std::vector<RiffNotePtr> batch);
    void remove (const RiffNotePtr& note);
    // Removes every note listed in `sortedNotes` (ascending addresses) in one
    // pass; true when one was there. The same as remove for each of them.
    bool removeAll (const std::vector<const KSRiffElementBase*>& sortedNotes);
    // add (note) for each note in turn, in one merge: only the notes that
    // begin together are placed one by one.
    void addEach (const std::vector<RiffNotePtr>& batch);
    void moveBegin (size_t position, int newBegin);
    void sort();
    void clear();

    // Position of the identical note, or size() when absent.
    size_t find (const KSRiffNote* note) const;
    RiffNotePtr findNoteAt (int tick) const;
    RiffNotePtr findNoteWithBegin (int tick) const;
    size_t findNotesFromIndex (int tick, bool skip, const KSRiffNote* excluded) const;
    RiffNotePtr findNotesFrom (int tick, bool skip, const KSRiffNote* excluded) const;
    RiffNotePtr findNoteBefore (int tick, bool skip, const KSRiffNote* excluded) const;
    bool hasNoteBetween (int from, int to) const;
    int getMaxEnd() const;
    bool isEmpty() const noexcept { return notes.empty(); }

    void beginRead() const { lock.enterRead(); }
    void endRead() const { lock.exitRead(); }

    // Marks the ranges for a rebuild (after a note or a strum block changed).
    void rebuildOverlapRanges() noexcept { overlapRangesStale = true; }
    // The tick ranges in which notes (and strum blocks) overlap. Message thread.
    const juce::SparseSet<int>& getOverlapRanges() const;
    // How often the ranges were computed since the track was made.
    int getOverlapRebuildCount() const noexcept { return overlapRebuilds; }

    std::vector<RiffNotePtr> notes;
    mutable RiffReadWriteLock lock;
    bool isStringTrack = false;
    int index = 0;
    std::function<const StrumBlockList&()> strumBlockSource;

private:
    void computeOverlapRanges() const;

    mutable juce::SparseSet<int> overlapRanges;
    mutable bool overlapRangesStale = false;
    mutable int overlapRebuilds = 0;

    bool sortsBefore (const KSRiffNote& a, const KSRiffNote& b) const noexcept;
};
