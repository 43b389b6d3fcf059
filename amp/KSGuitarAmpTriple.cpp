/*
 * Models a three-channel guitar amp whose sound is written as tables and turned into processors on
 * construction. A ModeSpec holds one mode's filters, gain curves, compressor bands and knob laws;
 * ModeStages builds the stages from it and binds each law to a knob, so that later a knob value is
 * all that has to be set. A channel keeps its modes behind a selector with a master level after
 * it, and the amp keeps the channels behind another selector. Parameter codes enter through
 * setParameter, which finds the channel and then the setting; knob values go to every mode of that
 * channel.
 */
#include "amp/KSGuitarAmpTriple.h"

#include "base/AmpVocabulary.h"

#include <algorithm>
#include <cmath>

namespace GAMP_MESATRIPLE
{
    constexpr float buildRate = 44100.0f;

    // A knob law as three points {x0: y0, xm: ym, x1: y1}; xm is the knee.
    struct Law
    {
        float x0, y0, xm, ym, x1, y1;
        // Points are passed from the top knob position down, the same order ChannelModule uses for
        // its master curve.
        ControlCurve make() const { return ControlCurve::makeCurve ({ x1, xm, x0 }, { y1, ym, y0 }); }
    };

    // Channel 1 registers its Gain laws around 2.5, channels 2 and 3 around 1.5; tone knobs around 5.
    constexpr Law gain1 (float a, float b, float c) { return { 0, a, 2.5f, b, 10, c }; }
    // For example, gain23 (1800, 1800, 1300) gives 1800 at knob 0 and at 1.5, and 1300 at 10.
    constexpr Law gain23 (float a, float b, float c) { return { 0, a, 1.5f, b, 10, c }; }
    constexpr Law tone (float a, float b, float c) { return { 0, a, 5, b, 10, c }; }
    // The knee lies on the low end, so the curve has one span, from 0 at knob 0 to top at knob 10.
    constexpr Law rising (float top) { return { 0, 0, 0, 0, 10, top }; }
    constexpr Law flat (float v) { return { 0, v, 5, v, 10, v }; }
    // The bass path's Gain law: -36 dB at 0 rising to -18 dB at 10, knee at the top.
    constexpr Law bassPathGain { 0, -36, 10, -18, 10, -18 };

    // The type decides how gainOrOrder is read: a gain for shelves and peaks, an order cut to an
    // integer for low and high passes. { lp, 3800, 1, 2 } is a low pass at 3800 Hz with q 1 and
    // order 2.
    struct FilterSpec
    {
        int type;
        float frequency, q, gainOrOrder;
    };

    // Selects the compressor class TripleGainStage creates, and so which BandSpec settings reach
    // it: hk takes the threshold alone, hkSmooth ignores kneeFactor and cmSmooth ignores
    // lowPassOn.
    enum ModelKind
    {
        hk,
        hkSmooth,
        cmSmooth
    };

    struct BandSpec
    {
        float lowHz, highHz;
        int kind;
        float thresholdDb, kneeFactor, attackMs, releaseMs;
        bool lowPassOn;
        float lowPassHz, inDb, outDb;
    };

    // Used as an index into the knob array in bindLaws, so both must keep the same order.
    enum KnobId
    {
        kGain,
        kBass,
        kMiddle,
        kTreble,
        kPresence
    };

    // The filter targets reach the pre-EQ only; post-EQ filters keep the values of their table.
    enum TargetKind
    {
        filterFrequency,
        filterGain,
        filterQ,
        bandIn,
        bandOut,
        bandLowPass,
        bassPathOut
    };

    struct LawSpec
    {
        // bassPathOut has a single destination, so its number is written as 0 and not read.
        int knob, target, number; // number: filter or band, from 1
        Law law;
    };

    // The tables fill this by position, so moving a field shifts their values. In each table a
    // filter law gives at its knee the value written for that filter: filter 6 of ch1Clean stands
    // at 3800, and both its Gain law and its Treble law have 3800 in the middle. When one of these
    // changes, the others have to follow.
    struct ModeSpec
    {
        std::vector<FilterSpec> preEQ;
        float gainInitial;
        Law preGain, postGain;
        std::vector<BandSpec> bands;
        std::vector<FilterSpec> postEQ;
        bool bassPath;
        std::vector<LawSpec> laws;
    };

    using T = KSAmpFilter::Type;
    constexpr int ls = T::lowShelf, pk = T::peak, hs = T::highShelf, lp = T::lowPass;

