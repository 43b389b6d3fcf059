#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The amp module's command queue: the latest value of each target with a
// dirty bit. Any thread posts (never waiting, allocating or failing: a new
// value simply replaces one not yet taken); one consumer, the audio thread,
// takes every dirty target at a chunk boundary, in target order. Plain
// values need nothing more: only the last one of a chunk matters.
template <int NumTargets>
class KSAmpCommandMailbox
{
public:
    static constexpr int numTargets = NumTargets;

    KSAmpCommandMailbox()
    {
        for (auto& v : values)
            v.store (0.0f, std::memory_order_relaxed);
        for (auto& d : dirty)
            d.store (0, std::memory_order_relaxed);
    }

    KSAmpCommandMailbox (const KSAmpCommandMailbox&) = delete;
    KSAmpCommandMailbox& operator= (const KSAmpCommandMailbox&) = delete;

    // Any thread. A target outside the table is ignored.
    void post (int target, float value) noexcept
    {
        if (target < 0 || target >= NumTargets)
            return;
        values[(size_t) target].store (value, std::memory_order_relaxed);
        dirty[(size_t) (target >> 6)].fetch_or (uint64_t { 1 } << (target & 63), std::memory_order_release);
    }

    // Any thread: the value last posted to a target (0 before any post).
    float latest (int target) const noexcept
    {
        return target >= 0 && target < NumTargets ? values[(size_t) target].load (std::memory_order_relaxed) : 0.0f;
    }

    bool hasPending() const noexcept
    {
        for (const auto& d : dirty)
            if (d.load (std::memory_order_relaxed) != 0)
                return true;
        return false;
    }

    // The consumer thread: apply (target, value) for every target posted
    // since the last drain. A value posted while this runs is taken now or
    // at the next drain, never lost.
    template <typename Apply>
    void drain (Apply&& apply) noexcept
    {
        for (size_t w = 0; w < dirty.size(); ++w)
        {
            if (dirty[w].load (std::memory_order_relaxed) == 0)
                continue;
            uint64_t bits = dirty[w].exchange (0, std::memory_order_acquire);
            while (bits != 0)
            {
                const int bit = countTrailingZeros (bits);
                bits &= bits - 1;
                const int target = (int) (w * 64) + bit;
                apply (target, values[(size_t) target].load (std::memory_order_relaxed));
            }
        }
    }

private:
    static int countTrailingZeros (uint64_t x) noexcept { return __builtin_ctzll (x); }

    std::array<std::atomic<float>, (size_t) NumTargets> values;
    std::array<std::atomic<uint64_t>, (size_t) ((NumTargets + 63) / 64)> dirty;
};
