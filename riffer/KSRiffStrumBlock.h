#pragma once

#include "riffer/RiffLocks.h"
#include "engine/KSChord.h"
#include "riffer/KSRiffNote.h"

#include <array>
#include <memory>
#include <vector>

class KSRifferBase;

// Strum-block property ids (continuing the note ids).
namespace StrumProperty
{
    enum : int { begin = 12, end = 13, releaseType = 14, strumTime = 15, strumType = 16, velocity = 17,
                 velocityVariance = 18, articulation = 19, legatoType = 20, muted = 21, lowerBound = 22,
                 upperBound = 23 };
}

// One stroke across the strings: the played strings of a chord, one after
// another over the strum time, with a velocity ramp from the first to the
// last, all ending at the block's end. Mute strokes (types 2, 3) have no notes.
//
// Edited on the message thread. The generator thread reads the block only
// through getPlaybackValues, copyNotesForPlayback and copyLeadingNoteMidi, under
// `lock`; every change of the block's values or notes takes `lock` too.
class KSRiffStrumBlock : public KSRiffElementBase, public std::enable_shared_from_this<KSRiffStrumBlock>
{
public:
    enum StrumType : int32_t { down = 0, up = 1, mute2 = 2, mute1 = 3 };

    KSRiffStrumBlock() { elementType = strumBlock; }
    ~KSRiffStrumBlock();
    KSRiffStrumBlock (const KSRiffStrumBlock&) = delete;
    KSRiffStrumBlock& operator= (const KSRiffStrumBlock&) = delete;

    void init (KSRifferBase& riffer, int strumType, int strumTime, int velocity, int velocityVariance,
               int articulation, int legatoType, int begin);

    void rebuildNotes();
    void layoutStrumNotes();
    void updateStrumOffset();
    void updateStringRange();
    void relayoutVelocities();

    void setBegin (int newBegin);
    void moveTo (int newBegin);
    void setBeginEnd (int newBegin, int newEnd);
    void setEnd (int newEnd);
    void setStrumTime (int ms);
    void setStrumType (int type);
    void setVelocity (int v);
    void setVelocityVariance (int v);
    void setMuted (bool shouldBeMuted);
    void setArticulation (int a);
    void setLegatoType (int t);
    void setReleaseType (int t);
    void setLowerBound (int lower);
    void setUpperBound (int upper);
    void setStringBounds (int lower, int upper, bool recomputeCode);
    // Copies the chord in; the caller rebuilds the notes.
    void setChord (const KSChord& c) { chord = c; }

    struct Range
    {
        int lower = 0, upper = 0;
    };
    static Range propertyRange (int id) noexcept;

    // Bounds that keep this block's partial strum on another chord.
    Range stringBoundsForChord (const KSChord& newChord) const;

    int getStrumTicks() const;
    int getEffectiveBegin() const;
    bool isStringPlayed (int k) const noexcept;
    std::shared_ptr<KSRiffToneNote> getStringNote (int k) const;
    int getFirstStringIndex() const;
    int getLastStringIndex() const;
    int getLabelNote() const;
    int getLowestNote() const;
    std::shared_ptr<KSRiffToneNote> getLeadingNote() const;
    // Generator thread: the leading note's messages, copied under the lock
    // that a move or a relayout rewrites them under. False without notes.
    bool copyLeadingNoteMidi (ToneNoteMidi& out) const;
    bool isMuteType() const noexcept { return strumType == mute2 || strumType == mute1; }
    bool canStrumChord() const noexcept;
    std::shared_ptr<KSRiffStrumBlock> sharedFromThis() { return shared_from_this(); }

    // What playback reads of the block itself, taken under the lock that
    // every setter holds (generator thread).
    struct PlaybackValues
    {
        int32_t begin = 0, end = 0, velocity = 0, strumType = down, strumTime = 0, releaseType = 0;
        bool muted = false;
    };
    PlaybackValues getPlaybackValues() const;

    // Generator thread: value copies of the notes for playback (begin + 2,
    // controller-118 marks on the first- and last-sounding notes).
    void copyNotesForPlayback (std::vector<KSRiffToneNote>& out) const;
    // A copy of the generated notes' pointers, taken under the lock.
    std::vector<std::shared_ptr<KSRiffToneNote>> getNotes() const;
    int getNumNotes() const;

    std::shared_ptr<KSRiffStrumBlock> clone (KSRifferBase& riffer) const;

    // One step of rebuildNotes: note n of count on string k at fret.
    void prepareStringNote (KSRiffToneNote& note, int string, int fret, int n, int count);

    KSRifferBase* riffer = nullptr;
    int32_t strumType = down;
    int32_t strumTime = 0;
    int32_t velocityVariance = 0;
    int32_t articulation = 0;
    int32_t legatoType = 0;
    int32_t releaseType = 0;
    KSChord chord;
    std::vector<std::shared_ptr<KSRiffToneNote>> notes;
    std::array<std::shared_ptr<KSRiffToneNote>, 6> stringNotes;
    int32_t strumOffset = 0;
    int32_t lowestPitchRow = 50;
    int32_t highestPitchRow = 0;
    Range stringRange { 0, 6 };
    Range pitchRange { 0, 0 };
    int32_t lowerBound = -1;
    int32_t upperBound = 6;
    int32_t partialStrumType = 0;
    mutable RiffSpinLock lock;

private:
    float ticksPerSecond() const;
    int noteBegin (int n, int count) const;
    int velocityForNote (int n, int count) const;
    void rebuildNotesLocked();
    void layoutStrumNotesLocked();
    void relayoutVelocitiesLocked();
    void updatePartialStrumType();
};
