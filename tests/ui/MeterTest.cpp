/*
 * Checks level meters by what they light. The image meters get decibel levels directly, are
 * rendered to an image, and have their bar-coloured pixels counted along single rows and columns.
 * The segment meter instead pulls linear levels from a fake source whenever a test calls its timer
 * callback, and is judged by the colours and repaint counters of its lines. Pixel counts depend on
 * the fixture, which sets up JUCE and a unit display scale first.
 */
#include "tests/support/GuiHarness.h"
#include "ui/kit/FXMeter.h"
#include "ui/kit/KSPeakMeterV4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
    struct MeterFixture : ::testing::Test
    {
        MeterFixture() { KSGuiHarness::useUnitScale(); }
        // Members are built before the constructor body runs, so JUCE is already initialised when
        // the scale is set.
        juce::ScopedJuceInitialiser_GUI gui;
    };

    const juce::Colour barColour (0xff20c040), backgroundColour (0xff303090);

    // The software image type keeps the pixels in ordinary memory. The temporary Graphics ends
    // with its statement, so the fill is complete before the image is returned.
    juce::Image solid (int w, int h, juce::Colour c)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics (image).fillAll (c);
        return image;
    }

    // Leaves some room for blending at scaled edges. The bar's green is 192, so 169 to 215 passes,
    // while the background's 48 does not.
    bool isBar (juce::Colour c) { return c.getAlpha() > 200 && std::abs (c.getGreen() - barColour.getGreen()) < 24 && c.getRed() < 80; }

    // Lit pixels of one column or one row of a rendering, and where they start.
    struct Run
    {
        // With nothing lit, both positions stay at -1. A gap inside the run would show as a count
        // smaller than last - first + 1.
        int count = 0, first = -1, last = -1;
    };

    Run litColumn (const juce::Image& image, int x)
    {
        Run r;
        for (int y = 0; y < image.getHeight(); ++y)
            if (isBar (image.getPixelAt (x, y)))
            {
                r.first = r.first < 0 ? y : r.first;
                r.last = y;
                ++r.count;
            }
        return r;
    }

    int litRow (const juce::Image& image, int y)
    {
        int count = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            count += isBar (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    }

    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Channel 0 is the left one and any other number reads the right. Values are linear, so 0.001
    // stands for -60 dB.
    struct FakeLevels : KSPeakLevelSource
    {
        float getPeakLevel (int channel) const noexcept override { return levels[(size_t) (channel == 0 ? 0 : 1)]; }
        std::array<float, 2> levels {};
    };

    constexpr juce::uint32 off = 0xff585b5c, low = 0xff039a50, mid = 0xffdaa503, high = 0xffd93a03;

    // The meter goes on reading the source at each tick, so the source must outlive it. The tests
    // declare the source first for that reason.
    std::unique_ptr<KSPeakMeterV4> mainPageMeter (const KSPeakLevelSource& source)
    {
        auto meter = std::make_unique<KSPeakMeterV4> (&source, 13, 12, 1, 7, 6, 0.0f, -60.0f);
        meter->setColours (off, low, mid, high);
        return meter;
    }

    // The counters only add up, so a test compares totals taken before and after a tick.
    int repaintRequests (const KSPeakMeterV4& meter)
    {
        int n = 0;
        for (const auto* lines : { &meter.getLeftLines(), &meter.getRightLines() })
            for (const auto& line : *lines)
                n += line->repaintRequests;
        return n;
    }
}

