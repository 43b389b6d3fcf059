// The output channels of the rack: on and off fades, reversals, balance,
// polarity, the DI delay and the meters.

#include "amp/KSDI.h"
#include "amp/KSMicCab.h"
#include "amp/KSRoomEffect.h"
#include "amp/KSAmpImpulseResponses.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // An identity channel that counts how often it was rendered.
    class CountingChannel : public MixableChannel
    {
    public:
        // Goes up only in the stereo hook. The mono hook leaves it alone, so the count is the
        // number of stereo blocks processed.
        int rendered = 0;

    protected:
        // The block is left as it came, so with a constant input of 1 the mixed output is the
        // channel's gain itself, sample by sample.
        void processChannel (int, AudioBlockPair&) override { ++rendered; }
        void processChannelMono (int, float*) override {}
    };

    // Renders n samples of a constant through a channel in blocks of 512 and
    // mixes them into a block prefilled with `background`; returns the left side.
    template <typename Channel>
    std::vector<float> run (Channel& channel, int n, float input = 1.0f, float background = 0.0f,
                            std::vector<float>* rightOut = nullptr, float toneHz = 0.0f)
    {
        std::vector<float> out, l (512), r (512), bl (512), br (512);
        for (int done = 0; done < n; done += 512)
        {
            // The last block is shorter when n is no multiple of 512: 5000 samples give nine full
            // blocks and one of 392.
            const int k = std::min (512, n - done);
            for (int i = 0; i < 512; ++i)
                l[(size_t) i] = r[(size_t) i] = toneHz > 0.0f ? input * std::sin (0.0001424758f * toneHz * (float) (done + i)) : input;
            // The channel adds to the mix, so the background is written afresh for each block;
            // otherwise the previous block's sum would be counted again.
            std::fill (bl.begin(), bl.end(), background);
            std::fill (br.begin(), br.end(), background);
            AudioBlockPair in { l.data(), r.data() }, mix { bl.data(), br.data() };
            // render() takes the input and processStereo() adds the result to the mix, so they run
            // in this order for each block.
            channel.render (k, in);
            channel.processStereo (k, mix);
            out.insert (out.end(), bl.begin(), bl.begin() + k);
            if (rightOut != nullptr)
                rightOut->insert (rightOut->end(), br.begin(), br.begin() + k);
        }
        return out;
    }

    // A straight line in decibels, from 0 dB at sample 0 to -180 dB at sample 4409. Half-way, at
    // sample 2204, the gain is about -90 dB, or 0.00003, where a linear fade would still be at
    // 0.5.
    float fadeOutGain (int i) { return std::pow (10.0f, -180.0f * (float) i / 4409.0f / 20.0f); }
}

TEST (AmpChannels, FadeInIsLinearFadeOutFallsToMinus180AndAFadedChannelCostsNothing)
{
    CountingChannel c;
    c.setOn (true);
    const auto in = run (c, 5000);
    for (int i = 0; i < 4410; ++i)
        ASSERT_NEAR (in[(size_t) i], (float) i / 4409.0f, 1.0e-6f) << i;
    EXPECT_EQ (in[4999], 1.0f);

    c.setOn (false);
    // Exactly the length of the fade, so its last sample ends this run and the render count taken
    // next should no longer move.
    const auto out = run (c, 4410);
    for (int i = 0; i < 4410; ++i)
        ASSERT_NEAR (out[(size_t) i], fadeOutGain (i), 1.0e-5f) << i;

    const int rendered = c.rendered;
    // A background of 0.5 tells adding nothing apart from clearing or overwriting the mix, which a
    // background of 0 would not.
    const auto after = run (c, 2048, 1.0f, 0.5f);
    for (float v : after)
        ASSERT_EQ (v, 0.5f) << "adds nothing";
    EXPECT_EQ (c.rendered, rendered) << "not rendered either";
    EXPECT_FALSE (c.hasRenderedOutput());
    EXPECT_TRUE (c.isSilent());
}

TEST (AmpChannels, AFadeThatReversesPartWayStartsFromTheGainItReached)
{
    CountingChannel c;
    c.setOn (true);
    const auto rising = run (c, 1024);
    c.setOn (false);
    const auto falling = run (c, 512);
    // The rise got to 1023 / 4409 = 0.232. The first step down is 180 / 4409 = 0.041 dB, about
    // half a percent, so one percent plus one linear step covers it.
    EXPECT_NEAR (falling[0], rising.back(), 0.01f * rising.back() + 1.0f / 4409.0f) << "no jump to full level";
    EXPECT_LT (falling[511], falling[0]);

    c.setOn (true);
    const auto again = run (c, 512);
    EXPECT_NEAR (again[0], falling.back(), 1.0f / 4409.0f + 1.0e-6f) << "no drop to zero";
    EXPECT_GT (again[511], again[0]);

    // A reset ends a fade-out at once, but leaves a fade-in running.
    c.setOn (false);
    // 100 samples are far fewer than the 4410 of a full fade, so the reset arrives while the
    // channel is still audible.
    run (c, 100);
    c.reset();
    EXPECT_EQ (run (c, 512, 1.0f, 0.0f)[0], 0.0f);
    c.setOn (true);
    run (c, 100);
    c.reset();
    EXPECT_GT (run (c, 512).back(), 0.0f);
}

