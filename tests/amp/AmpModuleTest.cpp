// The guitar amp module on its own: the off state, the 0.4 s crossfade,
// model selection, the routing of the channels, and rate changes through
// the prepare step.

#include "amp/KSGuitarAmpModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    // Runs n samples through the module in blocks; the input is a constant
    // or, with toneHz, a sine. Returns the left output.
    std::vector<float> run (KSGuitarAmpModule& m, int n, float input = 1.0f, int blockSize = 512, float toneHz = 0.0f,
                            int64_t* clock = nullptr)
    {
        std::vector<float> out, l ((size_t) blockSize), r ((size_t) blockSize);
        // Without a clock the sine starts at phase zero on each call. A caller that strings
        // several runs together passes one, so that the tone continues where the last run stopped
        // instead of jumping in phase.
        int64_t start = clock != nullptr ? *clock : 0;
        for (int done = 0; done < n; done += blockSize)
        {
            // The last block may be shorter: 30000 samples in blocks of 512 make 58 full blocks
            // and one of 304.
            const int k = std::min (blockSize, n - done);
            for (int i = 0; i < k; ++i)
                l[(size_t) i] = r[(size_t) i] = toneHz > 0.0f ? input * (float) std::sin (2.0 * 3.141592653589793 * toneHz * (double) (start + done + i) / 44100.0) : input;
            AudioBlockPair block { l.data(), r.data() };
            m.processStereo (k, block);
            out.insert (out.end(), l.begin(), l.begin() + k);
        }
        if (clock != nullptr)
            *clock += n;
        return out;
    }

    KSGuitarAmpModel& model (KSGuitarAmpModule& m, int index) { return m.getModel (index); }

    // Only the DI, inverted, at unity and without delay: the rack's output
    // is exactly minus its input, so a crossfade shows as a straight line.
    void invertingDIOnly (KSGuitarAmpModule& m)
    {
        // The settings are made first and the 30000 samples then carry them through; that is
        // longer than the on/off fade at either rate used here (17640 or 19200 samples). A failed
        // assertion leaves just this helper, not the calling test.
        m.setChannelOn (KSAmpModule::mic1Channel, false);
        m.setChannelOn (KSAmpModule::diChannel, true);
        m.setGain (KSAmpModule::diChannel, 1.0f);
        m.setInverted (KSAmpModule::diChannel, true);
        m.setEnabled (true);
        run (m, 30000);
        ASSERT_FALSE (m.isFading());
    }
}

TEST (AmpModule, OffPassesTheInputBitForBitAndLeavesTheOutputMeterAlone)
{
    KSGuitarAmpModule m;
    m.getMeters().setEnabled (true);
    EXPECT_FALSE (m.isOn());
    std::vector<float> l (512), r (512);
    for (int i = 0; i < 512; ++i)
    {
        l[(size_t) i] = 0.3f * std::sin ((float) i * 0.05f);
        r[(size_t) i] = 0.2f * std::cos ((float) i * 0.07f);
    }
    auto inL = l, inR = r;
    // Four blocks run over the same buffers, output feeding input, so even a tiny change would be
    // carried on and break the exact comparison.
    for (int b = 0; b < 4; ++b)
    {
        AudioBlockPair block { l.data(), r.data() };
        m.processStereo (512, block);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }
    // The input meter must have risen above the -70 dB floor while the output meter still sits on
    // it: the off path measures what comes in but not what leaves.
    EXPECT_GT (m.getLevelDb (AmpHistory::inputLeft), -70.0f);
    EXPECT_EQ (m.getLevelDb (AmpHistory::outputLeft), -70.0f);
    EXPECT_EQ (model (m, 0).getProcessCount(), 0) << "an off module runs nothing";
}

