// The control module's generated notes: the octave and fifth partners of the
// play modes, and the commands of the players (strummer, sequencer, riffer,
// tab player) fitted to the same hand before they reach the voices.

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
KSEngineEvent KFGLocalCtrlModule::nextGeneratedEvent (const KSEngineEvent& event, const KSVoiceCommand& command)
{
    // The partner copies the played event, so status, velocity and channel carry over and only the
    // key changes. It counts only if valid is set below.
    auto result = event;
    result.valid = 0;

    const int mode = intParam (playMode);
    // Mode 3 adds a fifth and mode 4 an octave.
    if ((mode != 3 && mode != 4) || articulation == naturalHarmonic || strumModeOn())
        return result;

    const int key = event.data1;
    const bool on = event.status == noteOnStatus && event.data2 > 0;
    const bool off = event.status == noteOffStatus || (event.status == noteOnStatus && event.data2 == 0);

    // The command must have become a start, so a key that found no string gets no partner.
    if (on && command.type == KSVoiceCommand::start && key >= 40 && key <= tuning (5) + 88)
    {
        const int f = mode == 3 ? 1 : 0;
        const int pitch = command.note + command.transpose;
        // The fifth is looked for one string up, the octave two. With open strings at 40, 45 and
        // 50, pitch 43 finds its fifth at fret 43 - 45 - 5 + 12 = 5 and its octave at 43 - 50 + 12
        // = 5.
        int partner = command.string + 2 - f;
        int fret = partner < numStrings ? pitch - open (partner) - 5 * f + 12 : -1;
        int interval = mode == 3 ? 7 : 12;
        if (partner >= numStrings || fret > highestFret)
        {
            // No string is left above, or the fret is too high: the partner goes below instead,
            // five semitones down for the fifth or twelve for the octave.
            partner = command.string - 2 + f;
            fret = partner >= 0 ? pitch + 7 * f - open (partner) - 12 : -1;
            interval = mode == 3 ? -5 : -12;
        }
        if (partner >= 0 && partner < numStrings && fret >= 0 && fret <= highestFret)
        {
            const int generated = key + interval;
            // The pair is stored before the partner is sent, because the key's release finds its
            // partner there. If the list is full, no partner sounds.
            if (generated < 0 || generated > 127 || ! generatedPairs.push_back ({ key, generated }))
                return result;
            // Forcing the string makes the generated key land on the fret worked out above instead
            // of where the hand would choose.
            forceString (partner);
            result.data1 = (uint8_t) generated;
            result.valid = 1;
        }
    }
    else if (off && key >= std::min ((int) openNotes[0], open (0)) && key <= 88)
    {
        // The release takes the pair out and sends the generated key's own release.
        generatedPairs.removeIf ([&] (const GeneratedPair& p) {
            if (p.input != key)
                return false;
            result.data1 = (uint8_t) p.generated;
            result.valid = 1;
            return true;
        });
    }
    return result;
}

//==============================================================================
void KFGLocalCtrlModule::postProcessCommand (KSVoiceCommand& command)
{
    applyRequests();

    switch (command.type)
    {
        case KSVoiceCommand::start: postProcessStart (command); break;
        case KSVoiceCommand::release:
        case KSVoiceCommand::stopString: postProcessRelease (command); break;
        case KSVoiceCommand::releaseAll:
        case KSVoiceCommand::fadeOutAll: postProcessReleaseAll (command); break;
        default: break;
    }

    publishState();
    notify (heldNotesChanged);
}

