#pragma once

#include <cstddef>
#include <functional>

// Counts heap calls made by the current thread while a scope is alive:
// malloc, calloc, realloc, aligned allocations, free of a non-null pointer,
// and every operator new / delete. JUCE's HeapBlock (behind MidiBuffer and
// juce::Array) calls malloc directly, so hooking operator new alone misses it.
// Used to prove audio-thread paths never allocate or free.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    // Allocations (malloc, calloc, realloc, new...) since construction.
    size_t allocations() const;
    // Frees of non-null pointers (free, realloc's release, delete...) since construction.
    size_t frees() const;
    // Both together: what an audio-thread path must keep at zero.
    size_t heapCalls() const { return allocations() + frees(); }

    // Whether this build counts at all. The sanitizer builds keep their own
    // allocator and count nothing: there every count reads zero, and each
    // case that made a counter is reported with its check not made (the
    // build requires a plain twin of its source, which makes it).
    static bool counts();

private:
    size_t startAllocations, startFrees;
};

namespace AllocationCounting
{
    size_t threadAllocationCount();
    size_t threadFreeCount();
    bool threadIsCounting();
}

// Runs fn on a thread of its own that stands in for the host's audio thread,
// and waits for it. Allocation checks belong there: the message thread's
// timers and the test's own set-up never run on it.
void runOnAudioThread (const std::function<void()>& fn);
