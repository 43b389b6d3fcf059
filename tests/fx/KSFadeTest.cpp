/*
 * Checks one-shot gain fades that run from precomputed tables: a cross-fade, a fade-out and a
 * fade-in. Duration times sample rate gives the table length, and a rate change rebuilds the
 * tables. A call to start() arms a fade, the process calls then move position through the table,
 * and the call that reaches the end sets it to -1. The tests read these fields directly and feed
 * constant signals, so the output shows the gains themselves.
 */
#include "fx/KSFade.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST (KSFade, TablesFollowTheRate)
{
    // The tables exist right after construction, at 44100 Hz until a rate is set: 0.1 s gives 4410
    // entries, and 4800 at 48000 Hz.
    KSCrossFade x (0.1f, KSFade::exponential);
    EXPECT_EQ (x.length, 4410);
    EXPECT_EQ ((int) x.fadeIn.size(), 4410);
    x.setSampleRate (48000.0f);
    EXPECT_EQ (x.length, 4800);
    EXPECT_EQ ((int) x.fadeOut.size(), 4800);

    KSFadeOut out (0.1f);
    EXPECT_EQ (out.fadeOut.front(), 1.0f);
    // This curve only comes near zero, so its end needs a tolerance while its start is exactly 1.
    EXPECT_NEAR (out.fadeOut.back(), 1.0e-9f, 1.0e-10f);

    KSFadeIn in (1.0f);
    // At 3 Hz one second is three entries, spaced by 1 / (3 - 1). 0.5 is exact in a float, so
    // whole tables compare without a tolerance.
    in.setSampleRate (3.0f);
    ASSERT_EQ (in.length, 3);
    EXPECT_EQ (in.fadeIn, (std::vector<float> { 0.0f, 0.5f, 1.0f }));

    KSCrossFade linear (1.0f, KSFade::linear);
    linear.setSampleRate (3.0f);
    EXPECT_EQ (linear.fadeOut, (std::vector<float> { 1.0f, 0.5f, 0.0f }));
}

TEST (KSFade, TooShortThrowsAndOwnersCanRefuseIt)
{
    try
    {
        // 0.00002 s at 44100 Hz is about 0.88 of a sample, less than the 2 entries a table needs.
        KSCrossFade tiny (0.00002f, KSFade::exponential);
        FAIL() << "no exception";
    }
    catch (const std::range_error& e)
    {
        EXPECT_STREQ (e.what(), "crossFade, the time is too small!");
    }
    EXPECT_THROW (KSFadeOut (0.00002f), std::range_error);

    // Where an owner prepares, a rate that leaves fewer than 2 samples is
    // refused and the fade keeps working at its old rate.
    KSFadeIn fade (0.001f);
    // 0.001 s at 1000 Hz is a single sample. At 44100 Hz it is 44.1, cut to 44.
    EXPECT_FALSE (fade.prepareSampleRate (1000.0f));
    EXPECT_EQ (fade.sampleRate, 44100.0f);
    EXPECT_EQ (fade.length, 44);
    EXPECT_EQ ((int) fade.fadeIn.size(), 44);
    EXPECT_TRUE (fade.prepareSampleRate (48000.0f));
    EXPECT_EQ (fade.length, 48);
}

TEST (KSFade, CrossFadeContinuesAcrossBlocksOfAnySize)
{
    // 441 and 4410 end the fade on a block edge, 512 and 1000 end it inside a block, 5000 holds it
    // whole and 1 needs 4410 calls.
    for (int blockSize : { 512, 441, 1000, 4410, 5000, 1 })
    {
        SCOPED_TRACE (blockSize);
        KSCrossFade fade (0.1f, KSFade::exponential);
        fade.start();
        int mixed = 0, blocks = 0;
        std::vector<float> incoming ((size_t) blockSize), outgoing ((size_t) blockSize);
        while (fade.isRunning())
        {
            // The mix overwrites the outgoing buffer, so the inputs are refilled on each pass.
            // With 1 coming in and 0 going out, the sum is the fade-in gain alone.
            std::fill (incoming.begin(), incoming.end(), 1.0f);
            std::fill (outgoing.begin(), outgoing.end(), 0.0f);
            const int before = fade.position;
            fade.processMono (blockSize, incoming.data(), outgoing.data());
            // Counts the samples of this block that the table still covers. At size 512, eight
            // blocks reach 4096 and the ninth gets 4410 - 4096 = 314.
            const int c = std::min (blockSize, 4410 - before);
            mixed += c;
            ++blocks;
            // The mix equals the fade-in table where it runs, the incoming signal after it.
            EXPECT_EQ (outgoing[0], fade.fadeIn[(size_t) before]);
            // A block that the table fills completely has no sample at index c.
            if (c < blockSize)
            {
                EXPECT_EQ (outgoing[(size_t) c], 1.0f);
            }
            if (blockSize == 512 && blocks == 8)
            {
                EXPECT_EQ (fade.position, 4096);
            }
            if (blockSize == 512 && blocks == 9)
            {
                EXPECT_EQ (c, 314);
            }
        }
        EXPECT_EQ (mixed, 4410);
        EXPECT_EQ (fade.position, -1);
    }
}

