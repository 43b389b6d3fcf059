/*
 * Builds a guitar amp head as a chain of stages and routes knob changes into it. Sound runs
 * through the voicing filters, the oversampled two-band distortion, the bass, middle and treble
 * filters and last the master. Values arrive through setParameter, or through setStageValue, which
 * first turns a row into a code. The tone knobs also reach back into earlier stages: bass and
 * middle move voicing filters, and treble moves the low-passes inside the distortion bands.
 */
#include "amp/KSGuitarAmpTwinReverb.h"

#include "base/AmpVocabulary.h"

#include <algorithm>
#include <iterator>

namespace KSGuitarAmpTwinReverbDetail
{
    constexpr float buildRate = 44100.0f;
    constexpr float toneDefault = 5.5f, volumeDefault = 3.5f;

    // Three points of a knob law, written from the bottom of the knob to the top. make() hands
    // them over top first, the order in which makeCurve gets its points here.
    struct Law
    {
        float x0, y0, xm, ym, x1, y1;
        ControlCurve make() const { return ControlCurve::makeCurve ({ x1, xm, x0 }, { y1, ym, y0 }); }
    };
    constexpr Law tone (float a, float b, float c) { return { 1, a, 5.5f, b, 10, c }; }
    constexpr Law vol (float a, float b, float c) { return { 1, a, 3.5f, b, 10, c }; }

    // The voicing, bright off and on: frequency, gain dB, Q.
    using EQ = GAMP::FundamentalEQ;
    constexpr EQ::Filter voicing[] = {
        { KSAmpFilter::lowShelf, 0, { 50, -18, 0.75f }, { 20, -21, 0.75f } },
        { KSAmpFilter::peak, 0, { 450, -13, 0.6f }, { 600, -10, 0.5f } },
        { KSAmpFilter::highShelf, 0, { 1800, 9, 0.5f }, { 4600, 18, 0.5f } },
        { KSAmpFilter::lowPass, 4, { 13000, 0, 1 }, { 15000, 0, 1 } },
    };

    constexpr float bandSplit = 750, bandLow = 20, bandHigh = 20000;
    constexpr float thresholdDb = -6, kneeFactor = 1;
    constexpr float band1Attack = 0.12f, band1Release = 1.2f, band1LowPass = 3000;
    constexpr float band2Attack = 0.15f, band2Release = 1.5f, band2LowPass = 9000;
    // Both bands share one input law. With the knob at 10 a band is driven by +24 and the post
    // gain takes back 8; at 3.5, the starting position, both are 0.
    constexpr Law bandInput = vol (-3, 0, 24), postGain = vol (-6, 0, -8);

    constexpr float toneFilterQ = 0.5f;
    constexpr float bassHz = 90, middleHz = 300, trebleHz = 300;
    constexpr Law bassGain = tone (-3, 0, 9), middleGain = tone (-6, 0, 6), trebleGain = tone (-6, 0, 6);
    constexpr Law masterLevel = tone (-18, 0, 9);

    // The middle values repeat what the filters are built with, so a knob at 5.5 changes nothing
    // while bright is off: F1 at 50 Hz, F2 at -13 dB, the band low-passes at 3000 and 9000 Hz. F1
    // moves only in the lower half of the bass knob, up to 300 Hz at 1.
    constexpr Law f1Bass = tone (300, 50, 50), f2Mid = tone (-21, -13, -5);
    constexpr Law band1Treble = tone (1000, 3000, 20000), band2Treble = tone (2500, 9000, 20000);
}

namespace GAMP_TWIN
{
    using namespace KSGuitarAmpTwinReverbDetail;

