#pragma once

#include "riffer/KSMidiMessageSequence.h"
#include "riffer/KSRiffChase.h"
#include "riffer/RiffLocks.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>

// The riffer's background generator: regeneration requests are posted from
// any thread, merged, and taken in a fixed order by the thread body that the
// riffer supplies, which polls for them. Finished lists go to the message
// sequence's pending slots; the chase snapshot of each build goes with them,
// in the same hand-over, so the audio thread never plays a list with the
// snapshot of another build.
class MidiGeneratorBase : public juce::Thread, public KSMidiMessageSequence
{
public:
    enum RequestKind : int
    {
        fullRebuild = 0,
        toneEvents = 1,
        fxEvents = 2,
        legatoEvents = 3,
        tempoEvent = 4,
        timeSignatureEvent = 5,
        metaEvents = 6,
        laneEvents = 7
    };
    static constexpr int numFlags = 7;
    // Lane indices a request may name: -1 (the velocity lane) and the riff's lanes.
    static constexpr int firstLaneIndex = -1;
    static constexpr int maxQueuedLanes = RiffLimits::numControllerLanes + 1;

    MidiGeneratorBase();
    ~MidiGeneratorBase() override;

    // Any thread, the audio thread included: sets flags and queues lanes in
    // fixed storage, never allocates; the thread body polls. Only a request
    // made on the message thread also wakes the thread.
    // Kinds 1..7 answer true when they were dropped because a full rebuild is
    // pending; kinds 1..6 otherwise answer whether the flag was already set;
    // kind 0 answers false. A lane outside -1..128 is never queued.
    bool requestGeneration (int kind, int laneIndex = 0) noexcept;
private:
    bool storeRequest (int kind, int laneIndex) noexcept;

public:
    // Generator thread: flags 0..6 first, then the oldest queued lane.
    bool takeNextRequest (int& kind, int& laneIndex) noexcept;

    // Element types of KSRiffElementBase: tone notes, FX notes and legato
    // notes rebuild their own list; anything else rebuilds everything.
    void notifyElementChanged (int elementType);
    void notifyElementTypesChanged (const std::set<int>& types);

    bool isRequestPending (int kind) const noexcept { return kind >= 0 && kind < numFlags && requestFlags[(size_t) kind].load() != 0; }

    // Start preparation: audio thread (the chase is answered from the snapshot).
    virtual void prepareStartAt (int tick) = 0;
    // The player's current tick; any thread.
    virtual int getCurrentTick() const = 0;

    // Generator thread, inside the ScopedHandOver of the lists it belongs to:
    // hands a snapshot over (the one it replaces is freed here).
    void setPendingChaseSnapshot (std::unique_ptr<RiffChaseSnapshot> snapshot);
    // Audio thread: the snapshot in use (never null).
    const RiffChaseSnapshot& getChaseSnapshot() const noexcept { return *chaseSnapshot; }

protected:
    bool takePendingWithLists() noexcept override;

private:
    RiffSpinLock laneQueueLock;
    std::array<std::atomic<uint8_t>, numFlags> requestFlags {};
    // A ring of lane indices, oldest first, no duplicates (so it never overflows).
    std::array<int32_t, (size_t) maxQueuedLanes> laneQueue {};
    int laneQueueStart = 0, laneQueueSize = 0;

    // Guarded by the sequence's hand-over lock.
    std::unique_ptr<RiffChaseSnapshot> chaseSnapshot, pendingChaseSnapshot;
    bool chaseSnapshotPending = false;
};
