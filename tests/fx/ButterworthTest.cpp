/*
 * Checks Butterworth low-, high- and band-pass designs, both plain and with gliding parameters. A
 * test fills a parameter set, hands it to a design, and then compares the computed response, the
 * stages or filtered audio with values worked out here. Reference gains come from an analog pole
 * layout rebuilt in this code, so they do not depend on the design under test. Smoothed designs
 * also carry a countdown that processing moves forward, so there the order of setting and
 * processing matters.
 */
#include "fx/DspFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

namespace
{
    using namespace Dsp;
    using LowPass6 = FilterDesign<Butterworth::Design::LowPass<6>, 2, DirectFormII>;
    using HighPass6 = FilterDesign<Butterworth::Design::HighPass<6>, 2, DirectFormII>;
    using BandPass6 = FilterDesign<Butterworth::Design::BandPass<6>, 2, DirectFormII>;
    using SmoothLowPass = SmoothedFilterDesign<Butterworth::Design::LowPass<6>, 2, DirectFormII>;
    constexpr double pi = 3.141592653589793;

    // The slots are sample rate, order, frequency, and last either resonance for the pass filters
    // or bandwidth in Hz for the band-pass.
    Params passParams (double fs, double order, double f, double q)
    {
        Params p;
        p[0] = fs;
        p[1] = order;
        p[2] = f;
        p[3] = q;
        return p;
    }

    // |H(j)| / |H(0)| of the analog prototype with resonance 1, poles as the
    // design places them: -1 +- j first, further pairs on a circle of radius
    // sqrt(2), a real pole at -1 for odd orders. The prewarped bilinear
    // transform maps the cutoff onto s = j, so this is the digital gain there.
    double prototypeGainAtCutoff (int n)
    {
        std::vector<std::complex<double>> poles;
        if (n == 1)
            poles.push_back (-1.0);
        else
        {
            poles.push_back ({ -1.0, 1.0 });
            poles.push_back ({ -1.0, -1.0 });
            // The first pair and the real pole are placed separately, so orders 2 and 3 skip this
            // loop, while order 6 runs it for k = 1 and 2.
            for (int k = 1; k <= n / 2 - 1; ++k)
            {
                // The added pi / 2 turns the pole into the left half-plane, where it is stable.
                // Order 4 with k = 1 gives 67.5 + 90 = 157.5 degrees.
                const double phi = (2 * k + 1) * pi / (2.0 * n) + pi / 2.0;
                poles.push_back (std::polar (std::sqrt (2.0), phi));
                poles.push_back (std::polar (std::sqrt (2.0), -phi));
            }
            if (n % 2 == 1)
                poles.push_back (-1.0);
        }
        // Each pole divides by its distance from the point being evaluated; dividing the two
        // results then cancels any constant gain factor.
        std::complex<double> atCutoff = 1.0, atDc = 1.0;
        for (auto p : poles)
        {
            atCutoff /= std::complex<double> (0.0, 1.0) - p;
            atDc /= -p;
        }
        return std::abs (atCutoff) / std::abs (atDc);
    }

    // Starts at an index so that the filter's settling time can be left out. The index must be
    // below the vector's size, or the mean is taken over no samples.
    double rms (const std::vector<float>& x, size_t from)
    {
        double s = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            s += (double) x[i] * x[i];
        return std::sqrt (s / (double) (x.size() - from));
    }
}

