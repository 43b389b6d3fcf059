// The drive pedals and their module: identifiers, selection, switching and
// the stage settings at the documented knob positions.

#include "amp/KSGuitarPedalModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    float dbOf (float g) { return 20.0f * std::log10 (g); }

    // Processes a sine block by block; returns the last block's peak.
    float runSine (AmpProcessor& stage, int blocks, float amplitude = 0.5f)
    {
        // The phase runs on across the blocks of one call but starts afresh on the next call. A
        // step of 0.0628 makes one cycle about 100 samples, so a block holds some five cycles and
        // its peak is representative.
        std::vector<float> left (512), right (512);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                left[(size_t) i] = right[(size_t) i] = amplitude * std::sin (0.0628f * (float) (b * 512 + i));
            AudioBlockPair block { left.data(), right.data() };
            stage.processStereo (512, block);
            // The peak starts again with each block, so fades and switches in the earlier blocks
            // do not count toward the result.
            peak = 0.0f;
            for (int i = 0; i < 512; ++i)
            {
                EXPECT_TRUE (std::isfinite (left[(size_t) i]));
                peak = std::max (peak, std::abs (left[(size_t) i]));
            }
        }
        return peak;
    }
}

TEST (KSGuitarPedals, IdentifierLookups)
{
    struct Case
    {
        int index;
        const char* id;
    };
    // Out-of-range indices clamp to the nearest end. The reverse lookup below is case-sensitive
    // and falls back to 0 for an unknown name, so a result of 0 alone does not prove a match.
    for (const auto& c : { Case { -1, "delux" }, Case { 0, "delux" }, Case { 1, "champ" }, Case { 2, "ts808" },
                           Case { 3, "bossHm2" }, Case { 9, "bossHm2" } })
        EXPECT_STREQ (KSGuitarPedalIds::idOf (c.index), c.id) << c.index;
    EXPECT_EQ (KSGuitarPedalIds::indexOf ("ts808"), 2);
    EXPECT_EQ (KSGuitarPedalIds::indexOf ("bossHm2"), 3);
    EXPECT_EQ (KSGuitarPedalIds::indexOf ("TS808"), 0);
    EXPECT_EQ (KSGuitarPedalIds::indexOf ("fuzz"), 0);
}

TEST (KSGuitarPedals, StageSettingsAtTheDocumentedKnobs)
{
    PedalChamp champ;
    champ.setKnob (0, 0.0f);
    EXPECT_EQ (champ.drive.lowShelf.getGainDb(), 0.0f);
    EXPECT_EQ (champ.drive.highShelf.getGainDb(), 0.0f);
    EXPECT_NEAR (champ.drive.gain.getLevelDb(), 18.0f, 1e-5f);
    EXPECT_EQ (champ.drive.saturator.getDrive(), 0.0f);
    champ.setKnob (0, 10.0f);
    EXPECT_NEAR (champ.drive.lowShelf.getGainDb(), -36.0f, 1e-5f);
    EXPECT_NEAR (champ.drive.saturator.getDrive(), 0.3f, 1e-6f);
    champ.setKnob (2, 7.0f); // the tone knob keeps its value and moves nothing
    EXPECT_EQ (champ.getKnob (2), 7.0f);

    PedalTS808 ts;
    struct Tone
    {
        float knob, shelfHz, lowPassHz;
    };
    // Neither frequency follows the knob in a straight line: at the middle the low-pass sits at
    // 750 Hz, not at 1650, halfway between 300 and 3000, and the shelf is still at 50 Hz there.
    for (const auto& t : { Tone { 10, 100, 3000 }, Tone { 0, 50, 300 }, Tone { 5, 50, 750 } })
    {
        ts.setKnob (0, t.knob);
        EXPECT_NEAR (ts.tone.lowShelf.getFrequency(), t.shelfHz, 0.01f) << t.knob;
        EXPECT_NEAR (ts.tone.lowPass.getFrequency(), t.lowPassHz, 0.05f) << t.knob;
    }
    ts.setKnob (1, 10.0f);
    EXPECT_NEAR (ts.drive.getPreGain()->getLevelDb(), 18.0f, 1e-5f);
    // No block has run, so a smoothed gain may still be on its way and the target is read instead.
    // It is a linear factor that dbOf turns into decibels: about 1.41 is 3 dB.
    EXPECT_NEAR (dbOf (ts.drive.getBandWrap (0).getModel().getInputGain().getTargetValue()), 3.0f, 1e-5f);
    ts.setKnob (2, 7.5f);
    EXPECT_NEAR (ts.level.getWrap().getLevelDb(), 3.0f, 1e-5f);

    PedalBossHM2 hm2;
    EXPECT_EQ (hm2.getKnob (2), 0.0f);
    EXPECT_EQ (hm2.getKnob (3), 0.0f);
    EXPECT_EQ (hm2.dist.getBands().getNumBands(), 3);
    EXPECT_NEAR (dbOf (hm2.dist.getBandWrap (2).getModel().getOutputGain().getTargetValue()), -18.0f, 1e-4f);

    PedalDeluxe5E3 deluxe;
    deluxe.setKnob (0, 10.0f);
    EXPECT_NEAR (deluxe.drive.getGain().getLevelDb(), 6.0f, 1e-5f);
}

TEST (KSGuitarPedalModule, SelectionClampsAndSwitchingCrossfades)
{
    KSGuitarPedalModule module;
    EXPECT_FALSE (module.isEnabled());
    EXPECT_EQ (module.getCurrentPedal(), 0);
    EXPECT_STREQ (module.getPedal (module.getCurrentPedal()).getName(), "delux");

    // 7 clamps to the last pedal, 3. Since the module has not yet processed anything, the selector
    // takes the choice without a crossfade; the call with -2 further down, after sound has played,
    // does start a switch.
    module.selectPedal (7);
    EXPECT_EQ (module.getCurrentPedal(), 3);
    EXPECT_EQ (module.getSelector().getCurrent(), 3);
    EXPECT_FALSE (module.getSelector().isSwitching()) << "never played: the choice applies at once";
    module.setEnabled (true);
    EXPECT_TRUE (module.isFading());
    runSine (module, 40);
    EXPECT_FALSE (module.isFading());
    EXPECT_FALSE (module.getSelector().isSwitching());

    module.selectPedal (3);
    EXPECT_FALSE (module.getSelector().isSwitching());
    module.selectPedal (-2);
    EXPECT_EQ (module.getCurrentPedal(), 0);
    EXPECT_TRUE (module.getSelector().isSwitching());

    // Each pedal sounds, bounded, when it plays.
    for (int p = 0; p < KSGuitarPedalModule::numPedals; ++p)
    {
        // Pedal 0 was already chosen above, so its turn completes the pending switch. The 40
        // blocks let a switch finish, and the peak comes from the last of them.
        module.selectPedal (p);
        const float peak = runSine (module, 40);
        EXPECT_GT (peak, 0.01f) << p;
        EXPECT_LT (peak, 8.0f) << p;
    }

    // Off passes the signal untouched once the fade is over.
    module.setEnabled (false);
    runSine (module, 20);
    // Left and right get opposite constants, so swapped or mixed channels would show, and the
    // comparison is exact because off means untouched.
    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    AudioBlockPair block { left.data(), right.data() };
    module.processStereo (512, block);
    EXPECT_EQ (left[100], 0.25f);
    EXPECT_EQ (right[400], -0.25f);
}
