/*
 * Builds a clean amp head as a chain of stages and turns numbered parameters into stage settings.
 * The constructor connects knobs to the stages they move, through curves made from the constants
 * at the top, and adds the stages in signal order. After that, setParameter sets a knob, a switch
 * or a chorus value, and the bound gains and frequencies follow the knob. Bass and middle are not
 * stages in the chain; they act through the gains of the voicing.
 */
#include "amp/KSGuitarAmpJC120.h"

#include "base/AmpVocabulary.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace KSGuitarAmpJC120Detail
{
    constexpr float buildRate = 44100.0f;
    constexpr float knobDefault = 5.0f;

    // Three points written from the bottom of the knob up; make passes them from the top down,
    // reversing x and y together so the pairs still match.
    struct Law
    {
        float x0, y0, xm, ym, x1, y1;
        ControlCurve make() const { return ControlCurve::makeCurve ({ x1, xm, x0 }, { y1, ym, y0 }); }
    };
    constexpr Law knob (float a, float b, float c) { return { 0, a, 5, b, 10, c }; }
    // Repeats the point at 0, leaving two distinct ends: distortionShelfHz gives 20000 at knob 0
    // and 5000 at knob 10.
    constexpr Law fromZero (float a, float c) { return { 0, a, 0, a, 10, c }; }

    constexpr Law distortionLevel = fromZero (0, -9);
    constexpr Law distortionShelfHz = fromZero (20000, 5000);
    constexpr float distortionShelfSpec[3] = { 20000, 1, -9 };
    constexpr float drivePerStep = 0.08f;

    // The voicing, bright off and on: frequency, gain dB, Q (Q stays).
    using EQ = GAMP::FundamentalEQ;
    // Gain comes before Q here, but after it in distortionShelfSpec and trebleShelf. The
    // bright-off gains of the first four rows equal the middle values of f1Bass, f2Bass, f3Mid and
    // f4Treble (-12, 5, -6, 5), so knobs at 5 match the voicing; change both together.
    constexpr EQ::Filter voicing[] = {
        { KSAmpFilter::lowShelf, 0, { 125, -12, 0.5f }, { 50, -1, 0.5f } },
        { KSAmpFilter::peak, 0, { 200, 5, 0.5f }, { 80, 1, 0.5f } },
        { KSAmpFilter::peak, 0, { 600, -6, 0.5f }, { 550, -7, 0.5f } },
        { KSAmpFilter::peak, 0, { 4400, 5, 0.4f }, { 6500, 10, 0.4f } },
        { KSAmpFilter::lowPass, 2, { 20000, 0, 1 }, { 14000, 0, 1 } },
    };
    constexpr float voicingLevelDb = -3;

    constexpr Law f1Bass = knob (-18, -12, -6), f2Bass = knob (0, 5, 11), f3Mid = knob (-15, -6, 0),
                  f4Treble = knob (0, 5, 14);
    constexpr float trebleShelf[3] = { 3000, 0.5f, 0 };
    // No gain at 5 or 10 and -15 at 0: this shelf serves the lower half of the knob, while
    // f4Treble covers the boost.
    constexpr Law trebleShelfGain = knob (-15, 0, 0);

    constexpr Law preGain = knob (-12, 0, 12), postGain = knob (-6, 0, -9);
    constexpr Law band1Out = knob (0, 0, -3), band2In = knob (0, 0, 3);
    constexpr float bandEdges[4] = { 20, 200, 3000, 20000 };
    constexpr float thresholdDb = -3, kneeFactor = 1;

    constexpr Law masterLevel = knob (-18, 0, 9);

    // Chorus speed and depth maps.
    constexpr float minSpeedHz = 0.001f, maxSpeedHz = 0.3f, speedPerStep = 0.1f * 0.299f;
    constexpr float depthPerStep = 0.03f, maxDepth = 0.3f;
}

namespace GAMP_JC120
{
    using namespace KSGuitarAmpJC120Detail;

    DistortionControl::DistortionControl (ZentorModel& model) : SingleValueControl (0.0f), zentor (model) {}

    void DistortionControl::setValue (float v)
    {
        // Knob 5 gives a drive of 0.4. The base call below gets the raw knob value, not the drive,
        // because the bound curves are in knob units.
        zentor.setDrive (std::clamp (drivePerStep * v, 0.0f, maxDrive));
        SingleValueControl::setValue (v);
    }

    BassControl::BassControl() : SingleValueControl (knobDefault) {}
    MiddleControl::MiddleControl() : SingleValueControl (knobDefault) {}

