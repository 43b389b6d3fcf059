/*
 * Checks a six-tap stereo delay by feeding it known signals and comparing its send and reverb
 * outputs with values worked out by hand or by a plain reference model. A typical test sets up one
 * tap with oneTap, reads its length in samples, then pushes an impulse or silence through run,
 * which cuts it into host-sized blocks. The delay keeps its state between two run calls, and the
 * tests of clearing rely on that. Lengths are read after tempo, grid and slaps are set, because
 * each of these changes them. Two tests count heap calls on an audio thread.
 */
#include "fx/KSDelayV1.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // The delay's output for a whole stereo input, run in host-sized pieces.
    struct Run
    {
        // Index 0 is left and 1 is right. Each vector is as long as the input, so an index here is
        // also an input sample number.
        std::vector<float> send[2], reverb[2];
    };

    Run run (KSDelayV1& d, const std::vector<float>& left, const std::vector<float>& right, int piece = 512)
    {
        // The length comes from left alone, so right must hold at least as many samples.
        const int n = (int) left.size();
        Run r;
        for (auto* v : { &r.send[0], &r.send[1], &r.reverb[0], &r.reverb[1] })
            v->assign ((size_t) n, 0.0f);
        for (int done = 0; done < n; done += piece)
        {
            // The last block is whatever remains: 5522 samples in pieces of 512 end with a block
            // of 402.
            const int m = std::min (piece, n - done);
            const float* in[2] = { left.data() + done, right.data() + done };
            float* out[2] = { r.send[0].data() + done, r.send[1].data() + done };
            float* rev[2] = { r.reverb[0].data() + done, r.reverb[1].data() + done };
            // Nothing is reset before or after this loop, so a second run on the same delay
            // carries on with whatever its lines still hold.
            d.process (in, 2, m, out, rev);
        }
        return r;
    }

    std::vector<float> impulse (int n, int at = 0)
    {
        // With a single 1 in silence the output is the delay's own response: an echo of gain g
        // after t samples shows up as g at index at + t. The index must be below n.
        std::vector<float> v ((size_t) n, 0.0f);
        v[(size_t) at] = 1.0f;
        return v;
    }

    // One tap sounding, centred, no filters, 0 dB sends.
    void oneTap (KSDelayV1& d, int tap, double bpm, int beatUnit, int grid, int slaps, float feedbackPercent)
    {
        d.setTempo (bpm, beatUnit);
        d.setGrid (grid);
        // Control numbers in these tests: 0 and 1 are the low-cut and high-cut frequencies, 2 pan,
        // 3 volume in dB, 4 slaps, 5 and 6 the low-cut and high-cut switches, 7 feedback in
        // percent. The filter switches are not touched here, so the tap is unfiltered only if
        // nobody has turned them on before.
        d.setTapParameter (tap, 4, (float) slaps);
        d.setTapParameter (tap, 7, feedbackPercent);
        d.setTapParameter (tap, 2, 0.0f);
        d.setTapParameter (tap, 3, 0.0f);
        // Activation alone does not make a tap sound; it must be switched on too, and the two
        // states are counted separately.
        d.setTapActivated (tap, true);
        d.setTapSwitched (tap, true);
        d.setSendLevelDb (0.0f);
        // The reverb send sits 6 dB lower, a gain of about 0.501, so the two outputs cannot be
        // mistaken for each other.
        d.setReverbSendLevelDb (-6.0f);
    }

    int peakIndex (const std::vector<float>& v, int from, int to)
    {
        // Compares absolute values, as a filtered echo can swing negative. The end index is
        // excluded, and of equal peaks the earliest wins because only a strictly larger value
        // replaces it.
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::abs (v[(size_t) i]) > std::abs (v[(size_t) best]))
                best = i;
        return best;
    }
}

