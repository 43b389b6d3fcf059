/*
 * Checks an equaliser biquad from three sides: the coefficients it designs, the decibels it
 * reports and the samples it writes. A test designs a filter from kind, sample rate, frequency, Q
 * and gain, then reads a section, asks for magnitudes or runs buffers through it. The two sections
 * read here share one design, while the audio channels ring separately. Each test builds its own
 * filters, so no state passes between tests.
 */
#include "fx/BiquadFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793;
    // Gives the angle in radians per sample that the magnitude calls expect: 1000 Hz at 44100 Hz
    // is about 0.1425, and half the sample rate is pi.
    float angleOf (double f, double fs) { return (float) (2.0 * pi * f / fs); }
}

TEST (BiquadFilter, LowPassIsTheCookbookDesignWithMappedQ)
{
    BiquadFilter f;
    EXPECT_FLOAT_EQ (f.mapQ (1.0f), 0.7071f);
    // The qualified call skips virtual dispatch, so it reads the base mapping, which returns 1
    // unchanged, where the derived one gives 0.7071.
    RBJFilter& base = f;
    EXPECT_FLOAT_EQ (base.RBJFilter::mapQ (1.0f), 1.0f);

    // The 12 dB gain must have no effect on a low-pass: the expected coefficients below contain no
    // gain term.
    f.design (BiquadFilter::lowPass, 44100.0f, 1000.0f, 1.0f, 12.0f);
    const double w = 2.0 * pi * 1000.0 / 44100.0, cs = std::cos (w);
    // The factor is written as a float and then widened, because the mapped Q is a float; a double
    // 0.7071 would differ by more than the 1e-12 tolerance may allow.
    const double alpha = std::sin (w) / (2.0 * (double) 0.7071f), a0 = 1.0 + alpha;
    const auto& s = f.section (0);
    EXPECT_NEAR (s.b0, (1.0 - cs) / 2.0 / a0, 1e-12);
    EXPECT_NEAR (s.b1, (1.0 - cs) / a0, 1e-12);
    EXPECT_NEAR (s.b2, (1.0 - cs) / 2.0 / a0, 1e-12);
    EXPECT_NEAR (s.a1, -2.0 * cs / a0, 1e-12);
    EXPECT_NEAR (s.a2, (1.0 - alpha) / a0, 1e-12);

    // Both sections must hold the same design, or the two channels would sound different.
    const auto& t = f.section (1);
    EXPECT_EQ (t.b0, s.b0);
    EXPECT_EQ (t.a2, s.a2);
    EXPECT_EQ (t.sampleRate, 44100.0f);
}

TEST (BiquadFilter, MagnitudesAtAndAwayFromTheirFrequency)
{
    // At its frequency a pass filter answers its design Q, a peak its gain and
    // a shelf half its gain; far away the pass and gain filters settle.
    struct Case
    {
        int kind;
        float q, gainDb;
        double atCentre, lowEnd, highEnd;
    };
    // A requested Q of 2 becomes 1.4142 after mapping, so the pass filters answer about +3.01 dB
    // at their frequency, not the +6.02 dB of an unmapped Q.
    const double mappedDb = 20.0 * std::log10 (0.7071 * 2.0);
    // In the last two columns -100 is a marker for a stopband, tested below as less than -60 dB;
    // other values are compared within 0.05 dB.
    const Case cases[] = {
        { BiquadFilter::lowPass, 2.0f, 0.0f, mappedDb, 0.0, -100.0 },
        { BiquadFilter::highPass, 2.0f, 0.0f, mappedDb, -100.0, 0.0 },
        { BiquadFilter::peak, 1.0f, 9.0f, 9.0, 0.0, 0.0 },
        { BiquadFilter::peak, 3.0f, -6.0f, -6.0, 0.0, 0.0 },
        { BiquadFilter::lowShelf, 1.0f, 8.0f, 4.0, 8.0, 0.0 },
        { BiquadFilter::highShelf, 1.0f, -10.0f, -5.0, 0.0, -10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " q " << c.q);
        BiquadFilter f;
        f.design (c.kind, 48000.0f, 2000.0f, c.q, c.gainDb);
        EXPECT_NEAR (f.magnitudeDb (angleOf (2000.0, 48000.0)), c.atCentre, 0.01);
        const float low = f.magnitudeDb (angleOf (5.0, 48000.0));
        // 23990 Hz lies 10 Hz below Nyquist, where the bilinear design has nearly reached its
        // limit but the response of a low-pass is not yet exactly zero.
        const float high = f.magnitudeDb (angleOf (23990.0, 48000.0));
        if (c.lowEnd <= -100.0)
            EXPECT_LT (low, -60.0f);
        else
            EXPECT_NEAR (low, c.lowEnd, 0.05);
        if (c.highEnd <= -100.0)
            EXPECT_LT (high, -60.0f);
        else
            EXPECT_NEAR (high, c.highEnd, 0.05);
    }
}

