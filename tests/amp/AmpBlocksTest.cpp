// Knob curves and the stages that follow them: filters, gains, the gain and
// gain-model wraps, the master knob, 4x oversampling, the chorus reset and
// the "Metal Treble" knob bases.

#include "amp/AmpLog10.h"
#include "amp/KSAmpCompressorWrap.h"
#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGainWrap.h"
#include "amp/KSChorus.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/MetalTrebleModuleBases.h"
#include "fx/BiquadFilter.h"
#include "fx/DspFilter.h"


#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Checks the amp's building blocks against numbers worked out by hand, or against a plain
    // reference that is fed the same input. The curve rules come first because the filter, gain
    // and wrap tests rest on them: a binding adds a curve's distance from its middle value to the
    // stage's base. Where a stage is compared with a reference, one sample counter runs on across
    // blocks of uneven length, so state carried between blocks is tested too, and the samples must
    // be equal, not just close. Order matters in the tests of ramps and glides: a change made
    // before a stage has run applies at once, a later one moves gradually, so they play some
    // samples first.
    const ControlCurve frequencyCurve = ControlCurve::makeCurve ({ 10, 5, 0 }, { 2000, 1000, 500 });

    // A factor of 1 gives 0 dB and 0.1 gives -20 dB; a factor of 0 would give minus infinity, so
    // silence is compared as a factor instead.
    float dbOfGain (float g) { return 20.0f * std::log10 (g); }

    // Owns the samples of two channels of equal length. Copying it copies the samples, which is
    // how a reference gets the same input before either side is processed.
    struct StereoBuffer
    {
        // The default fill of 1 makes the output of a gain stage read directly as the gain it
        // applied.
        explicit StereoBuffer (int n, float value = 1.0f) : left ((size_t) n, value), right ((size_t) n, value) {}
        // Hands out raw pointers into the two vectors, so the block is usable only while this
        // buffer lives, and a copied buffer needs a block of its own.
        AudioBlockPair block() { return { left.data(), right.data() }; }
        std::vector<float> left, right;
    };
}

