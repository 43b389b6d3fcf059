/*
 * Models a high-gain head whose knobs mostly work at a distance: a knob holds a value, and bound
 * curves turn it into gains, frequencies and drive in several stages. Knob codes and parameter
 * rows both end up at the same knobs. Audio is cut into chunks, and each chunk is copied aside
 * before the main stages change it; the copy runs through the bass path and rejoins the main
 * signal ahead of the master. The processing methods call the stages by hand, because this side
 * path does not fit a plain chain.
 */
#include "amp/KSGuitarAmpJCM800.h"

#include "base/AmpVocabulary.h"

#include <algorithm>

namespace KSGuitarAmpJCM800Detail
{
    constexpr float buildRate = 44100.0f;
    constexpr float knobDefault = 5.0f;
    // Matches the middle point of the preamp curves, so the untouched knob gives their middle
    // values, such as 0 pre gain and -6 post gain.
    constexpr float preampDefault = 2.5f;

    // Curves as the model's constants give them: (knob, value) from the bottom up.
    struct CurveSpec
    {
        float x0, y0, x1, y1, x2, y2;
        ControlCurve make() const { return ControlCurve::makeCurve ({ x2, x1, x0 }, { y2, y1, y0 }); }
    };

    constexpr CurveSpec preamp (float atLow, float atMid, float atHigh) { return { 0, atLow, 2.5f, atMid, 10, atHigh }; }
    constexpr CurveSpec knob (float atLow, float atMid, float atHigh) { return { 0, atLow, 5, atMid, 10, atHigh }; }

    // Filters: frequency, Q, gain dB or order.
    struct FilterSpec
    {
        float frequency, q, gainOrOrder;
    };
    // With the knobs at their defaults (preamp 2.5, bass and treble 5), the curves bound to these
    // filters give these same numbers, for f1 100 Hz and -24 dB. Change a filter and its curves
    // together.
    constexpr FilterSpec f1 { 100, 0.8f, -24 }, f2 { 300, 0.5f, -5 }, f3 { 650, 0.6f, 12 }, f4 { 3500, 1, 1 };
    constexpr FilterSpec middlePeak { 1000, 0.75f, 0 };
    constexpr FilterSpec postPeak { 1500, 1, 3 };
    constexpr FilterSpec bassHighPass { 60, 1, 4 }, bassLowPass { 270, 1, 6 };
    constexpr float bassInputDb = 0.0f, bassOutputDb = -31.0f, bassDrive = 1.0f;

    constexpr CurveSpec middleGain = knob (-9, 0, 12);
    constexpr CurveSpec preGainCurve = preamp (-3, 0, 39);
    // Highest at the default, then falling to -10 while the pre gain climbs to 39, which takes
    // back a little of the added level.
    constexpr CurveSpec postGainCurve = preamp (-12, -6, -10);
    constexpr CurveSpec masterLevel = knob (-18, 0, 9);

    // Bands: edges, then the models' constructor values.
    constexpr float bandEdges[5] = { 20, 125, 500, 2000, 20000 };
    constexpr float thresholdDb = -9.0f;
    struct SmoothSpec
    {
        float kneeFactor, attackMs, releaseMs, lowPassHz;
    };
    constexpr SmoothSpec band2 { 1, 0.01f, 0.1f, 3000 }, band3 { 1, 0.015f, 0.15f, 9000 }, band4 { 0, 0.02f, 0.2f, 9000 };