TEST (KSDelayV1Test, TapTimesFollowTheNoteGridTempoAndRate)
{
    struct Case
    {
        int beatUnit, grid, slaps;
        double bpm, rate;
        double seconds;
        int samples;
    };
    // The seconds are 60 / bpm x beat unit x grid fraction x slaps. The first row gives 0.5 x 4 x
    // 1/4 x 2 = 1 s; grid 17 has the fraction 3/64, so its row gives 0.2 x 3 x 3/64 x 8 = 0.225 s.
    const Case cases[] = {
        { 4, 2, 2, 120.0, 48000.0, 1.0, 48000 },        // the documented example
        { 4, 4, 4, 60.0, 44100.0, 1.0, 44100 },         // sixteenths
        { 4, 6, 3, 90.0, 44100.0, 16.0 / 3.0, 235200 }, // half-note triplets
        { 8, 12, 1, 100.0, 48000.0, 7.2, 345600 },      // dotted whole notes in eighths
        { 3, 17, 8, 300.0, 44100.0, 0.225, 9922 },
        { 4, 11, 1, 300.0, 44100.0, 1.0 / 60.0, 735 },
    };
    for (const auto& c : cases)
    {
        KSDelayTap tap;
        tap.setSampleRate (c.rate);
        tap.setTempo (c.bpm, c.beatUnit);
        tap.setGrid (c.grid);
        tap.setSlaps ((float) c.slaps);
        SCOPED_TRACE (testing::Message() << c.beatUnit << " x grid " << c.grid << " x " << c.slaps << " at " << c.bpm);
        EXPECT_NEAR (tap.getTimeSeconds(), c.seconds, 1.0e-6);
        // A fraction of a sample is dropped, not rounded: 0.225 s at 44100 Hz is 9922.5 samples
        // and must give 9922.
        EXPECT_EQ (tap.getLengthSamples(), c.samples);
    }
}

TEST (KSDelayV1Test, HostTempoIsAWholeNumberOfBpmFromOneToThreeHundred)
{
    // The tempo loses its fraction and is held within 1 to 300. NaN has its own row because it
    // compares false with any limit and can slip through a plain clamp; it must end up as 1.
    const std::pair<double, double> cases[] = {
        { 400.0, 300.0 }, { 0.5, 1.0 }, { 120.9, 120.0 }, { 300.0, 300.0 }, { -5.0, 1.0 }, { std::nan (""), 1.0 },
        { 1.0e30, 300.0 },
    };
    for (const auto& [host, used] : cases)
    {
        KSDelayV1 d;
        d.setTempo (host, 4);
        // No tap is activated here, yet each must have the new tempo, so that its length is right
        // when it is first used.
        for (int t = 0; t < KSDelayV1::numTaps; ++t)
            EXPECT_EQ (d.tap (t).getBpm(), used) << host;
    }
}

TEST (KSDelayV1Test, PanLaw)
{
    // Panning turns down the opposite side only, in a straight line: at 50 the left gain is 1 - 50
    // / 100 = 0.5 and the right stays at 1. The centre leaves both at 1, with no drop.
    const struct
    {
        float pan, left, right;
    } cases[] = { { -40.0f, 1.0f, 0.6f }, { 100.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 1.0f }, { -100.0f, 1.0f, 0.0f },
                  { 50.0f, 0.5f, 1.0f } };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (KSDelayTap::panGainLeftFor (c.pan), c.left) << c.pan;
        EXPECT_FLOAT_EQ (KSDelayTap::panGainRightFor (c.pan), c.right) << c.pan;
    }

    // And in the audio: pan -40 leaves the left echo whole and the right at 0.6.
    KSDelayV1 d;
    oneTap (d, 0, 120.0, 4, 4, 1, 0.0f);
    d.setTapParameter (0, 2, -40.0f);
    const int t = d.tap (0).getLengthSamples();
    // One tap at 0 dB adds no scaling of its own, so the samples at t are the pan gains
    // themselves.
    const auto r = run (d, impulse (2 * t), impulse (2 * t));
    EXPECT_FLOAT_EQ (r.send[0][(size_t) t], 1.0f);
    EXPECT_FLOAT_EQ (r.send[1][(size_t) t], 0.6f);
}

TEST (KSDelayV1Test, AnImpulseEchoesEveryTapTimeDecayingByTheFeedback)
{
    KSDelayV1 d;
    oneTap (d, 0, 120.0, 4, 4, 1, 50.0f); // 0.125 s
    const int t = d.tap (0).getLengthSamples();
    // 0.125 s at 44100 Hz is 5512.5 samples, cut to 5512.
    ASSERT_EQ (t, 5512);
    const int n = 4 * t + 100;
    // Blocks of 333 do not divide the 5512-sample lap, so the echoes land in the middle of blocks
    // instead of at their start.
    const auto r = run (d, impulse (n), impulse (n), 333);

    const float reverbSend = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 0; i < n; ++i)
    {
        const int k = i / t;
        // The expected echoes are 1 at 5512, 0.5 at 11024, 0.25 at 16536 and 0.125 at 22048. The
        // first is not yet reduced by feedback. Sample 0 must be silent, because the dry input is
        // not part of the output.
        const float expected = (i % t == 0 && k >= 1) ? std::pow (0.5f, (float) (k - 1)) : 0.0f;
        ASSERT_NEAR (r.send[0][(size_t) i], expected, 1.0e-6f) << i;
        ASSERT_NEAR (r.send[1][(size_t) i], expected, 1.0e-6f) << i;
        ASSERT_NEAR (r.reverb[0][(size_t) i], expected * reverbSend, 1.0e-6f) << i;
    }
}