TEST (AmpChannels, PanLaw)
{
    struct Case
    {
        float pan, left, right;
    };
    Panning p;
    // Centre leaves both sides at 1; panning only lowers the far side, as at -50, where the right
    // becomes 1 - 50 / 100 = 0.5. Positions beyond 100 either way act as 100.
    for (const auto& c : { Case { 0.0f, 1.0f, 1.0f }, Case { -50.0f, 1.0f, 0.5f }, Case { 50.0f, 0.5f, 1.0f },
                           Case { 100.0f, 0.0f, 1.0f }, Case { -100.0f, 1.0f, 0.0f }, Case { 150.0f, 0.0f, 1.0f },
                           Case { -400.0f, 1.0f, 0.0f } })
    {
        p.setPan (c.pan);
        EXPECT_FLOAT_EQ (p.getLeftTarget(), c.left) << c.pan;
        EXPECT_FLOAT_EQ (p.getRightTarget(), c.right) << c.pan;
    }
    // The loop has just moved the balance from hard right to hard left, yet setting the rate
    // leaves no ramp pending.
    p.setPanSampleRate (48000.0);
    EXPECT_FALSE (p.isPanRamping());
}

TEST (AmpChannels, AMicrophonePannedHardRightLeavesItsLeftSideSilentAndUnmetered)
{
    KSMicCab mic (1, 0);
    mic.setOn (true);
    mic.setPan (100.0f);
    // This output is thrown away: it lets the fade-in and the balance ramp finish, because the
    // left side is compared with exact zero below.
    run (mic, 8192, 0.5f, 0.0f, nullptr, 220.0f);
    // Metering from here on, once the balance has reached its target.
    mic.AmpHistory::setEnabled (true);
    std::vector<float> right;
    const auto left = run (mic, 4096, 0.5f, 0.0f, &right, 220.0f);
    for (float v : left)
        ASSERT_EQ (v, 0.0f);
    // Shows that the microphone does produce sound, so the silent left side comes from the
    // balance.
    EXPECT_GT (*std::max_element (right.begin(), right.end()), 0.01f);
    EXPECT_EQ (mic.getLevelDb (AmpHistory::outputLeft), AmpHistory::idleDb);
    EXPECT_GT (mic.getLevelDb (AmpHistory::outputRight), AmpHistory::idleDb);
}

TEST (AmpChannels, InvertingTheDIRampsThroughZeroAndThenSubtracts)
{
    KSDI di;
    di.setOn (true);
    run (di, 5000);
    di.setInverted (true);
    EXPECT_TRUE (di.isInverted());
    const auto out = run (di, 5000, 1.0f, 0.25f);
    // The polarity moves from +1 to -1 in 4410 steps of 2 / 4410, and the first sample has already
    // taken one. Sample 2204 is step 2205, where the gain is 0 and only the background is left.
    EXPECT_NEAR (out[0], 0.25f + 1.0f - 2.0f / 4410.0f, 1.0e-5f);
    EXPECT_NEAR (out[2204], 0.25f, 1.0e-3f) << "through zero half-way";
    EXPECT_NEAR (out[4409], 0.25f - 1.0f, 1.0e-6f);
    EXPECT_EQ (out[4999], 0.25f - 1.0f);
}

TEST (AmpChannels, DIDelayInSamples)
{
    KSDI di;
    di.setOn (true);
    // The fade-in passes on silence, so the impulse below meets full gain and a delay line without
    // older signal.
    run (di, 5000, 0.0f);

    di.setDelayMs (5.0f);
    EXPECT_EQ (di.getDelaySamples(), 220) << "0.005 x 44100 = 220.5, truncated";
    std::vector<float> l (512, 0.0f), r (512, 0.0f), bl (512, 0.0f), br (512, 0.0f);
    l[0] = r[0] = 1.0f;
    AudioBlockPair in { l.data(), r.data() }, mix { bl.data(), br.data() };
    di.render (512, in);
    di.processStereo (512, mix);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (bl[(size_t) i], i == 220 ? 1.0f : 0.0f) << i;

    di.setDelayMs (0.01f);
    EXPECT_EQ (di.getDelaySamples(), 0) << "below one sample is no delay";
    di.setDelayMs (9.0f);
    EXPECT_EQ (di.getDelaySamples(), 220) << "the delay stops at 5 ms";

    // At 44100 a delay below one sample became 0, but the rate change turns a delay of 0 into 1.
    // The minimum therefore belongs to the rate change and not to setDelayMs().
    di.setDelayMs (0.0f);
    di.setSampleRate (48000.0f);
    EXPECT_EQ (di.getDelaySamples(), 1) << "a rate change keeps at least one sample";
    di.setDelayMs (5.0f);
    EXPECT_EQ (di.getDelaySamples(), 240);
    EXPECT_GE (di.getDelayCapacity(), 240);
}

