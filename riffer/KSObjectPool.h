#pragma once

#include "riffer/RiffLocks.h"
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Recycling storage for riff elements: fixed slots in chunks of 64 that are
// never returned to the heap while the pool lives. Loading, editing and undo
// make and drop elements by the thousand; after the first chunks exist, only
// the shared pointer's control block touches the heap.
//
// Any thread may allocate and release (the generator thread drops the last
// reference to elements it still held). Every operation holds the pool's spin
// lock for its whole duration, also while an element is torn down, so a
// teardown that releases elements into another pool nests that pool's lock.
template <typename T>
class KSObjectPool
{
public:
    static constexpr int slotsPerChunk = 64;

    struct Chunk
    {
        alignas (T) unsigned char slots[slotsPerChunk][sizeof (T)];
        // Slot s is occupied while bit 0x80 >> (s % 8) of byte s / 8 is set.
        uint8_t occupancy[8] = {};

        T* slot (int s) noexcept { return reinterpret_cast<T*> (slots[s]); }
        bool isOccupied (int s) const noexcept { return (occupancy[s / 8] & (0x80 >> (s % 8))) != 0; }
        void setOccupied (int s) noexcept { occupancy[s / 8] = (uint8_t) (occupancy[s / 8] | (0x80 >> (s % 8))); }
        void setFree (int s) noexcept { occupancy[s / 8] = (uint8_t) (occupancy[s / 8] & ~(0x80 >> (s % 8))); }

        bool isFull() const noexcept
        {
            uint64_t mask;
            std::memcpy (&mask, occupancy, sizeof (mask));
            return mask == ~(uint64_t) 0;
        }

        // Slot index of p in this chunk, or -1.
        int indexOf (const void* p) const noexcept
        {
            const auto offset = (uintptr_t) p - (uintptr_t) slots;
            const auto index = offset / sizeof (T);
            return (offset % sizeof (T) == 0 && index < (uintptr_t) slotsPerChunk) ? (int) index : -1;
        }
    };

    KSObjectPool() { openChunks.push_back (new Chunk()); }

    ~KSObjectPool()
    {
        for (auto* c : openChunks)
            destroyChunk (c);
        for (auto* c : fullChunks)
            destroyChunk (c);
    }

    KSObjectPool (const KSObjectPool&) = delete;
    KSObjectPool& operator= (const KSObjectPool&) = delete;

    // Raw storage for one T, marked occupied; the caller constructs in it.
    // Always the lowest free slot of the front open chunk.
    void* allocate()
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        auto* chunk = openChunks.front();
        if (chunk->isFull())
            return nullptr;

        int s = 0;
        int byte = 0;
        while (chunk->occupancy[byte] == 0xFF)
            ++byte;
        int bit = 0;
        while ((chunk->occupancy[byte] & (0x80 >> bit)) != 0)
            ++bit;
        s = byte * 8 + bit;
        chunk->setOccupied (s);

        if (chunk->isFull())
        {
            fullChunks.push_back (chunk);
            openChunks.pop_front();
            if (openChunks.empty())
                openChunks.push_back (new Chunk());
        }
        return chunk->slot (s);
    }

    // Frees the element's slot and destroys the element in place. Pointers
    // that lie in no chunk of this pool, and slots already free, are ignored.
    void release (T* element)
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        for (auto it = fullChunks.begin(); it != fullChunks.end(); ++it)
        {
            auto* chunk = *it;
            const int s = chunk->indexOf (element);
            if (s < 0)
                continue;
            if (chunk->isOccupied (s))
            {
                chunk->setFree (s);
                element->~T();
            }
            fullChunks.erase (it);
            openChunks.push_front (chunk);
            return;
        }
        for (auto* chunk : openChunks)
        {
            const int s = chunk->indexOf (element);
            if (s < 0)
                continue;
            if (chunk->isOccupied (s))
            {
                chunk->setFree (s);
                element->~T();
            }
            return;
        }
    }

    // Gives back a slot whose element was never constructed.
    void releaseUnconstructed (void* storage)
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        for (auto it = fullChunks.begin(); it != fullChunks.end(); ++it)
        {
            if (const int s = (*it)->indexOf (storage); s >= 0)
            {
                (*it)->setFree (s);
                openChunks.push_front (*it);
                fullChunks.erase (it);
                return;
            }
        }
        for (auto* chunk : openChunks)
            if (const int s = chunk->indexOf (storage); s >= 0)
                return chunk->setFree (s);
    }

    // Diagnostics for tests: (chunk position, slot) of an element, with chunk
    // positions counted over the full chunks first, then the open ones.
    int numFullChunks() const { const RiffSpinLock::ScopedLockType sl (lock); return (int) fullChunks.size(); }
    int numOpenChunks() const { const RiffSpinLock::ScopedLockType sl (lock); return (int) openChunks.size(); }
    int slotIndexOf (const T* element) const
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        for (auto* c : fullChunks)
            if (int s = c->indexOf (element); s >= 0)
                return s;
        for (auto* c : openChunks)
            if (int s = c->indexOf (element); s >= 0)
                return s;
        return -1;
    }
    const Chunk* chunkOf (const T* element) const
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        for (auto* c : fullChunks)
            if (c->indexOf (element) >= 0)
                return c;
        for (auto* c : openChunks)
            if (c->indexOf (element) >= 0)
                return c;
        return nullptr;
    }

private:
    static void destroyChunk (Chunk* c)
    {
        for (int s = 0; s < slotsPerChunk; ++s)
        {
            if (c->isOccupied (s))
            {
                c->setFree (s);
                c->slot (s)->~T();
            }
        }
        delete c;
    }

    std::vector<Chunk*> fullChunks;
    std::deque<Chunk*> openChunks;
    mutable RiffSpinLock lock;
};

// Deleter of every pooled shared pointer: hands the element back to its pool.
template <typename T>
struct PoolDeleter
{
    KSObjectPool<T>* pool = nullptr;
    void operator() (T* element) const
    {
        if (pool != nullptr)
            pool->release (element);
    }
};

// Takes a slot, constructs T in it with args and wraps it in a shared pointer
// whose deleter returns it to the pool. Elements that keep a weak
// self-reference get it bound by std::shared_ptr itself.
template <typename T, typename... Args>
std::shared_ptr<T> makePooled (KSObjectPool<T>& pool, Args&&... args)
{
    void* storage = pool.allocate();
    if (storage == nullptr)
        throw std::bad_alloc();

    T* element = nullptr;
    try
    {
        element = new (storage) T (std::forward<Args> (args)...);
    }
    catch (...)
    {
        // Construction failed: the slot holds no element, so only free it.
        pool.releaseUnconstructed (storage);
        throw;
    }

    // When the control block cannot be made, shared_ptr invokes the deleter,
    // which gives the slot back before the failure propagates.
    return std::shared_ptr<T> (element, PoolDeleter<T> { &pool });
}
