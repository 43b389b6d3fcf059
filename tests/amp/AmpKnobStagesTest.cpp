// The shared knob stages: the volume knob's order of recomputation and its
// chain, and the delayed, oversampled bass drive.

#include "amp/BassBoostCore.h"
#include "amp/VolumeControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // Pre gain, two clipping bands with their own input curves, post gain.
    class TestVolume : public VolumeControl
    {
    public:
        TestVolume() : VolumeControl (5)
        {
            // Curve points run from the highest knob position to the lowest, the values in the
            // same order: 10 gives 20 dB and 0 gives -20 dB.
            buildPreGain (ControlCurve::makeCurve ({ 10, 5, 0 }, { 20, 0, -20 }));
            // The post gain falls as the pre gain rises, so the two sum to -20 dB at 0, -10 dB at
            // 5 and 0 dB at 10.
            buildPostGain (ControlCurve::makeCurve ({ 10, 5, 0 }, { -20, -10, 0 }));
            addBand (std::make_unique<CMHKModel> (-9.0f), 20, 700, 0, 3)
                .bindInputGain (this, ControlCurve::makeCurve ({ 10, 5, 0 }, { 6, 0, -6 }));
            // With no curve bound, this band's input gain stays at its fixed -3 dB wherever the
            // knob stands.
            addBand (std::make_unique<CMHKModel> (-9.0f), 700, 20000, -3, 0);
            finishBuilding();
        }
    };
}

TEST (VolumeControl, ChainAndCurvesFollowTheKnob)
{
    TestVolume volume;
    const auto& children = volume.getChildren();
    // An assert, not an expect, because the next lines index three children. The bands come
    // between the gains although the post gain is built first.
    ASSERT_EQ (children.size(), 3u);
    EXPECT_EQ (children[0], volume.getPreGain());
    EXPECT_EQ (children[1], &volume.getBands());
    EXPECT_EQ (children[2], volume.getPostGain());
    EXPECT_EQ (volume.getBands().getNumBands(), 2);

    struct Case
    {
        float knob, pre, post, bandInput;
    };
    // The last case turns the knob past its range and must match the row for 10.
    for (const auto& c : { Case { 5, 0, -10, 0 }, Case { 10, 20, -20, 6 }, Case { 0, -20, 0, -6 }, Case { 12, 20, -20, 6 } })
    {
        volume.setValue (c.knob);
        EXPECT_NEAR (volume.getPreGain()->getLevelDb(), c.pre, 1e-4f) << c.knob;
        EXPECT_NEAR (volume.getPostGain()->getLevelDb(), c.post, 1e-4f) << c.knob;
        const auto& input = volume.getBandWrap (0).getModel().getInputGain();
        // The input gain reports a linear target, so it is turned back into dB: about 1.995 reads
        // as 6.
        EXPECT_NEAR (20.0f * std::log10 (input.getTargetValue()), c.bandInput, 1e-4f) << c.knob;
        EXPECT_EQ (volume.getBandWrap (1).getModel().getInputGain().getGainDecibels(), -3.0f);
    }
    // The fixed 3 dB output, 10^(3/20) = 1.4125, must survive all the knob moves above.
    EXPECT_NEAR (volume.getBandWrap (0).getModel().getOutputGain().getTargetValue(), std::pow (10.0f, 0.15f), 1e-6f);
}

TEST (BassBoostCore, DelaysByHalfAMillisecondBeforeTheDrive)
{
    BassBoostCore core (6.0f, -3.0f, 0.2f);
    // The same drive without the delay, fed the input 22 samples late.
    ZentorModel model (0.2f);
    KSOverSamplingProcessor reference (&model);
    KSAmpGain in (6.0f), out (-3.0f);

    // 0.0005 x 44100 = 22.05, which the cast cuts to 22 whole samples.
    const int n = 2048, delay = (int) (BassBoostCore::delaySeconds * 44100.0f);
    EXPECT_EQ (delay, 22);
    // The zeros at the head of the late copy stand for a delay line that starts out empty.
    std::vector<float> x ((size_t) n), late ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.5f * std::sin (0.03f * (float) i);
    for (int i = delay; i < n; ++i)
        late[(size_t) i] = x[(size_t) (i - delay)];

    // Four blocks of 512 make the delay carry its last 22 samples over each block edge. Both sides
    // use the same block size, so anything that advances per block stays in step.
    for (int s = 0; s < n; s += 512)
    {
        core.processMono (512, x.data() + s);
        // The order matters: the drive is not linear, so gain before it cannot be traded for gain
        // after it.
        in.processMono (512, late.data() + s);
        reference.processMono (512, late.data() + s);
        out.processMono (512, late.data() + s);
    }
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (x[(size_t) i], late[(size_t) i], 1e-6f) << i;

    core.setSampleRate (48000);
    EXPECT_EQ (core.getStereoRing().getLength(), 24);
}

TEST (KnobCurves, EvaluateAsTheModelsStateThem)
{
    // {min: v, mid: v, max: v}, read linearly (gains) or in dB (frequencies).
    const auto flatStart = ControlCurve::makeCurve ({ 10, 0, 0 }, { 5000, 20000, 20000 });
    const auto bass = ControlCurve::makeCurve ({ 10, 5, 0 }, { -12, -24, -48 });
    const auto toSilence = ControlCurve::makeCurve ({ 10, 5, 0 }, { 0, -50, -120 });
    struct Case
    {
        const ControlCurve* curve;
        bool geometric;
        float knob, value, tolerance;
    };
    // Read in dB, halfway from 20000 to 5000 is sqrt (20000 x 5000) = 10000, where a linear
    // reading gives 12500. The bass curve is linear: 2.5 lies midway between -48 and -24, at -36.
    // Positions outside the points take the end values, and the doubled point at 0 must still
    // yield 20000.
    const Case cases[] = {
        { &flatStart, true, -1, 20000, 0 },   { &flatStart, true, 0, 20000, 0 },  { &flatStart, true, 5, 10000, 0.5f },
        { &flatStart, true, 10, 5000, 0 },    { &flatStart, true, 12, 5000, 0 },  { &bass, false, -3, -48, 0 },
        { &bass, false, 2.5f, -36, 1e-4f },   { &bass, false, 7.5f, -18, 1e-4f }, { &bass, false, 11, -12, 0 },
        { &toSilence, false, 0, -120, 0 },
    };
    for (const auto& c : cases)
    {
        const float v = c.geometric ? c.curve->gainAt (c.knob) : c.curve->valueAt (c.knob);
        EXPECT_NEAR (v, c.value, c.tolerance) << c.knob;
    }

    // A gain curve reaching -100 dB or below silences its stage.
    SingleValueControl knob (0);
    KSAmpGainWrap gain (&knob, toSilence);
    // The curve gives -120 dB at knob 0. The target must be exactly zero, not the 0.000001 that a
    // plain conversion leaves.
    EXPECT_EQ (gain.getGainStage().getTargetGain(), 0.0f);
}
