#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "tools/KSInstrumentGenerator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
    struct GeneratedInstrument
    {
        // The result is kept in error instead of asserted here, because GoogleTest's fatal
        // assertions need a function returning void and do not work in a constructor.
        explicit GeneratedInstrument (bool loops = false)
        {
            folder = makeUniqueTempFolder ("zuno-engine");
            KSInstrumentGenerator::Options options;
            options.tiny = true;
            options.loops = loops;
            error = KSInstrumentGenerator::generate (folder, options);
        }
        // Locals are destroyed in reverse order, so a manager declared after the instrument is
        // gone before the folder it read from is deleted.
        ~GeneratedInstrument() { folder.deleteRecursively(); }

        juce::File database() const { return folder.getChildFile ("ZUNONk_DBConfig.cf"); }

        juce::File folder;
        juce::String error;
    };

    // Indexed by string: entry s is played through group 91 - s, so note 40 belongs to group 91
    // and note 64 to group 86.
    constexpr int openNotes[6] = { 40, 45, 50, 55, 59, 64 };

    KSVoiceCommand startCommand (int group, int note, int transpose = 0)
    {
        KSVoiceCommand c;
        c.type = KSVoiceCommand::start;
        c.group = group;
        c.note = note;
        c.velocity = 100;
        c.transpose = transpose;
        return c;
    }

    // The name must equal the one given to loadInstrument, since zones are looked up by database
    // name, and streaming is set before rebuildVoices so that the pool is built with the mode
    // already decided.
    std::unique_ptr<KSInstrument> makeEngine (KSDiskManager& manager, bool streaming, int bufferFrames)
    {
        auto engine = std::make_unique<KSInstrument> (1, bufferFrames, &manager, nullptr, nullptr);
        engine->name = "ZUNONk";
        engine->streaming = streaming;
        engine->voicePool.rebuildVoices();
        engine->velocityThresholds = { 100, 64 };
        return engine;
    }

    // Period of the strongest repetition between minLag and maxLag frames.
    double periodOf (const float* x, int n, int minLag, int maxLag)
    {
        int best = minLag;
        double bestScore = -2.0;
        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            // Energies of the two overlapping stretches. Longer lags compare fewer samples, and
            // dividing by both energies keeps them from losing for that reason alone.
            double num = 0, e1 = 0, e2 = 0;
            for (int i = 0; i + lag < n; ++i)
            {
                num += (double) x[i] * x[i + lag];
                e1 += (double) x[i] * x[i];
                e2 += (double) x[i + lag] * x[i + lag];
            }
            // The small constant keeps silence from dividing zero by zero; it then scores 0.
            const double score = num / std::sqrt (e1 * e2 + 1e-12);
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
        return best;
    }

    float rmsOf (const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return (float) std::sqrt (sum / (double) (to - from));
    }

    // Plays one sustained note through the disk manager's zones on the
    // audio-thread stand-in (offline, so streaming voices wait for the disk
    // thread) and returns the left channel and the heap calls of the render.
    std::vector<float> playNote (KSDiskManager& manager, bool streaming, int seconds, int transpose,
                                 size_t* heapCalls = nullptr, int bufferFrames = 1024)
    {
        auto engine = makeEngine (manager, streaming, bufferFrames);
        engine->offline = true;
        manager.registerEngine (engine.get());

        // Allocated before the counter starts, so that only the command and the renders are
        // counted.
        std::vector<float> out ((size_t) (44100 * seconds)), right (out.size());
        runOnAudioThread ([&]
        {
            AllocationCounter counter;
            engine->voicePool.handleCommand (startCommand (91, 42, transpose)); // sustain, lowest string
            EXPECT_EQ (engine->voicePool.getActiveCount(), 1);
            for (size_t done = 0; done < out.size(); done += 512)
            {
                const int n = (int) std::min<size_t> (512, out.size() - done);
                float* ch[2] = { out.data() + done, right.data() + done };
                engine->render (ch, 2, n);
            }
            if (heapCalls != nullptr)
                *heapCalls = counter.heapCalls();
        });

        // The engine is destroyed on return, so its voices stop and it leaves the manager first.
        engine->voicePool.stopAllVoices();
        manager.unregisterEngine (engine.get());
        return out;
    }
}

