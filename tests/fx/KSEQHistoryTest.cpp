/*
 * Checks a spectrum and level history that turns captured audio into FFT frames about 15 times a
 * second. capture feeds the input or the output side; after each hop of samples a frame waits in
 * that side's queue, and popInto smooths it and writes it to a vertex array. The tests send sines
 * of known frequency through feedSine, then read the queue, the frame and the smoothed spectrum. A
 * pop overwrites the last two, so they are read straight after the pop they belong to. Levels come
 * from the output side alone.
 */
#include "fx/KSEQHistory.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Feeds n samples of a sine (frequency 0: silence) as 512-sample mono
    // blocks, to the input side or the output side.
    void feedSine (KSEQHistory& h, float rate, double frequency, int n, bool isInput, double amplitude = 1.0)
    {
        std::vector<float> x (512);
        // t runs on across blocks, so the sine has no jump at their edges; each new call starts
        // again from phase 0.
        for (int done = 0, t = 0; done < n; done += 512)
        {
            const int m = std::min (512, n - done);
            for (int i = 0; i < m; ++i, ++t)
                x[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * t / rate));
            float* ch[1] = { x.data() };
            h.capture (juce::dsp::AudioBlock<float> (ch, 1, (size_t) m), isInput);
        }
    }

    // Two floats a point, preset to a marker. A magnitude is not negative, so a slot that still
    // reads -7 has not been written.
    std::vector<float> vertexArray (int points) { return std::vector<float> ((size_t) (2 * points), -7.0f); }
}

