// The control module's articulations: the articulation keys, the current
// articulation and its way back after a legato key, the slide-out of the held
// notes, and the sample group each articulation plays.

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
void KFGLocalCtrlModule::setArticulationCode (int code)
{
    // Sets the code as given, without the range check, capo move and legato bookkeeping that
    // setArticulation does first.
    articulation = code;
    publishState();
    notify (articulationChanged);
}

// Codes below popHarmonic are ignored. Going from an ordinary articulation to a legato key
// remembers the old one in savedArticulation, which chooseGroup keeps playing from and
// restoreArticulation returns to. Changing from one legato key to the other leaves the remembered
// articulation and the shape alone.
void KFGLocalCtrlModule::setArticulation (int code)
{
    if (code < popHarmonic)
        return;
    // chooseGroup gives these two their slide groups only from fret 2 up, so the hand is moved
    // there first.
    if ((code == slideInOut || code == slideGuitar) && capoPosition < 2)
        setCapoPosition (2);
    if (code == naturalHarmonic)
        forceString (-1);
    const bool legatoKey = code == legatoSlideKey || code == hammerPullKey;
    const bool wasLegatoKey = articulation == legatoSlideKey || articulation == hammerPullKey;
    if (legatoKey && ! wasLegatoKey)
    {
        // A natural harmonic is not remembered; the articulation saved before it stays the one to
        // return to.
        if (articulation != naturalHarmonic)
            savedArticulation = articulation;
        // A fresh key makes legatoKeyPath collect the coming notes into a new shape, so the old
        // shape has to go at the same moment.
        legatoKeyFresh = 1;
        legatoToggleStarted = false;
        resetShape();
    }
    // This comes last because the tests above still need the previous articulation.
    setArticulationCode (code);
}

// Runs when the last held note ends. A legato key gives way to the saved articulation once it is
// no longer fresh, or at once in strum mode; slideInOut falls back to sustain.
void KFGLocalCtrlModule::restoreArticulation()
{
    const bool legatoKey = articulation == legatoSlideKey || articulation == hammerPullKey;
    // A saved slideInOut returns as sustain, so its slide-in does not come back after the legato
    // key.
    if (legatoKey && (legatoKeyFresh == 0 || strumModeOn()))
        setArticulationCode (savedArticulation == slideInOut ? (int) sustain : savedArticulation);
    else if (articulation == slideInOut)
        setArticulationCode (sustain);
}

//==============================================================================
void KFGLocalCtrlModule::articulationKey (int key, int velocity)
{
    // A slide still running would go on moving notes under the new articulation.
    stopSlideSmoothers();

    switch (key)
    {
        case 23: setArticulationCode (popHarmonic); break;
        case 24:
            // Keys 24 and 26 pressed together, in either order, select sustainOrPalmMute.
            // lastArticulationKey holds the first of the two until noteOffKey resets it to -1 when
            // either is let go.
            if (lastArticulationKey == 26)
                articulation = sustainOrPalmMute;
            else
            {
                articulation = sustain;
                lastArticulationKey = 24;
            }
            notify (articulationChanged);
            stopSlideSmoothers();
            break;
        case 25:
            forceString (-1);
            setArticulationCode (naturalHarmonic);
            break;
        case 26:
            if (lastArticulationKey == 24)
                setArticulationCode (sustainOrPalmMute);
            else
            {
                lastArticulationKey = 26;
                setArticulationCode (palmMute);
            }
            break;
        case 27:
        {
            // The key has two uses. With nothing held above fret 2, or nothing held at all, it
            // selects slideInOut for the notes to come; otherwise it slides the held notes out
            // now.
            const bool anyAbove2 = heldNotes.findIf ([] (const KSVoiceCommand& n) { return n.sourceFret > 2; }) >= 0;
            if (! anyAbove2)
            {
                if (capoPosition < 2)
                    setCapoPosition (2);
                setArticulationCode (slideInOut);
            }
            else
            {
                slideOutHeldNotes (velocity);
            }
            break;
        }
        // The legato keys go through setArticulation, which saves the articulation to return to
        // and empties the shape; setArticulationCode alone would do neither.
        case 28: setArticulation (legatoSlideKey); break;
        case 29: setArticulation (hammerPullKey); break;
        case 30:
            if (capoPosition < 2)
                setCapoPosition (2);
            setArticulationCode (slideGuitar);
            break;
        case 107: setParam (capoLogicSwitch, velocity < 64 ? 0.0f : 1.0f); break;
        default: break;
    }
}

