/*
 * Checks the calculations behind the delay and reverb displays against worked numbers: FFT
 * spectra, the choice of impulse response copy, the stacked spectrum rows, tap snapping and the
 * half-disc meshes. The helpers at the top make repeatable signals, and one sends its signal
 * through real WAV bytes to obtain an impulse response slot. The tests call the classes directly
 * and compare their state with tables of cases, without creating a processor or an OpenGL context.
 * The expected values follow from layout numbers such as radii, hops and row spacing, so changing
 * one of those means working out the tables again.
 */
#include "fx/KSReverbV1.h"
#include "ui/fx/DelayGLCore.h"
#include "ui/fx/IRSpectrumUI.h"
#include "ui/fx/KSReverbUIV1.h"
#include "ui/fx/PointsPanel.h"
#include "ui/fx/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // The frequency is given in FFT bins, not Hz: a whole number completes that many cycles in one
    // FFT frame, so bin 100 falls exactly on a bin centre.
    std::vector<float> sine (int n, double bin, float amplitude = 1.0f)
    {
        std::vector<float> x ((size_t) n);
        for (int k = 0; k < n; ++k)
            x[(size_t) k] = amplitude * (float) std::sin (2.0 * pi * bin * k / SpectrumAnalyzer::fftSize);
        return x;
    }

    // A decaying noise burst, like a room's response.
    juce::AudioBuffer<float> decayingNoise (int n, float level = 1.0f)
    {
        juce::AudioBuffer<float> b (2, n);
        // The fixed seed makes each call with the same length and level return the same samples,
        // so results can be compared between runs.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (int k = 0; k < n; ++k)
        {
            // The envelope falls from 1 to about exp (-4) = 0.018 at the end whatever the length,
            // so later windows are quieter than early ones.
            const float v = level * u (random) * std::exp (-4.0f * (float) k / (float) std::max (n, 1));
            b.setSample (0, k, v);
            b.setSample (1, k, v);
        }
        return b;
    }

    // A response of `length` frames after `pad` frames of lead-in, read from WAV bytes.
    std::unique_ptr<KSImpulseResponse> response (int length, int pad)
    {
        juce::MemoryBlock bytes;
        {
            // The writer takes over the stream. The inner scope destroys both before the bytes are
            // read, because the WAV header gets its final length only when the writer closes.
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream, 44100.0, 2, 24, {}, 0));
            const auto b = decayingNoise (length, 0.5f);
            writer->writeFromAudioSampleBuffer (b, 0, length);
        }
        // The input stream keeps its own copy of the bytes (true), so it does not depend on the
        // local block.
        return KSImpulseResponse::fromWav (std::make_unique<juce::MemoryInputStream> (bytes, true), pad);
    }
}

TEST (SpectrumAnalyzerTest, ZerosSineOnABinCentreShortSliceAndTakenResult)
{
    SpectrumAnalyzer a (44100.0f);
    double windowSum = 0.0;
    for (float w : a.getWindow())
        windowSum += w;
    // A window that sums to the FFT length has a mean gain of 1, which the -6 dB reading below
    // relies on.
    EXPECT_NEAR (windowSum, 2048.0, 1e-2);

    std::vector<float> zeros (2048, 0.0f);
    a.analyse (zeros.data());
    ASSERT_NE (a.result, nullptr);
    // A real FFT of 2048 points has 2048 / 2 + 1 = 1025 bins, from 0 Hz up to and including half
    // the sample rate.
    EXPECT_EQ (a.result->size(), 1025);
    EXPECT_DOUBLE_EQ (a.result->step, 44100.0 / 2048.0);
    // Silence must give the finite floor of -130 exactly, not the minus infinity that the
    // logarithm of zero would yield.
    for (double v : a.result->values)
        EXPECT_EQ (v, -130.0);

    // A unit sine on bin 100 reads -6 dB there.
    const auto s = sine (2048, 100.0);
    a.analyse (s.data());
    // Half of a real sine's amplitude lies in the mirrored negative bin, so the level is 20 log10
    // (0.5) = -6.02 dB.
    EXPECT_NEAR (a.result->values[100], -6.02, 0.1);
    // The lookup takes Hz: 100 x 44100 / 2048 is about 2153.3 Hz, the centre of bin 100.
    EXPECT_NEAR (a.result->interpolate (100.0 * 44100.0 / 2048.0), -6.02, 0.1);

    // The owner takes a result over; the next analysis leaves it alone.
    auto taken = std::move (a.result);
    a.analyse (zeros.data(), 0);
    EXPECT_NEAR (taken->values[100], -6.02, 0.1);
    EXPECT_EQ (a.result->values[100], -130.0);

    // A short final slice reads as if padded with zeros, never past its end.
    std::vector<float> padded (2048, 0.0f);
    std::copy (s.begin(), s.begin() + 700, padded.begin());
    a.analyse (padded.data());
    // Copied by value, because the next analysis replaces the result.
    const auto expected = a.result->values;
    // The vector holds exactly 700 samples, so reading a full frame from it would run past its
    // storage.
    const std::vector<float> shortSlice (s.begin(), s.begin() + 700);
    a.analyse (shortSlice.data(), (int) shortSlice.size());
    EXPECT_EQ (a.result->values, expected);
}