    // The curves that cross stages.
    constexpr CurveSpec f1Frequency = preamp (100, 100, 40);
    constexpr CurveSpec f1GainPreamp = preamp (-24, -24, -12), f1GainBass = knob (-48, -24, -12);
    constexpr CurveSpec f2Frequency = preamp (300, 300, 150);
    constexpr CurveSpec f2GainPreamp = preamp (-5, -5, 4), f2GainBass = knob (-9, -5, 1);
    constexpr CurveSpec f3Frequency = preamp (650, 650, 350);
    constexpr CurveSpec f3GainTreble = knob (3, 12, 21);
    constexpr CurveSpec f4Frequency = preamp (3500, 3500, 1500);
    constexpr CurveSpec band1Output = preamp (0, 0, -9);
    constexpr CurveSpec band2Input = preamp (0, 0, 3), band2Output = preamp (0, 0, -3);
    constexpr CurveSpec band3Input = preamp (0, 0, 3), band3OutputPreamp = preamp (0, 0, 5), band3OutputTreble = knob (0, 5, 9);
    // The middle value equals the 9000 Hz that band3 and band4 are built with, so presence at 5
    // keeps their low-pass as built.
    constexpr CurveSpec bandLowPassPresence = knob (2000, 9000, 20000);
    constexpr CurveSpec band4Output = preamp (0, 0, -9);
    constexpr CurveSpec bassOutputPreamp = preamp (-30, -24, -9), bassOutputBass = knob (-39, -16, -10);
    constexpr CurveSpec bassDrivePreamp = preamp (0, 0, 1);
}

//==============================================================================
namespace GAMP_JCM800
{
    using namespace KSGuitarAmpJCM800Detail;

    FundalmentalEQ::FundalmentalEQ()
    {
        KSAmpFilter* filters[] = { &f1, &f2, &f3, &f4 };
        // Inside this class the members f1 to f4 hide the constants of the same names, so the
        // constants need the namespace in front.
        f1.initLowShelf (buildRate, KSGuitarAmpJCM800Detail::f1.frequency, KSGuitarAmpJCM800Detail::f1.q,
                         KSGuitarAmpJCM800Detail::f1.gainOrOrder);
        f2.initPeak (buildRate, KSGuitarAmpJCM800Detail::f2.frequency, KSGuitarAmpJCM800Detail::f2.q,
                     KSGuitarAmpJCM800Detail::f2.gainOrOrder);
        f3.initHighShelf (buildRate, KSGuitarAmpJCM800Detail::f3.frequency, KSGuitarAmpJCM800Detail::f3.q,
                          KSGuitarAmpJCM800Detail::f3.gainOrOrder);
        // For a low-pass the last field holds the order, not a gain, hence the cast to a whole
        // number.
        f4.initLowPass (buildRate, KSGuitarAmpJCM800Detail::f4.frequency, KSGuitarAmpJCM800Detail::f4.q,
                        (int) KSGuitarAmpJCM800Detail::f4.gainOrOrder);
        for (auto* f : filters)
            addChild (f);
    }

    BassControl::BassControl() : SingleValueControl (knobDefault) {}
    TrebleControl::TrebleControl() : SingleValueControl (knobDefault) {}
    PresenceControl::PresenceControl() : SingleValueControl (knobDefault) {}

    MiddleControl::MiddleControl() : SingleValueControl (knobDefault)
    {
        peak.initPeak (buildRate, middlePeak.frequency, middlePeak.q, middlePeak.gainOrOrder);
        // The curve gives 0 dB at the default of 5, so the peak is flat until the knob is turned.
        peak.bindGain (this, middleGain.make());
        addChild (&peak);
    }

    VolumeControlJCM800::VolumeControlJCM800() : VolumeControl (preampDefault)
    {
        buildPreGain (preGainCurve.make());
        buildPostGain (postGainCurve.make());
        addBand (std::make_unique<CMHKModel> (thresholdDb), bandEdges[0], bandEdges[1]);
        addBand (std::make_unique<CMModelARSmooth> (thresholdDb, band2.kneeFactor, band2.attackMs, band2.releaseMs,
                                                    band2.lowPassHz),
                 bandEdges[1], bandEdges[2]);
        // band3Model and band4Model cast bands 2 and 3, counted from 0, to the concrete types
        // added here and next. Change a type or the order and those casts must change too, since
        // static_cast checks nothing at run time.
        addBand (std::make_unique<CMModelARSmooth> (thresholdDb, band3.kneeFactor, band3.attackMs, band3.releaseMs,
                                                    band3.lowPassHz),
                 bandEdges[2], bandEdges[3]);
        addBand (std::make_unique<CMHKModelARSmooth> (thresholdDb, band4.attackMs, band4.releaseMs, true, band4.lowPassHz),
                 bandEdges[3], bandEdges[4]);
        finishBuilding();
    }

