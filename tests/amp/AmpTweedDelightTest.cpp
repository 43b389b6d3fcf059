// "57 Tweed" and "65 Delight": the designed stage parameters at the
// documented knob positions, knob values outside the ranges, and the bright
// selector of "65 Delight".

#include "amp/KSGuitarAmp57D.h"
#include "amp/KSGuitarAmp65Delux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // Linear gain to decibels, for gains above zero; a gain of 1 gives 0 dB.
    float dbOf (float g) { return 20.0f * std::log10 (g); }
}

TEST (Tweed57, StagesFollowTheirLawsWithTheVoicingKneeAtFive)
{
    using Code = KSGuitarAmp57D;
    KSGuitarAmp57D amp;
    auto& eq = amp.fundalmentalEQ;
    // Uses the gain's target, which is set at once by the knob, so no blocks have to be processed
    // before reading it.
    auto bandInDb = [&] { return dbOf (amp.gain.getBandWrap (0).getModel().getInputGain().getTargetValue()); };

    // One knob change with the expected value of each stage, including those the knob must leave
    // alone.
    struct Case
    {
        const char* what;
        int code;
        float value;
        float f1Db, f2Hz, f2Q, f3Db, bandIn, bandLowPass, postDb, cutDb, liftDb, masterDb;
    };
    // Each case starts from the defaults: Tone 6, Gain 3.5, Master 6. A
    // negative low-pass frequency means "not checked".
    const Case cases[] = {
        { "defaults", Code::gainCode, 3.5f, -6, 50, 0.35f, 0, 0, 15000, -3, 0, 0, 0 },
        { "gain 12", Code::gainCode, 12, 0, 60, 0.3f, 5, 21, 9000, -9, 0, 0, 0 },
        { "gain 1", Code::gainCode, 1, -6, 50, 0.35f, 0, -3, 20000, -9, 0, 0, 0 },
        { "gain 5 moves the stage, not the voicing", Code::gainCode, 5, -6, 50, 0.35f, 0, 1.5f / 8.5f * 21, -1, -3 - 1.5f / 8.5f * 6, 0, 0, 0 },
        { "gain below 1 acts as 1", Code::gainCode, 0, -6, 50, 0.35f, 0, -3, 20000, -9, 0, 0, 0 },
        { "tone 1 cuts the treble", Code::toneCode, 1, -6, 50, 0.35f, 0, 0, 15000, -3, -36, 0, 0 },
        { "tone 12 lifts above 300 Hz", Code::toneCode, 12, -6, 50, 0.35f, 0, 0, 15000, -3, 0, 15, 0 },
        { "master 1", Code::masterCode, 1, -6, 50, 0.35f, 0, 0, 15000, -3, 0, 0, -18 },
        { "master 12", Code::masterCode, 12, -6, 50, 0.35f, 0, 0, 15000, -3, 0, 0, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same amp serves all cases, so the three knobs return to their defaults before the
        // one under test is set.
        amp.setParameter (Code::toneCode, 6);
        amp.setParameter (Code::gainCode, 3.5f);
        amp.setParameter (Code::masterCode, 6);
        amp.setParameter (c.code, c.value);
        EXPECT_NEAR (eq.f1.getGainDb(), c.f1Db, 1e-4f);
        EXPECT_NEAR (eq.f2.getFrequency(), c.f2Hz, 0.01f);
        EXPECT_NEAR (eq.f2.getQ(), c.f2Q, 1e-5f);
        EXPECT_NEAR (eq.f3.getGainDb(), c.f3Db, 1e-4f);
        EXPECT_NEAR (bandInDb(), c.bandIn, 1e-3f);
        if (c.bandLowPass > 0)
        {
            EXPECT_NEAR (amp.gain.bandLowPass().getFrequency(), c.bandLowPass, 0.5f);
        }
        // The post gain is highest at the default: -3 dB at gain 3.5, against -9 dB at both 1 and
        // 12.
        EXPECT_NEAR (amp.gain.getPostGain()->getLevelDb(), c.postDb, 1e-4f);
        // The tone knob works on two filters, one for each side of its middle. At 1 the cut is -36
        // dB with the lift flat; at 12 the lift is 15 dB with the cut flat.
        EXPECT_NEAR (amp.tone.cut.getGainDb(), c.cutDb, 1e-4f);
        EXPECT_NEAR (amp.tone.lift.getGainDb(), c.liftDb, 1e-4f);
        EXPECT_NEAR (amp.master.getWrap().getLevelDb(), c.masterDb, 1e-4f);
    }

    // The fixed parts of the voicing, and the rows the dispatcher sends.
    EXPECT_NEAR (eq.f4.getFrequency(), 15000.0f, 0.01f);
    EXPECT_EQ (eq.f4.getOrder(), 3);
    // The rows are a second way to the same knobs. The last case left gain at 3.5, where f3 is at
    // 0 dB, so the 5 dB read next comes from this call.
    amp.setStageValue (KSGuitarAmp57D::gainRow, 12);
    EXPECT_NEAR (eq.f3.getGainDb(), 5.0f, 1e-4f);
    amp.setStageValue (KSGuitarAmp57D::toneRow, 1);
    EXPECT_NEAR (amp.tone.cut.getGainDb(), -36.0f, 1e-4f);
    amp.setStageValue (KSGuitarAmp57D::masterRow, 12);
    EXPECT_NEAR (amp.master.getWrap().getLevelDb(), 9.0f, 1e-4f);
}

TEST (Delight65, KnobsFollowTheirLawsAndValuesBelowOneActAsOne)
{
    using Amp = KSGuitarAmp65Delux;
    Amp amp;
    auto& eq = amp.preEQ;

    // One row change and the expected gains in dB. Values under the range, such as -3 for mid,
    // expect the same numbers as 1.
    struct Case
    {
        const char* what;
        int row;
        float value;
        float bassDb, midDb, trebleCDb, trebleDDb, volumeDb, masterDb;
    };
    // Each case starts from the knobs' middles (5.5) and the volume's 3.5.
    const Case cases[] = {
        { "after construction", Amp::volumeRow, 3.5f, 0, -10, 7, 14, -8, 0 },
        { "bass 1", Amp::bassRow, 1, -18, -10, 7, 14, -8, 0 },
        { "bass 10", Amp::bassRow, 10, 9, -10, 7, 14, -8, 0 },
        { "bass 0.5", Amp::bassRow, 0.5f, -18, -10, 7, 14, -8, 0 },
        { "mid 1", Amp::midRow, 1, 0, -19, 7, 14, -8, 0 },
        { "mid 10", Amp::midRow, 10, 0, -4, 7, 14, -8, 0 },
        { "mid -3", Amp::midRow, -3, 0, -19, 7, 14, -8, 0 },
        { "treble 1", Amp::trebleRow, 1, 0, -10, -11, -4, -8, 0 },
        { "treble 10", Amp::trebleRow, 10, 0, -10, 13, 20, -8, 0 },
        { "treble 0", Amp::trebleRow, 0, 0, -10, -11, -4, -8, 0 },
        { "volume 1", Amp::volumeRow, 1, 0, -10, 7, 14, -18, 0 },
        { "volume 3.25", Amp::volumeRow, 3.25f, 0, -10, 7, 14, -9, 0 },
        { "volume 10", Amp::volumeRow, 10, 0, -10, 7, 14, 12, 0 },
        { "volume 0.2", Amp::volumeRow, 0.2f, 0, -10, 7, 14, -18, 0 },
        { "intensity 1", Amp::intensityRow, 1, 0, -10, 7, 14, -8, -18 },
        { "intensity 10", Amp::intensityRow, 10, 0, -10, 7, 14, -8, 9 },
        { "intensity 0", Amp::intensityRow, 0, 0, -10, 7, 14, -8, -18 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Restores the knobs that the previous case may have moved; volume has its own starting
        // value and follows separately.
        for (int row : { Amp::bassRow, Amp::midRow, Amp::trebleRow, Amp::intensityRow })
            amp.setStageValue (row, 5.5f);
        amp.setStageValue (Amp::volumeRow, 3.5f);
        amp.setStageValue (c.row, c.value);
        // The bass law has a different slope on each side of its middle: -18 dB at 1, 0 at 5.5 and
        // 9 at 10.
        EXPECT_NEAR (amp.bass.shelf.getGainDb(), c.bassDb, 1e-4f);
        EXPECT_NEAR (eq.filterB.getGainDb(), c.midDb, 1e-4f);
        EXPECT_NEAR (eq.filterC.getGainDb(), c.trebleCDb, 1e-4f);
        // Treble moves filters C and D together, with D 7 dB higher throughout: -11 and -4 at 1, 7
        // and 14 at 5.5, 13 and 20 at 10.
        EXPECT_NEAR (eq.filterD.getGainDb(), c.trebleDDb, 1e-4f);
        // Volume 3.25 is 0.9 of the way from 1 to 3.5, so the gain is -18 + 0.9 * 10 = -9 dB.
        EXPECT_NEAR (amp.volume.getGain().getGainDecibels(), c.volumeDb, 1e-4f);
        // Checks the linear target as well as the decibel setting, so that the two cannot drift
        // apart.
        EXPECT_NEAR (dbOf (amp.volume.getGain().getTargetValue()), c.volumeDb, 1e-3f);
        EXPECT_NEAR (amp.master.getWrap().getLevelDb(), c.masterDb, 1e-4f);
    }
    // The fixed filters.
    EXPECT_NEAR (eq.filterA.getGainDb(), -8.0f, 1e-4f);
    EXPECT_NEAR (eq.filterA.getFrequency(), 45.0f, 1e-3f);
    EXPECT_NEAR (amp.bass.shelf.getFrequency(), 120.0f, 1e-3f);
}

TEST (Delight65, BrightCrossfadesToTheBrighterShelfAndARepeatDoesNothing)
{
    KSGuitarAmp65Delux amp;
    auto& selector = amp.preEQ.brightSelector;
    EXPECT_FALSE (amp.preEQ.isBright());
    EXPECT_EQ (selector.getCurrent(), 0);

    // Bright is already off, so this must not begin a crossfade.
    amp.setBright (false);
    EXPECT_FALSE (selector.isSwitching());

    // Playing, so a change crossfades.
    {
        std::vector<float> left (64), right (64);
        AudioBlockPair block { left.data(), right.data() };
        // One silent block is enough to count as playing.
        amp.processStereo (64, block);
    }
    amp.setBright (true);
    EXPECT_TRUE (amp.preEQ.isBright());
    // The selector reports the new choice immediately, while `isSwitching` stays true until the
    // crossfade has ended.
    EXPECT_EQ (selector.getCurrent(), 1);
    EXPECT_TRUE (selector.isSwitching());

    // Through the 0.1 s settling delay and the 0.1 s crossfade.
    std::vector<float> left (512), right (512);
    // The 20 blocks make 10240 samples; at 48 kHz the 0.2 s of delay and crossfade take 9600, so
    // the switch ends inside the loop.
    for (int b = 0; b < 20; ++b)
    {
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.3f * std::sin (0.2f * (float) (b * 512 + (int) i));
        AudioBlockPair block { left.data(), right.data() };
        amp.processStereo (512, block);
    }
    EXPECT_FALSE (selector.isSwitching());
    // Repeating the current state must not restart the crossfade.
    amp.setBright (true);
    EXPECT_FALSE (selector.isSwitching());
    EXPECT_EQ (selector.getCurrent(), 1);
}
