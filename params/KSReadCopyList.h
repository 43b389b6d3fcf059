#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A list that any thread walks without locking, allocating or waiting, while
// the message thread adds and removes entries.
//
// A change copies the entries into a new array, publishes it, and then waits
// until no walker can still be reading the old one before freeing it. So once
// remove() returns, no walker touches the removed entry again: an object may
// remove itself in its destructor and be gone safely while other threads walk.
//
// Walkers are counted on one of two counters chosen by a generation number;
// a change advances the generation twice, each time waiting for the counter
// that new walkers no longer enter to drain. Only walkers that were already
// inside (a few instructions each) are waited for, never a stream of new ones.
//
// Threads: forEach on any thread. add, remove, and the index walk on the
// message thread only (changes made from inside an index walk are fine).
template <typename Entry>
class KSReadCopyList
{
public:
    using Entries = std::vector<Entry>;

    KSReadCopyList() = default;
    ~KSReadCopyList() { delete current.load(); }

    // Any thread: calls fn (const Entry&) for each entry of one published array.
    template <typename Fn>
    void forEach (Fn&& fn) const noexcept
    {
        const auto generation = generationCount.load();
        auto& walkers = walkerCounts[generation & 1u];
        walkers.fetch_add (1);
        if (const auto* entries = current.load())
            for (const auto& entry : *entries)
                fn (entry);
        walkers.fetch_sub (1);
    }

    // Message thread. `same` tells whether two entries are one; an entry that
    // is already listed is not added again. Returns whether it was added.
    template <typename Same>
    bool add (const Entry& entry, Same&& same)
    {
        return change ([&] (Entries& entries) {
            for (const auto& e : entries)
                if (same (e, entry))
                    return false;
            entries.push_back (entry);
            return true;
        });
    }

    // Message thread: removes the first entry that `matches`; when this
    // returns, no walker still reads it. Returns whether one was removed.
    template <typename Matches>
    bool removeFirst (Matches&& matches)
    {
        return change ([&] (Entries& entries) {
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (matches (*it))
                {
                    entries.erase (it);
                    return true;
                }
            return false;
        });
    }

    void clear()
    {
        change ([] (Entries& entries) {
            const bool had = ! entries.empty();
            entries.clear();
            return had;
        });
    }

    // Message thread: the entry count and one entry by position of the array
    // published now. A walk by position may run callbacks that add or remove
    // entries (positions may then shift); it never reads a freed array, as
    // only this thread frees them.
    int size() const noexcept
    {
        const auto* entries = current.load();
        return entries != nullptr ? (int) entries->size() : 0;
    }

    bool get (int index, Entry& out) const
    {
        const auto* entries = current.load();
        if (entries == nullptr || index < 0 || index >= (int) entries->size())
            return false;
        out = (*entries)[(size_t) index];
        return true;
    }

private:
    template <typename Edit>
    bool change (Edit&& edit)
    {
        const std::lock_guard<std::mutex> lock (changeLock);
        const auto* old = current.load();
        auto next = old != nullptr ? std::make_unique<Entries> (*old) : std::make_unique<Entries>();
        if (! edit (*next))
            return false;
        const auto* retired = current.exchange (next.release());
        waitForWalkersOf (retired);
        delete retired;
        return true;
    }

    void waitForWalkersOf (const Entries* retired) const
    {
        if (retired == nullptr)
            return;
        // A walker counted on either counter may hold the retired array:
        // drain one, then the other, sending new walkers elsewhere each time.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto generation = generationCount.fetch_add (1);
            while (walkerCounts[generation & 1u].load() != 0)
                std::this_thread::yield();
        }
    }

    std::atomic<Entries*> current { nullptr };
    mutable std::atomic<uint32_t> generationCount { 0 };
    mutable std::atomic<int> walkerCounts[2] {};
    std::mutex changeLock;
};
