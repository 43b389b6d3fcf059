#include "base/KSFileLock.h"

#include "base/KSAtomicFile.h"

#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

KSFileLock::KSFileLock (const juce::File& lockFile, int timeoutMs)
{
    if (lockFile == juce::File())
        return;

    if (! KSAtomicFile::ensureFolder (lockFile.getParentDirectory()))
        return;

    // flock belongs to the open file description, so two opens in one
    // process exclude each other as well as two processes do.
    const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;

    // Waiters hold a shared lock on a second file while they poll. A newcomer
    // that finds any (above all the process that has just let go and wants
    // the lock again at once) queues with them instead of taking the lock,
    // so whoever of the waiters polls first after a release gets it, by
    // chance and not by who held it last. Without this a writer could wait
    // out the whole timeout while the others took turns.
    const auto queuePath = lockFile.getFullPathName() + ".queue";
    const int queue = ::open (queuePath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    bool waiting = false;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    std::minstd_rand jitter ((std::uint_fast32_t) (::getpid() ^ (int) juce::Time::getHighResolutionTicks()));
    for (;;)
    {
        bool mayTry = true;
        if (queue >= 0 && ! waiting)
        {
            // Nobody waits: the lock may be taken straight away.
            if (::flock (queue, LOCK_EX | LOCK_NB) == 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                ::close (queue);
                handle = fd;
                return;
            }
            waiting = ::flock (queue, LOCK_SH | LOCK_NB) == 0;
            // Just queued: no first try ahead of those already waiting.
            mayTry = false;
        }
        if (mayTry)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                if (queue >= 0)
                    ::close (queue);
                handle = fd;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
        }
        if (juce::Time::getMillisecondCounter() >= deadline)
            break;
        // Short and uneven, so no waiter keeps polling in step behind another.
        std::this_thread::sleep_for (std::chrono::microseconds (100 + (int) (jitter() % 200)));
    }
    if (queue >= 0)
        ::close (queue);
    ::close (fd);
}

KSFileLock::~KSFileLock()
{
    if (handle >= 0)
    {
        ::flock (handle, LOCK_UN);
        ::close (handle);
    }
}
