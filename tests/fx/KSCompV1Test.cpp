/*
 * Drives the compressor with known signals and compares the output with levels worked out by hand,
 * with a second instance or with a plain reference written below. A compressor test sets
 * parameters, lets settle() render the gain table and take it over, and then pushes blocks through
 * process(), which overwrites its buffers. Parameter calls must therefore come before settle(),
 * and settle() before the audio whose gain is checked. One test spreads these roles over several
 * threads and counts heap calls on the audio side. The last test compares sample by sample with
 * the reference, in six settings, stereo and mono.
 */
#include "fx/KSCompV1.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793;

    // Pass magnitudes above zero: 0 gives minus infinity and a negative x gives NaN. gainOf() is
    // the inverse, so -6 dB becomes about 0.501.
    double dbOf (double x) { return 20.0 * std::log10 (x); }
    float gainOf (double db) { return (float) std::pow (10.0, db / 20.0); }

    // The compressor with the parameter defaults, as the dispatcher leaves it.
    void applyDefaults (KSCompV1& c)
    {
        c.setAttack (5.0f);
        c.setRelease (500.0f);
        c.setSoftKnee (false);
        c.setThreshold (-18.0f);
        c.setRatio (2.0f);
        c.setRmsDetection (false);
        c.setAutoGain (false);
        c.setAutoRelease (false);
        c.setMakeupDb (0.0f);
        c.setLevelAttack (0.2f);
        c.setLevelRelease (1.0f);
        c.setSampleRate (44100.0);
    }

    // Renders what the settings ask for and lets the next block take it over.
    void settle (KSCompV1& c)
    {
        // updateControlSide() leaves the new table pending and takePendingTable() makes it
        // current. In the other order the table would still be pending when the test goes on.
        c.updateControlSide();
        c.takePendingTable();
    }

    // Runs seconds of a signal through c in stereo blocks of 512; returns the last block's left channel.
    std::vector<float> run (KSCompV1& c, double seconds, const std::function<float (int)>& signal, int channels = 2,
                            const std::function<void (const float*, int)>& eachBlock = {})
    {
        std::vector<float> l (512), r (512);
        float* ch[2] = { l.data(), r.data() };
        const int total = (int) (seconds * 44100.0);
        int t = 0;
        while (t < total)
        {
            // The last block may be shorter, and the samples behind it then keep the output of the
            // block before. 3 s are 132300 samples, 258 full blocks and 204 more, so back() of the
            // result comes from the last full block. For a settled level that makes no difference.
            const int n = std::min (512, total - t);
            for (int i = 0; i < n; ++i)
                l[(size_t) i] = r[(size_t) i] = signal (t + i);
            c.takePendingTable();
            c.process (ch, channels, n);
            // The callback sees the processed left channel. The next block overwrites the buffer,
            // so a caller that wants to keep samples has to copy them.
            if (eachBlock)
                eachBlock (l.data(), n);
            t += n;
        }
        return l;
    }

    float peakOf (const std::vector<float>& x)
    {
        float m = 0.0f;
        for (float v : x)
            m = std::max (m, std::abs (v));
        return m;
    }
}

TEST (EnvelopeDetector, CoefficientFromRiseTime)
{
    // The coefficient is 1 - exp (-2.2 / samples). 10 ms at 44.1 kHz are 441 samples, which gives
    // 0.004976.
    EnvelopeDetectorV1 d;
    d.setTimeMs (10.0);
    EXPECT_NEAR (d.getCoefficient(), 0.004976, 1e-6);
    d.setTimeSamples (441);
    EXPECT_NEAR (d.getTimeMs(), 10.0, 1e-9);
    EXPECT_NEAR (d.getCoefficient(), 1.0 - std::exp (-2.2 / 441.0), 1e-12);
    // The time is held in milliseconds across a rate change: 10 ms are now 480 samples instead of
    // 441, and the coefficient falls to about 0.00457.
    d.setSampleRate (48000.0);
    EXPECT_NEAR (d.getCoefficient(), 1.0 - std::exp (-2200.0 / 480000.0), 1e-12);

    // Attack is stretched by 4 and release by 2.5 on the way to the detectors, so 1 ms becomes 4
    // ms and 2 ms becomes 5 ms. The reference compressor further down uses the same factors.
    CfAttRelEnvelope cf;
    cf.setAttackMs (1.0);
    cf.setReleaseMs (2.0);
    EXPECT_DOUBLE_EQ (cf.attack.getTimeMs(), 4.0);
    EXPECT_DOUBLE_EQ (cf.release.getTimeMs(), 5.0);
}

