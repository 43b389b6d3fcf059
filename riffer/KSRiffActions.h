/*
 * Makes edits of a riff undoable: notes, strum blocks, chord blocks, controller points, riffer
 * settings and the whole document. An action is built with its target and the requested change,
 * keeps what it needs to go both ways, and then runs through apply, which performs with isUndo
 * false and reverses with isUndo true. Targets are held by shared pointer, so an object taken out
 * of the riff lives on for undo and redo. Many actions can merge with the one that follows, so
 * that a drag made of small steps becomes one undo step.
 */
#pragma once

#include "riffer/KSUndoableAction.h"
#include "riffer/KSRiff.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// A forward declaration is enough here because the actions only store a pointer or take a
// reference; code that calls into the riffer needs its full definition.
class KSRiffer;
using StrumBlockPtr = std::shared_ptr<KSRiffStrumBlock>;
using ChordBlockPtr = std::shared_ptr<ChordBlock>;
using TickPair = std::pair<int32_t, int32_t>;

// Merges are built as a fresh copy of the later action that carries the
// earlier action's "before" state; neither part is handed back itself.
template <typename Action>
Action* sameActionClass (const juce::UndoableAction& self, juce::UndoableAction* next)
{
    // The cast gives null for a null next as well as for another class, so callers can pass the
    // pointer on unchecked.
    auto* n = dynamic_cast<Action*> (next);
    // Only the class is compared, not the target. Two actions of one class on different notes,
    // lanes or property ids pass this test, so a merge has to compare those itself before it joins
    // them.
    return (n != nullptr && typeid (*n) == typeid (self)) ? n : nullptr;
}

//==============================================================================
// Note property and note list actions

// String for a note moved to a new pitch: (changed, string), string -1 when no
// string can play it. A lower pitch falls back to the note's own string.
std::pair<bool, int> chooseStringForPitch (KSRiffer& riffer, const KSRiffNote& note, int pitch);
// Fret on toString for the note at `fret` on fromString.
int fretOnString (KSRiffer& riffer, int fromString, int fret, int toString);
// Open pitch of a string: the riffer's for 0..5, 40 for any other number.
int openPitchOf (KSRiffer& riffer, int string);

// N chooses the base class at compile time and makes each property a class of its own, so
// sameActionClass never pairs two different N: a mute change and a pitch change of the same note
// stay separate undo steps.
template <int N>
class NotePropertyChangeAction final : public std::conditional_t<N == 0 || N == 5, NoteMoveActionBase, KSUndoableAction>
{
public:
    // N = 0: value is the muted flag; N = 1: the new pitch row; N = 5: the tick
    // of the edge that changesBegin names; other N: the new property value.
    NotePropertyChangeAction (KSRiffer& riffer, RiffNotePtr note, int value, bool changesBegin = false);

    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    RiffNotePtr note;
    int32_t oldValue = 0, newValue = 0;
    int32_t newString = -1, oldString = -1, newFret = 0, oldFret = 0; // N = 1
    bool changesBegin = false;                                          // N = 5
    int32_t oldEnd = 0, newEnd = 0;                                      // N = 10
};

// The general template is declared but not defined. Only the specialisations 4 and 5 below can be
// created; another N stops at compile time as an incomplete type.
template <int N>
class GroupNotesPropertyChangeAction;

// Velocities of a group: shifted by an amount, or humanized within it.
template <>
class GroupNotesPropertyChangeAction<4> final : public KSUndoableAction, public GroupNotesActionBase
{
public:
    GroupNotesPropertyChangeAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, int amount, bool humanize);
    void apply (bool isUndo) override;
    // A merge returns a newly allocated action, which the undo manager takes over; a null result
    // leaves the two actions as separate steps.
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    // A plain pointer that owns nothing, as in the other actions here: the riffer has to outlive
    // the undo history.
    KSRiffer* riffer;
    // Values run parallel to the group's notes, so the order of the notes must not change after
    // construction.
    std::vector<int32_t> oldValues, newValues;
};

