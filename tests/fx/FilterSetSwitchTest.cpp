/*
 * Checks the transitions that carry audio from one filter set to another: a switch with a lead-in,
 * the fade-out of one band and a fade-in. The filters are plain gains fed with ones, so an output
 * sample is the product of the gains in a set, weighted by the fade tables while the crossfade
 * runs. feed() starts a transition and sends it consecutive blocks. The transitions work through a
 * pointer to a KSCrossFade owned by the test, which also reads its position back. The last tests
 * cover views over filter lists, heap use and the live count.
 */
#include "fx/FilterSetSwitch.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    // A filter that scales, so every output sample can be computed by hand.
    struct GainFilter : RBJFilter
    {
        explicit GainFilter (float g) : gain (g) {}
        // Scales both channels in place, so ch must hold two valid pointers.
        void process (int n, float* const* ch) override
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ch[c][i] *= gain;
        }
        // Left empty: a transition that sent its audio this way would miss the expected gains.
        void processChannel (int, const float*, float*, int) override {}
        void processMono (int n, float* d) override
        {
            for (int i = 0; i < n; ++i)
                d[i] *= gain;
        }
        void magnitudes (const std::vector<float>&, std::vector<float>&) override {}
        float magnitudeDb (float) override { return 0.0f; }
        // Processing leaves the gain as it is, so there is no state to clear.
        void reset() override {}
        float gain;
    };

    // Returns the base type so the result fits a FilterList or a transition's constructor
    // directly.
    std::shared_ptr<RBJFilter> gainOf (float g) { return std::make_shared<GainFilter> (g); }

    // Feeds blocks of ones to a transition, stereo or mono; returns the left
    // output and the samples fed until the transition ended (-1 if it did not).
    struct Fed
    {
        std::vector<float> left, right;
        // Counted in whole blocks, since feed() asks for the end only after each block.
        int endedAfter = -1;
    };

    // blockSize must be above 0 or the loop would not advance. Feeding goes on after the
    // transition has ended, so the tail of the output shows the settled filters.
    Fed feed (FilterTransition& t, int total, int blockSize, bool stereo = true)
    {
        Fed run;
        run.left.assign ((size_t) total, 1.0f);
        run.right.assign ((size_t) total, 1.0f);
        t.start();
        for (int done = 0; done < total; done += blockSize)
        {
            // The last block may be shorter: 7000 samples in blocks of 512 end with one of 344.
            const int n = std::min (blockSize, total - done);
            // The pointers are already moved on by done, so the block below starts at offset 0.
            float* ch[2] = { run.left.data() + done, run.right.data() + done };
            if (stereo)
                t.processStereo (n, KSChannelBlock { ch, 2, 0, n });
            else
                t.processMono (n, ch[0]);
            if (run.endedAfter < 0 && t.hasEnded())
                run.endedAfter = done + n;
        }
        return run;
    }

    // Gives a linear fade of 0.1 s, 4410 steps at 44100 Hz. Transitions keep the address of the
    // caller's copy, so that copy must outlive them.
    KSCrossFade crossFadeAt (float rate)
    {
        KSCrossFade c (0.1f, KSFade::linear);
        c.setSampleRate (rate);
        return c;
    }
}

TEST (FilterSetSwitch, LeadInThenCrossFadeInBlocksOf1000)
{
    auto fade = crossFadeAt (44100.0f);
    FilterSetSwitch s (&fade, gainOf (0.5f), gainOf (2.0f));
    const auto run = feed (s, 3000, 1000);

    // Blocks 1 and 2 play only the outgoing set; block 3 plays 205 more
    // samples of it, then crossfades from the first step of the fade.
    for (int i = 0; i < 2205; ++i)
        ASSERT_FLOAT_EQ (run.left[(size_t) i], 0.5f) << i;
    // The incoming set is weighted by fadeIn and the outgoing one by fadeOut, both at step 0.
    EXPECT_FLOAT_EQ (run.left[2205], fade.fadeIn[0] * 2.0f + fade.fadeOut[0] * 0.5f);
    // Sample 2999 is 2999 - 2205 = 794 steps into the fade; position then names the next step,
    // 795.
    EXPECT_FLOAT_EQ (run.left[2999], fade.fadeIn[794] * 2.0f + fade.fadeOut[794] * 0.5f);
    // -1 marks a lead-in that is over.
    EXPECT_EQ (s.leadInPosition, -1);
    EXPECT_EQ (fade.position, 795);
}