//==============================================================================
TEST (ControlCurve, LinearAndDecibelRules)
{
    // One knob position with the value expected from the straight rule and from the decibel rule.
    struct Case
    {
        float x, linear, decibel;
    };
    // Between the middle and an end the two rules differ. At 2.5, half-way from 500 to 1000, the
    // linear rule gives 750, while the decibel rule gives the geometric mean, sqrt (500 * 1000) =
    // 707.107. Positions -1 and 11 lie outside the knob's travel and must hold the end values.
    const Case cases[] = {
        { -1, 500, 500 }, { 0, 500, 500 }, { 2.5f, 750, 707.107f }, { 5, 1000, 1000 },
        { 7.5f, 1500, 1414.21f }, { 10, 2000, 2000 }, { 11, 2000, 2000 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (frequencyCurve.valueAt (c.x), c.linear, 1e-3f) << c.x;
        EXPECT_NEAR (frequencyCurve.gainAt (c.x), c.decibel, 0.01f) << c.x;
    }

    // Subtracts the middle value, 1000, from all three points, so position 5 reads 0 and the ends
    // read 500 - 1000 = -500 and 2000 - 1000 = 1000. This is the form in which a binding can be
    // added to a base.
    const auto relative = frequencyCurve.relativeToKnee();
    EXPECT_EQ (relative.valueAt (5), 0.0f);
    EXPECT_EQ (relative.valueAt (0), -500.0f);
    EXPECT_EQ (relative.valueAt (10), 1000.0f);
    // An offset shifts the whole curve without bending it: 750 at position 2.5 becomes 753.
    EXPECT_EQ (frequencyCurve.offsetBy (3).valueAt (2.5f), 753.0f);

    // The arguments are two points, (2, 10) and (8, 40). The slope is 30 / 6 = 5, so position 5
    // gives 10 + 3 * 5 = 25, and positions beyond either point hold that point's value.
    const auto straight = ControlCurve::makeStraightCurve (2, 10, 8, 40);
    for (auto [x, y] : { std::pair { 0.0f, 10.0f }, { 2.0f, 10.0f }, { 5.0f, 25.0f }, { 8.0f, 40.0f }, { 9.0f, 40.0f } })
        EXPECT_NEAR (straight.valueAt (x), y, 1e-4f) << x;

    // A value of 0 reads as -100 dB, which is silence.
    const auto toSilence = ControlCurve::makeCurve ({ 10, 5, 0 }, { 1, 0.5f, 0 });
    EXPECT_EQ (toSilence.dbLow, -100.0f);
    // The result must be a true 0 and not the factor 0.00001 that -100 dB would otherwise stand
    // for.
    EXPECT_EQ (toSilence.gainAt (0.0f), 0.0f);

    // Here the positions are given in rising order, unlike the curves' high, middle, low. Position
    // 4 is half-way from 2 to 6 and gives 20; 1 and 7 are held at the ends.
    const auto range = LinearRange::makeRange ({ 2, 6 }, { 10, 30 });
    for (auto [x, y] : { std::pair { 1.0f, 10.0f }, { 4.0f, 20.0f }, { 7.0f, 30.0f } })
        EXPECT_EQ (range.valueAt (x), y) << x;
}

// Two knobs steer one shelf, so the offsets must add up and must be worked out from the base each
// time, not from the last result.
TEST (KSAmpFilter, BindingsAddAroundTheirBaseAndFrequenciesStayInRange)
{
    SingleValueControl knob (5), other (5);
    KSAmpFilter shelf;
    shelf.initLowShelf (44100, 800, 0.7f, 2);
    // Both knobs stand at 5, the middle of their curves, while they are bound. Each binding
    // therefore adds 0, and the shelf must still read 800 Hz and 2 dB afterwards.
    shelf.bindFrequency (&knob, frequencyCurve);
    shelf.bindGain (&knob, ControlCurve::makeCurve ({ 10, 5, 0 }, { 12, 0, -12 }));
    shelf.bindGain (&other, ControlCurve::makeCurve ({ 10, 5, 0 }, { 6, 0, -6 }));
    EXPECT_EQ (shelf.getFrequency(), 800.0f);
    EXPECT_EQ (shelf.getGainDb(), 2.0f);

    struct Case
    {
        float knob, other, frequency, gainDb;
    };
    // With both knobs at 10 the gain is 2 + 12 + 6 = 20 dB and the frequency 800 + 1000 = 1800 Hz.
    // With both at 0 they are 2 - 12 - 6 = -16 dB and 800 - 500 = 300 Hz. The last case returns to
    // the middle and must land on the bases again, which fails if offsets pile up.
    const Case cases[] = {
        { 10, 5, 1800, 14 }, { 0, 5, 300, -10 }, { 10, 10, 1800, 20 }, { 0, 0, 300, -16 }, { 5, 5, 800, 2 },
    };
    for (const auto& c : cases)
    {
        knob.setValue (c.knob);
        other.setValue (c.other);
        EXPECT_NEAR (shelf.getFrequency(), c.frequency, 0.01f);
        EXPECT_NEAR (shelf.getGainDb(), c.gainDb, 1e-4f);
        // Once the glide is over the shelf's response at DC is its gain.
        StereoBuffer buffer (KSAmpFilter::glideSamples, 0.0f);
        auto block = buffer.block();
        shelf.processStereo (KSAmpFilter::glideSamples, block);
        EXPECT_NEAR (shelf.getFilter()->magnitudeDb (0.0f), c.gainDb, 0.01f);
    }

    // 24000 + 1000 would be 25000 Hz; 505 - 500 would be 5 Hz.
    struct Clamp
    {
        float knob, base, expected;
    };
    for (const auto& c : { Clamp { 10, 24000, 20000 }, Clamp { 0, 505, 20 } })
    {
        knob.setValue (c.knob);
        // The knob has moved before the base changes, so the new base has to pick up the offset
        // already in force, and the limits must apply to the sum rather than to the base alone.
        shelf.setBaseFrequency (c.base);
        EXPECT_EQ (shelf.getFrequency(), c.expected);
    }
}

TEST (KSAmpFilter, QFromBindingsNeverReachesZero)
{
    SingleValueControl knob (5);
    KSAmpFilter peak;
    peak.initPeak (44100, 1000, 0.5f, 6);
    peak.bindQ (&knob, ControlCurve::makeCurve ({ 10, 5, 0 }, { 4, 2, 0.5f }));
    knob.setValue (0); // 0.5 + (0.5 - 2) = -1
    // The sum of base and offset is negative here. A Q of zero or below has no usable design, so
    // the floor must be applied after the offsets are added.
    EXPECT_EQ (peak.getQ(), KSAmpFilter::minQ);

    // A settled test signal is not needed; the samples only have to stay finite with the narrowest
    // Q value allowed.
    StereoBuffer buffer (512);
    for (int i = 0; i < 512; ++i)
        buffer.left[(size_t) i] = buffer.right[(size_t) i] = std::sin (0.1f * (float) i);
    auto block = buffer.block();
    peak.processStereo (512, block);
    for (float v : buffer.left)
        ASSERT_TRUE (std::isfinite (v));
    // The argument is the angle per sample of 1000 Hz at 44100 Hz. A peak filter has its full gain
    // at its centre whatever the Q, so 6 dB must still be there at the floor.
    EXPECT_NEAR (peak.getFilter()->magnitudeDb (2.0f * 3.14159265f * 1000.0f / 44100.0f), 6.0f, 0.05f);
}

// Shelves and peaks run both channels in one loop of their own; each
// channel must stay the plain biquad's, sample for sample.
TEST (KSAmpFilter, ShelvesAndPeaksGiveThePlainBiquadsSamples)
{
    // The type number goes both to the choice of init call and to the plain biquad's design, so
    // the two must share one numbering.
    struct Case
    {
        int type;
        float hz, q, dB;
    };
    for (const auto& c : { Case { KSAmpFilter::lowShelf, 200.0f, 0.7f, 6.0f }, Case { KSAmpFilter::peak, 1000.0f, 0.5f, -9.0f },
                           Case { KSAmpFilter::highShelf, 4000.0f, 1.0f, 12.0f } })
    {
        KSAmpFilter filter;
        if (c.type == KSAmpFilter::lowShelf)
            filter.initLowShelf (48000.0f, c.hz, c.q, c.dB);
        else if (c.type == KSAmpFilter::peak)
            filter.initPeak (48000.0f, c.hz, c.q, c.dB);
        else
            filter.initHighShelf (48000.0f, c.hz, c.q, c.dB);
        BiquadFilter plain;
        plain.design (c.type, 48000.0f, c.hz, c.q, c.dB);
        // Runs on over all block sizes. Restarting it would put a jump in the input, though both
        // sides would still see the same samples.
        int t = 0;
        // The single sample and the lengths that are not a power of two catch a loop that loses
        // its history at a block's end or mishandles a remainder.
        for (int size : { 512, 1, 300, 64, 512 })
        {
            StereoBuffer ours (size);
            for (int i = 0; i < size; ++i, ++t)
            {
                ours.left[(size_t) i] = (float) (0.7 * std::sin (0.05 * t) + 0.2 * std::sin (1.3 * t));
                ours.right[(size_t) i] = (float) (0.5 * std::sin (0.31 * t + 2.0));
            }
            // The copy must be taken before processing, because the filter overwrites its input.
            StereoBuffer theirs = ours;
            auto block = ours.block();
            filter.processStereo (size, block);
            float* channels[2] = { theirs.left.data(), theirs.right.data() };
            plain.process (size, channels);
            ASSERT_EQ (ours.left, theirs.left) << "type " << c.type << ", block of " << size;
            ASSERT_EQ (ours.right, theirs.right) << "type " << c.type << ", block of " << size;
        }
    }
}

// While a knob glides, each step's design runs both channels in one loop
// too: every 64-sample step gives what the plain biquads give with that
// step's coefficients.
TEST (KSAmpFilter, GlidingShelvesAndPeaksGiveThePlainBiquadsSamplesOfEachStep)
{
    for (int type : { (int) KSAmpFilter::lowShelf, (int) KSAmpFilter::peak, (int) KSAmpFilter::highShelf })
    {
        KSAmpFilter filter;
        if (type == KSAmpFilter::lowShelf)
            filter.initLowShelf (48000.0f, 200.0f, 0.7f, 6.0f);
        else if (type == KSAmpFilter::peak)
            filter.initPeak (48000.0f, 1000.0f, 0.5f, -9.0f);
        else
            filter.initHighShelf (48000.0f, 4000.0f, 1.0f, 12.0f);
        // Running the filter once makes the later changes glide; on a filter that has not run they
        // would apply at once and there would be no steps to compare.
        StereoBuffer warm (512);
        auto warmBlock = warm.block();
        filter.processStereo (512, warmBlock);
        // The cast holds because shelves and peaks are built on a biquad; a low-pass or high-pass
        // has another kind of filter behind it.
        auto& ours = static_cast<BiquadFilter&> (*filter.getFilter());
        BiquadFilter plain;
        // Takes over coefficients and past samples together, so the plain filter starts from
        // exactly the state the warm-up left behind.
        for (int c = 0; c < 2; ++c)
            plain.section (c) = ours.section (c);

        // Two changes before the next sample must share one glide. The step count checked at the
        // end would be higher than 2048 / 64 = 32 if the second change queued a glide after the
        // first.
        filter.setGain (-3.0f);
        filter.setFrequency (700.0f);
        ASSERT_TRUE (filter.isGliding());
        int t = 0, steps = 0;
        while (filter.isGliding())
        {
            // Each block is exactly one step long, so a single set of coefficients covers all its
            // samples.
            StereoBuffer mine (KSAmpFilter::glideStep);
            for (int i = 0; i < KSAmpFilter::glideStep; ++i, ++t)
            {
                mine.left[(size_t) i] = (float) (0.7 * std::sin (0.05 * t) + 0.2 * std::sin (1.3 * t));
                mine.right[(size_t) i] = (float) (0.5 * std::sin (0.31 * t + 2.0));
            }
            StereoBuffer theirs = mine;
            auto block = mine.block();
            filter.processStereo (KSAmpFilter::glideStep, block);
            for (int c = 0; c < 2; ++c)
                plain.section (c).copyCoefficientsFrom (ours.section (c));
            float* channels[2] = { theirs.left.data(), theirs.right.data() };
            plain.process (KSAmpFilter::glideStep, channels);
            ASSERT_EQ (mine.left, theirs.left) << "type " << type << ", step " << steps;
            ASSERT_EQ (mine.right, theirs.right) << "type " << type << ", step " << steps;
            ++steps;
        }
        EXPECT_EQ (steps, KSAmpFilter::glideSamples / KSAmpFilter::glideStep) << "type " << type;
    }
}

// A splitter's filters run side by side in shared vectors: the band-passes
// of every band, and the low-passes its models end with, some of them
// gliding, beside a shelf. Each must stay what it gives alone, sample for
// sample, through blocks of any length.
TEST (KSAmpFilter, FiltersSideBySideGiveEachOnesOwnSamples)
{
    // Neighbouring bands share an edge: band j runs from edges[j] to edges[j + 1], so five edges
    // serve up to four bands.
    const float edges[] = { 20.0f, 80.0f, 900.0f, 5200.0f, 20000.0f };
    // Called once for each of the two sets, so both start with the same designs. It fills count +
    // 4 filters, at most 8, which is the size of the arrays below.
    auto build = [&] (KSAmpFilter* f, int count) {
        for (int j = 0; j < count; ++j)
            f[j].initBandPass (192000.0f, edges[j], edges[j + 1]);
        // The low-passes after the models: order 2, one of 4, one gliding, and a shelf.
        f[count].initLowPass (192000.0f, 9000.0f, 1.0f, 2);
        // The one that is sent gliding later, from 3000 to 6000 Hz.
        f[count + 1].initLowPass (192000.0f, 3000.0f, 1.0f, 2);
        f[count + 2].initLowPass (192000.0f, 5000.0f, 0.8f, 4);
        f[count + 3].initHighShelf (192000.0f, 3000.0f, 0.5f, -6.0f);
    };
    // Changing the number of bands shifts the filters to other places in the shared vectors, so
    // full and partly filled vectors are both exercised.
    for (int count = 1; count <= 4; ++count)
    {
        SCOPED_TRACE (testing::Message() << count << " bands");
        const int total = count + 4;
        KSAmpFilter together[8], alone[8];
        build (together, count);
        build (alone, count);
        int t = 0;
        for (int size : { 512, 1, 300, 7, 512, 129, 5, 2048 })
        {
            // The change comes after 513 samples, so the filters are running and it glides. The
            // blocks from here to the one of 5 add up to 953 samples, which leaves 1095 of the
            // 2048 for the last block: the glide crosses blocks that are not multiples of 64 and
            // ends in the middle of one.
            if (size == 300)
                for (auto* f : { &together[count + 1], &alone[count + 1] })
                    f->setFrequency (6000.0f);
            StereoBuffer input (size);
            for (int i = 0; i < size; ++i, ++t)
            {
                input.left[(size_t) i] = (float) (0.7 * std::sin (0.005 * t) + 0.2 * std::sin (0.13 * t));
                input.right[(size_t) i] = (float) (0.5 * std::sin (0.031 * t + 2.0));
            }
            // Every filter gets its own copy of the input, so a filter that writes into a
            // neighbour's samples shows up as a difference.
            std::vector<StereoBuffer> mine (8, input), theirs (8, input);
            KSAmpFilter* filters[8];
            AudioBlockPair blocks[8];
            for (int j = 0; j < total; ++j)
            {
                filters[j] = &together[j];
                blocks[j] = mine[(size_t) j].block();
            }
            // Handles all filters in one call. Filters that glide and filters that stand still
            // travel together, and a block belongs to the filter with the same index.
            KSAmpFilter::processSideBySide (size, filters, blocks, total);
            for (int j = 0; j < total; ++j)
            {
                auto block = theirs[(size_t) j].block();
                // The gliding low-pass has to go through processStereo, since that is what moves
                // the glide along; calling its design directly would leave the frequency where it
                // was. The shelf takes the same way and is held against the plain biquad in a test
                // above.
                if (j == count + 1 || j == count + 3)
                    alone[j].processStereo (size, block);
                else
                {
                    // The design's own cascade, one sample after the other.
                    float* channels[2] = { block.left, block.right };
                    alone[j].getFilter()->process (size, channels);
                }
                ASSERT_EQ (mine[(size_t) j].left, theirs[(size_t) j].left) << "filter " << j << ", block of " << size;
                ASSERT_EQ (mine[(size_t) j].right, theirs[(size_t) j].right) << "filter " << j << ", block of " << size;
            }
        }
    }
}

// Every Butterworth kind and order a stage uses runs its two channels side
// by side: sample for sample what the design's own cascade gives.
TEST (KSAmpFilter, ButterworthChannelsSideBySideGiveTheCascadesOwnSamples)
{
    // Odd orders end in a first-order section and even ones do not, so running 1 to 6 covers both
    // shapes at several lengths of cascade.
    for (int kind : { KSAmpFilter::highPass, KSAmpFilter::lowPass })
        for (int order = 1; order <= 6; ++order)
        {
            // Two filters with the same settings, since each one carries its own history. The rate
            // of 176400 Hz is four times 44100, the rate at which stages inside the oversampler
            // run.
            KSAmpFilter ours, theirs;
            if (kind == KSAmpFilter::highPass)
            {
                ours.initHighPass (176400.0f, 120.0f, 0.9f, order);
                theirs.initHighPass (176400.0f, 120.0f, 0.9f, order);
            }
            else
            {
                ours.initLowPass (176400.0f, 6000.0f, 1.1f, order);
                theirs.initLowPass (176400.0f, 6000.0f, 1.1f, order);
            }
            int t = 0;
            for (int size : { 512, 3, 200, 1 })
            {
                StereoBuffer mine (size);
                for (int i = 0; i < size; ++i, ++t)
                {
                    mine.left[(size_t) i] = (float) (0.6 * std::sin (0.002 * t) + 0.3 * std::sin (0.21 * t));
                    mine.right[(size_t) i] = (float) (0.4 * std::sin (0.047 * t + 1.0));
                }
                StereoBuffer plain = mine;
                auto block = mine.block();
                ours.processStereo (size, block);
                auto other = plain.block();
                float* channels[2] = { other.left, other.right };
                // Goes past the two-channel loop straight to the design, which serves as the
                // reference.
                theirs.getFilter()->process (size, channels);
                ASSERT_EQ (mine.left, plain.left) << "kind " << kind << ", order " << order << ", block of " << size;
                ASSERT_EQ (mine.right, plain.right) << "kind " << kind << ", order " << order << ", block of " << size;
            }
        }
}

// The gain models' decibel steps take their logarithms a block at a time:
// close to the library's everywhere the levels live, the same for pairs and
// single values, and the library's own for what is not a positive normal.
TEST (AmpLog10, BlocksFollowTheLibraryToAFewUnitsInTheLastPlace)
{
    std::vector<double> x;
    // Multiplying instead of adding spreads about 3000 values evenly over 18 decades, so small
    // levels are tested as densely as large ones.
    for (double v = 1.0e-12; v < 1.0e6; v *= 1.0137)
        x.push_back (v);
    // Exact powers of two, values around the square root of two and its inverse, and the closest
    // doubles on both sides of 1, where the logarithm passes through 0 and cancellation would hurt
    // most.
    for (double v : { 1.0, 0.5, 2.0, 0.70710678118654752440, 1.4142135623730951, 1.0 - 1.0e-16, 1.0 + 2.2e-16 })
        x.push_back (v);
    std::vector<double> paired (x.size());
    AmpLog10::block (x.data(), paired.data(), (int) x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double exact = std::log10 (x[i]);
        // The margin is relative for logarithms larger than 1 and absolute below that. For 1e-12
        // it is 4 * epsilon * 12, about 1.1e-14; near x = 1, where the result goes to 0, a purely
        // relative margin would shrink to nothing.
        EXPECT_NEAR (paired[i], exact, 4.0 * std::numeric_limits<double>::epsilon() * std::max (1.0, std::abs (exact)))
            << x[i];
        // Exact equality matters because a block's last value may have no partner, and its result
        // must not depend on where it happened to fall.
        EXPECT_EQ (paired[i], AmpLog10::one (x[i])) << "a pair and a single value alike at " << x[i];
    }

    // Zero, a negative, the smallest denormal, infinity and a NaN share one block with two
    // ordinary values, and the count is odd so that one value is left without a partner.
    const double odd[] = { 0.0, -1.0, 4.9e-324, std::numeric_limits<double>::infinity(), std::nan (""), 0.25, 3.0 };
    double out[7];
    AmpLog10::block (odd, out, 7);
    for (int i = 0; i < 7; ++i)
    {
        if (std::isnan (odd[i]) || odd[i] < 0.0)
        {
            // A NaN compares unequal to everything, itself included, so it has to be recognised
            // with isnan instead of an equality check.
            EXPECT_TRUE (std::isnan (out[i])) << odd[i];
        }
        else if (i < 4)
        {
            // Reached by zero, the denormal and infinity. Zero gives minus infinity, which still
            // compares equal to itself.
            EXPECT_EQ (out[i], std::log10 (odd[i])) << odd[i];
        }
    }
}

// Follows one glide of a low-pass frequency and one of a peak's gain side by side, reading the
// design in force at chosen moments instead of the samples.
TEST (KSAmpFilter, ChangesGlideOver2048SamplesInStepsOf64)
{
    SingleValueControl knob (5);
    KSAmpFilter lowPass, peak;
    lowPass.initLowPass (44100, 1000, 0.7f, 4);
    lowPass.bindFrequency (&knob, frequencyCurve);
    peak.initPeak (44100, 1000, 1.0f, 0.0f);
    peak.bindGain (&knob, ControlCurve::makeCurve ({ 10, 5, 0 }, { 12, 0, -12 }));
    const auto* design = static_cast<KSAmpLPF*> (lowPass.getFilter())->getDesign();
    // Reads the frequency the design holds now, not the target the knob asks for. The pointer is
    // fetched once, so the filter must go on using the same design object while it glides.
    auto designedHz = [design] { return design->getParams()[design->indexOfParam (Dsp::idFrequency)]; };
    auto* biquad = static_cast<BiquadFilter*> (peak.getFilter());
    const float atPeak = 2.0f * 3.14159265f * 1000.0f / 44100.0f;

    // Designs apply at once until the filters run.
    EXPECT_EQ (lowPass.getGlideRemaining(), 0);
    EXPECT_NEAR (biquad->magnitudeDb (atPeak), 0.0f, 1e-3f);

    StereoBuffer buffer (KSAmpFilter::glideSamples, 0.0f);
    auto block = buffer.block();
    // These 512 samples mark the filters as running; without them the knob change below would take
    // effect immediately.
    lowPass.processStereo (512, block);
    peak.processStereo (512, block);
    knob.setValue (10);
    EXPECT_EQ (lowPass.getGlideRemaining(), 2048);
    EXPECT_TRUE (lowPass.isGliding());
    EXPECT_EQ (designedHz(), 1000.0) << "nothing heard changes before the next sample";

    lowPass.processStereo (64, block);
    peak.processStereo (64, block);
    // Frequencies move by equal ratios. One step of 64 covers 1/32 of the glide from 1000 to 2000
    // Hz, giving 1000 * 2^(1/32), about 1021.9 Hz.
    EXPECT_NEAR (designedHz(), 1000.0 * std::pow (2.0, 64.0 / 2048.0), 1e-3);
    // The gain moves by equal amounts in dB: 12 * 64 / 2048 = 0.375 dB after the first step.
    EXPECT_NEAR (biquad->magnitudeDb (atPeak), 12.0f * 64.0f / 2048.0f, 0.02f);

    // Another 960 samples, or 15 steps, bring both filters to sample 1024, the middle of the
    // glide.
    auto rest = block.advancedBy (64);
    lowPass.processStereo (1024 - 64, rest);
    peak.processStereo (1024 - 64, rest);
    EXPECT_NEAR (designedHz(), 1000.0 * std::sqrt (2.0), 1e-3) << "half-way in the logarithm";
    EXPECT_NEAR (biquad->magnitudeDb (atPeak), 6.0f, 0.02f) << "half-way in dB";

    for (auto* f : { &lowPass, &peak })
        f->processStereo (1024, block);
    EXPECT_EQ (lowPass.getGlideRemaining(), 0);
    EXPECT_FALSE (lowPass.isGliding());
    // The end value must be exact, so the last step has to land on the target itself and not on a
    // product of rounded ratios.
    EXPECT_EQ (designedHz(), 2000.0);
    EXPECT_NEAR (biquad->magnitudeDb (atPeak), 12.0f, 0.02f);
}

//==============================================================================
TEST (KSAmpGain, RampsEvenlyInDecibelsOverATenthOfASecond)
{
    // At 0 dB with nothing pending the stage must leave the samples untouched. Playing this block
    // also means that the next change ramps.
    KSAmpGain gain (0);
    StereoBuffer untouched (64, 0.3f);
    auto block = untouched.block();
    gain.processStereo (64, block);
    EXPECT_EQ (untouched.left[10], 0.3f);

    gain.setGainDecibels (-6);
    const float target = std::pow (10.0f, -0.3f);
    StereoBuffer buffer (4500);
    block = buffer.block();
    // Blocks of 500 do not divide the ramp's 4410 samples, so it ends inside the ninth block and
    // must carry its position from one block to the next.
    for (int start = 0; start < 4500; start += 500)
    {
        auto chunk = block.advancedBy (start);
        gain.processStereo (500, chunk);
    }
    for (int i = 0; i < 4500; ++i)
        ASSERT_EQ (buffer.left[(size_t) i], buffer.right[(size_t) i]);
    // The ramp takes 44100 / 10 = 4410 samples. Index 4408 is the sample before the last step and
    // must still lie above the target; from then on the gain stays fixed.
    EXPECT_GT (buffer.left[4408], target);
    EXPECT_NEAR (buffer.left[4409], target, 1e-6f); // frame 4410
    EXPECT_EQ (buffer.left[4499], target);
    // Falling evenly in decibels: equal ratios, half-way at -3 dB.
    EXPECT_NEAR (buffer.left[1001] / buffer.left[1000], buffer.left[3001] / buffer.left[3000], 1e-6f);
    // Index 2204 is the 2205th of 4410 steps, so half of the -6 dB has been applied.
    EXPECT_NEAR (20.0f * std::log10 (buffer.left[2204]), -3.0f, 0.01f);

    // A ramp to silence ends in silence; one from silence starts at -100 dB.
    KSAmpGain fade (0);
    std::vector<float> ones (4410, 1.0f);
    fade.processMono (1, ones.data()); // playing: a change ramps
    fade.setGainDecibels (-120);
    fade.processMono (4410, ones.data());
    // The ramp runs down to the -100 dB floor, not to the -120 dB asked for, so its middle is at
    // -50 dB. Only the final step drops to a true 0.
    EXPECT_NEAR (20.0f * std::log10 (ones[2204]), -50.0f, 0.05f);
    EXPECT_EQ (ones[4409], 0.0f);
    EXPECT_EQ (fade.getTargetGain(), 0.0f);

    for (auto [db, factor] : { std::pair { -100.0f, 0.0f }, std::pair { -6.0f, target } })
    {
        // A gain given at construction holds from the first sample, with no ramp up to it.
        KSAmpGain fixed (db);
        std::vector<float> mono (32, 0.5f);
        fixed.processMono (32, mono.data());
        EXPECT_EQ (mono[31], 0.5f * factor);
    }

    gain.setSampleRate (48000);
    EXPECT_EQ (KSAmpGain::rampStepsFor (48000), 4800);
    // The length follows the rate so that the ramp lasts a tenth of a second; inside the
    // oversampler it needs four times as many steps.
    EXPECT_EQ (KSAmpGain::rampStepsFor (176400), 17640);
}

TEST (KSAmpGainWrap, LevelFollowsTheCurveAndAddsFurtherKnobs)
{
    SingleValueControl knob (5), trim (5);
    KSAmpGainWrap wrap (&knob, ControlCurve::makeCurve ({ 10, 5, 0 }, { 6, 0, -60 }));
    struct Case
    {
        float knob, db;
    };
    // The level is interpolated in dB: 2.5 is half-way between -60 and 0 and gives -30. This case
    // has to stay last, because the checks below start from where it leaves the knob.
    for (const auto& c : { Case { 5, 0 }, Case { 0, -60 }, Case { 10, 6 }, Case { 2.5f, -30 } })
    {
        knob.setValue (c.knob);
        EXPECT_NEAR (wrap.getLevelDb(), c.db, 1e-4f);
        EXPECT_NEAR (wrap.getGainStage().getTargetValue(), std::pow (10.0f, c.db / 20.0f), 1e-5f);
    }
    EXPECT_NEAR (wrap.getGainStage().getTargetValue(), std::pow (10.0f, -1.5f), 1e-6f);

    // Bound at its middle, the second knob adds nothing at first. At 10 it adds 10 dB to the -30
    // dB the first knob still gives, which makes -20.
    wrap.bind (&trim, ControlCurve::makeCurve ({ 10, 5, 0 }, { 10, 0, -10 }));
    trim.setValue (10);
    EXPECT_NEAR (wrap.getLevelDb(), -20.0f, 1e-4f);

    // A bottom at -100 dB is silence.
    SingleValueControl fader (0);
    KSAmpGainWrap silent (&fader, ControlCurve::makeCurve ({ 10, 5, 0 }, { 0, -20, -100 }));
    // The factor has to be exactly 0 so that the bottom of a fader is silent.
    EXPECT_EQ (silent.getGainStage().getTargetGain(), 0.0f);
}

// A master knob carries its own gain stage and updates that stage alone, in contrast to the plain
// knobs above, which recompute whatever is bound to them.
TEST (MasterControl, OffsetMovesTheWholeLawAndSetValueTouchesOnlyItsOwnGain)
{
    MasterControl master (ControlCurve::makeCurve ({ 10, 5, 0 }, { -46, -55, -73 }), 5);
    KSAmpFilter bystander;
    bystander.initLowShelf (44100, 500, 0.7f, 0);
    bystander.bindGain (&master, ControlCurve::makeCurve ({ 10, 5, 0 }, { 12, 0, -12 }));
    // Children are what the knob processes and forwards to. A filter that is merely bound to the
    // knob must not become one.
    ASSERT_EQ (master.getChildren().size(), 1u);
    EXPECT_EQ (master.getChildren()[0], &master.getWrap().getGainStage());

    for (float x : { 0.0f, 2.5f, 5.0f, 10.0f })
    {
        master.setValue (x);
        const float plain = master.getWrap().getLevelDb();
        // The offset is added to all three points of the curve. At 2.5 the level is half-way from
        // -73 to -55, so -64 dB becomes -63, and taking the offset back must restore it without
        // drift.
        master.setCurveOffset (1);
        EXPECT_NEAR (master.getWrap().getLevelDb(), plain + 1.0f, 1e-4f) << x;
        master.setCurveOffset (0);
        EXPECT_NEAR (master.getWrap().getLevelDb(), plain, 1e-5f) << x;
    }
    EXPECT_NEAR (master.getWrap().getLevelDb(), -46.0f, 1e-4f);
    // The knob now stands at 10, which would mean +12 dB if moving it had reached this filter.
    EXPECT_EQ (bystander.getGainDb(), 0.0f); // bound at 5, never recomputed since

    // Processing the knob applies the master gain.
    std::vector<float> mono (8000, 1.0f);
    // 8000 samples outlast the 4410-sample ramp, so the last one shows the settled gain.
    for (int s = 0; s < 8000; s += 500)
        master.processMono (500, mono.data() + s);
    EXPECT_NEAR (mono.back(), std::pow (10.0f, -46.0f / 20.0f), 1e-6f);
}

namespace
{
    // Records what the wrap asks of a gain model.
    class RecordingGainModel : public KSAmpCompressorBasic
    {
    public:
        // Starts with a gain of -10 dB, which the wrap must leave alone when it takes the model
        // over.
        RecordingGainModel() : KSAmpCompressorBasic (-10) {}
        void setParameter (float v) override { parameters.push_back (v); }
        // The wrap adds the knob's offset to this 3, so the parameters recorded show whether the
        // base was respected.
        float getBaseParameter() const override { return 3.0f; }
        std::vector<float> parameters;
    };
}

TEST (KSAmpCompressorWrap, SteersInputOutputAndParameterFromTheirBases)
{
    auto owned = std::make_unique<RecordingGainModel>();
    // Moving the unique_ptr passes on ownership but leaves the object in place, so this reference
    // stays good as long as the wrap lives.
    auto& model = *owned;
    // Set before the wrap is built, because the wrap takes the model's present input gain as its
    // base.
    model.getInputGain().setGainDecibels (-6);
    KSAmpCompressorWrap wrap (std::move (owned));
    EXPECT_NEAR (model.getGain().getTargetValue(), std::pow (10.0f, -0.5f), 1e-6f);

    SingleValueControl drive (5), level (5);
    // The middle value is 10, so despite its name the curve itself is never negative; measured
    // from the middle it gives +10, 0 and -10 dB.
    const auto plusMinus = ControlCurve::makeCurve ({ 10, 5, 0 }, { 20, 10, 0 });
    wrap.bindInputGain (&drive, plusMinus);
    wrap.bindParameter (&drive, ControlCurve::makeCurve ({ 10, 5, 0 }, { 4, 2, 1 }));
    wrap.bindOutputGain (&level, plusMinus);
    // Binding sends the parameter once, at its base of 3, since the knob stands at the middle.
    ASSERT_EQ (model.parameters, std::vector<float> { 3.0f });

    drive.setValue (10);
    EXPECT_NEAR (dbOfGain (model.getInputGain().getTargetValue()), 4.0f, 1e-4f); // -6 base + 10
    // The base must survive the knob's change. If the result were written back, turning the knob
    // down to 0 would give 4 - 10 = -6 dB instead of the -16 dB checked below.
    EXPECT_EQ (model.getInputGain().getGainDecibels(), -6.0f);
    EXPECT_NEAR (dbOfGain (model.getOutputGain().getTargetValue()), 0.0f, 1e-5f);
    // 3 + (4 - 2) = 5. At position 0 it becomes 3 + (1 - 2) = 2.
    EXPECT_EQ (model.parameters.back(), 5.0f);
    EXPECT_EQ (model.parameters.size(), 2u); // one recompute per knob change

    level.setValue (0);
    EXPECT_NEAR (dbOfGain (model.getOutputGain().getTargetValue()), -10.0f, 1e-4f);
    drive.setValue (0);
    EXPECT_NEAR (dbOfGain (model.getInputGain().getTargetValue()), -16.0f, 1e-4f);
    EXPECT_EQ (model.parameters.back(), 2.0f);

    model.setGainDb (-100);
    EXPECT_EQ (model.getGain().getTargetValue(), 0.0f); // no ramp: at once
    EXPECT_EQ (model.getGain().getCurrentValue(), 0.0f);

    // A model without a parameter of its own ignores it.
    KSAmpCompressorWrap plain (std::make_unique<KSAmpCompressorBasic> (0.0f));
    plain.bindParameter (&drive, plusMinus);
    drive.setValue (7);
    // Binding to such a model is allowed and must have no side effect: its gain stays at the
    // factor 1 that 0 dB stands for.
    EXPECT_EQ (plain.getModel().getGain().getTargetValue(), 1.0f);
}

//==============================================================================
namespace
{
    // Notes how it is called and leaves the samples as they are, so a test can see the chunk sizes
    // and rates a parent stage passes on.
    class RecordingStage : public AmpProcessor
    {
    public:
        void processStereo (int n, AudioBlockPair&) override { chunks.push_back (n); }
        void processMono (int n, float*) override { chunks.push_back (n); }
        void setSampleRate (float rate) override
        {
            rates.push_back (rate);
            // The base class has to hear the rate too, otherwise getSampleRate would go on
            // reporting the old one.
            AmpProcessor::setSampleRate (rate);
        }
        void reset() override { ++resets; }
        std::vector<int> chunks;
        std::vector<float> rates;
        int resets = 0;
    };
}

TEST (KSOverSamplingProcessor, ChildRunsAtFourTimesTheRateIn512SampleChunks)
{
    RecordingStage child;
    KSOverSamplingProcessor stage (&child);
    // The rate is handed down in the constructor already: 4 * 44100 = 176400.
    EXPECT_EQ (child.rates, std::vector<float> { 176400.0f });

    StereoBuffer buffer (512);
    auto block = buffer.block();
    stage.processStereo (512, block);
    // 512 samples become 2048 at the higher rate, and the child gets them as four chunks of 512. A
    // block of 100 becomes a single chunk of 400.
    EXPECT_EQ (child.chunks, (std::vector<int> { 512, 512, 512, 512 }));
    child.chunks.clear();
    stage.processStereo (100, block);
    stage.processMono (100, buffer.left.data());
    EXPECT_EQ (child.chunks, (std::vector<int> { 400, 400 }));

    // Construction may already have caused resets, so only the increase is checked.
    const int resetsBefore = child.resets;
    stage.setSampleRate (48000);
    stage.setSampleRate (48000);
    // Setting the same rate again does not reach the child a second time, but each call does reset
    // it, hence the two further resets.
    EXPECT_EQ (child.rates, (std::vector<float> { 176400.0f, 192000.0f }));
    EXPECT_EQ (child.resets, resetsBefore + 2);
}

// The base class passes samples through unchanged, so whatever alters the sine here comes from the
// filters going up and down.
TEST (KSOverSamplingProcessor, SineThroughAnIdentityChildKeepsFrequencyAndLevel)
{
    AmpProcessor identity;
    KSOverSamplingProcessor stage (&identity);
    stage.setSampleRate (48000);

    const double w = 2.0 * 3.141592653589793 * 1000.0 / 48000.0;
    const int total = 48 * 512;
    StereoBuffer buffer (total);
    for (int i = 0; i < total; ++i)
        buffer.left[(size_t) i] = buffer.right[(size_t) i] = (float) (0.5 * std::sin (w * i));
    auto block = buffer.block();
    for (int s = 0; s < total; s += 512)
    {
        auto chunk = block.advancedBy (s);
        stage.processStereo (512, chunk);
    }

    // Fit a 1 kHz sinusoid to the settled output: its amplitude is the
    // level, and what it leaves over shows any change of frequency.
    const int from = 4096, n = total - from;
    // Correlating with a sine and a cosine makes the fit independent of phase, so the delay of the
    // filters does not count as an error. The first 4096 samples are left out to let the filters
    // settle.
    double sc = 0, cc = 0;
    for (int i = from; i < total; ++i)
    {
        sc += buffer.left[(size_t) i] * std::sin (w * i);
        cc += buffer.left[(size_t) i] * std::cos (w * i);
    }
    // The mean of a squared sine is 1/2, so the sums are scaled by 2 / n to give amplitudes.
    sc *= 2.0 / n;
    cc *= 2.0 / n;
    EXPECT_NEAR (std::sqrt (sc * sc + cc * cc), 0.5, 0.005); // within 0.1 dB
    double residual = 0;
    for (int i = from; i < total; ++i)
    {
        // Removes the fitted sine; harmonics, images of the spectrum or a shifted frequency would
        // remain here.
        const double r = buffer.left[(size_t) i] - (sc * std::sin (w * i) + cc * std::cos (w * i));
        residual += r * r;
    }
    EXPECT_LT (std::sqrt (residual / n), 1.0e-3);
    EXPECT_EQ (buffer.left, buffer.right);
}

// The stage must stay JUCE's maximum-quality polyphase oversampler sample for
// sample (the models' sound was tuned on it): a clipping child between the
// two, stereo or mono blocks of uneven sizes, tails that snap to zero.
TEST (KSOverSamplingProcessor, GivesJuceOversamplersSamplesExactly)
{
    // Keeps no state, so the same object can serve the stage and the reference in turn. The curve
    // adds harmonics, which makes the way down as demanding as the way up.
    struct Clip : AmpProcessor
    {
        void processStereo (int n, AudioBlockPair& b) override
        {
            processMono (n, b.left);
            processMono (n, b.right);
        }
        void processMono (int n, float* x) override
        {
            for (int i = 0; i < n; ++i)
                x[i] = std::tanh (3.0f * x[i]);
        }
    };
    for (const bool mono : { false, true })
    {
        Clip clip;
        KSOverSamplingProcessor stage (&clip);
        // Two channels and two doubling stages, which makes 4x, at maximum quality and without
        // rounding the latency to whole samples. Changing any of these selects other filters or
        // delays, and equality would be lost.
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                  true, false);
        reference.initProcessing (512);
        reference.reset();

        // These lengths are played in every round without a reset, so the filters' history has to
        // carry over from each block to the next.
        const int sizes[] = { 512, 1, 77, 512, 300, 64, 512, 3 };
        int t = 0;
        for (int round = 0; round < 6; ++round)
        {
            const float level = round < 4 ? 0.8f : 1.0e-9f; // the last rounds decay into the snapping
            for (int size : sizes)
            {
                StereoBuffer ours (size), theirs (size);
                for (int i = 0; i < size; ++i, ++t)
                {
                    ours.left[(size_t) i] = level * (float) (std::sin (0.0371 * t) * std::sin (0.0011 * t));
                    ours.right[(size_t) i] = level * (float) std::sin (0.173 * t + 1.0);
                }
                theirs = ours;
                if (mono)
                    stage.processMono (size, ours.left.data());
                else
                {
                    auto block = ours.block();
                    stage.processStereo (size, block);
                }
                float* channels[2] = { theirs.left.data(), theirs.right.data() };
                // In mono only the left channel goes through either side. The right one stays as
                // it was in both buffers, so the comparison of right channels holds there as well.
                juce::dsp::AudioBlock<float> io (channels, mono ? 1 : 2, (size_t) size);
                auto up = reference.processSamplesUp (io);
                // The child is applied to each upsampled channel by hand, since the reference does
                // not call it. There are four times as many samples as in the block.
                for (size_t c = 0; c < (mono ? 1 : 2); ++c)
                    clip.processMono ((int) up.getNumSamples(), up.getChannelPointer (c));
                reference.processSamplesDown (io);
                ASSERT_EQ (ours.left, theirs.left) << (mono ? "mono" : "stereo") << ", block of " << size << " at " << t;
                ASSERT_EQ (ours.right, theirs.right) << (mono ? "mono" : "stereo") << ", block of " << size << " at " << t;
            }
        }
    }
}

