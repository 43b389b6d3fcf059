/*
 * Keeps an undo history as a list of transactions with a cursor, and holds the shared random
 * generator. New actions pass through keep, which merges them into the transaction at the cursor
 * or opens another, discards what could have been redone and trims the oldest entries. Undo and
 * redo move the cursor by one transaction and replay its actions, grouping neighbours of one kind
 * into runs. totalUnits has to follow every change to the stored actions, since trimming relies on
 * it.
 */
#include "riffer/KSUndoableAction.h"

#include <algorithm>
#include <mutex>

namespace KSRandomSource
{
    std::mutex lock;
    uint32_t x = 123456789u, y = 362436069u, z = 521288629u;
}

uint32_t nextRandom()
{
    using namespace KSRandomSource;
    const std::lock_guard<std::mutex> sl (lock);
    // The three words form a sliding window: y and z move down and the mixed value enters at the
    // end. An all-zero state would yield zero forever, so the start values must not all be zero.
    uint32_t t = x;
    t ^= t << 16;
    t ^= t >> 5;
    t ^= t << 1;
    x = y;
    y = z;
    z = t ^ x ^ y;
    return z;
}

void resetRandomForTesting()
{
    using namespace KSRandomSource;
    const std::lock_guard<std::mutex> sl (lock);
    x = 123456789u;
    y = 362436069u;
    z = 521288629u;
}

//==============================================================================
int KSUndoManager::Transaction::size() const
{
    int total = 0;
    for (const auto& a : actions)
        total += a->getSizeInUnits();
    return total;
}

KSUndoManager::KSUndoManager (int maxNumberOfUnitsToKeep, int minimumTransactionsToKeep)
    : maxUnits (std::max (1, maxNumberOfUnitsToKeep)), minTransactions (std::max (1, minimumTransactionsToKeep))
{
}

KSUndoManager::~KSUndoManager() = default;

bool KSUndoManager::perform (juce::UndoableAction* newAction)
{
    // Ownership is taken before any test, so each refusal below also deletes the action.
    std::unique_ptr<juce::UndoableAction> action (newAction);
    if (action == nullptr || insideUndoRedo)
        return false;

    if (! action->perform())
        return false;
    keep (std::move (action));
    return true;
}

bool KSUndoManager::performRun (std::vector<std::unique_ptr<KSUndoableAction>> actions)
{
    if (actions.empty() || insideUndoRedo)
        return false;
    std::vector<KSUndoableAction*> run;
    run.reserve (actions.size());
    for (auto& a : actions)
        run.push_back (a.get());
    // The raw pointers in run stay valid here because the actions are handed to keep only
    // afterwards. The first keep clears newTransaction, so the rest of the batch joins the same
    // transaction.
    run.front()->applyRun (run, false);
    for (auto& a : actions)
        keep (std::move (a));
    return true;
}

// Splits the actions into maximal runs of equal non-zero kind. Kinds 1, 1, 0, 2 give one run of
// two, a single call and a run of one. For undo the order is reversed first, so the action leading
// a run is the one performed last.
void KSUndoManager::applyActions (std::vector<std::unique_ptr<juce::UndoableAction>>& actions, bool isUndo)
{
    std::vector<juce::UndoableAction*> ordered;
    ordered.reserve (actions.size());
    for (auto& a : actions)
        ordered.push_back (a.get());
    if (isUndo)
        std::reverse (ordered.begin(), ordered.end());
    std::vector<KSUndoableAction*> run;
    for (size_t i = 0; i < ordered.size();)
    {
        auto* first = dynamic_cast<KSUndoableAction*> (ordered[i]);
        const int kind = first != nullptr ? first->getRunKind() : 0;
        if (kind == 0)
        {
            if (isUndo)
                ordered[i]->undo();
            else
                ordered[i]->perform();
            ++i;
            continue;
        }
        run.clear();
        for (; i < ordered.size(); ++i)
        {
            auto* a = dynamic_cast<KSUndoableAction*> (ordered[i]);
            if (a == nullptr || a->getRunKind() != kind)
                break;
            run.push_back (a);
        }
        first->applyRun (run, isUndo);
    }
}

