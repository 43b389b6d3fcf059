/*
 * Checks how breakpoints become a gain curve and how that curve becomes a lookup table. Points are
 * joined by straight segments, inner corners may be rounded by knees, and the result is sampled at
 * a fixed step. createTable() stores output levels, while createDbTable() stores linear gain
 * factors looked up by input level in dB. The last tests cover the table's interpolation by itself
 * and the polynomial root finder.
 */
#include "fx/GainCurve.h"
#include "fx/PolynomialRootFinder.h"
#include "fx/UniformTable1D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // The compressor's curve as its owner builds it.
    CompressorGainCurve compressorCurve (float threshold, float ratio, float kneeFactor)
    {
        // The range is -60 to 0 dB in steps of 0.05; the knee factor of 0 is replaced below.
        CompressorGainCurve c (-60.0f, -60.0f, 0.0f, 0.0f, 0.0f, 0.05f);
        c.points.push_back ({ -60.0f, -60.0f });
        c.points.push_back ({ threshold, threshold });
        // Above the threshold the line rises by 1/ratio: -20 dB at 4:1 ends at -20 + 5 = -15 dB
        // for an input of 0 dB.
        c.points.push_back ({ 0.0f, threshold - threshold / ratio });
        c.getSegments().setKneeFactor (kneeFactor);
        // The points were pushed straight into the list, so the segments have to be built from it
        // here, after the knee factor is set.
        c.getSegments().setPointsFromList (c);
        return c;
    }
}

TEST (GainCurve, FixedStageCurveKneeIsTruncatedAndClamped)
{
    GainCurve c (0.0f, 0.0f, 15.0f, 15.0f, 1.0f, 0.05f);
    // Added out of order on purpose: the knee must still sit at the middle breakpoint, 3.5.
    c.addPoint ({ 15.0f, 10.0f });
    c.addPoint ({ 0.0f, 0.0f });
    c.addPoint ({ 3.5f, 3.5f });

    const auto& s = c.getSegments();
    ASSERT_EQ (s.knees.size(), 1u);
    const auto& k = s.knees[0];
    EXPECT_EQ (k.endX - k.centreX, 7.0f) << "half width 7, not 7.5";
    // Centred on 3.5 with half width 7 the knee would begin at -3.5, so it is held at the start of
    // the range.
    EXPECT_EQ (k.startX, 0.0f);
    EXPECT_EQ (k.startY, 0.0f);
    EXPECT_FLOAT_EQ (k.endX, 10.5f);
    // The knee ends on the second line, whose slope is (10 - 3.5) / (15 - 3.5) = 6.5 / 11.5.
    EXPECT_FLOAT_EQ (k.endY, 3.5f + 7.0f * 6.5f / 11.5f);

    const auto table = c.createTable();
    // 15 / 0.05 = 300 steps, plus one entry for the end point.
    ASSERT_EQ (table->size(), 301);
    EXPECT_EQ (table->values.front(), 0.0);
    EXPECT_NEAR (table->values.back(), 10.0, 1e-4);
    // On the second line after the knee, and bent below the corner inside it.
    EXPECT_NEAR (table->interpolate (12.5), 3.5 + 9.0 * 6.5 / 11.5, 1e-4);
    EXPECT_LT (table->interpolate (3.5), 3.5);
    for (int i = 1; i < table->size(); ++i)
        ASSERT_GE (table->values[(size_t) i], table->values[(size_t) i - 1]) << i;
}

TEST (GainCurve, OverlappingKneesMeetHalfway)
{
    GainCurve c (0.0f, 0.0f, 40.0f, 40.0f, 0.5f, 0.05f); // knee width 20, half 10
    c.addPoint ({ 0.0f, 0.0f });
    c.addPoint ({ 15.0f, 15.0f });
    c.addPoint ({ 25.0f, 20.0f });
    c.addPoint ({ 40.0f, 20.0f });
    const auto& knees = c.getSegments().knees;
    ASSERT_EQ (knees.size(), 2u);
    // Knees around 15 and 25 with half width 10 would cover 5 to 25 and 15 to 35; both are cut at
    // 20, midway between the corners.
    EXPECT_EQ (knees[0].endX, knees[1].startX);
    EXPECT_FLOAT_EQ (knees[0].endX, 20.0f);
}

