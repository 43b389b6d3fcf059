/*
 * Connects the engine's voice and mixing hooks to the decisions in ZUNORules, gathering parameter,
 * zone and voice values and writing the answers back. setup comes first, since until then
 * parameter reads give zero and the voice hooks that need the engine return early.
 * prepareVoiceStart seeds a note's pick-attack divisor, applyVoiceGain moves it on, and
 * updateVoice alters the envelopes of sounding notes. onDatabaseLoaded can fill in the attack
 * lengths that applyVoiceGain reads from zones.
 */
#include "core/ZUNOConfigurator.h"

#include "base/KSConfigStore.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleDatabase.h"
#include "engine/KSSampleZone.h"
#include "engine/KSVoice.h"
#include "base/KSVoiceCommand.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"

using namespace ZUNORules;

// Keeps plain pointers into both arguments, so engine and list must outlive this object's use. The
// engine learns of the configurator last, when the pointers are set and the released list is
// empty.
void ZUNOConfigurator::setup (KSInstrument& e, KFGParameterList& p)
{
    engine = &e;
    parameters = &p;

    fretNoise = p.getFloat (fretNoiseGain);
    releaseNoise = p.getFloat (releaseNoiseGain);
    fxNoise = p.getFloat (fxNoiseGain);
    strokeNoise = p.getFloat (strokeNoiseVolume);
    master = p.getFloat (masterVolume);
    micOne = p.getFloat (micOneVolume);
    micTwo = p.getFloat (micTwoVolume);
    panLeft = &p.panLeftGain;
    panRight = &p.panRightGain;

    releasedVoices.clear();
    e.configurator = this;
}

float ZUNOConfigurator::value (int index) const
{
    return parameters != nullptr ? parameters->getParameterValue (index) : 0.0f;
}

float ZUNOConfigurator::smoothed (KSParamFloat* parameter, int index)
{
    // Every row these hooks smooth is a float row; the plain value stands in
    // should the table ever give one another type.
    return parameter != nullptr ? parameter->smooth() : value (index);
}

void ZUNOConfigurator::clearReleasedVoices()
{
    releasedVoices.clear();
}

// Scales one stereo frame in place and returns the factor. Beyond a non-zero attack length each
// call also moves the divisor in voice.params.spare8 one step, so calling it twice for a frame
// would speed up the glide.
float ZUNOConfigurator::applyVoiceGain (float& left, float& right, const KSSampleZone& zone, KSVoice& voice)
{
    if (engine == nullptr)
        return 1.0f;

    const int group = (int) zone.groupId;
    const bool strokes = group >= 75 && group <= 79;
    // The name is compared only for groups 75 to 79, the ones whose rule depends on the
    // fingerstyle flag.
    const auto rule = gainRuleFor (group, strokes && engine->name == fingerstyleCode);

    GainInputs inputs;
    switch (rule.source)
    {
        case GainSource::fretNoise:    inputs.fretNoise = smoothed (fretNoise, fretNoiseGain); break;
        case GainSource::releaseNoise: inputs.releaseNoise = smoothed (releaseNoise, releaseNoiseGain); break;
        case GainSource::fxNoise:      inputs.fxNoise = smoothed (fxNoise, fxNoiseGain); break;
        case GainSource::strokeNoise:  inputs.strokeNoise = smoothed (strokeNoise, strokeNoiseVolume); break;
        case GainSource::startGain:
        case GainSource::unity:        break;
    }
    const float g = groupGain (rule, inputs, voice.params.startGain);

    const double rate = engine->getSampleRate();
    // The exponential is worked out again only when the rate changes, as this runs per frame.
    if (rate != glideRate)
    {
        glideRate = rate;
        glideCoefficient = pickAttackGlideCoefficient (rate);
    }

    // The voice's pick-attack divisor lives in its start parameters.
    const float d = pickAttackDivisor (voice.params.spare8, zone.attack, engine->sampleClock() - voice.startTime,
                                       value (pickAttackRatio), glideCoefficient);
    // pickAttackDivisor never returns zero or less, so the division holds. With g 0.5 and d 2 the
    // voice plays at 0.25.
    const float k = g / d;
    left *= k;
    right *= k;
    return k;
}

