/*
 * Checks the counting hooks against known sequences of heap calls, on the measured thread and from
 * a second one. Expected numbers are exact where the test makes the calls itself, and a lower
 * bound where framework containers decide how to grow.
 */
#include "tests/support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// The counter must see what the framework's containers do behind its back.
TEST (AllocationCounterTest, SeesMallocFamilyFrameworkContainersAndNew)
{
    ASSERT_TRUE (AllocationCounter::counts()) << "the plain build counts";
    runOnAudioThread ([] {
        {
            AllocationCounter counter;
            void* p = std::malloc (16);
            // The realloc counts on both sides: malloc and realloc make 2 allocations, realloc and
            // free make 2 frees.
            p = std::realloc (p, 4096);
            std::free (p);
            EXPECT_EQ (counter.allocations(), 2u);
            EXPECT_EQ (counter.frees(), 2u);
        }
        {
            AllocationCounter counter;
            juce::MidiBuffer buffer;
            buffer.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
            juce::Array<int> array;
            array.add (1);
            EXPECT_GE (counter.allocations(), 2u);
        }
        {
            AllocationCounter counter;
            // One allocation for the vector object and one for its 8 ints; delete releases both,
            // giving 2 + 2 = 4 heap calls.
            auto* v = new std::vector<int> (8);
            delete v;
            EXPECT_EQ (counter.allocations(), 2u);
            EXPECT_EQ (counter.frees(), 2u);
            EXPECT_EQ (counter.heapCalls(), 4u);
        }
    });
}

TEST (AllocationCounterTest, CountsOnlyTheThreadThatHoldsTheScope)
{
    std::atomic<int> step { 0 };
    std::thread other ([&] {
        while (step.load() != 1)
            std::this_thread::yield();
        void* p = std::malloc (32);
        std::free (p);
        step = 2;
    });

    size_t seen = 0;
    {
        AllocationCounter counter;
        // Lets the other thread allocate only now that the scope is open; it answers with 2 when
        // done.
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        seen = counter.heapCalls();
    }
    other.join();
    EXPECT_EQ (seen, 0u);
}