TEST (KSEQHistory, FftSizeHopAndSplineByRate)
{
    struct Case
    {
        float rate;
        int fftSize, hop, splineBins;
    };
    // The hop is rate / 15 without its fraction: 32000 / 15 = 2133.3 gives 2133. splineBins counts
    // the bins up to 5000 Hz: at 44100 / 2048 = 21.53 Hz a bin that is 232. The FFT size does not
    // simply grow with the rate: 64000 Hz has 8192 but 96000 Hz has 4096.
    const Case cases[] = {
        { 44100.0f, 2048, 2940, 232 }, { 48000.0f, 2048, 3200, 213 },  { 88200.0f, 4096, 5880, 232 },
        { 96000.0f, 4096, 6400, 213 }, { 192000.0f, 8192, 12800, 213 }, { 32000.0f, 1024, 2133, 160 },
        { 64000.0f, 8192, 4266, 640 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        KSEQHistory h;
        h.setSampleRate (c.rate);
        EXPECT_EQ (h.analyser.fftSize, c.fftSize);
        EXPECT_EQ (h.inputCollector->hop, c.hop);
        EXPECT_EQ (h.outputCollector->hop, c.hop);
        EXPECT_EQ (h.analyser.splineBins, c.splineBins);
        EXPECT_EQ (h.getInputFifo().blockLength, c.fftSize);

        // The window sums to N, so a full-scale sine peaks near N / 2.
        const double sum = std::accumulate (h.analyser.window.begin(), h.analyser.window.end(), 0.0);
        EXPECT_NEAR (sum, c.fftSize, 1.0e-3 * c.fftSize);
        // Bin indices never pass N / 2 (lower rates would otherwise).
        EXPECT_LE (*std::max_element (h.analyser.binIndex.begin(), h.analyser.binIndex.end()), c.fftSize / 2);
    }

    KSEQHistory at32k;
    // Bins are 32000 / 1024 = 31.25 Hz wide, so 20 kHz would be bin 640; the index is held at N /
    // 2 = 512.
    at32k.setSampleRate (32000.0f);
    EXPECT_EQ (at32k.analyser.binIndex.back(), 512) << "20 kHz lies past the last bin at 32 kHz";

    // Display points 0..399 (to 4955 Hz) come from the spline, 400.. from the bins.
    KSEQHistory h;
    // Point i lies at 20 x 1000^(i / 500) Hz, equal steps in pitch, which puts point 399 at 4955
    // Hz.
    ASSERT_EQ (h.pointCount, 501);
    EXPECT_NEAR (h.analyser.displayFrequencies[0], 20.0f, 1.0e-3f);
    EXPECT_NEAR (h.analyser.displayFrequencies[399], 4955.0f, 1.0f);
    EXPECT_LE (h.analyser.displayFrequencies[399], 5000.0f);
    EXPECT_NEAR (h.analyser.displayFrequencies[400], 5024.0f, 1.0f);
    EXPECT_NEAR (h.analyser.displayFrequencies[500], 20000.0f, 1.0f);
}

TEST (KSEQHistory, ASineAtADisplayFrequencyPeaksThere)
{
    for (float rate : { 44100.0f, 48000.0f })
        for (int point : { 250, 330, 450 }) // spline, spline, raw bins
        {
            SCOPED_TRACE (testing::Message() << rate << " point " << point);
            KSEQHistory h;
            h.setSampleRate (rate);
            const int n = h.analyser.fftSize;
            double f = h.analyser.displayFrequencies[(size_t) point];
            // Above 5 kHz a point shows its bin as it stands: put the sine on that bin.
            if (point >= 400)
                f = h.analyser.binIndex[(size_t) point] * (double) h.analyser.hzPerBin;

            // One hop of samples makes one frame, so a single pop is expected to succeed.
            feedSine (h, rate, f, h.inputCollector->hop, true);
            auto dst = vertexArray (h.pointCount);
            ASSERT_TRUE (h.getInputFifo().popInto (dst.data()));
            const auto& frame = h.frame;
            const auto peak = std::max_element (frame.begin(), frame.end()) - frame.begin();
            // Near 632 Hz (point 250) the points are about 9 Hz apart and the bins over 21 Hz, so
            // the curve between bins sets the peak; one point of slack allows for that.
            EXPECT_LE (std::abs (peak - point), 1);
            const double halfN = n / 2.0;
            // N / 2 is the 0 dB mark. A sine right on a bin must meet it within 0.05 dB; between
            // bins the spline may miss by up to 1 dB.
            EXPECT_NEAR (20.0 * std::log10 (frame[(size_t) point] / halfN), 0.0, point >= 400 ? 0.05 : 1.0);
            // The first frame rises almost at once: the attack coefficient times the frame.
            EXPECT_NEAR (dst[(size_t) (2 * point + 1)], h.attack.getCoefficient() * frame[(size_t) point], 1.0e-3 * halfN);
            // Far from the sine the window keeps the spectrum low.
            EXPECT_LT (frame[(size_t) (point > 100 ? point - 100 : point + 100)], 1.0e-3 * halfN);
        }
}

TEST (KSEQHistory, QueueKeepsThirtyOneFramesAndFillsOddIndicesOnly)
{
    KSEQHistory h;
    auto dst = vertexArray (h.pointCount);
    EXPECT_FALSE (h.getOutputFifo().popInto (dst.data()));
    for (float x : dst)
        ASSERT_EQ (x, -7.0f) << "a read before any frame leaves the array alone";

    // 40 frames, nobody reading: the 31 oldest wait, the newer ones are dropped.
    feedSine (h, 44100.0f, 1000.0, 40 * h.outputCollector->hop, false, 0.5);
    EXPECT_EQ (h.getOutputFifo().readyCount(), 31);
    int frames = 0;
    while (h.getOutputFifo().popInto (dst.data()))
        ++frames;
    EXPECT_EQ (frames, 31);
    // Point i is written to slot 2i + 1; the even slots belong to the caller and must survive
    // every pop.
    for (size_t i = 0; i < dst.size(); i += 2)
        ASSERT_EQ (dst[i], -7.0f) << "even index " << i;
    for (size_t i = 1; i < dst.size(); i += 2)
        ASSERT_NE (dst[i], -7.0f) << "odd index " << i;
    // Both queues are empty now: the loop drained the output side, and the input side was not fed.
    EXPECT_FALSE (h.popSpectra (dst.data(), dst.data()));
}

TEST (KSEQHistory, SmoothingRisesFastAndFallsSlowly)
{
    struct Case
    {
        float rate;
        double up, down;
    };
    // Each coefficient is the share of the gap closed in one frame. At 44100 Hz a rise covers 99 %
    // at once, while after a drop to silence 1 - 0.22076, about 78 %, of the old value remains.
    for (const auto& c : { Case { 44100.0f, 0.99319, 0.22076 }, Case { 48000.0f, 0.98978, 0.20480 } })
    {
        KSEQHistory h;
        h.setSampleRate (c.rate);
        EXPECT_NEAR (h.attack.getCoefficient(), c.up, 1.0e-5);
        EXPECT_NEAR (h.release.getCoefficient(), c.down, 1.0e-5);

        const int point = 300;
        const double f = h.analyser.displayFrequencies[(size_t) point];
        // Both frames are queued before the first pop, which shows that smoothing follows the
        // order of the frames and not the time of reading.
        feedSine (h, c.rate, f, h.inputCollector->hop, true);
        feedSine (h, c.rate, 0.0, h.inputCollector->hop, true);
        auto dst = vertexArray (h.pointCount);
        ASSERT_TRUE (h.getInputFifo().popInto (dst.data()));
        const double loud = h.inputSpectrum[(size_t) point];
        ASSERT_TRUE (h.getInputFifo().popInto (dst.data()));
        // The quiet frame is measured rather than taken as 0, so the formula below holds even for
        // a small remainder.
        const double quiet = h.frame[(size_t) point];
        const double down = h.release.getCoefficient();
        EXPECT_NEAR (h.inputSpectrum[(size_t) point], (1.0 - down) * loud + down * quiet, 1.0e-9 * loud);
    }
}

TEST (KSEQHistory, LevelsFollowTheOutputAndAMonoBlockFeedsTheLeftOnly)
{
    KSEQHistory h;
    // 882 samples are 1/50 s at 44100 Hz, just enough for one level reading. The left value of 0.5
    // is -6.02 dB.
    std::vector<float> l (882, 0.5f), r (882, -0.25f);
    float* stereo[2] = { l.data(), r.data() };
    h.capture (juce::dsp::AudioBlock<float> (stereo, 2, 882), true);
    EXPECT_EQ (h.leftLevel.readyCount(), 0) << "the input side feeds no levels";
    h.capture (juce::dsp::AudioBlock<float> (stereo, 2, 882), false);
    ASSERT_EQ (h.leftLevel.readyCount(), 1);
    EXPECT_NEAR (h.leftLevel.popLevel(), -6.0206f, 1.0e-3f);
    // The running maximum takes the signed sample: a negative channel shows the floor.
    EXPECT_FLOAT_EQ (h.rightLevel.popLevel(), -70.0f);

    float* mono[1] = { l.data() };
    // Both queues were emptied by the pops above, so the counts below come from this mono block
    // alone.
    h.capture (juce::dsp::AudioBlock<float> (mono, 1, 882), false);
    EXPECT_EQ (h.leftLevel.readyCount(), 1);
    EXPECT_EQ (h.rightLevel.readyCount(), 0);
    h.resetLevels();
    EXPECT_EQ (h.leftLevel.readyCount(), 0);
}

TEST (KSEQHistory, FramesFifteenTimesASecondNeverAllocateOnTheAudioThread)
{
    KSEQHistory h;
    h.setSampleRate (48000.0f);
    // Starts at 1, so a lambda that does not finish fails the test.
    size_t calls = 1;
    const int blocks = 2 * 48000 / 512;
    runOnAudioThread ([&] {
        // Allocated before the counter exists, so these buffers stay out of the count.
        std::vector<float> l (512), r (512);
        float* ch[2] = { l.data(), r.data() };
        AllocationCounter counter;
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 512; ++i)
                l[(size_t) i] = r[(size_t) i] = (float) std::sin (0.05 * (block * 512 + i));
            const juce::dsp::AudioBlock<float> b (ch, 2, 512);
            h.capture (b, true);
            h.capture (b, false);
        }
        calls = counter.heapCalls();
    });
    EXPECT_EQ (calls, 0u);
    // 187 blocks hold 95744 samples, and 95744 / 3200 = 29.92 gives 29 full hops. That is below
    // the 31 frames a queue keeps, so none is dropped although nobody reads.
    const int frames = blocks * 512 / h.inputCollector->hop; // two seconds at 15 frames a second
    EXPECT_EQ (frames, 29);
    EXPECT_EQ (h.getInputFifo().readyCount(), frames);
    EXPECT_EQ (h.getOutputFifo().readyCount(), frames);
}
