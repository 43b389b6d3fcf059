/*
 * Runs edits through the undo history and decides whether the riff still matches its saved state.
 * Both perform and performPlain go through prepareToPerform before the action reaches undoManager;
 * perform also reports the range and refreshes the saved flag. undoOrRedo steps one transaction,
 * reports its merged note ranges and rebuilds the string notes under them. The riff counts as
 * saved while the history stands at savedTransactionId and the measure count equals savedMeasures.
 */
#include "riffer/KSRiffEditManager.h"

#include "riffer/KSRiffer.h"

#include <limits>
#include <mutex>

namespace EditHistory
{
    constexpr uint64_t unreachablePosition = std::numeric_limits<uint64_t>::max();
}

KSRiffEditManager::KSRiffEditManager (KSRiffer& owner) : riffer (&owner), riff (&owner.getRiff())
{
    savedTransactionId = undoManager.getPositionId();
}

KSRiffEditManager::~KSRiffEditManager() = default;

// Without force, a name equal to the last one begun here opens nothing, so a run of edits under
// one name is not cut into separate transactions.
void KSRiffEditManager::beginTransaction (const juce::String& name, bool force)
{
    const std::lock_guard<std::recursive_mutex> sl (riffer->documentMutex);
    if (! force && name == transactionName)
        return;
    undoManager.beginNewTransaction (name);
    transactionName = name;
}

int KSRiffEditManager::getNumTransactions() const { return undoManager.getNumTransactions(); }
int KSRiffEditManager::getCurrentTransactionIndex() const { return undoManager.getNextIndex(); }
juce::String KSRiffEditManager::getTransactionName (int index) const { return undoManager.getTransactionName (index); }
bool KSRiffEditManager::canUndo() const { return undoManager.canUndo(); }
bool KSRiffEditManager::canRedo() const { return undoManager.canRedo(); }

void KSRiffEditManager::notifyRangeChanged (const RiffTickRange& r)
{
    if (rangeCallback)
        rangeCallback (r.begin, r.end);
}

// The pair 0, 0 stands for the whole riff, as newRiff and loadRiff use it, and is no tick span.
void KSRiffEditManager::notifyAllChanged()
{
    if (rangeCallback)
        rangeCallback (0, 0);
}

//==============================================================================
namespace EditHistory
{
    // One forward pass: each range swallows the later ranges it overlaps or touches.
    void mergeRanges (std::vector<RiffTickRange>& ranges)
    {
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            auto& p = ranges[i];
            size_t j = i + 1;
            while (j < ranges.size())
            {
                const auto q = ranges[j];
                if (q.begin < p.end && p.begin < q.end)
                {
                    const int b = std::min (p.begin, q.begin);
                    p = { b, std::max (b, std::max (p.end, q.end)) };
                }
                else if (p.end == q.begin)
                {
                    p.end = q.end;
                    if (q.end < p.begin)
                        p.begin = q.end;
                }
                else if (p.begin == q.end)
                {
                    p.begin = q.begin;
                    if (p.end < q.begin)
                        p.end = q.begin;
                }
                else
                {
                    ++j;
                    continue;
                }
                // j stays where it is because the next range slides into its place; p stays valid
                // because only elements behind it are erased.
                ranges.erase (ranges.begin() + (std::ptrdiff_t) j);
            }
        }
    }
}

bool KSRiffEditManager::undo() { return undoOrRedo (true); }
bool KSRiffEditManager::redo() { return undoOrRedo (false); }

bool KSRiffEditManager::undoOrRedo (bool isUndo)
{
    const std::lock_guard<std::recursive_mutex> sl (riffer->documentMutex);
    // The next index is the transaction to redo, so the one to undo lies one below: with three
    // applied, undo takes index 2 and redo index 3.
    const int index = undoManager.getNextIndex() - (isUndo ? 1 : 0);
    if (index < 0 || index >= undoManager.getNumTransactions())
        return false;
    // Must run before the cursor moves, or a save made elsewhere would be tied to the wrong
    // position.
    syncSavedPosition();

    collectedRanges.clear();
    for (auto* a : undoManager.getActions (index))
        if (auto* moved = dynamic_cast<NoteMoveActionBase*> (a))
            collectedRanges.push_back (moved->affectedRange);
    EditHistory::mergeRanges (collectedRanges);

    const bool ok = isUndo ? undoManager.undo() : undoManager.redo();
    if (ok)
    {
        auto all = RiffTickRange::none();
        for (const auto& r : collectedRanges)
        {
            notifyRangeChanged (r);
            all.unite (r);
        }
        // One rebuild per string over the union of the ranges, after the notes have their new
        // state; an empty union rebuilds nothing.
        if (! all.isNone() && all.end - all.begin > 0)
            for (int s = 0; s < RiffLimits::numStrings; ++s)
                riff->rebuildStringNotes (s, all);
    }
    updateModifiedState();
    return ok;
}

//==============================================================================
void KSRiffEditManager::syncSavedPosition()
{
    // A save or load made elsewhere leaves the document flagged saved: that
    // is the state at the cursor.
    if (riff->saved && undoManager.getPositionId() != savedTransactionId)
        savedTransactionId = undoManager.getPositionId();
}

void KSRiffEditManager::updateModifiedState()
{
    const std::lock_guard<std::recursive_mutex> sl (riffer->documentMutex);
    if (undoManager.getPositionId() == savedTransactionId && riff->measures == riff->savedMeasures)
    {
        riff->saved = true;
        return;
    }
    // onUnsaved is called each time the state comes out unsaved, not only on the change from
    // saved.
    riff->saved = false;
    if (riff->onUnsaved)
        riff->onUnsaved();
}

void KSRiffEditManager::markSavedAtCurrentPosition()
{
    const std::lock_guard<std::recursive_mutex> sl (riffer->documentMutex);
    savedTransactionId = undoManager.getPositionId();
}

void KSRiffEditManager::clearHistoryAfterLoad()
{
    const std::lock_guard<std::recursive_mutex> sl (riffer->documentMutex);
    undoManager.clearUndoHistory();
    // With the name forgotten, the first beginTransaction after a load opens a transaction even if
    // it repeats the last name.
    transactionName.clear();
    savedTransactionId = undoManager.getPositionId();
}

void KSRiffEditManager::markUnsavedAfterLoad()
{
    const std::lock_guard<std::recursive_mutex> sl (riffer->documentMutex);
    savedTransactionId = EditHistory::unreachablePosition;
    riff->setSaved (false, false);
}

void KSRiffEditManager::prepareToPerform()
{
    syncSavedPosition();
    // Joining the saved transaction makes its saved state unreachable.
    if (undoManager.willJoinCurrentTransaction() && undoManager.getPositionId() == savedTransactionId)
        savedTransactionId = EditHistory::unreachablePosition;
}

// Leaves the callback and the saved state to the caller, so a loop can refresh the state once at
// its end.
bool KSRiffEditManager::performPlain (juce::UndoableAction* action)
{
    prepareToPerform();
    return undoManager.perform (action);
}

// A refused action gives none and no callback, yet the saved state is refreshed either way.
RiffTickRange KSRiffEditManager::perform (juce::UndoableAction* action, RiffTickRange range, bool callback)
{
    const bool ok = performPlain (action);
    if (ok && callback)
        notifyRangeChanged (range);
    updateModifiedState();
    return ok ? range : RiffTickRange::none();
}
