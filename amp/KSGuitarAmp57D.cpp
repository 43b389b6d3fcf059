/*
 * Builds the amp's filters, tone shelves, distorting band and master from constant tables, and
 * ties them to the knobs through three-point laws. The gain knob is also the preamp stage: it
 * drives its own band and post gain as well as three filters of the fixed EQ. Changes arrive as
 * parameter rows or codes and end in a control's setValue. The bindings are made once, in the
 * constructors.
 */
#include "amp/KSGuitarAmp57D.h"

#include "base/AmpVocabulary.h"

namespace KSGuitarAmp57DDetail
{
    // Only a starting rate for the filter designs.
    constexpr float buildRate = 44100.0f;

    // A knob law as three points {x0: y0, xm: ym, x1: y1}; xm is the knee.
    struct Law
    {
        float x0, y0, xm, ym, x1, y1;
        // makeCurve gets the points from the highest knob position down, so x and y must be
        // reversed together.
        ControlCurve make() const { return ControlCurve::makeCurve ({ x1, xm, x0 }, { y1, ym, y0 }); }
    };
    // The knobs run 1..12. The gain stage registers its laws around 3.5, the
    // voicing's laws around 5, the tone and master around 6.
    constexpr Law stage (float a, float b, float c) { return { 1, a, 3.5f, b, 12, c }; }
    constexpr Law voicing (float a, float b, float c) { return { 1, a, 5, b, 12, c }; }
    constexpr Law knob6 (float a, float b, float c) { return { 1, a, 6, b, 12, c }; }

    constexpr float toneDefault = 6, gainDefault = 3.5f, masterDefault = 6;

    struct FilterSpec
    {
        float frequency, q, gainDbOrOrder;
    };
    // The third value is a gain in dB for F1 to F3 but the filter order for F4, which is why F4's
    // is cast to int.
    constexpr FilterSpec f1Spec { 30, 1, -6 }, f2Spec { 50, 0.35f, 6 }, f3Spec { 90, 0.5f, 0 }, f4Spec { 15000, 1, 3 };
    // These laws give the same value at 1 and at 5, so the voicing moves mainly in the upper part
    // of the knob: F1's gain law goes from -6 at 5 to 0 at 12.
    constexpr Law f1Gain = voicing (-6, -6, 0), f2Frequency = voicing (50, 50, 60), f2Q = voicing (0.35f, 0.35f, 0.3f),
                  f3Gain = voicing (0, 0, 5);

    constexpr FilterSpec toneCut { 4000, 0.5f, 0 }, toneLift { 300, 0.6f, 0 };
    // At 6 both laws give 0. Turned down to 1 the cut reaches -36 while the lift's law gives 0;
    // turned up to 12 the lift reaches 15 while the cut's gives 0.
    constexpr Law toneCutGain = knob6 (-36, 0, 0), toneLiftGain = knob6 (0, 0, 15);

    constexpr float bandLow = 20, bandHigh = 20000;
    constexpr float thresholdDb = -3, kneeFactor = 1, attack = 0.1f, release = 0.2f, bandLowPassHz = 15000;
    // The band's input rises over the whole knob, while the post gain peaks at the knee with -3
    // and falls to -9 at both ends.
    constexpr Law bandInput = stage (-3, 0, 21), bandLowPassLaw = stage (20000, 15000, 9000), postGainLaw = stage (-9, -3, -9);

    constexpr Law masterLevel = knob6 (-18, 0, 9);
}

namespace GAMP_57
{
    using namespace KSGuitarAmp57DDetail;

    FundalmentalEQ::FundalmentalEQ()
    {
        f1.initLowShelf (buildRate, f1Spec.frequency, f1Spec.q, f1Spec.gainDbOrOrder);
        f2.initPeak (buildRate, f2Spec.frequency, f2Spec.q, f2Spec.gainDbOrOrder);
        f3.initHighShelf (buildRate, f3Spec.frequency, f3Spec.q, f3Spec.gainDbOrOrder);
        f4.initLowPass (buildRate, f4Spec.frequency, f4Spec.q, (int) f4Spec.gainDbOrOrder);
        for (auto* f : { &f1, &f2, &f3, &f4 })
            addChild (f);
    }

    ToneControl::ToneControl() : SingleValueControl (toneDefault)
    {
        cut.initHighShelf (buildRate, toneCut.frequency, toneCut.q, toneCut.gainDbOrOrder);
        lift.initHighShelf (buildRate, toneLift.frequency, toneLift.q, toneLift.gainDbOrOrder);
        cut.bindGain (this, toneCutGain.make());
        lift.bindGain (this, toneLiftGain.make());
        addChild (&cut);
        addChild (&lift);
    }

    VolumeControl57::VolumeControl57() : VolumeControl (gainDefault)
    {
        buildPostGain (postGainLaw.make());
        auto& band = addBand (std::make_unique<CMModelARSmooth> (thresholdDb, kneeFactor, attack, release, bandLowPassHz),
                              bandLow, bandHigh);
        band.bindInputGain (this, bandInput.make());
        // bandLowPass looks up band 0 and casts its model to CMModelARSmooth, so the band must
        // already be added and its model must stay of that type.
        bandLowPass().bindFrequency (this, bandLowPassLaw.make());
        finishBuilding();
    }
}

//==============================================================================
KSGuitarAmp57D::KSGuitarAmp57D()
    : KSGuitarAmpModel (AmpVocabulary::AmpModelNames[0]),
      master (KSGuitarAmp57DDetail::masterLevel.make(), KSGuitarAmp57DDetail::masterDefault)
{
    using namespace KSGuitarAmp57DDetail;
    // The gain knob is a different stage from the EQ, so these bindings are made here, where both
    // exist. F4 stays unbound.
    fundalmentalEQ.f1.bindGain (&gain, f1Gain.make());
    fundalmentalEQ.f2.bindFrequency (&gain, f2Frequency.make());
    fundalmentalEQ.f2.bindQ (&gain, f2Q.make());
    fundalmentalEQ.f3.bindGain (&gain, f3Gain.make());
    // Every stage bound to the gain knob reads its starting value.
    gain.setValue (gainDefault);

    addChild (&fundalmentalEQ);
    addChild (&tone);
    // The gain stage goes in through its oversampler, not as a child of its own.
    addChild (&gainOversampler);
    addChild (&master);
}

void KSGuitarAmp57D::setParameter (int code, float v)
{
    switch (code)
    {
        case toneCode: tone.setValue (v); break;
        case gainCode: gain.setValue (v); break;
        case masterCode: master.setValue (v); break;
        default: break;
    }
}

void KSGuitarAmp57D::setStageValue (int parameterIndex, float value)
{
    // The rows map to codes by offset, so the enum must keep the rows' order: 205 - 204 = 1 is
    // gainCode. Other rows are ignored.
    if (parameterIndex >= toneRow && parameterIndex <= masterRow)
        setParameter (parameterIndex - toneRow, value);
}
