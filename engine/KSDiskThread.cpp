/*
 * Runs the disk-streaming loop: wake() posts a semaphore, run() sleeps on it, and an accepted wake
 * leads to a refill pass over the registered engines' voice pools. The pass lock covers both the
 * pass and changes to the engine list, so removeEngine() returns only once no pass can still touch
 * that engine. The after-pass callback runs with the lock released.
 */
#include "engine/KSDiskThread.h"

#include "engine/KSInstrument.h"

#include <algorithm>
#include <cerrno>

namespace ksDiskThreadDetail
{
    // Calls the pool's refill entry once the voice pool provides one.
    template <typename Pool>
    auto refill (Pool& pool, int) -> decltype (pool.refillStreams(), void())
    {
        pool.refillStreams();
    }

    // The call passes a literal 0, which prefers the int overload; this long one is chosen only
    // when the pool has no refillStreams(), and then a pass refills nothing.
    template <typename Pool>
    void refill (Pool&, long)
    {
    }
}

KSDiskThread::KSDiskThread() : juce::Thread ("ZUNO disk")
{
    semaphoreOk = sem_init (&semaphore, 0, 0) == 0;
    if (semaphoreOk)
        startThread (juce::Thread::Priority::highest);
}

KSDiskThread::~KSDiskThread()
{
    signalThreadShouldExit();
    // The exit flag is set first, then this post gets the thread out of sem_wait so that it sees
    // the flag; stopThread (-1) waits for it without a time limit.
    if (semaphoreOk)
        sem_post (&semaphore);
    stopThread (-1);
    if (semaphoreOk)
        sem_destroy (&semaphore);
}

bool KSDiskThread::wake() noexcept
{
    if (! semaphoreOk)
        return false;
    int value = 0;
    sem_getvalue (&semaphore, &value);
    if (value >= maxPendingWakes)
        return false;
    return sem_post (&semaphore) == 0;
}

void KSDiskThread::pause()
{
    pauses.fetch_add (1);
    waitForPassBoundary();
}

void KSDiskThread::resume()
{
    int n = pauses.load();
    // An unmatched resume() finds zero and does nothing, so the count never goes below zero.
    while (n > 0)
        if (pauses.compare_exchange_weak (n, n - 1))
        {
            if (n == 1)
                wake();
            return;
        }
}

void KSDiskThread::waitForPassBoundary()
{
    std::lock_guard<std::mutex> g (passLock);
}

void KSDiskThread::addEngine (KSInstrument* engine)
{
    std::lock_guard<std::mutex> g (passLock);
    if (engine != nullptr && std::find (engines.begin(), engines.end(), engine) == engines.end())
        engines.push_back (engine);
}

void KSDiskThread::removeEngine (KSInstrument* engine)
{
    std::lock_guard<std::mutex> g (passLock);
    engines.erase (std::remove (engines.begin(), engines.end(), engine), engines.end());
}

int KSDiskThread::engineCount() const
{
    std::lock_guard<std::mutex> g (passLock);
    return (int) engines.size();
}

void KSDiskThread::run()
{
    while (! threadShouldExit())
    {
        if (sem_wait (&semaphore) != 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (threadShouldExit())
            break;

        {
            std::lock_guard<std::mutex> g (passLock);
            if (pauses.load() > 0)
                continue;
            // One pass serves every refill asked for so far: wakes still
            // pending (from a pause, say) would only run empty passes.
            while (sem_trywait (&semaphore) == 0)
            {
            }
            for (auto* engine : engines)
                if (engine != nullptr)
                    ksDiskThreadDetail::refill (engine->voicePool, 0);
            passes.fetch_add (1);
        }
        if (afterPass)
            afterPass();
    }
}