// One time edge of every note of a group shifted by delta.
template <>
class GroupNotesPropertyChangeAction<5> final : public NoteMoveActionBase, public GroupNotesActionBase
{
public:
    GroupNotesPropertyChangeAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, int delta, bool changesBegin);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<int32_t> oldValues, newValues;
    // True shifts the begin of the notes, false their end. Two shifts of different edges are the
    // same class, so this flag matters when merging.
    bool changesBegin;
};

// Velocities of notes and strum blocks together (velocity-lane edits).
class GroupElementsVelocityChangeAction final : public KSUndoableAction
{
public:
    // The two value lists pair with notes and blocks by index, so each must be as long as its
    // element list.
    GroupElementsVelocityChangeAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, std::vector<StrumBlockPtr> blocks,
                                       std::vector<int32_t> newNoteVelocities, std::vector<int32_t> newBlockVelocities);
    // A straight ramp from `from` at tickSpan[0] to `to` at tickSpan[1].
    GroupElementsVelocityChangeAction (KSRiffer& riffer, const std::vector<KSRiffElementBase*>& elements, const float tickSpan[2],
                                       int from, int to, bool fixLevels);
    // Applies to both lists in one step. For a ramp from 40 at tick 0 to 80 at tick 480, an
    // element at tick 240 lies halfway and gets 60, before fixLevels is considered.
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    // Shared pointers, unlike the raw element pointers the ramp constructor is given: the history
    // must keep its notes alive even after they are deleted from the riff.
    std::vector<RiffNotePtr> notes;
    std::vector<int32_t> oldNoteVelocities, newNoteVelocities;
    std::vector<StrumBlockPtr> strumBlocks;
    std::vector<int32_t> oldBlockVelocities, newBlockVelocities;
};

// Velocity level: 1..31 -> 30, 32..63 -> 60, 64..95 -> 80, 96..125 -> 100, 126 -> 127.
int fixVelocityLevel (int v) noexcept;

// Undo takes the note out of the riff but the action still owns it, so redo can put the same
// object back. Later actions in the history that point to this note depend on that identity.
class NoteAddAction final : public NoteMoveActionBase
{
public:
    NoteAddAction (KSRiffer& riffer, RiffNotePtr note);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    RiffNotePtr note;
};

// Besides the usual apply, this action supports runs: several deletions in sequence can be carried
// out in one call, which avoids changing a track once for each note.
class NoteDelAction final : public NoteMoveActionBase
{
public:
    NoteDelAction (KSRiffer& riffer, RiffNotePtr note);
    void apply (bool isUndo) override;
    int getRunKind() const noexcept override { return 1; }
    // The run arrives as base-class pointers, so the notes are reachable only after a cast to
    // NoteDelAction. isUndo holds for the whole run.
    void applyRun (const std::vector<KSUndoableAction*>& run, bool isUndo) override;

    KSRiffer* riffer;
    RiffNotePtr note;
};

// Adds many notes as one undo step. It has no merge of its own, so two pastes in a row remain two
// steps.
class GroupNoteAddAction final : public NoteMoveActionBase
{
public:
    GroupNoteAddAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    std::vector<RiffNotePtr> notes;
};

//==============================================================================
// Note move actions

class NoteMoveXAction final : public NoteMoveActionBase
{
public:
    NoteMoveXAction (KSRiffer& riffer, RiffNotePtr note, int delta);
    void apply (bool isUndo) override;
    // If one move takes a note from 480 to 600 and the next from 600 to 720, the merged action
    // goes from 480 to 720, and a single undo returns to 480.
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    RiffNotePtr note;
    // Times are stored as absolute pairs, not as the delta, so undo is exact even where a move had
    // to be limited.
    TickPair oldTimes, newTimes;
};