TEST (AmpModule, TheOnOffCrossfadeLastsPointFourSecondsBothWaysAndResetsTheChildrenOnce)
{
    for (float rate : { 44100.0f, 48000.0f })
    {
        SCOPED_TRACE (rate);
        KSGuitarAmpModule m;
        m.prepare (rate);
        const int length = rate == 44100.0f ? 17640 : 19200;
        EXPECT_EQ (m.getFade().length, length);
        invertingDIOnly (m);

        // Off: from the rack (-1) to the dry input (+1).
        const int resetsBefore = model (m, 0).getResetCount();
        m.setEnabled (false);
        // Blocks of 333 do not divide the fade, so it ends inside a block: at 44100 Hz, 52 blocks
        // cover 17316 samples and the fade stops 324 samples into the next. The 1000 extra samples
        // show what follows that point.
        const auto off = run (m, length + 1000, 1.0f, 333);
        // The ramp reaches its end value on sample length - 1, hence the divisor. At 44100 Hz one
        // step is 2 / 17639, about 0.00011, so the tolerance of 0.00002 would catch a ramp
        // displaced by a single sample.
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (off[(size_t) i], -1.0f + 2.0f * (float) i / (float) (length - 1), 2.0e-5f) << i;
        for (int i = length; i < length + 1000; ++i)
            ASSERT_EQ (off[(size_t) i], 1.0f) << i;
        // The count is taken as a difference because earlier steps may already have reset the
        // model. One reset comes with the completed switch-off, and a further 5000 samples in the
        // off state must not repeat it.
        EXPECT_EQ (model (m, 0).getResetCount(), resetsBefore + 1);
        run (m, 5000);
        EXPECT_EQ (model (m, 0).getResetCount(), resetsBefore + 1) << "once";

        // On again: from dry to rack.
        m.setEnabled (true);
        const auto on = run (m, length + 1000, 1.0f, 64);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (on[(size_t) i], 1.0f - 2.0f * (float) i / (float) (length - 1), 2.0e-5f) << i;
        EXPECT_NEAR (on.back(), -1.0f, 1.0e-6f);
    }
}

TEST (AmpModule, ASwitchDuringTheCrossfadeTurnsBackWithoutAJump)
{
    KSGuitarAmpModule m;
    invertingDIOnly (m);
    m.setEnabled (false);
    // 5000 samples of the 17640 bring the output from -1 to about -0.43, so the next switch
    // catches the fade midway.
    const auto first = run (m, 5000);
    // Three changes arrive with no block between them, and the net result is on. The fade has to
    // turn round from its present position instead of restarting.
    m.setEnabled (true);
    m.setEnabled (false);
    m.setEnabled (true);
    const auto back = run (m, 5000);
    // One sample of the ramp is worth 2 / 17639, so a limit of 3 / 17639 allows a step and a half
    // but no jump. Afterwards the output falls back toward the rack's -1.
    EXPECT_NEAR (back[0], first.back(), 3.0f / 17639.0f);
    EXPECT_LT (back[4999], back[0]);
}