// Stops each held note and restarts those from source fret 3 up in their string's slide-out group.
// Lower notes are stopped and dropped from the list.
void KFGLocalCtrlModule::slideOutHeldNotes (int velocity)
{
    const bool fg = isFgInstrument();
    const int64_t now = engine.sampleClock();
    const double seconds = secondsSinceNoteStart (lastStarted.playedNote, now, engine.getSampleRate());
    // Read before the loop, whose stop commands would change the answer.
    const bool lastSounding = fg && isHeldVoiceSounding (lastStarted);
    if (fg)
        engine.updatePlayingVoices (1, 50.0f, lastStarted.note, 1, -1);

    // Kept notes are packed to the front in place. The write index never passes i, so no unread
    // entry is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < heldNotes.size(); ++i)
    {
        auto n = heldNotes[i];
        auto stop = n;
        stop.type = KSVoiceCommand::stopString;
        executeCommand (stop);

        if (n.sourceFret < 3)
            continue;

        const int s = n.string;
        const int pitch = n.note + n.transpose;
        // The string's tuning is taken off before the pitch class is found; the added 12 keeps a
        // negative remainder in range. Pitch 61 with tuning 0 gives 1, a sharp.
        const int pitchClass = ((pitch - tuning (s)) % 12 + 12) % 12;
        const bool sharp = pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;

        n.type = KSVoiceCommand::start;
        n.group = slideOutBase - s;
        n.velocity = velocity;
        n.note = pitch;
        n.transpose = 0;
        // A sharp normally borrows the fret below: pitch 61 becomes note 60 with transpose 1. This
        // one position borrows the fret above with transpose -1 instead. In both cases note plus
        // transpose still gives the sounding pitch.
        if (s == 3 && n.sourceFret == 3)
        {
            n.fret += 1;
            n.note += 1;
            n.transpose = -1;
        }
        else if (sharp)
        {
            n.fret -= 1;
            n.note -= 1;
            n.transpose = 1;
        }
        if (fg)
        {
            n.attackOverride = 50.0f;
            if (lastSounding)
                n.startMarker = -1.0f;
            // The longer ago the last note started, the further along the curve the gain is read;
            // a negative time means no usable start, and gain 1 is used.
            n.startGain = seconds >= 0.0 ? curveGain (slideOutCurve, seconds) : 1.0f;
        }
        executeCommand (n);
        if (n.echo1 != 0)
            postDisplay (n);
        // sourceFret was left unchanged, so postProcessRelease can still find this note by the
        // fret it was played on.
        heldNotes[kept++] = n;
    }
    while (heldNotes.size() > kept)
        heldNotes.erase (heldNotes.size() - 1);

    // The stacks still describe the notes as they were before the slide-out.
    for (auto& stack : stringStacks)
        stack.clear();
    notify (heldNotesChanged);
    setArticulationCode (sustain);
}

//==============================================================================
void KFGLocalCtrlModule::chooseGroup (KSVoiceCommand& command)
{
    // A group set earlier, such as the hammer-on or slide from legatoStepGroup, is kept.
    if (command.group != -1)
        return;

    // Groups count down from their base by string, so string 2 plays base - 2. The clamp keeps the
    // result inside the base's strings.
    const int s = std::clamp (command.string, 0, numStrings - 1);
    // Under a legato key a freshly picked note sounds with the articulation that was active before
    // the key.
    const int art = (articulation == legatoSlideKey || articulation == hammerPullKey) ? savedArticulation : articulation;
    int g = sustainBase - s;

    switch (art)
    {
        case popHarmonic: g = popBase - s; break;
        case naturalHarmonic: g = naturalHarmonicBase - s; break;
        case palmMute: g = palmMuteBase - s; break;
        case sustainOrPalmMute:
        {
            // A velocity equal to the threshold still plays the palm mute; with the fallback of
            // 63, sustain starts at 64.
            const int threshold = engine.velocityThresholds.size() > 1 ? engine.velocityThresholds[1] : 63;
            g = command.velocity > threshold ? sustainBase - s : palmMuteBase - s;
            break;
        }
        case slideInOut: g = command.fret < 2 ? sustainBase - s : slideInBase - s; break;
        case slideGuitar: g = command.fret < 2 ? sustainBase - s : slideGuitarBase - s; break;
        default: break;
    }

    if (strumHoldState != 0)
    {
        command.strumFlag1 = 1;
        command.strumFlag3 = 1;
        command.strumFlag2 = strumHoldState == 1 ? 1 : 0;
    }

    // Only full velocity makes an accent, and only where the group chosen so far is a sustain.
    // During a strum hold that includes sustains reached from other articulations, such as a slide
    // below fret 2.
    if ((art == sustain || strumHoldState != 0) && command.velocity == 127 && inBase (g, sustainBase))
        g = intParam (accentMode) == 0 ? artificialHarmonicBase - s : popBase - s;

    command.group = g;

    // Wheel and vibrato are switched together, and off for the special groups. The flags set for a
    // strum hold above count here, so this must follow them.
    if (command.strumFlag1 != 0 || command.furtherModulation != 0)
        command.pitchWheel = command.vibrato = isSpecialArticulationCode (g) ? 0 : 1;
}