    BandSpec hkBand (float lo, float hi, float th, float in, float out) { return { lo, hi, hk, th, 0, 0, 0, false, 20000, in, out }; }
    BandSpec hkSmoothBand (float lo, float hi, float att, float rel, bool on, float lpHz, float in, float out, float th = -18)
    {
        return { lo, hi, hkSmooth, th, 0, att, rel, on, lpHz, in, out };
    }
    BandSpec cmSmoothBand (float lo, float hi, float att, float rel, float lpHz, float in, float out)
    {
        return { lo, hi, cmSmooth, -18, 1, att, rel, true, lpHz, in, out };
    }

    //==============================================================================
    // Channel 1.
    const ModeSpec ch1Clean {
        { { ls, 40, 0.5f, -15 }, { pk, 50, 0.4f, 3 }, { pk, 600, 0.4f, -5.5f }, { pk, 2000, 0.4f, 6.5f },
          { pk, 2500, 1, 0 }, { lp, 3800, 1, 2 } },
        3,
        gain1 (-9, 3, 42),
        gain1 (-12, -6, -15),
        { hkBand (20, 120, -9, 0, 0), hkSmoothBand (120, 500, 0.01f, 0.1f, false, 20000, 0, 0, -9),
          hkSmoothBand (500, 3000, 0.015f, 0.15f, false, 20000, 0, 0, -9),
          hkSmoothBand (3000, 20000, 0.02f, 0.2f, false, 20000, 0, 0, -9) },
        {},
        false,
        { { kGain, filterGain, 1, gain1 (-15, -15, -4) },
          { kGain, filterFrequency, 2, gain1 (50, 50, 80) },
          { kGain, filterGain, 2, gain1 (3, 3, 4.5f) },
          { kGain, filterGain, 3, gain1 (-5.5f, -5.5f, 0) },
          { kGain, filterGain, 4, gain1 (6.5f, 6.5f, 1) },
          { kGain, filterFrequency, 6, gain1 (3800, 3800, 2500) },
          { kGain, bandIn, 1, gain1 (0, 0, 6) },
          { kGain, bandOut, 1, gain1 (0, 0, -12) },
          { kGain, bandIn, 2, gain1 (0, 0, 3) },
          { kGain, bandOut, 3, gain1 (0, 0, 6) },
          { kBass, filterGain, 1, tone (-25, -15, -5) },
          { kBass, filterGain, 2, tone (0, 3, 9) },
          { kBass, bandOut, 2, tone (-3, 0, 3) },
          { kMiddle, filterGain, 3, tone (-17.5f, -5.5f, -6.5f) },
          { kTreble, filterFrequency, 6, tone (2100, 3800, 5700) },
          { kTreble, bandOut, 3, tone (3, 6, 9) },
          { kPresence, filterGain, 5, tone (-15, 0, 12) } }
    };

    // Presence acts elsewhere than in ch1Clean: there it moves the gain of pre-EQ filter 5, here
    // the low passes inside bands 3 and 4, which must therefore be of a kind that has one.
    const ModeSpec ch1Pushed {
        { { ls, 100, 0.5f, -30 }, { pk, 150, 0.5f, 3 }, { pk, 950, 1, 0 }, { pk, 2000, 0.5f, 0 },
          { pk, 2500, 0.3f, 0 }, { lp, 2000, 1, 2 } },
        3,
        rising (42),
        { 0, -6, 3, -6, 10, -6 },
        { hkSmoothBand (20, 120, 0.01f, 0.1f, true, 1000, 3, -6), hkSmoothBand (120, 500, 0.01f, 0.1f, true, 3000, 0, 0),
          cmSmoothBand (500, 3000, 0.015f, 0.15f, 9000, 0, 6), cmSmoothBand (3000, 20000, 0.02f, 0.2f, 9000, -3, -3) },
        { { pk, 1000, 1, -3 }, { hs, 1500, 1, 3 } },
        false,
        { { kGain, filterGain, 1, gain1 (-30, -30, -19) },
          { kGain, filterFrequency, 2, gain1 (150, 150, 220) },
          { kGain, filterGain, 2, gain1 (3, 3, 9) },
          { kGain, filterQ, 2, gain1 (0.5f, 0.5f, 0.3f) },
          { kGain, filterFrequency, 6, gain1 (2000, 2000, 1800) },
          { kBass, filterGain, 1, tone (-39, -30, -21) },
          { kBass, filterGain, 2, tone (0, 3, 3) },
          { kBass, bandOut, 1, tone (-12, -6, 0) },
          { kMiddle, filterGain, 3, tone (-9, 0, 9) },
          { kMiddle, bandOut, 2, tone (-3, 0, 3) },
          { kTreble, filterFrequency, 6, tone (1200, 2000, 3000) },
          { kTreble, bandOut, 3, tone (0, 6, 9) },
          { kPresence, bandLowPass, 3, tone (3000, 9000, 20000) },
          { kPresence, bandLowPass, 4, tone (3000, 9000, 20000) } }
    };

