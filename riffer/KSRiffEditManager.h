#pragma once

#include "riffer/KSRiffActions.h"

#include <functional>
#include <utility>
#include <vector>

class KSRiffer;

// The single entry through which the riff editor changes a riff: every edit
// method builds undoable actions, performs them on the history, reports the
// touched tick range and updates the saved state. Message thread only; every
// entry holds the riffer's document mutex.
class KSRiffEditManager
{
public:
    using RangeCallback = std::function<void (int begin, int end)>;

    explicit KSRiffEditManager (KSRiffer& owner);
    ~KSRiffEditManager();

    //==============================================================================
    // Transactions and history
    void beginTransaction (const juce::String& name, bool force);
    bool undo();
    bool redo();
    int getNumTransactions() const;
    int getCurrentTransactionIndex() const;
    juce::String getTransactionName (int index) const;
    bool canUndo() const;
    bool canRedo() const;
    void addChangeListener (juce::ChangeListener* l) { undoManager.addChangeListener (l); }
    void removeChangeListener (juce::ChangeListener* l) { undoManager.removeChangeListener (l); }
    // Callers that build an action themselves perform it here, then call updateModifiedState.
    KSUndoManager& getUndoManager() noexcept { return undoManager; }

    //==============================================================================
    // Range callback and saved state
    void setRangeCallback (RangeCallback cb) { rangeCallback = std::move (cb); }
    void notifyRangeChanged (const RiffTickRange& r);
    void notifyAllChanged();
    // The riff is saved exactly at the history position recorded by the last
    // save or load, with the measure count it was saved with.
    void updateModifiedState();
    // The document now matches its file (after a save).
    void markSavedAtCurrentPosition();
    // A riff was loaded from a file or the host state: no history, saved.
    void clearHistoryAfterLoad();
    // A riff restored with edits its file does not hold (the host state keeps
    // the mark): unsaved, and no position of the new history is its saved one.
    void markUnsavedAfterLoad();

    //==============================================================================
    // Lists taken by value belong to commands whose steps change the document
    // while the list is walked; the caller may pass the document's own list.

    // Notes
    RiffTickRange addNote (const RiffNotePtr& note);
    RiffTickRange deleteNote (const RiffNotePtr& note);
    RiffTickRange deleteNotes (std::vector<RiffNotePtr> notes);
    RiffTickRange addNoteAtRow (RiffNotePtr& note, int row, int tick);
    RiffTickRange addToneNoteOnString (RiffNotePtr& note, int string, int fret, int tick);
    std::pair<int, RiffTickRange> addNoteAt (const RiffNotePtr& note, int begin);
    RiffTickRange moveNoteX (const RiffNotePtr& note, int delta);
    RiffTickRange setNoteBegin (const RiffNotePtr& note, int tick);
    RiffTickRange setNoteEnd (const RiffNotePtr& note, int tick);
    RiffTickRange setNoteMuted (const RiffNotePtr& note, bool muted);
    RiffTickRange setNotePitchRow (const RiffNotePtr& note, int row);
    void setNoteVelocity (const RiffNotePtr& note, int value);
    void setFXNoteType (const RiffNotePtr& note, int value);
    void setLegatoNoteType (const RiffNotePtr& note, int value);
    void setNoteFret (const RiffNotePtr& note, int value);
    void setNoteReleaseVelocity (const RiffNotePtr& note, int value);
    void setNoteLegatoType (const RiffNotePtr& note, int value);
    void setNoteArticulation (const RiffNotePtr& note, int value);