class GroupNotesMoveXAction final : public NoteMoveActionBase, public GroupNotesActionBase
{
public:
    // The stretch constructor below ends in an extra unnamed bool. Without it the two would differ
    // only in whether the last argument is an int or a bool, which is easy to mix up at a call.
    GroupNotesMoveXAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, int amount, bool humanize);
    // Time stretch by numerator / denominator.
    GroupNotesMoveXAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, int numerator, int denominator, bool);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    // Both states are needed because an integer stretch can't be reversed: 5 ticks at 1/2 become 2
    // or 3, and doubling either does not give 5.
    std::vector<TickPair> oldTimes, newTimes;

private:
    void computeRange();
};

// Moves notes in pitch and time together. Row, fret, string and times change as one set, since a
// new row may need another string and with it another fret.
class GroupPitchNotesMoveAction final : public NoteMoveActionBase, public GroupNotesActionBase
{
public:
    // strings: one target string per note (-1 lets a tone note choose its own).
    GroupPitchNotesMoveAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, std::vector<int32_t> strings, int rowDelta, int timeDelta);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<int32_t> newPitchRows, oldPitchRows, newFrets, oldFrets, newStrings, oldStrings;
    std::vector<TickPair> oldTimes, newTimes;
    // A set, so a row touched by several notes is held once.
    std::set<int32_t> affectedRows;
    int32_t timeDelta;
};

// Moves notes across strings and in time. No pitch rows are stored, only strings and frets: fret 5
// on a string with open pitch 40 is pitch 45, which is fret 0 on a string with open pitch 45.
class GroupStringNotesMoveAction final : public NoteMoveActionBase, public GroupNotesActionBase
{
public:
    GroupStringNotesMoveAction (KSRiffer& riffer, std::vector<RiffNotePtr> notes, int stringDelta, int timeDelta);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<int32_t> newStrings, oldStrings, newFrets, oldFrets;
    std::vector<TickPair> oldTimes, newTimes;
    int32_t timeDelta;
};

// Here the caller supplies the string and fret of each note, by index, instead of a shift. No
// times are stored, so notes stay where they are in time.
class GroupStringNotesForceChangeStringAndFret final : public NoteMoveActionBase, public GroupNotesActionBase
{
public:
    GroupStringNotesForceChangeStringAndFret (KSRiffer& riffer, std::vector<RiffNotePtr> notes, const std::vector<int32_t>& strings,
                                              const std::vector<int32_t>& frets, bool harmonicsOnly);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<int32_t> newStrings, oldStrings, newFrets, oldFrets;
};

// First and second natural-harmonic string of a pitch row (-1 none).
std::pair<int, int> harmonicStringsForRow (int row) noexcept;

//==============================================================================
// Strum-block and chord-block actions

// Shortest length of a strum of strumTime ms at a tempo and denominator.
int strumMinimumLength (int strumTimeMs, float tempo, int denominator) noexcept;
void refreshStrumBlockTracks (KSRiff& riff, const KSRiffStrumBlock& block);
// Takes a whole group in one call. The blocks themselves are the source for the tracks, so call it
// after their new values are set.
void refreshStrumBlocksTracks (KSRiff& riff, const std::vector<StrumBlockPtr>& blocks);

// One class serves both directions: the block ends up in the riff when add and isUndo differ. With
// add true, perform inserts and undo removes; with add false, perform removes and undo inserts.
class StrumBlockAddOrDeleteAction final : public NoteMoveActionBase
{
public:
    StrumBlockAddOrDeleteAction (KSRiffer& riffer, StrumBlockPtr block, bool add);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    StrumBlockPtr block;
    bool add;
};

class GroupStrumBlocksAddOrDeleteAction final : public NoteMoveActionBase
{
public:
    GroupStrumBlocksAddOrDeleteAction (KSRiffer& riffer, std::vector<StrumBlockPtr> blocks, bool add);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    std::vector<StrumBlockPtr> blocks;
    bool add;
};