    //==============================================================================
    // Channel 2: one pre-EQ and one set of filter laws for all three modes.
    enum Mode
    {
        // These values are positions in the mode lists of Ch2Module and Ch3Module, so the lists
        // must keep this order.
        modMode,
        vinMode,
        rawMode
    };

    // Has to stay above the channel 2 tables. They copy it while they are initialised, and objects
    // in one source file are initialised in order of definition, so further down it would be read
    // before it was constructed.
    const std::vector<FilterSpec> ch2PreEQ { { ls, 100, 0.7f, -18 }, { pk, 140, 0.75f, 7 }, { pk, 380, 0.75f, -2 },
                                             { pk, 1500, 0.5f, 5 }, { lp, 1800, 1, 2 } };

    std::vector<LawSpec> ch2Laws (int mode)
    {
        std::vector<LawSpec> laws { { kGain, filterGain, 1, gain23 (-18, -18, -12) },
                                    { kGain, filterGain, 2, gain23 (7, 7, 9) },
                                    { kGain, filterGain, 3, gain23 (-2, -2, 0) },
                                    { kGain, filterFrequency, 4, gain23 (1500, 1500, 1100) },
                                    { kGain, filterFrequency, 5, gain23 (1800, 1800, 1300) },
                                    { kBass, filterGain, 1, tone (-26, -18, -15) },
                                    { kBass, filterGain, 2, tone (-2, 7, 10) },
                                    { kMiddle, filterGain, 3, tone (-11, -2, 4) },
                                    { kTreble, filterGain, 4, tone (1, 5, 9) },
                                    { kTreble, bandOut, 3, tone (8, 12, 16) } };
        // Raw has no bass path, so its Bass knob moves the output of band 1 instead. In the other
        // modes Bass and Gain each have a law on the level of the bass path.
        if (mode == rawMode)
            laws.push_back ({ kBass, bandOut, 1, tone (-3, 0, 3) });
        else
        {
            laws.push_back ({ kGain, bassPathOut, 0, bassPathGain });
            laws.push_back ({ kBass, bassPathOut, 0, tone (-36, -18, -12) });
        }
        laws.push_back ({ kMiddle, bandOut, 2, mode == modMode ? tone (-9, 0, 6) : tone (-3, 0, 3) });
        if (mode == modMode)
        {
            laws.push_back ({ kPresence, bandLowPass, 3, tone (3500, 9000, 20000) });
            laws.push_back ({ kPresence, bandLowPass, 4, tone (4500, 9000, 20000) });
        }
        else
        {
            laws.push_back ({ kPresence, bandLowPass, 3, tone (3500, 6500, 8500) });
            laws.push_back ({ kPresence, bandLowPass, 4, tone (4500, 7500, 9500) });
        }
        return laws;
    }

    // All four bands are hkSmooth here; the other two modes of this channel use cmSmooth from 400
    // to 3000 Hz, and ch2Vin above that as well.
    const ModeSpec ch2Raw {
        ch2PreEQ, 0, rising (45), flat (-9),
        { hkSmoothBand (20, 150, 0.01f, 0.1f, true, 1000, -3, -3), hkSmoothBand (150, 400, 0.01f, 0.1f, true, 3000, 0, 0),
          hkSmoothBand (400, 3000, 0.015f, 0.15f, true, 6500, 3, 10),
          hkSmoothBand (3000, 20000, 0.02f, 0.2f, true, 7500, 0, -3) },
        { { pk, 750, 1, -3 }, { hs, 2000, 1, 5 } }, false, ch2Laws (rawMode)
    };

    // The bass path flag has to agree with the mode passed to ch2Laws: were it false, the
    // bassPathOut laws would move a stage that is not run.
    const ModeSpec ch2Vin {
        ch2PreEQ, 0, rising (42), flat (-5),
        { hkSmoothBand (20, 150, 0.01f, 0.1f, true, 1000, -3, -6), hkSmoothBand (150, 400, 0.01f, 0.1f, true, 3000, 3, 0),
          cmSmoothBand (400, 3000, 0.015f, 0.15f, 9000, 0, 6), cmSmoothBand (3000, 20000, 0.02f, 0.2f, 9000, 0, -3) },
        { { pk, 700, 1, -3 }, { hs, 1500, 1, 6 } }, true, ch2Laws (vinMode)
    };

    const ModeSpec ch2Mod {
        ch2PreEQ, 0, rising (39), flat (-9),
        { hkSmoothBand (20, 150, 0.01f, 0.1f, true, 1000, -3, 0), hkSmoothBand (150, 400, 0.01f, 0.1f, true, 3000, 0, 0),
          cmSmoothBand (400, 3000, 0.015f, 0.15f, 9000, 3, 12),
          hkSmoothBand (3000, 20000, 0.02f, 0.2f, true, 9000, 0, 0) },
        { { pk, 750, 1, -3 }, { hs, 2000, 1, 5 } }, true, ch2Laws (modMode)
    };

