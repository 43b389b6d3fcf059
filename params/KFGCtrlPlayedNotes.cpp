// The control module's played notes: a key becomes a note on a string and
// fret, starts by the play mode's rules (pitch wheel, hold pedal, cycling,
// auto legato, stroke noise), ends with what was held, and repeats on the
// poly-repeat key.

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
void KFGLocalCtrlModule::playedNoteOn (const KSEngineEvent& event, int key, int velocity, KSVoiceCommand& command)
{
    forceMidiGuitarString (event);

    // From here on pitches include the capo: key 40 with the capo at 2 is note 42. playedNoteOff
    // adds the capo in the same way to find the note again.
    const int c = capo();
    const int note = key + c;
    command.note = note;
    command.playedNote = note;
    command.velocity = velocity;
    command.inputChannel = event.channel;
    recordNoteStart (note, engine.sampleClock());

    if (articulation == naturalHarmonic)
    {
        const int t0 = tuning (0);
        if (note >= t0 + c + 40 && note <= t0 + c + 83 && note <= 88)
        {
            // The table is read twice. The first row, clamped to the table, only tells which
            // string the pitch falls on; that string's tuning is then taken off to find the row
            // that is really played. For note 64, capo 2 and a string tuned to -2, the first
            // look-up uses 62 and the second 64. If the second value leaves the table, nothing
            // starts.
            const int firstRow = std::clamp (note - c, harmonicFirstNote, harmonicLastNote);
            const int s0 = playedHarmonics[firstRow - harmonicFirstNote].string;
            const int p = note - tuning (s0) - c;
            if (p >= harmonicFirstNote && p <= harmonicLastNote)
            {
                const auto& row = playedHarmonics[p - harmonicFirstNote];
                command.string = command.sourceString = row.string;
                command.fret = command.sourceFret = row.fret + c;
                command.transpose = tuning (row.string) + c + row.transpose;
                // Note plus transpose remains the sounding pitch, which is what playedNoteOff
                // compares for generated notes.
                command.note = note - command.transpose;
                command.echo1 = (row.transpose == 0 && row.string == s0) ? 1 : 0;
                command.echo2 = 1;
                chooseGroup (command);
                command.type = KSVoiceCommand::start;
                command.startSequence = ++startCounter;
                command.startTime = engine.sampleClock();
                // Played harmonics bypass startNote and the string stacks. They live in
                // heldGenerated, where the first step of playedNoteOff finds and releases them.
                heldGenerated.push_back (command);
            }
        }
    }
    else if (note <= open (5) + highestFret)
    {
        if (articulation == legatoSlideKey || articulation == hammerPullKey)
            legatoKeyPath (command);
        else
            ordinaryPath (command);
    }

    notify (heldNotesChanged);
}

// The order matters: startNote needs the group that chooseGroup sets, and its stroke noise test
// needs the time since the previous note, so samplesSinceNote is cleared only afterwards. The
// stack receives the command last, with its final group and startSequence. command.string must be
// a valid string here, as it is used as an index unchecked.
void KFGLocalCtrlModule::finishNote (KSVoiceCommand& command)
{
    chooseGroup (command);
    startNote (command, true);
    engine.samplesSinceNote = 0;
    stringStacks[(size_t) command.string].push_back (command);
}

