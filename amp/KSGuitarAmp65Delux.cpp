/*
 * Builds a chain of pre-EQ, bass shelf, volume and master, and routes parameter rows to its knobs.
 * Bass and volume own the stage they move, while mid and treble are plain values that act only
 * through pre-EQ filters bound to them. The bright switch picks one of two treble shelves, both
 * following the treble knob. Values go through laws that give 0 at the knob's middle.
 */
#include "amp/KSGuitarAmp65Delux.h"

#include "base/AmpVocabulary.h"

namespace KSGuitarAmp65DeluxDetail
{
    constexpr float buildRate = 44100.0f;
    constexpr float knobMiddle = 5.5f, volumeInitial = 3.5f;

    // Every law of this model: {1: y0, 5.5: ym, 10: y1}, flat outside the ends.
    struct Law
    {
        float y0, ym, y1;
        // Points go in from the highest knob position to the lowest, so the y values are listed in
        // reverse too.
        ControlCurve make() const { return ControlCurve::makeCurve ({ 10, knobMiddle, 1 }, { y1, ym, y0 }); }
    };

    struct ShelfSpec
    {
        float frequency, q, gainDb;
    };
    // B is built as a peak filter, though it shares this struct with the shelves.
    constexpr ShelfSpec specA { 45, 0.7f, -8 }, specB { 400, 0.7f, -10 }, specC { 1800, 0.7f, 7 }, specD { 2300, 0.7f, 14 },
                        bassShelf { 120, 0.7f, 0 };

    constexpr Law bassLaw { -18, 0, 9 }, midLaw { -9, 0, 6 }, trebleLaw { -18, 0, 6 }, volumeLaw { -18, 0, 12 },
                  masterLaw { -18, 0, 9 };
}

namespace GAMP_65DELUX
{
    using namespace KSGuitarAmp65DeluxDetail;

    PreEQ::PreEQ()
    {
        filterA.initLowShelf (buildRate, specA.frequency, specA.q, specA.gainDb);
        filterB.initPeak (buildRate, specB.frequency, specB.q, specB.gainDb);
        filterC.initHighShelf (buildRate, specC.frequency, specC.q, specC.gainDb);
        filterD.initHighShelf (buildRate, specD.frequency, specD.q, specD.gainDb);
        addChild (&filterA);
        addChild (&filterB);
        // The order of the nodes matters: 0 is the normal shelf C, 1 the bright shelf D. Both stay
        // behind the selector and are not added as children themselves.
        brightSelector.setNodes ({ &filterC, &filterD });
        brightSelector.selectNode (0);
        addChild (&brightSelector);
    }

    void PreEQ::setBright (int on)
    {
        // Only the low eight bits count, so 1 and 255 are on while 0 and 256 are off.
        bright = (unsigned char) (on & 0xff);
        brightSelector.selectNode (bright != 0 ? 1 : 0);
    }

    BassControl::BassControl() : SingleValueControl (knobMiddle)
    {
        shelf.initLowShelf (buildRate, bassShelf.frequency, bassShelf.q, bassShelf.gainDb);
        shelf.bindGain (this, bassLaw.make());
        addChild (&shelf);
    }

    VolumeControl::VolumeControl() : SingleValueControl (volumeInitial), law (volumeLaw.make())
    {
        // Jumps rather than fades, so the amp starts at the volume knob's level instead of ramping
        // to it.
        gain.jumpToGainDecibels (law.valueAt (volumeInitial));
        addChild (&gain);
    }

    void VolumeControl::setValue (float v)
    {
        // The knob value is kept as given; only the law limits it, so 12 is stored as 12 but
        // sounds like 10.
        value = v;
        // The gain stage itself is silent at -100 dB and below.
        gain.setGainDecibels (law.valueAt (v));
    }
}

//==============================================================================
KSGuitarAmp65Delux::KSGuitarAmp65Delux()
    : KSGuitarAmpModel (AmpVocabulary::AmpModelNames[2]),
      mid (KSGuitarAmp65DeluxDetail::knobMiddle),
      treble (KSGuitarAmp65DeluxDetail::knobMiddle),
      master (KSGuitarAmp65DeluxDetail::masterLaw.make(), KSGuitarAmp65DeluxDetail::knobMiddle)
{
    using namespace KSGuitarAmp65DeluxDetail;
    preEQ.filterB.bindGain (&mid, midLaw.make());
    // Both shelves follow treble at all times, so the one not selected is already at the knob's
    // setting when the bright switch changes over.
    preEQ.filterC.bindGain (&treble, trebleLaw.make());
    preEQ.filterD.bindGain (&treble, trebleLaw.make());

    addChild (&preEQ);
    addChild (&bass);
    addChild (&volume);
    addChild (&master);
}

void KSGuitarAmp65Delux::setStageValue (int parameterIndex, float value)
{
    switch (parameterIndex)
    {
        case volumeRow: volume.setValue (value); break;
        case trebleRow: treble.setValue (value); break;
        case midRow: mid.setValue (value); break;
        case bassRow: bass.setValue (value); break;
        // The row named intensity drives the master. Rows not listed here are ignored.
        case intensityRow: master.setValue (value); break;
        default: break;
    }
}
