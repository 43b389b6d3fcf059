#pragma once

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
                n.effect.hasTrill = true;
                n.effect.trillFret = n.fret + 2;
                n.effect.trillDuration.value = 32;
                n.effect.hasTremoloPicking = true;
                n.effect.tremoloPickingDuration.value = 32;
                n.effect.staccato = true;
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

    // Plays dense songs on a thread standing in for the host's audio thread
    // (run through `onAudioThread`, which gets the work to run there) with
    // loop wraps, stops and starts, while this thread publishes new songs
    // and frees the ones the player lets go of. Answers how many songs were
    // freed here; `peakModules` is the most modules seen running at once.
    inline int runHandOvers (Rig& rig, int songs, const std::function<void (std::function<void()>)>& onAudioThread,
                             int& peakModules)
    {
        rig.host.values[KSTabPlayer::loopParam] = 1.0f;
        rig.host.values[KSTabPlayer::velocityHumanisationParam] = 10.0f;
        rig.host.values[KSTabPlayer::swingParam] = 5.0f;
        rig.load (denseSong (0));
        rig.render (1);

        std::atomic<bool> publishing { true };
        std::atomic<int> peak { 0 };
        int freed = 0;
        std::thread publisher ([&]
        {
            for (int k = 1; k <= songs; ++k)
            {
                rig.player.publishSong (denseSong (k % 3), 0, k % 2);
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

        onAudioThread ([&]
        {
            int blocks = 0;
            while (publishing.load() || blocks < 400)
            {
                if (! rig.player.isActive() && blocks % 50 == 10)
                    rig.play();
                if (blocks % 170 == 169)
                    rig.host.setParameter (KSTabPlayer::playParam, 0.0f);
                rig.render (64);
                peak = std::max (peak.load(), rig.player.runningModuleCount());
                ++blocks;
            }
        });
        publisher.join();
        freed += rig.player.collectRetiredSongs();
        peakModules = peak.load();
        return freed;
    }
}