//==============================================================================
void KFGLocalCtrlModule::tuningAdjust (KSVoiceCommand& command)
{
    // The string and fret as fingered are kept before the retuning changes them; the hand-over
    // between notes and the fret noises rely on these.
    command.sourceString = command.string;
    command.sourceFret = command.fret;

    if (command.string < 0 || command.string >= numStrings)
        return;
    // Only strings tuned down need another sample; the rest keep their fret and transpose.
    const int t = tuning (command.string);
    if (t >= 0)
        return;

    const int g = command.group;
    // b is the fret at which the retuning changes from transposing the sample to choosing a lower
    // fret, and it depends on the articulation. With a tuning of -2 and b at 2, fret 5 becomes
    // fret 3 untransposed, fret 1 stays and is transposed by -2, and fret 2 becomes fret 1
    // transposed by -1.
    int b = 2;
    if (inBase (g, slideGuitarBase) || inBase (g, slideInBase) || inBase (g, legatoSlideUpBase))
        b = 4;
    else if (inBase (g, hammerOnBase) || inBase (g, legatoSlideDownBase))
        b = 3;

    int transpose = 0;
    if (command.fret < b)
        transpose = t;
    else if (command.fret > b)
        command.fret += t;
    else if (t == -2)
    {
        transpose = -1;
        command.fret = b - 1;
    }
    else if (t == -1)
        command.fret = b - 1;

    command.transpose = transpose;
    // Raises note by what transpose lowers, so that their sum, the sounding pitch, is unchanged.
    command.note -= transpose;
}

// Varies repeated notes by borrowing the sample of a neighbouring fret and transposing it back, so
// note plus transpose stays the same. Open strings are left alone, and sourceFret keeps the
// fingered fret.
void KFGLocalCtrlModule::cyclePlus (KSVoiceCommand& command)
{
    const int f = command.fret;
    const int s = command.string;
    if (f <= 0 || f > highestFret || s < 0 || s >= numStrings)
        return;

    const int g = command.group;
    const int r = cycleRange (g);
    const int minimum = (inBase (g, slideGuitarBase) || inBase (g, slideInBase) || inBase (g, legatoSlideUpBase)) ? 2 : 1;
    const int maximum = (inBase (g, pullOffBase) || inBase (g, legatoSlideDownBase)) ? 21 : 22;
    // Inside the limits three samples take turns: fret 5 plays as 5, then 4 transposed up by one,
    // then 6 transposed down by one. At the minimum it alternates with the fret above, at the
    // maximum with the fret below. Frets beyond the limits keep their own sample.
    const int n = (f > minimum && f < maximum) ? 3 : 2;

    // Counted separately for each articulation range, string and fret, so playing one fret does
    // not disturb the rotation of another.
    int& counter = cycleCounters[r][s][f];
    const int c = counter;
    if (c > 0)
    {
        if (f == maximum || (c == 1 && n == 3))
        {
            command.fret -= 1;
            command.note -= 1;
            command.transpose += 1;
        }
        else if (f == minimum || (c == 2 && n == 3))
        {
            command.fret += 1;
            command.note += 1;
            command.transpose -= 1;
        }
    }
    counter = (c + 1) % n;
}

bool KFGLocalCtrlModule::isHeldVoiceSounding (const KSVoiceCommand& note) const
{
    // A negative note marks an empty record, such as lastReleased after it has been reset.
    if (note.note < 0)
        return false;
    for (int i = 0; i < engine.voicePool.getActiveCount(); ++i)
    {
        const auto* v = engine.voicePool.getActive (i);
        if (v->isPlaying() && ! v->isReleasing() && v->string == note.string && v->params.note == note.note)
            return true;
    }
    return false;
}

