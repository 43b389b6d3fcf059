#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made by the current thread while a scope is alive.
// Used to prove audio-thread paths never allocate.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    size_t allocations() const;

private:
    size_t startCount;
};

namespace AllocationCounting
{
    size_t threadAllocationCount();
    bool threadIsCounting();
}