//==============================================================================
TEST (KSChorus, ResetEmptiesTheDelayLines)
{
    KSChorus chorus;
    // The left channel gets a sine and the right one keeps the default value of 1, so both delay
    // lines hold something that could be heard later.
    StereoBuffer buffer (4096);
    for (int i = 0; i < 4096; ++i)
        buffer.left[(size_t) i] = std::sin (0.01f * (float) i);
    auto block = buffer.block();
    chorus.processStereo (4096, block);

    StereoBuffer silence (8192, 0.0f);
    auto quiet = silence.block();
    chorus.reset();
    // Silence twice as long as the first signal gives anything left in the lines time to come out;
    // the output must be exactly 0 throughout.
    chorus.processStereo (8192, quiet);
    for (int i = 0; i < 8192; ++i)
    {
        ASSERT_EQ (silence.left[(size_t) i], 0.0f);
        ASSERT_EQ (silence.right[(size_t) i], 0.0f);
    }
}

TEST (MetalTrebleModuleBases, KnobsStartAtFiveAndAreNotChildren)
{
    GAMP_MESATRIPLE::Ch1ModuleBase ch1;
    GAMP_MESATRIPLE::Ch2ModuleBase ch2;
    GAMP_MESATRIPLE::Ch3ModuleBase ch3;
    // The casts bring knobs from three different modules into one list of their common type.
    for (const SingleValueControl* knob : { (SingleValueControl*) &ch1.bass, (SingleValueControl*) &ch1.presence,
                                            (SingleValueControl*) &ch2.middle, (SingleValueControl*) &ch3.treble })
    {
        EXPECT_EQ (knob->getValue(), 5.0f);
        // A fresh module has nothing bound yet; the bases only supply the knobs.
        EXPECT_EQ (knob->getNumDependents(), 0);
    }
    ch2.treble.setValue (8);
    ch2.setSampleRate (48000);
    EXPECT_EQ (ch2.getSampleRate(), 48000.0f);
    // The module takes the new rate but the knob keeps its starting one, because a module passes
    // the rate only to its children and knobs are not among them.
    EXPECT_EQ (ch2.treble.getSampleRate(), 44100.0f);
    EXPECT_TRUE (ch3.getChildren().empty());
}