class StrumBlockMoveAction final : public NoteMoveActionBase
{
public:
    StrumBlockMoveAction (KSRiffer& riffer, StrumBlockPtr block, int deltaTicks);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    StrumBlockPtr block;
    // Only the begin is stored, so a move is expected to keep the block's length; contrast
    // GroupStrumBlocksMoveXAction, which scales and therefore keeps whole pairs.
    int32_t oldBegin, newBegin;
};

class GroupStrumBlocksMoveChangeAction final : public NoteMoveActionBase
{
public:
    GroupStrumBlocksMoveChangeAction (KSRiffer& riffer, std::vector<StrumBlockPtr> blocks, int delta, bool randomize);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<StrumBlockPtr> blocks;
    // Randomized begins are kept as results, so redo gives the same positions and not a new draw.
    std::vector<int32_t> oldBegins, newBegins;
};

class GroupStrumBlocksMoveXAction final : public NoteMoveActionBase
{
public:
    GroupStrumBlocksMoveXAction (KSRiffer& riffer, std::vector<StrumBlockPtr> blocks, int numerator, int denominator);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    std::vector<StrumBlockPtr> blocks;
    std::vector<TickPair> oldTimes, newTimes;
};

class StrumBlockPropertyChangeAction final : public NoteMoveActionBase
{
public:
    StrumBlockPropertyChangeAction (KSRiffer& riffer, StrumBlockPtr block, int propertyId, int value);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    StrumBlockPtr block;
    // The end is kept beside the property because a change such as a longer strum time can force
    // the block to grow to its minimum length; undo must then restore both.
    int32_t propertyId, oldValue, newValue, oldEnd, newEnd;
};

// Current value of a strum-block property id (0 for unknown ids).
int strumBlockPropertyValue (const KSRiffStrumBlock& block, int id) noexcept;

class GroupStrumBlocksValueTypePropertyChangeAction final : public NoteMoveActionBase
{
public:
    GroupStrumBlocksValueTypePropertyChangeAction (KSRiffer& riffer, const std::vector<StrumBlockPtr>& blocks, int propertyId, int delta, bool randomize);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<StrumBlockPtr> blocks;
    // Four lists parallel to blocks: index i of each belongs to blocks[i].
    std::vector<int32_t> oldValues, newValues, oldEnds, newEnds;
    int32_t propertyId;
    std::vector<StrumBlockPtr> givenBlocks; // the caller's list, for the merge test
};

class GroupStrumBlocksEnumTypePropertyChangeAction final : public NoteMoveActionBase
{
public:
    GroupStrumBlocksEnumTypePropertyChangeAction (KSRiffer& riffer, const std::vector<StrumBlockPtr>& blocks, int propertyId, int value);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<StrumBlockPtr> blocks;
    // One value for the whole group, while the old values need a list because the blocks may have
    // differed before.
    int32_t newValue;
    std::vector<int32_t> oldValues, oldEnds, newEnds;
    int32_t propertyId;
};

class StrumBlockChordChangeAction final : public NoteMoveActionBase
{
public:
    StrumBlockChordChangeAction (KSRiffer& riffer, StrumBlockPtr block, const KSChord& chord);
    // This form also sets the bounds explicitly; the shorter one leaves them to the constructor.
    StrumBlockChordChangeAction (KSRiffer& riffer, StrumBlockPtr block, const KSChord& chord, int lowerBound, int upperBound);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    StrumBlockPtr block;
    KSChord newChord, oldChord;
    bool recomputePartialType = false;
    // These have no initialisers, so each constructor must fill them in before apply can run.
    int32_t oldLower, oldUpper, newLower, newUpper;
};

class ChordUpdateAction final : public KSUndoableAction
{
public:
    ChordUpdateAction (KSRiffer& riffer, ChordBlockPtr block, int chordType, int extension, int alteration, const KSChord& chord);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    ChordBlockPtr block;
    // Type, extension, alteration and the KSChord describe the same chord and have to be switched
    // together, or the block's fields would contradict its notes.
    int32_t oldChordType, newChordType, oldExtension, newExtension, oldAlteration, newAlteration;
    KSChord oldChord, newChord;
};