TEST (GainCurve, DegenerateGeometries)
{
    // Two points: one segment, no knee, a straight table.
    GainCurve line (0.0f, 0.0f, 10.0f, 10.0f, 1.0f, 0.05f);
    line.addPoint ({ 0.0f, 0.0f });
    line.addPoint ({ 10.0f, 5.0f });
    EXPECT_TRUE (line.getSegments().knees.empty());
    const auto t = line.createTable();
    EXPECT_NEAR (t->interpolate (4.0), 2.0, 1e-6);

    // Breakpoints closer than 1e-9 give no segment.
    GainCurve close (0.0f, 0.0f, 10.0f, 10.0f, 1.0f, 0.05f);
    close.addPoint ({ 1.0f, 1.0f });
    // In float this sum rounds back to 1, so both points share one x and a line between them would
    // have no slope.
    close.addPoint ({ 1.0f + 1.0e-10f, 2.0f });
    EXPECT_TRUE (close.getSegments().segments.empty());

    // A zero-width knee draws no knee shape: the corner stays sharp.
    auto hard = compressorCurve (-20.0f, 4.0f, 0.0f);
    for (const auto& shape : hard.getSegments().shapes)
        EXPECT_NE (shape.kind, GainCurveShape::knee);
    const auto table = hard.createDbTable();
    EXPECT_NEAR (table->interpolate (-20.0), 1.0, 1e-6);
    // An input of -10 dB leaves at -20 + 10 / 4 = -17.5 dB, a gain of -7.5 dB.
    EXPECT_NEAR (table->interpolate (-10.0), std::pow (10.0, -7.5 / 20.0), 1e-6);

    // An output 100 dB or more below the input is a gain of exactly 0.
    CompressorGainCurve deep (-60.0f, -60.0f, 0.0f, 0.0f, 0.0f, 0.05f);
    deep.points.push_back ({ -60.0f, -200.0f });
    deep.points.push_back ({ 0.0f, -200.0f });
    deep.getSegments().setPointsFromList (deep);
    const auto silent = deep.createDbTable();
    // The output lies 140 dB below the input here, which would otherwise give a gain of 1e-7.
    EXPECT_EQ (silent->values.front(), 0.0);
    // Entry 600 stands for -60 + 600 * 0.05 = -30 dB.
    EXPECT_EQ (silent->values[600], 0.0);
}

TEST (GainCurve, CompressorSoftKneeKeepsItsFullWidthInsideTheRange)
{
    auto c = compressorCurve (-10.0f, 4.0f, 0.5f);
    const auto& k = c.getSegments().knees.at (0);
    // The knee is 0.5 * 60 = 30 dB wide. Centred on -10 it would run from -25 to 5, so it ends at
    // 0 and starts 30 dB lower, keeping its width.
    EXPECT_EQ (k.startX, -30.0f);
    EXPECT_EQ (k.endX, 0.0f);

    const auto table = c.createDbTable();
    ASSERT_EQ (table->size(), 1201);
    EXPECT_NEAR (table->interpolate (-30.0), 1.0, 1e-6);
    // Inside the knee the gain bends smoothly between unity and the ratio's line.
    const double atThreshold = table->interpolate (-10.0);
    EXPECT_LT (atThreshold, 1.0);
    // -7.5 dB is the gain this curve reaches at 0 dB, its lowest, so the threshold must stay above
    // it.
    EXPECT_GT (atThreshold, std::pow (10.0, -7.5 / 20.0));
    // Gain may not rise with the input level; the 1e-4 leaves room for rounding in the knee.
    for (int i = 1; i < table->size(); ++i)
        ASSERT_LE (table->values[(size_t) i], table->values[(size_t) i - 1] + 1e-4) << i;
}