TEST_F (MeterFixture, VerticalImageMeterLightsItsFractionInBothModes)
{
    // 35 x 100 meter, a 30 x 200 bar picture: two 15-pixel bars, -60..0 dB.
    struct Case
    {
        float level;
        int fromBottom, fromTop;
    };
    // -15 dB lies 45 of 60 dB above the floor, which is 75 of 100 pixels. Filled from the top, the
    // picture covers the remaining 25. NaN and both infinities count as silence, whereas a huge
    // finite level is clipped to full.
    const Case cases[] {
        { -60.0f, 0, 100 }, { -70.0f, 0, 100 }, { -30.0f, 50, 50 }, { -15.0f, 75, 25 }, { 0.0f, 100, 0 },
        { 6.0f, 100, 0 },   { notANumber, 0, 100 },    { inf, 0, 100 },    { -inf, 0, 100 },  { 1.0e30f, 100, 0 },
    };
    for (const bool bottomUp : { true, false })
    {
        FXMeter meter (solid (30, 200, barColour), -70.0f, -60.0f, 0.0f);
        meter.fillFromBottom = bottomUp;
        meter.setSize (35, 100);
        for (const auto& c : cases)
        {
            meter.levelLeft = meter.levelRight = c.level;
            const auto image = KSGuiHarness::render (meter);
            const int expected = bottomUp ? c.fromBottom : c.fromTop;
            // One column in each bar: two 15-pixel bars in a width of 35 leave 5 pixels between
            // them, where column 17 lies.
            for (const int x : { 5, 27 })
            {
                const auto run = litColumn (image, x);
                EXPECT_EQ (run.count, expected) << c.level << (bottomUp ? " bottom-up" : " top-down") << " x " << x;
                if (expected > 0)
                {
                    // The count alone would accept a bar floating in the middle, so its anchored
                    // end is checked too. An empty run has no end, hence the guard.
                    EXPECT_EQ (bottomUp ? run.last : run.first, bottomUp ? 99 : 0) << c.level;
                }
            }
            EXPECT_EQ (litColumn (image, 17).count, 0) << "the gap between the bars";
        }
    }
}

TEST_F (MeterFixture, HorizontalImageMetersAndTheOpaqueBackground)
{
    // 150 x 20 meter, a 300 x 12 bar picture: bars 150 long, 6 thick.
    struct Case
    {
        float level;
        int lit;
    };
    const Case cases[] { { -60.0f, 0 }, { -70.0f, 0 }, { -30.0f, 75 }, { 0.0f, 150 }, { 6.0f, 150 }, { notANumber, 0 }, { inf, 0 } };
    FXMeterH meter (solid (300, 12, barColour), -70.0f, -60.0f, 0.0f);
    meter.setSize (150, 20);
    // Takes no decibel range, yet has to light the same lengths as the meter above. JUCE draws
    // nothing behind an opaque component, so its own background has to show wherever no bar does.
    FXMeterHOpaque opaque (solid (300, 40, backgroundColour), solid (300, 12, barColour), -70.0f);
    opaque.setSize (150, 20);
    EXPECT_TRUE (opaque.isOpaque());

    for (const auto& c : cases)
    {
        meter.levelLeft = opaque.levelLeft = c.level;
        // The right level stays at -30 dB, 75 of 150 pixels, in each case, which shows that the
        // left level does not leak into it.
        meter.levelRight = opaque.levelRight = -30.0f;
        const auto image = KSGuiHarness::render (meter);
        EXPECT_EQ (litRow (image, 2), c.lit) << "left level on top, " << c.level;
        EXPECT_EQ (litRow (image, 17), 75) << "right level at the bottom";
        EXPECT_EQ (litRow (image, 10), 0);

        const auto withBackground = KSGuiHarness::render (opaque);
        EXPECT_EQ (litRow (withBackground, 2), c.lit) << c.level;
        // A full bar covers column 140 as well, so the background can be looked for there only
        // with shorter bars.
        if (c.lit < 140)
        {
            EXPECT_EQ (withBackground.getPixelAt (140, 2), backgroundColour) << "background past the bar";
        }
        EXPECT_EQ (withBackground.getPixelAt (75, 10), backgroundColour) << "background between the bars";
    }
}

