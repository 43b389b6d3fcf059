#include "tests/support/AllocationCounter.h"

// Sanitizer builds keep the sanitizer's own allocator, so heap calls are not
// counted there: every count reads zero. The plain build counts them.
AllocationCounter::AllocationCounter() : startAllocations (0), startFrees (0) {}
AllocationCounter::~AllocationCounter() = default;
size_t AllocationCounter::allocations() const { return 0; }
size_t AllocationCounter::frees() const { return 0; }

size_t AllocationCounting::threadAllocationCount() { return 0; }
size_t AllocationCounting::threadFreeCount() { return 0; }
bool AllocationCounting::threadIsCounting() { return false; }
