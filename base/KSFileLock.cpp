#include "base/KSFileLock.h"

#include "base/KSAtomicFile.h"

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

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            handle = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep (2);
    }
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
