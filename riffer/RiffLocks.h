#pragma once

#include <juce_core/juce_core.h>

// The lock types of the riffer. Production builds use the framework's spin
// and read-write locks. The thread-sanitizer test build wraps the same locks
// (same size and layout, so objects built without the sanitizer agree) and
// tells the sanitizer where each is taken and released: the framework library
// it links is not instrumented, and its locks are made of plain atomics the
// sanitizer would not see. No code here re-enters a lock it holds.
#if ZUNO_RIFFER_TSAN_LOCKS
 #include <sanitizer/tsan_interface.h>

class RiffSpinLock
{
public:
    RiffSpinLock() noexcept { __tsan_mutex_create (id(), __tsan_mutex_not_static); }
    ~RiffSpinLock() { __tsan_mutex_destroy (id(), __tsan_mutex_not_static); }

    void enter() const noexcept
    {
        __tsan_mutex_pre_lock (id(), 0);
        lock.enter();
        __tsan_mutex_post_lock (id(), 0, 0);
    }

    bool tryEnter() const noexcept
    {
        __tsan_mutex_pre_lock (id(), __tsan_mutex_try_lock);
        const bool taken = lock.tryEnter();
        __tsan_mutex_post_lock (id(), taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
        return taken;
    }

    void exit() const noexcept
    {
        __tsan_mutex_pre_unlock (id(), 0);
        lock.exit();
        __tsan_mutex_post_unlock (id(), 0);
    }

    using ScopedLockType = juce::GenericScopedLock<RiffSpinLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<RiffSpinLock>;

private:
    void* id() const noexcept { return const_cast<juce::SpinLock*> (&lock); }
    juce::SpinLock lock;
};

class RiffReadWriteLock
{
public:
    RiffReadWriteLock() noexcept { __tsan_mutex_create (id(), __tsan_mutex_not_static); }
    ~RiffReadWriteLock() { __tsan_mutex_destroy (id(), __tsan_mutex_not_static); }

    void enterRead() const noexcept
    {
        __tsan_mutex_pre_lock (id(), __tsan_mutex_read_lock);
        lock.enterRead();
        __tsan_mutex_post_lock (id(), __tsan_mutex_read_lock, 0);
    }

    void exitRead() const noexcept
    {
        __tsan_mutex_pre_unlock (id(), __tsan_mutex_read_lock);
        lock.exitRead();
        __tsan_mutex_post_unlock (id(), __tsan_mutex_read_lock);
    }

    void enterWrite() const noexcept
    {
        __tsan_mutex_pre_lock (id(), 0);
        lock.enterWrite();
        __tsan_mutex_post_lock (id(), 0, 0);
    }

    void exitWrite() const noexcept
    {
        __tsan_mutex_pre_unlock (id(), 0);
        lock.exitWrite();
        __tsan_mutex_post_unlock (id(), 0);
    }

private:
    void* id() const noexcept { return const_cast<juce::ReadWriteLock*> (&lock); }
    juce::ReadWriteLock lock;
};

static_assert (sizeof (RiffSpinLock) == sizeof (juce::SpinLock) && sizeof (RiffReadWriteLock) == sizeof (juce::ReadWriteLock));

// The framework waits for a thread to end through plain atomics too: the
// body marks its end, the waiter its return from the wait.
inline void riffThreadBodyEnds (const void* thread) noexcept { __tsan_release (const_cast<void*> (thread)); }
inline void riffThreadWasJoined (const void* thread) noexcept { __tsan_acquire (const_cast<void*> (thread)); }
#else
using RiffSpinLock = juce::SpinLock;
using RiffReadWriteLock = juce::ReadWriteLock;

inline void riffThreadBodyEnds (const void*) noexcept {}
inline void riffThreadWasJoined (const void*) noexcept {}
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