TEST (KSDelayV1Test, TheCutFiltersShapeTheOutputOnlyNotTheFeedback)
{
    KSDelayV1 d;
    oneTap (d, 0, 120.0, 4, 4, 1, 50.0f);
    d.setTapParameter (0, 1, 1200.0f); // high-cut frequency
    d.setTapParameter (0, 6, 1.0f);    // high-cut on
    const int t = d.tap (0).getLengthSamples();
    const auto r = run (d, impulse (4 * t), impulse (4 * t));

    // Each search covers a whole lap from the echo's nominal time, since the filter spreads the
    // impulse and moves its peak past t.
    const float first = std::abs (r.send[0][(size_t) peakIndex (r.send[0], t, 2 * t)]);
    const float second = std::abs (r.send[0][(size_t) peakIndex (r.send[0], 2 * t, 3 * t)]);
    const float third = std::abs (r.send[0][(size_t) peakIndex (r.send[0], 3 * t, 4 * t)]);
    // The ratios below need this check: with no filtering at all the echoes would be 1, 0.5 and
    // 0.25, and the ratios would pass just the same.
    EXPECT_LT (first, 0.5f) << "the echo is filtered";
    // Filtered inside the loop, every repeat would be filtered once more and
    // lose more than the feedback takes.
    EXPECT_NEAR (second / first, 0.5f, 0.005f);
    EXPECT_NEAR (third / second, 0.5f, 0.005f);
}

TEST (KSDelayV1Test, TwoActiveTapsHalveTheSendsAndDelayTheRightInputBy7ms)
{
    KSDelayV1 d;
    oneTap (d, 0, 120.0, 4, 4, 1, 0.0f); // 5512 samples
    d.setTapParameter (1, 4, 2.0f);      // 11025 samples
    // Without zero feedback the first tap would repeat at 11024, one sample before the second
    // tap's echo at 11025, and blur the picture.
    d.setTapParameter (1, 7, 0.0f);
    d.setTapParameter (1, 2, 0.0f);
    d.setTapActivated (1, true);
    d.setTapSwitched (1, true);
    EXPECT_EQ (d.getActiveCount(), 2);
    EXPECT_FLOAT_EQ (d.getMixScale(), 0.5f);
    // Both sends are scaled by 1 / the number of sounding taps, so adding taps does not raise the
    // total: here 1 / 2 on top of the 0 dB and -6 dB levels.
    EXPECT_FLOAT_EQ (d.getSendGain(), 0.5f);
    EXPECT_FLOAT_EQ (d.getReverbSendGain(), 0.5f * std::pow (10.0f, -6.0f / 20.0f));

    const int t0 = d.tap (0).getLengthSamples(), t1 = d.tap (1).getLengthSamples();
    // 7 ms at 44100 Hz is 308.7 samples, cut to 308. The shift is on the right input, ahead of the
    // taps, so both right echoes are late by the same amount. With one tap sounding, the impulse
    // test above finds left and right in step.
    const int late = (int) (0.007f * 44100.0f);
    ASSERT_EQ (late, 308);
    const int n = t1 + late + 10;
    const auto r = run (d, impulse (n), impulse (n));
    for (int tapTime : { t0, t1 })
    {
        EXPECT_FLOAT_EQ (r.send[0][(size_t) tapTime], 0.5f);
        EXPECT_FLOAT_EQ (r.send[1][(size_t) tapTime], 0.0f);
        EXPECT_FLOAT_EQ (r.send[1][(size_t) (tapTime + late)], 0.5f);
    }

    // One left: it sounds whole. Switching the last one off leaves the scale as it was.
    d.setTapSwitched (0, false);
    EXPECT_FLOAT_EQ (d.getMixScale(), 1.0f);
    d.setTapSwitched (1, false);
    EXPECT_FALSE (d.hasActiveTap());
    // Switching a tap off does not give it back: both still count as activated.
    EXPECT_EQ (d.getActivatedCount(), 2);
    EXPECT_FLOAT_EQ (d.getMixScale(), 1.0f);
}