TEST (ImpulseResponseViewTest, CopyByShelfFlagsChainOrderAndSize)
{
    constexpr int pad = 64, length = 500;
    auto slot = response (length, pad);
    ASSERT_NE (slot, nullptr);
    ASSERT_EQ (slot->getLength(), length);
    // Each copy marked by the value of its first frame after the lead-in.
    const auto total = slot->plain.getNumSamples();
    // The order matches the marks below: copy i carries the value i + 1, which is why the pointer
    // check can use copies[expected - 1].
    juce::AudioBuffer<float>* copies[] { &slot->plain, &slot->sized, &slot->bassShelved, &slot->trebleShelved };
    for (int i = 0; i < 4; ++i)
    {
        copies[i]->setSize (2, total);
        copies[i]->clear();
        copies[i]->setSample (0, pad, (float) (i + 1));
    }
    enum Marks
    {
        plain = 1,
        sized = 2,
        bass = 3,
        treble = 4
    };
    struct Case
    {
        bool bass, treble;
        int chainOrder, size, expected;
    };
    // With both shelves applied, the chain order picks the copy. With one shelf, that shelf's copy
    // is used even if the order names the other. With none, size 100 gives the plain copy and size
    // 80 the sized one.
    for (const auto& c : { Case { true, true, 0, 100, plain }, Case { true, true, 1, 80, sized },
                           Case { true, true, 2, 100, bass }, Case { true, true, 3, 100, treble },
                           Case { true, false, 3, 80, bass }, Case { false, true, 2, 80, treble },
                           Case { false, false, 0, 100, plain }, Case { false, false, 0, 80, sized } })
    {
        slot->bassApplied = c.bass;
        slot->trebleApplied = c.treble;
        slot->lastShelf = c.chainOrder;
        slot->sizePercent = c.size;
        juce::AudioBuffer<float> view;
        ASSERT_TRUE (KSReverbV1::getImpulseResponseView (*slot, view));
        EXPECT_EQ (view.getNumChannels(), 2);
        EXPECT_EQ (view.getNumSamples(), length);
        EXPECT_EQ (view.getSample (0, 0), (float) c.expected) << c.bass << c.treble << c.chainOrder << " " << c.size;
        // No copy: the view points into the slot's buffer.
        EXPECT_EQ (view.getReadPointer (0), copies[c.expected - 1]->getReadPointer (0, pad));
    }
    // A copy that does not hold the response gives an empty view.
    slot->bassApplied = slot->trebleApplied = false;
    slot->sizePercent = 80;
    // Ten frames cannot hold the 64 of lead-in plus the 500 of response.
    slot->sized.setSize (2, 10);
    juce::AudioBuffer<float> view;
    EXPECT_FALSE (KSReverbV1::getImpulseResponseView (*slot, view));
    EXPECT_EQ (view.getNumSamples(), 0);
}

