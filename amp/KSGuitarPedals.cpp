/*
 * Builds four drive pedals from tables of constants and connects their knobs to the stages they
 * move. Sound passes through a pedal's children in the order they are added: filters first, then a
 * distorting stage that is oversampled, then the level. A knob is reached by its slot in the
 * pedal's knobs array, and its setValue passes the new value on to the gains, filters and drives
 * that follow it. Three-value tables give a knob's law at positions 0, 5 and 10.
 */
#include "amp/KSGuitarPedals.h"

#include "base/AmpVocabulary.h"

#include <algorithm>
#include <cstring>

namespace KSGuitarPedalsDetail
{
    // A curve as the pedal constants give it: knob positions and values,
    // each from the bottom to the top.
    ControlCurve curve (float x0, float y0, float x1, float y1, float x2, float y2)
    {
        // makeCurve gets its points top first, so both lists are turned round here; the tables can
        // then be read from low to high.
        return ControlCurve::makeCurve ({ x2, x1, x0 }, { y2, y1, y0 });
    }

    constexpr float knobLow = 0.0f, knobMid = 5.0f, knobHigh = 10.0f;

    ControlCurve knobCurve (float atLow, float atMid, float atHigh)
    {
        return curve (knobLow, atLow, knobMid, atMid, knobHigh, atHigh);
    }

    constexpr float buildRate = 44100.0f;

    // "delux"
    constexpr std::array<KSPedalFilterSpec, 3> deluxePreEQ { {
        { KSAmpFilter::lowShelf, 50.0f, 0.75f, -36.0f },
        { KSAmpFilter::peak, 300.0f, 0.2f, 15.0f },
        { KSAmpFilter::highShelf, 12000.0f, 0.6f, -9.0f },
    } };
    constexpr float deluxeDriveDefault = 5.0f;
    const float deluxeDriveDb[3] = { -6.0f, 0.0f, 6.0f };
    const float deluxeLevelDb[3] = { -6.0f, 0.0f, 6.0f };

    // "champ"
    constexpr float champLowShelf[4] = { 180.0f, 0.5f, -18.0f, 0.0f };
    // The champ's drive knob cuts both ends as it raises the gain: at 10 the lows are down 36 dB
    // and the highs 30 dB, while the gain is up 27 dB, so the saturator is fed mostly mids.
    const float champLowShelfDb[3] = { 0.0f, -18.0f, -36.0f };
    constexpr float champHighShelf[4] = { 4000.0f, 0.5f, -15.0f, 0.0f };
    const float champHighShelfDb[3] = { 0.0f, -15.0f, -30.0f };
    const float champGainDb[3] = { 18.0f, 22.5f, 27.0f };
    const float champSaturatorDrive[3] = { 0.0f, 0.15f, 0.3f };
    const float champLevelDb[3] = { -12.0f, -6.0f, 0.0f };

    // "ts808"
    constexpr float ts808LowShelf[3] = { 50.0f, 0.4f, -33.0f };
    // The shelf stays at 50 Hz over the lower half of the tone knob and climbs to 100 Hz only in
    // the upper half.
    const float ts808LowShelfHz[3] = { 50.0f, 50.0f, 100.0f };
    constexpr float ts808LowPass[3] = { 750.0f, 1.0f, 1.0f };
    const float ts808LowPassHz[3] = { 300.0f, 750.0f, 3000.0f };
    const float ts808PreGainDb[3] = { 6.0f, 12.0f, 18.0f };
    constexpr float ts808ThresholdDb = -15.0f;
    constexpr float ts808Split = 700.0f, ts808LowBandInputDb = 3.0f;
    const float ts808LevelDb[3] = { -15.0f, -3.0f, 9.0f };

    // "bossHm2"
    constexpr std::array<KSPedalFilterSpec, 5> hm2PreEQ { {
        { KSAmpFilter::highPass, 60.0f, 1.0f, 4.0f },
        { KSAmpFilter::peak, 120.0f, 2.0f, 5.0f },
        { KSAmpFilter::lowShelf, 500.0f, 0.6f, -20.0f },
        { KSAmpFilter::highShelf, 2000.0f, 2.0f, -22.0f },
        { KSAmpFilter::lowPass, 4000.0f, 1.0f, 3.0f },
    } };
    const float hm2PreGainDb[3] = { 9.0f, 18.0f, 27.0f };
    constexpr float hm2ThresholdDb = -18.0f;
    struct Band
    {
        float low, high, inputDb, outputDb;
    };
    // Low edge, high edge, input dB, output dB. What a band gains before its model it loses after
    // it, as in 18 - 18 = 0, so the upper bands are driven harder without being louder at low
    // levels.
    constexpr Band hm2Bands[3] = { { 20, 500, 0, 0 }, { 500, 2000, 9, -9 }, { 2000, 20000, 18, -18 } };
    const float hm2LevelDb[3] = { -9.0f, 0.0f, 9.0f };