TEST (Butterworth, GainAtTheCutoffFollowsThePrototypeNotTheTextbook)
{
    for (int order = 1; order <= 6; ++order)
    {
        SCOPED_TRACE (order);
        LowPass6 lp;
        lp.setParams (passParams (48000.0, order, 3000.0, 1.0));
        const double expected = prototypeGainAtCutoff (order);
        // response takes the frequency as a fraction of the sample rate, so 0.5 is Nyquist, unlike
        // the radians used by other magnitude calls.
        EXPECT_NEAR (std::abs (lp.response (3000.0 / 48000.0)), expected, 1e-9);
        EXPECT_NEAR (std::abs (lp.response (0.0)), 1.0, 1e-12);
        // Order 1 has a single real pole and does land on -3.01 dB, so it is left out of this
        // check.
        if (order > 1)
        {
            EXPECT_GT (std::abs (20.0 * std::log10 (expected) + 3.0103), 0.5) << "not the -3 dB of the textbook design";
        }

        // The high-pass is normalised at Nyquist, as the low-pass is at DC. Swapping s for 1 / s
        // moves j to -j, where a real filter has the same magnitude, so both share one expected
        // gain at the cutoff.
        HighPass6 hp;
        hp.setParams (passParams (48000.0, order, 3000.0, 1.0));
        EXPECT_NEAR (std::abs (hp.response (0.5)), 1.0, 1e-12);
        EXPECT_NEAR (std::abs (hp.response (3000.0 / 48000.0)), expected, 1e-9);
        // One entry covers a pole pair or a lone real pole: order 5 gives (5 + 1) / 2 = 3.
        EXPECT_EQ ((int) lp.poleZeros().size(), (order + 1) / 2);
    }
}

TEST (Butterworth, FilteringMatchesTheResponse)
{
    // A 1 kHz sine through an order-3 low-pass at 2 kHz (both channels, in
    // place) comes out at the level the response promises.
    LowPass6 lp;
    lp.setParams (passParams (44100.0, 3, 2000.0, 0.5));
    std::vector<float> l (44100), r (44100);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = (float) std::sin (2.0 * pi * 1000.0 * (double) i / 44100.0);
    // The input level must be measured before the in-place call overwrites it. The second half
    // second holds 500 whole cycles, so neither level is skewed by a partial cycle or by the
    // filter's start.
    const double in = rms (l, 22050);
    float* ch[2] = { l.data(), r.data() };
    lp.process ((int) l.size(), ch);
    EXPECT_NEAR (rms (l, 22050) / in, std::abs (lp.response (1000.0 / 44100.0)), 1e-3);
    EXPECT_EQ (l, r);
}

TEST (Butterworth, BandPassHoldsItsEdgesInsideTheBand)
{
    BandPass6 bp;
    // Centre 100 Hz, 2000 Hz wide: the lower edge would fall below 0 Hz.
    bp.setParams (passParams (44100.0, 4, 100.0, 2000.0));
    // The lower edge is held at 1e-8 radians and the upper edge keeps the full width above it, at
    // about 2000 Hz rather than the 1100 Hz of centre plus half width.
    const double w1 = 1.0e-8, w2 = w1 + 2.0 * pi * 2000.0 / 44100.0;
    // Unity gain lies at the geometric mean of the prewarped edges, not at the requested centre:
    // here about 0.38 Hz instead of 100 Hz.
    const double normal = 2.0 * std::atan (std::sqrt (std::tan (w2 / 2.0) * std::tan (w1 / 2.0)));
    EXPECT_NEAR (std::abs (bp.response (normal / (2.0 * pi))), 1.0, 1e-6);
    EXPECT_LT (std::abs (bp.response (0.4)), 1e-3);

    // So wide that the upper edge would pass Nyquist: still a finite design.
    bp.setParams (passParams (44100.0, 3, 20000.0, 10000.0));
    for (double f : { 0.01, 0.1, 0.3, 0.45 })
        EXPECT_TRUE (std::isfinite (std::abs (bp.response (f))));
    // A band-pass has twice the poles of its prototype, so order 3 makes 6 poles in 3 stages.
    EXPECT_EQ ((int) bp.poleZeros().size(), 3);
}

