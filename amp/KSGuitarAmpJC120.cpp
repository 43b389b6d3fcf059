#include "amp/KSGuitarAmpJC120.h"

#include "base/AmpVocabulary.h"

#include <algorithm>
#include <cmath>

namespace KSGuitarAmpJC120Detail
{
    constexpr float buildRate = 44100.0f;
    constexpr float knobDefault = 5.0f;

    struct Law
    {
        float x0, y0, xm, ym, x1, y1;
        ControlCurve make() const { return ControlCurve::makeCurve ({ x1, xm, x0 }, { y1, ym, y0 }); }
    };
    constexpr Law knob (float a, float b, float c) { return { 0, a, 5, b, 10, c }; }
    constexpr Law fromZero (float a, float c) { return { 0, a, 0, a, 10, c }; }

    constexpr Law distortionLevel = fromZero (0, -9);
    constexpr Law distortionShelfHz = fromZero (20000, 5000);
    constexpr float distortionShelfSpec[3] = { 20000, 1, -9 };
    constexpr float drivePerStep = 0.08f;

    // The voicing's bases, bright off and on: frequency, gain dB (Q stays).
    struct Voicing
    {
        float f1Hz, f1Db, f2Hz, f2Db, f3Hz, f3Db, f4Hz, f4Db, f5Hz;
    };
    constexpr Voicing normal { 125, -12, 200, 5, 600, -6, 4400, 5, 20000 };
    constexpr Voicing brightVoicing { 50, -1, 80, 1, 550, -7, 6500, 10, 14000 };
    constexpr float f1Q = 0.5f, f2Q = 0.5f, f3Q = 0.5f, f4Q = 0.4f, f5Q = 1;
    constexpr int f5Order = 2;

    constexpr Law f1Bass = knob (-18, -12, -6), f2Bass = knob (0, 5, 11), f3Mid = knob (-15, -6, 0),
                  f4Treble = knob (0, 5, 14);
    constexpr float trebleShelf[3] = { 3000, 0.5f, 0 };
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
        zentor.setDrive (std::clamp (drivePerStep * v, 0.0f, maxDrive));
        SingleValueControl::setValue (v);
    }

    FundamentalEQ::FundamentalEQ()
    {
        f1.initLowShelf (buildRate, normal.f1Hz, f1Q, normal.f1Db);
        f2.initPeak (buildRate, normal.f2Hz, f2Q, normal.f2Db);
        f3.initPeak (buildRate, normal.f3Hz, f3Q, normal.f3Db);
        f4.initPeak (buildRate, normal.f4Hz, f4Q, normal.f4Db);
        f5.initLowPass (buildRate, normal.f5Hz, f5Q, f5Order);
        for (auto* s : std::initializer_list<AmpProcessor*> { &f1, &f2, &f3, &f4, &f5, &level })
            addChild (s);
    }

    void FundamentalEQ::setBright (bool on)
    {
        const auto& v = on ? brightVoicing : normal;
        f1.setBaseFrequency (v.f1Hz);
        f1.setBaseGain (v.f1Db);
        f2.setBaseFrequency (v.f2Hz);
        f2.setBaseGain (v.f2Db);
        f3.setBaseFrequency (v.f3Hz);
        f3.setBaseGain (v.f3Db);
        f4.setBaseFrequency (v.f4Hz);
        f4.setBaseGain (v.f4Db);
        f5.setBaseFrequency (v.f5Hz);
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
      master (KSGuitarAmpJC120Detail::masterLevel.make(), KSGuitarAmpJC120Detail::knobDefault)
{
    using namespace KSGuitarAmpJC120Detail;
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
            distortionSwitch.setEnabled (v >= distortionThreshold);
            break;
        case masterCode: master.setValue (v); break;
        case speedCode: chorus.setModFrequency (std::clamp (v * speedPerStep + minSpeedHz, minSpeedHz, maxSpeedHz)); break;
        case depthCode: chorus.setModDepth (v <= 0.0f ? 0.0 : (double) std::min (depthPerStep * v, maxDepth)); break;
        case chorusCode: chorusSwitch.setEnabled (std::isfinite (v) && std::trunc (v) >= 1.0f); break;
        default: break;
    }
}