float ZUNOConfigurator::applyOutputGain (float& left, float& right)
{
    left *= smoothed (panLeft, pan);
    right *= smoothed (panRight, pan);
    const float m = smoothed (master, masterVolume);
    left *= m;
    right *= m;
    return left;
}

void ZUNOConfigurator::mixMicrophones (float* const* mix, int numSamples, KSFxModuleV1* fx)
{
    if (mix == nullptr || mix[0] == nullptr || mix[1] == nullptr || numSamples <= 0)
        return;

    // The widening side signal runs through the effects module's image
    // stages: a 300 Hz high-pass and a 4 kHz shelf, then a 2 ms line.
    if (fx != nullptr)
        fx->imageDelay.update();
    // The gains go in as callables, so each request reads the smoothed value afresh. The side
    // signal is filtered as a block but delayed sample by sample; without an effects module it
    // stays as it is.
    ZUNORules::mixMicrophones (
        mix[0], mix[1], numSamples, (int) value (soundMode), value (doublingToggle) > 0.5f,
        [this] { return smoothed (micOne, micOneVolume); }, [this] { return smoothed (micTwo, micTwoVolume); },
        [fx] (float* side, int n) {
            if (fx == nullptr)
                return;
            fx->imageHighPass.processMono (n, side);
            fx->imageShelf.processMono (n, side);
        },
        [fx] (float side) {
            if (fx != nullptr)
                fx->imageDelay.process (1, &side);
            return side;
        });
}

void ZUNOConfigurator::processEffects (float* const* outputs, int numChannels, int numSamples, KSFxModuleV1* fx)
{
    if (fx == nullptr || numChannels != 2 || outputs == nullptr)
        return;

    // Doubling: the right channel leaves "M-Doubling Wid" late through the module's doubling line.
    if (value (doublingToggle) > 0.5f)
    {
        fx->haasDelay.update();
        fx->haasDelay.process (numSamples, outputs[1]);
    }

    // The chain runs only while active, in pieces of its chunk size.
    fx->process (outputs, 2, numSamples);
}

// planVoiceStart makes the choices and this copies them out, so a change to start or envelope
// rules belongs there.
void ZUNOConfigurator::prepareVoiceStart (KSVoiceStartParams& params, const KSSampleZone& zone,
                                          KSVoiceEnvelope& envelope, const KSVoiceCommand& command, KSVoice& voice)
{
    if (engine == nullptr || parameters == nullptr)
        return;

    StartInputs in;
    in.group = (int) zone.groupId;
    in.fingerstyle = engine->name == fingerstyleCode;
    in.rate = engine->getSampleRate();
    in.startTimeMs = value (startTime);
    in.attackMs = value (attackTime);
    in.decayMs = value (decayTime);
    in.sustainDb = value (sustainDb);
    in.releaseMs = value (releaseTime);
    in.holdPedal = value (holdPedalToggle) > 0.5f;
    in.strumEnvelopeSwitch = value (strumEnvelopeSwitch) > 0.5f;
    in.strumMuteDepth = value (strumMuteDepth);
    in.strumBodyResponse = value (strumBodyResponse);
    in.attackOverride = command.attackOverride;
    in.startMarker = command.startMarker;
    in.extraAttack = command.extraAttack;
    in.strummed = command.strumFlag1 != 0;
    in.strumHoldState = parameters->controlModuleState;
    in.cueStart = zone.cueStart;
    in.relPos = zone.relPos;

    const auto plan = planVoiceStart (in);

    params.startPosition = plan.startPosition;
    // Copied as it comes: a negative value means unset, and groupGain turns it into unity.
    params.startGain = command.startGain;
    params.strumFlag3 = command.strumFlag3;

    const auto& e = plan.envelope;
    envelope.attackTime = e.attack;
    envelope.decayTime = e.decay;
    envelope.sustain = e.sustainDb;
    envelope.releaseTime = e.release;
    if (e.curve >= 0)
        envelope.curve = e.curve;
    envelope.killTime = e.kill;
    envelope.leadInTime = e.leadIn;
    envelope.holdPedal = e.holdPedal;

    const int g = in.group;
    // The same three ranges as in initialPickAttackDivisor; keep them in step, or a group would
    // get the neutral 10 instead of a random step from 0 to 20.
    const bool humanised = (g >= 13 && g <= 18) || (g >= 25 && g <= 30) || (g >= 86 && g <= 91);
    const int r = humanised ? (int) (KSSharedRandom::next() % 21u) : 10;
    params.spare8 = initialPickAttackDivisor (g, value (pickAttackRatio), value (pickAttackHumanise), r);

    // Mod-wheel vibrato enrolment is the framework's.
    KSConfigurator::prepareVoiceStart (params, zone, envelope, command, voice);
}