    constexpr float bandLow = 20.0f, bandHigh = 20000.0f;

    // Taking the array by reference fixes its size at three, so a table of another length does not
    // compile.
    ControlCurve knobCurve (const float (&v)[3]) { return knobCurve (v[0], v[1], v[2]); }
}

//==============================================================================
void KSGuitarPedal::setKnob (int knob, float value)
{
    // A slot outside 0..3, or one the pedal leaves empty, is ignored; getKnob reads 0 for the same
    // slots.
    if (auto* k = getKnobStage (knob))
        k->setValue (value);
}

float KSGuitarPedal::getKnob (int knob) const noexcept
{
    auto* k = getKnobStage (knob);
    return k != nullptr ? k->getValue() : 0.0f;
}

SingleValueControl* KSGuitarPedal::getKnobStage (int knob) const noexcept
{
    // The result can also be null for a valid index, since a pedal fills only the slots it uses.
    // Callers must test it.
    return knob >= 0 && knob < numKnobs ? knobs[(size_t) knob] : nullptr;
}

void KSPedalFilterChain::build (KSAmpFilter& f, const KSPedalFilterSpec& s)
{
    using namespace KSGuitarPedalsDetail;
    switch (s.type)
    {
        // The order travels in a float field shared with the gain, so it is cast back to a whole
        // number; a fraction would be cut off.
        case KSAmpFilter::highPass: f.initHighPass (buildRate, s.frequency, s.q, (int) s.gainDbOrOrder); break;
        case KSAmpFilter::lowPass: f.initLowPass (buildRate, s.frequency, s.q, (int) s.gainDbOrOrder); break;
        case KSAmpFilter::lowShelf: f.initLowShelf (buildRate, s.frequency, s.q, s.gainDbOrOrder); break;
        case KSAmpFilter::peak: f.initPeak (buildRate, s.frequency, s.q, s.gainDbOrOrder); break;
        case KSAmpFilter::highShelf: f.initHighShelf (buildRate, s.frequency, s.q, s.gainDbOrOrder); break;
        default: break;
    }
}

//==============================================================================
GPedalDeluxe::DriveControl::DriveControl()
    : SingleValueControl (KSGuitarPedalsDetail::deluxeDriveDefault),
      gain (this, KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::deluxeDriveDb))
{
    // The gain must come before the saturator: it sets how hard the saturator is driven. Both run
    // inside the pedal's oversampler, which wraps this whole control.
    addChild (&gain);
    addChild (&saturator);
}

void GPedalDeluxe::DriveControl::setValue (float v)
{
    // Store the value first, because the gain is bound to this knob and recomputes from it.
    value = v;
    gain.recompute();
}

PedalDeluxe5E3::PedalDeluxe5E3()
    : KSGuitarPedal (KSGuitarPedalIds::idOf (0)), preEQ (KSGuitarPedalsDetail::deluxePreEQ),
      level (KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::deluxeLevelDb), KSGuitarPedalsDetail::knobMid)
{
    addChild (&preEQ);
    addChild (&oversampler);
    addChild (&level);
    // The drive is a knob here but not a child of the pedal: its sound path is the oversampler
    // that wraps it.
    knobs = { &drive, &level, nullptr, nullptr };
}

//==============================================================================
PedalChampDriveControl::PedalChampDriveControl()
    : SingleValueControl (0.0f), gain (this, KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::champGainDb)),
      driveCurve (KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::champSaturatorDrive))
{
    using namespace KSGuitarPedalsDetail;
    lowShelf.initLowShelf (buildRate, champLowShelf[0], champLowShelf[1], champLowShelf[2]);
    lowShelf.bindGain (this, knobCurve (champLowShelfDb));
    highShelf.initHighShelf (buildRate, champHighShelf[0], champHighShelf[1], champHighShelf[2]);
    highShelf.bindGain (this, knobCurve (champHighShelfDb));
    // The saturator is not bound to the knob as the shelves and the gain are, so its drive is set
    // by hand here and again in setValue.
    saturator.setDrive (driveCurve.valueAt (value));
    addChild (&lowShelf);
    addChild (&highShelf);
    addChild (&gain);
    // Only the saturator is oversampled; the shelves and the gain before it run at the pedal's own
    // rate.
    addChild (&oversampler);
}