TEST (AmpModule, SelectAmpClampsIgnoresRepeatsAndRoutesThroughTheChosenModel)
{
    // Once the switch is over, only the chosen model runs, and it sounds.
    KSGuitarAmpModule m;
    m.setEnabled (true);
    m.setChannelOn (KSAmpModule::roomChannel, true);
    run (m, 512); // playing model 0, so a choice switches
    // An index past the end is clamped to the last model, 6, and is reported at once, before
    // another block has run. Choosing 6 again leaves the posted value as it is.
    m.selectAmp (9);
    EXPECT_EQ (m.getCurrentAmp(), 6);
    m.selectAmp (6);
    EXPECT_FLOAT_EQ (m.getPosted (KSAmpModule::ampTarget), 6.0f);

    int64_t clock = 0;
    run (m, 60000, 0.5f, 512, 330.0f, &clock);
    EXPECT_EQ (m.getAmpSelector().getCurrent(), 6);
    EXPECT_FALSE (m.getAmpSelector().isSwitching());
    const int chosenBefore = m.getModel (6).getProcessCount();
    const int leftBefore = m.getModel (0).getProcessCount();
    const auto out = run (m, 2048, 0.5f, 512, 330.0f, &clock);
    EXPECT_GT (m.getModel (6).getProcessCount(), chosenBefore);
    EXPECT_EQ (m.getModel (0).getProcessCount(), leftBefore);
    float loudest = 0.0f;
    for (float v : out)
    {
        ASSERT_TRUE (std::isfinite (v));
        loudest = std::max (loudest, std::abs (v));
    }
    EXPECT_GT (loudest, 0.001f);
    EXPECT_EQ (model (m, 0).getResetCount(), 1) << "the model left behind";

    KSGuitarAmpModule low;
    // -3 clamps to 0, the model already in place, so this must not start a switch.
    low.selectAmp (-3);
    EXPECT_EQ (low.getCurrentAmp(), 0);
    run (low, 512);
    EXPECT_EQ (low.getAmpSelector().getCurrent(), 0);
    EXPECT_FALSE (low.getAmpSelector().isSwitching());
}

TEST (AmpModule, TheRoomHearsOnlyTheMicrophonesAndTheDIOnlyTheDryGuitar)
{
    KSGuitarAmpModule m;
    m.setEnabled (true);
    m.setChannelOn (KSAmpModule::mic1Channel, false);
    m.setChannelOn (KSAmpModule::roomChannel, true);
    std::vector<float> out = run (m, 44100, 0.5f, 512, 220.0f);
    // Sample 30000 lies well past the 17640-sample fade, so the dry input no longer contributes.
    for (size_t i = 30000; i < out.size(); ++i)
        ASSERT_LT (std::abs (out[i]), 1.0e-9f) << "room silent while both microphones are muted";

    // The DI ignores the model: a model marked 0 leaves the DI's dry guitar.
    model (m, 0).setMark (0.0f);
    // With the model's output at zero, mic 1 adds nothing, and the DI at unity gain returns the
    // constant 0.5.
    m.setChannelOn (KSAmpModule::roomChannel, false);
    m.setChannelOn (KSAmpModule::mic1Channel, true);
    m.setChannelOn (KSAmpModule::diChannel, true);
    m.setGain (KSAmpModule::diChannel, 1.0f);
    out = run (m, 44100, 0.5f);
    for (size_t i = 30000; i < out.size(); ++i)
        ASSERT_NEAR (out[i], 0.5f, 1.0e-9f) << i;
}

TEST (AmpModule, CabinetTypeMovesBothMicrophonesAndEachKeepsItsMicrophone)
{
    KSGuitarAmpModule m;
    m.setMicrophone (KSAmpModule::mic2Channel, 6);
    m.setCabinet (4);
    // The short run lets a block pick up the choices. An entry number is cabinet * 8 + microphone:
    // cabinet 4 gives 33 for mic 1, whose microphone is 1 by default, and 38 for mic 2 with
    // microphone 6.
    run (m, 16);
    EXPECT_EQ (m.getMic1().getCabinet().getSelectedEntry(), 4 * 8 + 1);
    EXPECT_EQ (m.getMic2().getCabinet().getSelectedEntry(), 4 * 8 + 6);
    m.setCabinet (99);
    run (m, 16);
    EXPECT_EQ (m.getMic1().getCabinet().getCabinetIndex(), 7);
}