    //==============================================================================
    // Channel 3.
    const std::vector<LawSpec> ch3PresenceLaws { { kPresence, bandLowPass, 3, tone (3000, 9000, 20000) },
                                                 { kPresence, bandLowPass, 4, tone (3000, 9000, 20000) } };

    // The list is taken by value, so the shared presence laws are appended to a copy.
    std::vector<LawSpec> withPresence (std::vector<LawSpec> laws)
    {
        laws.insert (laws.end(), ch3PresenceLaws.begin(), ch3PresenceLaws.end());
        return laws;
    }

    // Middle moves two filters in opposite directions: the low peak, filter 2, falls from 15.5 to
    // 11 as the knob rises, while filter 3 climbs from -5.5 to 1.5.
    const ModeSpec ch3Raw {
        { { ls, 100, 0.7f, -15 }, { pk, 140, 0.5f, 12 }, { pk, 500, 0.75f, -2.5f }, { pk, 1300, 0.6f, 7.5f },
          { lp, 2200, 1, 2 } },
        10, rising (51), flat (-11),
        { hkSmoothBand (20, 100, 0.01f, 0.1f, true, 1000, 0, 0), hkSmoothBand (100, 360, 0.01f, 0.1f, true, 3000, 3, 0),
          cmSmoothBand (360, 1800, 0.016f, 0.16f, 9000, 0, 10), cmSmoothBand (1800, 20000, 0.02f, 0.2f, 9000, 0, -3) },
        { { pk, 500, 1, 3 }, { hs, 1500, 1, 3 } }, false,
        withPresence ({ { kGain, filterGain, 3, gain23 (-2.5f, -2.5f, -4) },
                        { kGain, filterFrequency, 4, gain23 (1300, 1300, 900) },
                        { kGain, filterGain, 4, gain23 (7.5f, 7.5f, 4) },
                        { kGain, filterFrequency, 5, gain23 (2200, 2200, 1200) },
                        { kBass, filterGain, 1, tone (-25, -15, -7) },
                        { kBass, bandOut, 1, tone (-9, 0, 6) },
                        { kMiddle, filterGain, 2, tone (15.5f, 12, 11) },
                        { kMiddle, filterGain, 3, tone (-5.5f, -2.5f, 1.5f) },
                        { kMiddle, bandOut, 2, tone (-9, 0, 6) },
                        { kTreble, filterGain, 4, tone (4.5f, 7.5f, 10.5f) },
                        { kTreble, bandOut, 3, tone (-9, -3, 0) } })
    };

    const ModeSpec ch3Vin {
        { { ls, 100, 0.8f, -20 }, { pk, 150, 0.5f, 8.5f }, { pk, 550, 0.75f, -3 }, { pk, 1300, 0.6f, 8 },
          { lp, 2200, 1, 2 } },
        10, rising (45), flat (-9),
        { hkSmoothBand (20, 100, 0.01f, 0.1f, true, 1000, 0, -3), hkSmoothBand (100, 360, 0.01f, 0.1f, true, 3000, 3, 3),
          cmSmoothBand (360, 1800, 0.016f, 0.16f, 9000, 0, 9), cmSmoothBand (1800, 20000, 0.02f, 0.2f, 9000, 0, 0) },
        { { hs, 1800, 1, 3 } }, true,
        withPresence ({ { kGain, filterFrequency, 4, gain23 (1300, 1300, 1100) },
                        { kGain, filterGain, 4, gain23 (8, 8, 4) },
                        { kGain, filterFrequency, 5, gain23 (2200, 2200, 1200) },
                        { kGain, bassPathOut, 0, bassPathGain },
                        { kBass, filterGain, 1, tone (-30, -20, -12) },
                        { kBass, bassPathOut, 0, tone (-36, -18, -12) },
                        { kMiddle, filterGain, 2, tone (12, 8.5f, 7.5f) },
                        { kMiddle, filterGain, 3, tone (-6, -3, 1) },
                        { kMiddle, bandOut, 2, tone (-6, 3, 6) },
                        { kTreble, filterGain, 4, tone (5, 8, 11) },
                        { kTreble, bandOut, 3, tone (3, 9, 12) } })
    };

