#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local size_t allocationCount = 0;
    thread_local int countingDepth = 0;

    void* allocate (std::size_t size)
    {
        if (countingDepth > 0)
            ++allocationCount;
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::size_t alignment)
    {
        if (countingDepth > 0)
            ++allocationCount;
        if (size % alignment != 0)
            size += alignment - size % alignment;
        if (void* p = std::aligned_alloc (alignment, size == 0 ? alignment : size))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

AllocationCounter::AllocationCounter() : startCount (allocationCount) { ++countingDepth; }
AllocationCounter::~AllocationCounter() { --countingDepth; }
size_t AllocationCounter::allocations() const { return allocationCount - startCount; }

size_t AllocationCounting::threadAllocationCount() { return allocationCount; }
bool AllocationCounting::threadIsCounting() { return countingDepth > 0; }