TEST (KSCompV1, SteadyPeakLevelSettlesOnTheCurve)
{
    KSCompV1 c;
    applyDefaults (c);
    settle (c);

    // -6 dBFS against -18 dB at 2:1: 6 dB of reduction, out at -12 dBFS.
    const float in = gainOf (-6.0);
    auto out = run (c, 3.0, [in] (int) { return in; });
    EXPECT_NEAR (dbOf (out.back()), -12.0, 0.05);

    // Below the threshold nothing changes.
    KSCompV1 quiet;
    applyDefaults (quiet);
    settle (quiet);
    const float low = gainOf (-30.0);
    out = run (quiet, 1.0, [low] (int) { return low; });
    EXPECT_NEAR (out.back(), low, 1e-6f);

    // At or below -60 dB the gain is 1 whatever the threshold.
    KSCompV1 deep;
    applyDefaults (deep);
    deep.setThreshold (-59.9f);
    deep.setRatio (8.0f);
    settle (deep);
    const float floor = gainOf (-61.0);
    out = run (deep, 1.0, [floor] (int) { return floor; });
    EXPECT_NEAR (out.back(), floor, 1e-9f);
}

TEST (KSCompV1, SteadyRmsLevelSettlesOnTheCurve)
{
    KSCompV1 c;
    applyDefaults (c);
    c.setRmsDetection (true);
    // 50 ms span about 22 periods of the 441 Hz sine, so the measured mean square hardly ripples
    // and the gain stays nearly constant.
    c.setLevelAttack (50.0f);
    c.setLevelRelease (50.0f);
    settle (c);

    // A full-scale sine has an RMS of -3.01 dB: 7.5 dB of reduction at 2:1 above -18 dB.
    std::vector<float> all;
    run (c, 3.0, [] (int t) { return (float) std::sin (2.0 * pi * 441.0 * t / 44100.0); }, 2,
         [&] (const float* x, int n) { all.insert (all.end(), x, x + n); });
    double sum = 0.0;
    // Only the last second is measured, after the gain has settled. 441 Hz has a period of 100
    // samples, so 44100 samples hold whole periods and no cut period distorts the mean. The excess
    // of 14.99 dB is halved, which leaves about -10.5 dB.
    const size_t from = all.size() - 44100;
    for (size_t i = from; i < all.size(); ++i)
        sum += (double) all[i] * all[i];
    EXPECT_NEAR (10.0 * std::log10 (sum / 44100.0), -3.0103 - 7.5, 0.3);
}

TEST (KSCompV1, MonoAndStereoBlocksOfTheSameMaterialGetTheSameGain)
{
    // The stereo run carries the same samples on both channels, so the louder of the two equals
    // the mono level. The results must match bit for bit, hence the comparison without tolerance.
    KSCompV1 mono, stereo;
    for (auto* c : { &mono, &stereo })
    {
        applyDefaults (*c);
        c->setThreshold (-30.0f);
        c->setRatio (4.0f);
        settle (*c);
    }
    // The decaying sine keeps the gain moving, so falling and recovering gain are both compared.
    auto signal = [] (int t) { return (float) (0.8 * std::sin (t * 0.05) * std::exp (-t / 20000.0)); };
    std::vector<float> a, b;
    run (mono, 1.0, signal, 1, [&] (const float* x, int n) { a.insert (a.end(), x, x + n); });
    run (stereo, 1.0, signal, 2, [&] (const float* x, int n) { b.insert (b.end(), x, x + n); });
    EXPECT_EQ (a, b);
}

