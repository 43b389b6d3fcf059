#pragma once

#include "riffer/RiffNoteTrack.h"
#include "riffer/RiffTypes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class KSRiffer;

// Base of every riff edit. Both states are captured by the constructor; perform
// applies the state after, undo the state before, so either may run any number
// of times. Message thread only (under the riffer's document mutex).
class KSUndoableAction : public juce::UndoableAction
{
public:
    bool perform() override
    {
        apply (false);
        return true;
    }

    bool undo() override
    {
        apply (true);
        return true;
    }

    int getSizeInUnits() override { return 10; }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override { return nullptr; }

    virtual void apply (bool isUndo) = 0;

    // Consecutive actions of one non-zero kind in a transaction are applied
    // together: the first of the run applies all of them, with the result of
    // applying each in turn.
    virtual int getRunKind() const noexcept { return 0; }
    virtual void applyRun (const std::vector<KSUndoableAction*>& run, bool isUndo)
    {
        for (auto* a : run)
            a->apply (isUndo);
    }
};

// Actions whose tick range takes part in the rebuild of the strings' playable
// notes after undo and redo.
class NoteMoveActionBase : public KSUndoableAction
{
public:
    RiffTickRange affectedRange { 0, 0 };

protected:
    void uniteRangeWith (const RiffTickRange& earlier) noexcept
    {
        const int b = std::min (affectedRange.begin, earlier.begin);
        const int e = std::max (affectedRange.end, earlier.end);
        affectedRange = { b, std::max (b, e) };
    }
};

// The note list of a group action and the distinct element types it holds.
class GroupNotesActionBase
{
public:
    explicit GroupNotesActionBase (std::vector<RiffNotePtr> list) : notes (std::move (list))
    {
        for (const auto& n : notes)
            elementTypes.insert (n->elementType);
    }

    bool holdsSameNotes (const GroupNotesActionBase& other) const noexcept { return notes == other.notes; }

    std::vector<RiffNotePtr> notes;
    std::set<int> elementTypes;
};

// The one process-wide xorshift generator behind every humanize function.
// Guarded, so callers on any thread draw from the same sequence.
uint32_t nextRandom();
// Back to the first state (tests only).
void resetRandomForTesting();

//==============================================================================
// The riff editor's history: named transactions of actions, a cursor, merging
// of consecutive actions of one transaction and trimming to a size limit.
//
// Kept here instead of the framework's manager because the edit manager must
// visit the actions of the transaction being undone or redone, and because the
// saved state needs an identity per transaction that survives trimming and
// re-editing. A merged action always replaces both parts; a merge that hands
// back the later action itself is taken over without deleting it twice.
class KSUndoManager : public juce::ChangeBroadcaster
{
public:
    KSUndoManager (int maxNumberOfUnitsToKeep, int minimumTransactionsToKeep);
    ~KSUndoManager() override;

    // Performs and keeps the action; refused (action deleted, false) while an
    // undo or redo runs, or when the action fails.
    bool perform (juce::UndoableAction* action);
    // Performs the actions as one run (see KSUndoableAction::applyRun) and
    // keeps each as perform would; refused as a whole while an undo or redo runs.
    bool performRun (std::vector<std::unique_ptr<KSUndoableAction>> actions);
    void beginNewTransaction (const juce::String& name = {});
    bool undo();
    bool redo();
    void clearUndoHistory();

    bool canUndo() const noexcept { return nextIndex > 0; }
    bool canRedo() const noexcept { return nextIndex < (int) transactions.size(); }
    bool isPerformingUndoRedo() const noexcept { return insideUndoRedo; }
    int getNumTransactions() const noexcept { return (int) transactions.size(); }
    // How many transactions are applied.
    int getNextIndex() const noexcept { return nextIndex; }
    juce::String getTransactionName (int index) const;
    // Actions of transaction `index` in their order; empty outside the history.
    std::vector<juce::UndoableAction*> getActions (int index) const;
    // An identity of transaction `index` that never repeats; 0 outside the history.
    uint64_t getTransactionId (int index) const;
    int getNumberOfUnitsTakenUpByStoredCommands() const noexcept { return totalUnits; }
    // Identity of the document state at the cursor: the applied transaction's,
    // or that of the state before the oldest kept transaction. Never repeats.
    uint64_t getPositionId() const noexcept;
    // Whether the next perform joins the transaction at the cursor.
    bool willJoinCurrentTransaction() const noexcept { return ! newTransaction && nextIndex > 0; }

private:
    struct Transaction
    {
        juce::String name;
        uint64_t id = 0;
        std::vector<std::unique_ptr<juce::UndoableAction>> actions;
        int size() const;
    };

    void keep (std::unique_ptr<juce::UndoableAction> action);
    // Undoes (in reverse) or redoes a transaction's actions, runs together.
    static void applyActions (std::vector<std::unique_ptr<juce::UndoableAction>>& actions, bool isUndo);
    void dropFutureTransactions();
    void dropOldTransactionsIfTooLarge();

    std::vector<std::unique_ptr<Transaction>> transactions;
    int nextIndex = 0;
    int totalUnits = 0;
    const int maxUnits;
    const int minTransactions;
    bool newTransaction = true;
    juce::String newTransactionName;
    bool insideUndoRedo = false;
    uint64_t lastId = 0;
    uint64_t baseId = 0;
};