    // The lowest band is the plain hk kind and so has no low pass. The pre gain has a real knee, 0
    // at knob 0, 6 at 1.5 and 42 at 10, where the other two channel 3 modes rise in one span.
    const ModeSpec ch3Mod {
        { { ls, 100, 0.8f, -26 }, { pk, 120, 0.5f, 8.5f }, { pk, 500, 0.75f, -2.5f }, { pk, 1300, 0.6f, 6 },
          { lp, 2000, 1, 2 } },
        10, gain23 (0, 6, 42), flat (-9),
        { hkBand (20, 100, -18, -9, -6), hkSmoothBand (100, 360, 0.01f, 0.1f, true, 3000, -3, 3),
          cmSmoothBand (360, 1800, 0.016f, 0.16f, 9000, 3, 10), cmSmoothBand (1800, 20000, 0.02f, 0.2f, 9000, 0, 0) },
        { { hs, 1500, 1, 3 } }, true,
        withPresence ({ { kGain, filterGain, 3, gain23 (-2.5f, -2.5f, -4) },
                        { kGain, filterFrequency, 4, gain23 (1300, 1300, 900) },
                        { kGain, filterGain, 4, gain23 (6, 6, 3) },
                        { kGain, filterFrequency, 5, gain23 (2000, 2000, 1200) },
                        { kGain, bassPathOut, 0, bassPathGain },
                        { kBass, filterGain, 1, tone (-36, -26, -18) },
                        { kBass, bassPathOut, 0, tone (-36, -18, -12) },
                        { kMiddle, filterGain, 2, tone (12, 8.5f, 7.5f) },
                        { kMiddle, filterGain, 3, tone (-5.5f, -2.5f, 1.5f) },
                        { kMiddle, bandOut, 2, tone (-6, 3, 6) },
                        { kTreble, filterGain, 4, tone (3, 6, 9) },
                        { kTreble, bandOut, 3, tone (4, 10, 13) } })
    };

    constexpr float masterLevel[3] = { -18, 0, 9 };
    // The output level of -18 is also what both kinds of bassPathOut law give at their knee.
    constexpr float bassPathInputDb = 0, bassPathOutputDb = -18, bassPathDrive = 1;
    constexpr FilterSpec bassHighPass { T::highPass, 100, 1, 3 }, bassLowPass { lp, 270, 1, 4 };

    // A type without a case of its own ends in the high pass branch, so a new filter type needs a
    // case here.
    void initFilter (KSAmpFilter& f, const FilterSpec& s)
    {
        switch (s.type)
        {
            case T::lowShelf: f.initLowShelf (buildRate, s.frequency, s.q, s.gainOrOrder); break;
            case T::peak: f.initPeak (buildRate, s.frequency, s.q, s.gainOrOrder); break;
            case T::highShelf: f.initHighShelf (buildRate, s.frequency, s.q, s.gainOrOrder); break;
            case T::lowPass: f.initLowPass (buildRate, s.frequency, s.q, (int) s.gainOrOrder); break;
            default: f.initHighPass (buildRate, s.frequency, s.q, (int) s.gainOrOrder); break;
        }
    }

    //==============================================================================
    void FilterChain::build (const ModeSpec& spec, bool post)
    {
        for (const auto& s : post ? spec.postEQ : spec.preEQ)
        {
            // Each filter has its own heap allocation, so the pointer given to addChild stays
            // valid when the vector grows. The order of insertion fixes the number the laws use.
            filters.push_back (std::make_unique<KSAmpFilter>());
            initFilter (*filters.back(), s);
            addChild (filters.back().get());
        }
    }

    TripleGainStage::TripleGainStage (const ModeSpec& spec) : VolumeControl (spec.gainInitial)
    {
        buildPreGain (spec.preGain.make());
        buildPostGain (spec.postGain.make());
        // Table order fixes the band numbers: the first entry is band 1 in the laws and index 0
        // for getBandWrap. finishBuilding follows once the last band is in.
        for (const auto& b : spec.bands)
        {
            std::unique_ptr<KSAmpCompressorBasic> model;
            if (b.kind == hk)
                model = std::make_unique<CMHKModel> (b.thresholdDb);
            else if (b.kind == hkSmooth)
                model = std::make_unique<CMHKModelARSmooth> (b.thresholdDb, b.attackMs, b.releaseMs, b.lowPassOn,
                                                             b.lowPassHz);
            else
                model = std::make_unique<CMModelARSmooth> (b.thresholdDb, b.kneeFactor, b.attackMs, b.releaseMs,
                                                           b.lowPassHz);
            addBand (std::move (model), b.lowHz, b.highHz, b.inDb, b.outDb);
        }
        finishBuilding();
    }

    // Takes the band number as the laws write it, from 1. The result is null for a plain hk band,
    // so callers test it before use.
    KSAmpFilter* TripleGainStage::getBandLowPass (int band) noexcept
    {
        auto& model = getBandWrap (band - 1).getModel();
        if (auto* m = dynamic_cast<CMModelARSmooth*> (&model))
            return &m->getLowPass();
        if (auto* m = dynamic_cast<CMHKModelARSmooth*> (&model))
            return &m->getLowPass();
        return nullptr;
    }