class ChordBlockPropertyChangeAction final : public KSUndoableAction
{
public:
    ChordBlockPropertyChangeAction (KSRiffer& riffer, ChordBlockPtr block, int propertyId, int value);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    ChordBlockPtr block;
    // propertyId is part of the target: changes of two different properties of one block share
    // this class but must not merge.
    int32_t propertyId, oldValue, newValue;
};

class ChordBlockMoveAction final : public KSUndoableAction
{
public:
    ChordBlockMoveAction (KSRiffer& riffer, ChordBlockPtr block, int deltaTicks);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    ChordBlockPtr block;
    TickPair oldTimes, newTimes;
};

class GroupChordBlockMoveAction final : public KSUndoableAction
{
public:
    GroupChordBlockMoveAction (KSRiffer& riffer, std::vector<ChordBlockPtr> blocks, int numerator, int denominator);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    std::vector<ChordBlockPtr> blocks;
    std::vector<TickPair> oldTimes, newTimes;
};

class ChordBlockAddOrDeleteAction final : public KSUndoableAction
{
public:
    ChordBlockAddOrDeleteAction (KSRiffer& riffer, ChordBlockPtr block, bool add);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    ChordBlockPtr block;
    bool add;
};

class GroupChordBlockAddOrDeleteAction final : public KSUndoableAction
{
public:
    GroupChordBlockAddOrDeleteAction (KSRiffer& riffer, std::vector<ChordBlockPtr> blocks);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    std::vector<ChordBlockPtr> blocks;
    // The constructor takes no direction, so this is a group delete unless the member is set
    // before the action is performed.
    bool add = false;
};

//==============================================================================
// Controller-lane actions. A lane index that names no lane changes nothing.

class CCLaneAction : public KSUndoableAction
{
public:
    // Keeps the lane index rather than a lane pointer, so the lane is looked up when needed and a
    // lane object replaced in the meantime is not left dangling.
    CCLaneAction (KSRiffer& r, int laneIndex) : riffer (&r), lane (laneIndex) {}

    KSRiffer* riffer;
    int32_t lane;

protected:
    // The result belongs to the riff and must be checked for null before use.
    MidiController* getLane() const;
    void requestLane() const;
};

class CCPointAddAction final : public CCLaneAction
{
public:
    CCPointAddAction (KSRiffer& r, int lane, ControlPointPtr p) : CCLaneAction (r, lane), point (std::move (p)) {}
    void apply (bool isUndo) override;
    ControlPointPtr point;
};

class CCPointDelAction final : public CCLaneAction
{
public:
    CCPointDelAction (KSRiffer& r, int lane, ControlPointPtr p) : CCLaneAction (r, lane), point (std::move (p)) {}
    void apply (bool isUndo) override;
    ControlPointPtr point;
    bool removed = false; // undo puts back only what perform took out
    size_t position = 0;  // where it was, among points of its tick too
};

class CCPointsDelAction final : public CCLaneAction
{
public:
    CCPointsDelAction (KSRiffer& r, int lane, std::vector<ControlPointPtr> p) : CCLaneAction (r, lane), points (std::move (p)) {}
    // The constructor fills only points; removed and positions get their contents on perform. Undo
    // has to insert in reverse: when neighbours at 2 and 3 are taken out in turn, both are
    // recorded at position 2, and only putting the second back first restores their order.
    void apply (bool isUndo) override;
    std::vector<ControlPointPtr> points;
    std::vector<bool> removed;
    std::vector<size_t> positions; // where each was when taken out, for an exact undo
};

class CCPointMoveAction final : public CCLaneAction
{
public:
    CCPointMoveAction (KSRiffer& r, int lane, ControlPointPtr p, CurvePosition newPosition);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;
    ControlPointPtr point;
    CurvePosition newPosition, oldPosition;
};

