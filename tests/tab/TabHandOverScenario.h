#pragma once

#include "tests/support/AllocationCounter.h"
#include "tests/tab/TabTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tabtest
{
    // A dense song: stroke beats (the strummer's clock comes and goes) and
    // beats whose notes and beat effects run 32 modules at once.
    inline std::unique_ptr<KSTabSong> denseSong (int fretShift)
    {
        SongBuilder b;
        for (int m = 0; m < 2; ++m)
        {
            b.measure();
            auto& stroke = b.beat (4, { { 1, 0 }, { 2, 1 }, { 3, 2 } });
            stroke.effect.strokeDirection = m % 2 == 0 ? 2 : 1;
            stroke.effect.strokeValue = 32;

            auto& busy = b.beat (4, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 } });
            busy.effect.hasTremoloBar = true;
            busy.effect.tremoloBarPoints = { { 0, 0, false }, { 600, -4, false }, { 1200, 0, false } };
            for (auto& n : busy.voices[0].notes)
            {
                n.fret += fretShift;
                addModuleEffects (n);
                n.effect.hasGrace = true;
                n.effect.graceFret = n.fret + 1;
                n.effect.hasBend = true;
                n.effect.bendPoints = { { 0, 0, false }, { 1200, 4, false } };
                n.effect.letRing = true;
                applyNoteToBeat (n, busy);
            }
            busy.hasSlide = true;
            busy.slideType = 2;

            auto& dead = b.beat (4, { { 4, 0 }, { 5, 0 } });
            for (auto& n : dead.voices[0].notes)
            {
                n.effect.isDeadNote = true;
                applyNoteToBeat (n, dead);
            }
            dead.effect.strokeDirection = 2;
            dead.effect.strokeValue = 0;
            b.beat (4); // a rest
        }
        return b.build();
    }

    // Plays on a thread standing in for the host's audio thread (run through
    // `onAudioThread`, which gets the work to run there), with loop wraps,
    // stops and starts, while this thread's helper hands `songs` songs over
    // (`publish` makes and publishes song k there) and frees the ones the
    // player lets go of. Answers how many songs were freed here; `peakModules`
    // is the most modules seen running at once.
    //
    // The audio thread renders a fixed number of blocks per song, whatever
    // the scheduler does to the publisher: rendering until the publisher was
    // done let a starved publisher stretch the run past the recorder's
    // reserve, and the recorder's own growth counted as the player's.
    inline int playThroughHandOvers (Rig& rig, int songs, const std::function<void (int)>& publish,
                                     const std::function<void (std::function<void()>)>& onAudioThread,
                                     int& peakModules)
    {
        constexpr int blocksPerSong = 34, leastBlocks = 400;
        std::atomic<int> published { 0 };
        std::atomic<int> peak { 0 };
        int freed = 0;
        std::thread publisher ([&]
        {
            for (int k = 1; k <= songs; ++k)
            {
                publish (k);
                published = k;
                // Waits for the exact condition: the song before this one came back.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
                while (freed < k && std::chrono::steady_clock::now() < limit)
                {
                    freed += rig.player.collectRetiredSongs();
                    std::this_thread::yield();
                }
            }
        });

        onAudioThread ([&]
        {
            int blocks = 0;
            const auto renderBlock = [&]
            {
                // A hand-over stops the player: it starts again soon after.
                if (! rig.player.isActive() && blocks % 10 == 5)
                    rig.play();
                if (blocks % 170 == 169)
                    rig.host.setParameter (KSTabPlayer::playParam, 0.0f);
                // Beats fall on a block's first sample: the modules a beat adds
                // are counted right after it, before the short ones finish.
                rig.render (1);
                peak = std::max (peak.load(), rig.player.runningModuleCount());
                rig.render (63);
                peak = std::max (peak.load(), rig.player.runningModuleCount());
                ++blocks;
            };
            for (int k = 1; k <= songs; ++k)
            {
                while (published.load() < k)
                    std::this_thread::yield();
                for (int b = 0; b < blocksPerSong; ++b)
                    renderBlock();
            }
            while (blocks < leastBlocks)
                renderBlock();
        });
        publisher.join();
        freed += rig.player.collectRetiredSongs();
        peakModules = peak.load();
        return freed;
    }

    // An `onAudioThread` for playThroughHandOvers: the work runs on the audio
    // thread's stand-in, and `heapCalls` gets the heap calls it made there.
    inline std::function<void (std::function<void()>)> countingHeapCallsOnAudioThread (size_t& heapCalls)
    {
        return [&heapCalls] (std::function<void()> work)
        {
            runOnAudioThread ([&]
            {
                AllocationCounter counter;
                work();
                heapCalls = counter.heapCalls();
            });
        };
    }

    // Dense songs handed over while they play (see playThroughHandOvers).
    inline int runHandOvers (Rig& rig, int songs, const std::function<void (std::function<void()>)>& onAudioThread,
                             int& peakModules)
    {
        rig.host.values[KSTabPlayer::loopParam] = 1.0f;
        rig.host.values[KSTabPlayer::velocityHumanisationParam] = 10.0f;
        rig.host.values[KSTabPlayer::swingParam] = 5.0f;
        rig.load (denseSong (0));
        rig.render (1);
        return playThroughHandOvers (
            rig, songs, [&rig] (int k) { rig.player.publishSong (denseSong (k % 3), 0, k % 2); }, onAudioThread,
            peakModules);
    }
}