TEST (IRSpectrumTest, HopWindowsNormalisationAndMinima)
{
    IRSpectrumUI ui;
    const auto loud = decayingNoise (44100);
    ui.setImpulseResponse (loud, 44100.0f);
    // The hop is a twentieth of the response: 44100 / 20 = 2205.
    EXPECT_EQ (ui.lastHop, 2205);
    EXPECT_EQ (9 * ui.lastHop, 19845); // the last window's start
    ASSERT_EQ (ui.spectra.size(), 9u);
    double top = -1000.0;
    for (size_t j = 0; j < 9; ++j)
    {
        const auto& v = ui.spectra[j]->values;
        top = std::max (top, *std::max_element (v.begin(), v.end()));
        EXPECT_FLOAT_EQ (ui.minima[j], (float) *std::min_element (v.begin(), v.end())) << j;
    }
    // Only the loudest value over all nine spectra has to reach -25; the maximum of a later,
    // quieter window may stay below it.
    EXPECT_NEAR (top, -25.0, 1e-9);

    // The same response 40 dB quieter draws the same picture.
    auto quiet = loud;
    // A gain of 0.01 is -40 dB. The buffer copy is deep, so the loud response keeps its level.
    quiet.applyGain (0.01f);
    IRSpectrumUI other;
    other.setImpulseResponse (quiet, 44100.0f);
    for (size_t j = 0; j < 9; ++j)
        EXPECT_NEAR (other.spectra[j]->values[200], ui.spectra[j]->values[200], 1e-3) << j;
}

TEST (IRSpectrumTest, ShortAndEmptyResponses)
{
    IRSpectrumUI ui;
    // 1000 frames: 9 x 50 + 2048 runs past the end, which reads as silence.
    const auto shortOne = decayingNoise (1000);
    ui.setImpulseResponse (shortOne, 44100.0f);
    EXPECT_EQ (ui.lastHop, 50);
    EXPECT_EQ (ui.spectra.size(), 9u);
    ui.rebuildPaths();
    EXPECT_FALSE (ui.paths[0].isEmpty());

    juce::AudioBuffer<float> empty (2, 0);
    // The same object still holds the spectra of the short response, so this also shows that an
    // empty one clears them.
    ui.setImpulseResponse (empty, 44100.0f);
    EXPECT_TRUE (ui.spectra.empty());
    ui.rebuildPaths();
    // The twelve paths remain even without spectra, so indexing by row stays valid.
    ASSERT_EQ (ui.paths.size(), 12u);
    for (const auto& p : ui.paths)
        EXPECT_TRUE (p.isEmpty());
}

TEST (IRSpectrumTest, RowsForEachOffset)
{
    IRSpectrumUI ui;
    ui.setImpulseResponse (decayingNoise (44100), 44100.0f);
    // Nine spectra slide within twelve rows, hence offsets 0 to 3. At offset 2, rows 2 to 10 hold
    // spectra, while rows 0, 1 and 11 are flat lines of no height.
    for (int o = 0; o <= 3; ++o)
    {
        ui.rowOffset = o;
        ui.rebuildPaths();
        for (int i = 0; i < 12; ++i)
        {
            const auto bounds = ui.paths[(size_t) i].getBounds();
            const bool spectrum = i >= o && i < o + 9;
            EXPECT_EQ (bounds.getHeight() > 0.0f, spectrum) << "offset " << o << " row " << i;
            // Each row ends 10 pixels further right and 5 lower than the one before: row 0 at
            // (368, 124), row 11 at (478, 179).
            EXPECT_FLOAT_EQ (bounds.getRight(), (float) (478 - (11 - i) * 10)) << i;
            EXPECT_FLOAT_EQ (bounds.getBottom(), (float) (124 + 5 * i)) << i;
        }
    }
    // The back row ends at (478, 179): the view needs 479 x 180 pixels.
    const auto back = ui.paths[11].getBounds();
    EXPECT_EQ (back.getRight(), 478.0f);
    EXPECT_EQ (back.getBottom(), 179.0f);
    // The front spectrum row rises its full height of 125 pixels at most.
    ui.rowOffset = 2;
    ui.rebuildPaths();
    EXPECT_LE (ui.paths[2].getBounds().getHeight(), 125.0f);
    EXPECT_GT (ui.paths[2].getBounds().getHeight(), 60.0f);

    struct Alpha
    {
        int row, offset, alpha;
    };
    // The first spectrum row is opaque. Rows before it climb towards it in steps of about 25.5
    // (26, 51), and rows after it lose about 20.9 each: nine rows on gives 255 - 188 = 67, eleven
    // gives 25.
    for (const auto& a : { Alpha { 0, 2, 26 }, Alpha { 1, 2, 51 }, Alpha { 2, 2, 255 }, Alpha { 11, 0, 25 },
                           Alpha { 11, 2, 67 }, Alpha { 0, 0, 255 } })
        EXPECT_EQ (IRSpectrumUI::rowAlpha (a.row, 12, a.offset), a.alpha) << a.row << " " << a.offset;

    // One row per full 125 ms, capped at 3: 249 ms gives 1, and 500 ms would give 4 but stays at
    // 3.
    for (auto [ms, row] : { std::pair { 0.0f, 0 }, { 124.9f, 0 }, { 125.0f, 1 }, { 249.0f, 1 }, { 250.0f, 2 },
                            { 374.0f, 2 }, { 375.0f, 3 }, { 500.0f, 3 } })
        EXPECT_EQ (KSReverbUIV1::rowOffsetFor (ms), row) << ms;
}