namespace
{
    // Every stage inside the stability triangle, and an impulse that dies away.
    template <class Design>
    void expectStableAndFinite (Design& d)
    {
        const auto& c = d.getCascade();
        ASSERT_GT (c.numStages, 0);
        for (int i = 0; i < c.numStages; ++i)
        {
            const auto& s = c.stages[(size_t) i];
            for (double x : { s.a1, s.a2, s.b0, s.b1, s.b2 })
                ASSERT_TRUE (std::isfinite (x)) << "stage " << i;
            // These two bounds together place both poles of a stage inside the unit circle, also
            // for a first-order stage, where a2 is 0.
            EXPECT_LT (std::abs (s.a2), 1.0) << "stage " << i;
            EXPECT_LT (std::abs (s.a1), 1.0 + s.a2) << "stage " << i;
        }
        for (double f : { 0.0, 0.01, 0.25, 0.5 })
            EXPECT_TRUE (std::isfinite (std::abs (d.response (f)))) << f;
        // The impulse has 65536 samples to fade, and the level is taken over the last 256, so a
        // slowly growing or endlessly ringing filter is caught even if its numbers stay finite.
        std::vector<float> l (1 << 16, 0.0f), r (l.size(), 0.0f);
        l[0] = r[0] = 1.0f;
        float* ch[2] = { l.data(), r.data() };
        d.process ((int) l.size(), ch);
        for (float x : l)
            ASSERT_TRUE (std::isfinite (x));
        EXPECT_LT (rms (l, l.size() - 256), 1.0e-3);
    }
}

TEST (Butterworth, AnyParametersGiveAStableFiniteDesign)
{
    // The last field goes into the fourth parameter slot: a width in the first table, a resonance
    // in the second.
    struct Case
    {
        const char* what;
        double fs, order, f, p;
    };
    // A negative width swaps the edges: 5000 Hz with -2000 puts the lower edge at 6000 Hz and the
    // upper one at 4000 Hz.
    const Case bandPasses[] = {
        { "zero width", 44100, 4, 20000, 0 },
        { "crossed edges", 44100, 6, 5000, -2000 },
        { "crossed edges at the bottom", 192000, 2, 20, -500 },
        { "a narrow band at the top", 44100, 3, 21000, 10 },
        { "a width past Nyquist", 44100, 1, 11025, 1.0e6 },
        { "order 0", 44100, 0, 1000, 100 },
    };
    for (const auto& c : bandPasses)
    {
        SCOPED_TRACE (c.what);
        BandPass6 bp;
        bp.setParams (passParams (c.fs, c.order, c.f, c.p));
        expectStableAndFinite (bp);
    }

    const Case passes[] = {
        { "resonance 0", 44100, 2, 1000, 0 },
        { "negative resonance", 44100, 4, 1000, -3 },
        { "resonance past the imaginary axis", 44100, 6, 1000, 45 },
        { "resonance 1e9", 44100, 3, 1000, 1.0e9 },
        { "resonance 0.003", 44100, 2, 1000, 0.003 },
        { "cutoff at Nyquist", 44100, 4, 22050, 1 },
        { "cutoff above Nyquist", 44100, 5, 40000, 1 },
        { "cutoff at 0 Hz", 44100, 6, 0, 1 },
        { "negative cutoff", 44100, 2, -100, 1 },
    };
    for (const auto& c : passes)
    {
        SCOPED_TRACE (c.what);
        LowPass6 lp;
        lp.setParams (passParams (c.fs, c.order, c.f, c.p));
        expectStableAndFinite (lp);
        HighPass6 hp;
        hp.setParams (passParams (c.fs, c.order, c.f, c.p));
        expectStableAndFinite (hp);
    }

    // A band held against 0 Hz or Nyquist (its edge 1e-8 away) has poles as
    // close to the unit circle: finite, if slow to die away.
    for (const auto& c :
         { Case{ "centre above Nyquist", 44100, 3, 30000, 100 }, Case{ "centre at 0 Hz", 48000, 5, 0, 100 } })
    {
        SCOPED_TRACE (c.what);
        BandPass6 bp;
        bp.setParams (passParams (c.fs, c.order, c.f, c.p));
        // A constant input tests the band near 0 Hz hardest. The channels get opposite signs, and
        // only finiteness is asked for, since these poles decay too slowly for the helper's fade
        // check.
        std::vector<float> l (1 << 14, 0.5f), r (l.size(), -0.5f);
        float* ch[2] = { l.data(), r.data() };
        bp.process ((int) l.size(), ch);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
    }

    // A rate or frequency that is not a number keeps the last design.
    LowPass6 lp;
    lp.setParams (passParams (44100, 2, 1000, 1));
    const auto before = lp.response (0.1);
    // A zero or negative rate is refused along with NaN. A set is refused as a whole: the valid
    // 500 Hz beside a bad rate must not get through either.
    for (const auto& p : { passParams (0, 2, 500, 1), passParams (NAN, 2, 500, 1), passParams (44100, 2, NAN, 1),
                           passParams (44100, 2, 500, NAN), passParams (-44100, 2, 500, 1) })
    {
        lp.setParams (p);
        EXPECT_EQ (lp.response (0.1), before);
    }
}