// Prepares a note and records it as held, but does not start its voice: the caller still has to
// execute the command. The steps depend on their order. tuningAdjust sets the sourceString that
// the later steps compare, and the hand-over must look through heldNotes before the new note is
// added, or it would find the new note itself.
bool KFGLocalCtrlModule::startNote (KSVoiceCommand& command, bool newNote)
{
    const int mode = intParam (playMode);
    const bool holdOn = isOn (holdPedal);
    const bool strum = strumModeOn();

    // 1. Pitch wheel.
    command.pitchWheel = command.vibrato = isSpecialArticulationCode (command.group) ? 0 : 1;
    // Unless polyBender is on, only one held note follows the wheel: the one on the string with
    // the lowest index. A note at or below the capo, or one started while the wheel is already
    // bent, does not follow.
    if (! isOn (polyBender))
    {
        if (command.fret <= capo())
            command.pitchWheel = 0;
        else if (std::abs (param (KSCtrl::pitchBend)) > 0.01f)
            command.pitchWheel = 0;
        else
        {
            // If string 1 follows and the new note is on string 3, the new note stays unbent; the
            // other way round, string 3 loses the wheel to string 1.
            const bool lowerFollows = heldNotes.findIf ([&] (const KSVoiceCommand& n) {
                return n.pitchWheel != 0 && n.string < command.string;
            }) >= 0;
            if (lowerFollows)
                command.pitchWheel = 0;
            else
                for (auto& n : heldNotes)
                    if (n.pitchWheel != 0)
                    {
                        // Both the held record and its sounding voices are changed, since the
                        // voices carry their own pitchWheel.
                        n.pitchWheel = 0;
                        for (int i = 0; i < engine.voicePool.getActiveCount(); ++i)
                            if (auto* v = engine.voicePool.getActive (i); v->string == n.string && v->params.note == n.note)
                                v->params.pitchWheel = 0;
                    }
        }
    }

    // 2. Poly-repeat notes end.
    releaseRepeatNotes();

    // 3.
    tuningAdjust (command);

    // 4.
    if (lastReleased.note >= 0
        && ((command.sourceString == lastReleased.sourceString && ! strum && holdOn && mode != 1) || mode == 2))
    {
        // Play mode 2 ends the last released note whatever its string. In the other modes, apart
        // from 1, this happens only on the same string with the hold pedal down and outside strum
        // mode.
        auto stop = lastReleased;
        stop.type = KSVoiceCommand::stopString;
        executeCommand (stop);
        lastReleased = KSVoiceCommand(); // stopped once; later notes must not echo it again
    }

    // 5.
    if (holdOn || command.strumFlag3 != 0)
        for (int i = 0; i < engine.voicePool.getActiveCount(); ++i)
        {
            auto* v = engine.voicePool.getActive (i);
            // Voices with the same note are spared, as are those of special articulations.
            if (v->isPlaying() && v->string == command.string && v->params.note != command.note
                && ! isSpecialArticulationCode (v->getGroup()))
                v->fadeOutAndRelease();
        }

    // 6.
    if (isOn (KSCtrl::cyclePlus))
        cyclePlus (command);

    // 7.
    if (command.string >= 0 && command.string < numStrings)
        engine.removeClock (&releaseNoiseDelays[(size_t) command.string]);
    engine.removeClock (&fretNoiseDelay);

    // 8. The note held on the same string (any held note in play mode 2) hands over.
    if (mode != 1)
        handOverFromHeldNote (command, mode);

    // 9.
    command.echo1 = 1;
    command.newNote = newNote ? 1 : 0;
    // The sequence number identifies this very note later on, when removeFromStacks and
    // playedNoteOff must tell it from others of equal pitch.
    command.startSequence = ++startCounter;
    command.startTime = engine.sampleClock();
    lastStarted = command;
    if (heldNotes.full())
        heldNotes.erase (0); // the oldest note is forgotten rather than the new one
    heldNotes.push_back (command);
    {
        // The command becomes a start only once translated; the display must
        // see it as one to show the note sounding.
        auto shown = command;
        shown.type = KSVoiceCommand::start;
        postDisplay (shown);
    }

    // 10. Stroke noise.
    const int g = command.group;
    // A stroke is two notes less than 9 ms apart. Testing for exactly two held notes makes the
    // noise sound once per chord, as the third and later notes no longer match.
    if (articulation != legatoSlideKey && articulation != hammerPullKey && ! strum && mode != 1
        && heldNotes.size() == 2 && isOn (strokeNoise) && engine.samplesSinceNote * msPerSample < 9.0
        && (inBase (g, sustainBase) || inBase (g, palmMuteBase) || inBase (g, artificialHarmonicBase)
            || inBase (g, slideInBase))
        && ! engine.name.contains ("Fg"))
    {
        const int k = strokeNoiseCounter;
        // The counter runs 0 to 3, so strokes step through keys 93 to 96, which effectKey maps to
        // downstroke and upstroke noises in turn.
        strokeNoiseCounter = (strokeNoiseCounter + 1) % 4;
        engine.handleEvent (keyEvent (true, 93 + k, command.velocity, 0));
    }

    return true;
}

