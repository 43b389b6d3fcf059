/*
 * Exercises a pool that hands out raw slots in chunks of 64: the caller constructs an element in a
 * slot with placement new, and release() destroys it and frees the slot. The element type counts
 * its constructions and destructions in static counters, which SetUp() zeroes before each test
 * because they outlive the fixture. The last two tests go through makePooled, whose shared pointer
 * gives the slot back by itself.
 */
#include "riffer/KSObjectPool.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct Counted
    {
        static inline int alive = 0;
        static inline int destroyed = 0;
        explicit Counted (int v = 0) : value (v) { ++alive; }
        ~Counted() { --alive; ++destroyed; }
        int value;
    };

    struct PoolTest : ::testing::Test
    {
        void SetUp() override { Counted::alive = Counted::destroyed = 0; }

        Counted* make (int v = 0) { return new (pool.allocate()) Counted (v); }
        std::vector<Counted*> fill (int n)
        {
            std::vector<Counted*> out;
            for (int i = 0; i < n; ++i)
                out.push_back (make (i));
            return out;
        }

        KSObjectPool<Counted> pool;
    };
}

TEST_F (PoolTest, FreshPoolHandsOutSlotsInOrderAndOpensASecondChunkAfter64)
{
    auto first = fill (64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (pool.slotIndexOf (first[(size_t) i]), i);
    EXPECT_EQ (pool.numFullChunks(), 1);
    EXPECT_EQ (pool.numOpenChunks(), 1);

    auto* next = make();
    // Slot indexes count within a chunk, so the 65th element has index 0 again and only chunkOf()
    // tells it from the first.
    EXPECT_EQ (pool.slotIndexOf (next), 0);
    EXPECT_NE (pool.chunkOf (next), pool.chunkOf (first[0]));
}

TEST_F (PoolTest, FreedSlotsOfAFullChunkComeBackLowestFirst)
{
    auto items = fill (64);
    pool.release (items[5]);
    pool.release (items[3]);
    EXPECT_EQ (pool.numFullChunks(), 0);

    auto* a = make();
    auto* b = make();
    EXPECT_EQ (a, items[3]);
    EXPECT_EQ (b, items[5]);
    EXPECT_EQ (pool.numFullChunks(), 1);
}

TEST_F (PoolTest, ReleasedSlotOfAnOlderFullChunkIsReusedBeforeTheOpenChunk)
{
    auto items = fill (130); // two full chunks, two in the third
    pool.release (items[17]);
    auto* again = make();
    EXPECT_EQ (again, items[17]);
    EXPECT_EQ (pool.numFullChunks(), 2);
    EXPECT_EQ (pool.slotIndexOf (make()), 2); // back to the third chunk
}

TEST_F (PoolTest, DoubleReleaseAndForeignPointersDestroyNothingExtra)
{
    auto items = fill (3);
    pool.release (items[1]);
    pool.release (items[1]);
    Counted outside;
    pool.release (&outside);
    // outside is still alive here, so the one destruction can only be that of items[1].
    EXPECT_EQ (Counted::destroyed, 1);
    EXPECT_EQ (make(), items[1]);
}

TEST_F (PoolTest, DestroyingThePoolDestroysLiveElementsOnce)
{
    {
        KSObjectPool<Counted> local;
        // 70 elements fill one chunk and put 6 in a second, so the destructor has to walk full and
        // open chunks alike.
        for (int i = 0; i < 70; ++i)
            new (local.allocate()) Counted (i);
        local.release (static_cast<Counted*> (nullptr));
        EXPECT_EQ (Counted::alive, 70);
    }
    EXPECT_EQ (Counted::alive, 0);
    EXPECT_EQ (Counted::destroyed, 70);
}

TEST_F (PoolTest, PooledSharedPointerReturnsItsSlot)
{
    void* slot = nullptr;
    {
        auto p = makePooled (pool, 7);
        slot = p.get();
        EXPECT_EQ (p->value, 7);
    }
    EXPECT_EQ (Counted::alive, 0);
    EXPECT_EQ (pool.allocate(), slot);
}

TEST_F (PoolTest, RecyclingTouchesTheHeapOnlyForTheControlBlock)
{
    {
        // Opens the first chunk before counting starts. The measured call then reuses this slot,
        // which leaves the shared pointer's control block as the single allocation.
        auto warm = makePooled (pool, 1);
    }
    size_t allocations = 0, frees = 0;
    runOnAudioThread ([&]
    {
        AllocationCounter c;
        {
            auto p = makePooled (pool, 2);
        }
        allocations = c.allocations();
        frees = c.frees();
    });
    EXPECT_EQ (allocations, 1u);
    EXPECT_EQ (frees, 1u);
}
