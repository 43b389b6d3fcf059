// The control module's strum mode: chord keys (selected or detected), the
// chord-string keys, strum and pattern keys, and the strum hold controller.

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
KSChord KFGLocalCtrlModule::playingChord() const
{
    // Returns a copy, so a caller can keep the old chord while the strummer moves on to another.
    KSChord chord;
    return strummer.copyCurrentChord (chord) ? chord : noChord;
}

//==============================================================================
void KFGLocalCtrlModule::strumModeKeyOn (int key, int velocity)
{
    if (key >= 36 && key <= 59)
    {
        // Taken before the slot or the detected chord changes, because playChordKey compares the
        // old frets with the new ones. Keys 36 to 59 select slots 0 to 23, so key 40 selects slot
        // 4.
        const KSChord previous = playingChord();
        if (intParam (chordMode) == 0)
        {
            // The dispatcher points the strummer at the selected slot.
            setParam (selectedChord, (float) (key - 36));
        }
        else
        {
            detectChord (key);
            // What the strummer plays in detect mode.
            parameters.detectedChord = detectedChord;
        }
        playChordKey (playingChord(), previous, velocity);
        return;
    }

    if (const int i = indexIn (chordStringKeys, numStrings, key); i >= 0)
        playChordString (i, velocity, true);
    else if (const int k = indexIn (strumKeys, 8, key); k >= 0)
    {
        const KSStrummer::KeySettings settings { intParam (strumTime), intParam (25), intParam (19) == 1, &msPerSample };
        notify (strummer.strumKey (k, velocity, settings, strokeNoiseCounter));
        // Remembered so that only the release of the latest strum key ends the strum.
        strumKeyNote = key;
    }
    else if (const int p = indexIn (patternKeys, 8, key); p >= 0)
    {
        // The pattern is chosen before the sequencer is switched on, so it starts with the right
        // one.
        if (intParam (selectedPattern) != p)
            setParam (selectedPattern, (float) p);
        setParam (sequencerPlay, 1.0f);
        patternKeyNote = key;
    }
    else if (key == 85)
    {
        // Harder strikes give a lower value: velocity 127 maps to the bottom of the parameter's
        // range and 0 to the top.
        if (auto* p = parameters.getParameter (strumTime))
            setParam (strumTime, p->fromNormalised (1.0 - velocity / 127.0));
    }
    else if (key == 86)
        setParam (chordMode, velocity > 63 ? 1.0f : 0.0f);
}

void KFGLocalCtrlModule::strumModeKeyOff (int key, int velocity)
{
    if (key >= 36 && key <= 59)
    {
        const int i = chordKeys.findIf ([key] (int k) { return k == key; });
        if (i >= 0)
            chordKeys.erase ((size_t) i);
        // chordKeyHeld is cleared only when the last chord key is up, which lets playChordKey
        // sound the next detected chord.
        if (chordKeys.empty())
            chordKeyHeld = 0;
    }
    else if (const int i = indexIn (chordStringKeys, numStrings, key); i >= 0)
        playChordString (i, velocity, false);
    else if (key == strumKeyNote)
    {
        // Also when its start is still queued: the removal follows it.
        engine.removeClock (&strummer);
        KSVoiceCommand all;
        all.type = KSVoiceCommand::releaseAll;
        engine.dispatchCommand (all);
    }
    else if (key == patternKeyNote)
        setParam (sequencerPlay, 0.0f);
}

void KFGLocalCtrlModule::detectChord (int key)
{
    // Inserts in rising order, so the first entry is the lowest key held.
    size_t at = 0;
    while (at < chordKeys.size() && chordKeys[at] <= key)
        ++at;
    chordKeys.insert (at, key);
    if (chordKeys.empty())
        return;

    const int lowest = chordKeys[0];
    // Several keys still count as single if all lie at 48 or above: 50 and 55 only change the bass
    // or top note, while 40 and 52 go on to chord identification.
    const bool single = chordKeys.size() == 1 || lowest >= 48;

    if (single && articulation != legatoSlideKey)
    {
        detectedChord.setBassOrTopNote (key);
        {
            // The lock covers just the copy, so a reader taking the same lock never sees a
            // half-written chord.
            const juce::SpinLock::ScopedLockType sl (chordLock);
            publishedChord = detectedChord;
        }
        // 12 lies outside the pitch classes 0 to 11 and stands for no note. Both parameters are
        // reset before one is set: key 43 puts 7 in detectedBass, key 55 puts 7 in detectedTreble.
        setParam (detectedBass, 12.0f);
        setParam (detectedTreble, 12.0f);
        setParam (lowest < 48 ? detectedBass : detectedTreble, (float) (key % 12));
    }
    else if (lowest < 48)
    {
        int notes[24];
        int n = 0;
        for (int k : chordKeys)
            notes[n++] = k;
        const auto found = detectedChord.identifyFromNotes (notes, n, true);
        // Notes that form no known chord leave the last detected chord in place, and it is
        // published again below.
        if (found.type != KSChord::userType)
        {
            detectedChord.set (found.root, found.type, found.variation, found.bass);
            detectedChord.applyVoicingTable();
        }
        setParam (detectedBass, 12.0f);
        setParam (detectedTreble, 12.0f);
        {
            const juce::SpinLock::ScopedLockType sl (chordLock);
            publishedChord = detectedChord;
        }
        setParam (chordPosition, (float) detectedChord.variation);
        setParam (chordRoot, (float) detectedChord.root);
        setParam (chordType, (float) detectedChord.type);
    }
}

