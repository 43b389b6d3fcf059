#include "fx/StereoCascade.h"
#include "fx/BiquadFilter.h"
#include "fx/MITFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
    // A set of filters of every kind the EQ holds, built twice alike.
    std::vector<std::shared_ptr<RBJFilter>> makeSet (float rate)
    {
        std::vector<std::shared_ptr<RBJFilter>> set;
        auto biquad = [&] (int kind, float f, float q, float gain) {
            auto b = std::make_shared<BiquadFilter>();
            b->design (kind, rate, f, q, gain);
            set.push_back (b);
        };
        auto high = std::make_shared<HighPassFilter>();
        high->design (rate, 80.0f, 6, 0.7f);
        set.push_back (high);
        biquad (BiquadFilter::lowShelf, 200.0f, 0.7f, 3.0f);
        biquad (BiquadFilter::peak, 500.0f, 1.5f, -4.0f);
        auto odd = std::make_shared<LowPassFilter>();
        odd->design (rate, 9000.0f, 3, 2.0f); // a single real pole last
        set.push_back (odd);
        biquad (BiquadFilter::peak, 1200.0f, 2.0f, 3.0f);
        set.push_back (std::make_shared<BandPassFilter>()); // never set up: no stages, its offset still flips
        biquad (BiquadFilter::highShelf, 6000.0f, 0.7f, 2.0f);
        auto band = std::make_shared<BandPassFilter>();
        band->setup (rate, 5, 700.0f, 5000.0f);
        set.push_back (band);
        auto first = std::make_shared<HighPassFilter>();
        first->design (rate, 30.0f, 1, 1.0f);
        set.push_back (first);
        biquad (BiquadFilter::peak, 14000.0f, 0.3f, -6.0f);
        for (int kind : { BiquadFilter::lowShelf, BiquadFilter::peak, BiquadFilter::peak, BiquadFilter::highShelf })
        {
            auto b = std::make_shared<BiquadFilterII>();
            b->design (kind, rate, 300.0f * (float) (set.size()), 1.2f, kind == BiquadFilter::peak ? -5.0f : 4.0f);
            set.push_back (b);
        }
        return set;
    }
}

TEST (StereoCascade, RunsAFilterSetAsTheFiltersDoOneByOne)
{
    // Blocks of many lengths (shorter than the cascade's pipe too), with a
    // glide started on two filters along the way: a gliding filter runs on
    // its own between cascade runs, and hands its state on either way. The
    // two-lane kernel gives the filters' result bit for bit; the AVX kernel
    // keeps double precision between filters, so it differs by the float
    // rounding the filters do between them (far below -100 dB).
    const int lengths[] = { 512, 1, 3, 17, 40, 512, 1000, 7, 512, 2, 512, 333, 4, 5, 6 };
    for (bool wide : { true, false })
    {
        SCOPED_TRACE (wide ? "AVX kernel" : "two-lane kernel");
        const float tolerance = wide ? 2.0e-6f : 0.0f;
        float worst = 0.0f;
        auto ours = makeSet (48000.0f), reference = makeSet (48000.0f);
        StereoCascade cascade;
        cascade.wideVectors = wide;
        std::mt19937 random (11);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        for (size_t b = 0; b < std::size (lengths); ++b)
        {
            if (b == 4 || b == 9)
                for (auto* set : { &ours, &reference })
                {
                    static_cast<LHPassFilter&> (*(*set)[0]).setFrequency (b == 4 ? 120.0f : 60.0f);
                    static_cast<BandPassFilter&> (*(*set)[7]).setEdges (900.0f, 4000.0f);
                }
            const int n = lengths[b];
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = noise (random);
                r[(size_t) i] = i % 50 == 0 ? 0.0f : noise (random); // channels differ
            }
            auto l2 = l, r2 = r;
            float* ch[2] = { l.data(), r.data() };
            float* ref[2] = { l2.data(), r2.data() };
            cascade.runInSeries (ours, n, ch);
            for (auto& f : reference)
                f->process (n, ref);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_LE (std::abs (l[(size_t) i] - l2[(size_t) i]), tolerance) << "block " << b << " sample " << i;
                ASSERT_LE (std::abs (r[(size_t) i] - r2[(size_t) i]), tolerance) << "block " << b << " sample " << i;
                worst = std::max (
                    { worst, std::abs (l[(size_t) i] - l2[(size_t) i]), std::abs (r[(size_t) i] - r2[(size_t) i]) });
            }
            EXPECT_TRUE (cascade.empty());
        }
        if (wide)
        {
            EXPECT_GT (worst, 0.0f) << "not the two-lane kernel";
        }
    }
}

TEST (StereoCascade, AFullCascadeRunsTheRestOnItsOwn)
{
    // 70 sixth-order band-passes: more sections than the cascade holds.
    std::vector<std::shared_ptr<RBJFilter>> ours, reference;
    for (int i = 0; i < 70; ++i)
        for (auto* set : { &ours, &reference })
        {
            auto f = std::make_shared<BandPassFilter>();
            f->setup (44100.0f, 6, 100.0f, 15000.0f);
            set->push_back (f);
        }
    StereoCascade cascade;
    std::vector<float> l (512), r (512);
    for (int i = 0; i < 512; ++i)
        l[(size_t) i] = r[(size_t) i] = (i % 64) < 32 ? 0.5f : -0.5f;
    auto l2 = l, r2 = r;
    float* ch[2] = { l.data(), r.data() };
    float* ref[2] = { l2.data(), r2.data() };
    cascade.runInSeries (ours, 512, ch);
    for (auto& f : reference)
        f->process (512, ref);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_NEAR (l[(size_t) i], l2[(size_t) i], 2.0e-6f) << i;
        ASSERT_NEAR (r[(size_t) i], r2[(size_t) i], 2.0e-6f) << i;
    }
}