TEST (KSCompV1, AutomaticReleaseIsSlowerForSteadyThanForTransientMaterial)
{
    // After loud material stops, measure how long the gain takes to come back
    // near unity: steady material (low crest factor) releases slowly,
    // sparse clicks (high crest factor) quickly.
    auto recoveryTime = [] (const std::function<float (int)>& loud) {
        KSCompV1 c;
        applyDefaults (c);
        c.setAttack (1.0f);
        c.setThreshold (-40.0f);
        c.setRatio (8.0f);
        c.setAutoRelease (true);
        settle (c);
        run (c, 2.0, loud);
        // The compressor keeps its state between the two runs, so the silence starts with the
        // reduction the loud part left. Counting goes by whole blocks: n is added when the gain at
        // the block's end is below 0.9, about -0.9 dB.
        int samples = 0;
        run (c, 6.0, [] (int) { return 0.0f; }, 2, [&] (const float*, int n) {
            if (c.getCurrentGain() < 0.9)
                samples += n;
        });
        return samples;
    };

    const int steady = recoveryTime ([] (int t) { return (float) (0.7 * std::sin (2.0 * pi * 220.0 * t / 44100.0)); });
    // 2 ms bursts every 100 ms.
    const int transient = recoveryTime ([] (int t) {
        return t % 4410 < 88 ? (float) (0.9 * std::sin (2.0 * pi * 2000.0 * t / 44100.0)) : 0.0f;
    });
    // Guards the next check: if no reduction were left after the bursts, the count would be 0 and
    // four times 0 would prove nothing.
    EXPECT_GT (transient, 0) << "the bursts were compressed too";
    EXPECT_GT (steady, 4 * transient) << steady << " " << transient;
}

TEST (KSCompV1, AutomaticMakeUpNeverLiftsAboveFullScale)
{
    for (bool rms : { false, true })
    {
        SCOPED_TRACE (rms ? "RMS" : "peak");
        KSCompV1 c;
        applyDefaults (c);
        c.setThreshold (-40.0f);
        c.setRatio (8.0f);
        c.setRmsDetection (rms);
        c.setAutoGain (true);
        settle (c);

        // Loud, then quiet: the long-term reduction is made up, never past 0 dBFS.
        float loudest = 0.0f;
        auto signal = [] (int t) {
            // The 12 loud seconds give the slow make-up time to follow the reduction. The quiet
            // part at 0.05 is -26 dB, still above the -40 dB threshold, so without make-up it
            // would come out lower than it went in.
            const double level = t < 44100 * 12 ? 0.9 : 0.05;
            return (float) (level * std::sin (2.0 * pi * 330.0 * t / 44100.0));
        };
        float quietPeak = 0.0f;
        run (c, 16.0, signal, 2, [&] (const float* x, int n) {
            for (int i = 0; i < n; ++i)
                loudest = std::max (loudest, std::abs (x[i]));
        });
        // Time goes on where the 16 s run ended, so the level stays at 0.05. 330 Hz completes
        // whole periods in 16 s, so the sine has no jump either.
        auto tail = run (c, 0.2, [&] (int t) { return signal (44100 * 16 + t); });
        quietPeak = peakOf (tail);
        EXPECT_LE (loudest, 1.0f + 1e-6f);
        EXPECT_GT (quietPeak, 0.05f) << "the reduction is made up";
    }
}

TEST (KSCompV1, FixedMakeUpAndRatioClamp)
{
    KSCompV1 c;
    applyDefaults (c);
    c.setMakeupDb (6.0f);
    settle (c);
    // -40 dB lies below the threshold, so the curve gives 1 and just the fixed make-up shows: -40
    // + 6 = -34 dB.
    const float low = gainOf (-40.0);
    auto out = run (c, 0.5, [low] (int) { return low; });
    EXPECT_NEAR (dbOf (out.back()), -34.0, 1e-3);

    // A ratio below 1 would expand; it is held at 1, which leaves audio unchanged.
    KSCompV1 flat;
    applyDefaults (flat);
    flat.setRatio (0.5f);
    EXPECT_EQ (flat.getRatio(), 1.0f);
    settle (flat);
    const float loud = gainOf (-3.0);
    out = run (flat, 0.5, [loud] (int) { return loud; });
    EXPECT_NEAR (out.back(), loud, 1e-6f);
}

TEST (KSCompV1, SmallThresholdChangesRenderNothing)
{
    KSCompV1 c;
    applyDefaults (c);
    settle (c);
    const int tables = c.renderedTableCount();
    // A step of 0.005 dB is dropped altogether: the old threshold is still reported and no table
    // is rendered.
    c.setThreshold (-18.005f);
    EXPECT_FALSE (c.updateControlSide());
    EXPECT_EQ (c.renderedTableCount(), tables);
    EXPECT_EQ (c.getThreshold(), -18.0f);

    // A knee change does need a new table. updateControlSide() returns true when it has rendered
    // one, and the table stays pending until it is taken.
    c.setSoftKnee (true);
    EXPECT_TRUE (c.updateControlSide());
    EXPECT_EQ (c.renderedTableCount(), tables + 1);
    EXPECT_TRUE (c.hasPendingTable());
    c.takePendingTable();
    EXPECT_TRUE (c.currentTable()->softKnee);
    EXPECT_FALSE (c.hasPendingTable());
}