TEST (Butterworth, DescriptorsAndParameterIds)
{
    LowPass6 lp;
    BandPass6 bp;
    EXPECT_EQ (lp.name(), "Butterworth Low Pass");
    EXPECT_EQ (bp.kindCode(), 1);
    // A low-pass has no bandwidth, so the lookup answers -1; callers must test for this before
    // using the result as an index.
    EXPECT_EQ (lp.indexOfParam (idBandwidthHz), -1);
    EXPECT_EQ (bp.indexOfParam (idBandwidthHz), 3);
    EXPECT_EQ (lp.indexOfParam (idOrder), 1);
    EXPECT_STREQ (bp.paramInfo (2).name, "Center Frequency");

    // The valid indices are 0 to 3, so 4 is the first one past the end. Catching by hand allows
    // the message to be checked as well as the type.
    try
    {
        (void) lp.paramInfo (4);
        FAIL() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ (e.what(), "invalid usage of ParamInfo");
    }

    const auto q = lp.paramInfo (3);
    // A control value of 0 to 1 spans resonances from 1/16 to 16. toString takes the native value
    // instead, which is why 1.0 prints as 1.000 and not as 16.
    EXPECT_DOUBLE_EQ (q.toNativeValue (q, 0.0), 0.0625);
    EXPECT_DOUBLE_EQ (q.toNativeValue (q, 1.0), 16.0);
    EXPECT_EQ (q.toString (q, 1.0), "1.000");
    const auto order = lp.paramInfo (1);
    // Order is a whole number, so a control position between two steps must still give an integer.
    EXPECT_EQ (order.toNativeValue (order, 0.55), 4.0);
    const auto fc = lp.paramInfo (2);
    // A round trip through the control range must return the same frequency, or storing and
    // reloading a control would shift it.
    EXPECT_NEAR (fc.toNativeValue (fc, fc.toControlValue (fc, 2000.0)), 2000.0, 1e-9);
    EXPECT_EQ (fc.toString (fc, 1999.6), "2000 Hz");

    // setParam finds the index by id; an unknown id changes nothing.
    lp.setParams (passParams (44100.0, 2, 1000.0, 1.0));
    lp.setParam (idFrequency, 5000.0);
    EXPECT_EQ (lp.getParams()[2], 5000.0);
    // The fourth slot holds the resonance in a low-pass; a bandwidth sent by id must not land
    // there.
    lp.setParam (idBandwidthHz, 9.0);
    EXPECT_EQ (lp.getParams()[3], 1.0);
}

TEST (Butterworth, OrdersBeyondCapacityAreClamped)
{
    // A damaged state may carry any order; the fixed stage arrays must hold.
    LowPass6 six, seven, zero, one;
    six.setParams (passParams (44100.0, 6, 1000.0, 1.0));
    seven.setParams (passParams (44100.0, 7, 1000.0, 1.0));
    zero.setParams (passParams (44100.0, 0, 1000.0, 1.0));
    one.setParams (passParams (44100.0, 1, 1000.0, 1.0));
    EXPECT_EQ (std::abs (seven.response (0.05)), std::abs (six.response (0.05)));
    EXPECT_EQ (std::abs (zero.response (0.05)), std::abs (one.response (0.05)));

    // The limit is the template argument, not a fixed 6: with a capacity of 2, order 9 becomes 2.
    FilterDesign<Butterworth::Design::LowPass<2>, 2, DirectFormII> voice, voiceTwo;
    voice.setParams (passParams (44100.0, 9, 1000.0, 1.0));
    voiceTwo.setParams (passParams (44100.0, 2, 1000.0, 1.0));
    EXPECT_EQ (std::abs (voice.response (0.05)), std::abs (voiceTwo.response (0.05)));

    // The glide also works with the order, so an out-of-range target must be held within capacity
    // on the way there and at the end. Processing 4096 samples covers the 2048-sample glide and as
    // many samples after it.
    SmoothLowPass smooth (2048);
    smooth.setParams (passParams (44100.0, 2, 1000.0, 1.0));
    smooth.setParams (passParams (44100.0, 40, 1000.0, 1.0));
    std::vector<float> x (4096, 0.5f);
    float* ch[2] = { x.data(), x.data() };
    smooth.process (4096, ch);
    EXPECT_TRUE (std::isfinite (x.back()));
}