    // The output level given to core is a starting point that the bassPathOut laws then control;
    // no law reaches the two filters.
    BassBoost::BassBoost() : core (bassPathInputDb, bassPathOutputDb, bassPathDrive)
    {
        initFilter (highPass, bassHighPass);
        initFilter (lowPass, bassLowPass);
        addChild (&core);
        addChild (&highPass);
        addChild (&lowPass);
    }

    //==============================================================================
    ModeStages::ModeStages (const ModeSpec& spec, const KnobSet& knobs) : gain (spec), withBassPath (spec.bassPath)
    {
        // The filters must exist before bindLaws looks them up by number. The bands already do,
        // since gain was built in the initialiser list.
        preEQ.build (spec, false);
        postEQ.build (spec, true);
        if (withBassPath)
        {
            // Sized once here so that processing needs no allocation. Modes without a bass path
            // leave the buffers empty and return before using them.
            scratchLeft.assign ((size_t) AmpProcessor::maxBlock, 0.0f);
            scratchRight.assign ((size_t) AmpProcessor::maxBlock, 0.0f);
        }
        bindLaws (spec, knobs);
        // The gain stage takes its starting value last, so every law bound to it reads it.
        gain.setValue (spec.gainInitial);
    }

    void ModeStages::bindLaws (const ModeSpec& spec, const KnobSet& knobs)
    {
        for (const auto& l : spec.laws)
        {
            // The gain stage stands first because it is itself the Gain control. For { kTreble,
            // bandOut, 3, ... } the code takes knob[3], the treble control, and wrap 2, since
            // wraps count from 0 and the laws from 1.
            SingleValueControl* knob[] = { &gain, knobs.bass, knobs.middle, knobs.treble, knobs.presence };
            auto* k = knob[l.knob];
            const auto curve = l.law.make();
            switch (l.target)
            {
                case filterFrequency: preEQ.getFilter (l.number).bindFrequency (k, curve); break;
                case filterGain: preEQ.getFilter (l.number).bindGain (k, curve); break;
                case filterQ: preEQ.getFilter (l.number).bindQ (k, curve); break;
                case bandIn: gain.getBandWrap (l.number - 1).bindInputGain (k, curve); break;
                case bandOut: gain.getBandWrap (l.number - 1).bindOutputGain (k, curve); break;
                case bandLowPass:
                    // A law aimed at a plain hk band has nothing to move and is skipped.
                    if (auto* f = gain.getBandLowPass (l.number))
                        f->bindFrequency (k, curve);
                    break;
                case bassPathOut: bassBoost.core.getWrap().bindOutputGain (k, curve); break;
                default: break;
            }
        }
        // Gathers the filters holdDesigns has to reach: both EQ chains and, below, the low passes
        // inside the bands. The two bass path filters are left out because no knob moves them.
        for (auto* chain : { &preEQ, &postEQ })
            for (int n = 1; n <= chain->getNumFilters(); ++n)
                knobFilters.push_back (&chain->getFilter (n));
        for (int band = 1; band <= (int) spec.bands.size(); ++band)
            if (auto* f = gain.getBandLowPass (band))
                knobFilters.push_back (f);
    }

    void ModeStages::holdDesigns (bool hold)
    {
        for (auto* f : knobFilters)
            f->holdDesigns (hold);
    }

    void ModeStages::attachTo (AmpProcessor& mode)
    {
        mode.addChild (&preEQ);
        mode.addChild (&oversampler);
        if (postEQ.getNumFilters() > 0)
            mode.addChild (&postEQ);
        if (withBassPath)
            mode.addChild (&bassBoost);
    }

    void ModeStages::processStereo (AmpProcessor& mode, int numSamples, AudioBlockPair& block)
    {
        // The qualified call runs the base class version even when the mode overrides
        // processStereo, so a mode that forwards its own call to this method does not end up
        // calling itself.
        if (! withBassPath)
        {
            mode.AmpProcessor::processStereo (numSamples, block);
            return;
        }
        // The scratch buffers hold maxBlock samples, so longer blocks are cut up: with a maxBlock
        // of 64, a call for 150 samples would run as 64, 64 and 22.
        for (int start = 0; start < numSamples; start += AmpProcessor::maxBlock)
        {
            const int n = std::min (AmpProcessor::maxBlock, numSamples - start);
            auto chunk = block.advancedBy (start);
            // The bass path needs the unprocessed input, so it is copied before preEQ overwrites
            // the chunk in place.
            std::copy (chunk.left, chunk.left + n, scratchLeft.data());
            std::copy (chunk.right, chunk.right + n, scratchRight.data());
            preEQ.processStereo (n, chunk);
            oversampler.processStereo (n, chunk);
            postEQ.processStereo (n, chunk);
            AudioBlockPair side { scratchLeft.data(), scratchRight.data() };
            bassBoost.processStereo (n, side);
            // The bass path runs beside the main one, and its result is added only after postEQ,
            // which therefore does not colour it.
            juce::FloatVectorOperations::add (chunk.left, scratchLeft.data(), n);
            juce::FloatVectorOperations::add (chunk.right, scratchRight.data(), n);
        }
    }