// The held note the new one replaces: auto legato may turn the new note into a
// hammer, pull or legato slide from it, then the held note ends.
void KFGLocalCtrlModule::handOverFromHeldNote (KSVoiceCommand& command, int mode)
{
    // Play mode 2 takes the oldest held note on any string; otherwise the note must share the
    // fingered string. -1 means nothing is replaced.
    const int p = mode == 2 ? (heldNotes.empty() ? -1 : 0)
                            : heldNotes.findIf ([&] (const KSVoiceCommand& n) {
                                  return n.sourceString == command.sourceString;
                              });
    if (p >= 0)
    {
        const auto previous = heldNotes[(size_t) p];
        const int al = intParam (autoLegato);
        // Auto legato applies only between different frets, and leaves strummed notes, slide
        // guitar and notes that already have a legato group as they are.
        if (previous.sourceFret != command.sourceFret && command.strumFlag1 == 0
            && (mode == 0 || mode == 3 || mode == 4) && al != 0 && articulation != slideGuitar
            && ! isLegatoGroup (command.group))
        {
            const int s = command.string;
            const bool up = command.sourceFret > previous.sourceFret;
            bool changed = false;
            if (al != 2)
            {
                // With fret 5 held, a new fret 7 becomes a hammer-on and a new fret 3 a pull-off.
                command.group = (up ? hammerOnBase : pullOffBase) - s;
                changed = true;
            }
            else if ((up ? previous.sourceFret : command.sourceFret) > 0)
            {
                // A legato slide needs a fretted lower note to slide from or to.
                command.group = (up ? legatoSlideUpBase : legatoSlideDownBase) - s;
                command.velocity = previous.velocity;
                // Moves capoPosition by the distance of the slide: from fret 5 to fret 7 it goes
                // up by 2.
                setCapoPosition (capoPosition + command.sourceFret - previous.sourceFret);
                changed = true;
            }
            if (changed)
            {
                // Undoes the earlier tuningAdjust and cyclePlus and then adjusts again, because
                // the turning fret depends on the group. On a string tuned to -2, fret 3 in a
                // sustain group plays as fret 1 untransposed, but as a hammer-on it plays as fret
                // 2 transposed by -1.
                command.fret = command.sourceFret;
                command.note += command.transpose;
                command.transpose = 0;
                tuningAdjust (command);
            }
        }

        // The transition updates the previous note's playing voices, so it has to come before
        // endPreviousNote ends them.
        if (isLegatoGroup (command.group))
            legatoTransition (command, previous);

        endPreviousNote (command, previous);
        heldNotes.erase ((size_t) p);
    }
}

void KFGLocalCtrlModule::legatoTransition (KSVoiceCommand& command, const KSVoiceCommand& previous)
{
    const bool fg = isFgInstrument();
    // Without a known start the time counts as 0, which gives the curve's first level.
    const double seconds = previous.startTime >= 0
                               ? (double) (engine.sampleClock() - previous.startTime) / engine.getSampleRate()
                               : 0.0;

    if (isLegatoSlideGroup (command.group))
    {
        if (! fg)
            return;
        command.attackOverride = 50.0f;
        // A slide over two or more frets uses another start marker than one over a single fret.
        command.startMarker = std::abs (command.sourceFret - previous.sourceFret) >= 2 ? -2.0f : -1.0f;
        engine.updatePlayingVoices (1, 50.0f, previous.note, 1, -1);
        // The longer the previous note has rung, the softer the slide begins: after 0.75 s the
        // gain is -0.75 dB.
        command.startGain = curveGain (legatoSlideCurve, seconds);
        return;
    }

    // Hammer-ons and pull-offs get the short attack on every instrument; the start marker and the
    // gain curve are for Fg instruments only.
    command.attackOverride = 10.0f;
    engine.updatePlayingVoices (1, 25.0f, previous.note, 6, -1);
    if (fg)
    {
        command.startMarker = -1.0f;
        command.startGain = curveGain (hammerCurve, seconds);
    }
}

