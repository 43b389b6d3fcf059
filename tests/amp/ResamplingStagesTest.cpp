/*
 * Runs three sample-rate stages on known signals and checks how much input each asks for and what
 * it puts out. requiredInput tells how many input samples a number of outputs takes, and
 * processMono is then given that many. The stages carry state from call to call, so the same
 * question can get another answer later.
 */
#include "amp/ResamplingStages.h"

#include <gtest/gtest.h>

#include <vector>

TEST (TwoXInterpolator, ConstantInputSettlesToUnity)
{
    TwoXInterpolator stage;
    std::vector<float> in (200, 1.0f), out (400);
    stage.processMono (in.data(), 200, out.data(), 400);
    // The first outputs still hold the filter's start from silence, so only the last pair is
    // checked. One index is even and one odd, so both samples made from an input must reach unity.
    EXPECT_NEAR (out[398], 1.0f, 1e-4f);
    EXPECT_NEAR (out[399], 1.0f, 1e-4f);
}

TEST (TwoXInterpolator, OddRequestsHoldBackTheSecondSample)
{
    TwoXInterpolator a, reference;
    const float x[3] = { 0.5f, -0.25f, 0.75f };

    // Reference: all six outputs in one call.
    float all[6];
    reference.processMono (x, 3, all, 6);

    ASSERT_EQ (a.requiredInput (3), 2);
    float first[3];
    a.processMono (x, 2, first, 3);
    EXPECT_FLOAT_EQ (first[0], all[0]);
    EXPECT_FLOAT_EQ (first[1], all[1]);
    EXPECT_FLOAT_EQ (first[2], all[2]);

    // Two inputs made four outputs and three were taken. The one left over covers half of this
    // request, so one new input is enough, and it again leaves one over.
    ASSERT_EQ (a.requiredInput (2), 1);
    float second[2];
    a.processMono (x + 2, 1, second, 2);
    EXPECT_FLOAT_EQ (second[0], all[3]);
    EXPECT_FLOAT_EQ (second[1], all[4]);
    EXPECT_EQ (a.requiredInput (1), 0); // B(x2) is pending
}

TEST (PolyphaseDecimator, InputPerOutputFollowsThePhase)
{
    PolyphaseDecimator stage (std::make_shared<SRCFilter> (96000.0f, 18000.0f, 6));
    EXPECT_EQ (stage.requiredInput (1), 2);
    // Three inputs make two outputs, so 1024 outputs take 1024 * 3 / 2 = 1536 from either phase.
    EXPECT_EQ (stage.requiredInput (1024), 1536);
    EXPECT_EQ (stage.requiredInput (1), stage.requiredInput (1)); // never changes state

    float in[2] = { 0.0f, 0.0f }, out[1];
    stage.processMono (in, 2, out, 1);
    EXPECT_EQ (stage.getPhase(), 1);
    EXPECT_EQ (stage.requiredInput (1), 1);
    EXPECT_EQ (stage.requiredInput (1024), 1536);
}

TEST (PolyphaseDecimator, ConstantInputPassesAtUnityGain)
{
    PolyphaseDecimator stage (std::make_shared<SRCFilter> (96000.0f, 18000.0f, 6));
    std::vector<float> in (3000, 1.0f), out (2000);
    stage.processMono (in.data(), stage.requiredInput (2000), out.data(), 2000);
    // Both phase filters settle at one; the low-pass keeps it.
    EXPECT_NEAR (out[1999], 1.0f, 0.01f);
    EXPECT_NEAR (out[1998], 1.0f, 0.01f);
}

TEST (GenericResampler, ConsumesExactlyWhatItAsksFor)
{
    GenericResampler stage (48000.0, 50000.0);
    std::vector<float> in (2000, 0.0f), out (1024);
    int consumed = 0;
    for (int i = 0; i < 20; ++i)
    {
        const int need = stage.requiredInput (1024);
        // 1024 outputs take 1024 * 0.96 = 983.04 inputs, so the whole-number request may vary by
        // one. The fraction has to carry over for the sum to stay near 19660.8.
        EXPECT_GE (need, 982);
        EXPECT_LE (need, 984);
        stage.processMono (in.data(), need, out.data(), 1024);
        consumed += need;
    }
    EXPECT_NEAR (consumed, 20 * 1024 * 48000.0 / 50000.0, 1.0);
}