// Both managers play the note once per round, so their round-robin counters stay in step and the
// same take is compared with itself.
TEST (EngineStreaming, DiskThreadRefillsGiveTheSameSoundAsMemory)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    const auto database = inst.database();

    KSDiskManager inMemory, streamed;
    ASSERT_EQ (inMemory.loadInstrument (database, "ZUNONk", 0, false), 0);
    ASSERT_EQ (streamed.loadInstrument (database, "ZUNONk", 1024, true), 0);

    // Whole frames, and a semitone up, where every frame is interpolated across the buffer seams.
    for (int transpose : { 0, 1 })
    {
        // Starting at 1 makes a count that was never written fail the checks for 0.
        size_t memoryHeapCalls = 1, streamHeapCalls = 1;
        const auto reference = playNote (inMemory, false, 1, transpose, &memoryHeapCalls);
        const auto played = playNote (streamed, true, 1, transpose, &streamHeapCalls);
        EXPECT_EQ (memoryHeapCalls, 0u);
        EXPECT_EQ (streamHeapCalls, 0u);

        // peak and last show that the reference is a real, long note; two silent or very short
        // renders would otherwise agree without a single refill.
        float peak = 0.0f;
        int different = 0;
        size_t last = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            peak = std::max (peak, std::abs (reference[i]));
            if (reference[i] != 0.0f)
                last = i;
            // About a third of a 16-bit step (1/32768 is 3.05e-5), which leaves room for rounding
            // only.
            if (std::abs (reference[i] - played[i]) > 1e-5f)
                ++different;
        }
        EXPECT_GT (peak, 0.05f);
        EXPECT_GT (last, 8u * 1024u) << "the note outlasts several stream buffers";
        EXPECT_EQ (different, 0) << "transpose " << transpose;
    }
}

TEST (EngineStreaming, OfflineRenderPlaysOnWhenTheDiskThreadNeverAnswers)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    KSDiskManager streamed;
    ASSERT_EQ (streamed.loadInstrument (inst.database(), "ZUNONk", 1024, true), 0);

    // Another instance's load keeps the disk thread paused for the whole render.
    streamed.setDiskThreadPaused (true);
    // playNote sizes its result up front, so the time is the telling check. One second is 87
    // blocks, and a wait of half a second in each would already exceed the limit.
    const auto started = std::chrono::steady_clock::now();
    const auto played = playNote (streamed, true, 1, 0);
    streamed.setDiskThreadPaused (false);

    EXPECT_EQ (played.size(), 44100u);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (30)) << "the export must not hang";
}

namespace
{
    // Walks `played` against `reference`: every sample must be the next one
    // of the reference, or silence while the stream had not arrived. A zero
    // in the reference may stand for either; taking it as the reference's is
    // always safe, since a gap that follows is silent as well.
    struct Alignment
    {
        // Each played sample falls into exactly one count. matched is also the position of the
        // next expected reference sample, and firstWrong is an index into the played samples.
        size_t matched = 0, gaps = 0, wrong = 0;
        int64_t firstWrong = -1;
    };

    // The comparison is exact, without a tolerance. For a reference of 3, 5, 7, played samples 3,
    // 0, 5, 7 give three matches and one gap, while 3, 3, 5, 7 give three matches and one wrong
    // sample: a repeat does not advance the reference.
    Alignment align (const std::vector<float>& played, const std::vector<float>& reference)
    {
        Alignment a;
        for (size_t n = 0; n < played.size(); ++n)
        {
            if (a.matched < reference.size() && played[n] == reference[a.matched])
                ++a.matched;
            else if (played[n] == 0.0f)
                ++a.gaps;
            else if (a.wrong++ == 0)
                a.firstWrong = (int64_t) n;
        }
        return a;
    }
}