TEST (KSDelayV1Test, SendsAreSilentUntilATapSoundsAndFollowTheLock)
{
    KSDelayV1 d;
    EXPECT_EQ (d.getSendGain(), 0.0f);
    // The level is stored while the gain is still 0 and shows in the gain once a tap sounds.
    d.setSendLevelDb (-6.0f);
    d.addTap();
    d.setTapSwitched (0, true);
    EXPECT_NEAR (d.getSendGain(), std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);
    // While the lock is on, a new level is ignored and the stored -6 dB must survive the call.
    d.sendLock = true;
    d.setSendLevelDb (0.0f);
    EXPECT_FLOAT_EQ (d.getSendDb(), -6.0f);
    d.sendLock = false;
    // As plain arithmetic -100 dB would be 0.00001, but the gain must be exactly 0. The tap is
    // still sounding, so the level alone causes the silence.
    d.setSendLevelDb (-100.0f);
    EXPECT_EQ (d.getSendGain(), 0.0f);

    // addTap returns the index of the tap it activates. Tap 0 is taken, so this gives 1, the loop
    // takes 2 to 5, and the call after it finds none free: it returns -1 and the count stays at
    // six.
    EXPECT_EQ (d.addTap(), 1);
    for (int i = 2; i < KSDelayV1::numTaps; ++i)
        d.addTap();
    EXPECT_EQ (d.addTap(), -1);
    EXPECT_EQ (d.getActivatedCount(), 6);
}

TEST (KSDelayV1Test, ATimeChangeWhileSoundingClearsTheEcho)
{
    KSDelayV1 d;
    oneTap (d, 0, 120.0, 4, 4, 1, 90.0f);
    const int t = d.tap (0).getLengthSamples();
    auto r = run (d, impulse (t + 10), impulse (t + 10));
    // Confirms that the line was really in use; with 90 % feedback it now holds a repeat of 0.9 as
    // well.
    ASSERT_FLOAT_EQ (r.send[0][(size_t) t], 1.0f);

    // Slaps, tempo and grid each restart the line empty.
    for (int change = 0; change < 3; ++change)
    {
        if (change == 0)
            d.setTapSlaps (0, 2);
        else if (change == 1)
            d.setTempo (100.0, 4);
        else
            d.setGrid (3);
        // The length is read after the change, as it has just moved. Two laps and a little more
        // give any leftover time to come out, and the comparison is with exact zero.
        const int longest = 2 * d.tap (0).getLengthSamples() + 10;
        const std::vector<float> silence ((size_t) longest, 0.0f);
        r = run (d, silence, silence);
        for (float x : r.send[0])
            ASSERT_EQ (x, 0.0f) << "change " << change;
    }
}

