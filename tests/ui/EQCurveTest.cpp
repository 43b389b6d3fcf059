/*
 * Checks the numbers behind the EQ curve and the spectrum display without opening a window or an
 * OpenGL context. The curve tests run tables of inputs through the functions of EQCurveGeometry,
 * taking their scales from makeAxes and their frequencies from displayHz. The spectrum tests build
 * an EQGLCore from a rectangle, its surrounding window and an FFT length, then inspect its
 * uniforms, vertices and indices and run the vertex stage on the CPU. In the last test blocks go
 * from the queues of a KSEQHistory through pullSpectra into the vertices, so its steps depend on
 * their order.
 */
#include "fx/KSEQHistory.h"
#include "ui/fx/EQControlPanel.h"
#include "ui/fx/EQGLCore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using namespace EQCurveGeometry;

    // Spreads n points evenly in log10 over the three decades from 20 Hz to 20 kHz: point i lies
    // at 20 * 10^(3i / (n - 1)), so neighbours differ by a constant ratio. n must be at least 2,
    // because n - 1 is the divisor.
    std::vector<float> displayHz (int n = curvePoints)
    {
        std::vector<float> hz ((size_t) n);
        for (int i = 0; i < n; ++i)
            hz[(size_t) i] = (float) std::pow (10.0, std::log10 (20.0) + 3.0 * i / (n - 1));
        return hz;
    }
}

TEST (EQCurveGeometry, AxesPlaceTheEndsOfBothScales)
{
    const auto a = makeAxes();
    EXPECT_EQ (a.y0, 114);
    const struct
    {
        double frequency, x;
    } columns[] = { { 20.0, 10.0 }, { 20000.0, 1041.0 } };
    for (const auto& c : columns)
        EXPECT_NEAR (a.pixelOfFrequency (c.frequency), c.x, 1e-9) << c.frequency;
    // The 36 dB span covers 210 rows with 0 dB exactly in the middle: (9 + 219) / 2 = 114. Both
    // directions of the mapping are checked on the same pairs, so gainAt and pixelOfGain have to
    // stay inverse to each other.
    const struct
    {
        double y, dB;
    } rows[] = { { 9.0, 18.0 }, { 219.0, -18.0 }, { 114.0, 0.0 } };
    for (const auto& r : rows)
    {
        EXPECT_NEAR (a.gainAt (r.y), r.dB, 1e-9) << r.y;
        EXPECT_NEAR (a.pixelOfGain (r.dB), r.y, 1e-9) << r.dB;
    }
    // The press column maps back to the frequency one column to its left.
    EXPECT_NEAR (a.frequencyAt (9.0), 20.0, 1e-9);
}