    TrebleControl::TrebleControl() : SingleValueControl (knobDefault)
    {
        shelf.initHighShelf (buildRate, trebleShelf[0], trebleShelf[1], trebleShelf[2]);
        shelf.bindGain (this, trebleShelfGain.make());
        addChild (&shelf);
    }

    VolumeControlJC120::VolumeControlJC120() : VolumeControl (knobDefault)
    {
        buildPreGain (KSGuitarAmpJC120Detail::preGain.make());
        buildPostGain (KSGuitarAmpJC120Detail::postGain.make());
        // Neighbouring bands share an edge, here 200 and then 3000. Between knob 5 and 10 the
        // lowest band's output drops to -3 while the middle band's input rises to 3.
        addBand (std::make_unique<CMHKModel> (thresholdDb), bandEdges[0], bandEdges[1])
            .bindOutputGain (this, band1Out.make());
        addBand (std::make_unique<CMModel> (thresholdDb, kneeFactor), bandEdges[1], bandEdges[2])
            .bindInputGain (this, band2In.make());
        addBand (std::make_unique<CMModel> (thresholdDb, kneeFactor), bandEdges[2], bandEdges[3]);
        finishBuilding();
    }
}

//==============================================================================
KSGuitarAmpJC120::KSGuitarAmpJC120()
    : KSGuitarAmpModel (AmpVocabulary::AmpModelNames[3]),
      distortionLevel (&distortion, KSGuitarAmpJC120Detail::distortionLevel.make()),
      fundamentalEQ (KSGuitarAmpJC120Detail::voicing, (int) std::size (KSGuitarAmpJC120Detail::voicing),
                     KSGuitarAmpJC120Detail::voicingLevelDb),
      master (KSGuitarAmpJC120Detail::masterLevel.make(), KSGuitarAmpJC120Detail::knobDefault)
{
    using namespace KSGuitarAmpJC120Detail;
    // The shelf keeps its gain of -9 and moves in frequency instead, so more distortion cuts more
    // of the top.
    distortionShelf.initHighShelf (buildRate, distortionShelfSpec[0], distortionShelfSpec[1], distortionShelfSpec[2]);
    distortionShelf.bindFrequency (&distortion, distortionShelfHz.make());
    distortionSwitch.addChild (&distortionOversampler);
    distortionSwitch.addChild (&distortionLevel);
    distortionSwitch.addChild (&distortionShelf);
    chorusSwitch.addChild (&chorus);

    fundamentalEQ.f1.bindGain (&bass, f1Bass.make());
    fundamentalEQ.f2.bindGain (&bass, f2Bass.make());
    fundamentalEQ.f3.bindGain (&middle, f3Mid.make());
    fundamentalEQ.f4.bindGain (&treble, f4Treble.make());

    addChild (&distortionSwitch);
    addChild (&chorusSwitch);
    addChild (&fundamentalEQ);
    addChild (&volumeOversampler);
    addChild (&treble);
    addChild (&master);
}

void KSGuitarAmpJC120::setParameter (int code, float v)
{
    using namespace KSGuitarAmpJC120Detail;
    switch (code)
    {
        case brightCode:
            // Acts on a change alone, so a repeated value does not re-base the voicing.
            if ((v > 0.5f) != bright)
            {
                bright = v > 0.5f;
                fundamentalEQ.setBright (bright);
            }
            break;
        case trebleCode: treble.setValue (v); break;
        case volumeCode: volume.setValue (v); break;
        case middleCode: middle.setValue (v); break;
        case bassCode: bass.setValue (v); break;
        case distortionCode:
            distortion.setValue (v);
            // Below the threshold the knob still stores its value; just the switch goes off.
            distortionSwitch.setEnabled (v >= distortionThreshold);
            break;
        case masterCode: master.setValue (v); break;
        // Knob 0 gives 0.001 Hz, 5 gives 0.1505 and 10 gives 0.3.
        case speedCode: chorus.setModFrequency (std::clamp (v * speedPerStep + minSpeedHz, minSpeedHz, maxSpeedHz)); break;
        case depthCode: chorus.setModDepth (v <= 0.0f ? 0.0 : (double) std::min (depthPerStep * v, maxDepth)); break;
        // The fraction is dropped first, so 0.9 is off and 1.5 is on; NaN and infinity count as
        // off.
        case chorusCode: chorusSwitch.setEnabled (std::isfinite (v) && std::trunc (v) >= 1.0f); break;
        default: break;
    }
}
