// "65 Twang": the designed stage parameters at the documented knob
// positions, with and without the bright switch.

#include "amp/KSGuitarAmpTwinReverb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Code = KSGuitarAmpTwinReverb;
    // Turns a linear gain into decibels: 1 gives 0 dB and 10 gives 20 dB. The gain has to be above
    // zero.
    float dbOf (float g) { return 20.0f * std::log10 (g); }
}

TEST (Twang65, StagesFollowTheirLawsAndTheBrightBases)
{
    KSGuitarAmpTwinReverb amp;
    auto& eq = amp.fundamentalEQ;
    // Reads the target of the gain rather than a smoothed value on its way there, so the check
    // needs no audio to run.
    auto inputDb = [&] (int band) { return dbOf (amp.volume.getBandWrap (band).getModel().getInputGain().getTargetValue()); };

    // One knob change and the stage values expected after it. The frequencies are in Hz, the gains
    // in dB.
    struct Case
    {
        const char* what;
        int code;
        float value;
        bool bright;
        float f1Hz, f2Db, lowPass1, lowPass2, band1In, postDb, middleShelfDb;
    };
    // Each case starts from the knobs' middles and the volume's 3.5.
    const Case cases[] = {
        { "defaults", Code::bassCode, 5.5f, false, 50, -13, 3000, 9000, 0, 0, 0 },
        { "bass 1", Code::bassCode, 1, false, 300, -13, 3000, 9000, 0, 0, 0 },
        { "bass 1, bright", Code::bassCode, 1, true, 270, -10, 3000, 9000, 0, 0, 0 },
        { "bass 10, bright", Code::bassCode, 10, true, 20, -10, 3000, 9000, 0, 0, 0 },
        { "mid 1", Code::middleCode, 1, false, 50, -21, 3000, 9000, 0, 0, -6 },
        { "treble 1", Code::trebleCode, 1, false, 50, -13, 1000, 2500, 0, 0, 0 },
        { "treble 10", Code::trebleCode, 10, false, 50, -13, 20000, 20000, 0, 0, 0 },
        { "volume 10", Code::volumeCode, 10, false, 50, -13, 3000, 9000, 24, -8, 0 },
        { "volume 1", Code::volumeCode, 1, false, 50, -13, 3000, 9000, -3, -6, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int code : { Code::bassCode, Code::middleCode, Code::trebleCode })
            amp.setParameter (code, 5.5f);
        amp.setParameter (Code::volumeCode, 3.5f);
        // A positive value turns the bright switch on, a negative one off. The knob under test is
        // set last so that it replaces its starting value.
        amp.setParameter (Code::brightCode, c.bright ? 1.0f : -1.0f);
        amp.setParameter (c.code, c.value);
        // This corner depends on both bass and bright: at bass 1 it is 300 Hz, and 270 Hz with
        // bright on.
        EXPECT_NEAR (eq.f1.getFrequency(), c.f1Hz, 0.01f);
        // Middle and bright both move this gain: it rests at -13 dB, falls to -21 at middle 1 and
        // rises to -10 with bright.
        EXPECT_NEAR (eq.f2.getGainDb(), c.f2Db, 1e-4f);
        EXPECT_NEAR (amp.volume.bandLowPass (0).getFrequency(), c.lowPass1, 0.1f);
        EXPECT_NEAR (amp.volume.bandLowPass (1).getFrequency(), c.lowPass2, 0.1f);
        EXPECT_NEAR (inputDb (0), c.band1In, 1e-3f);
        // Both bands share one expected value because the volume knob drives their inputs equally,
        // for example 24 dB at volume 10.
        EXPECT_NEAR (inputDb (1), c.band1In, 1e-3f);
        EXPECT_NEAR (amp.volume.getPostGain()->getLevelDb(), c.postDb, 1e-4f);
        // The middle knob reaches a second stage here: at 1 it also lowers this shelf by 6 dB.
        EXPECT_NEAR (amp.middle.filter.getGainDb(), c.middleShelfDb, 1e-4f);
    }

    // The bright table, Q included; the same state again changes nothing.
    amp.setBright (true);
    amp.setBright (true);
    EXPECT_NEAR (eq.f2.getQ(), 0.5f, 1e-6f);
    EXPECT_NEAR (eq.f2.getFrequency(), 600.0f, 0.01f);
    EXPECT_NEAR (eq.f3.getFrequency(), 4600.0f, 0.01f);
    EXPECT_NEAR (eq.f3.getGainDb(), 18.0f, 1e-4f);
    EXPECT_NEAR (eq.f4.getFrequency(), 15000.0f, 0.01f);
    EXPECT_NEAR (eq.f1.getGainDb(), -21.0f, 1e-4f);
    // Switching back has to restore the normal table: Q returns from 0.5 to 0.6 and the f3 gain
    // from 18 to 9 dB.
    amp.setBright (false);
    EXPECT_NEAR (eq.f2.getQ(), 0.6f, 1e-6f);
    EXPECT_NEAR (eq.f3.getGainDb(), 9.0f, 1e-4f);

    // Rows reach the knobs as stage values.
    amp.setStageValue (KSGuitarAmpTwinReverb::masterRow, 1.0f);
    EXPECT_NEAR (amp.master.getWrap().getLevelDb(), -18.0f, 1e-4f);
}