class CCAnchorPointMoveAction final : public CCLaneAction
{
public:
    // The handle position is turned into the two proportions and a curve type, which bend the
    // curve while the point itself stays in place.
    CCAnchorPointMoveAction (KSRiffer& r, int lane, ControlPointPtr p, CurvePosition handlePosition);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;
    ControlPointPtr point;
    float oldTickProp, oldValueProp, newTickProp, newValueProp;
    int32_t oldCurveType, newCurveType;
};

class CCPointCurveChangeAction final : public CCLaneAction
{
public:
    CCPointCurveChangeAction (KSRiffer& r, int lane, ControlPointPtr p) : CCLaneAction (r, lane), point (std::move (p)) {}
    void apply (bool isUndo) override;
    // The constructor takes no type, so a curve other than stair needs this member set before the
    // action is performed.
    int32_t newCurveType = ControlPoint::stair;
    ControlPointPtr point;
};

class CCPointsCurveChangeAction final : public CCLaneAction
{
public:
    CCPointsCurveChangeAction (KSRiffer& r, int lane, std::vector<ControlPointPtr> p, int curveType)
        : CCLaneAction (r, lane), newCurveType (curveType), points (std::move (p)) {}
    void apply (bool isUndo) override;
    int32_t newCurveType;
    std::vector<ControlPointPtr> points;
};

class CCPointsValueChangeAction final : public CCLaneAction
{
public:
    CCPointsValueChangeAction (KSRiffer& r, int lane, std::vector<ControlPointPtr> p, float delta);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;
    std::vector<ControlPointPtr> points;
    // Old values are stored because adding a float delta and subtracting it again need not give
    // the same float.
    std::vector<float> oldValues, newValues;
};

class CCPointsValueResetAction final : public CCLaneAction
{
public:
    CCPointsValueResetAction (KSRiffer& r, int lane, const std::vector<ControlPointPtr>& p);
    void apply (bool isUndo) override;
    std::vector<ControlPointPtr> points;
    // No new values are kept, since the reset target does not come from the caller.
    std::vector<float> oldValues;
};

class CCPointsTickChangeAction final : public CCLaneAction
{
public:
    CCPointsTickChangeAction (KSRiffer& r, int lane, std::vector<ControlPointPtr> p, int delta);
    CCPointsTickChangeAction (KSRiffer& r, int lane, std::vector<ControlPointPtr> p, int numerator, int denominator);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;
    std::vector<ControlPointPtr> points;
    // Absolute ticks serve both constructors, the shift and the stretch, so apply need not know
    // which one was used.
    std::vector<int32_t> oldTicks, newTicks;
};

class CCCurveAddAction final : public CCLaneAction
{
public:
    CCCurveAddAction (KSRiffer& r, int lane, int curveType, const std::vector<CurvePosition>& positions);
    void apply (bool isUndo) override;
    std::vector<ControlPointPtr> points;
};

//==============================================================================
// Riffer setting and whole-riff actions. Settings are applied by the caller's
// callback: the new value on perform, the old one on undo.

// Strum blocks whose ends a tempo or time-signature change repairs.
struct StrumEndRepair
{
    // The tempo and denominator are passed in rather than read from the riff, because they are the
    // values about to take effect. At 120 bpm a beat lasts 500 ms and a 250 ms strum covers half
    // of it; at 240 bpm the same strum fills a whole beat, so short blocks must be lengthened.
    void capture (KSRiff& riff, float tempo, int denominator);
    void apply (KSRiffer& riffer, bool isUndo);
    bool empty() const noexcept { return blocks.empty(); }

    std::vector<StrumBlockPtr> blocks;
    std::vector<int32_t> oldEnds, newEnds;
};

class ChangeRifferMeasuresAction final : public KSUndoableAction
{
public:
    ChangeRifferMeasuresAction (KSRiffer& riffer, int measures, std::function<void (int)> callback);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    int32_t newMeasures, oldMeasures;
    // Copied into the action and called again on undo and redo, so whatever it captures has to
    // live as long as the history.
    std::function<void (int)> callback;
};