TEST (EQCurveGeometry, NearestCurveIndexStaysInsideAtBothEnds)
{
    const auto hz = displayHz();
    // Frequencies outside the list give its first or last index. Between two points the nearer one
    // wins: neighbours are about 1.4 % apart, so 0.999 of point 10 still belongs to 10, while a
    // 30/70 mix of points 10 and 11 goes to 11.
    const struct
    {
        double f;
        int index;
    } cases[] = {
        { 20.0, 0 },    { 10.0, 0 },     { 20000.0, 499 }, { 25000.0, 499 },
        { hz[10] * 0.999, 10 }, { (hz[10] * 0.3 + hz[11] * 0.7), 11 }, { (hz[10] * 0.7 + hz[11] * 0.3), 10 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nearestCurveIndex (c.f, hz), c.index) << c.f;
}

TEST (EQCurveGeometry, OpenPathKeepsOnlyPointsInsideAndStartsASubPathAfterEachGap)
{
    // Both limits count as inside. The third case puts points exactly on them, which are kept, and
    // points 0.01 beyond them, which are dropped.
    const float top = radius - 0.5f, bottom = height - radius + 0.5f;
    const struct
    {
        std::vector<float> ys;
        // Index of the first and the last point of a stretch, both inclusive. Heights 0, 100, 100,
        // 300, 100 lose points 0 and 3 and leave { 1, 2 } and { 4, 4 }; a lone point is therefore
        // a run of its own.
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        { { 100, 100, 100 }, { { 0, 2 } } },
        { { 0, 100, 100, 300, 100 }, { { 1, 2 }, { 4, 4 } } },
        { { top, bottom, top - 0.01f, bottom + 0.01f, 50 }, { { 0, 1 }, { 4, 4 } } },
        { { -5, 400 }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (openRuns (c.ys), c.runs);

    // The sum area is closed along the 0 dB row, its y clamped to the point area.
    const auto fill = fillPath ({ 10.0f, 500.0f, 1041.0f }, { -50.0f, 100.0f, 500.0f }, 114);
    const auto box = fill.getBounds();
    // The input heights -50 and 500 both lie outside the area, so the bounds show the clamped
    // values rather than the ones passed in.
    EXPECT_FLOAT_EQ (box.getY(), (float) radius);
    EXPECT_FLOAT_EQ (box.getBottom(), (float) (height - 1 - radius));
    EXPECT_FLOAT_EQ (box.getRight(), (float) (width - radius));
}

TEST (EQCurveGeometry, DragArithmetic)
{
    // Upward movement is negative dy and raises Q. A travel of 100 pixels spans the whole range
    // from 0.1 to 40, and anything further stays at the limit, as the -150 case shows.
    const struct
    {
        double startQ;
        int dy;
        double q;
    } qCases[] = { { 0.1, -100, 40.0 }, { 0.1, -150, 40.0 }, { 0.1, 10, 0.1 }, { 1.0, 0, 1.0 }, { 40.0, 100, 0.1 } };
    for (const auto& c : qCases)
        EXPECT_NEAR (ctrlDragQ (c.startQ, c.dy), c.q, 1e-6) << c.startQ << " by " << c.dy;

    // One pixel is worth 0.36 dB, upwards being positive: -10 gives 3.6 dB. A start at 10 dB moved
    // by -100 would reach 46 dB and is held at 18.
    const struct
    {
        double start;
        int dy;
        double gain;
    } gainCases[] = { { 0.0, -10, 3.6 }, { 10.0, -100, 18.0 }, { 0.0, 100, -18.0 }, { -3.0, 0, -3.0 } };
    for (const auto& c : gainCases)
        EXPECT_NEAR (shiftDragGain (c.start, c.dy), c.gain, 1e-9) << c.start << " by " << c.dy;

    // A band-pass keeps its width against both ends of the axis.
    const auto a = makeAxes();
    // h is half the band's width in log10 units, so the band spans 0.4 of a decade. With the
    // centre at 15 Hz the lower edge stops at 20 Hz and the upper one moves to 20 * 10^0.4, about
    // 50.2 Hz; near the top the band runs from about 7962 Hz to 20 kHz. In both cases x is the
    // column of the shifted centre.
    const double h = 0.2, low = std::log10 (20.0), high = std::log10 (20000.0);
    const auto left = bandPassEdges (std::log10 (15.0), h, a);
    EXPECT_DOUBLE_EQ (left.lower, 20.0);
    EXPECT_NEAR (left.upper, 20.0 * std::pow (10.0, 2 * h), 1e-9);
    EXPECT_EQ (left.x, (int) ((low + h - a.offsetX) / a.scaleX + 1.0));
    const auto right = bandPassEdges (std::log10 (18000.0), h, a);
    EXPECT_DOUBLE_EQ (right.upper, 20000.0);
    EXPECT_NEAR (right.lower, std::pow (10.0, high - 2 * h), 1e-6);
    EXPECT_EQ (right.x, (int) ((high - h - a.offsetX) / a.scaleX + 1.0));
    const auto middle = bandPassEdges (3.0, h, a);
    EXPECT_EQ (middle.x, -1) << "inside the axis the mouse column stands";
    EXPECT_NEAR (middle.lower, std::pow (10.0, 3.0 - h), 1e-9);
}

//==============================================================================
TEST (EQSpectrumDisplay, UniformsAndVertexStageOnTheCpu)
{
    // The rectangle's edges become clip coordinates: left 2 * 130 / 1280 - 1 = -0.796875, right 2
    // * 1162 / 1280 - 1 = 0.815625. OpenGL counts y from the bottom, so the lower edge at 44 + 211
    // = 255 is 55 rows up, giving 2 * 55 / 310 - 1 = -0.645.
    const EQGLCore core ({ 130, 44, 1032, 211 }, { 0, 0, 1280, 310 }, 2048);
    const auto& u = core.getUniforms();
    EXPECT_FLOAT_EQ (u.xRange[0], -0.796875f);
    EXPECT_FLOAT_EQ (u.xRange[1], 0.815625f);
    EXPECT_NEAR (u.yRange[0], -0.6451613f, 1e-6);
    EXPECT_NEAR (u.yRange[1], 0.7161290f, 1e-6);
    EXPECT_FLOAT_EQ (u.fragYRange[0], 54.0f);
    EXPECT_FLOAT_EQ (u.fragYRange[1], 265.0f);
    EXPECT_FLOAT_EQ (u.fftLength, 2048.0f);

    const float low = std::log10 (20.0f), high = std::log10 (20000.0f);
    // An amplitude equal to the FFT length is 0 dB and lands on the top edge; 10^-4.5 of it is -90
    // dB and lands on the bottom edge. Half of it is -6.02 dB, placed linearly between the two.
    const struct
    {
        float log10Frequency, amplitude, level, x, y;
    } cases[] = {
        { low, 2048.0f, 0.0f, u.xRange[0], u.yRange[1] },
        { high, 2048.0f * std::pow (10.0f, -4.5f), -90.0f, u.xRange[1], u.yRange[0] },
        { 3.0f, 1024.0f, -6.0206f, u.xRange[0] + (u.xRange[1] - u.xRange[0]) * (3.0f - low) / (high - low),
          u.yRange[0] + (90.0f - 6.0206f) / 90.0f * (u.yRange[1] - u.yRange[0]) },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (EQGLCore::levelDb (c.amplitude, 2048.0f), c.level, 1e-3) << c.amplitude;
        const auto p = EQGLCore::vertexPosition (u, c.log10Frequency, c.amplitude);
        EXPECT_NEAR (p.x, c.x, 1e-5) << c.log10Frequency;
        EXPECT_NEAR (p.y, c.y, 1e-5) << c.amplitude;
    }
    // The floor row lies below the bottom edge, finite.
    const auto floor = EQGLCore::vertexPosition (u, 3.0f, EQGLCore::floorAmplitude);
    EXPECT_TRUE (std::isfinite (floor.y));
    EXPECT_LT (floor.y, u.yRange[0]);
}

TEST (EQSpectrumDisplay, MeshAndIndexList)
{
    const EQGLCore core ({ 130, 44, 1032, 211 }, { 0, 0, 1280, 310 }, 2048);
    const int n = core.getPointCount();
    ASSERT_EQ (n, 501);
    // Each vertex is a pair of log10 frequency and amplitude. The first n vertices form the
    // spectrum line and the next n the floor beneath it, so line point k starts at float 2k and
    // its floor partner at 2(n + k).
    const auto& v = core.getInputVertices();
    ASSERT_EQ (v.size(), (size_t) (4 * n)) << "2N vertices of two floats";
    EXPECT_EQ (core.getIndices().size(), (size_t) (6 * (n - 1)));
    // Two triangles fill the strip between neighbouring points k and k + 1, as k, k+1, n+k and
    // n+k, n+k+1, k+1. The last strip has k = 499, hence the final index 500.
    const std::vector<juce::uint32> first (core.getIndices().begin(), core.getIndices().begin() + 6);
    EXPECT_EQ (first, (std::vector<juce::uint32> { 0, 1, 501, 501, 502, 1 }));
    EXPECT_EQ (core.getIndices().back(), 500u);
    for (const int k : { 0, 250, 500 })
    {
        EXPECT_FLOAT_EQ (v[(size_t) (2 * k)], v[(size_t) (2 * (n + k))]) << "line vertex and floor vertex share a frequency";
        EXPECT_FLOAT_EQ (v[(size_t) (2 * (n + k) + 1)], EQGLCore::floorAmplitude);
    }
    EXPECT_FLOAT_EQ (v[0], std::log10 (20.0f));
    EXPECT_FLOAT_EQ (v[(size_t) (2 * (n - 1))], std::log10 (20000.0f));
    EXPECT_TRUE (core.isBlank());
}

TEST (EQSpectrumDisplay, SilenceFromTheQueuesGivesFiniteVerticesAndBlankingRestoresTheFloor)
{
    KSEQHistory history;
    EQGLCore core ({ 130, 44, 1032, 211 }, { 0, 0, 1280, 310 }, history.analyser.fftSize);
    const std::vector<float> silence ((size_t) history.analyser.fftSize, 0.0f);
    ASSERT_TRUE (history.getInputFifo().push (silence.data(), (int) silence.size(), nullptr, 0));

    // Even a silent block reports a change here, because the core was still blank; the same
    // silence further down reports none.
    EXPECT_TRUE (core.pullSpectra (history));
    EXPECT_FALSE (core.isBlank());
    EXPECT_FALSE (core.pullSpectra (history)) << "one block per queue per tick";
    // More silence shows nothing new: no frame is asked for.
    ASSERT_TRUE (history.getInputFifo().push (silence.data(), (int) silence.size(), nullptr, 0));
    EXPECT_FALSE (core.pullSpectra (history));
    EXPECT_EQ (history.getInputFifo().readyCount(), 0) << "yet the block was taken";
    std::vector<float> tone ((size_t) history.analyser.fftSize);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.2f * (float) i);
    ASSERT_TRUE (history.getInputFifo().push (tone.data(), (int) tone.size(), nullptr, 0));
    EXPECT_TRUE (core.pullSpectra (history)) << "a tone rises over the display's bottom";
    const auto& u = core.getUniforms();
    // Samples every 50th point from 0 to 500. The fixed frequency is harmless, since just the
    // height is examined.
    for (int k = 0; k < core.getPointCount(); k += 50)
    {
        const float a = core.getInputVertices()[(size_t) (2 * k + 1)];
        EXPECT_GE (a, EQGLCore::floorAmplitude);
        EXPECT_TRUE (std::isfinite (EQGLCore::vertexPosition (u, 3.0f, a).y)) << k;
    }

    // Switched off: nothing is fed while the spectrum is off.
    history.spectrumOn = false;
    ASSERT_TRUE (history.getOutputFifo().push (silence.data(), (int) silence.size(), nullptr, 0));
    EXPECT_FALSE (core.pullSpectra (history));
    EXPECT_EQ (history.getOutputFifo().readyCount(), 1) << "the block stays queued";

    // The output queue's block was left unread above, so the output vertices get loud values
    // first; otherwise finding them at the floor would prove nothing about blankSpectra.
    std::vector<float> loud ((size_t) core.getPointCount(), 1000.0f);
    core.setAmplitudes (loud.data(), loud.data());
    core.blankSpectra();
    EXPECT_TRUE (core.isBlank());
    EXPECT_FLOAT_EQ (core.getOutputVertices()[1], EQGLCore::floorAmplitude);
}
