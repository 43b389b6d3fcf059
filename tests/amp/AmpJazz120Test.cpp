// "Jazz 120": the distortion and chorus switches and their maps, the bright
// switch re-basing the voicing, the chorus's two sides, and two choruses at
// different rates in one process keeping their own modulator rates.

#include "amp/KSGuitarAmpJC120.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    using Code = KSGuitarAmpJC120;
}

TEST (Jazz120, DistortionSwitchesOnAtOneTenthAndFollowsItsLaws)
{
    struct Case
    {
        float v;
        bool on;
        float drive, levelDb, shelfHz;
    };
    // Drive is 0.08 and level -0.9 dB per knob unit, while the shelf halves from 10000 Hz at 5 to
    // 5000 Hz at 10. The 0.05 row shows the stages following the knob even while the switch is
    // off, and the 14 row that values hold past 10.
    const Case cases[] = {
        { 0.05f, false, 0.004f, -0.045f, 19861.6f },
        { 0.1f, true, 0.008f, -0.09f, 19724.2f },
        { 5, true, 0.4f, -4.5f, 10000 },
        { 10, true, 0.8f, -9, 5000 },
        { 14, true, 0.8f, -9, 5000 },
    };
    KSGuitarAmpJC120 amp;
    EXPECT_FALSE (amp.distortionSwitch.isEnabled());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.v);
        amp.setParameter (Code::distortionCode, c.v);
        EXPECT_EQ (amp.distortionSwitch.isEnabled(), c.on);
        EXPECT_NEAR (amp.zentor.getDrive(), c.drive, 1e-6f);
        EXPECT_NEAR (amp.distortionLevel.getLevelDb(), c.levelDb, 1e-4f);
        EXPECT_NEAR (amp.distortionShelf.getFrequency(), c.shelfHz, 0.5f);
    }
}

TEST (Jazz120, ChorusSwitchSpeedAndDepthMaps)
{
    KSGuitarAmpJC120 amp;
    // The threshold sits at 1.0 itself, and the last pair checks that the switch also turns off
    // again.
    for (auto [v, on] : { std::pair { 0.99f, false }, std::pair { 1.0f, true }, std::pair { 0.0f, false } })
    {
        amp.setParameter (Code::chorusCode, v);
        EXPECT_EQ (amp.chorusSwitch.isEnabled(), on) << v;
    }
    // Speed maps as 0.001 + 0.0299 x v, so 2 gives 0.0608 Hz; 20 is held at the value for 10.
    for (auto [v, hz] : { std::pair { 0.0f, 0.001f }, std::pair { 2.0f, 0.0608f }, std::pair { 10.0f, 0.3f },
                          std::pair { 20.0f, 0.3f } })
    {
        amp.setParameter (Code::speedCode, v);
        EXPECT_NEAR (amp.chorus.getModFrequency(), hz, 1e-6f) << v;
        // No sample rate is set here, so the default of 44100 applies: 0.3 Hz gives 0.3 x 2048 /
        // 44100 = 0.01393. The second modulator runs 1.1111 times faster, at 0.01548.
        EXPECT_NEAR (amp.chorus.getModulatorRate (0), hz * 2048.0 / 44100.0, 1e-7) << v;
        EXPECT_NEAR (amp.chorus.getModulatorRate (1), hz * 1.1111 * 2048.0 / 44100.0, 1e-7) << v;
    }
    // Depth is 0.03 per unit, so 3.5 gives 0.105. The knob is held within 0 to 10, which keeps -1
    // from giving a negative depth.
    for (auto [v, depth] : { std::pair { 10.0f, 0.3 }, std::pair { 3.5f, 0.105 }, std::pair { 20.0f, 0.3 },
                             std::pair { -1.0f, 0.0 } })
    {
        amp.setParameter (Code::depthCode, v);
        EXPECT_NEAR (amp.chorus.getModDepth(), depth, 1e-6) << v;
    }
}

