// "Lead 800": the designed stage parameters at the documented knob
// positions, the post-EQ switch reached while another model plays, and the
// bass path fed from the dry input.

#include "amp/KSGuitarAmpModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // The inverse of 10^(dB / 20), for stages that report linear gains. A gain of zero would give
    // minus infinity, so it suits only stages that are not silenced.
    float dbOf (float g) { return 20.0f * std::log10 (g); }

    struct Expected
    {
        float f1Hz, f1Db, f2Db, f4Hz, preDb, postDb, bassPathDb, bassDrive;
    };

    // Takes the amp by reference and reads its stages as they stand, so each call checks the sum
    // of all knob moves made before it.
    void expectStages (KSGuitarAmpJCM800& amp, const Expected& e)
    {
        EXPECT_NEAR (amp.fundamentalEQ.f1.getFrequency(), e.f1Hz, 0.01f);
        EXPECT_NEAR (amp.fundamentalEQ.f1.getGainDb(), e.f1Db, 1e-4f);
        EXPECT_NEAR (amp.fundamentalEQ.f2.getGainDb(), e.f2Db, 1e-4f);
        EXPECT_NEAR (amp.fundamentalEQ.f4.getFrequency(), e.f4Hz, 0.05f);
        EXPECT_NEAR (amp.preamp.getPreGain()->getLevelDb(), e.preDb, 1e-4f);
        EXPECT_NEAR (amp.preamp.getPostGain()->getLevelDb(), e.postDb, 1e-4f);
        auto& bassModel = amp.bassBoost.core.getModel();
        EXPECT_NEAR (dbOf (bassModel.getOutputGain().getTargetValue()), e.bassPathDb, 1e-3f);
        EXPECT_NEAR (bassModel.getDrive(), e.bassDrive, 1e-6f);
    }
}

TEST (Lead800, StageParametersFollowTheCrossStageCurves)
{
    KSGuitarAmpJCM800 amp;
    SCOPED_TRACE ("defaults");
    expectStages (amp, { 100, -24, -5, 3500, 0, -6, -31, 1 });
    EXPECT_NEAR (amp.fundamentalEQ.f2.getFrequency(), 300.0f, 0.01f);
    EXPECT_NEAR (amp.fundamentalEQ.f3.getFrequency(), 650.0f, 0.01f);
    EXPECT_NEAR (amp.fundamentalEQ.f3.getGainDb(), 12.0f, 1e-4f);

    // One knob moves all eight figures: the pre gain rises 39 dB while the post gain gives back
    // only 4, and the bass path gains 15 dB and twice the drive.
    amp.setParameter (KSGuitarAmpJCM800::preampKnob, 10);
    expectStages (amp, { 40, -12, 4, 1500, 39, -10, -16, 2 });
    EXPECT_NEAR (dbOf (amp.preamp.getBandWrap (0).getModel().getOutputGain().getTargetValue()), -9.0f, 1e-4f);
    EXPECT_NEAR (dbOf (amp.preamp.getBandWrap (2).getModel().getInputGain().getTargetValue()), 3.0f, 1e-4f);

    // A linear reading between 100 Hz at 2.5 and 40 Hz at 10 would give 70 Hz here.
    amp.setParameter (KSGuitarAmpJCM800::preampKnob, 6.25f); // halfway up in dB: sqrt (100 x 40)
    EXPECT_NEAR (amp.fundamentalEQ.f1.getFrequency(), 63.246f, 0.005f);

    // Preamp goes back to 2.5, which gives the default figures, so what differs from them is due
    // to Bass: f1 drops 24 dB, f2 4 dB and the bass path 23 dB.
    amp.setParameter (KSGuitarAmpJCM800::preampKnob, 2.5f);
    amp.setStageValue (237, 0.0f); // Bass
    expectStages (amp, { 100, -48, -9, 3500, 0, -6, -54, 1 });

    // Both upper bands must follow. The 9000 Hz at 5 is neither the linear midpoint (11000) nor
    // the geometric one (6325), so the middle point needs its own check.
    for (auto [presence, hz] : { std::pair { 0.0f, 2000.0f }, std::pair { 10.0f, 20000.0f }, std::pair { 5.0f, 9000.0f } })
    {
        amp.setParameter (KSGuitarAmpJCM800::presenceKnob, presence);
        EXPECT_NEAR (amp.preamp.band3Model().getLowPass().getFrequency(), hz, 0.5f);
        EXPECT_NEAR (amp.preamp.band4Model().getLowPass().getFrequency(), hz, 0.5f);
    }

    // One knob reaches two stages: f3 rises from 12 to 21 dB, and the third band's output changes
    // with it.
    amp.setStageValue (239, 10.0f); // Treble
    EXPECT_NEAR (amp.fundamentalEQ.f3.getGainDb(), 21.0f, 1e-4f);
    EXPECT_NEAR (dbOf (amp.preamp.getBandWrap (2).getModel().getOutputGain().getTargetValue()), 4.0f, 1e-4f);
    amp.setStageValue (238, 0.0f); // Mid
    EXPECT_NEAR (amp.middle.peak.getGainDb(), -9.0f, 1e-4f);
    amp.setStageValue (240, 10.0f); // Master
    EXPECT_NEAR (amp.master.getWrap().getLevelDb(), 9.0f, 1e-4f);
}