    void ModeStages::processMono (AmpProcessor& mode, int numSamples, float* samples)
    {
        if (! withBassPath)
        {
            mode.AmpProcessor::processMono (numSamples, samples);
            return;
        }
        // Same steps as in stereo, with scratchLeft as the one side buffer.
        for (int start = 0; start < numSamples; start += AmpProcessor::maxBlock)
        {
            const int n = std::min (AmpProcessor::maxBlock, numSamples - start);
            float* chunk = samples + start;
            std::copy (chunk, chunk + n, scratchLeft.data());
            preEQ.processMono (n, chunk);
            oversampler.processMono (n, chunk);
            postEQ.processMono (n, chunk);
            bassBoost.processMono (n, scratchLeft.data());
            juce::FloatVectorOperations::add (chunk, scratchLeft.data(), n);
        }
    }

    //==============================================================================
    template <class Base>
    TripleMode<Base>::TripleMode (const ModeSpec& spec) : stages (spec, knobs())
    {
        stages.attachTo (*this);
    }

    // Ch1Shell names its middle knob mid, hence this specialisation. It has to be declared before
    // the channel 1 constructors below cause knobs() to be instantiated.
    template <>
    KnobSet TripleMode<Ch1Shell>::knobs()
    {
        return { &this->bass, &this->mid, &this->treble, &this->presence };
    }

    template <class Base>
    KnobSet TripleMode<Base>::knobs()
    {
        return { &this->bass, &this->middle, &this->treble, &this->presence };
    }

    // These constructors read their tables at once, and the tables are filled during static
    // initialisation. An amp object with static storage in another source file could be built
    // before that has happened.
    Ch1ModuleClean::Ch1ModuleClean() : TripleMode (ch1Clean) {}
    Ch1ModulePushed::Ch1ModulePushed() : TripleMode (ch1Pushed) {}
    Ch2ModuleRaw::Ch2ModuleRaw() : TripleMode (ch2Raw) {}
    Ch2ModuleVin::Ch2ModuleVin() : TripleMode (ch2Vin) {}
    Ch2ModuleMod::Ch2ModuleMod() : TripleMode (ch2Mod) {}
    Ch3ModuleRaw::Ch3ModuleRaw() : TripleMode (ch3Raw) {}
    Ch3ModuleVin::Ch3ModuleVin() : TripleMode (ch3Vin) {}
    Ch3ModuleMod::Ch3ModuleMod() : TripleMode (ch3Mod) {}

    //==============================================================================
    ChannelModule::ChannelModule()
        : master (ControlCurve::makeCurve ({ 10, 5, 0 }, { masterLevel[2], masterLevel[1], masterLevel[0] }),
                  initialKnobValue)
    {
    }

    // A mode's position in the list is its index. The starting mode is set directly, since
    // selectMode would return early for an index equal to modeIndex. The list needs at least one
    // entry, because selectMode clamps to getNumModes() - 1.
    void ChannelModule::setModes (std::vector<ModeRef> modeList, int initialMode)
    {
        modes = std::move (modeList);
        std::vector<AmpProcessor*> nodes;
        for (auto& m : modes)
            nodes.push_back (m.node);
        modeSelector.setNodes (nodes);
        modeIndex = initialMode;
        modeSelector.selectNode (initialMode);
        addChild (&modeSelector);
        addChild (&master);
    }

    void ChannelModule::selectMode (int index)
    {
        // A restored state may carry an index past the list: keep to the modes there are.
        index = std::clamp (index, 0, getNumModes() - 1);
        if (index == modeIndex)
            return;
        modeIndex = index;
        // The hold is lifted before the switch starts, so the new mode is not brought in with its
        // filters still held. The mode being left is not put on hold here, as it may still be
        // fading out.
        modes[(size_t) index].stages->holdDesigns (false);
        modeSelector.selectNode (index);
    }

    // The chosen mode is tested apart from the two nodes of a running switch, so up to three modes
    // can count as heard at once.
    bool ChannelModule::isHeard (const ModeRef& m) const noexcept
    {
        if (m.node == modes[(size_t) modeIndex].node)
            return true;
        const auto& switcher = modeSelector.getSwitcher();
        return modeSelector.isSwitching() && (m.node == switcher.getIncoming() || m.node == switcher.getOutgoing());
    }