void KFGLocalCtrlModule::playChordString (int string, int velocity, bool on)
{
    const auto& chord = playingChord();
    int fret = chord.frets[string];
    // A negative fret means the chord leaves this string out. The string key then takes a fret
    // from the fallback table, except for user chords and rows outside the table, where the key
    // does nothing.
    if (fret < 0)
    {
        if (chord.type == KSChord::userType || chord.row < 0 || chord.row >= fallbackFretRows)
            return;
        fret = fallbackFrets[chord.row][string];
    }

    KSVoiceCommand c;
    c.type = on ? KSVoiceCommand::start : KSVoiceCommand::release;
    c.string = string;
    c.fret = fret;
    c.velocity = velocity;
    // The first flag keeps auto legato and the fret noise off this note, the second the fret
    // release noise.
    c.strumFlag1 = 1;
    c.strumFlag2 = 1;
    if (on)
        notify (chordStringPlayed);
    engine.dispatchCommand (c);
}

// Changes chord in one of three ways: a legato articulation moves the held notes to the new frets,
// a velocity below 64 changes the chord silently, and a harder strike fades everything and sounds
// a scratch.
void KFGLocalCtrlModule::playChordKey (const KSChord& newChord, const KSChord& current, int velocity)
{
    const bool detect = intParam (chordMode) == 1;
    const int c = capo();

    if (articulation == legatoSlideKey || articulation == hammerPullKey)
    {
        // The moves are collected first and sent afterwards, so the held lists are not walked
        // while commands act on them.
        KSCtrlFixedList<KSVoiceCommand, 2 * maxHeld> moves;
        for (const auto* list : { &heldNotes, &heldGenerated })
            for (const auto& n : *list)
            {
                if (n.string < 0 || n.string >= numStrings)
                    continue;
                const int target = newChord.frets[n.string];
                // Chord frets do not count the capo, so it is taken off: with the capo at 2 a held
                // fret 5 compares as 3, and a target of 3 leaves the note ringing.
                const int old = n.sourceFret - c;
                KSVoiceCommand m;
                m.string = n.string;
                m.velocity = velocity;
                if (target < 0)
                {
                    m.type = KSVoiceCommand::stopString;
                    m.fret = old;
                }
                else if (target != old)
                {
                    m.type = KSVoiceCommand::start;
                    m.fret = target;
                }
                else
                    continue;
                moves.push_back (m);
            }

        for (auto m : moves)
        {
            const bool stop = m.type == KSVoiceCommand::stopString;
            engine.dispatchCommand (m);
            if (stop)
                executeCommand (m);
        }
        return;
    }

    if (velocity < 64)
    {
        if (detect && newChord.type == KSChord::userType)
            return;
        // Only strings whose fret changes are stopped; a string with the same fret in both chords
        // rings on.
        for (int s = 0; s < numStrings; ++s)
            if (current.frets[s] != -1 && current.frets[s] != newChord.frets[s])
            {
                KSVoiceCommand stop;
                stop.type = KSVoiceCommand::stopString;
                stop.string = s;
                stop.fret = current.frets[s];
                stop.velocity = velocity;
                engine.dispatchCommand (stop);
            }
        return;
    }

    if (detect)
    {
        // In detect mode a chord sounds once, however many keys build it, until all chord keys are
        // up. An unidentified chord does not set the flag, so a further key can still complete it.
        if (chordKeyHeld != 0)
            return;
        if (newChord.type != KSChord::userType)
            chordKeyHeld = 1;
    }

    KSVoiceCommand fade;
    fade.type = KSVoiceCommand::fadeOutAll;
    engine.dispatchCommand (fade);

    // Key 89 is the alternating scratch of effectKey; it is sent after the fade so that it is not
    // faded itself.
    if (! (detect && newChord.type == KSChord::userType))
        engine.handleEvent (keyEvent (true, 89, velocity, 0));
}

void KFGLocalCtrlModule::strumHold (int value)
{
    // A state other than 0 is left only by the value 0, so 60 arriving after 100 changes nothing.
    // Values not named here are ignored.
    if (strumHoldState == 0)
    {
        if (value == 10)
        {
            // Ends only the voices marked by strumFlag3; others keep sounding.
            for (int i = 0; i < engine.voicePool.getActiveCount(); ++i)
                if (auto* v = engine.voicePool.getActive (i); v->isPlaying() && v->params.strumFlag3 != 0)
                    v->fadeOutAndRelease();
        }
        else if (value == 100 || value == 60)
        {
            if (articulation == palmMute)
            {
                KSVoiceCommand fade;
                fade.type = KSVoiceCommand::fadeOutAll;
                engine.dispatchCommand (fade);
            }
            strumHoldState = value == 100 ? 1 : 3;
        }
    }
    else if (value == 0)
    {
        strumHoldState = 0;
    }
    // Written on every call, so the shared parameters always match the state held here.
    parameters.controlModuleState = strumHoldState;
}