TEST (TapGridTest, PositionsAndSnapping)
{
    const TapGrid grid (9);
    EXPECT_EQ (grid.width, 402);
    EXPECT_EQ (grid.height, 201);
    EXPECT_EQ (grid.centreX, 201.0f);
    EXPECT_EQ (grid.centreY, 200.0f);
    // Pan -100 points left, 0 straight up and +100 right from the centre (201, 200). Ring 0 lies
    // 24 pixels out, ring 3 100 and ring 7 200.
    EXPECT_EQ (grid.positionFor (0, -100.0f), juce::Point<int> (177, 200));
    EXPECT_EQ (grid.positionFor (7, 100.0f), juce::Point<int> (401, 200));
    EXPECT_EQ (grid.positionFor (3, 0.0f), juce::Point<int> (201, 100));

    struct Case
    {
        juce::Point<int> in;
        bool accepted;
        int ring;
        float pan;
        juce::Point<int> out;
    };
    // Pan is the angle from the vertical, with 90 degrees as 100. For (0, 0) the offsets are 201
    // across and 200 up: atan (201 / 200) = 45.14 degrees, or 50.16 to the left. The point then
    // moves along that direction onto its ring, here 200 pixels out at (59, 59).
    for (const auto& c : {
             Case { { 164, 200 }, true, 0, -100.0f, { 177, 200 } }, // 37 px: ring 0
             Case { { 163, 200 }, true, 1, -100.0f, { 152, 200 } }, // 38 px: ring 1
             Case { { 201, 150 }, true, 1, 0.0f, { 201, 151 } },    // on the axis: straight up
             Case { { 300, 200 }, true, 3, 100.0f, { 301, 200 } },  // on the centre line, right
             Case { { 100, 199 }, true, 3, -99.37f, { 101, 199 } },
             Case { { 0, 0 }, true, 7, -50.16f, { 59, 59 } },       // beyond the outer ring: time 8
             Case { { 120, 201 }, false, -1, 0.0f, { 120, 201 } },  // below the grid's last row
         })
    {
        auto p = c.in;
        // The point is both input and output. Starting the ring at -1 shows that a refused point
        // leaves ring and position as they were.
        int ring = -1;
        float pan = 0.0f;
        EXPECT_EQ (grid.snap (p, ring, pan), c.accepted) << c.in.toString();
        EXPECT_EQ (ring, c.ring) << c.in.toString();
        if (c.accepted)
        {
            EXPECT_NEAR (pan, c.pan, 0.01f) << c.in.toString();
        }
        EXPECT_EQ (p, c.out) << c.in.toString();
    }
}