    // Has to run again after a switch has ended, because only then does the outgoing mode stop
    // counting as heard and go on hold.
    void ChannelModule::holdUnheardModes()
    {
        for (auto& m : modes)
            m.stages->holdDesigns (! isHeard (m));
    }

    // Values go to all modes, not just the selected one, so selectMode has no knob settings to
    // carry over.
    void ChannelModule::setBass (float v) { forEachMode ([v] (ModeRef& m) { m.knobs.bass->setValue (v); }); }
    void ChannelModule::setMiddle (float v) { forEachMode ([v] (ModeRef& m) { m.knobs.middle->setValue (v); }); }
    void ChannelModule::setTreble (float v) { forEachMode ([v] (ModeRef& m) { m.knobs.treble->setValue (v); }); }
    void ChannelModule::setPresence (float v) { forEachMode ([v] (ModeRef& m) { m.knobs.presence->setValue (v); }); }
    // Gain has no entry in KnobSet; the value goes straight to each mode's gain stage.
    void ChannelModule::setGain (float v) { forEachMode ([v] (ModeRef& m) { m.stages->gain.setValue (v); }); }

    Ch1Module::Ch1Module()
    {
        // Index 0 is pushed and index 1 is clean, where the channel starts.
        setModes ({ { &pushed, pushed.knobs(), &pushed.stages }, { &clean, clean.knobs(), &clean.stages } }, 1);
    }

    Ch2Module::Ch2Module()
    {
        setModes ({ { &mod, mod.knobs(), &mod.stages }, { &vin, vin.knobs(), &vin.stages },
                    { &raw, raw.knobs(), &raw.stages } },
                  rawMode);
    }

    Ch3Module::Ch3Module()
    {
        setModes ({ { &mod, mod.knobs(), &mod.stages }, { &vin, vin.knobs(), &vin.stages },
                    { &raw, raw.knobs(), &raw.stages } },
                  rawMode);
    }
}

//==============================================================================
KSGuitarAmpTriple::KSGuitarAmpTriple() : KSGuitarAmpModel (AmpVocabulary::AmpModelNames[5])
{
    channelSelector.setNodes ({ &channel1, &channel2, &channel3 });
    // setParameter ignores a channel equal to channelIndex, so the selector has to agree with it
    // from the beginning.
    channelSelector.selectNode (channelIndex);
    addChild (&channelSelector);
}

GAMP_MESATRIPLE::ChannelModule& KSGuitarAmpTriple::getChannel (int index) noexcept
{
    GAMP_MESATRIPLE::ChannelModule* channels[] = { &channel1, &channel2, &channel3 };
    return *channels[std::clamp (index, 0, 2)];
}

void KSGuitarAmpTriple::setParameter (int code, float value)
{
    if (code == 0)
    {
        // The range is applied while the value is still a float, because converting an
        // out-of-range float to int is undefined. 1.9 gives index 1, 7 gives 2, and NaN or
        // infinity gives 0.
        const float t = std::isfinite (value) ? std::trunc (value) : 0.0f;
        const int i = (int) std::clamp (t, 0.0f, 2.0f);
        if (i != channelIndex)
        {
            channelIndex = i;
            channelSelector.selectNode (i);
        }
        return;
    }
    if (code < 1 || code > 21)
        return;

    // Seven codes per channel from 1: mode, presence, master, gain, bass, middle, treble.
    auto& channel = getChannel ((code - 1) / 7);
    // Code 17 gives (17 - 1) / 7 = 2, the third channel, and 16 % 7 = 2, its master. Code 19
    // leaves 18 % 7 = 4, its bass.
    switch ((code - 1) % 7)
    {
        case 0:
            // The limits -1 and 3 only keep the cast valid; selectMode then narrows the index to
            // the channel's own list, so 3 becomes 2 on channel 2 and 1 on channel 1.
            channel.selectMode (std::isfinite (value) ? (int) std::clamp (std::trunc (value), -1.0f, 3.0f) : 0);
            break;
        case 1: channel.setPresence (value); break;
        case 2: channel.master.setValue (value); break;
        case 3: channel.setGain (value); break;
        case 4: channel.setBass (value); break;
        case 5: channel.setMiddle (value); break;
        case 6: channel.setTreble (value); break;
        default: break;
    }
}

void KSGuitarAmpTriple::setStageValue (int parameterIndex, float value)
{
    // Two rows are passed on as the parameter codes for the third channel's master and bass; other
    // rows have no effect here.
    if (parameterIndex == ch3MasterRow)
        setParameter (17, value);
    else if (parameterIndex == ch3BassRow)
        setParameter (19, value);
}