    VolumeControlTwin::VolumeControlTwin() : VolumeControl (volumeDefault)
    {
        buildPostGain (KSGuitarAmpTwinReverbDetail::postGain.make());
        // Both bands must hold a CMModelARSmooth, because bandLowPass() casts the model to that
        // type without a check. The low band goes in first, to be band 0 for the treble binding.
        addBand (std::make_unique<CMModelARSmooth> (thresholdDb, kneeFactor, band1Attack, band1Release, band1LowPass),
                 bandLow, bandSplit)
            .bindInputGain (this, bandInput.make());
        addBand (std::make_unique<CMModelARSmooth> (thresholdDb, kneeFactor, band2Attack, band2Release, band2LowPass),
                 bandSplit, bandHigh)
            .bindInputGain (this, bandInput.make());
        finishBuilding();
    }

    ToneControl::ToneControl (int type, float frequency, const ControlCurve& gainLaw) : SingleValueControl (toneDefault)
    {
        // Any type other than peak gives a high shelf. The gain starts at 0 dB, which is also what
        // the three gain laws give at the default 5.5.
        if (type == KSAmpFilter::peak)
            filter.initPeak (buildRate, frequency, toneFilterQ, 0);
        else
            filter.initHighShelf (buildRate, frequency, toneFilterQ, 0);
        filter.bindGain (this, gainLaw);
        addChild (&filter);
    }
}

//==============================================================================
KSGuitarAmpTwinReverb::KSGuitarAmpTwinReverb()
    : KSGuitarAmpModel (AmpVocabulary::AmpModelNames[1]),
      fundamentalEQ (KSGuitarAmpTwinReverbDetail::voicing, (int) std::size (KSGuitarAmpTwinReverbDetail::voicing)),
      bass (KSAmpFilter::peak, KSGuitarAmpTwinReverbDetail::bassHz, KSGuitarAmpTwinReverbDetail::bassGain.make()),
      middle (KSAmpFilter::highShelf, KSGuitarAmpTwinReverbDetail::middleHz,
              KSGuitarAmpTwinReverbDetail::middleGain.make()),
      treble (KSAmpFilter::highShelf, KSGuitarAmpTwinReverbDetail::trebleHz,
              KSGuitarAmpTwinReverbDetail::trebleGain.make()),
      master (KSGuitarAmpTwinReverbDetail::masterLevel.make(), KSGuitarAmpTwinReverbDetail::toneDefault)
{
    using namespace KSGuitarAmpTwinReverbDetail;
    // These links join separate stages, so they are made here, once the knobs and the filters they
    // move have been constructed.
    fundamentalEQ.f1.bindFrequency (&bass, f1Bass.make());
    fundamentalEQ.f2.bindGain (&middle, f2Mid.make());
    volume.bandLowPass (0).bindFrequency (&treble, band1Treble.make());
    volume.bandLowPass (1).bindFrequency (&treble, band2Treble.make());

    addChild (&fundamentalEQ);
    // The oversampler stands in the chain for the volume stage it wraps; adding volume as well
    // would run the distortion twice.
    addChild (&volumeOversampler);
    addChild (&bass);
    addChild (&middle);
    addChild (&treble);
    addChild (&master);
}

void KSGuitarAmpTwinReverb::setBright (bool on)
{
    if (on == bright)
        return;
    bright = on;
    fundamentalEQ.setBright (on);
}

void KSGuitarAmpTwinReverb::setParameter (int code, float v)
{
    switch (code)
    {
        case volumeCode: volume.setValue (v); break;
        case bassCode: bass.setValue (v); break;
        case middleCode: middle.setValue (v); break;
        case trebleCode: treble.setValue (v); break;
        // The switch arrives as a float: 0.5 is still off, anything above it is on.
        case brightCode: setBright (v > 0.5f); break;
        case masterCode: master.setValue (v); break;
        default: break;
    }
}

// Volume and bright have no row here and are reached only by code; other rows are ignored.
void KSGuitarAmpTwinReverb::setStageValue (int parameterIndex, float value)
{
    switch (parameterIndex)
    {
        case trebleRow: setParameter (trebleCode, value); break;
        case midRow: setParameter (middleCode, value); break;
        case bassRow: setParameter (bassCode, value); break;
        case masterRow: setParameter (masterCode, value); break;
        default: break;
    }
}