TEST (DelayLevelDisplayTest, GeometryLevelsAndMeshes)
{
    const DelayGLCore core ({ 0, 0, 1280, 310 }, -12.0f);
    // Radii are in units of half the view's height, so one unit is 155 pixels.
    const auto px = [&] (float deviceRadius) { return deviceRadius * 310.0f / 2.0f; };
    // Centres at pixels (344, 30) and (909, 30).
    EXPECT_NEAR ((core.leftCentre.x + 1.0f) * 640.0f, 344.0f, 1e-3f);
    EXPECT_NEAR ((core.rightCentre.x + 1.0f) * 640.0f, 909.0f, 1e-3f);
    // Device y points up while pixel rows count down, hence 1 - y.
    EXPECT_NEAR ((1.0f - core.leftCentre.y) * 155.0f, 30.0f, 1e-3f);
    EXPECT_NEAR (core.heightOverWidth, 310.0f / 1280.0f, 1e-6f);

    struct Case
    {
        float level, gain, pixels, tolerance;
    };
    // The radius is 24 + 152 x factor pixels: factor 0 gives 24, 1 gives 176 and 1.2 gives 206.4.
    for (const auto& c : { Case { -100.0f, 0.0f, 24.0f, 1e-4f },  // v = -90: the inner radius exactly
                           Case { -100.0f, -12.0f, 24.0f, 0.05f }, // v = -78.6: a fraction of a pixel out
                           Case { 0.0f, 0.0f, 206.4f, 1e-3f },     // v = 10: factor 1.2
                           Case { -10.0f, 0.0f, 176.0f, 1e-3f } }) // v = 0: the full range
        EXPECT_NEAR (px (core.radiusFor (c.level, c.gain)), c.pixels, c.tolerance) << c.level << " " << c.gain;

    // 101 points per curve make 100 segments of two triangles, so 100 x 6 = 600 indices. Segment i
    // joins i and i + 1 on one curve to i + 101 and i + 102 on the other.
    ASSERT_EQ (core.indices.size(), 600u);
    EXPECT_EQ (std::vector<unsigned> (core.indices.begin(), core.indices.begin() + 12),
               (std::vector<unsigned> { 0, 1, 101, 101, 102, 1, 1, 2, 102, 102, 103, 2 }));

    HalfDiscMesh mesh (0.1f);
    mesh.setNewest (0.5f);
    // The newest value sits at vertex 100, and a shift moves the curve one vertex down, so 0.5
    // ends at 99. Vertex 150 belongs to the second curve, which stays at the inner radius.
    mesh.shift();
    mesh.setNewest (0.7f);
    EXPECT_EQ (mesh.radiusAt (99), 0.5f);
    EXPECT_EQ (mesh.radiusAt (100), 0.7f);
    EXPECT_EQ (mesh.radiusAt (98), 0.1f);
    EXPECT_EQ (mesh.radiusAt (150), 0.1f);
    mesh.flatten();
    for (int v = 0; v < HalfDiscMesh::vertexCount; ++v)
        EXPECT_EQ (mesh.radiusAt (v), 0.1f);
}

// The delay editor asks for a frame only when a half-disc moves by a
// quarter of a pixel or more: silence under a send below 0 dB stays a hair
// above the inner radius.
TEST (DelayLevelDisplayTest, PushesSayWhetherAHalfDiscMovesVisibly)
{
    DelayGLCore core ({ 0, 0, 1280, 310 }, -12.0f);
    auto& mesh = core.leftMesh;
    EXPECT_FALSE (core.pushLevel (mesh, -100.0f, 0.0f)) << "silence: the inner radius";
    EXPECT_FALSE (core.pushLevel (mesh, -100.0f, -12.0f)) << "a fraction of a pixel out";
    EXPECT_TRUE (core.pushLevel (mesh, -20.0f, 0.0f));
    // The first push raised one point and each of these raises one more, until the whole curve has
    // the same radius and a further shift changes nothing.
    for (int k = 0; k < HalfDiscMesh::pointsPerCurve - 1; ++k)
        EXPECT_TRUE (core.pushLevel (mesh, -20.0f, 0.0f)) << "the level scrolls round, push " << k;
    EXPECT_FALSE (core.pushLevel (mesh, -20.0f, 0.0f)) << "all round at one level";
    EXPECT_TRUE (core.pushLevel (mesh, -100.0f, 0.0f));
    // Flattening puts the whole curve back at the inner radius, so the silent push after it moves
    // no point.
    mesh.flatten();
    EXPECT_FALSE (core.pushLevel (mesh, -100.0f, 0.0f));
}

TEST (DelayLevelDisplayTest, WithoutAProgramNothingIsDrawnAndOneLineLogged)
{
    struct Lines : juce::Logger
    {
        Lines() { juce::Logger::setCurrentLogger (this); }
        // The framework keeps only a plain pointer to the current logger, so it must be cleared
        // before this object goes.
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;
    // Declared after the logger and therefore destroyed before it, so the logger outlives the
    // core.
    DelayGLCore core ({ 0, 0, 1280, 310 }, 0.0f);
    core.drawLevelDisplay(); // hidden: silent
    EXPECT_TRUE (log.lines.isEmpty());
    core.hidden = false;
    core.drawLevelDisplay(); // no GL call is made without a program
    core.drawLevelDisplay();
    // Two visible draws without a program give one line, so a failure does not fill the log at
    // frame rate.
    EXPECT_EQ (log.lines.size(), 1);
    EXPECT_FALSE (core.hasProgram());
}