    PostEQ::PostEQ()
    {
        peak.initPeak (buildRate, postPeak.frequency, postPeak.q, postPeak.gainOrOrder);
        addChild (&peak);
    }

    BassBoost::BassBoost() : core (bassInputDb, bassOutputDb, bassDrive)
    {
        highPass.initHighPass (buildRate, bassHighPass.frequency, bassHighPass.q, (int) bassHighPass.gainOrOrder);
        lowPass.initLowPass (buildRate, bassLowPass.frequency, bassLowPass.q, (int) bassLowPass.gainOrOrder);
        // The band limits follow the core, so they also filter the harmonics its drive adds.
        addChild (&core);
        addChild (&highPass);
        addChild (&lowPass);
    }
}

//==============================================================================
KSGuitarAmpJCM800::KSGuitarAmpJCM800()
    : KSGuitarAmpModel (AmpVocabulary::AmpModelNames[4]),
      master (KSGuitarAmpJCM800Detail::masterLevel.make(), KSGuitarAmpJCM800Detail::knobDefault),
      sideLeft ((size_t) maxBlock, 0.0f), sideRight ((size_t) maxBlock, 0.0f)
{
    postEQSwitch.addChild (&postEQ);
    bindCrossStageCurves();

    // This list does not set the audio path: the chunk methods call the stages themselves and run
    // bassBoost beside the others, not after the master. It hands the stages to the base class, so
    // a new stage has to be added both here and in the chunk methods.
    addChild (&fundamentalEQ);
    addChild (&middle);
    addChild (&preampOversampler);
    addChild (&postEQSwitch);
    addChild (&master);
    addChild (&bassBoost);
}

void KSGuitarAmpJCM800::bindCrossStageCurves()
{
    using namespace KSGuitarAmpJCM800Detail;
    auto& eq = fundamentalEQ;
    // As the preamp knob goes from 2.5 to 10, f1 slides from 100 down to 40 Hz and its preamp gain
    // curve rises from -24 to -12, so less of the low end is cut at high gain.
    eq.f1.bindFrequency (&preamp, f1Frequency.make());
    eq.f1.bindGain (&preamp, f1GainPreamp.make());
    eq.f1.bindGain (&bass, f1GainBass.make());
    eq.f2.bindFrequency (&preamp, f2Frequency.make());
    eq.f2.bindGain (&preamp, f2GainPreamp.make());
    eq.f2.bindGain (&bass, f2GainBass.make());
    eq.f3.bindFrequency (&preamp, f3Frequency.make());
    eq.f3.bindGain (&treble, f3GainTreble.make());
    eq.f4.bindFrequency (&preamp, f4Frequency.make());

    // Wraps count from 0 and the constants from 1, so wrap 2 is band3.
    preamp.getBandWrap (0).bindOutputGain (&preamp, band1Output.make());
    preamp.getBandWrap (1).bindInputGain (&preamp, band2Input.make());
    preamp.getBandWrap (1).bindOutputGain (&preamp, band2Output.make());
    preamp.getBandWrap (2).bindInputGain (&preamp, band3Input.make());
    preamp.getBandWrap (2).bindOutputGain (&preamp, band3OutputPreamp.make());
    preamp.getBandWrap (2).bindOutputGain (&treble, band3OutputTreble.make());
    preamp.band3Model().getLowPass().bindFrequency (&presence, bandLowPassPresence.make());
    preamp.getBandWrap (3).bindOutputGain (&preamp, band4Output.make());
    preamp.band4Model().getLowPass().bindFrequency (&presence, bandLowPassPresence.make());

    auto& bassPath = bassBoost.core.getWrap();
    bassPath.bindOutputGain (&preamp, bassOutputPreamp.make());
    bassPath.bindOutputGain (&bass, bassOutputBass.make());
    // The curve gives 0 at both 0 and 2.5 and reaches 1 at 10, so the extra bass drive belongs to
    // preamp settings above the default.
    bassPath.bindParameter (&preamp, bassDrivePreamp.make());
}

