// The song hand-over under the address sanitizer: songs replaced while the
// player plays them on another thread are never read after they are freed.

#include "tests/tab/TabHandOverScenario.h"

#include <gtest/gtest.h>

TEST (TabHandOver, ReplacedSongsAreFreedHereAndNeverReadAfterwards)
{
    tabtest::Rig rig;
    int peakModules = 0;
    const int freed = tabtest::runHandOvers (
        rig, 20, [] (std::function<void()> work) { std::thread (work).join(); }, peakModules);
    EXPECT_EQ (freed, 20);
    EXPECT_GE (peakModules, 32);
}
