#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <semaphore.h>

class KSInstrument;

// The one disk-streaming thread of the process. Each wake-up runs one refill
// pass over every registered engine's voice pool. Passes and engine
// registration share one lock, so an engine never leaves mid-pass.
class KSDiskThread : private juce::Thread
{
public:
    static constexpr int maxPendingWakes = 10;

    // [message]
    KSDiskThread();
    // [message] Signals the thread and joins it: nothing runs after destruction.
    ~KSDiskThread() override;

    // [any] Any thread, audio included: asks for one pass. False when ten passes
    // are already pending (the request is served by those).
    bool wake() noexcept;

    // [message] or [loading] Counted pause. pause() returns only after a running pass has ended.
    // The last resume() posts one wake so refills asked for meanwhile run.
    void pause();
    // [message] or [loading]
    void resume();
    // [any]
    int pauseCount() const noexcept { return pauses.load(); }

    // [message]
    void addEngine (KSInstrument* engine);
    // [message]
    void removeEngine (KSInstrument* engine);
    // [message] or [loading]
    int engineCount() const;

    // [message] or [loading] Waits until no pass runs (enter and leave the pass lock).
    void waitForPassBoundary();

    // [any]
    uint64_t passesRun() const noexcept { return passes.load(); }

    // [message] Runs on this thread after every pass, outside the pass lock (set
    // before the first wake; the manager frees retired records here).
    void setAfterPass (std::function<void()> callback) { afterPass = std::move (callback); }

private:
    void run() override;

    mutable std::mutex passLock;
    std::vector<KSInstrument*> engines;
    sem_t semaphore;
    bool semaphoreOk = false;
    std::atomic<int> pauses { 0 };
    std::atomic<uint64_t> passes { 0 };
    std::function<void()> afterPass;
};