TEST (Jazz120, BrightRebasesTheVoicingUnderTheKnobLaws)
{
    KSGuitarAmpJC120 amp;
    auto& eq = amp.fundamentalEQ;
    amp.setParameter (Code::bassCode, 0);
    EXPECT_NEAR (eq.f1.getGainDb(), -18.0f, 1e-4f);
    amp.setParameter (Code::brightCode, 1);
    // Bass still stands at 0, so the 11 dB rise from -18 comes from the new base alone; the switch
    // must keep the knob's own offset.
    EXPECT_NEAR (eq.f1.getGainDb(), -7.0f, 1e-4f);
    EXPECT_NEAR (eq.f1.getFrequency(), 50.0f, 0.01f);
    EXPECT_NEAR (eq.f4.getFrequency(), 6500.0f, 0.01f);
    EXPECT_NEAR (eq.f5.getFrequency(), 14000.0f, 0.01f);
    // A base applied a second time would show here as another 11 dB.
    amp.setParameter (Code::brightCode, 0.8f); // the same state: nothing moves
    EXPECT_TRUE (amp.isBright());
    EXPECT_NEAR (eq.f1.getGainDb(), -7.0f, 1e-4f);
    // Going back must restore the first figures exactly, which fails if the bases pile up instead
    // of replacing each other.
    amp.setParameter (Code::brightCode, -1);
    EXPECT_NEAR (eq.f1.getGainDb(), -18.0f, 1e-4f);
    EXPECT_NEAR (eq.f1.getFrequency(), 125.0f, 0.01f);
}

TEST (KSChorus, EqualChannelsInGiveDifferentSidesOut)
{
    KSChorus chorus;
    const int n = 20000;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.5f * std::sin (0.05f * (float) i);
    // The block only points at the two vectors, so the chorus overwrites them in place.
    AudioBlockPair block { left.data(), right.data() };
    chorus.processStereo (n, block);
    double difference = 0;
    for (int i = 0; i < n; ++i)
        difference += std::abs (left[(size_t) i] - right[(size_t) i]);
    // A mean over all samples keeps a few stray differences from passing: the sum must exceed
    // 20000 x 0.01 = 200.
    EXPECT_GT (difference / n, 0.01);
}

TEST (KSChorus, TwoInstancesAtDifferentRatesKeepTheirOwnModulators)
{
    KSChorus a, b;
    a.setSampleRate (44100.0f);
    b.setSampleRate (48000.0f);
    a.setModFrequency (0.2f);
    b.setModFrequency (0.2f);
    // The same 0.2 Hz gives 0.009288 at 44100 and 0.008533 at 48000, far enough apart for the
    // tolerance to expose a shared rate.
    EXPECT_NEAR (a.getModulatorRate (0), 0.2 * 2048.0 / 44100.0, 1e-9);
    EXPECT_NEAR (b.getModulatorRate (0), 0.2 * 2048.0 / 48000.0, 1e-9);
    KSChorus c; // a new instance takes no rate from the others
    c.setModFrequency (0.2f);
    EXPECT_NEAR (c.getModulatorRate (1), 0.2 * 1.1111 * 2048.0 / 44100.0, 1e-9);
    // Changing one instance after the others exist must leave b at its 48000 figure.
    a.setSampleRate (96000.0f);
    EXPECT_NEAR (b.getModulatorRate (0), 0.2 * 2048.0 / 48000.0, 1e-9);
}

TEST (KSChorus, DelayLinesReproduceTheModulatedDelay)
{
    // With no modulation depth, line 0 delays by 6000 x 0.707 = 4242 samples exactly.
    KSChorus chorus;
    chorus.setModDepth (0.0);
    // The buffer has to be longer than 4242 samples, or the echo would fall outside it.
    const int n = 5000;
    std::vector<float> samples ((size_t) n, 0.0f);
    samples[0] = 1.0f;
    chorus.processMono (n, samples.data());
    EXPECT_FLOAT_EQ (samples[0], 1.0f); // dry impulse plus nothing yet
    EXPECT_NEAR (samples[4242], 0.5f, 1e-6f);
    // A delay that fell between two samples would spread the echo over its neighbours; a whole one
    // leaves them at zero.
    EXPECT_NEAR (samples[4241] + samples[4243], 0.0f, 1e-6f);
}