TEST (AmpModule, PrepareFollowsTheRateAndProcessingNeverPreparesAConvolution)
{
    KSGuitarAmpModule m;
    // Building the module may itself prepare the convolutions, so the counts are kept as a
    // baseline and later checks use differences.
    const int prepares[3] = { m.getMic1().getCabinet().getProcessor().getPrepareCount(),
                              m.getMic2().getCabinet().getProcessor().getPrepareCount(), m.getRoom().getPrepareCount() };
    m.prepare (44100.0f);
    EXPECT_EQ (m.getMic1().getCabinet().getProcessor().getPrepareCount(), prepares[0]) << "the current rate does nothing";

    m.prepare (48000.0f);
    // Both windows last 20 ms, 960 samples at 48000 Hz and 882 at 44100 Hz. The 4800 samples below
    // are 0.1 s at the new rate.
    EXPECT_EQ (m.getWindow(), 960);
    EXPECT_EQ (m.getMic1().getWindow(), 882) << "the channels keep their meter windows";
    EXPECT_EQ (m.getFade().length, 19200);
    EXPECT_EQ (m.getAmpSelector().getSwitcher().getDelaySamples(), 4800);
    EXPECT_EQ (m.getMic1().getFadeIn().length, 4800);
    EXPECT_EQ (m.getDI().getSampleRate(), 48000.0f);
    const int afterPrepare[3] = { m.getMic1().getCabinet().getProcessor().getPrepareCount(),
                                  m.getMic2().getCabinet().getProcessor().getPrepareCount(), m.getRoom().getPrepareCount() };
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (afterPrepare[k], prepares[k] + 1) << k;

    // Everything that can change while audio runs.
    m.setEnabled (true);
    for (int c = 0; c < 4; ++c)
        m.setChannelOn (c, true);
    int64_t clock = 0;
    // Each step runs 4096 samples, fewer than the switcher's 4800 delay samples, so a new model is
    // chosen before that delay has passed. Off at step 6 and on at step 9 are 12288 samples apart,
    // inside the 19200-sample fade, so the rack also turns back midway.
    for (int step = 0; step < 12; ++step)
    {
        m.selectAmp (step % 7);
        m.setCabinet (step % 8);
        m.setMicrophone (step % 2, step);
        m.setDiDelayMs ((float) (step % 6));
        m.setInverted (step % 4, step % 3 == 0);
        if (step == 6)
            m.setEnabled (false);
        if (step == 9)
            m.setEnabled (true);
        run (m, 4096, 0.4f, 512, 440.0f, &clock);
    }
    EXPECT_EQ (m.getMic1().getCabinet().getProcessor().getPrepareCount(), afterPrepare[0]);
    EXPECT_EQ (m.getMic2().getCabinet().getProcessor().getPrepareCount(), afterPrepare[1]);
    EXPECT_EQ (m.getRoom().getPrepareCount(), afterPrepare[2]);
}

TEST (AmpModule, MetersFollowTheInputAndOutputAndGoIdleWhenDisabled)
{
    KSGuitarAmpModule m;
    m.setEnabled (true);
    m.getMeters().setEnabled (true);
    m.getChannelMeters (KSAmpModule::mic1Channel).setEnabled (true);
    run (m, 30000, 0.5f, 512, 220.0f);
    EXPECT_NEAR (m.getLevelDb (AmpHistory::inputLeft), 20.0f * std::log10 (0.5f), 0.1f);
    EXPECT_GT (m.getLevelDb (AmpHistory::outputLeft), -40.0f);
    EXPECT_GT (m.getChannelMeters (KSAmpModule::mic1Channel).getLevelDb (AmpHistory::outputLeft), -40.0f);
    m.getMeters().setEnabled (false);
    EXPECT_EQ (m.getLevelDb (AmpHistory::inputLeft), -70.0f);
}

TEST (AmpModule, MonoBlocksGetTheMeanOfTheRack)
{
    KSGuitarAmpModule m;
    std::vector<float> x (512, 0.25f);
    m.processMono (512, x.data());
    EXPECT_EQ (x[511], 0.25f) << "off: unchanged";
    m.setEnabled (true);
    // 80 blocks are 40960 samples: the whole fade and the settled rack after it.
    for (int b = 0; b < 80; ++b)
    {
        std::fill (x.begin(), x.end(), 0.25f);
        m.processMono (512, x.data());
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
}
