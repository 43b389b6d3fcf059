#pragma once

#include <juce_core/juce_core.h>

// An exclusive lock between processes and between threads, held on a lock
// file. Plug-in instances in several hosts and the desktop host share the
// settings files; this keeps their read-modify-write cycles apart.
// Never used on the audio thread (it may wait).
class KSFileLock
{
public:
    // Tries for up to timeoutMs to take the lock; creates the lock file and
    // its folder when missing. Check isLocked() before relying on it.
    KSFileLock (const juce::File& lockFile, int timeoutMs);
    ~KSFileLock();

    bool isLocked() const noexcept { return handle >= 0; }

private:
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (KSFileLock)
};