TEST (BiquadFilter, ZeroDbPeakIsFlatAndUndesignedIsSilent)
{
    BiquadFilter flat;
    flat.design (BiquadFilter::peak, 44100.0f, 3000.0f, 2.0f, 0.0f);
    // The 65 angles run from 0 to pi inclusive, so both DC and Nyquist are covered. The output
    // vector starts empty and has to be sized by the call.
    std::vector<float> angles, out;
    for (int i = 0; i <= 64; ++i)
        angles.push_back ((float) (pi * i / 64.0));
    flat.magnitudes (angles, out);
    ASSERT_EQ (out.size(), angles.size());
    for (float m : out)
        EXPECT_NEAR (m, 0.0f, 1e-4f);

    // Without a design the magnitude is exactly -100 dB, a finite floor in place of the logarithm
    // of zero.
    BiquadFilter undesigned;
    EXPECT_EQ (undesigned.magnitudeDb (0.3f), -100.0f);
    std::vector<float> none;
    undesigned.magnitudes ({}, none);
    EXPECT_TRUE (none.empty());
}

TEST (BiquadFilter, InvalidArgumentsKeepThePreviousDesign)
{
    BiquadFilter f;
    f.design (BiquadFilter::highShelf, 44100.0f, 4000.0f, 1.0f, 6.0f);
    // One value is taken from each section, so a rejected call that changed just one of them would
    // still show. The comparison is exact because nothing may be recalculated.
    const double b0 = f.section (0).b0, a1 = f.section (1).a1;

    f.design (BiquadFilter::peak, 44100.0f, 1000.0f, 0.0f, 3.0f);    // q 0
    f.design (BiquadFilter::peak, 0.0f, 1000.0f, 1.0f, 3.0f);        // no rate
    f.design (BiquadFilter::peak, 44100.0f, -1.0f, 1.0f, 3.0f);      // negative frequency
    f.design (7, 44100.0f, 1000.0f, 1.0f, 3.0f);                     // no such kind
    EXPECT_EQ (f.section (0).b0, b0);
    EXPECT_EQ (f.section (1).a1, a1);
}

TEST (BiquadFilter, EveryEqualiserSettingGivesAStableSection)
{
    // The corners of the EQ's ranges at the lowest and highest rates: a wide
    // peak near the top drives the design's alpha towards infinity.
    for (float rate : { 44100.0f, 192000.0f })
        for (int kind : { BiquadFilter::lowShelf, BiquadFilter::peak, BiquadFilter::highShelf })
            for (float f : { 20.0f, 1000.0f, 18000.0f, 20000.0f })
                for (float q : { 0.1f, 1.0f, 40.0f })
                    for (float gain : { -18.0f, 18.0f })
                    {
                        SCOPED_TRACE (testing::Message()
                                      << kind << " " << f << " Hz q " << q << " " << gain << " dB at " << rate);
                        BiquadFilter b;
                        b.design (kind, rate, f, q, gain);
                        // A two-pole section is stable when |a2| < 1 and |a1| < 1 + a2. The last
                        // check is stricter than the first: an a2 so near 1 that adding 1 rounds
                        // to 2 fails it.
                        const auto& s = b.section (0);
                        EXPECT_LT (std::abs (s.a2), 1.0);
                        EXPECT_LT (std::abs (s.a1), 1.0 + s.a2);
                        EXPECT_LT (s.a2 + 1.0, 2.0) << "not degenerate";
                    }

    // The held alpha changes the response of the widest peak at 20 kHz by nothing audible.
    BiquadFilter b;
    // As alpha grows, a2 tends to -1 and the peak's response tends to its full gain at other
    // frequencies too. That is why 18 dB is expected even at 20 Hz.
    b.design (BiquadFilter::peak, 44100.0f, 20000.0f, 0.1f, 18.0f);
    EXPECT_GT (b.section (0).a2, -1.0);
    for (double f : { 20.0, 1000.0, 10000.0 })
        EXPECT_NEAR (b.magnitudeDb (angleOf (f, 44100.0)), 18.0f, 1.0e-4f) << f;
}

