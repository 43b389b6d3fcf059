// Tab files loaded from the message thread and from a second thread (as a
// state restore would) while a thread standing in for the host's audio
// thread plays with voices sounding: that thread never touches the heap, and
// each new song is taken at a block boundary with the player stopped.

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFolders.h"
#include "tests/tab/GPTestWriter.h"
#include "tests/tab/GpifTestSupport.h"
#include "tests/tab/TabHandOverScenario.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    std::vector<uint8_t> gp5File()
    {
        gptest::Bytes b;
        b.u8 (24).fixed ("FICHIER GUITAR PRO v5.10", 30).append (gptest::write (gptest::simpleSong (gptest::Version::gp510, 8)));
        return b.data;
    }
}

TEST (TabLoaderAudioThread, LoadsFromOtherThreadsNeverReachTheAudioThreadsHeap)
{
    const auto folder = makeUniqueTempFolder ("tab-loader-audio");
    gpiftest::Score s;
    s.masterBars = 8;
    s.notesPerBeat = 6;
    s.noteExtra = "<LetRing/>";
    const auto write = [&folder] (const char* name, const std::vector<uint8_t>& b)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (b.data(), b.size());
        return f.getFullPathName();
    };
    const auto gpx = write ("dense.gpx", gpiftest::gpxCompressed (gpiftest::BcfsBuilder::withScore (s.bytes())));
    s.gp7 = true;
    const auto zip = gpiftest::gp7Of (s.bytes());
    const auto gp7 = write ("dense.gp", std::vector<uint8_t> (static_cast<const uint8_t*> (zip.getData()),
                                                            static_cast<const uint8_t*> (zip.getData()) + zip.getSize()));
    const auto gp5 = write ("restored.gp5", gp5File());

    tabtest::SharedRig rig;
    rig.recorder.sounding = true;
    rig.host.values[KSTabPlayer::loopParam] = 1.0f;
    rig.player.publishSong (tabtest::denseSong (0), 0);

    constexpr int loadsPerThread = 6;
    auto& adoptions = rig.host.songsTaken;
    std::atomic<int> loading { 2 }, failedLoads { 0 };
    size_t heapCalls = 0;
    bool activeAtAdoption = false;
    size_t startsWhileCounting = 0;

    // Each load waits until the audio thread has taken a song since it was made.
    const auto loader = [&] (std::function<bool (int)> loadOne)
    {
        for (int k = 0; k < loadsPerThread; ++k)
        {
            const int seen = adoptions.load();
            if (! loadOne (k))
                ++failedLoads;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (adoptions.load() <= seen && std::chrono::steady_clock::now() < limit)
            {
                rig.player.collectRetiredSongs();
                std::this_thread::yield();
            }
        }
        --loading;
    };

    std::thread audio ([&]
    {
        runOnAudioThread ([&]
        {
            const auto startsBefore = rig.recorder.log.size();
            AllocationCounter counter;
            for (int blocks = 0; loading.load() > 0 || blocks < 400; ++blocks)
            {
                const int taken = adoptions.load();
                rig.player.blockStart();
                if (adoptions.load() != taken)
                    activeAtAdoption = activeAtAdoption || rig.player.isActive();
                if (! rig.player.isActive() && rig.player.getSong() != nullptr)
                    rig.host.setParameter (KSTabPlayer::playParam, 1.0f);
                // The recorder's log was sized up front: near its end the blocks only take songs.
                if (rig.recorder.log.size() + 2000 < rig.recorder.log.capacity())
                {
                    float* ch[1] = { rig.buffer.data() };
                    rig.engine.render (ch, 1, 64);
                }
                // Paced a little, as a host's audio thread is.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
            heapCalls = counter.heapCalls();
            startsWhileCounting = rig.recorder.log.size() - startsBefore;
        });
    });

    // The first song is taken before any load: a load published ahead of it
    // would replace it unseen, and one adoption would then answer two loads.
    const auto firstTaken = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (adoptions.load() < 1 && std::chrono::steady_clock::now() < firstTaken)
        std::this_thread::yield();
    EXPECT_GE (adoptions.load(), 1);
    std::thread restore ([&] { loader ([&] (int) { return rig.player.loadTab (gp5); }); });
    loader ([&] (int k) { return rig.player.loadTab (k % 2 == 0 ? gpx : gp7); });
    restore.join();
    audio.join();
    rig.player.collectRetiredSongs();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (failedLoads.load(), 0);
    EXPECT_FALSE (activeAtAdoption);
    EXPECT_GE (adoptions.load(), loadsPerThread + 1);
    EXPECT_GT (startsWhileCounting, 200u);
    folder.deleteRecursively();
}