TEST (AmpChannels, TheDIAllocatesNothingWhileItsDelayMoves)
{
    for (float rate : { 44100.0f, 48000.0f })
    {
        KSDI di;
        di.setSampleRate (rate);
        di.setOn (true);
        // Starts at 1 so that the check fails if the code on the audio thread never stores its
        // count.
        size_t calls = 1;
        // The buffers are allocated before the counter exists, so they do not add to the count.
        std::vector<float> l (512, 0.5f), r (512, 0.5f), bl (512), br (512);
        runOnAudioThread ([&] {
            AllocationCounter counter;
            for (int b = 0; b < 200; ++b)
            {
                // Steps through 0, 0.5 and so on up to 5 ms, then jumps back to 0, so both small
                // moves and the largest one are covered.
                di.setDelayMs ((float) (b % 11) * 0.5f);
                AudioBlockPair in { l.data(), r.data() }, mix { bl.data(), br.data() };
                di.render (512, in);
                di.processStereo (512, mix);
            }
            calls = counter.heapCalls();
        });
        EXPECT_EQ (calls, 0u) << rate;
    }
}

TEST (AmpChannels, MetersPublishEveryWindowNeverBelowMinus70AndKeepTheirWindowAcrossRates)
{
    KSDI di;
    di.setOn (true);
    EXPECT_EQ (di.getWindow(), 882);
    EXPECT_EQ (di.getLevelDb (AmpHistory::outputLeft), -70.0f);
    di.AmpHistory::setEnabled (true);
    // Updates come every 883 samples, so the fifth ends at sample 4415, just after the 4410-sample
    // fade-in, and shows the full 0.5.
    run (di, 5000, 0.5f);
    EXPECT_NEAR (di.getLevelDb (AmpHistory::outputLeft), 20.0f * std::log10 (0.5f), 1.0e-4f);
    run (di, 5000, 0.0f);
    EXPECT_EQ (di.getLevelDb (AmpHistory::outputLeft), -70.0f) << "silence shows the idle level";

    di.setSampleRate (48000.0f);
    EXPECT_EQ (di.getWindow(), 882) << "a channel's meter keeps its window";

    // Brings the meter back to a real level, so that the idle value after switching off comes from
    // the switch.
    run (di, 2000, 0.5f);
    di.AmpHistory::setEnabled (false);
    EXPECT_EQ (di.getLevelDb (AmpHistory::outputLeft), -70.0f);

    // One update per window + 1 samples.
    AmpHistory h;
    h.setEnabled (true);
    std::vector<float> x (883, 0.25f);
    h.updatePeaks (false, 882, x.data(), 0);
    EXPECT_EQ (h.getLevelDb (AmpHistory::outputLeft), -70.0f);
    h.updatePeaks (false, 1, x.data(), 0);
    EXPECT_NEAR (h.getLevelDb (AmpHistory::outputLeft), 20.0f * std::log10 (0.25f), 1.0e-4f);
}

TEST (AmpChannels, TheRoomAloneRendersItsTailThenSilence)
{
    const auto ir = KSAmpImpulseResponses::room();
    KSRoomEffect room (ir.data, ir.size);
    room.setOn (true);
    run (room, 5000, 0.0f);
    std::vector<float> l (512, 0.0f), r (512, 0.0f), bl (512, 0.0f), br (512, 0.0f);
    l[0] = r[0] = 1.0f;
    AudioBlockPair in { l.data(), r.data() }, mix { bl.data(), br.data() };
    room.render (512, in);
    room.processStereo (512, mix);
    float tail = 0.0f;
    // Block 20 starts 10752 samples after the impulse, about 0.24 s, inside the response. Block 49
    // starts at 25600, about 0.58 s, when it has run out.
    for (int b = 0; b < 50; ++b)
    {
        const auto out = run (room, 512, 0.0f);
        for (float v : out)
        {
            if (b == 20)
                tail = std::max (tail, std::abs (v));
            if (b == 49)
            {
                ASSERT_LT (std::abs (v), 1.0e-7f) << "silence after the 0.5 s response";
            }
        }
    }
    EXPECT_GT (tail, 1.0e-5f) << "the tail rings on";
}