TEST (KSFade, FadeOutSilencesTheRestOfItsLastBlockAndFadeInLeavesIt)
{
    KSFadeOut out (0.01f); // 441 samples
    KSFadeIn in (0.01f);
    out.start();
    in.start();
    std::vector<float> a (512, 1.0f), b (512, 1.0f), c (512, 1.0f), d (512, 1.0f);
    float* outBlock[2] = { a.data(), b.data() };
    float* inBlock[2] = { c.data(), d.data() };
    out.process ({ outBlock, 2, 0, 512 });
    in.process ({ inBlock, 2, 0, 512 });

    EXPECT_EQ (out.position, -1);
    EXPECT_EQ (a[0], 1.0f);
    // Index 440 is the last table entry, still slightly above zero. What follows it must be
    // exactly 0.
    EXPECT_EQ (a[440], out.fadeOut[440]);
    for (int i = 441; i < 512; ++i)
        ASSERT_EQ (a[(size_t) i] + b[(size_t) i], 0.0f) << i;

    EXPECT_EQ (in.position, -1);
    EXPECT_EQ (c[0], 0.0f);
    EXPECT_EQ (d[441], 1.0f);
    EXPECT_EQ (c[511], 1.0f);
}

TEST (KSFade, RateChangeDuringAFadeEndsAtItsTargetInsideTheBlock)
{
    // A fade at 48 kHz stands at 4500 when the rate drops to 44.1 kHz, whose
    // table has only 4410 entries. It must still end at its target and never
    // write past the block.
    constexpr int block = 512, guard = 16;
    KSCrossFade fade (0.1f, KSFade::exponential);
    fade.setSampleRate (48000.0f);
    fade.position = 4500;
    fade.setSampleRate (44100.0f);
    ASSERT_GE (fade.position, 0);
    ASSERT_LT (fade.position, fade.length);

    std::vector<float> incoming (block + guard), outgoing (block + guard);
    int blocks = 0;
    // The body has to run once before isRunning() says anything about the new table. A full table
    // of 4410 takes nine blocks, so ten passes are enough.
    do
    {
        std::fill (incoming.begin(), incoming.end(), 1.0f);
        std::fill (outgoing.begin(), outgoing.end(), 0.0f);
        for (int g = 0; g < guard; ++g)
            incoming[(size_t) (block + g)] = outgoing[(size_t) (block + g)] = 99.0f;
        fade.processMono (block, incoming.data(), outgoing.data());
        for (int g = 0; g < guard; ++g)
            ASSERT_EQ (outgoing[(size_t) (block + g)], 99.0f);
    } while (fade.isRunning() && ++blocks < 10);

    EXPECT_EQ (fade.position, -1);
    EXPECT_EQ (outgoing[block - 1], 1.0f) << "the incoming signal, fully faded in";

    // The same with a fade-out over a stereo block.
    KSFadeOut out (0.1f);
    out.setSampleRate (48000.0f);
    // Position 4700 lies beyond the new table of 4410. A single block must finish the fade, so the
    // rate change may leave at most 512 entries to play.
    out.position = 4700;
    out.setSampleRate (44100.0f);
    std::vector<float> l (block + guard, 1.0f), r (block + guard, 1.0f);
    float* ch[2] = { l.data(), r.data() };
    out.process ({ ch, 2, 0, block });
    EXPECT_EQ (out.position, -1);
    EXPECT_EQ (l[block - 1], 0.0f);
    EXPECT_EQ (r[block + 3], 1.0f);
}

TEST (KSFade, BuffersMixFromAnOffset)
{
    KSCrossFade fade (1.0f, KSFade::linear);
    fade.setSampleRate (4.0f); // tables of 4: in 0, 1/3, 2/3, 1
    fade.start();
    std::vector<float> inL (8, 1.0f), inR (8, 1.0f), outL (8, 0.0f), outR (8, 0.0f);
    float* in[2] = { inL.data(), inR.data() };
    float* out[2] = { outL.data(), outR.data() };
    // The last argument is the first frame mixed. The table covers frames 2 to 5, so frame 3 gets
    // its second entry, 1/3, and frames 6 and 7 take the incoming signal unscaled.
    fade.processBuffers ({ in, 2, 0, 8 }, { out, 2, 0, 8 }, 2);
    EXPECT_EQ (outL[0], 0.0f);
    EXPECT_EQ (outL[1], 0.0f);
    EXPECT_FLOAT_EQ (outL[3], 1.0f / 3.0f);
    EXPECT_EQ (outR[6], 1.0f);
    EXPECT_EQ (outR[7], 1.0f);
    EXPECT_EQ (fade.position, -1);
}
