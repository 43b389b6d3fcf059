// A song read from a Guitar Pro 5 stream reaches a playing player through the
// hand-over, with the audio thread's stand-in never touching the heap.

#include "tests/support/AllocationCounter.h"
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
    std::atomic<bool> publishing { true };
    int freed = 0, readFailures = 0;
    std::thread loader ([&]
    {
        for (int k = 1; k <= songs; ++k)
        {
            // The reader runs here, never on the audio thread.
            auto r = gptest::read (bytes, gptest::Version::gp510);
            readFailures += r.failed ? 1 : 0;
            rig.player.publishSong (std::move (r.song), 0);
            // Waits for the exact condition: the song before this one came back.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (freed < k && std::chrono::steady_clock::now() < limit)
            {
                freed += rig.player.collectRetiredSongs();
                std::this_thread::yield();
            }
        }
        publishing = false;
    });

    size_t heapCalls = 1;
    runOnAudioThread ([&]
    {
        AllocationCounter counter;
        int blocks = 0;
        while (publishing.load() || blocks < 400)
        {
            if (! rig.player.isActive() && blocks % 50 == 10)
                rig.play();
            rig.render (64);
            ++blocks;
        }
        heapCalls = counter.heapCalls();
    });
    loader.join();
    freed += rig.player.collectRetiredSongs();

    EXPECT_EQ (readFailures, 0);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (freed, songs);
    // Fret 6 on the top string (the engine's string 5) is only in the read song: it was played.
    const auto starts = rig.starts();
    EXPECT_TRUE (std::any_of (starts.begin(), starts.end(),
                              [] (const auto& e) { return e.cmd.string == 5 && e.cmd.fret == 6; }));
}
