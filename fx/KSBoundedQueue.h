#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

// A fixed-capacity queue of small copyable items that any number of threads
// may push to and one thread at a time pops from. Pushing never waits,
// allocates or frees, so the audio thread may push (requests, log codes); a
// full queue refuses the item and the caller decides what that means. Each
// cell carries a sequence number, so a push claims its cell with one
// compare-and-swap and publishes it with one store.
template <typename T, int Capacity>
class KSBoundedQueue
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");
    static_assert (std::is_trivially_copyable_v<T>, "items are copied as they stand");

public:
    KSBoundedQueue()
    {
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    KSBoundedQueue (const KSBoundedQueue&) = delete;
    KSBoundedQueue& operator= (const KSBoundedQueue&) = delete;

    // Any thread. False when the queue is full.
    bool push (const T& item) noexcept
    {
        size_t position = enqueuePosition.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & mask];
            const size_t sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;
            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // The one consuming thread. False when nothing is waiting.
    bool pop (T& item) noexcept
    {
        auto& cell = cells[dequeuePosition & mask];
        const size_t sequence = cell.sequence.load (std::memory_order_acquire);
        if ((std::ptrdiff_t) sequence - (std::ptrdiff_t) (dequeuePosition + 1) < 0)
            return false;
        item = cell.item;
        cell.sequence.store (dequeuePosition + Capacity, std::memory_order_release);
        ++dequeuePosition;
        return true;
    }

    static constexpr int capacity = Capacity;

private:
    static constexpr size_t mask = (size_t) Capacity - 1;

    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        T item {};
    };

    std::array<Cell, (size_t) Capacity> cells;
    std::atomic<size_t> enqueuePosition { 0 };
    size_t dequeuePosition = 0;
};
