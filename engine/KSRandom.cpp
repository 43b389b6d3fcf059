#include "engine/KSRandom.h"

#include <atomic>
#include <thread>

namespace KSRandom
{
    namespace
    {
        // The three words as relaxed atomics, stepped under a flag held for a
        // few instructions: every draw takes exactly the next value of the
        // sequence, whichever threads draw at once, and stays cheap enough
        // for the audio thread. All of it inline, so a thread sanitizer sees
        // both the acquire and the release.
        std::atomic_flag busy = ATOMIC_FLAG_INIT;
        std::atomic<uint32_t> words[3] = { { seedX }, { seedY }, { seedZ } };

        struct Hold
        {
            Hold() noexcept
            {
                for (int spins = 0; busy.test_and_set (std::memory_order_acquire); ++spins)
                    if (spins > 64)
                        std::this_thread::yield();
            }
            ~Hold() { busy.clear (std::memory_order_release); }
        };
    }

    uint32_t next() noexcept
    {
        const Hold hold;
        uint32_t x = words[0].load (std::memory_order_relaxed);
        uint32_t y = words[1].load (std::memory_order_relaxed);
        uint32_t z = words[2].load (std::memory_order_relaxed);
        const uint32_t result = step (x, y, z);
        words[0].store (x, std::memory_order_relaxed);
        words[1].store (y, std::memory_order_relaxed);
        words[2].store (z, std::memory_order_relaxed);
        return result;
    }

    void reseed() noexcept
    {
        const Hold hold;
        words[0].store (seedX, std::memory_order_relaxed);
        words[1].store (seedY, std::memory_order_relaxed);
        words[2].store (seedZ, std::memory_order_relaxed);
    }
}