void KFGLocalCtrlModule::endPreviousNote (KSVoiceCommand& command, const KSVoiceCommand& previous)
{
    // A plain release is used only if none of these holds; a legato note, the hold pedal, strum
    // mode or the note's own stopOnEnd calls for a stop instead.
    const bool stop = isOn (holdPedal) || previous.stopOnEnd != 0 || isLegatoGroup (command.group) || strumModeOn();
    auto end = previous;
    end.type = stop ? KSVoiceCommand::stopString : KSVoiceCommand::release;
    postDisplay (end);
    executeCommand (end);

    if (previous.companionHarmonic != 0)
    {
        // The companion is worked out again from the main note and ends in the same way as it.
        // Notes below 40 are raised an octave first, so 38 looks up 50, and the clamp keeps the
        // index inside the table.
        int p = previous.note;
        if (p < 40)
            p += 12;
        p = std::clamp (p, harmonicFirstNote, harmonicLastNote);
        const auto& row = playedHarmonics[p - harmonicFirstNote];
        KSVoiceCommand companion;
        companion.type = end.type;
        companion.group = naturalHarmonicBase - row.string;
        companion.note = p - row.transpose;
        companion.transpose = previous.transpose + row.transpose;
        companion.velocity = 126;
        companion.string = row.string;
        executeCommand (companion);
    }
}

//==============================================================================
int KFGLocalCtrlModule::releaseVelocityFor (const KSVoiceCommand& note, int releaseVelocity) const
{
    if (isOn (autoOffVelocity))
        return note.velocity;
    // A release is never stronger than the note was: a release velocity of 100 on a note of 80
    // gives 80.
    return std::min (releaseVelocity, note.velocity);
}

void KFGLocalCtrlModule::removeFromStacks (const KSVoiceCommand& note)
{
    // Compares startSequence and not pitch, so another note of the same pitch stays on its stack.
    for (auto& stack : stringStacks)
        stack.removeIf ([&] (const KSVoiceCommand& n) { return n.startSequence == note.startSequence; });
}