void KFGLocalCtrlModule::postProcessStart (KSVoiceCommand& command)
{
    // A command without a usable string or fret is dropped by turning its type to none.
    if (command.string < 0 || command.string >= numStrings || command.fret < 0)
    {
        command.type = KSVoiceCommand::none;
        return;
    }

    // The players count frets from the capo, the rest of the module from the nut: with the capo at
    // 2, fret 3 becomes 5.
    command.fret += capo();
    command.generated = 1;

    if (articulation == naturalHarmonic)
        generatedHarmonic (command);
    else if (articulation == legatoSlideKey || articulation == hammerPullKey)
        generatedLegato (command);
    else
        generatedNormal (command);

    // The methods above set the type to none when nothing is to be played directly, as when a
    // slide takes over, and then no start is recorded.
    if (command.type == KSVoiceCommand::start)
        recordNoteStart (command.note + command.transpose, engine.sampleClock());
    else
        command.type = KSVoiceCommand::none;
}

void KFGLocalCtrlModule::generatedHarmonic (KSVoiceCommand& command)
{
    const int c = capo();
    const int relative = command.fret - c;
    // A negative interval means that this fret above the capo has no harmonic.
    const int interval = harmonicInterval (relative);
    if (interval < 0)
    {
        command.type = KSVoiceCommand::none;
        return;
    }

    // Two neighbouring frets share a table column: 3 and 4 give column 0, 5 and 6 column 1.
    const int h = (relative - 3) / 2;
    const int source = command.string;
    // The played string and fret are saved before the table replaces them, because
    // postProcessRelease looks the note up by these.
    command.sourceString = source;
    command.sourceFret = command.fret;
    command.string = generatedHarmonicStrings[source][h];
    command.fret = generatedHarmonicFrets[source][h];
    // The note below is built from openNotes alone, so the source string's tuning and the capo are
    // added as transposition.
    command.transpose = tuning (source) + c;
    command.note = openNotes[command.string] + harmonicInterval (command.fret) - 12;
    chooseGroup (command);
    command.startSequence = ++startCounter;
    command.startTime = engine.sampleClock();
    // A full list gives up its oldest entry.
    if (heldGenerated.full())
        heldGenerated.erase (0);
    heldGenerated.push_back (command);
}

void KFGLocalCtrlModule::generatedLegato (KSVoiceCommand& command)
{
    const int s = command.string;
    const auto onString = [s] (const KSVoiceCommand& n) { return n.sourceString == s; };
    // A held harmonic on the string goes before an ordinary held note. The pointer refers into a
    // list, so it must not be used after startNote.
    const KSVoiceCommand* held = nullptr;
    if (const int i = heldGenerated.findIf (onString); i >= 0)
        held = &heldGenerated[(size_t) i];
    else if (const int j = heldNotes.findIf (onString); j >= 0)
        held = &heldNotes[(size_t) j];

    if (held == nullptr)
    {
        // With nothing held on the string there is nothing to slide or hammer from.
        generatedNormal (command);
        return;
    }

    const int f = command.fret;
    const int heldFret = held->sourceFret;
    if (f == heldFret)
    {
        // The same fret again is a new pick, not a legato step.
        chooseGroup (command);
    }
    else if (std::abs (f - heldFret) > 2 && articulation == legatoSlideKey && command.fromSlide == 0
             && slideSmoothers[(size_t) s].isIdle())
    {
        // Moves of more than two frets become a slide, unless one is running on the string or the
        // command itself comes from a slide. From held fret 5 to 9 with the capo at 2, it runs
        // from 4 to 7 in frets above the capo.
        const int c = capo();
        const bool up = f > heldFret;
        startSlide (s, (up ? heldFret + 1 : heldFret - 1) - c, f - c, held->velocity, command.velocity, held->note);
        command.type = KSVoiceCommand::none;
        return;
    }
    else
    {
        command.group = legatoStepGroup (heldFret, f, s);
    }

    followPosition (f, s);
    command.note = open (s) + f;
    startNote (command, false);
}