// The effect editors repaint a meter only when new levels light other
// pixels: a page drawn through OpenGL pays a whole frame for each repaint.
TEST_F (MeterFixture, NewLevelsSayWhetherABarLightsOtherPixels)
{
    FXMeter vertical (solid (30, 200, barColour), -60.0f, -60.0f, 0.0f);
    vertical.setSize (35, 100);
    FXMeterH horizontal (solid (300, 12, barColour), -60.0f, -60.0f, 0.0f);
    horizontal.setSize (150, 20);
    // One decibel is 100 / 60, about 1.67 pixels, on the vertical meter and 150 / 60 = 2.5 on the
    // horizontal one, so the same step can matter to one and not to the other.
    const struct
    {
        float from, to;
        bool verticalChanges, horizontalChanges;
    } cases[] = {
        { -60.0f, -60.0f, false, false },    { -60.0f, -75.0f, false, false },   // at rest and below it
        { -60.0f, -inf, false, false },      { -60.0f, notANumber, false, false },
        { -29.9f, -29.95f, false, false },   // under a pixel on both
        { -30.0f, -31.0f, true, true },      { -60.0f, -59.0f, true, true },
        { 0.0f, 6.0f, false, false },        // over the top
        { -30.0f, -30.5f, false, true },     // 0.8 of a pixel on 100, 1.25 on 150
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        for (auto* m : { (FXMeter*) &vertical, (FXMeter*) &horizontal })
        {
            m->levelLeft = m->levelRight = c.from;
            const bool expected = m == &vertical ? c.verticalChanges : c.horizontalChanges;
            EXPECT_EQ (m->setLevels (c.from, c.to), expected) << "the right bar alone";
            // The first call stored its levels. Both bars are put back so that the second call
            // moves them together.
            m->levelLeft = m->levelRight = c.from;
            EXPECT_EQ (m->setLevels (c.to, c.to), expected);
            // The new level must be stored even when the answer is false. NaN never equals itself
            // and needs its own test.
            EXPECT_TRUE (m->levelLeft == c.to || (std::isnan (c.to) && std::isnan (m->levelLeft))) << "kept";
        }
    }
}

TEST_F (MeterFixture, SegmentMeterLightsSegmentsFromItsSource)
{
    FakeLevels source;
    auto meter = mainPageMeter (source);
    // Two columns of 12 with 6 between them make 30, so the right one starts at 18. Twelve steps
    // of 1 + 7 pixels plus the last line make 97.
    EXPECT_EQ (meter->getWidth(), 30);
    EXPECT_EQ (meter->getHeight(), 97);
    EXPECT_EQ (meter->getRightLines()[0]->getX(), 18);
    EXPECT_EQ (meter->getLeftLines()[12]->getY(), 0);
    // Segment 0 is the lowest line, so indices rise with the level.
    EXPECT_EQ (meter->getLeftLines()[0]->getY(), 96);

    struct Case
    {
        float level;
        int lit;
    };
    // The counts fit 13 marks spaced 5 dB apart from -60 to 0. -30 dB reaches the seventh mark,
    // and -6 dB lies between the eleventh at -10 and the twelfth at -5. The floor itself lights
    // nothing.
    const Case cases[] {
        { std::pow (10.0f, -1.5f), 7 }, // -30 dB
        { 0.001f, 0 },                  // exactly the floor
        { 1.0f, 13 },
        { 2.0f, 13 },
        { -1.0f, 13 }, // absolute value
        { std::pow (10.0f, -0.3f), 11 }, // -6 dB
        { 0.0f, 0 },
        { notANumber, 0 },
        { inf, 0 },
    };
    for (const auto& c : cases)
    {
        source.levels = { c.level, 0.0f };
        // Called by hand, so the test neither waits for a running timer nor depends on its rate.
        meter->timerCallback();
        for (int i = 0; i < 13; ++i)
        {
            // Colour goes by position, not by level: nine low segments, three middle ones and one
            // high, with off taking precedence above the lit count.
            const auto expected = i >= c.lit ? off : i <= 8 ? low : i <= 11 ? mid : high;
            EXPECT_EQ (meter->getLeftLines()[(size_t) i]->getColour(), expected) << c.level << " segment " << i;
            EXPECT_EQ (meter->getRightLines()[(size_t) i]->getColour(), off);
        }
    }
}

TEST_F (MeterFixture, SegmentMeterRepaintsOnlySegmentsThatChange)
{
    FakeLevels source;
    auto meter = mainPageMeter (source);
    source.levels = { std::pow (10.0f, -1.5f), std::pow (10.0f, -1.5f) };
    meter->timerCallback();
    // Counts from construction onwards, so the expected 14 also means that setting the colours
    // requested no repaint.
    const int first = repaintRequests (*meter);
    EXPECT_EQ (first, 14) << "7 segments lit per column";

    meter->timerCallback();
    EXPECT_EQ (repaintRequests (*meter), first) << "unchanged levels repaint nothing";

    source.levels[0] = std::pow (10.0f, -0.3f); // 11 segments on the left
    meter->timerCallback();
    // The left column grows from 7 to 11 segments. The seven already lit and the whole right
    // column add nothing.
    EXPECT_EQ (repaintRequests (*meter), first + 4);
}