    RiffTickRange addNotes (std::vector<RiffNotePtr> notes);
    RiffTickRange moveNotesX (const std::vector<RiffNotePtr>& notes, int ignored, int delta);
    RiffTickRange moveNotesXGroup (const std::vector<RiffNotePtr>& notes, int delta);
    RiffTickRange moveNotesAndFXType (std::vector<RiffNotePtr> notes, int fxDelta, int delta);
    RiffTickRange humanizeNotePositions (const std::vector<RiffNotePtr>& notes, int amount);
    RiffTickRange shiftNotesBegin (const std::vector<RiffNotePtr>& notes, int delta);
    RiffTickRange shiftNotesEnd (const std::vector<RiffNotePtr>& notes, int delta);
    void humanizeNoteVelocities (const std::vector<RiffNotePtr>& notes, int amount);
    void shiftNotesVelocity (const std::vector<RiffNotePtr>& notes, int delta);
    RiffTickRange toggleNotesMuted (const std::vector<RiffNotePtr>& notes);
    RiffTickRange moveNotesToString (const std::vector<RiffNotePtr>& notes, int stringDelta, int timeDelta);
    RiffTickRange forceNotesStringAndFret (const std::vector<RiffNotePtr>& notes, const std::vector<int32_t>& strings,
                                           const std::vector<int32_t>& frets, bool harmonicsOnly);
    RiffTickRange moveNotesPitch (const std::vector<RiffNotePtr>& notes, std::vector<int32_t> strings, int rowDelta, int timeDelta);
    void setElementsVelocities (const std::vector<RiffNotePtr>& notes, const std::vector<StrumBlockPtr>& blocks,
                                std::vector<int32_t> noteVelocities, std::vector<int32_t> blockVelocities);
    void setElementsVelocityRamp (const std::vector<KSRiffElementBase*>& elements, const float tickSpan[2], int from, int to, bool fixLevels);

    // Note commands
    RiffTickRange roundAllNoteOffs();
    RiffTickRange roundAllNoteOns();
    void roundNoteOns (int track, RiffTickRange& range);
    void roundStrumNoteOns (const std::vector<StrumBlockPtr>& blocks, RiffTickRange& range);
    void roundAllVelocities();
    void fixAllVelocities();
    static int fixVelocity (int v) noexcept { return fixVelocityLevel (v); }
    RiffTickRange deoverlapAll();
    RiffTickRange restrictSelectedNotes (const std::vector<RiffNotePtr>& notes);
    RiffTickRange expandSelectedNotes (const std::vector<RiffNotePtr>& notes);
    RiffTickRange quantizeNotes (std::vector<RiffNotePtr> notes, int grid, bool begins);
    RiffTickRange quantizeNote (const RiffNotePtr& note, int grid, bool begins);
    std::pair<std::vector<RiffNotePtr>, RiffTickRange> glueNotes (const std::vector<RiffNotePtr>& notes);
    std::pair<std::vector<RiffNotePtr>, RiffTickRange> splitNotes (std::vector<RiffNotePtr> notes, int tick);
    std::pair<int, RiffTickRange> pasteNotes (std::vector<RiffNotePtr> notes, int tick);

    //==============================================================================
    // Strum blocks
    RiffTickRange addStrumBlock (const StrumBlockPtr& block);
    RiffTickRange deleteStrumBlock (const StrumBlockPtr& block);
    RiffTickRange addStrumBlocks (const std::vector<StrumBlockPtr>& blocks);
    RiffTickRange deleteStrumBlocks (const std::vector<StrumBlockPtr>& blocks);
    std::pair<int, RiffTickRange> pasteStrumBlock (const StrumBlockPtr& block, int begin);
    RiffTickRange moveStrumBlocks (std::vector<StrumBlockPtr> blocks, int delta, bool followChords);
    RiffTickRange applyChordToMovedStrums (std::vector<StrumBlockPtr> blocks);
    RiffTickRange setStrumBlocksChord (const std::vector<StrumBlockPtr>& blocks, const KSChord& chord);
    RiffTickRange setStrumBlockChord (const StrumBlockPtr& block, const KSChord& chord, int lowerBound, int upperBound);
    RiffTickRange setStrumBlockProperty (const StrumBlockPtr& block, int id, int value);
    RiffTickRange setStrumBlocksValueProperty (const std::vector<StrumBlockPtr>& blocks, int id, float delta);
    RiffTickRange setStrumBlocksEnumProperty (const std::vector<StrumBlockPtr>& blocks, int id, int value);
    RiffTickRange toggleStrumBlocksMuted (const std::vector<StrumBlockPtr>& blocks);
    void humanizeStrumVelocities (const std::vector<StrumBlockPtr>& blocks, int amount);
    void humanizeStrumPositions (const std::vector<StrumBlockPtr>& blocks, int amount);
    RiffTickRange quantizeStrumBlock (const StrumBlockPtr& block, int grid, bool begins);