class ChangeRifferTempoAction final : public KSUndoableAction
{
public:
    ChangeRifferTempoAction (KSRiffer& riffer, double tempo, std::function<void (float)> callback);
    void apply (bool isUndo) override;
    // A merge concerns the repairs too: a block lengthened only by the earlier change is missing
    // from the later action's list, and its old end would be lost unless carried over.
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    // Given as a double but stored as a float; 120.1 differs between the two, so compare tempos as
    // floats.
    float oldTempo, newTempo;
    std::function<void (float)> callback;
    StrumEndRepair repair;
};

class ChangeRifferTimeSignatureAction final : public KSUndoableAction
{
public:
    ChangeRifferTimeSignatureAction (KSRiffer& riffer, int numerator, int denominator, std::function<void (int, int)> callback);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    int32_t oldNumerator, oldDenominator, newNumerator, newDenominator;
    std::function<void (int, int)> callback;
    // Only the denominator affects this repair, as it sets the ticks per beat; the numerator just
    // changes the measure length.
    StrumEndRepair repair;
};

// What the riffer page knows of the host's transport.
struct HostTransportInfo
{
    double tempo = 120.0;
    // No numerator is needed, because strumMinimumLength depends on tempo and denominator alone.
    int32_t timeSigDenominator = 4;
};

class ChangeRifferSyncStateAction final : public KSUndoableAction
{
public:
    ChangeRifferSyncStateAction (KSRiffer& riffer, bool sync, std::function<void (bool)> callback, HostTransportInfo hostTransport);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    bool oldState, newState;
    std::function<void (bool)> callback;
    // Switching sync can change which tempo and denominator count, the host's or the riff's, so
    // strum ends may need repair although neither setting was edited.
    StrumEndRepair repair;
    // A copy taken at construction; later host changes do not reach it.
    HostTransportInfo hostTransport;
};

class ChangeRifferKeyAction final : public NoteMoveActionBase
{
public:
    ChangeRifferKeyAction (KSRiffer& riffer, int key, std::function<void (int)> callback);
    void apply (bool isUndo) override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    KSRiffer* riffer;
    // The key number holds root and mode: key % 12 is the root and 0..11 are major, so 14 has root
    // 2 and is not major.
    int32_t newKey, oldKey;
    std::function<void (int)> callback;
};

class TunerChangeAction final : public KSUndoableAction
{
public:
    TunerChangeAction (KSRiffer& riffer, int string, int oldTuning, int newTuning, std::function<void (int)> callback);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    int32_t stringIndex, oldTuning, newTuning;
    std::function<void (int)> callback;
    std::vector<RiffNotePtr> notes;
    // Frets are stored but no pitch rows, so the pitch stays: raising the open string from 40 to
    // 42 turns fret 5 into fret 3, both pitch 45.
    std::vector<int32_t> oldFrets, newFrets;
};

class NewRiffAction final : public NoteMoveActionBase
{
public:
    NewRiffAction (KSRiffer& riffer, std::function<void()> callback);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    // The whole former document. Earlier actions point to its notes and blocks, so undoing further
    // back works only if those same objects return, not equal copies.
    std::shared_ptr<KSRiff> before;
    std::function<void()> callback;
};

class ClearRiffAction final : public NoteMoveActionBase
{
public:
    explicit ClearRiffAction (KSRiffer& riffer);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    std::shared_ptr<KSRiff> before;
};

class LoadRiffAction final : public NoteMoveActionBase
{
public:
    // Takes the loaded riff over, leaving it empty.
    LoadRiffAction (KSRiffer& riffer, KSRiff& loaded);
    void apply (bool isUndo) override;

    KSRiffer* riffer;
    // Both documents stay with the action, so undo and redo need no second load from disk.
    std::shared_ptr<KSRiff> before, loaded;
};