SingleValueControl& KSGuitarAmpJCM800::getKnob (int code) noexcept
{
    // The code is the index, so this order must match the Knob enum. Codes out of range go to the
    // nearest end: -1 gives presence and 9 gives preamp.
    SingleValueControl* knobs[numKnobs] = { &presence, &bass, &middle, &treble, &master, &preamp };
    return *knobs[std::clamp (code, 0, numKnobs - 1)];
}

void KSGuitarAmpJCM800::setParameter (int code, float value)
{
    // Needed because getKnob clamps: without the check, an unknown code such as 9 would turn the
    // preamp knob.
    if (code >= 0 && code < numKnobs)
        getKnob (code).setValue (value);
}

void KSGuitarAmpJCM800::setStageValue (int parameterIndex, float value)
{
    // The switch row is tested first. Other rows become codes by subtracting 236, so row 238 is
    // code 2, the middle knob; rows outside 236 to 241 give codes that setParameter ignores.
    if (parameterIndex == postEQRow)
        postEQSwitch.setEnabled (value > 0.5f);
    else
        setParameter (parameterIndex - firstKnobRow, value);
}

//==============================================================================
void KSGuitarAmpJCM800::processStereo (int numSamples, AudioBlockPair& block)
{
    // This override replaces the base version, so it has to count the block itself, once per call
    // and not per chunk. A block of 1200 samples runs as 512, 512 and 176.
    ++processed;
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        auto chunk = block.advancedBy (start);
        processStereoChunk (std::min (maxBlock, numSamples - start), chunk);
    }
}

void KSGuitarAmpJCM800::processMono (int numSamples, float* samples)
{
    ++processed;
    for (int start = 0; start < numSamples; start += maxBlock)
        processMonoChunk (std::min (maxBlock, numSamples - start), samples + start);
}

// n must not exceed maxBlock, the length of the side buffers; they are allocated in the
// constructor so that no memory is requested while audio runs.
void KSGuitarAmpJCM800::processStereoChunk (int n, AudioBlockPair& block)
{
    // The copy has to come first, because the stages below overwrite the block in place.
    std::copy (block.left, block.left + n, sideLeft.data());
    std::copy (block.right, block.right + n, sideRight.data());
    fundamentalEQ.processStereo (n, block);
    middle.processStereo (n, block);
    preampOversampler.processStereo (n, block);
    postEQSwitch.processStereo (n, block);
    AudioBlockPair side { sideLeft.data(), sideRight.data() };
    bassBoost.processStereo (n, side);
    juce::FloatVectorOperations::add (block.left, sideLeft.data(), n);
    juce::FloatVectorOperations::add (block.right, sideRight.data(), n);
    // Runs on the sum, so the knob scales the main and bass paths alike.
    master.processStereo (n, block);
}

void KSGuitarAmpJCM800::processMonoChunk (int n, float* samples)
{
    // Mono uses the left side buffer alone.
    std::copy (samples, samples + n, sideLeft.data());
    fundamentalEQ.processMono (n, samples);
    middle.processMono (n, samples);
    preampOversampler.processMono (n, samples);
    postEQSwitch.processMono (n, samples);
    bassBoost.processMono (n, sideLeft.data());
    juce::FloatVectorOperations::add (samples, sideLeft.data(), n);
    master.processMono (n, samples);
}
