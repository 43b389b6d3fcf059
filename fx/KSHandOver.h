#pragma once

#include <array>
#include <atomic>
#include <memory>

// Hands objects built off the audio thread (gain tables, lookup tables) to
// the audio thread without it ever waiting, allocating or freeing:
// - the control side publishes a finished object by an atomic pointer exchange;
// - the audio thread adopts it at the start of a block, and the object it
//   replaces goes onto a fixed return queue;
// - a non-audio thread drains the return queue and frees what it finds.
// One control thread at a time may publish and collect; one audio thread adopts.
template <typename T, int ReturnCapacity = 16>
class KSHandOver
{
public:
    KSHandOver() = default;
    KSHandOver (const KSHandOver&) = delete;
    KSHandOver& operator= (const KSHandOver&) = delete;

    // Only when neither side runs any more.
    ~KSHandOver()
    {
        delete pending.exchange (nullptr);
        delete active;
        collect();
    }

    // Control side. An object published earlier and never adopted is freed here.
    void publish (std::unique_ptr<T> object)
    {
        delete pending.exchange (object.release());
    }

    // Audio side, at the start of a block. While the return queue is full the
    // published object waits for a later block rather than being freed here.
    T* adopt() noexcept
    {
        if (pending.load() == nullptr || ! hasReturnSpace())
            return active;

        T* next = pending.exchange (nullptr);
        if (next == nullptr)
            return active;
        if (active != nullptr)
            pushReturn (active);
        active = next;
        return active;
    }

    // Audio side: the object in use.
    T* current() const noexcept { return active; }

    bool hasPending() const noexcept { return pending.load() != nullptr; }

    // Control side: frees everything the audio thread handed back; returns how many.
    int collect()
    {
        int freed = 0;
        for (;;)
        {
            const int r = readIndex.load();
            if (r == writeIndex.load())
                return freed;
            T* object = queue[(size_t) r];
            queue[(size_t) r] = nullptr;
            readIndex.store ((r + 1) % slots);
            delete object;
            ++freed;
        }
    }

    // Objects waiting on the return queue.
    int returnedCount() const noexcept
    {
        const int n = writeIndex.load() - readIndex.load();
        return n < 0 ? n + slots : n;
    }

private:
    static constexpr int slots = ReturnCapacity + 1;

    bool hasReturnSpace() const noexcept { return (writeIndex.load() + 1) % slots != readIndex.load(); }

    void pushReturn (T* object) noexcept
    {
        const int w = writeIndex.load();
        queue[(size_t) w] = object;
        writeIndex.store ((w + 1) % slots);
    }

    std::atomic<T*> pending { nullptr };
    T* active = nullptr;
    std::array<T*, (size_t) slots> queue {};
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
};
