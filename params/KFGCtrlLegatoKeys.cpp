// The control module's legato keys (legato slide, hammer and pull): the
// shape of held notes the hand moves as one, and the slides between frets.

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
void KFGLocalCtrlModule::resetShape()
{
    legatoShape.clear();
    // The empty bounds lie the wrong way round, low above high, so the first note replaces all
    // four through min and max.
    shapeLowFret = 22;
    shapeHighFret = -1;
    shapeLowNote = 127;
    shapeHighNote = -1;
}

void KFGLocalCtrlModule::recomputeShapeBounds()
{
    shapeLowFret = 22;
    shapeHighFret = -1;
    shapeLowNote = 127;
    shapeHighNote = -1;
    for (const auto& n : legatoShape)
    {
        shapeLowFret = std::min (shapeLowFret, n.sourceFret);
        shapeHighFret = std::max (shapeHighFret, n.sourceFret);
        // The note bounds use the sounding pitch, transposition included, because legatoKeyPath
        // compares them with played keys.
        shapeLowNote = std::min (shapeLowNote, n.note + n.transpose);
        shapeHighNote = std::max (shapeHighNote, n.note + n.transpose);
    }
}

void KFGLocalCtrlModule::stopSlideSmoothers()
{
    for (auto& s : slideSmoothers)
        if (! s.isIdle())
        {
            // With the target cleared, a later release is not mistaken for the end of this slide.
            s.targetFret = -1;
            engine.removeClock (&s);
        }
}

//==============================================================================
void KFGLocalCtrlModule::legatoKeyPath (KSVoiceCommand& command)
{
    const int c = capo();
    int forced = -1;
    if (forcedString >= 0)
    {
        const int fret = command.note - open (forcedString);
        // The forced string counts only if it can play the note between the capo and the highest
        // fret; otherwise forced stays -1 and the shape is treated as a whole.
        if (fret >= c && fret <= highestFret)
        {
            forced = forcedString;
            command.string = command.sourceString = forced;
            command.fret = command.sourceFret = fret;
        }
    }

    // A forced string without a note in the shape has nothing to move, so its note is added to the
    // shape instead.
    const bool shapeMissesForced = forced >= 0 && ! legatoShape.empty()
                                   && legatoShape.findIf ([forced] (const KSVoiceCommand& n) {
                                          return n.string == forced;
                                      }) < 0;

    if (legatoKeyFresh != 0 || shapeMissesForced)
    {
        const bool fresh = legatoKeyFresh != 0;
        // ordinaryPath comes first and starts the note in either case. An open string then stays
        // out of the shape under the legato-slide key, but may join under the hammer key.
        if (ordinaryPath (command) && (articulation == hammerPullKey || command.sourceFret != 0))
        {
            if (legatoShape.full())
                legatoShape.erase (0);
            legatoShape.push_back (command);
            recomputeShapeBounds();
            // Only the first note of a fresh shape starts the clock, so later chord notes do not
            // restart it. setArticulation clears the flag for the next legato key.
            if (fresh && ! legatoToggleStarted)
            {
                legatoToggleStarted = true;
                engine.addClock (&legatoToggle, 45.0, 1.0, &msPerSample, 0.0, false, false);
            }
        }
    }
    else if (! legatoShape.empty())
    {
        const int note = command.note;
        const int velocity = command.velocity;
        // The pressed key plays nothing itself; moveShapeNote issues the commands for the notes
        // that move.
        command.type = KSVoiceCommand::none;

        if (forced >= 0)
        {
            const int i = legatoShape.findIf ([forced] (const KSVoiceCommand& n) { return n.string == forced; });
            if (i >= 0)
            {
                auto& n = legatoShape[(size_t) i];
                // With a forced string just that string's note moves, straight to the played
                // pitch.
                moveShapeNote (n, note - (n.note + n.transpose), velocity);
            }
        }
        else
        {
            // Without one, the whole shape moves by the distance the key lies outside it. For a
            // shape sounding from 60 to 67, key 69 moves all notes up 2, key 58 moves them down 2,
            // and key 63 moves nothing.
            int distance = 0;
            if (note > shapeHighNote)
                distance = note - shapeHighNote;
            else if (note < shapeLowNote)
                distance = note - shapeLowNote;
            // The outermost frets are tested first, so the shape moves whole or not at all and
            // keeps its intervals.
            if (distance != 0 && shapeHighFret + distance <= highestFret && shapeLowFret + distance >= 0)
                for (auto& n : legatoShape)
                    moveShapeNote (n, distance, velocity);
        }
        recomputeShapeBounds();
    }
    else
    {
        // The key is no longer fresh and the shape is empty, so the note plays as usual.
        ordinaryPath (command);
    }

    // ordinaryPath may have used up the force already; this covers the paths that moved the shape.
    if (forcedString >= 0)
    {
        forcedString = -1;
        notify (forcedStringCleared);
    }
}