TEST (Butterworth, SmoothedDesignGlidesAfterTheFirstSetting)
{
    SmoothLowPass f (2048);
    f.setParams (passParams (44100.0, 2, 1000.0, 1.0));
    EXPECT_EQ (f.getRemaining(), 0) << "the first setting applies at once";
    EXPECT_EQ (f.getTransitionParams()[2], 1000.0);

    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    float* ch[2] = { l.data(), r.data() };

    // A later setting starts a glide of the full 2048 samples; the transition values move only as
    // samples are processed.
    f.setParams (passParams (44100.0, 2, 5000.0, 1.0));
    EXPECT_EQ (f.getRemaining(), 2048);
    LowPass6 target;
    target.setParams (passParams (44100.0, 2, 5000.0, 1.0));
    // response describes the target, not what is heard during the glide; the transition parameters
    // tell where the sound stands.
    EXPECT_EQ (std::abs (f.response (0.1)), std::abs (target.response (0.1))) << "the target design changes at once";

    f.process (512, ch);
    EXPECT_EQ (f.getRemaining(), 1536);
    // 512 of 2048 samples cover a quarter of the 4000 Hz step: 1000 + 1000 = 2000 Hz.
    EXPECT_NEAR (f.getTransitionParams()[2], 2000.0, 1e-6) << "a quarter of the way";

    // A new setting during the glide restarts it from where it stands.
    f.setParams (passParams (44100.0, 2, 3000.0, 1.0));
    // The countdown returns to its full length and the start is the 2000 Hz reached so far, not
    // the abandoned 5000 Hz, which avoids a jump.
    EXPECT_EQ (f.getRemaining(), 2048);
    EXPECT_NEAR (f.getTransitionParams()[2], 2000.0, 1e-6);
    std::vector<float> mono (1024, 0.0f);
    // Mono processing uses up the glide just as stereo does: half of it moves from 2000 Hz towards
    // 3000 Hz, to 2500 Hz.
    f.processMono (1024, mono.data());
    EXPECT_EQ (f.getRemaining(), 1024);
    EXPECT_NEAR (f.getTransitionParams()[2], 2500.0, 1e-6);

    // The three blocks make 1536 samples against 1024 remaining. The countdown must stop at 0, and
    // the parameters must land exactly on the target without rounding left over.
    for (int i = 0; i < 3; ++i)
        f.process (512, ch);
    EXPECT_EQ (f.getRemaining(), 0);
    EXPECT_EQ (f.getTransitionParams()[2], 3000.0);
}

TEST (Butterworth, GlideEndsOnTheTargetResponse)
{
    // After the glide, a smoothed design filters exactly like a plain one.
    SmoothLowPass smooth (2048);
    LowPass6 plain;
    smooth.setParams (passParams (44100.0, 4, 800.0, 1.0));
    // Resonance glides along with the frequency here, so both have to arrive before the outputs
    // can agree.
    smooth.setParams (passParams (44100.0, 4, 6000.0, 2.0));
    plain.setParams (passParams (44100.0, 4, 6000.0, 2.0));

    // The block is exactly as long as the glide; a shorter one would leave the filter between the
    // two settings. It is silent, so the run adds no signal of its own.
    std::vector<float> warm (2048, 0.0f);
    float* w[2] = { warm.data(), warm.data() };
    smooth.process (2048, w);
    // The plain filter has not processed anything yet, so the smoothed one must start from cleared
    // state too. The finished glide has to survive the reset.
    smooth.reset();

    std::vector<float> a (1000), b (1000);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = (float) std::sin ((double) i * 0.37);
    smooth.processMono (1000, a.data());
    plain.processMono (1000, b.data());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}
