#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

// Sanitizer builds keep the sanitizer's own allocator, so heap calls are not
// counted there: every count reads zero. That must not read as a check that
// passed: each case that made a counter gets a line saying its heap-call
// check was not made, and the run ends with how many there were. The plain
// build's twin of the same source (the build requires one) makes the check.
namespace
{
    std::atomic<bool> counterMadeInThisCase { false };
    std::atomic<int> casesNotChecked { 0 };

    class NotMadeReporter final : public ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo&) override { counterMadeInThisCase = false; }

        void OnTestEnd (const ::testing::TestInfo& info) override
        {
            if (! counterMadeInThisCase.exchange (false))
                return;
            ++casesNotChecked;
            std::printf ("[ NOT MADE ] %s.%s: its heap-call check; this build does not count heap calls, "
                         "the plain build's twin does\n",
                         info.test_suite_name(), info.name());
            std::fflush (stdout);
        }

        void OnTestProgramEnd (const ::testing::UnitTest&) override
        {
            if (casesNotChecked.load() > 0)
                std::printf ("[ NOT MADE ] heap-call checks of %d case(s), not counted in this build\n", casesNotChecked.load());
            std::fflush (stdout);
        }
    };

    // Appended before the run starts; the framework owns it from then on.
    const bool reporterInstalled = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append (new NotMadeReporter());
        return true;
    }();
}

AllocationCounter::AllocationCounter() : startAllocations (0), startFrees (0) { counterMadeInThisCase = true; }
AllocationCounter::~AllocationCounter() = default;
size_t AllocationCounter::allocations() const { return 0; }
size_t AllocationCounter::frees() const { return 0; }
bool AllocationCounter::counts() { return false; }

size_t AllocationCounting::threadAllocationCount() { return 0; }
size_t AllocationCounting::threadFreeCount() { return 0; }
bool AllocationCounting::threadIsCounting() { return false; }
