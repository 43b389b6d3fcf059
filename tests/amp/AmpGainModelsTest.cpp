// The gain models: transfer curves, limits and glides at the documented
// examples, the band splitter, and the curve model's table hand-over while
// the audio thread runs.

#include "amp/KSAmpGainModels.h"
#include "amp/SmoothedCurve.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    float throughMono (AmpProcessor& model, float x)
    {
        model.processMono (1, &x);
        return x;
    }

    // A held input: the smoothed curves give the curve itself.
    float heldThroughMono (AmpProcessor& model, float x)
    {
        float samples[2] = { x, x };
        model.processMono (2, samples);
        return samples[1];
    }

    float gainOfDb (float db) { return std::pow (10.0f, db / 20.0f); }

    std::vector<float> sineMix (int n)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = 0.4f * std::sin (0.021f * (float) i) + 0.3f * std::sin (0.61f * (float) i);
        return x;
    }
}

TEST (GainModels, InstantaneousCurvesAtTheDocumentedPoints)
{
    ANModel an;
    ZentorModel zentor (0.0f);
    CMModel cm (-18.0f, 1.0f);
    CMModel off (0.0f, 1.0f);
    struct Case
    {
        AmpProcessor* model;
        float in, out, tolerance;
    };
    const Case cases[] = {
        { &an, 1.0f, 0.5f, 0.0f },         { &an, -3.0f, -0.75f, 0.0f },       { &zentor, 1.0f, 0.75301f, 2e-5f },
        { &zentor, 0.0f, 0.0f, 0.0f },     { &cm, 1.0f, 0.125893f, 1e-6f },    { &cm, -7.0f, -0.125893f, 1e-6f },
        { &cm, 0.003f, 0.003f, 1e-7f },    { &cm, -0.0005f, -0.0005f, 0.0f }, { &off, 0.9f, 0.9f, 0.0f },
        { &off, -3.0f, -3.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (heldThroughMono (*c.model, c.in), c.out, c.tolerance) << c.in;

    // Inside the knee the level is pulled down, never above the threshold.
    for (float x : { 0.02f, 0.1f, 0.5f, 0.99f })
    {
        const float y = throughMono (cm, x);
        EXPECT_LT (y, x);
        EXPECT_LE (y, 0.125893f + 1e-6f);
    }

    cm.setGainDb (0.0f);
    EXPECT_EQ (throughMono (cm, 0.7f), 0.7f); // adopted at the block's start: unchanged
}

TEST (GainModels, ZentorDriveGainAndCeiling)
{
    EXPECT_NEAR (ZentorModel::driveGainFor (0.0f), 0.988592f, 1e-6f);
    EXPECT_NEAR (ZentorModel::driveGainFor (1.0f), 182.36f, 0.05f);
    ZentorModel model (0.0f);
    EXPECT_NEAR (model.setDrive (1.0f), 182.36f, 0.05f);
    for (float x : { 0.01f, 0.5f, 1.0f, 50.0f, -1000.0f })
        EXPECT_LE (std::abs (throughMono (model, x)), 0.9999f) << x;
    EXPECT_EQ (model.getBaseParameter(), 0.0f);
}

// A new drive reaches the saturator over 0.1 s, evenly in decibels, one step
// a frame: a moving Distortion knob neither clicks nor outruns the level
// that follows it.
TEST (GainModels, ZentorDriveGlidesEvenlyInDecibelsOverATenthOfASecond)
{
    for (float rate : { 44100.0f, 176400.0f })
    {
        ZentorModel model (0.0f);
        model.setSampleRate (rate);
        const int steps = (int) std::floor (rate * 0.1);
        std::vector<float> left ((size_t) steps, 1.0e-4f), right = left;
        AudioBlockPair block { left.data(), right.data() };
        model.processStereo (16, block); // playing: a change glides
        std::fill (left.begin(), left.end(), 1.0e-4f);
        right = left;
        const float from = ZentorModel::driveGainFor (0.0f), to = model.setDrive (0.8f);
        model.processStereo (steps / 2, block);
        EXPECT_NEAR (model.getCurrentDriveGain(), std::sqrt (from * to), 1e-3f * to) << rate;
        EXPECT_TRUE (model.isGliding());
        model.processStereo (steps - steps / 2, block);
        EXPECT_FLOAT_EQ (model.getCurrentDriveGain(), to) << rate;
        EXPECT_FALSE (model.isGliding());
        EXPECT_EQ (left, right) << "both sides of a frame take the same gain";
    }
}

TEST (GainModels, HardClipperGlidesToANewLevelOverAFifthOfASecond)
{
    struct Case
    {
        float rate;
        int frames;
    };
    for (const auto& c : { Case { 44100, 8820 }, Case { 48000, 9600 } })
    {
        CMHKModel clip (-9.0f);
        clip.setSampleRate (c.rate);
        EXPECT_NEAR (throughMono (clip, 5.0f), 0.354813f, 1e-6f);
        EXPECT_EQ (throughMono (clip, -0.2f), -0.2f);

        clip.setGainDb (-3.0f);
        std::vector<float> ones ((size_t) c.frames + 10, 5.0f);
        clip.processMono ((int) ones.size(), ones.data());
        EXPECT_LT (ones[(size_t) c.frames - 2], 0.707946f);
        EXPECT_NEAR (ones[(size_t) c.frames - 1], 0.707946f, 1e-6f) << c.rate;
        EXPECT_NEAR (ones.back(), 0.707946f, 1e-6f);
    }
}

TEST (GainModels, EnvelopeModelsSettleToTheSameLevelAtEitherRate)
{
    for (float rate : { 44100.0f, 48000.0f })
    {
        CMModelARSmooth curve (-18.0f, 1.0f, 0.015f, 0.15f, 9000.0f);
        CMModel reference (-18.0f, 1.0f);
        CMHKModelARSmooth limiter (-18.0f, 0.02f, 0.2f, false, 9000.0f);
        curve.setSampleRate (rate);
        limiter.setSampleRate (rate); // ends the glide from 0 dB at once
        std::vector<float> a (20000, 0.5f), b (20000, 1.0f), quiet (2000, 0.05f);
        curve.processMono ((int) a.size(), a.data());
        limiter.processMono ((int) b.size(), b.data());
        limiter.processMono ((int) quiet.size(), quiet.data());
        // The envelope releases whenever the input does not exceed it, so a
        // steady input leaves a small ripple on the curve's level.
        EXPECT_NEAR (a.back(), throughMono (reference, 0.5f), 1e-3f) << rate;
        const float c = gainOfDb (-18.0f);
        for (size_t i = 5000; i < b.size(); ++i)
        {
            ASSERT_GE (b[i], c - 1e-6f) << i;
            ASSERT_LE (b[i], 1.3f * c) << i;
        }
        EXPECT_EQ (quiet.back(), 0.05f); // below the threshold: untouched
    }

    // Built, the limiter glides from unity to its threshold over 0.2 s.
    CMHKModelARSmooth gliding (-18.0f, 0.02f, 0.2f, true, 9000.0f);
    EXPECT_EQ (gliding.getClipLevel(), 1.0f);
    std::vector<float> x (8820, 0.0f);
    gliding.processMono ((int) x.size(), x.data());
    EXPECT_NEAR (gliding.getClipLevel(), gainOfDb (-18.0f), 1e-6f);
}

// A block through the smoothed curve gives next()'s samples bit for bit:
// across the stretches it reads ahead in, in place, with inputs beyond the
// table and ones that are not numbers, and it leaves the same memory.
TEST (GainModels, SmoothedCurveBlocksGiveTheSamplesOfOneAtATime)
{
    const SmoothedCurve curve (ZentorModel::shape, -8.0, 8.0, 1024);
    auto x = sineMix (700);
    for (auto& v : x)
        v *= 25.0f; // well past both ends of the table
    x[5] = x[6] = 0.25f;
    x[300] = std::numeric_limits<float>::quiet_NaN();
    x[301] = std::numeric_limits<float>::infinity();
    x[302] = -std::numeric_limits<float>::infinity();
    SmoothedCurve::Memory one, block;
    int start = 0;
    for (int length : { 1, 127, 129, 256, 187 })
    {
        std::vector<float> expected ((size_t) length), got (x.begin() + start, x.begin() + start + length);
        for (int i = 0; i < length; ++i)
            expected[(size_t) i] = curve.next (x[(size_t) (start + i)], one);
        curve.process (got.data(), got.data(), length, block);
        EXPECT_EQ (std::memcmp (expected.data(), got.data(), sizeof (float) * (size_t) length), 0) << "from " << start;
        EXPECT_EQ (std::memcmp (&one, &block, sizeof one), 0) << "from " << start;
        start += length;
    }
}

TEST (GainModels, SmoothedCurvesKeepTheirLawWhereStraightReachesShareACell)
{
    // The fine tabulation, straight between knots, is what every look-up
    // must give: reaches kept as one cell may differ by a few units in the
    // last place of the curve's floats. A hard knee stays exact.
    struct Case
    {
        float (*law) (float);
        double lowest, highest;
        int cells;
    };
    const Case cases[] = { { ZentorModel::shape, -256.0, 256.0, 32768 },
                           { [] (float x) { return std::clamp (x, -1.0f, 1.0f); }, -8.0, 8.0, 1024 } };
    for (const auto& c : cases)
    {
        const SmoothedCurve curve (c.law, c.lowest, c.highest, c.cells);
        const double step = (c.highest - c.lowest) / c.cells;
        double fineIntegral = 0.0, worstCurve = 0.0, worstIntegral = 0.0;
        for (int k = 0; k < c.cells; ++k)
        {
            const double x0 = c.lowest + k * step;
            const double v0 = c.law ((float) x0), v1 = c.law ((float) (x0 + step));
            for (double t : { 0.0, 0.3, 0.71 })
            {
                const double x = x0 + t * step;
                worstCurve = std::max (worstCurve, std::abs (curve.curve (x) - (v0 + t * (v1 - v0))));
                const double expected = fineIntegral + step * t * (v0 + 0.5 * t * (v1 - v0));
                worstIntegral = std::max (worstIntegral, std::abs (curve.integral (x) - expected));
            }
            fineIntegral += 0.5 * step * (v0 + v1);
        }
        EXPECT_LE (worstCurve, 4.0 * std::ldexp (1.0, -23)) << c.cells;
        // Accumulated over the whole range at most a few units per cell.
        EXPECT_LE (worstIntegral, 1.0e-7 * (c.highest - c.lowest)) << c.cells;
        for (float knot : { 0.5f, 1.0f }) // near the knee every cell is kept
            EXPECT_EQ (curve.curve ((double) knot), (double) c.law (knot)) << c.cells;
    }
}

TEST (MultiBandDist, BandsAreSplitShapedAndAddedBack)
{
    // One band: no filter, the model alone.
    CMHKModel clip (-9.0f);
    MultiBandDist single;
    single.addBand (&clip, 20, 20000);
    auto x = sineMix (600);
    auto y = x;
    single.processMono ((int) y.size(), y.data());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], std::clamp (x[i], -clip.getClipLevel(), clip.getClipLevel()));

    // Two pass-through models: the sum of the band-passes, the second band
    // added plainly while its output gain is exactly 1 and scaled once it
    // has settled at -6 dB.
    KSAmpCompressorBasic low (0.0f), high (0.0f);
    MultiBandDist split;
    split.addBand (&low, 20, 700);
    split.addBand (&high, 700, 20000);
    KSAmpFilter lowRef, highRef;
    lowRef.initBandPass (44100, 20, 700);
    highRef.initBandPass (44100, 700, 20000);

    auto check = [&] (float highGain) {
        auto in = sineMix (1300);
        auto left = in, right = in, lowBand = in, highBand = in;
        AudioBlockPair block { left.data(), right.data() };
        split.processStereo (1300, block); // longer than a chunk: cut inside
        for (int s = 0; s < 1300; s += 512)
        {
            const int n = std::min (512, 1300 - s);
            lowRef.processMono (n, lowBand.data() + s);
            highRef.processMono (n, highBand.data() + s);
        }
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float expected = highGain == 1.0f ? lowBand[i] + highBand[i] : lowBand[i] + highGain * highBand[i];
            ASSERT_NEAR (left[i], expected, highGain == 1.0f ? 0.0f : 1e-6f) << i;
            ASSERT_EQ (left[i], right[i]);
        }
    };
    check (1.0f);
    high.getOutputGain().setGainDecibels (-6.0f);
    for (int i = 0; i < 10; ++i)
    {
        std::vector<float> quietLeft (512, 0.0f), quietRight (512, 0.0f);
        AudioBlockPair quiet { quietLeft.data(), quietRight.data() };
        split.processStereo (512, quiet);
        lowRef.processMono (512, std::vector<float> (512, 0.0f).data());
        highRef.processMono (512, std::vector<float> (512, 0.0f).data());
    }
    ASSERT_FALSE (high.getOutputGain().isSmoothing());
    check (gainOfDb (-6.0f));
}

TEST (GainModels, CurveTablesRenderedElsewhereReachTheAudioThreadWithoutHeapUse)
{
    CMModel model (-12.0f, 1.0f);
    std::atomic<bool> stop { false };
    std::atomic<int> renders { 0 };
    std::thread control ([&] {
        for (int i = 0; ! stop.load() || i < 50; ++i)
        {
            model.setGainDb (-24.0f + (float) (i % 20));
            renders.fetch_add (1);
        }
        model.setGainDb (-6.0f);
    });

    size_t heapCalls = 1;
    bool bounded = true;
    runOnAudioThread ([&] {
        std::vector<float> block (512);
        AllocationCounter counter;
        for (int b = 0; b < 300 || renders.load() < 50; ++b)
        {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = 2.0f * std::sin (0.05f * (float) (b * 512 + (int) i));
            model.processMono (512, block.data());
            for (float v : block)
                bounded = bounded && std::abs (v) <= 1.0f;
        }
        heapCalls = counter.heapCalls();
    });
    stop.store (true);
    control.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (bounded);
    // The last threshold set is the one the next block plays.
    EXPECT_NEAR (throughMono (model, 3.0f), gainOfDb (-6.0f), 1e-6f);
}
