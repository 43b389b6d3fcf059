// A song read from a Guitar Pro 5 stream reaches a playing player through the
// hand-over, with the audio thread's stand-in never touching the heap.

#include "tests/tab/GPTestWriter.h"
#include "tests/tab/TabHandOverScenario.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (TabGPHandOver, ReadSongsAreTakenWhileTheAudioThreadPlays)
{
    tabtest::Rig rig;
    rig.host.values[KSTabPlayer::loopParam] = 1.0f;
    rig.load (tabtest::denseSong (0));
    rig.render (1);

    const auto bytes = gptest::write (gptest::simpleSong (gptest::Version::gp510, 8));
    constexpr int songs = 4;
    int readFailures = 0, peakModules = 0;
    size_t heapCalls = 1;
    const int freed = tabtest::playThroughHandOvers (
        rig, songs,
        [&] (int)
        {
            // The reader runs here, never on the audio thread.
            auto r = gptest::read (bytes, gptest::Version::gp510);
            readFailures += r.failed ? 1 : 0;
            rig.player.publishSong (std::move (r.song), 0);
        },
        tabtest::countingHeapCallsOnAudioThread (heapCalls), peakModules);

    EXPECT_EQ (readFailures, 0);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (freed, songs);
    // Fret 6 on the top string (the engine's string 5) is only in the read song: it was played.
    const auto starts = rig.starts();
    EXPECT_TRUE (std::any_of (starts.begin(), starts.end(),
                              [] (const auto& e) { return e.cmd.string == 5 && e.cmd.fret == 6; }));
}