TEST (GainCurve, TheSystemsThreeCurvesWriteEveryEntry)
{
    // A table entry left at 0 would be a gain hole; float stepping must not leave one.
    for (float threshold : { -59.9f, -45.3f, -18.0f, -7.77f, -0.3f, 0.0f })
        for (float ratio : { 1.0f, 1.37f, 2.0f, 8.0f })
            for (float knee : { 0.0f, 0.5f })
            {
                SCOPED_TRACE (testing::Message() << threshold << " " << ratio << " " << knee);
                const auto t = compressorCurve (threshold, ratio, knee).createDbTable();
                ASSERT_EQ (t->size(), 1201);
                for (double v : t->values)
                    ASSERT_TRUE (v > 0.0 && v <= 1.0 + 1e-4) << v;
                // At an input of 0 dB the gain in dB equals the output level: -18 dB at 2:1 gives
                // -9 dB, a factor of about 0.355.
                const double top = std::pow (10.0, (threshold - threshold / ratio) / 20.0);
                // With a knee the bend can reach the end of the range, hence the wider tolerance.
                EXPECT_NEAR (t->values.back(), top, knee > 0.0f ? 0.02 : 1e-6);
            }

    for (float threshold : { -50.0f, -20.0f, -3.3f })
        for (float knee : { 0.0f, 0.3f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "gain model " << threshold << " " << knee);
            GainCurve model (-60.0f, -60.0f, 0.0f, 0.0f, knee, 0.02f);
            model.addPoint ({ -60.0f, -60.0f });
            model.addPoint ({ threshold, threshold });
            // Flat above the threshold: the output stays there, so at 0 dB input the gain is the
            // threshold itself, 0.1 for -20 dB.
            model.addPoint ({ 0.0f, threshold });
            const auto t = model.createDbTable();
            // The finer step of 0.02 gives 60 / 0.02 + 1 entries.
            ASSERT_EQ (t->size(), 3001);
            for (double v : t->values)
                ASSERT_GT (v, 0.0);
            EXPECT_NEAR (t->values.back(), std::pow (10.0, threshold / 20.0), 1e-3);
        }

    GainCurve stage (0.0f, 0.0f, 15.0f, 15.0f, 1.0f, 0.05f);
    stage.addPoint ({ 0.0f, 0.0f });
    stage.addPoint ({ 3.5f, 3.5f });
    stage.addPoint ({ 15.0f, 10.0f });
    // The same breakpoints as in the fixed stage test, now read as gains.
    const auto gains = stage.createDbTable();
    ASSERT_EQ (gains->size(), 301);
    for (double v : gains->values)
        ASSERT_GT (v, 0.0);
}

TEST (UniformTable1D, InterpolatesOnAndBeyondTheGrid)
{
    UniformTable1D t (1.0, 0.5);
    t.values = { 0.0, 1.0, 4.0 }; // at 1, 1.5, 2

    EXPECT_EQ (t.interpolate (1.5), 1.0);
    EXPECT_EQ (t.interpolate (1.25), 0.5);
    // The last cell rises by 3 over 0.5, a slope of 6, so one unit past the end adds 6 to 4.
    EXPECT_EQ (t.interpolate (3.0), 10.0) << "the last cell's line continues";
    EXPECT_EQ (t.interpolateHeld (3.0), 4.0) << "held above the grid";
    EXPECT_EQ (t.interpolate (0.5), -1.0);
    // Holding applies to the upper end only: below the grid both calls follow the first slope of
    // 2, giving 0 - 2 * 0.5.
    EXPECT_EQ (t.interpolateHeld (0.5), -1.0) << "the first cell extends below";
    EXPECT_EQ (t.interpolateHeld (2.0), 4.0);

    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        EXPECT_EQ (t.interpolate (bad), 0.0);
        // Positive infinity also gives 0 here, not the held top value of 4.
        EXPECT_EQ (t.interpolateHeld (bad), 0.0);
    }
}

TEST (PolynomialRootFinder, CubeRootsOfOneSortedByImaginaryPart)
{
    using complex_t = PolynomialRootFinder::complex_t;
    // Coefficients run from the constant term upwards, so this is x^3 - 1; degree 3 needs four of
    // them.
    const complex_t a[4] = { -1.0, 0.0, 0.0, 1.0 };
    complex_t roots[3];
    PolynomialRootFinder::findRoots (a, 3, roots);
    // Roots come in order of falling imaginary part: 0.866, 0, -0.866.
    EXPECT_NEAR (roots[0].real(), -0.5, 1e-12);
    EXPECT_NEAR (roots[0].imag(), 0.8660254037844386, 1e-12);
    EXPECT_NEAR (roots[1].real(), 1.0, 1e-12);
    EXPECT_NEAR (roots[1].imag(), 0.0, 1e-12);
    EXPECT_NEAR (roots[2].real(), -0.5, 1e-12);
    EXPECT_NEAR (roots[2].imag(), -0.8660254037844386, 1e-12);

    // Three real roots: 1, 2, 3.
    const complex_t b[4] = { -6.0, 11.0, -6.0, 1.0 };
    PolynomialRootFinder::findRoots (b, 3, roots);
    double sum = 0.0;
    for (const auto& r : roots)
    {
        EXPECT_NEAR (r.imag(), 0.0, 1e-12);
        sum += r.real();
    }
    // The imaginary parts are all close to 0, so rounding may decide the order; the sum, 6 from
    // the x^2 coefficient, does not depend on it.
    EXPECT_NEAR (sum, 6.0, 1e-12);
}