TEST (EngineStreaming, APausedDiskThreadGivesSilenceNeverRepetitionAndPlaybackResumes)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    KSDiskManager inMemory, streamed;
    ASSERT_EQ (inMemory.loadInstrument (inst.database(), "ZUNONk", 0, false), 0);
    ASSERT_EQ (streamed.loadInstrument (inst.database(), "ZUNONk", 1024, true), 0);

    // Eighteen sustained notes, each in an engine of its own so every voice's
    // output can be checked sample by sample; all share the one disk thread.
    struct Note
    {
        int group, note;
    };
    std::vector<Note> notes;
    for (int s = 0; s < 6; ++s)
        for (int fret = 0; fret <= 2; ++fret)
            notes.push_back ({ 91 - s, openNotes[s] + fret });

    constexpr int blockSize = 256;
    std::vector<std::vector<float>> reference (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // A new engine per note, but one manager for all. Each pair of group and note is played
        // once here and once from the stream, so both sides pick the same take.
        auto engine = makeEngine (inMemory, false, 1024);
        engine->voicePool.handleCommand (startCommand (notes[i].group, notes[i].note));
        std::vector<float> left (blockSize), right (blockSize);
        float* ch[2] = { left.data(), right.data() };
        while (engine->voicePool.getActiveCount() > 0 && reference[i].size() < 44100 * 2)
        {
            engine->render (ch, 2, blockSize);
            reference[i].insert (reference[i].end(), left.begin(), left.end());
        }
        ASSERT_GT (reference[i].size(), 8u * 1024u) << "the note outlasts several stream buffers";
    }

    std::vector<std::unique_ptr<KSInstrument>> engines;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Unlike in playNote, offline is not set, so a voice whose data has not arrived plays
        // silence instead of waiting.
        engines.push_back (makeEngine (streamed, true, 1024));
        // The engines are held by pointer, so the registered addresses stay the same while the
        // vector grows.
        streamed.registerEngine (engines.back().get());
    }

    std::vector<std::vector<float>> played (notes.size());
    bool ranDry = false;
    size_t heapCalls = 1;
    runOnAudioThread ([&]
    {
        for (size_t i = 0; i < notes.size(); ++i)
            engines[i]->voicePool.handleCommand (startCommand (notes[i].group, notes[i].note));

        // Blocks paced at the rate a host would ask for them.
        const auto started = std::chrono::steady_clock::now();
        int blocks = 0;
        std::vector<float> left (blockSize), right (blockSize);
        float* ch[2] = { left.data(), right.data() };
        // Renders one block of every engine and keeps the left channels. The first result says
        // that all of them were silent, the second that at least one voice is still active.
        const auto renderBlock = [&]
        {
            bool silent = true, sounding = false;
            for (size_t i = 0; i < engines.size(); ++i)
            {
                engines[i]->render (ch, 2, blockSize);
                std::copy (left.begin(), left.end(), played[i].data() + (size_t) blocks * blockSize);
                silent = silent && std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.0f; });
                sounding = sounding || engines[i]->voicePool.getActiveCount() > 0;
            }
            ++blocks;
            // The deadline is counted from the start, not from the previous block, so one late
            // block does not delay the rest. The 64-bit product matters: in 32 bits it would
            // overflow at the ninth block (9 x 256 x 1000000).
            std::this_thread::sleep_until (started + std::chrono::microseconds ((int64_t) blocks * blockSize * 1000000 / 44100));
            return std::make_pair (silent, sounding);
        };

        constexpr int maxBlocks = 6000;
        // Filled to the full 6000 blocks (about 35 seconds) before the counter starts, so that
        // copying a block needs no heap call.
        for (auto& p : played)
            p.assign ((size_t) maxBlocks * blockSize, 0.0f);

        AllocationCounter counter;
        // 2048 frames per voice, twice the preloaded head, so the voices already live on streamed
        // data when the disk thread is paused.
        for (int b = 0; b < 8; ++b)
            renderBlock();

        // Another instance's load once held the disk thread for seconds.
        streamed.setDiskThreadPaused (true);
        while (blocks < maxBlocks / 2 && ! ranDry)
            ranDry = renderBlock().first; // every voice has played what it had
        for (int b = 0; b < 40 && blocks < maxBlocks / 2; ++b)
            renderBlock();
        streamed.setDiskThreadPaused (false);

        // The count is tested first, so no block is rendered past the end of the played buffers.
        while (blocks < maxBlocks && renderBlock().second)
        {
        }
        heapCalls = counter.heapCalls();
        // Without this the unused zeros at the end would count as gaps and could hide that no
        // silence was heard during the pause.
        for (auto& p : played)
            p.resize ((size_t) blocks * blockSize);
    });

    EXPECT_TRUE (ranDry);
    EXPECT_EQ (heapCalls, 0u);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE ("group " + std::to_string (notes[i].group) + " note " + std::to_string (notes[i].note));
        const auto a = align (played[i], reference[i]);
        EXPECT_EQ (a.wrong, 0u) << "first foreign sample at " << a.firstWrong;
        // The reference's silent tail runs to the end of its last block; played
        // blocks end elsewhere once a gap has shifted the note, so only the
        // note's sound must have been matched in full.
        size_t sounding = reference[i].size();
        while (sounding > 0 && reference[i][sounding - 1] == 0.0f)
            --sounding;
        EXPECT_GE (a.matched, sounding) << "the whole note plays once the disk is back";
        EXPECT_GE (a.gaps, 40u * blockSize) << "silence while the stream was missing";
        streamed.unregisterEngine (engines[i].get());
    }
}

