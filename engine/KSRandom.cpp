#include "engine/KSRandom.h"

#include <juce_core/juce_core.h>

namespace KSRandom
{
    namespace
    {
        // A few instructions under a spin lock: cheap enough for the audio thread.
        juce::SpinLock stateLock;
        uint32_t words[3] = { seedX, seedY, seedZ };
    }

    uint32_t next() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        return step (words[0], words[1], words[2]);
    }

    void reseed() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        words[0] = seedX;
        words[1] = seedY;
        words[2] = seedZ;
    }
}