TEST (BiquadFilter, APeakAtZeroHertzIsFlatAndNoRateKeepsTheDesign)
{
    // The bandwidth law divides by sin w; at 0 Hz it takes its limit.
    BiquadFilter f;
    f.design (BiquadFilter::peak, 44100.0f, 0.0f, 1.0f, 6.0f);
    for (double hz : { 100.0, 20000.0 })
        EXPECT_NEAR (f.magnitudeDb (angleOf (hz, 44100.0)), 0.0f, 1.0e-4f) << hz;
    // The constant 0.25 puts energy at 0 Hz, the peak's own frequency, so a gain left there would
    // change the samples. Equality is exact: the filter must pass the signal bit for bit.
    std::vector<float> x (4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.01 * (double) i) + 0.25f;
    auto y = x;
    f.processMono ((int) y.size(), y.data());
    EXPECT_EQ (y, x);

    // This design call takes the frequency before the sample rate, the reverse of the order used
    // by the filter above.
    RBJBiquad s;
    s.design (RBJBiquad::peaking, 1000.0, 44100.0, 1.0, 6.0, true);
    const double b0 = s.b0;
    s.design (RBJBiquad::peaking, 1000.0, 0.0, 1.0, 6.0, true);
    EXPECT_EQ (s.b0, b0);
    EXPECT_EQ (s.sampleRate, 44100.0f);
}

TEST (BiquadFilter, ChannelsKeepTheirOwnState)
{
    BiquadFilter f;
    f.design (BiquadFilter::lowPass, 44100.0f, 500.0f, 1.0f, 0.0f);

    // An impulse through channel 1 leaves channel 0's state (used by processMono) empty.
    std::vector<float> impulse (64, 0.0f), out (64, 0.0f);
    impulse[0] = 1.0f;
    f.processChannel (1, impulse.data(), out.data(), 64);
    EXPECT_GT (out[10], 0.0f);

    std::vector<float> silence (64, 0.0f);
    f.processMono (64, silence.data());
    for (float x : silence)
        EXPECT_EQ (x, 0.0f);

    // Silent input in the same buffer as the output: a nonzero first sample can come just from
    // state kept since the impulse, which the mono call in between must not clear.
    std::vector<float> tail (64, 0.0f);
    f.processChannel (1, tail.data(), tail.data(), 64);
    EXPECT_NE (tail[0], 0.0f) << "channel 1 still rings";
}

TEST (BiquadFilter, StereoBlocksFilterBothChannelsAndIgnoreOtherCounts)
{
    BiquadFilter f;
    f.design (BiquadFilter::peak, 44100.0f, 1000.0f, 1.0f, 12.0f);

    // The outputs are prefilled with 7 and hold 8 samples more than the block, so untouched
    // samples can be recognised on both sides of it.
    std::vector<float> in (32, 1.0f), outL (40, 7.0f), outR (40, 7.0f);
    float* ins[2] = { in.data(), in.data() };
    float* outs[2] = { outL.data(), outR.data() };

    // One input channel against two output channels: the call must write nothing.
    f.processStereoBlocks ({ ins, 1, 0, 32 }, { outs, 2, 4, 32 });
    for (float x : outL)
        EXPECT_EQ (x, 7.0f);

    // The output block starts at index 4 and holds 32 samples, so indices 4 to 35 are written
    // while 3 and 36 keep their 7.
    f.processStereoBlocks ({ ins, 2, 0, 32 }, { outs, 2, 4, 32 });
    EXPECT_EQ (outL[3], 7.0f);
    EXPECT_NE (outL[4], 7.0f);
    EXPECT_EQ (outL[4], outR[4]);
    EXPECT_EQ (outL[36], 7.0f);
}