// Setting 1 changes the release of a voice playing note a, with b choosing the curve. Setting 2
// applies the current hold-pedal parameter and ignores newValue. Other settings do nothing.
void ZUNOConfigurator::updateVoice (KSVoice& voice, int setting, float newValue, int a, int b, int)
{
    if (engine == nullptr)
        return;
    auto& env = voice.envelope;
    const float rate = engine->getSampleRate();

    if (setting == 1)
    {
        ReleaseUpdate update;
        if (a < 0 || voice.params.note != a || voice.isReleasing()
            || ! planReleaseUpdate (newValue, b, value (startTime), update))
            return;
        env.releaseTime = update.release;
        env.killTime = update.kill;
        env.holdPedal = false;
        env.attackTime = std::max (env.attackTime, 0.001f);
        env.decayTime = std::max (env.decayTime, 0.02f);
        if (update.leadIn >= 0.0f)
            env.leadInTime = update.leadIn;
        if (update.curve >= 0)
            env.curve = update.curve;
        env.setSampleRate (rate);
    }
    else if (setting == 2)
    {
        const bool pedal = value (holdPedalToggle) > 0.5f;
        // A voice already releasing is skipped while the pedal is on, so pressing it late does not
        // stretch a fading note; with the pedal off the voice gets its plain release.
        if (isSingleGroup (voice.getGroup()) || (voice.isReleasing() && pedal))
            return;
        env.holdPedal = pedal;
        const auto release = holdPedalRelease (pedal, env.releaseTime, rate);
        // Only the derived pair changes. env.releaseTime keeps the real time, which a later
        // pedal-off needs to undo the 90 s release.
        env.releaseCoefficient = release.coefficient;
        env.releaseLength = release.length;
    }
}

void ZUNOConfigurator::voiceReleased (KSVoice& voice)
{
    releasedVoices.add (&voice);
}

void ZUNOConfigurator::voiceFinished (KSVoice& voice)
{
    // Removed before the base class deals with the finished voice, so the list no longer points to
    // it by then.
    releasedVoices.remove (&voice);
    KSConfigurator::voiceFinished (voice);
}

bool ZUNOConfigurator::onDatabaseLoaded (const juce::String& databaseName)
{
    // No instrument folder in the settings: nothing to read, and no path is
    // ever built from a miss text.
    const auto folderText = KSConfigStore::readConfigValue ("inst", "InstDir");
    if (KSConfigStore::isMiss (folderText) || ! juce::File::isAbsolutePath (folderText))
        return true;

    const auto file = attackPointFile (juce::File (folderText), databaseName);
    if (file == juce::File() || ! file.existsAsFile())
        return true;

    auto* disk = engine != nullptr ? engine->diskManager : nullptr;
    // Here the file exists, so having no disk manager to apply it to counts as failure, unlike the
    // misses above.
    if (disk == nullptr)
        return false;

    return applyAttackPoints (file.loadFileAsString(), [&] (const AttackPoint& point)
    {
        auto* zone = disk->findSampleZone (databaseName, point.group, point.note, point.layer, point.cycle);
        if (zone == nullptr)
            return false;
        // Counted in frames, which applyVoiceGain compares with the engine's sample clock; zero
        // there means no attack phase to wait for.
        zone->attack = point.frames;
        return true;
    });
}