TEST (KSDelayV1Test, ExtremeTimesKeepOneSampleAndStopAtTheCap)
{
    KSDelayV1 d;
    d.setSampleRate (48000.0);

    // A beat unit of 0 counts as 1; 0 slaps leave one sample.
    oneTap (d, 0, 300.0, 0, 17, 0, 0.0f);
    EXPECT_EQ (d.tap (0).getBeatUnit(), 1);
    // Zero slaps mean zero seconds, but a line needs at least one slot to be written and read. The
    // echo therefore comes one sample after the impulse.
    EXPECT_EQ (d.tap (0).getLengthSamples(), 1);
    auto r = run (d, impulse (8), impulse (8));
    EXPECT_FLOAT_EQ (r.send[0][1], 1.0f);

    // 16 x 1.5 x 8 slaps at 1 BPM would be 11,520 s: held at 30 s.
    d.setTempo (1.0, 16);
    d.setGrid (12);
    d.setTapSlaps (0, 8);
    EXPECT_DOUBLE_EQ (d.tap (0).getTimeSeconds(), KSDelayTap::maxSeconds);
    EXPECT_EQ (d.tap (0).getLengthSamples(), 30 * 48000);
    // 30 s at 48000 Hz is 1,440,000 samples. The buffer must already hold that many, because the
    // audio thread may not grow it later.
    EXPECT_GE (d.tap (0).getCapacity(), 30 * 48000);
    // This is silence, whatever its name: the run is there to put a block through process before
    // the applied length is read.
    const std::vector<float> one ((size_t) 512, 0.0f);
    r = run (d, one, one);
    EXPECT_EQ (d.tap (0).getAppliedLength(), 30 * 48000);

    // Tempo, grid and slap changes made on the audio thread allocate nothing,
    // however far the time moves.
    std::vector<float> in (512, 0.25f), out (512), rev (512);
    // Starts at 1, so the test fails if the lambda does not reach its last line.
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        // Counting starts here, after the vectors have been sized; the pointer arrays below live
        // on the stack.
        AllocationCounter counter;
        const float* i2[2] = { in.data(), in.data() };
        float* o2[2] = { out.data(), out.data() };
        float* r2[2] = { rev.data(), rev.data() };
        for (int b = 0; b < 64; ++b)
        {
            // Even blocks ask for 1 BPM and odd ones for 241 to 303, where the top values are held
            // at 300. Every third block sends a beat unit of 0, which counts as 1. The length thus
            // jumps far from block to block.
            d.setTempo (b % 2 == 0 ? 1.0 : 240.0 + b, b % 3 == 0 ? 0 : 16);
            d.setGrid (b % KSDelayTap::numGrids);
            d.setTapParameter (0, 4, (float) (1 + b % 8));
            d.process (i2, 2, 512, o2, r2);
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
}

TEST (KSDelayV1Test, SixTapsWithEveryControlMovingAllocateNothingOnTheAudioThread)
{
    KSDelayV1 d;
    d.setSampleRate (48000.0);
    for (int t = 0; t < KSDelayV1::numTaps; ++t)
    {
        d.setTapActivated (t, true);
        d.setTapSwitched (t, true);
    }
    d.meteringOn = true;

    std::vector<float> l (512), r (512), o[2] = { std::vector<float> (512), std::vector<float> (512) },
                                        s[2] = { std::vector<float> (512), std::vector<float> (512) };
    for (int i = 0; i < 512; ++i)
        l[(size_t) i] = r[(size_t) i] = (float) std::sin (i * 0.05);

    size_t heapCalls = 1;
    int meterValues = 0;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        const float* in[2] = { l.data(), r.data() };
        float* out[2] = { o[0].data(), o[1].data() };
        float* rev[2] = { s[0].data(), s[1].data() };
        for (int b = 0; b < 200; ++b)
        {
            const int tap = b % KSDelayV1::numTaps;
            // Every control of one tap, as host automation would move them.
            for (int control = 0; control < 10; ++control)
            {
                // Indexed by control number. In C++ a remainder takes the sign of the dividend, so
                // -b % 60 runs from 0 down to -59 and the volume is not boosted: b = 61 gives -1.
                // Exactly one of the two filter switches is on in each row.
                const float values[] = { 20.0f + b, 1200.0f + 10.0f * b, (float) (b % 200 - 100), (float) (-b % 60),
                                         (float) (1 + b % 8), (float) (b % 2), (float) ((b + 1) % 2), (float) (b % 95),
                                         1.0f, (b % 7 == 0) ? 0.0f : 1.0f };
                d.setTapParameter (tap, control, values[control]);
            }
            d.setSendLevelDb ((float) (-b % 60));
            d.setReverbSendLevelDb ((float) (-b % 30));
            // Every fifth block has one input channel, so going between mono and stereo must not
            // allocate either.
            d.process (in, b % 5 == 0 ? 1 : 2, 512, out, rev);
            // At 50 readings a second one is due every 960 samples, less often than the 512-sample
            // blocks come, so one pop a block keeps up.
            if (d.inputLeft.readyCount() > 0)
            {
                d.inputLeft.popLevel();
                ++meterValues;
            }
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    // 200 blocks of 512 samples last 2.13 s at 48000 Hz, which is about 106 readings; the limit of
    // 50 leaves plenty of room.
    EXPECT_GT (meterValues, 50) << "the meters were fed 50 times a second";
}

// A host sends its tempo every block, and a ramp moves it in fractions of a
// BPM: the tap keeps whole BPM, so neither changes its length, and the echo
// on its way must stay. A new whole BPM is a new length: the line restarts.
TEST (KSDelayV1Test, ATempoThatKeepsTheLengthKeepsTheEcho)
{
    struct Case
    {
        const char* what;
        double from, step;
        bool keeps;
    };
    const Case cases[] = {
        { "the same tempo sent again", 120.0, 0.0, true },
        { "120.4 BPM", 120.4, 0.0, true },
        { "a ramp 120.0 to 120.9", 120.0, 0.1, true },
        { "121 BPM", 121.0, 0.0, false },
    };
    for (const auto& c : cases)
    {
        KSDelayV1 d;
        oneTap (d, 0, 120.0, 4, 4, 1, 90.0f);
        const int t = d.tap (0).getLengthSamples();
        const int n = 2 * t + 10;
        const auto in = impulse (n);
        std::vector<float> out ((size_t) n), rev ((size_t) n);
        double bpm = c.from;
        for (int done = 0; done < n; done += 256)
        {
            // The first block to start past 5512 starts at 5632. By then the first echo has been
            // heard and fed back, and its repeat, due at 11024, is still in the line when the
            // tempo calls begin.
            if (done > t)
            {
                d.setTempo (bpm, 4);
                // The ramp stops at 120.9, so its whole part stays 120 however many blocks follow.
                bpm = std::min (bpm + c.step, 120.9);
            }
            const int m = std::min (256, n - done);
            const float* i2[2] = { in.data() + done, in.data() + done };
            float* o2[2] = { out.data() + done, out.data() + done };
            float* r2[2] = { rev.data() + done, rev.data() + done };
            d.process (i2, 2, m, o2, r2);
        }
        EXPECT_FLOAT_EQ (out[(size_t) t], 1.0f) << c.what;
        // The repeat is the first echo times the 90 % feedback. After a restart there is nothing
        // left to repeat, hence exactly 0.
        if (c.keeps)
            EXPECT_NEAR (out[(size_t) (2 * t)], 0.9f, 1.0e-6f) << c.what;
        else
            EXPECT_EQ (out[(size_t) (2 * t)], 0.0f) << c.what;
    }
}

// Re-activation starts clean: a prepare (whatever the rate), a tap switched
// off and on, and blocks in which the chain did not run the delay all leave
// no echo of what played before.
TEST (KSDelayV1Test, ALineStartsEmptyWhenItRunsAgain)
{
    enum Way
    {
        prepareSameRate,
        prepareNewRate,
        tapOffAndOn,
        chainSkipped
    };
    for (int way : { prepareSameRate, prepareNewRate, tapOffAndOn, chainSkipped })
    {
        KSDelayV1 d;
        d.setSampleRate (44100.0);
        oneTap (d, 0, 120.0, 4, 4, 1, 90.0f);
        const int t = d.tap (0).getLengthSamples();
        // Half a lap in: the echo is in the line, not yet heard.
        run (d, impulse (t / 2), impulse (t / 2));
        switch (way)
        {
            // The rate is unchanged, so clearing must not depend on a new length or a new rate.
            case prepareSameRate: d.setSampleRate (44100.0); break;
            case prepareNewRate: d.setSampleRate (48000.0); break;
            case tapOffAndOn:
                d.setTapSwitched (0, false);
                // A silent block runs between off and on, so process sees the tap switched off.
                run (d, std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f));
                d.setTapSwitched (0, true);
                break;
            default:
                // skipBlock is called in place of process while every setting stays the same, so
                // the gap alone must lead to an empty line.
                for (int b = 0; b < 20; ++b)
                    d.skipBlock();
                break;
        }
        // The length is read again because the new rate makes it 6000 samples. An impulse left in
        // the line would come out half a lap into this run, well within three laps.
        const std::vector<float> silence ((size_t) (3 * d.tap (0).getLengthSamples()), 0.0f);
        const auto r = run (d, silence, silence);
        float peak = 0.0f;
        for (float x : r.send[0])
            peak = std::max (peak, std::abs (x));
        EXPECT_EQ (peak, 0.0f) << "way " << way;
    }
}

// A value that is not a number never reaches a line: one NaN in the
// feedback would leave the echo NaN for good.
TEST (KSDelayV1Test, NonFiniteControlsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    KSDelayV1 d;
    oneTap (d, 0, 120.0, 4, 4, 1, 50.0f);
    // These controls take a continuous value: the cut frequencies, pan, volume and feedback. A
    // refused value must leave the old one standing instead of being clamped to a limit, as the
    // getters below show.
    for (int control : { 0, 1, 2, 3, 7 })
        for (float v : { nan, inf })
            d.setTapParameter (0, control, v);
    d.setSendLevelDb (nan);
    d.setReverbSendLevelDb (inf);
    EXPECT_EQ (d.tap (0).getFeedback(), 0.5f);
    EXPECT_EQ (d.tap (0).getVolumeGain(), 1.0f);
    EXPECT_EQ (d.tap (0).getPan(), 0.0f);
    EXPECT_EQ (d.getSendDb(), 0.0f);
    const int t = d.tap (0).getLengthSamples();
    const auto r = run (d, impulse (3 * t), impulse (3 * t));
    for (const auto* v : { &r.send[0], &r.send[1], &r.reverb[0], &r.reverb[1] })
        for (float x : *v)
            ASSERT_TRUE (std::isfinite (x));
    // The second echo is 1 x 50 %, so the feedback set before the bad values is still at work.
    EXPECT_FLOAT_EQ (r.send[0][(size_t) (2 * t)], 0.5f);
}

TEST (KSDelayV1Test, SixFilteredTapsPlayTheTapLawSampleBySample)
{
    // The taps' law written plainly, with the framework's IIR filters: the
    // reference the block loop must stay within -100 dB of (it gives it
    // exactly). Taps of every filter combination, pans, volumes and
    // feedbacks; a low-cut switched off and on again half-way.
    constexpr double rate = 48000.0;
    struct TapSetting
    {
        int slaps;
        float feedback, pan, volume, lowHz, highHz;
        bool low, high;
    };
    // In order: both filters, low-cut only, high-cut only, none, then both twice. At 160 BPM in
    // sixteenths a slap is 0.09375 s, or 4500 samples, so the lines run from 4500 to 27000
    // samples.
    const TapSetting settings[KSDelayV1::numTaps] = {
        { 1, 40.0f, -50.0f, 0.0f, 200.0f, 5000.0f, true, true },
        { 2, 70.0f, 50.0f, -3.0f, 120.0f, 3000.0f, true, false },
        { 3, 20.0f, 0.0f, -6.0f, 400.0f, 9000.0f, false, true },
        { 4, 90.0f, -100.0f, 2.0f, 30.0f, 1500.0f, false, false },
        { 5, 55.0f, 20.0f, -1.0f, 700.0f, 12000.0f, true, true },
        { 6, 10.0f, -20.0f, -12.0f, 90.0f, 20000.0f, true, true },
    };
    KSDelayV1 d;
    d.setSampleRate (rate);
    d.setTempo (160.0, 4);
    d.setGrid (4); // 1/16
    for (int t = 0; t < KSDelayV1::numTaps; ++t)
    {
        const auto& s = settings[t];
        for (auto [control, value] : { std::pair<int, float>{ 4, (float) s.slaps },
                                       { 7, s.feedback },
                                       { 2, s.pan },
                                       { 3, s.volume },
                                       { 0, s.lowHz },
                                       { 1, s.highHz },
                                       { 5, s.low ? 1.0f : 0.0f },
                                       { 6, s.high ? 1.0f : 0.0f } })
            d.setTapParameter (t, control, value);
        d.setTapActivated (t, true);
        d.setTapSwitched (t, true);
    }
    d.setSendLevelDb (-3.0f);
    d.setReverbSendLevelDb (-9.0f);

    // A ring as long as the tap's delay, with one position for both channels. filled is false
    // during the first lap, when no echo is due yet. Filters carry state, so each channel has its
    // own.
    struct ReferenceTap
    {
        std::vector<float> line[2];
        int position = 0;
        bool filled = false;
        juce::dsp::IIR::Filter<float> low[2], high[2];
    };
    std::array<ReferenceTap, KSDelayV1::numTaps> reference;
    for (int t = 0; t < KSDelayV1::numTaps; ++t)
    {
        auto& r = reference[(size_t) t];
        const auto& s = settings[t];
        // Valid only because tempo, grid and slaps were all set above.
        const int length = d.tap (t).getLengthSamples();
        r.line[0].assign ((size_t) length, 0.0f);
        r.line[1].assign ((size_t) length, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A low-cut is a high-pass filter and a high-cut is a low-pass.
            r.low[ch].coefficients =
                juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, s.lowHz, KSDelayTap::cutQ);
            r.high[ch].coefficients =
                juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, s.highHz, KSDelayTap::cutQ);
            // Comes after the coefficients are set, because the filter sizes its state from their
            // order.
            r.low[ch].reset();
            r.high[ch].reset();
        }
    }
    const int rightDelay = (int) (KSDelayV1::rightDelaySeconds * (float) rate);
    std::vector<float> rightHistory;
    // All six taps sound, so both sends are divided by six.
    const float scale = 1.0f / (float) KSDelayV1::numTaps;
    const float send = std::pow (10.0f, -3.0f / 20.0f) * scale, reverbSend = std::pow (10.0f, -9.0f / 20.0f) * scale;

    std::vector<float> in[2] = { std::vector<float> (512), std::vector<float> (512) };
    std::vector<float> out[2] = { std::vector<float> (512), std::vector<float> (512) };
    std::vector<float> rev[2] = { std::vector<float> (512), std::vector<float> (512) };
    float worst = 0.0f, loudest = 0.0f;
    bool lowOn = true;
    for (int block = 0, n = 0; block < 160; ++block)
    {
        // The switch is made before process, so the new state holds from the first sample of the
        // block in both the delay and the reference.
        if (block == 60 || block == 90)
        {
            lowOn = ! lowOn;
            d.setTapParameter (0, 5, lowOn ? 1.0f : 0.0f);
        }
        for (int i = 0; i < 512; ++i, ++n)
        {
            // Bursts of 3000 samples are followed by 9000 of rest, so the echoes are heard alone
            // as well as over new input. Left and right differ, which would expose swapped
            // channels.
            const float burst = (n / 3000) % 4 == 0 ? 1.0f : 0.0f;
            in[0][(size_t) i] = burst * (float) std::sin (n * 0.05) + 0.1f * (float) std::sin (n * 0.0031);
            in[1][(size_t) i] = burst * (float) std::sin (n * 0.071 + 1.0);
        }
        const float* ip[2] = { in[0].data(), in[1].data() };
        float* op[2] = { out[0].data(), out[1].data() };
        float* rp[2] = { rev[0].data(), rev[1].data() };
        d.process (ip, 2, 512, op, rp);

        for (int i = 0; i < 512; ++i)
        {
            rightHistory.push_back (in[1][(size_t) i]);
            // The newest right sample is the last in the history, so stepping back rightDelay
            // places gives the late one. Until more than rightDelay samples have been stored, the
            // right input is silent.
            const float inputs[2] = { in[0][(size_t) i],
                                      rightHistory.size() > (size_t) rightDelay
                                          ? rightHistory[rightHistory.size() - 1 - (size_t) rightDelay]
                                          : 0.0f };
            float sum[2] = { 0.0f, 0.0f };
            for (int t = 0; t < KSDelayV1::numTaps; ++t)
            {
                auto& r = reference[(size_t) t];
                const auto& s = settings[t];
                const float gains[2] = { KSDelayTap::panGainLeftFor (s.pan) * std::pow (10.0f, s.volume / 20.0f),
                                         KSDelayTap::panGainRightFor (s.pan) * std::pow (10.0f, s.volume / 20.0f) };
                float echo[2];
                for (int ch = 0; ch < 2; ++ch)
                {
                    // This slot was written one full lap ago, so it must be read before the next
                    // line overwrites it. What goes back in is the unfiltered echo; the filters
                    // come later and touch the output only.
                    echo[ch] = r.filled ? r.line[ch][(size_t) r.position] : 0.0f;
                    r.line[ch][(size_t) r.position] = echo[ch] * (s.feedback * 0.01f) + inputs[ch];
                }
                if (++r.position >= (int) r.line[0].size())
                {
                    r.position = 0;
                    r.filled = true;
                }
                for (int ch = 0; ch < 2; ++ch)
                {
                    // While switched off, the filter is not run and keeps its old state, from
                    // which it continues when switched on again. The delay must do the same to
                    // match after block 90.
                    if (t == 0 ? lowOn : s.low)
                        echo[ch] = r.low[ch].processSample (echo[ch]);
                    if (s.high)
                        echo[ch] = r.high[ch].processSample (echo[ch]);
                    sum[ch] += echo[ch] * gains[ch];
                }
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                worst = std::max ({ worst, std::abs (out[ch][(size_t) i] - sum[ch] * send),
                                    std::abs (rev[ch][(size_t) i] - sum[ch] * reverbSend) });
                loudest = std::max (loudest, std::abs (sum[ch] * send));
            }
        }
    }
    // Guards against an empty success, in which two silent signals agree perfectly.
    ASSERT_GT (loudest, 0.05f);
    // The error limit is relative to the loudest send sample: a factor of 0.00001 is -100 dB.
    EXPECT_LE (worst, loudest * 1.0e-5f) << "worst " << worst << " of " << loudest;
}
