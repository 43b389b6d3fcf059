#pragma once

#include "engine/KSChord.h"
#include "riffer/ChordBlock.h"
#include "riffer/KSRiffStrumBlock.h"
#include "riffer/MidiController.h"
#include "riffer/RiffNoteTrack.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class KSRifferBase;
class KSRiffToneNote;

using ChordBlockList = std::vector<std::shared_ptr<ChordBlock>>;

// The riff document: header, 59 note tracks (51 pitch rows, legato, FX and six
// string tracks), 129 controller lanes and the velocity lane, chord blocks,
// strum blocks and the key chord.
//
// Changed on the message thread; the generator thread reads the tracks under
// their read locks, the lanes under theirs and the strum-block list under
// strumBlockLock. Every writer of those lists takes the matching write lock.
// Whole-document operations are serialised by the riffer's document mutex.
class KSRiff
{
public:
    KSRiff();
    KSRiff (const KSRiff& other);
    KSRiff (KSRiff&& other);
    KSRiff& operator= (const KSRiff& other) { copyStateFrom (other); return *this; }
    KSRiff& operator= (KSRiff&& other) { takeStateFrom (other); return *this; }

    void initNewRiff();
    void copyStateFrom (const KSRiff& other);
    void takeStateFrom (KSRiff& other);
    void clear();
    void resetControllerLanes();

    //==============================================================================
    // Header
    void setKey (int key);
    void updateKeyChord();
    int getKey() const noexcept { return key; }
    int getKeyRoot() const noexcept { return ((key % 12) + 12) % 12; }
    const KSChord& getKeyChord() const noexcept { return keyChord; }
    bool isMajorKey (int k = -1) const noexcept { return (k >= 0 ? k : key) / 12 == 0; }
    void setMeasures (int n);
    void setSaved (bool isSaved, bool recordMeasures);
    int getContentMeasures() const;
    juce::String getTimeSignatureText() const;
    // Refused (false, header unchanged) unless valid: numerator >= 1, denominator a power of two >= 2.
    bool setTimeSignature (int numerator, int denominator);
    // Limited to the riff tempo range; a value that is not a number gives 120.
    void setTempo (float bpm) { tempo = RiffLimits::limitTempo (bpm); }
    // Indices outside 0..13 give the default "1/16".
    void setQuantize (int index);
    int getTicksPerMeasure() const noexcept { return timeSigNumerator * ticksPerBeatFor (timeSigDenominator); }

    //==============================================================================
    // Controller lanes
    MidiController* getController (int id);
    // "Velocity" for -1, the controller-lane title for 0..128, "" otherwise.
    static juce::String getControllerLaneTitle (int id);
    const MidiController* getController (int id) const;
    int getLaneControllerId (int slot) const noexcept { return (slot >= 0 && slot < 5) ? laneControllerId[(size_t) slot] : 0; }
    bool isVelocityLaneVisible() const noexcept;

    //==============================================================================
    // Chord blocks
    std::shared_ptr<ChordBlock> findFirstChordBlockFrom (int tick) const;
    std::shared_ptr<ChordBlock> findChordBlockBefore (int tick) const;
    std::shared_ptr<ChordBlock> findChordBlockAt (int tick) const;
    ChordBlockList selectChordBlocks (RiffTickRange range) const;
    KSChord getChordAt (const KSRiffStrumBlock& block) const;
    void addChordBlock (std::shared_ptr<ChordBlock> block);
    void removeChordBlock (const std::shared_ptr<ChordBlock>& block);
    void sortChordBlocks();

    //==============================================================================
    // Strum blocks
    const StrumBlockList& getStrumBlocks() const noexcept { return strumBlocks; }
    bool hasStrumBlockInRange (RiffTickRange range) const;
    StrumBlockList getStrumBlocksInRange (RiffTickRange range) const;
    std::shared_ptr<KSRiffStrumBlock> findStrumBlockIf (const std::function<bool (const std::shared_ptr<KSRiffStrumBlock>&)>& predicate) const;
    std::shared_ptr<KSRiffStrumBlock> findStrumBlockAt (int tick, int pitchRow) const;
    void addStrumBlock (std::shared_ptr<KSRiffStrumBlock> block, SameBegin place = SameBegin::first);
    void removeStrumBlock (const std::shared_ptr<KSRiffStrumBlock>& block);
    void sortStrumBlocks();