void KSUndoManager::keep (std::unique_ptr<juce::UndoableAction> action)
{
    // Fetched before the redo part is dropped; it stays valid because only transactions from
    // nextIndex onward are removed.
    Transaction* current = (! newTransaction && nextIndex > 0) ? transactions[(size_t) nextIndex - 1].get() : nullptr;
    dropFutureTransactions();

    if (current != nullptr)
    {
        if (! current->actions.empty())
        {
            auto& last = current->actions.back();
            // A null result means no merge, and the action is appended below. A merged result is
            // owned here and replaces the last action, which leaves action empty so that it isn't
            // stored a second time.
            if (auto* merged = last->createCoalescedAction (action.get()))
            {
                totalUnits -= last->getSizeInUnits();
                if (merged == action.get())
                {
                    last = std::move (action); // the later action itself: owned once, freed once
                }
                else
                {
                    last.reset (merged);
                    action.reset();
                }
                totalUnits += last->getSizeInUnits();
            }
        }
        if (action != nullptr)
        {
            totalUnits += action->getSizeInUnits();
            current->actions.push_back (std::move (action));
        }
    }
    else
    {
        auto t = std::make_unique<Transaction>();
        t->name = newTransactionName;
        t->id = ++lastId;
        totalUnits += action->getSizeInUnits();
        t->actions.push_back (std::move (action));
        transactions.push_back (std::move (t));
        nextIndex = (int) transactions.size();
    }

    newTransaction = false;
    dropOldTransactionsIfTooLarge();
    sendChangeMessage();
}

void KSUndoManager::dropFutureTransactions()
{
    while ((int) transactions.size() > nextIndex)
    {
        totalUnits -= transactions.back()->size();
        transactions.pop_back();
    }
}

void KSUndoManager::dropOldTransactionsIfTooLarge()
{
    // With a limit of 30 units and a minimum of one transaction, four transactions of 10 units
    // lose the oldest. baseId takes over its id, so the position before the oldest kept
    // transaction keeps its identity.
    while (nextIndex > 0 && totalUnits > maxUnits && (int) transactions.size() > minTransactions)
    {
        totalUnits -= transactions.front()->size();
        baseId = transactions.front()->id;
        transactions.erase (transactions.begin());
        --nextIndex;
    }
}

void KSUndoManager::beginNewTransaction (const juce::String& name)
{
    newTransaction = true;
    newTransactionName = name;
}

bool KSUndoManager::undo()
{
    if (! canUndo())
        return false;
    {
        // While the flag is set, perform and performRun refuse new actions, so replayed edits
        // can't alter the list being walked. The cursor moves only after the actions have been
        // applied.
        const juce::ScopedValueSetter<bool> setter (insideUndoRedo, true);
        applyActions (transactions[(size_t) nextIndex - 1]->actions, true);
        --nextIndex;
    }
    // Without this, the next edit would join the older transaction now at the cursor.
    beginNewTransaction();
    sendChangeMessage();
    return true;
}

bool KSUndoManager::redo()
{
    if (! canRedo())
        return false;
    {
        const juce::ScopedValueSetter<bool> setter (insideUndoRedo, true);
        applyActions (transactions[(size_t) nextIndex]->actions, false);
        ++nextIndex;
    }
    beginNewTransaction();
    sendChangeMessage();
    return true;
}

void KSUndoManager::clearUndoHistory()
{
    transactions.clear();
    // A fresh id keeps the cleared position distinct from earlier ones. newTransaction needs no
    // reset, as keep opens a transaction whenever nextIndex is 0.
    baseId = ++lastId;
    totalUnits = 0;
    nextIndex = 0;
    sendChangeMessage();
}

juce::String KSUndoManager::getTransactionName (int index) const
{
    return (index >= 0 && index < (int) transactions.size()) ? transactions[(size_t) index]->name : juce::String();
}

std::vector<juce::UndoableAction*> KSUndoManager::getActions (int index) const
{
    std::vector<juce::UndoableAction*> out;
    if (index >= 0 && index < (int) transactions.size())
        for (auto& a : transactions[(size_t) index]->actions)
            out.push_back (a.get());
    return out;
}

uint64_t KSUndoManager::getTransactionId (int index) const
{
    return (index >= 0 && index < (int) transactions.size()) ? transactions[(size_t) index]->id : 0;
}

uint64_t KSUndoManager::getPositionId() const noexcept
{
    return nextIndex > 0 ? transactions[(size_t) nextIndex - 1]->id : baseId;
}