TEST (KSCompV1, MetersReachTheEditor)
{
    KSCompV1 c;
    applyDefaults (c);
    // At 1:1 the curve is flat, so input and output meters must agree and the gain meter must read
    // 0 dB.
    c.setThreshold (-59.0f);
    c.setRatio (1.0f);
    settle (c);
    c.meteringOn = true;

    // 7 is not a reading this signal can give, so it marks the places readMeters() leaves alone.
    // With nothing to read the call returns false and gain keeps its 7.
    float in[2] = { 7.0f, 7.0f }, out[2] = { 7.0f, 7.0f }, gain = 7.0f;
    EXPECT_FALSE (c.readMeters (in, out, &gain));
    EXPECT_EQ (gain, 7.0f);

    // Stereo: 0.5 left, 0.25 right for one meter period and a bit.
    std::vector<float> l (600, 0.5f), r (600, 0.25f);
    float* ch[2] = { l.data(), r.data() };
    c.process (ch, 2, 600);
    ASSERT_TRUE (c.readMeters (in, out, &gain));
    EXPECT_NEAR (in[0], -6.0206f, 1e-3f);
    EXPECT_NEAR (in[1], -12.041f, 1e-3f);
    EXPECT_NEAR (out[0], -6.0206f, 1e-3f);
    EXPECT_NEAR (gain, 0.0f, 1e-4f);
    EXPECT_FALSE (c.readMeters (in, out, &gain));

    // Mono: only the left rings are fed. The first mono period still holds
    // the stereo block's tail; the second holds only the mono signal, whose
    // negative samples count as they are (below the floor).
    float monoIn[2] = { 7.0f, 7.0f }, monoOut[2] = { 7.0f, 7.0f };
    std::vector<float> m (600, -0.125f);
    float* mono[1] = { m.data() };
    c.process (mono, 1, 600);
    ASSERT_TRUE (c.readMeters (monoIn, monoOut, &gain));
    EXPECT_NEAR (monoOut[0], -6.0206f, 1e-3f);
    // process() has put its output into m, so the input is written afresh.
    std::fill (m.begin(), m.end(), -0.125f);
    c.process (mono, 1, 600);
    ASSERT_TRUE (c.readMeters (monoIn, monoOut, &gain));
    // As a magnitude, 0.125 would read about -18 dB. Taken with its sign it stays below the floor,
    // and the meter shows -70 dB.
    EXPECT_NEAR (monoIn[0], -70.0f, 1e-3f);
    EXPECT_NEAR (monoOut[0], -70.0f, 1e-3f);
    // A mono reading must not touch the right-hand places, so they still hold 7.
    EXPECT_EQ (monoIn[1], 7.0f);
    EXPECT_EQ (monoOut[1], 7.0f);

    // Switched off, nothing more arrives; resetMeters drops what waits.
    c.process (mono, 1, 600);
    c.resetMeters();
    EXPECT_FALSE (c.readMeters (monoIn, monoOut, &gain));
    c.meteringOn = false;
    c.process (ch, 2, 600);
    EXPECT_FALSE (c.readMeters (in, out, &gain));
}

