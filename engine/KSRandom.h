#pragma once

#include <cstdint>

// The program's one random sequence: Marsaglia's xorshf96 on three 32-bit
// words shared by the whole process. Every random choice (zone selection,
// the configurator, the strummer, the sequencer, the tab player, riff
// generation) draws from it, so a seeded process replays the same choices.
// The words are 32-bit on every platform. Any thread; concurrent callers
// may interleave their draws but never corrupt the state.
namespace KSRandom
{
    constexpr uint32_t seedX = 123456789u;
    constexpr uint32_t seedY = 362436069u;
    constexpr uint32_t seedZ = 521288629u;

    // Next value of the sequence.
    uint32_t next() noexcept;

    // Back to the load-time seeds.
    void reseed() noexcept;

    // One step of the generator on explicit words; next() is this on the shared state.
    inline uint32_t step (uint32_t& x, uint32_t& y, uint32_t& z) noexcept
    {
        x ^= x << 16;
        x ^= x >> 5;
        x ^= x << 1;
        const uint32_t t = x;
        x = y;
        y = z;
        z = t ^ x ^ y;
        return z;
    }
}