// Under the legato-slide key a slide, which to or from the open string (or
// up from the first fret) plays as a sustain; otherwise a hammer-on or pull-off.
int KFGLocalCtrlModule::legatoStepGroup (int fromFret, int toFret, int s) const noexcept
{
    const bool up = toFret > fromFret;
    if (articulation == legatoSlideKey)
    {
        // From 0 to 5 is a sustain, from 1 to 3 a slide up. Callers deal with equal frets
        // beforehand, since here they would count as a move down.
        if (up)
            return (toFret < 2 || fromFret == 0) ? sustainBase - s : legatoSlideUpBase - s;
        return toFret == 0 ? sustainBase - s : legatoSlideDownBase - s;
    }
    return up ? hammerOnBase - s : pullOffBase - s;
}

void KFGLocalCtrlModule::moveShapeNote (KSVoiceCommand& shapeNote, int distance, int velocity)
{
    if (distance == 0)
        return;

    const int s = shapeNote.string;
    const int oldFret = shapeNote.sourceFret;
    const int newFret = oldFret + distance;
    if (s < 0 || s >= numStrings || newFret < 0 || newFret > highestFret)
        return;
    const bool up = distance > 0;

    // The hammer key, a distance of up to two frets, or a velocity above 125 jumps straight to the
    // new fret; anything else slides.
    if (articulation == hammerPullKey || std::abs (distance) <= 2 || velocity > 125)
    {
        KSVoiceCommand m = shapeNote;
        m.type = KSVoiceCommand::start;
        m.fret = newFret;
        m.note = open (s) + newFret;
        m.transpose = 0;
        m.velocity = velocity;
        m.group = legatoStepGroup (oldFret, newFret, s);

        followPosition (newFret, s);
        startNote (m, false);
        // The incoming command was set to none, so the new note has to be sent from here.
        executeCommand (m);
        stringStacks[(size_t) s].push_back (m);
        // The entry belongs to the shape, so the next move is measured from the new fret.
        shapeNote = m;
        return;
    }

    const int c = capo();
    // The slide starts one fret past the held note, which already sounds, and counts from the capo
    // like the players' frets.
    const int from = (up ? oldFret + 1 : oldFret - 1) - c;
    startSlide (s, from, newFret - c, shapeNote.velocity, velocity, shapeNote.note);
    shapeNote.group = up ? legatoSlideUpBase - s : legatoSlideDownBase - s;
    // The shape takes the target at once, although the slide is still on its way, so a further key
    // is measured from where the slide will end.
    shapeNote.sourceFret = shapeNote.fret = newFret;
    shapeNote.note = open (s) + newFret;
    shapeNote.transpose = 0;
}

void KFGLocalCtrlModule::startSlide (int string, int fromFret, int toFret, int heldVelocity, int speedVelocity,
                                     int note)
{
    auto& smoother = slideSmoothers[(size_t) string];
    // Each string has its own smoother, set up before its clock can first run.
    smoother.setup (engine, fromFret, toFret, heldVelocity, speedVelocity, string, note);
    engine.addClock (&smoother, KSSlideSmoother::period, 1.0, &msPerSample, 0.0, true, false);
}
