#include "engine/KSRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// The shared generator: a seeded sequence on one thread, and draws from two
// threads at once that neither lose nor repeat a value of the sequence.
TEST (SharedGenerator, SeededSequenceAndConcurrentDraws)
{
    KSRandom::reseed();
    uint32_t x = KSRandom::seedX, y = KSRandom::seedY, z = KSRandom::seedZ;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 20000; ++i)
        expected.push_back (KSRandom::step (x, y, z));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (KSRandom::next(), expected[(size_t) i]) << i;

    KSRandom::reseed();
    std::vector<uint32_t> a, b;
    a.reserve (10000);
    b.reserve (10000);
    std::atomic<bool> go { false };
    std::thread ta ([&] { while (! go) {} for (int i = 0; i < 10000; ++i) a.push_back (KSRandom::next()); });
    std::thread tb ([&] { while (! go) {} for (int i = 0; i < 10000; ++i) b.push_back (KSRandom::next()); });
    go = true;
    ta.join();
    tb.join();
    std::vector<uint32_t> all (a);
    all.insert (all.end(), b.begin(), b.end());
    std::sort (all.begin(), all.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (all, expected);
}