void PedalChampDriveControl::setValue (float v)
{
    // The value has to be in place before the three recomputes, which follow this knob. At 5 they
    // give -18 dB, -15 dB and 22.5 dB, and the saturator's drive becomes 0.15.
    value = v;
    lowShelf.recomputeGain();
    highShelf.recomputeGain();
    gain.recompute();
    saturator.setDrive (driveCurve.valueAt (v));
}

PedalChamp::PedalChamp()
    : KSGuitarPedal (KSGuitarPedalIds::idOf (1)),
      level (KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::champLevelDb), KSGuitarPedalsDetail::knobMid)
{
    addChild (&drive);
    addChild (&level);
    // The tone knob has a slot but is not added as a child and has nothing bound to it, so it only
    // keeps its value.
    knobs = { &drive, &level, &tone, nullptr };
}

//==============================================================================
GPedalTS808::PreEQ::PreEQ() : SingleValueControl (KSGuitarPedalsDetail::knobMid)
{
    using namespace KSGuitarPedalsDetail;
    // The built frequencies, 50 and 750 Hz, are the laws' values at 5, the position this knob
    // starts from.
    lowShelf.initLowShelf (buildRate, ts808LowShelf[0], ts808LowShelf[1], ts808LowShelf[2]);
    lowShelf.bindFrequency (this, knobCurve (ts808LowShelfHz));
    lowPass.initLowPass (buildRate, ts808LowPass[0], ts808LowPass[1], (int) ts808LowPass[2]);
    lowPass.bindFrequency (this, knobCurve (ts808LowPassHz));
    addChild (&lowShelf);
    addChild (&lowPass);
}

GPedalTS808::PedalGain::PedalGain() : VolumeControl (KSGuitarPedalsDetail::knobMid)
{
    using namespace KSGuitarPedalsDetail;
    buildPreGain (knobCurve (ts808PreGainDb));
    // The two bands meet at 700 Hz. The low one gets an extra 3 dB at its input, on top of the pre
    // gain that both share.
    addBand (std::make_unique<CMHKModel> (ts808ThresholdDb), bandLow, ts808Split, ts808LowBandInputDb);
    addBand (std::make_unique<CMHKModel> (ts808ThresholdDb), ts808Split, bandHigh);
    finishBuilding();
}

PedalTS808::PedalTS808()
    : KSGuitarPedal (KSGuitarPedalIds::idOf (2)),
      level (KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::ts808LevelDb), KSGuitarPedalsDetail::knobMid)
{
    addChild (&tone);
    addChild (&oversampler);
    addChild (&level);
    // Tone comes first on this pedal, where the other three have their drive in slot 0. The slots
    // follow the dispatcher's order, not the order of the sound path.
    knobs = { &tone, &drive, &level, nullptr };
}

//==============================================================================
GPedalBossHM2::DistControl::DistControl() : VolumeControl (KSGuitarPedalsDetail::knobMid)
{
    using namespace KSGuitarPedalsDetail;
    buildPreGain (knobCurve (hm2PreGainDb));
    // The bands join edge to edge, at 500 and 2000 Hz, and together cover 20 to 20000 Hz.
    for (const auto& b : hm2Bands)
        addBand (std::make_unique<CMHKModel> (hm2ThresholdDb, true), b.low, b.high, b.inputDb, b.outputDb);
    finishBuilding();
}

PedalBossHM2::PedalBossHM2()
    : KSGuitarPedal (KSGuitarPedalIds::idOf (3)), preEQ (KSGuitarPedalsDetail::hm2PreEQ),
      level (KSGuitarPedalsDetail::knobCurve (KSGuitarPedalsDetail::hm2LevelDb), KSGuitarPedalsDetail::knobMid)
{
    addChild (&preEQ);
    addChild (&oversampler);
    addChild (&level);
    // Bass and treble are not children: their slots only store a value, and the sound does not
    // depend on them.
    knobs = { &dist, &level, &bass, &treble };
}

//==============================================================================
const char* KSGuitarPedalIds::idOf (int index) noexcept
{
    const auto& names = AmpVocabulary::PedalModelNames;
    // A negative index gives the first name and one past the end the last.
    return names[(size_t) std::clamp (index, 0, (int) names.size() - 1)];
}

int KSGuitarPedalIds::indexOf (const char* id) noexcept
{
    const auto& names = AmpVocabulary::PedalModelNames;
    // The null test keeps strcmp from reading a null id; such an id falls through to 0. Since 0 is
    // also the first pedal's index, a caller can't tell an unknown id from that pedal.
    for (size_t i = 0; i < names.size(); ++i)
        if (id != nullptr && std::strcmp (names[i], id) == 0)
            return (int) i;
    return 0;
}