TEST (FilterSetSwitch, ABlockOfExactlyTheRemainingLeadInCrossfadesNothing)
{
    auto fade = crossFadeAt (44100.0f);
    FilterSetSwitch s (&fade, gainOf (0.5f), gainOf (2.0f));
    std::vector<float> l (2205, 1.0f), r (2205, 1.0f);
    float* ch[2] = { l.data(), r.data() };
    s.processStereo (2000, KSChannelBlock { ch, 2, 0, 2000 });
    EXPECT_EQ (s.leadInPosition, 2000);
    // Here the pointers stay at the start of the buffers and the block carries the offset 2000
    // instead.
    s.processStereo (205, KSChannelBlock { ch, 2, 2000, 205 });
    EXPECT_EQ (s.leadInPosition, -1);
    // 2000 + 205 uses up the lead-in of 2205 exactly, so no fade step may be consumed yet.
    EXPECT_EQ (fade.position, 0);
    for (float x : l)
        ASSERT_FLOAT_EQ (x, 0.5f);

    float one[2] = { 1.0f, 1.0f };
    float* next[2] = { &one[0], &one[1] };
    s.processStereo (1, KSChannelBlock { next, 2, 0, 1 });
    // The very next sample takes step 0; a miscounted lead-in would show up here as another step
    // or as one more outgoing sample.
    EXPECT_FLOAT_EQ (one[0], fade.fadeIn[0] * 2.0f + fade.fadeOut[0] * 0.5f);
}

TEST (FilterSetSwitch, LengthsAtEveryRateAndBlockSize)
{
    struct Kind
    {
        const char* name;
        // In samples, and the same 2205 at both rates, whereas the fade grows with the rate.
        int leadIn;
        std::function<std::unique_ptr<FilterTransition> (KSCrossFade*)> make;
        float endValue;
    };
    auto setSwitch = [] (KSCrossFade* c) { return std::make_unique<FilterSetSwitch> (c, gainOf (0.5f), gainOf (2.0f)); };
    auto bandFadeOut = [] (KSCrossFade* c) {
        // Band 1, the gain of 3, fades out; what remains is 0.5 * 0.25 = 0.125.
        return std::make_unique<FilterBandFadeOut> (c, FilterList { gainOf (0.5f), gainOf (3.0f), gainOf (0.25f) }, 1);
    };
    auto fadeIn = [] (KSCrossFade* c) { return std::make_unique<FilterFadeIn> (c, FilterList { gainOf (0.5f), gainOf (3.0f) }); };
    auto fadeInOne = [] (KSCrossFade* c) { return std::make_unique<FilterFadeIn> (c, gainOf (4.0f)); };
    const Kind kinds[] = {
        { "set switch", 2205, setSwitch, 2.0f },
        { "band fade-out", 0, bandFadeOut, 0.125f },
        { "fade-in", 0, fadeIn, 1.5f },
        { "fade-in of one filter", 0, fadeInOne, 4.0f },
    };
    for (float rate : { 44100.0f, 48000.0f })
        for (int blockSize : { 1, 205, 512, 1000 })
            for (bool stereo : { true, false })
                for (const auto& kind : kinds)
                {
                    SCOPED_TRACE (testing::Message() << kind.name << " at " << rate << ", blocks of " << blockSize
                                                     << (stereo ? " stereo" : " mono"));
                    auto fade = crossFadeAt (rate);
                    // Moves the fade off its first step, so the expected length holds only if the
                    // transition rewinds it.
                    fade.position = -1;
                    auto t = kind.make (&fade);
                    const int length = kind.leadIn + (int) (0.1f * rate);
                    const auto run = feed (*t, 9000, blockSize, stereo);
                    // The end rounds up to a whole block: a set switch at 44100 Hz takes 2205 +
                    // 4410 = 6615 samples, which in blocks of 512 is seen after 13 blocks, at
                    // 6656.
                    EXPECT_EQ (run.endedAfter, (length + blockSize - 1) / blockSize * blockSize);
                    // Index length is the first sample past the fade, so the final gain must
                    // already stand there alone.
                    EXPECT_FLOAT_EQ (run.left[(size_t) length], kind.endValue);
                    EXPECT_FLOAT_EQ (run.left.back(), kind.endValue);
                    if (stereo)
                    {
                        // Compared for stereo only: a mono run leaves the right buffer at ones.
                        EXPECT_EQ (run.left, run.right);
                    }
                }
}

