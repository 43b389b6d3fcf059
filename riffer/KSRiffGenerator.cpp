#include "riffer/KSRiffGenerator.h"

#include "riffer/KSRiffNote.h"

#include <juce_events/juce_events.h>

#include <algorithm>

MidiGeneratorBase::MidiGeneratorBase()
    : juce::Thread ("Riffer Midi Generator"),
      chaseSnapshot (std::make_unique<RiffChaseSnapshot>())
{
    for (auto& f : requestFlags)
        f.store (0);
}

MidiGeneratorBase::~MidiGeneratorBase()
{
    // The owner stops the thread before its own members go; this is the last guard.
    stopThread (-1);
}

bool MidiGeneratorBase::requestGeneration (int kind, int laneIndex) noexcept
{
    if (kind < fullRebuild || kind > laneEvents)
        return false;

    const bool merged = storeRequest (kind, laneIndex);
    // Edits on the message thread reach the player at once; the audio thread
    // must not signal (the event takes a mutex), so its requests wait for the poll.
    if (juce::MessageManager::existsAndIsCurrentThread())
        notify();
    return merged;
}

bool MidiGeneratorBase::storeRequest (int kind, int laneIndex) noexcept
{

    if (kind != fullRebuild)
    {
        if (requestFlags[fullRebuild].load() != 0)
            return true;

        if (kind == laneEvents)
        {
            if (laneIndex < firstLaneIndex || laneIndex >= firstLaneIndex + maxQueuedLanes)
                return false;
            const RiffSpinLock::ScopedLockType sl (laneQueueLock);
            for (int i = 0; i < laneQueueSize; ++i)
                if (laneQueue[(size_t) ((laneQueueStart + i) % maxQueuedLanes)] == laneIndex)
                    return false;
            laneQueue[(size_t) ((laneQueueStart + laneQueueSize) % maxQueuedLanes)] = laneIndex;
            ++laneQueueSize;
            return false;
        }

        return requestFlags[(size_t) kind].exchange (1) != 0;
    }

    requestFlags[fullRebuild].store (1);
    for (int i = 1; i < numFlags; ++i)
        requestFlags[(size_t) i].exchange (0);
    const RiffSpinLock::ScopedLockType sl (laneQueueLock);
    laneQueueStart = laneQueueSize = 0;
    return false;
}

bool MidiGeneratorBase::takeNextRequest (int& kind, int& laneIndex) noexcept
{
    for (int i = 0; i < numFlags; ++i)
    {
        uint8_t expected = 1;
        if (requestFlags[(size_t) i].compare_exchange_strong (expected, 0))
        {
            kind = i;
            laneIndex = 0;
            return true;
        }
    }

    const RiffSpinLock::ScopedLockType sl (laneQueueLock);
    if (laneQueueSize == 0)
        return false;
    kind = laneEvents;
    laneIndex = laneQueue[(size_t) laneQueueStart];
    laneQueueStart = (laneQueueStart + 1) % maxQueuedLanes;
    --laneQueueSize;
    return true;
}

void MidiGeneratorBase::notifyElementChanged (int elementType)
{
    switch (elementType)
    {
        case KSRiffElementBase::toneNote: requestGeneration (toneEvents); break;
        case KSRiffElementBase::fxNote: requestGeneration (fxEvents); break;
        case KSRiffElementBase::legatoNote: requestGeneration (legatoEvents); break;
        default: requestGeneration (fullRebuild); break;
    }
}

void MidiGeneratorBase::notifyElementTypesChanged (const std::set<int>& types)
{
    for (const int t : types)
        notifyElementChanged (t);
}

void MidiGeneratorBase::setPendingChaseSnapshot (std::unique_ptr<RiffChaseSnapshot> snapshot)
{
    if (snapshot == nullptr)
        return;
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        std::swap (pendingChaseSnapshot, snapshot);
        chaseSnapshotPending = true;
    }
    // `snapshot` holds a never-taken one or the one the audio thread retired; freed here.
}

bool MidiGeneratorBase::takePendingWithLists() noexcept
{
    if (! chaseSnapshotPending)
        return false;
    chaseSnapshotPending = false;
    // The retired snapshot waits in the pending slot for the generator to free it.
    std::swap (chaseSnapshot, pendingChaseSnapshot);
    return true;
}