TEST (Lead800, PostEQSwitchesWhileAnotherModelPlays)
{
    KSGuitarAmpModule module;
    module.prepare (44100);
    module.selectAmp (0);
    // Sent to the module, not to the model, so the row must find its owner even though that amp is
    // not selected.
    module.setStageValue (KSGuitarAmpJCM800::postEQRow, 1.0f);
    std::vector<float> left (256, 0.0f), right (256, 0.0f);
    AudioBlockPair block { left.data(), right.data() };
    module.processStereo (256, block);
    // The module hands out the base type; the cast holds only because the index names this very
    // model.
    auto& lead = static_cast<KSGuitarAmpJCM800&> (module.getModel (KSGuitarAmpModule::jcm800));
    EXPECT_TRUE (lead.postEQSwitch.isEnabled());
    // A count of zero proves that the switch changed without this model processing a block.
    EXPECT_EQ (lead.getProcessCount(), 0);
}

TEST (Lead800, BassPathIsTakenFromTheDryInput)
{
    KSGuitarAmpJCM800 full, withoutBass;
    GAMP_JCM800::BassBoost reference;
    // Done before any audio, and as a jump, so the path is down by a factor of 100000 from the
    // first sample.
    withoutBass.bassBoost.core.getModel().getOutputGain().jumpToGainDecibels (-100.0f);

    const int n = 4096;
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.3f * std::sin (0.01f * (float) i) + 0.2f * std::sin (0.13f * (float) i);
    // Processing works in place, so each amp and the reference need their own copy of both
    // channels.
    auto a = x, aRight = x, b = x, bRight = x, bass = x, bassRight = x;
    for (int s = 0; s < n; s += 512)
    {
        AudioBlockPair pa { a.data() + s, aRight.data() + s }, pb { b.data() + s, bRight.data() + s },
            pr { bass.data() + s, bassRight.data() + s };
        full.processStereo (512, pa);
        withoutBass.processStereo (512, pb);
        reference.processStereo (512, pr);
    }
    double bassEnergy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Everything but the bass path cancels in a - b. The rest can equal the reference, which
        // was fed the raw input, only if the path skips the preamp and joins the output at unity
        // gain.
        ASSERT_NEAR (a[(size_t) i] - b[(size_t) i], bass[(size_t) i], 1e-5f) << i; // the master sits at 0 dB
        bassEnergy += (double) bass[(size_t) i] * bass[(size_t) i];
    }
    // Two silent bass paths would also pass the comparison above, so the reference must carry some
    // energy.
    EXPECT_GT (bassEnergy, 1e-6);
}
