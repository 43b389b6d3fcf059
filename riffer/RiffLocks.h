#pragma once

#include <juce_core/juce_core.h>

// The lock types of the riff model. Production builds use the framework's
// spin and read-write locks. The thread-sanitizer test build swaps in
// standard-library locks with the same contracts, because the framework
// library it links is not instrumented and the sanitizer would not see its
// hand-overs. No code here re-enters a lock it holds, so both behave alike.
#if ZUNO_RIFFER_STD_LOCKS
 #include <mutex>
 #include <shared_mutex>

class RiffSpinLock
{
public:
    void enter() const { m.lock(); }
    bool tryEnter() const { return m.try_lock(); }
    void exit() const { m.unlock(); }
    using ScopedLockType = juce::GenericScopedLock<RiffSpinLock>;

private:
    mutable std::mutex m;
};

class RiffReadWriteLock
{
public:
    void enterRead() const { m.lock_shared(); }
    void exitRead() const { m.unlock_shared(); }
    void enterWrite() const { m.lock(); }
    void exitWrite() const { m.unlock(); }

private:
    mutable std::shared_mutex m;
};
#else
using RiffSpinLock = juce::SpinLock;
using RiffReadWriteLock = juce::ReadWriteLock;
#endif

class RiffScopedReadLock
{
public:
    explicit RiffScopedReadLock (const RiffReadWriteLock& l) : lock (l) { lock.enterRead(); }
    ~RiffScopedReadLock() { lock.exitRead(); }
    RiffScopedReadLock (const RiffScopedReadLock&) = delete;
    RiffScopedReadLock& operator= (const RiffScopedReadLock&) = delete;

private:
    const RiffReadWriteLock& lock;
};

class RiffScopedWriteLock
{
public:
    explicit RiffScopedWriteLock (const RiffReadWriteLock& l) : lock (l) { lock.enterWrite(); }
    ~RiffScopedWriteLock() { lock.exitWrite(); }
    RiffScopedWriteLock (const RiffScopedWriteLock&) = delete;
    RiffScopedWriteLock& operator= (const RiffScopedWriteLock&) = delete;

private:
    const RiffReadWriteLock& lock;
};