TEST (KSCompV1, TablesChangeHandsWhileBlocksRun)
{
    // A parameter thread turns threshold, ratio, soft knee and the detection,
    // release and make-up switches without pause; a draining thread renders
    // and frees; an editor stand-in reads the meters; the audio-thread
    // stand-in processes blocks. The audio side never allocates or frees,
    // every output is finite, each block runs on one whole table, and every
    // replaced table is freed by the draining thread.
    KSCompV1 c;
    applyDefaults (c);
    settle (c);
    c.meteringOn = true;

    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread parameters ([&] {
        int i = 0;
        while (! stop.load())
        {
            // Threshold runs from -55 to -6 dB and ratio from 1 to 7. The switches repeat with
            // different periods, so they meet in changing combinations.
            c.setThreshold (-55.0f + (float) (i % 50));
            c.setRatio (1.0f + (float) (i % 7));
            c.setSoftKnee (i % 3 == 0);
            c.setRmsDetection (i % 5 < 2);
            c.setAutoRelease (i % 11 < 5);
            c.setAutoGain (i % 13 < 6);
            c.setAttack (0.1f + (float) (i % 100));
            ++changes;
            ++i;
            std::this_thread::yield();
        }
    });
    // Yields only when there was nothing to render. Until it is joined, this is the one thread
    // that calls updateControlSide().
    std::thread drain ([&] {
        while (! stop.load())
            if (! c.updateControlSide())
                std::this_thread::yield();
    });
    std::atomic<int> meterReads { 0 };
    std::thread editor ([&] {
        float in[2], out[2], gain;
        while (! stop.load())
        {
            if (c.readMeters (in, out, &gain))
                ++meterReads;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Starts at a failing value, so the check for 0 cannot pass unless the audio lambda has stored
    // its count.
    size_t calls = 1;
    int blocks = 0, badTables = 0, switchedMidBlock = 0, nonFinite = 0, distinctTables = 0;
    // Allocated before the counter exists, so these buffers do not show up in the heap calls.
    std::vector<float> l (512), r (512);
    runOnAudioThread ([&] {
        AllocationCounter counter;
        float* ch[2] = { l.data(), r.data() };
        const KSCompGainTable* previous = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        // Stops once 4000 blocks, 50 table changes and one meter reading are reached, or after 120
        // s. In the second case the checks at the end show which goal was missed.
        while ((blocks < 4000 || distinctTables < 50 || meterReads.load() == 0) && std::chrono::steady_clock::now() < deadline)
        {
            for (int i = 0; i < 512; ++i)
                l[(size_t) i] = r[(size_t) i] = (float) (0.9 * std::sin ((blocks * 512 + i) * 0.031));
            c.takePendingTable();
            // Read after the hand-over and compared again after process(): the current table may
            // change in takePendingTable() alone. The table is examined in the same pass, before
            // the next hand-over can release it to the draining thread.
            const auto* table = c.currentTable();
            c.process (ch, 2, 512);
            if (c.currentTable() != table)
                ++switchedMidBlock;
            if (table != previous)
                ++distinctTables;
            // The old pointer is compared but not read through, because the draining thread may
            // have freed that table by then. distinctTables thus counts changes from one block to
            // the next.
            previous = table;

            // The table is whole: every entry a gain, the top entry the one its settings give.
            const auto& v = table->table->values;
            // The top entry is the gain for 0 dB input. Threshold -54 at 2:1 gives -54 + 27 = -27
            // dB, about 0.0447. Settings and values are read from one table, so values rendered
            // from other settings would miss this figure. A soft knee gets the wider tolerance.
            const double top = std::pow (10.0, (table->threshold - table->threshold / table->ratio) / 20.0);
            bool whole = v.size() == 1201 && std::abs (v.back() - top) < (table->softKnee ? 0.05 : 1e-6);
            for (double g : v)
                whole = whole && g > 0.0 && g <= 1.0 + 1e-4;
            if (! whole)
                ++badTables;
            for (int i = 0; i < 512; ++i)
                if (! std::isfinite (l[(size_t) i]) || ! std::isfinite (r[(size_t) i]))
                    ++nonFinite;
            ++blocks;
        }
        calls = counter.heapCalls();
    });
    stop = true;
    parameters.join();
    drain.join();
    editor.join();
    // A table replaced after the draining thread's last pass may still wait, and this call frees
    // it. It comes after the join so that two threads do not run updateControlSide() at once.
    c.updateControlSide();

    EXPECT_EQ (calls, 0u);
    EXPECT_EQ (c.tablesAwaitingFree(), 0);
    EXPECT_GT (meterReads.load(), 0);
    EXPECT_GE (blocks, 4000);
    EXPECT_GE (distinctTables, 50);
    EXPECT_EQ (badTables, 0);
    EXPECT_EQ (switchedMidBlock, 0);
    EXPECT_EQ (nonFinite, 0);
    EXPECT_GT (changes.load(), 0);
}

namespace
{
    // The compressor's law sample by sample, written plainly from its
    // description: the reference the block loop must stay within -100 dB of.
    struct ReferenceCompressor
    {
        struct Settings
        {
            bool rms, autoRelease, autoGain;
            float attack, release, levelAttack, levelRelease, makeupDb;
        };

        ReferenceCompressor (const Settings& s, double rate) : settings (s)
        {
            // 2200 is 2.2 times 1000 ms, the same law the detector test checks. A 5 ms attack is
            // stretched to 20 ms, which is 960 samples at 48 kHz and a coefficient of about
            // 0.00229.
            auto coefficient = [rate] (double ms) { return 1.0 - std::exp (-2200.0 / (ms * rate)); };
            levelAttack = coefficient (s.levelAttack);
            levelRelease = coefficient (s.levelRelease);
            gainAttack = coefficient (4.0 * s.attack);
            gainRelease = coefficient (2.5 * s.release);
            crest = coefficient (50.0);
            autoGainCoefficient = coefficient (10000.0);
            rateHz = rate;
            makeup = std::pow (10.0, s.makeupDb / 20.0);
        }

        // Zero has no logarithm, so it shares the -100 dB floor with very small values.
        static double db (double x) { return x > 0.0 ? std::max (-100.0, 20.0 * std::log10 (x)) : -100.0; }

        // Takes one sample and returns its gain factor. v feeds the detectors and is the
        // magnitude, or its square in RMS mode; magnitude stays unsquared for the full-scale limit
        // at the end. The state moves on with each call, so samples must come once each and in
        // order.
        float gain (double v, double magnitude, const UniformTable1D& table, double offsetDb)
        {
            double release = gainRelease;
            if (settings.autoRelease)
            {
                // The peak jumps up to v at once but falls slowly, while the mean follows in both
                // directions. Their ratio sets the release: ratio 10 with 5 ms attack gives 2000 /
                // 10 - 5 = 195 ms, stretched to 487.5 ms below. Steadier material has a lower
                // ratio and so a longer release.
                crestPeak = std::max (crestPeak + crest * (v - crestPeak), v);
                crestMean = crestMean + crest * (v - crestMean);
                double ms = 2000.0 / (crestPeak / crestMean) - settings.attack;
                // The negated test catches NaN as well as zero and negative times. Ratio 500 with
                // 5 ms attack gives 4 - 5 = -1, and the tiny replacement makes the release
                // practically immediate.
                if (! (ms > 0.0))
                    ms = 1.0e-6;
                release = 1.0 - std::exp (-2200.0 / (2.5 * ms * rateHz));
            }
            double level;
            if (settings.rms)
            {
                const double c = v > meanSquare ? levelAttack : levelRelease;
                meanSquare = (1.0 - c) * meanSquare + c * v;
                level = std::sqrt (meanSquare);
            }
            else
            {
                // When v does not exceed it, the peak decays towards 0 and not towards v, unlike
                // the mean square above.
                peak = v > peak ? (1.0 - levelAttack) * peak + levelAttack * v : (1.0 - levelRelease) * peak;
                level = peak;
            }
            double d = db (level);
            double target = 1.0;
            // At or below the table's start the gain stays 1. Levels above 0 dB are read just
            // under the top, so the interpolation does not run past the last entry.
            if (d > table.x0)
                target = table.interpolate (d > 0.0 ? -0.001 : d);
            // A target below the current gain means more reduction, so the attack applies;
            // otherwise the gain recovers with the release.
            const double c = target < current ? gainAttack : release;
            current = (1.0 - c) * current + c * target;
            if (! settings.autoGain)
                return (float) (current * makeup);
            const double u = db (current) - offsetDb;
            stateDb = (1.0 - autoGainCoefficient) * stateDb + autoGainCoefficient * u;
            // Keeps the output at or below full scale. With u at -20, stateDb at -25 and a
            // magnitude of -3 dB the output would be +2 dB; stateDb moves to -23, the gain becomes
            // +3 dB and the output 0 dB.
            if (u - stateDb + db (magnitude) > 0.0)
                stateDb = u + db (magnitude);
            return u - stateDb <= -100.0 ? 0.0f : (float) std::pow (10.0, (u - stateDb) / 20.0);
        }

        Settings settings;
        double levelAttack, levelRelease, gainAttack, gainRelease, crest, autoGainCoefficient, rateHz, makeup;
        // The gain starts at 1, meaning no reduction. The two crest values start equal and above
        // zero, so their first ratio is not 0 / 0.
        double peak = 0.0, meanSquare = 0.0, current = 1.0, crestPeak = 1.0e-6, crestMean = 1.0e-6, stateDb = 1.0;
    };
}

TEST (KSCompV1, EveryModeStaysWithin100DbOfThePlainLaw)
{
    using Settings = ReferenceCompressor::Settings;
    const Settings cases[] = {
        { false, false, false, 5.0f, 500.0f, 0.2f, 1.0f, 3.0f },
        { true, false, false, 5.0f, 500.0f, 0.2f, 1.0f, 0.0f },
        { false, true, false, 2.0f, 100.0f, 0.05f, 20.0f, 0.0f },
        { true, true, false, 20.0f, 50.0f, 1.0f, 5.0f, 0.0f },
        { false, false, true, 0.5f, 800.0f, 0.2f, 1.0f, 0.0f },
        { true, true, true, 1.0f, 200.0f, 0.3f, 2.0f, 0.0f },
    };
    for (int channels : { 2, 1 })
        for (const auto& s : cases)
        {
            SCOPED_TRACE (testing::Message() << "rms " << s.rms << " auto release " << s.autoRelease << " auto gain "
                                             << s.autoGain << " channels " << channels);
            KSCompV1 c;
            c.setSampleRate (48000.0);
            c.setAttack (s.attack);
            c.setRelease (s.release);
            c.setLevelAttack (s.levelAttack);
            c.setLevelRelease (s.levelRelease);
            c.setMakeupDb (s.makeupDb);
            c.setRmsDetection (s.rms);
            c.setAutoRelease (s.autoRelease);
            c.setAutoGain (s.autoGain);
            c.setThreshold (-30.0f);
            c.setRatio (4.0f);
            c.setSoftKnee (true);
            settle (c);
            ReferenceCompressor reference (s, 48000.0);

            // Bursts and silences at several levels, the curve changed half-way.
            std::vector<float> l (512), r (512);
            float worst = 0.0f, loudest = 0.0f;
            for (int block = 0, t = 0; block < 200; ++block)
            {
                if (block == 100)
                {
                    // settle() makes the new table current before the reference reads it below. If
                    // it were only rendered, the expected block would use the old curve and
                    // process() the new one.
                    c.setThreshold (-12.0f);
                    c.setSoftKnee (false);
                    settle (c);
                }
                std::vector<float> expected (1024);
                for (int i = 0; i < 512; ++i, ++t)
                {
                    // The level changes every 7000 samples, from 0.9 to 0.05 to 0.3. With the slow
                    // modulation the loud part can approach 0.9 * 1.3 = 1.17, so levels above full
                    // scale are compared too.
                    const double level = (t / 7000) % 3 == 0 ? 0.9 : ((t / 7000) % 3 == 1 ? 0.05 : 0.3);
                    l[(size_t) i] = (float) (level * std::sin (t * 0.031) * (1.0 + 0.3 * std::sin (t * 0.0007)));
                    r[(size_t) i] = (float) (0.7 * level * std::sin (t * 0.017 + 1.0));
                    const double m = channels == 2
                        ? std::max (std::abs ((double) l[(size_t) i]), std::abs ((double) r[(size_t) i]))
                        : std::abs ((double) l[(size_t) i]);
                    // Runs before process(), which overwrites l and r. The expected left channel
                    // fills the first 512 places and the right one the 512 behind them.
                    const float g =
                        reference.gain (s.rms ? m * m : m, m, *c.currentTable()->table, c.getAutoGainOffsetDb());
                    expected[(size_t) i] = l[(size_t) i] * g;
                    expected[(size_t) i + 512] = r[(size_t) i] * g;
                }
                float* ch[2] = { l.data(), r.data() };
                c.takePendingTable();
                c.process (ch, channels, 512);
                for (int i = 0; i < 512; ++i)
                {
                    worst = std::max (worst, std::abs (l[(size_t) i] - expected[(size_t) i]));
                    loudest = std::max (loudest, std::abs (expected[(size_t) i]));
                    if (channels == 2)
                        worst = std::max (worst, std::abs (r[(size_t) i] - expected[(size_t) i + 512]));
                }
            }
            // Without real output the next check would compare an error of 0 with a limit of 0 and
            // pass.
            ASSERT_GT (loudest, 0.1f);
            EXPECT_LE (worst, loudest * 1.0e-5f) << "worst " << worst << " of " << loudest;
        }
}
