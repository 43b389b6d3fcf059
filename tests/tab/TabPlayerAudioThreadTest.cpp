// Every audio-thread path of the player stays off the heap: dense songs with
// 32 modules running, strokes adding the strummer's clock, loop wraps, stops
// and starts, and song hand-overs from another thread.

#include "tests/tab/TabHandOverScenario.h"

#include <gtest/gtest.h>

TEST (TabPlayerAudioThread, PlaysAndTakesSongsWithoutTouchingTheHeap)
{
    tabtest::Rig rig;
    size_t heapCalls = 0;
    int peakModules = 0;
    const int freed = tabtest::runHandOvers (rig, 12, tabtest::countingHeapCallsOnAudioThread (heapCalls), peakModules);

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (freed, 12); // every replaced song was freed here, none on the audio thread
    EXPECT_GE (peakModules, 32);
    EXPECT_GT (rig.starts().size(), 100u);
}