    // Chord blocks
    void addChordBlock (const ChordBlockPtr& block);
    void deleteChordBlock (const ChordBlockPtr& block);
    void deleteChordBlocks (std::vector<ChordBlockPtr> blocks);
    int placeChordBlock (const ChordBlockPtr& block, int begin);
    void moveChordBlock (const ChordBlockPtr& block, int delta);
    void setChordBlockBegin (const ChordBlockPtr& block, int tick);
    void setChordBlockEnd (const ChordBlockPtr& block, int tick);
    void updateChordBlock (const ChordBlockPtr& block, int chordType, int extension, int alteration, const KSChord& chord);

    // Controller lanes
    void addCCPoint (int lane, const ControlPointPtr& point);
    void deleteCCPoint (int lane, const ControlPointPtr& point);
    void deleteCCPoints (int lane, const std::vector<ControlPointPtr>& points);
    void deleteCCPointsInRange (int lane, RiffTickRange r);
    void moveCCPoint (int lane, const ControlPointPtr& point, CurvePosition position);
    void moveCCAnchorPoint (int lane, const ControlPointPtr& point, CurvePosition position);
    void setCCPointCurve (int lane, const ControlPointPtr& point);
    void setCCPointsCurve (int lane, const std::vector<ControlPointPtr>& points, int curveType);
    void setCCPointsTick (int lane, const std::vector<ControlPointPtr>& points, int delta);
    void shiftCCPointsValue (int lane, const std::vector<ControlPointPtr>& points, float delta);
    void resetCCPointsValue (int lane, const std::vector<ControlPointPtr>& points);
    void addCCCurve (int lane, int curveType, const std::vector<CurvePosition>& positions);
    int pasteCCPoints (std::vector<ControlPointPtr> points, int tick, int lane);
    void quantizeCCPoints (std::vector<ControlPointPtr> points);

    // Whole riff and riffer settings
    RiffTickRange timeStretch (int numerator, int denominator);
    RiffTickRange changeKey (int key, std::function<void (int)> callback);
    void changeMeasures (int measures, std::function<void (int)> callback);
    void changeTempo (double tempo, std::function<void (float)> callback);
    void changeTimeSignature (int numerator, int denominator, std::function<void (int, int)> callback);
    void changeSyncState (bool sync, std::function<void (bool)> callback, HostTransportInfo hostTransport);
    void changeTuner (int string, int oldTuning, int newTuning, std::function<void (int)> callback);
    RiffTickRange newRiff (std::function<void()> callback);
    RiffTickRange clearRiff();
    RiffTickRange loadRiff (KSRiff& riff);

private:
    // Performs the action; the range it had before the hand-over, or none when refused.
    // Performs an action whose range was read before the hand-over; calls the
    // range callback when asked and updates the saved state. None when refused.
    RiffTickRange perform (juce::UndoableAction* action, RiffTickRange range, bool callback);
    void prepareToPerform();
    bool performPlain (juce::UndoableAction* action);
    bool undoOrRedo (bool isUndo);
    void syncSavedPosition();
    RiffTickRange chordFollow (const StrumBlockPtr& block);
    RiffTickRange toneOnly (const RiffNotePtr& note, RiffTickRange r) const;
    template <int N>
    void setNoteProperty (const RiffNotePtr& note, int value);

    KSRiffer* riffer;
    KSRiff* riff;
    std::vector<RiffTickRange> collectedRanges;
    RangeCallback rangeCallback;
    juce::String transactionName;
    KSUndoManager undoManager { 30000, 30 };
    uint64_t savedTransactionId = 0;
};

//==============================================================================
// Dragging the upper or lower string edge of a grabbed strum block, with the
// other selected blocks following by as many sounding strings. The riff map
// fills the state when the drag starts and turns each pointer position into
// a string index.
struct StrumStringRangeDrag
{
    struct Follower
    {
        StrumBlockPtr block;
        std::vector<int> soundingStrings; // ascending
        int first = 0, last = 0;          // positions in soundingStrings sounding at the start
    };

    StrumBlockPtr grabbed;
    bool upperEdge = true;
    int limitString = 0;       // the edge never passes it
    int startNoteCount = 0;    // notes of the grabbed block at the start
    std::vector<Follower> followers;

    // One drag step to string s; false when the edge did not move.
    bool dragTo (KSRiffEditManager& edit, KSRiff& riff, int s);
};