void KFGLocalCtrlModule::generatedNormal (KSVoiceCommand& command)
{
    const int s = command.string;
    const int f = command.fret;
    if (f > highestFret)
    {
        command.type = KSVoiceCommand::none;
        return;
    }

    // Unlike followPosition, the hand stays put when the fret equals its top fret, and string 3
    // gets no extra fret.
    if (f < capoPosition)
        setCapoPosition (f);
    else if (f > stringTable[8])
        setCapoPosition (capoPosition + f - stringTable[8]);

    command.note = open (s) + f;
    chooseGroup (command);

    // A strummed palm mute silences the held notes that ring in other groups, while palm-muted
    // ones stay.
    if (inBase (command.group, palmMuteBase) && command.strumFlag1 != 0)
    {
        for (size_t i = 0; i < heldNotes.size();)
        {
            if (inBase (heldNotes[i].group, palmMuteBase))
            {
                ++i;
                continue;
            }
            auto stop = heldNotes[i];
            stop.type = KSVoiceCommand::stopString;
            postDisplay (stop);
            executeCommand (stop);
            // The stacks are cleared first, while the entry still exists. After the erase the next
            // note sits at i, so the index does not advance.
            removeFromStacks (heldNotes[i]);
            heldNotes.erase (i);
        }
    }

    startNote (command, false);
}

void KFGLocalCtrlModule::postProcessRelease (KSVoiceCommand& command)
{
    const int s = command.string;
    if (s < 0 || s >= numStrings)
    {
        command.type = KSVoiceCommand::none;
        return;
    }

    auto& smoother = slideSmoothers[(size_t) s];
    // The key of a slide's target fret is released before the slide arrives. The slide ends there
    // and the release is turned to the fret last reached: upwards with currentFret 6, that is fret
    // 5. Both sides are still counted from the capo, so this must come before the capo is added.
    if (! smoother.isIdle() && smoother.targetFret == command.fret && command.fromSlide == 0)
    {
        smoother.targetFret = -1;
        command.fret = smoother.upwards ? smoother.currentFret - 1 : smoother.currentFret + 1;
        engine.removeClock (&smoother);
    }

    const int sourceFret = capo() + command.fret;
    const auto type = command.type;

    // Harmonics are looked up first, by the played string and fret, because their sounding
    // position differs.
    if (const int g = heldGenerated.findIf ([&] (const KSVoiceCommand& n) {
            return n.sourceString == s && n.sourceFret == sourceFret;
        });
        g >= 0)
    {
        auto end = heldGenerated[(size_t) g];
        end.type = type;
        executeCommand (end);
        heldGenerated.erase ((size_t) g);
        command.type = KSVoiceCommand::none;
        return;
    }

    const int h = heldNotes.findIf ([&] (const KSVoiceCommand& n) { return n.string == s && n.sourceFret == sourceFret; });
    if (h >= 0)
    {
        const auto held = heldNotes[(size_t) h];
        const int ownVelocity = command.velocity;
        auto end = held;
        end.type = type;
        // A negative release velocity means none was given, and the held note's own velocity
        // stays.
        if (ownVelocity >= 0)
            end.velocity = releaseVelocityFor (held, ownVelocity);
        postDisplay (end);
        executeCommand (end);
        lastReleased = held;
        heldNotes.erase ((size_t) h);
        removeFromStacks (held);

        const bool none = heldNotes.empty();
        // The list must already be without this note, so that the last release ends the legato key
        // or slide-in.
        if (none)
            restoreArticulation();
        if (end.strumFlag1 == 0)
        {
            scheduleFretReleaseNoise (held, end.velocity);
            if (none)
                scheduleFretNoise (end);
        }
    }

    // The held note's own data was used for the release above, so the incoming command has nothing
    // left to do. A release that matches no held note ends here too.
    command.type = KSVoiceCommand::none;
}

void KFGLocalCtrlModule::postProcessReleaseAll (KSVoiceCommand& command)
{
    // A slide must not outlive the notes it moves; after stopAllClocks its
    // clock is already gone and only the stale target would remain.
    stopSlideSmoothers();
    heldNotes.clear();
    heldGenerated.clear();
    repeatNotes.clear();
    for (auto& stack : stringStacks)
        stack.clear();
    // The command keeps its type here, unlike the single release, which is turned to none.
    postDisplay (command);
    resetShape();
    restoreArticulation();
}