TEST (EngineStreaming, ZonesLoadedWithoutHeadsTakeTheFirstStreamAsHeadAndSoundTheSame)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    KSDiskManager inMemory, purged;
    ASSERT_EQ (inMemory.loadInstrument (inst.database(), "ZUNONk", 0, false), 0);

    const auto memoryBefore = KSSampleZone::sampleMemoryMiB();
    // This setting is static and would reach later loads too, so it is put back before an
    // assertion can end the test.
    KSSampleZone::setPurgeAtStart (true);
    const int code = purged.loadInstrument (inst.database(), "ZUNONk", 1024, true);
    KSSampleZone::setPurgeAtStart (false);
    ASSERT_EQ (code, 0);
    EXPECT_FLOAT_EQ (KSSampleZone::sampleMemoryMiB(), memoryBefore) << "no head was read";

    auto* zone = purged.findSampleZone ("ZUNONk", "SUS6", 42, 0, 0);
    ASSERT_NE (zone, nullptr);
    ASSERT_TRUE (zone->streaming);
    EXPECT_EQ (zone->lazyState.load(), 1);
    EXPECT_TRUE (zone->head.empty());

    // The same zone every time: the round-robin counters start over.
    inMemory.resetCounters();
    const auto reference = playNote (inMemory, false, 1, 0);
    for (int play = 0; play < 2; ++play)
    {
        SCOPED_TRACE (play);
        // Every play starts the rotation over and so meets the same zone, whose state goes from 1
        // to 2 in the first play and stands at 3 after the second.
        purged.resetCounters();
        size_t heapCalls = 1;
        const auto played = playNote (purged, true, 1, 0, &heapCalls);
        EXPECT_EQ (heapCalls, 0u);
        EXPECT_EQ (zone->lazyState.load(), play == 0 ? 2 : 3) << "captured by the first note, used by the next";
        ASSERT_EQ (zone->head.size(), 1024u);
        int different = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            if (std::abs (reference[i] - played[i]) > 1e-5f)
                ++different;
        EXPECT_EQ (different, 0);
    }
    // One mono head of 1024 floats is 4096 bytes, or 0.0039 MiB. The second play adds nothing, so
    // the head is captured once.
    EXPECT_FLOAT_EQ (KSSampleZone::sampleMemoryMiB(), memoryBefore + 1024.0f * 4.0f / 1048576.0f);
}