void KFGLocalCtrlModule::playedNoteOff (const KSEngineEvent& event, int key, int velocity)
{
    const int n = key + capo();
    // Retuning and cycling shift note and transpose in opposite directions, so their sum still
    // finds the note; playedNote is accepted as well.
    const auto matches = [&] (const KSVoiceCommand& r) { return r.note + r.transpose == n || r.playedNote == n; };

    // 1. A held generated note (a played harmonic) with that pitch.
    if (const int g = heldGenerated.findIf ([n] (const KSVoiceCommand& r) { return r.note + r.transpose == n; });
        g >= 0)
    {
        auto off = heldGenerated[(size_t) g];
        off.type = KSVoiceCommand::release;
        executeCommand (off);
        heldGenerated.erase ((size_t) g);
        notify (heldNotesChanged);
        return;
    }

    // 2. Held played notes. A note that hands over to the note below it on
    // its string under a legato key is stopped there (3.), not released here.
    const bool legatoKey = articulation == legatoSlideKey || articulation == hammerPullKey;
    // True for the top note of a stack with another note under it while a legato articulation is
    // active and legatoKeyFresh is 0. Executing a release for it here would come before the stop
    // that the stack step sends.
    const auto handsOver = [&] (const KSVoiceCommand& r) {
        if (! legatoKey || legatoKeyFresh != 0 || r.string < 0 || r.string >= numStrings)
            return false;
        const auto& stack = stringStacks[(size_t) r.string];
        return stack.size() >= 2 && stack.back().startSequence == r.startSequence && matches (stack.back());
    };

    // Read before the loop, since erasing notes changes the size.
    const bool onlyOne = heldNotes.size() == 1;
    for (size_t i = 0; i < heldNotes.size();)
    {
        const auto r = heldNotes[i];
        // In MIDI guitar mode equal pitches on different channels are separate notes, so only the
        // one from the event's channel ends.
        if (! matches (r) || (parameters.midiGuitarMode && r.inputChannel != event.channel))
        {
            ++i;
            continue;
        }

        auto off = r;
        off.type = KSVoiceCommand::release;
        postDisplay (off);
        if (! handsOver (r))
            executeCommand (off);
        // Kept so that startNote can stop this note when a later one takes its place.
        lastReleased = r;

        if (inBase (r.group, slideOutBase) && onlyOne)
        {
            // A slide-out released as the only held note is followed by the slideOutEnd sample, no
            // louder than the note itself.
            KSVoiceCommand end = r;
            end.type = KSVoiceCommand::start;
            end.group = slideOutEnd;
            end.velocity = releaseVelocityFor (r, velocity);
            end.skipPostProcessing = 1;
            executeCommand (end);
        }
        // The index is not advanced, because the next note has moved into this place.
        heldNotes.erase (i);
    }

    // 3. String stacks.
    for (int s = 0; s < numStrings; ++s)
    {
        auto& stack = stringStacks[(size_t) s];
        if (stack.empty() || ! matches (stack.back()))
            continue;
        const auto released = stack.back();
        stack.erase (stack.size() - 1);

        if (stack.empty())
        {
            // The release noise belongs to a string that becomes empty; with a note left below,
            // the finger is taken to hand over to it.
            scheduleFretReleaseNoise (released, velocity);
            continue;
        }

        if (legatoKey && legatoKeyFresh == 0)
        {
            auto stop = released;
            stop.type = KSVoiceCommand::stopString;
            executeCommand (stop);

            auto below = stack.back();
            const int g = released.group;
            int group = below.group;
            // Returning to the lower note reverses the articulation: after a hammer-on from fret 5
            // to fret 7, letting go of 7 plays a pull-off to 5.
            if (inBase (g, legatoSlideUpBase)) group = legatoSlideDownBase - s;
            else if (inBase (g, legatoSlideDownBase)) group = legatoSlideUpBase - s;
            else if (inBase (g, hammerOnBase)) group = pullOffBase - s;
            else if (inBase (g, pullOffBase)) group = hammerOnBase - s;

            below.type = KSVoiceCommand::start;
            below.group = group;
            below.velocity = released.velocity;
            // Goes back to the values before retuning and cycling, because startNote applies both
            // again for the new group.
            below.note = below.playedNote;
            below.transpose = 0;
            below.fret = below.sourceFret;
            followPosition (below.fret, s);
            // The old entry is taken off and the restarted note pushed afterwards, so the stack
            // holds the new startSequence and group.
            stack.erase (stack.size() - 1);
            startNote (below, false);
            executeCommand (below);
            stack.push_back (below);
        }
    }

    // 4. The legato shape.
    legatoShape.removeIf (matches);
    recomputeShapeBounds();

    notify (heldNotesChanged);
}

//==============================================================================
void KFGLocalCtrlModule::polyRepeat (int velocity)
{
    // The list is filled at the first press and reused by further presses until startNote clears
    // it through releaseRepeatNotes. With nothing held, the last started note repeats.
    if (repeatNotes.empty())
    {
        for (const auto& n : heldNotes)
            repeatNotes.push_back (n);
        for (const auto& n : heldGenerated)
            repeatNotes.push_back (n);
        if (repeatNotes.empty() && lastStarted.note >= 0)
            repeatNotes.push_back (lastStarted);
    }

    for (auto& n : repeatNotes)
    {
        n.type = KSVoiceCommand::start;
        n.velocity = velocity;
        if (n.echo1 != 0)
            postDisplay (n);
        executeCommand (n);
    }
    notify (heldNotesChanged);
}

// Called by startNote before a new note is set up, so the repeated notes do not ring on under it;
// the list is emptied so that the next repeat gathers the held notes afresh.
void KFGLocalCtrlModule::releaseRepeatNotes()
{
    for (auto n : repeatNotes)
    {
        n.type = KSVoiceCommand::release;
        executeCommand (n);
    }
    repeatNotes.clear();
}
