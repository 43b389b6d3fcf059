#include "fx/MITFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    double param (const MITFilter& f, int id)
    {
        const auto* d = f.getDesign();
        return d->getParams()[d->indexOfParam (id)];
    }

    // Peak of a sine at frequency f through the filter, measured after the filter settled.
    float sinePeak (RBJFilter& filter, float rate, float f, int settle, int measure)
    {
        std::vector<float> l ((size_t) (settle + measure)), r ((size_t) (settle + measure));
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = (float) std::sin (2.0 * 3.141592653589793 * f * (double) i / rate);
        float* ch[2] = { l.data(), r.data() };
        filter.process ((int) l.size(), ch);
        float peak = 0.0f;
        for (size_t i = (size_t) settle; i < l.size(); ++i)
            peak = std::max (peak, std::abs (l[i]));
        return peak;
    }
}

TEST (MITFilter, CutDesignsCapAndFloorTheCutoff)
{
    struct Case
    {
        bool highPass;
        float rate, frequency;
        int order;
        float q;
        double expectedCutoff;
    };
    const Case cases[] = {
        { true, 44100.0f, 30000.0f, 2, 1.0f, 21950.0 },
        { true, 48000.0f, 30000.0f, 4, 1.0f, 23900.0 },
        { true, 44100.0f, 1000.0f, 6, 0.7f, 1000.0 },
        { false, 44100.0f, 20.0f, 4, 1.0f, 50.0 },
        { false, 44100.0f, 30000.0f, 3, 1.0f, 30000.0 }, // a low-pass has no upper limit
        { false, 48000.0f, 2500.0f, 1, 2.0f, 2500.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << c.rate << " " << c.frequency);
        HighPassFilter hp;
        LowPassFilter lp;
        LHPassFilter& f = c.highPass ? static_cast<LHPassFilter&> (hp) : static_cast<LHPassFilter&> (lp);
        f.design (c.rate, c.frequency, c.order, c.q);
        EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), c.expectedCutoff);
        EXPECT_DOUBLE_EQ (param (f, Dsp::idSampleRate), c.rate);
        EXPECT_DOUBLE_EQ (param (f, Dsp::idOrder), c.order);
        EXPECT_DOUBLE_EQ (param (f, Dsp::idQ), c.q);
    }
}

TEST (MITFilter, SettersChangeOneValueAndGlide)
{
    LowPassFilter f;
    f.design (44100.0f, 20.0f, 2, 1.0f); // floored to 50 Hz by design ...
    f.setFrequency (30.0f);             // ... but not by setFrequency
    EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), 30.0);
    f.setQ (2.0f);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idQ), 2.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), 30.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idOrder), 2.0);

    // The first design takes effect at once, a later change glides over
    // 2048 samples: right after moving the cutoff from 500 Hz to 10 kHz a
    // 5 kHz sine is still held down (a jump would pass it at once), 4096
    // samples later it passes.
    LowPassFilter glide;
    glide.design (44100.0f, 500.0f, 4, 1.0f);
    EXPECT_LT (sinePeak (glide, 44100.0f, 5000.0f, 2000, 200), 0.01f);
    glide.setFrequency (10000.0f);
    EXPECT_LT (sinePeak (glide, 44100.0f, 5000.0f, 0, 64), 0.3f);
    EXPECT_GT (sinePeak (glide, 44100.0f, 5000.0f, 4096, 400), 0.9f);
}

TEST (MITFilter, BandPassFollowsItsEdges)
{
    BandPassFilter f;
    f.setup (44100.0f, 4, 1000.0f, 2000.0f);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), 1500.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idBandwidthHz), 1000.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idOrder), 4.0);

    f.setUpperEdge (3000.0f);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), 2000.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idBandwidthHz), 2000.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idSampleRate), 44100.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idOrder), 4.0);

    // Moves that change nothing: an upper edge not above the lower one, the
    // same upper edge, a lower edge 0.0005 Hz away.
    for (float upper : { 1000.0f, 500.0f, 3000.0f })
    {
        f.setUpperEdge (upper);
        EXPECT_FLOAT_EQ (f.upperEdge, 3000.0f) << upper;
    }
    f.setLowerEdge (1000.0005f);
    EXPECT_FLOAT_EQ (f.lowerEdge, 1000.0f);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), 2000.0);

    f.setLowerEdge (1200.0f);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idFrequency), 2100.0);
    EXPECT_DOUBLE_EQ (param (f, Dsp::idBandwidthHz), 1800.0);

    // Audible: the pass band passes, an octave and more away is held down.
    BandPassFilter pass;
    pass.setup (44100.0f, 4, 1000.0f, 2000.0f);
    EXPECT_GT (sinePeak (pass, 44100.0f, 1400.0f, 4000, 400), 0.8f);
    EXPECT_LT (sinePeak (pass, 44100.0f, 150.0f, 8000, 800), 0.05f);
}

TEST (MITFilter, MagnitudesNeverBelowTheFloor)
{
    HighPassFilter hp;
    hp.design (44100.0f, 10000.0f, 6, 1.0f);
    BandPassFilter bp;
    bp.setup (44100.0f, 6, 5000.0f, 5100.0f);
    std::vector<float> angles { 0.0f, 1.0e-7f, 1.0e-4f, 0.01f, 0.5f, 1.0f, 2.0f, 3.14159f };
    for (MITFilter* f : { static_cast<MITFilter*> (&hp), static_cast<MITFilter*> (&bp) })
    {
        std::vector<float> db;
        f->magnitudes (angles, db);
        ASSERT_EQ (db.size(), angles.size());
        for (size_t i = 0; i < db.size(); ++i)
        {
            EXPECT_GE (db[i], -100.0f) << angles[i];
            EXPECT_FLOAT_EQ (db[i], f->magnitudeDb (angles[i]));
        }
    }
    // Zero response at DC: exactly the floor.
    EXPECT_FLOAT_EQ (hp.magnitudeDb (0.0f), -100.0f);
    // In the pass band the curve sits near 0 dB.
    EXPECT_NEAR (hp.magnitudeDb (2.5f), 0.0f, 1.0f);
}