TEST (EngineStreaming, HeldSustainsKeepSoundingInTuneThroughTheirLoops)
{
    GeneratedInstrument inst (true);
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;

    // From memory; streamed with the loop beyond the preloaded head; and
    // streamed with a head (the user's stream buffer size) that holds the
    // whole loop, so the loop wraps inside the head before the stream takes over.
    const struct
    {
        bool streaming;
        int bufferFrames, seconds;
    } cases[] = { { false, 0, 10 }, { true, 1024, 10 }, { true, 16384, 3 }, { true, 65536, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("streaming " + std::to_string (c.streaming) + ", buffer " + std::to_string (c.bufferFrames));
        KSDiskManager manager;
        ASSERT_EQ (manager.loadInstrument (inst.database(), "ZUNONk", c.bufferFrames, c.streaming), 0);
        const auto played = playNote (manager, c.streaming, c.seconds, 0, nullptr, std::max (1024, c.bufferFrames));

        // Note 42 (92.5 Hz) sounds at its steady level and pitch in every
        // quarter second up to the last.
        const float steady = rmsOf (played, 44100 / 4, 44100 / 2);
        EXPECT_GT (steady, 0.02f);
        // For 10 seconds these are 38 windows, for 3 seconds 10, so a dropout after a late loop
        // wrap is noticed as well as one after the first.
        for (size_t from = 44100 / 2; from + 44100 / 4 <= played.size(); from += 44100 / 4)
            ASSERT_GT (rmsOf (played, from, from + 44100 / 4), 0.5f * steady) << "at " << from / 44100.0 << " s";
        // 8192 frames hold about 17 periods. Lags of 380 to 600 stand for 116 down to 73.5 Hz,
        // which leaves out the octaves of 92.5 Hz. The expected period is 476.8 frames; the whole
        // lag 477 gives 92.45 Hz, well within one percent.
        const double period = periodOf (played.data() + (c.seconds - 1) * 44100, 8192, 380, 600);
        EXPECT_NEAR (44100.0 / period, 92.5, 92.5 * 0.01);
    }
}

TEST (EngineStreaming, SustainTakesRotateAndTheThirdIsAStereo24BitRecording)
{
    GeneratedInstrument inst;
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    KSDiskManager manager;
    ASSERT_EQ (manager.loadInstrument (inst.database(), "ZUNONk", 0, false), 0);

    std::vector<const KSSampleZone*> takes;
    {
        const KSDiskManager::ReadScope scope (manager);
        auto* group = manager.findGroup ("ZUNONk", 91);
        ASSERT_NE (group, nullptr);
        const std::vector<int32_t> thresholds { 100, 64 };
        int32_t shared = 0;
        for (int i = 0; i < 3; ++i)
            takes.push_back (group->selectZone (42, 127, thresholds, 0, shared, false, nullptr));
    }
    ASSERT_TRUE (std::find (takes.begin(), takes.end(), nullptr) == takes.end());
    EXPECT_NE (takes[0], takes[1]);
    EXPECT_NE (takes[1], takes[2]);
    EXPECT_NE (takes[0], takes[2]);

    const KSSampleZone* stereo = nullptr;
    for (auto* z : takes)
        if (z->getChannels() == 2)
            stereo = z;
    ASSERT_NE (stereo, nullptr);
    // 24-bit values fall between the steps of 16-bit ones; the channels differ.
    int offGrid = 0, different = 0;
    for (size_t i = 0; i + 1 < stereo->head.size(); i += 2)
    {
        const float l = stereo->head[i], r = stereo->head[i + 1];
        // A 16-bit value times 32768 is a whole number. A 24-bit step is 1/256 of that, so a
        // 24-bit value of 300 gives 1.17 and counts as off the grid.
        if (std::abs (l * 32768.0f - std::round (l * 32768.0f)) > 0.01f)
            ++offGrid;
        if (std::abs (l - r) > 1e-3f)
            ++different;
    }
    EXPECT_GT (offGrid, 1000);
    EXPECT_GT (different, 1000);
}