TEST (FilterSetSwitch, EmptyListsPlayTheDrySignal)
{
    auto fade = crossFadeAt (44100.0f);
    FilterList none, some { gainOf (0.5f) };
    FilterSetSwitch off (&fade, some, none);
    // 7000 samples outlast the 6615 of lead-in and fade, so the last one is the dry signal, and
    // the fade is free for the next transition.
    const auto a = feed (off, 7000, 512);
    EXPECT_FLOAT_EQ (a.left.front(), 0.5f);
    EXPECT_FLOAT_EQ (a.left.back(), 1.0f);

    FilterFadeIn in (&fade, none);
    const auto b = feed (in, 5000, 512);
    for (float x : b.left)
        ASSERT_NEAR (x, 1.0f, 1.0e-6f) << "the two halves of the crossfade add up";
}

TEST (FilterSetSwitch, AViewRunsFiltersAddedToItsListLater)
{
    FilterList list;
    // The view refers to the list instead of copying it, so the list has to outlive the view.
    auto view = makeSwitchableFilters (list);
    list.push_back (gainOf (3.0f));
    float l = 1.0f, r = 1.0f;
    float* ch[2] = { &l, &r };
    view->process (1, ch);
    EXPECT_FLOAT_EQ (l, 3.0f);

    // A view over a slot follows the slot to another list.
    FilterList other { gainOf (0.5f), gainOf (0.5f) };
    const FilterList* slot = &list;
    // Takes the address of the pointer, so the view looks up the current list when it processes.
    auto slotView = makeSwitchableFilters (&slot);
    slot = &other;
    slotView->processMono (1, &l);
    // l still holds 3 from the first view: 3 * 0.5 * 0.5 = 0.75.
    EXPECT_FLOAT_EQ (l, 0.75f);
}

TEST (FilterSetSwitch, LongBlocksNeitherAllocateNorChangeTheResult)
{
    // 1000-sample blocks go through the 512-sample scratch in pieces.
    auto fadeA = crossFadeAt (44100.0f), fadeB = crossFadeAt (44100.0f);
    // Each switch has its own fade because a run moves the fade's position.
    FilterSetSwitch a (&fadeA, gainOf (0.5f), gainOf (2.0f)), b (&fadeB, gainOf (0.5f), gainOf (2.0f));
    Fed whole, pieces;
    size_t calls = 1;
    runOnAudioThread ([&] {
        std::vector<float> l (7000, 1.0f), r (7000, 1.0f);
        // Created after the two vectors, and read before the copy into whole, so only the
        // processing is counted.
        AllocationCounter counter;
        for (int done = 0; done < 7000; done += 1000)
        {
            float* ch[2] = { l.data() + done, r.data() + done };
            a.processStereo (1000, KSChannelBlock { ch, 2, 0, 1000 });
        }
        calls = counter.heapCalls();
        whole.left = l;
    });
    EXPECT_EQ (calls, 0u);
    // Blocks of 250 fit the scratch in one piece, which makes this the reference for the split
    // run.
    pieces = feed (b, 7000, 250);
    EXPECT_EQ (whole.left, pieces.left);
}

TEST (FilterSetSwitch, LiveCountFollowsConstructionAndDestruction)
{
    // The count covers all live transitions, so the test compares with the value found at the
    // start instead of with 0.
    const int before = FilterTransition::liveCount();
    {
        auto fade = crossFadeAt (44100.0f);
        FilterFadeIn a (&fade, gainOf (1.0f));
        FilterSetSwitch b (&fade, gainOf (1.0f), gainOf (1.0f));
        EXPECT_EQ (FilterTransition::liveCount(), before + 2);
    }
    EXPECT_EQ (FilterTransition::liveCount(), before);
}