    //==============================================================================
    // Tracks
    RiffNoteTrack& getTrack (int index) { return tracks[(size_t) juce::jlimit (0, RiffLimits::numTracks - 1, index)]; }
    const RiffNoteTrack& getTrack (int index) const { return tracks[(size_t) juce::jlimit (0, RiffLimits::numTracks - 1, index)]; }
    bool isTrackEmpty (int index) const { return getTrack (index).isEmpty(); }
    void sortTrack (int index) { getTrack (index).sort(); }
    RiffNotePtr findNoteInTrack (int index, int tick) const { return getTrack (index).findNoteAt (tick); }
    std::vector<RiffNotePtr> collectAllNotes() const;
    void rebuildAllNoteMidi (KSRifferBase& riffer);
    void rebuildStringNotes (int string, RiffTickRange range);
    void rebuildAllStrings (RiffTickRange range);
    void retuneString (KSRifferBase& riffer, int string);
    void forEachElementInRange (const RiffNoteTrack& track, const std::function<void (const RiffNotePtr&)>& visitor,
                                RiffTickRange range, bool byEnd) const;
    static void forEachNote (const std::vector<RiffNotePtr>& list, const std::function<void (const RiffNotePtr&)>& visitor);
    static std::vector<RiffNotePtr> selectElementsInRange (const std::vector<RiffNotePtr>& list, int from, int to, bool beginInside);

    //==============================================================================
    // Edit primitives
    void addNote (const RiffNotePtr& note, SameBegin place = SameBegin::first);
    // addNote (note, SameBegin::last) for each note in turn, each track merged once.
    void addNotesAfterSameBegin (const std::vector<RiffNotePtr>& notes);
    void removeNote (const RiffNotePtr& note);
    // addNote (note) and removeNote (note) for each note in turn, each track
    // changed once: a long riff's group edits stay linear.
    void addNotesInTurn (const std::vector<RiffNotePtr>& notes);
    void removeNotes (const std::vector<RiffNotePtr>& notes);
    void insertNoteIntoTrack (const RiffNotePtr& note, bool intoPitchRow);
    void removeNoteFromTrack (const RiffNotePtr& note, bool fromPitchRow);
    void setNoteBegin (const RiffNotePtr& note, int newBegin);
    void setNoteEnd (const RiffNotePtr& note, int newEnd);
    // Changes fields of a note in the document under the write locks of the
    // tracks other threads read it from: its own track, and for a tone note
    // both its string track and its pitch row, where the generator reads it
    // (call rebuildMidi inside when messages change).
    void editNote (const RiffNotePtr& note, const std::function<void (KSRiffNote&)>& change);
    RiffNotePtr getNextNoteInPitchRow (const RiffNotePtr& note) const;
    // A one-tick note at tick t for a track index; made, not added.
    RiffNotePtr makeNoteForRow (KSRifferBase& riffer, int t, int velocity, int row) const;

    //==============================================================================
    juce::String folder;
    juce::String name;
    juce::String extension;
    bool saved = true;
    juce::String author;
    int category = 0;
    float tempo = 120.0f;
    int type = 0;
    int rating = 0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    int quantize = RiffLimits::defaultQuantize;
    juce::String version;
    juce::String instrument;
    std::function<void()> onUnsaved;
    std::array<RiffNoteTrack, RiffLimits::numTracks> tracks;
    juce::OwnedArray<MidiController> controllers;
    NoteOnVelocityController velocityLane;
    std::array<bool, 5> laneVisible { true, true, true, true, true };
    std::array<int, 5> laneControllerId { 0, 2, -1, 65, 8 };
    int key = 0;
    ChordBlockList chordBlocks;
    KSChord keyChord;
    StrumBlockList strumBlocks;
    mutable RiffReadWriteLock strumBlockLock;
    int measures = 16;
    int savedMeasures = 16;
    bool loopMode = false;
    int loopStart = 0;
    int loopEnd = 0;

private:
    void setUpTracks();
    void createControllerLanes();
    void copyHeaderFrom (const KSRiff& other);
    void markUnsaved();
    // The track a note is ordered and found in (the string track for tone notes).
    RiffNoteTrack* readingTrackOf (const KSRiffNote& note);
    // A tone note's pitch row, where the generator reads it; null for other notes.
    RiffNoteTrack* pitchRowOf (const KSRiffNote& note);

    // The write locks of both tracks of a note, the pitch row first.
    class ScopedNoteWrite
    {
    public:
        ScopedNoteWrite (KSRiff& riff, const KSRiffNote& note);
        ~ScopedNoteWrite();
        ScopedNoteWrite (const ScopedNoteWrite&) = delete;
        ScopedNoteWrite& operator= (const ScopedNoteWrite&) = delete;

    private:
        RiffNoteTrack* row;
        RiffNoteTrack* track;
    };
};
