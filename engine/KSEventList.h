#pragma once

#include "base/KSEngineEvent.h"

#include <array>
#include <cstddef>

// Fixed-capacity list of engine events: the audio thread appends and
// consumes without allocating. Events beyond the capacity are dropped and
// counted so tests and diagnostics can see it.
class KSEventList
{
public:
    static constexpr int capacity = 4096;

    bool add (const KSEngineEvent& e) noexcept
    {
        if (count >= capacity)
        {
            ++overflowCount;
            return false;
        }
        items[(size_t) count++] = e;
        return true;
    }

    void clear() noexcept { count = 0; }
    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    KSEngineEvent& operator[] (int i) noexcept { return items[(size_t) i]; }
    const KSEngineEvent& operator[] (int i) const noexcept { return items[(size_t) i]; }
    KSEngineEvent* begin() noexcept { return items.data(); }
    KSEngineEvent* end() noexcept { return items.data() + count; }

    // Keeps only the events the last render did not reach (offset still >= 0),
    // moved to the start of the next block. A note-off on the last host sample
    // of an odd resampled block would otherwise be lost.
    void keepUnconsumedAtStart() noexcept
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
        {
            if (items[(size_t) i].sampleOffset >= 0)
            {
                auto e = items[(size_t) i];
                e.sampleOffset = 0;
                items[(size_t) kept++] = e;
            }
        }
        count = kept;
    }

    int overflowCount = 0;

private:
    std::array<KSEngineEvent, capacity> items {};
    int count = 0;
};
