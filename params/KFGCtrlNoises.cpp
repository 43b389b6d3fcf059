// The control module's noises: the effect keys' samples (scratches, slap,
// silent strokes, stroke noises, raking, pick scrape, effect slides) and the
// fret noises scheduled after a release.

#include "params/KFGLocalCtrlModule.h"

#include "engine/KSInstrument.h"
#include "params/KFGCtrlModuleDetail.h"
#include "params/KFGParameterList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace KSCtrl;
using namespace ksCtrlModule;

//==============================================================================
void KFGLocalCtrlModule::effectKey (int key, int velocity, KSVoiceCommand& command)
{
    // The fade is dispatched before command is filled in, so the voices already sounding are faded
    // ahead of the new sample and not together with it.
    if (key == 91 || key == 92)
    {
        KSVoiceCommand fade;
        fade.type = KSVoiceCommand::fadeOutAll;
        engine.dispatchCommand (fade);
    }

    int group = -1;
    switch (key)
    {
        // Successive presses alternate: with scratchAlternate at 0 the key gives scratchA and sets
        // it to 1, and the next press gives scratchB.
        case 89:
            group = scratchAlternate != 0 ? scratchB : scratchA;
            scratchAlternate = scratchAlternate != 0 ? 0 : 1;
            break;
        case 90: group = slap; break;
        case 91: group = silentPress; break;
        case 92: group = silentStroke; break;
        case 93: group = downstrokeNoise1; break;
        case 94: group = upstrokeNoise1; break;
        case 95: group = downstrokeNoise2; break;
        case 96: group = upstrokeNoise2; break;
        case 100: group = raking; break;
        case 101: group = pickScrape; break;
        case 102: group = effectSlide1; break;
        case 103: group = effectSlide2; break;
        // A key without a sample leaves command as the caller passed it.
        default: return;
    }

    command.type = KSVoiceCommand::start;
    command.group = group;
    command.note = 0;
    command.velocity = velocity;
    command.fadeable = 0;
}

//==============================================================================
void KFGLocalCtrlModule::scheduleFretReleaseNoise (const KSVoiceCommand& note, int releaseVelocity)
{
    const int s = note.string;
    const int g = note.group;
    // The test uses sourceFret, the fret before tuningAdjust and cyclePlus moved it, so a fretted
    // note counts as fretted even if its sample comes from another fret. Open strings make no
    // noise.
    if (s < 0 || s >= numStrings || isOn (holdPedal) || releaseVelocity <= 0 || note.sourceFret <= 0
        || note.strumFlag2 != 0 || inBase (g, slideGuitarBase) || inBase (g, palmMuteBase) || inBase (g, slideOutBase))
        return;

    // Each string has its own delay, which startNote removes when a new note takes that string, so
    // a pending noise does not sound over the new note.
    auto& delay = releaseNoiseDelays[(size_t) s];
    KSVoiceCommand noise;
    noise.type = KSVoiceCommand::start;
    noise.group = fretReleaseNoiseBase - s;
    noise.note = note.note;
    noise.string = s;
    noise.velocity = releaseVelocityFor (note, releaseVelocity);
    noise.skipPostProcessing = 1;

    double periodMs = 10.0;
    if (isFgInstrument())
    {
        // An Fg instrument plays the noise only while the last started note still has an
        // unreleased voice.
        if (! isHeldVoiceSounding (lastStarted))
            return;
        // The noise comes 50 ms before the release time is over, but after at least 1 ms: a
        // release time of 200 gives 150, one of 30 gives 1.
        periodMs = std::max (1.0, (double) param (releaseTime) - 50.0);
        const double seconds = secondsSinceNoteStart (lastStarted.playedNote, engine.sampleClock(), engine.getSampleRate());
        // A negative time means there is no usable note start, and the gain then stays at 1.
        noise.startGain = seconds >= 0.0 ? curveGain (slideOutCurve, seconds) : 1.0f;
    }

    delay.command = noise;
    engine.addClock (&delay, periodMs, 1.0, &msPerSample, 0.0, false, false);
}

void KFGLocalCtrlModule::scheduleFretNoise (const KSVoiceCommand& command)
{
    const int g = command.group;
    if (! isOn (fretSound) || isOn (holdPedal) || command.velocity <= 0 || command.strumFlag1 != 0
        || inBase (g, palmMuteBase) || inBase (g, slideGuitarBase))
        return;

    // There is a single delay for all strings, so the latest command replaces the one waiting;
    // startNote also removes it before the next note.
    fretNoiseDelay.command = command;
    fretNoiseDelay.command.skipPostProcessing = 1;
    engine.addClock (&fretNoiseDelay, 50.0, 1.0, &msPerSample, 0.0, false, false);
}
