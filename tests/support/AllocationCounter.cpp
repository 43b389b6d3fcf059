/*
 * Puts its own versions of the C heap functions and of operator new and delete in front of glibc,
 * so that heap calls can be counted on their way through. The counts are thread-local running
 * totals that rise only while the calling thread's countingDepth is above zero. An
 * AllocationCounter raises that depth, remembers the totals it started from and reports the
 * differences. It must therefore be made, read and destroyed on the thread being measured.
 */
#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include <malloc.h>

// glibc's own entry points, which the hooks below forward to.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    // Plain thread-locals of trivial type: initial-exec TLS in the executable,
    // so touching them never allocates (which would recurse into malloc).
    thread_local size_t allocationCount = 0;
    thread_local size_t freeCount = 0;
    thread_local int countingDepth = 0;

    // The depth only opens the gate, so a call under two nested counters adds one to the total and
    // shows up in both differences.
    inline void countAllocation() noexcept
    {
        if (countingDepth > 0)
            ++allocationCount;
    }

    inline void countFree (void* p) noexcept
    {
        if (p != nullptr && countingDepth > 0)
            ++freeCount;
    }

    // Counts nothing itself, because malloc here is the hook below and counting twice would turn
    // one new into two. A zero size becomes 1, since malloc (0) may return null, which would look
    // like a failure.
    void* allocate (std::size_t size)
    {
        if (void* p = malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // Goes straight to glibc past the hooks, so it has to count for itself.
    void* allocateAligned (std::size_t size, std::size_t alignment)
    {
        countAllocation();
        if (void* p = __libc_memalign (alignment, size == 0 ? alignment : size))
            return p;
        throw std::bad_alloc();
    }
}

extern "C"
{
    // Default visibility keeps the hook exported even if the build hides symbols by default.
    __attribute__ ((visibility ("default"))) void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    __attribute__ ((visibility ("default"))) void* calloc (size_t n, size_t size)
    {
        countAllocation();
        return __libc_calloc (n, size);
    }

    // Counts one allocation, plus one free when p is non-null. Both are counted before forwarding,
    // so a failing call counts too.
    __attribute__ ((visibility ("default"))) void* realloc (void* p, size_t size)
    {
        countAllocation();
        countFree (p);
        return __libc_realloc (p, size);
    }

    __attribute__ ((visibility ("default"))) void free (void* p)
    {
        countFree (p);
        __libc_free (p);
    }

    __attribute__ ((visibility ("default"))) void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((visibility ("default"))) void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((visibility ("default"))) int posix_memalign (void** out, size_t alignment, size_t size)
    {
        countAllocation();
        void* p = __libc_memalign (alignment, size);
        // Failure is reported through the return value, and *out is left as it was.
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
// The delete operators count through the free hook. This serves the aligned forms too, as glibc
// releases memalign blocks with free.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }

// The totals are never reset, so an outer counter's baseline stays valid while inner ones come and
// go.
AllocationCounter::AllocationCounter() : startAllocations (allocationCount), startFrees (freeCount) { ++countingDepth; }
AllocationCounter::~AllocationCounter() { --countingDepth; }
size_t AllocationCounter::allocations() const { return allocationCount - startAllocations; }
size_t AllocationCounter::frees() const { return freeCount - startFrees; }
bool AllocationCounter::counts() { return true; }

size_t AllocationCounting::threadAllocationCount() { return allocationCount; }
size_t AllocationCounting::threadFreeCount() { return freeCount; }
bool AllocationCounting::threadIsCounting() { return countingDepth > 0; }
