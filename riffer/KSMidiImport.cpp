/*
 * Turns a parsed MIDI file into riff notes, control points and legato marks, choosing a string and
 * fret for tone notes. chooseTrack picks the track, tempo and meter; buildRiff sets them on the
 * riff and then constructs a MidiRiffImporter, whose constructor does the whole import. It pairs
 * the notes, sizes the riff, makes a time-sorted copy and walks it once. Key switches met on the
 * walk change the hand position, articulation, legato and forced string, and later tone notes are
 * placed by that state. Tempo and meter must be set first, because the tick limit and the chord
 * window are derived from the riff.
 */
#include "riffer/KSMidiImport.h"

#include "base/KSAtomicFile.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace MidiImportTables
{
    // String of a natural harmonic of MIDI note n, indexed by n - 40 (n = 40..83).
    constexpr int harmonicString[44] = { 0, 0, 0, 1, 1, 1, 0, 0, 0, 2, 2, 2, 1, 1, 3, 3, 0, 2, 4, 4, 4, 1,
                                         3, 5, 5, 4, 4, 3, 3, 2, 2, 5, 5, 3, 3, 4, 5, 5, 4, 4, 5, 5, 5, 5 };
    // Extra reach of the hand per string above its position (normal fret range).
    constexpr int windowOffset[6] = { 0, 0, 2, 2, 5, 5 };

    constexpr int maxPositionNormal = 10, maxPositionExtended = 18;
    constexpr int reachNormal = 12, reachExtended = 4;
    constexpr int controllerSkipped = 118;
    constexpr int firstFxKey = 89, lastFxKey = 96, firstFxKeyHigh = 100, lastFxKeyHigh = 103;
    constexpr int firstStringKey = 31, lastStringKey = 36;
    constexpr int positionKey = 37, positionBaseNote = 40;
    constexpr int slideInKey = 27;
    constexpr int defaultArticulationNote = 24;
    constexpr int tracksScanned = 10;
    constexpr int maxTimeSignaturePart = 64;
    constexpr int maxDenominatorPower = 6;   // 2^6 = 64

    // Filter for the working copy: a note outside 23..96 and 100..103 does not reach the handlers.
    bool isImportedNote (int n) { return (n >= 23 && n <= lastFxKey) || (n >= firstFxKeyHigh && n <= lastFxKeyHigh); }
    // Notes 28 and 29 are missing here because handleNoteOn treats them as legato keys.
    bool isArticulationKey (int n) { return (n >= 23 && n <= 27) || n == 30; }

    // The 1..16 channel of a message, 0 for system messages.
    int channelOf (const juce::MidiMessage& m) { return m.getChannel(); }
}

using namespace MidiImportTables;

//==============================================================================
void MidiRiffImporter::matchNotePairs (juce::MidiMessageSequence& sequence)
{
    const int count = sequence.getNumEvents();
    // Old links are cleared first, so a note-on that finds no partner ends up with null, which is
    // how buildWorkingCopy knows to drop it.
    for (int i = 0; i < count; ++i)
    {
        auto* e = sequence.getEventPointer (i);
        if (e->message.isNoteOnOrOff())
            e->noteOffObject = nullptr;
    }

    // Walking in order, a note-off ends the earliest waiting note-on of its
    // note and channel: the same pairs as giving each note-on the first free
    // note-off after it, without a search per note.
    std::map<int, std::deque<juce::MidiMessageSequence::MidiEventHolder*>> waiting;
    for (int i = 0; i < count; ++i)
    {
        auto* e = sequence.getEventPointer (i);
        const auto& m = e->message;
        // Channel and note share one number: channel 1, note 60 gives 188.
        const int key = channelOf (m) * 128 + m.getNoteNumber();
        // With JUCE's default arguments a note-on of velocity 0 is not a note-on here but counts
        // as a note-off below.
        if (m.isNoteOn())
        {
            waiting[key].push_back (e);
        }
        else if (m.isNoteOff())
        {
            auto it = waiting.find (key);
            // A note-off with no note-on waiting for it is ignored.
            if (it == waiting.end() || it->second.empty())
                continue;
            it->second.front()->noteOffObject = e;
            it->second.pop_front();
        }
    }
}

MidiRiffImporter::HandWindows MidiRiffImporter::computeHandWindows (int& position, int maxPos, bool extended,
                                                                    const std::array<int, 6>& o)
{
    // The caller's variable is limited in place, so the hand position itself comes back within
    // 0..maxPos.
    position = juce::jlimit (0, maxPos, position);
    const auto offset = [extended] (int s) { return extended ? 0 : windowOffset[s]; };
    const int reach = extended ? reachExtended : reachNormal;

    HandWindows w;
    w.lowNote = o[0] + position;
    w.highNote = o[5] + position + reach;
    for (int s = 0; s < 6; ++s)
        w.low[(size_t) s] = position + offset (s);
    // A window ends one semitone below the start of the next string's, so the windows join without
    // gap or overlap. With open notes 40, 45, 50, 55, 59, 64 at position 0 in the normal range,
    // string 1 covers frets 0 to 6 (notes 45 to 51) and string 2 starts at fret 2 (note 52).
    for (int s = 0; s < 5; ++s)
        w.high[(size_t) s] = o[(size_t) s + 1] - o[(size_t) s] + offset (s + 1) + position - 1;
    // The last string has no neighbour above it, so the reach ends its window: 12 frets normally,
    // 4 in the extended range.
    w.high[5] = position + reach;
    return w;
}

//==============================================================================
MidiRiffImporter::MidiRiffImporter (KSRifferBase& r, KSRiff& target, juce::MidiMessageSequence& source, float scale,
                                    const MidiImportOptions& o)
    : riffer (r), riff (target), tickScale (std::isfinite (scale) && scale > 0.0f ? scale : 1.0f), options (o)
{
    // The hand windows are computed from these notes, so they are read before updateHandWindows is
    // called.
    for (int s = 0; s < 6; ++s)
        open[(size_t) s] = riffer.getOpenStringNote (s);
    // The document keeps the file's meter even while the riffer follows the
    // host's: nothing may lie beyond the document's own 256 bars, or a save
    // and a load would move it.
    maxTick = std::min (riffer.getMaxTick(), RiffLimits::maxMeasures * std::max (1, riff.getTicksPerMeasure()));

    // This rewrites the note-off links inside the caller's sequence, and buildWorkingCopy depends
    // on them.
    matchNotePairs (source);

    // 1. Bar count from the last event.
    const int perBar = std::max (1, riffer.getTicksPerMeasure());
    const int count = source.getNumEvents();
    const double last = count > 0 ? source.getEventTime (count - 1) : 0.0;
    // An event on a bar line opens a further bar: with a scale of 1 and 1920 ticks per bar, a last
    // event at 1919 gives 1 bar and at 1920 gives 2. The cap is applied before the conversion to
    // int.
    const double bars = std::floor ((double) tickScale * last / (double) perBar);
    riff.setMeasures (bars < 0.0 ? 1 : (int) std::min<double> (bars + 1.0, RiffLimits::maxMeasures));

    maxPosition = options.extendedRange ? maxPositionExtended : maxPositionNormal;
    handPosition = options.capoFret;
    updateHandWindows();
    const float tempo = riff.tempo > 0.0f ? riff.tempo : 120.0f;
    // 45 milliseconds expressed in ticks. At tempo 120 a tick lasts 500 / 480, about 1.04 ms,
    // which gives 43. The fallback tempo above keeps this free of a division by zero.
    chordWindow = (int) (45.0f / (60000.0f / tempo / 480.0f));
    articulationNote = defaultArticulationNote;

    buildWorkingCopy (source);
    run();
}

int MidiRiffImporter::scaledTick (double sourceTime) const
{
    // Limited before truncation: a far time stamp must not overflow an int.
    const double t = sourceTime * (double) tickScale;
    // The negated test sends NaN to 0 along with negative times.
    if (! (t > 0.0))
        return 0;
    return t >= (double) maxTick ? maxTick : (int) t;
}

void MidiRiffImporter::updateHandWindows()
{
    windows = computeHandWindows (handPosition, maxPosition, options.extendedRange, open);
}

void MidiRiffImporter::moveHandTo (bool useDelta, int delta, int fret, int string)
{
    // There are two ways to move. With useDelta the hand shifts by delta; otherwise it moves just
    // far enough to bring the fret into the string's window, and stays where it is if the fret
    // already lies inside. A window of 5..9 and a fret of 11 move it up by 2, unless the position
    // limit stops it sooner.
    const int before = handPosition;
    if (useDelta)
        handPosition += delta;
    else if (string >= 0 && string < 6)
    {
        if (fret < windows.low[(size_t) string])
            handPosition += fret - windows.low[(size_t) string];
        else if (fret > windows.high[(size_t) string])
            handPosition += fret - windows.high[(size_t) string];
    }
    // The windows depend on the position, so each change has to be followed by a recalculation,
    // which also applies the limit.
    if (handPosition != before)
        updateHandWindows();
}

void MidiRiffImporter::buildWorkingCopy (const juce::MidiMessageSequence& source)
{
    const int count = source.getNumEvents();
    work.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        const auto* e = source.getEventPointer (i);
        const auto& m = e->message;
        if (m.isPitchWheel() || m.isController())
        {
            // Pitch wheel and controller events have no partner, hence -1.
            work.push_back ({ m, m.getTimeStamp(), -1, false });
        }
        else if (m.isNoteOn() && e->noteOffObject != nullptr && isImportedNote (m.getNoteNumber()))
        {
            // A note enters as a pair, the note-off right behind its note-on. The note-on keeps
            // the index of its note-off, while the note-off itself stays at -1.
            work.push_back ({ m, m.getTimeStamp(), -1, false });
            work.push_back ({ e->noteOffObject->message, e->noteOffObject->message.getTimeStamp(), -1, false });
            work[work.size() - 2].partner = (int) work.size() - 1;
        }
    }

    // Stable sort by time, partners followed through the permutation.
    std::vector<int> order (work.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;
    // Events at the same time keep the order in which they were added above, so a key switch
    // listed before a note on the same tick still takes effect first.
    std::stable_sort (order.begin(), order.end(),
                      [this] (int a, int b) { return work[(size_t) a].sourceTime < work[(size_t) b].sourceTime; });
    // order leads from new place to old index and newIndex the other way, which is what partner
    // needs. If order is { 2, 0, 1 }, newIndex is { 1, 2, 0 }, and a partner of 2 becomes 0.
    std::vector<int> newIndex (work.size());
    for (size_t i = 0; i < order.size(); ++i)
        newIndex[(size_t) order[i]] = (int) i;
    std::vector<WorkEvent> sorted;
    sorted.reserve (work.size());
    for (int i : order)
    {
        auto ev = work[(size_t) i];
        if (ev.partner >= 0)
            ev.partner = newIndex[(size_t) ev.partner];
        sorted.push_back (std::move (ev));
    }
    work = std::move (sorted);
}

//==============================================================================
void MidiRiffImporter::run()
{
    for (int i = 0; i < (int) work.size(); ++i)
    {
        // The handlers hold references into work, so it must not grow or shrink during this walk.
        const auto& m = work[(size_t) i].message;
        const int t = scaledTick (work[(size_t) i].sourceTime);

        if (m.isPitchWheel() || m.isController())
        {
            if (m.isController() && m.getControllerNumber() == controllerSkipped)
                continue;
            // Lane 0 belongs to the pitch wheel and controller c goes to lane c + 1, so controller
            // 1 lands in lane 2.
            const int lane = m.isPitchWheel() ? 0 : m.getControllerNumber() + 1;
            // The wheel's 0..16383 is spread over -100..100, which puts the centre value 8192 at
            // about 0.006. Controller values stay as they are, and both are capped in case of data
            // bytes above 127.
            const float value = m.isPitchWheel() ? (float) juce::jmin (16383, m.getPitchWheelValue()) / 16383.0f * 200.0f - 100.0f
                                                 : (float) juce::jmin (127, m.getControllerValue());
            // A lane for which the riff has no controller is skipped.
            if (auto* controller = riff.getController (lane))
                controller->insertPoint (riffer.makeControlPoint (lane, t, value, ControlPoint::stair));
            continue;
        }

        if (m.isNoteOn() && ! work[(size_t) i].zeroed)
        {
            handleNoteOn (i, t);
            continue;
        }

        // A note-off: a legato phrase whose notes have all ended is over.
        if (legatoOn() && ! phraseNotes.empty()
            && std::all_of (phraseNotes.begin(), phraseNotes.end(), [t] (const TonePtr& n) { return n->end <= t; }))
        {
            legatoVelocity = 0;
            phraseNotes.clear();
        }
    }
}

void MidiRiffImporter::handleNoteOn (int index, int t)
{
    auto& ev = work[(size_t) index];
    // A damaged file may hold data bytes above 127; a riff keeps MIDI's range.
    const int n = juce::jmin (127, ev.message.getNoteNumber());
    const int v = juce::jmin (127, (int) ev.message.getVelocity());
    // The partner index is valid, since a note-on enters the working copy only together with its
    // note-off.
    const auto& off = work[(size_t) ev.partner];
    const int end = scaledTick (off.sourceTime);
    // Only a real note-off, status 0x8n, carries a release velocity. A note ended by a note-on of
    // velocity 0 gets 0.
    const int r = (off.message.getRawData()[0] & 0xf0) == 0x80 ? juce::jmin (127, (int) off.message.getVelocity()) : 0;

    // A note that shrinks to nothing once scaled is dropped, and so is a key switch. The zeroed
    // mark also hides it from the backward search in handleArticulationKey.
    if (end == t)
    {
        ev.zeroed = true;
        return;
    }

    if ((n >= firstFxKey && n <= lastFxKey) || (n >= firstFxKeyHigh && n <= lastFxKeyHigh))
    {
        if (auto note = riff.makeNoteForRow (riffer, t, v, RiffLimits::fxTrack))
        {
            auto* fx = static_cast<KSRiffFXNote*> (note.get());
            fx->end = end;
            // Both key ranges join into one run of types: 89..96 give 0..7 and 100..103 give
            // 8..11.
            fx->fxType = n <= lastFxKey ? n - firstFxKey : n - 92;
            riff.addNote (note);
        }
        return;
    }
    if (n >= firstStringKey && n <= lastStringKey)
    {
        // The key number itself is kept, and placeToneNote subtracts 31 to get the string. It
        // serves one tone note and is then cleared.
        forcedString = n;
        holdPosition = v > 63;
        return;
    }
    if (n == positionKey)
    {
        // The next placeable note names a hand position instead of sounding: 40 means position 0
        // and 45 means 5. This check has to come before placeToneNote, or that note would end up
        // in the riff.
        positionChangePending = true;
        return;
    }
    if (RiffLimits::isPlaceablePitch (n))
    {
        if (positionChangePending)
        {
            // A note outside this range is also used up without sounding, and the request stays
            // pending.
            if (n >= positionBaseNote && n <= maxPosition + positionBaseNote)
            {
                handPosition = n - positionBaseNote;
                updateHandWindows();
                positionChangePending = false;
                ev.zeroed = true;
            }
            return;
        }
        placeToneNote (n, v, r, t, end);
        return;
    }
    if (n == 28 || n == 29)
    {
        // The two keys differ in how the hand follows a legato step when holdPosition is on: 28
        // shifts it by the size of the step, 29 moves it just far enough to reach the new fret.
        legatoNote = n;
        legatoVelocity = v;
        holdPosition = v > 63;
        return;
    }
    if (isArticulationKey (n))
        handleArticulationKey (index, n, v, t, end);
}

void MidiRiffImporter::handleArticulationKey (int index, int n, int v, int t, int end)
{
    // An articulation key ends the running legato phrase before it does anything else.
    if (legatoOn())
    {
        legatoVelocity = 0;
        phraseNotes.clear();
    }

    if (n == slideInKey)
    {
        // Held inside a sounding note: a legato mark instead of a slide-in.
        const double keyTime = work[(size_t) index].sourceTime;
        for (int j = index - 1; j >= 0; --j)
        {
            const auto& e = work[(size_t) j];
            if (! e.message.isNoteOn() || e.zeroed || e.partner < 0 || ! RiffLimits::isPlaceablePitch (e.message.getNoteNumber()))
                continue;
            // Both comparisons are strict and use unscaled times, so a key pressed exactly at the
            // start of a note still counts as a slide-in.
            if (e.sourceTime < keyTime && work[(size_t) e.partner].sourceTime > keyTime)
            {
                if (auto mark = riff.makeNoteForRow (riffer, t, v, RiffLimits::legatoTrack))
                {
                    static_cast<KSRiffLegatoNote*> (mark.get())->legatoNoteType = 0;
                    mark->end = end;
                    riff.addNote (mark);
                }
                // Leaving here keeps the current articulation, because the key has been used up as
                // a legato mark.
                return;
            }
        }
    }

    // Pressing 24 while 26 is still held, or the other way round, arms the slide. With 26 held
    // until tick 960, key 24 at 900 arms it and at 960 does not. articulationNote and lastKeyEnd
    // must still describe the previous key here, so they are updated afterwards.
    slideSwitch = lastKeyEnd > t && ((articulationNote == 26 && n == 24) || (articulationNote == 24 && n == 26));
    articulationNote = n;
    switch (n)
    {
        case 23: articulationState = 6; break;
        // State 1 takes a key velocity of 127. placeToneNote handles 0 and 1 alike and picks the
        // articulation from the velocity of the tone note.
        case 24: articulationState = v > 126 ? 1 : 0; break;
        case 25: articulationState = 2; break;
        case 26: articulationState = 3; break;
        case 27: articulationState = 4; break;
        case 30: articulationState = 5; break;
        default: break;
    }
    placedSinceKey = false;
    lastKeyEnd = end;
}

//==============================================================================
bool MidiRiffImporter::placeInPhrase (int n, int v, int r, int t, int e, int articulation)
{
    // Held notes that have ended leave the phrase; none left: placed as usual.
    phraseNotes.erase (std::remove_if (phraseNotes.begin(), phraseNotes.end(), [t] (const TonePtr& p) { return p->end <= t; }),
                       phraseNotes.end());
    // False hands the note back to placeToneNote for ordinary placement; true means it has been
    // dealt with.
    if (phraseNotes.empty())
        return false;

    TonePtr hi = phraseNotes.front(), lo = phraseNotes.front();
    for (const auto& p : phraseNotes)
    {
        if (p->getPitch() > hi->getPitch())
            hi = p;
        if (p->getPitch() < lo->getPitch())
            lo = p;
    }
    // A pitch within the range of the held notes adds no note and leaves the phrase as it is.
    if (n >= lo->getPitch() && n <= hi->getPitch())
        return true;

    // The distance is measured from the nearer edge and then moves the whole shape. With 60 and 64
    // held, a new 67 gives d = 3 and the strings go on to 63 and 67; a new 58 gives d = -2.
    const int d = n > hi->getPitch() ? n - hi->getPitch() : n - lo->getPitch();
    const auto reference = d > 0 ? hi : lo;
    const int referenceString = reference->stringIndex, referenceFret = reference->fret + d;

    std::vector<TonePtr> moved;
    for (const auto& held : phraseNotes)
    {
        const int s = held->stringIndex, fret = held->fret + d;
        // A string that cannot take the shifted fret gets no new note and drops out of the phrase.
        if (! riffer.isPlayable (s, fret, false))
            continue;
        held->legatoType = legatoTypeFromKey();
        // The same n is passed for each string without harm to the pitch: articulation 2 does not
        // get this far, and for the others the note is made from string and fret.
        if (auto made = makeImportedNote (n, v, r, t, e, articulation, s, fret, 0, false))
            moved.push_back (made);
    }
    // The phrase now consists of the new notes, so the next step is measured from them.
    phraseNotes = std::move (moved);

    if (! phraseNotes.empty() && holdPosition)
    {
        // Key 28 shifts the hand with the shape; otherwise it moves only if the edge note's new
        // fret lies outside its window.
        if (legatoNote == 28)
            moveHandTo (true, d, 0, 0);
        else
            moveHandTo (false, 0, referenceFret, referenceString);
    }
    return true;
}

void MidiRiffImporter::placeToneNote (int n, int v, int r, int t, int e)
{
    // The reset waits until earlier notes have ended, one has been placed since the key, and the
    // key is released.
    if (latestEnd <= t && placedSinceKey && articulationNote == slideInKey && lastKeyEnd <= t)
    {
        // A slide-in applies only to the phrase right after its key switch.
        articulationNote = defaultArticulationNote;
        articulationState = 0;
    }

    // Each way out of this method runs this, also when no note was made, so a forced string does
    // not carry over to a later note.
    const auto finish = [&]
    {
        forcedString = -1;
        placedSinceKey = true;
        latestEnd = std::max (latestEnd, e);
    };

    // For articulation 2 the string and fret arguments are placeholders, as makeImportedNote works
    // out its own from the pitch.
    if (articulationState == 2)
    {
        makeImportedNote (n, v, r, t, e, 2, 0, 0, 0, false);
        finish();
        return;
    }

    const int articulation = (articulationState == 0 || articulationState == 1) ? RiffLimits::sustainOrPopFor (v) : articulationState;
    const bool forced = forcedString >= 0;
    int s = -1, f = 0;

    if (forced)
    {
        // A forced string may give a fret that is negative or too high; the isPlayable test
        // further down sorts that out.
        s = forcedString - firstStringKey;
        f = n - open[(size_t) s];
    }
    else if (n < open[0])
    {
        // Below the lowest open string: the fret that sounds n (negative, down to note 38).
        s = 0;
        f = n - open[0];
    }
    else if (! phraseNotes.empty() && t - phraseNotes.front()->begin > chordWindow && placeInPhrase (n, v, r, t, e, articulation))
    {
        // The phrase takes the note only when it starts later than the chord window after the
        // phrase's first note. A note inside that window is placed below as part of the same
        // chord.
        finish();
        return;
    }

    if (s < 0)
    {
        // An exact match with an open string goes ahead of the hand windows, whatever the hand
        // position.
        if (options.openStringPreference)
            for (int i = 0; i < 6 && s < 0; ++i)
                if (n == open[(size_t) i])
                    s = i, f = 0;
    }
    if (s < 0)
    {
        if (n < windows.lowNote)
        {
            s = 0;
            f = n - open[0];
            // The hand drops so that this fret becomes its position: note 43 over an open note of
            // 40 gives fret 3 and position 3.
            handPosition = f;
            updateHandWindows();
        }
        else if (n <= windows.highNote)
        {
            // Since the windows join, searching from the highest string down needs no upper check:
            // the first string whose lower limit the note reaches is the one that covers it.
            for (int i = 5; i >= 0 && s < 0; --i)
                if (n >= open[(size_t) i] + windows.low[(size_t) i])
                    s = i, f = n - open[(size_t) i];
        }
        else
        {
            s = 5;
            f = n - open[5];
            // The hand moves up by the excess. At position 0 with an upper limit of 12 and an open
            // note of 64, note 78 is fret 14 and moves the hand to 2.
            handPosition += f - windows.high[5];
            updateHandWindows();
        }
    }

    // A note that cannot be played is left out of the riff, but any hand movement made above
    // stays.
    if (s < 0 || ! riffer.isPlayable (s, f, false))
    {
        finish();
        return;
    }

    bool handStepFound = false;
    int handStep = 0;
    if (! legatoOn())
    {
        const auto& previous = lastOnString[(size_t) s];
        // If the previous note on this string is still sounding, it is linked to the new one:
        // option 2 gives legato type 1, any other non-zero option gives 2. This must happen before
        // the new note takes its slot in lastOnString.
        if (options.restrikeLegato != 0 && previous != nullptr && previous->end > t)
            previous->legatoType = options.restrikeLegato == 2 ? 1 : 2;
        if (auto made = makeImportedNote (n, v, r, t, e, articulation, s, f, 0, slideSwitch))
            lastOnString[(size_t) s] = made;
    }
    else
    {
        auto held = std::find_if (phraseNotes.begin(), phraseNotes.end(), [s] (const TonePtr& p) { return p->stringIndex == s; });
        if (held != phraseNotes.end())
        {
            auto made = makeImportedNote (n, v, r, t, e, articulation, s, f, 0, false);
            // While the held note still sounds it leads into the new one, which takes its place in
            // the phrase; moving from fret 5 to 7 gives a hand step of 2.
            if (made != nullptr && t < (*held)->end)
            {
                (*held)->legatoType = legatoTypeFromKey();
                handStep = f - (*held)->fret;
                handStepFound = true;
                *held = made;
            }
            else
            {
                // The held note has ended or no new note could be made, so the string leaves the
                // phrase.
                phraseNotes.erase (held);
                if (made != nullptr)
                    lastOnString[(size_t) s] = made;
            }
        }
        else if (auto made = makeImportedNote (n, v, r, t, e, articulation, s, f, legatoTypeFromKey(), slideSwitch))
        {
            // The string is new to the phrase, so there is no earlier note to link and the new one
            // carries the legato type itself.
            phraseNotes.push_back (made);
        }
    }

    // The hand follows only a forced string or a legato step, and then by the same rule for keys
    // 28 and 29 as in placeInPhrase.
    if (holdPosition && (forced || handStepFound))
    {
        if (handStepFound && legatoNote == 28)
            moveHandTo (true, handStep, 0, 0);
        else
            moveHandTo (false, 0, f, s);
    }
    finish();
}

MidiRiffImporter::TonePtr MidiRiffImporter::makeImportedNote (int n, int v, int r, int begin, int end, int articulation,
                                                             int string, int fret, int legatoType, bool slide)
{
    // Loud enough for a switched slide, the note sustains, or pops at full
    // velocity as the saved riff will read it.
    if (slide)
        articulation = v > options.velocityThreshold - 1 ? RiffLimits::sustainOrPopFor (v) : 3;

    TonePtr note;
    if (articulation == 2)
    {
        // No string sounds a natural harmonic outside notes 40..83, and a
        // saved riff would lose such a note when it is read back.
        if (! RiffLimits::isPlaceablePitch (n) || n < 40 || n > 83)
            return nullptr;
        note = riffer.makeToneNote (v, r, 2, begin, end);
        const int row = n - RiffLimits::lowestPitch;
        note->fret = row;
        // The range check above keeps n - 40 within the table's 44 entries. If string 0 fails the
        // wide-range test for this row, the string stays 0.
        const int s = riffer.isPlayable (0, row, true) ? harmonicString[n - 40] : 0;
        note->setPitchRowAndString (row, s);
    }
    else
    {
        note = riffer.makeToneNoteOnString (riffer, begin, v, string, fret);
        if (note == nullptr)
            return nullptr;
        note->releaseVelocity = r;
        note->end = end;
        note->articulation = articulation;
        note->legatoType = legatoType;
    }
    riff.addNote (note);
    // The callers keep this pointer to set the legato type once a later note follows on the
    // string.
    return note;
}

//==============================================================================
namespace KSMidiImport
{
    namespace
    {
        // The data of a meta event of a type, checked against the message's size.
        bool metaData (const juce::MidiMessage& m, int type, const juce::uint8*& data, int& length)
        {
            const auto* raw = m.getRawData();
            const int size = m.getRawDataSize();
            // The shortest meta event is the status byte, the type and one length byte.
            if (size < 3 || raw[0] != 0xff || raw[1] != type)
                return false;
            const auto v = juce::MidiMessage::readVariableLengthValue (raw + 2, size - 2);
            // A declared length that runs past the message is refused, so the readers may index up
            // to length.
            if (! v.isValid() || v.value < 0 || v.value > size - 2 - v.bytesUsed)
                return false;
            data = raw + 2 + v.bytesUsed;
            length = v.value;
            return true;
        }

        bool readTempo (const juce::MidiMessage& m, float& bpm)
        {
            const juce::uint8* d = nullptr;
            int length = 0;
            if (! metaData (m, 0x51, d, length) || length < 3)
                return false;
            // The bytes 07 A1 20 make 500000 microseconds per quarter note, which is a tempo of
            // 120. Zero is refused because it would be divided by.
            const int micros = (d[0] << 16) | (d[1] << 8) | d[2];
            if (micros <= 0)
                return false;
            bpm = (float) (60.0 / (micros / 1000000.0));
            return std::isfinite (bpm) && bpm > 0.0f;
        }

        bool readMeter (const juce::MidiMessage& m, int& numerator, int& denominator)
        {
            const juce::uint8* d = nullptr;
            int length = 0;
            if (! metaData (m, 0x58, d, length) || length < 2)
                return false;
            // The denominator is stored as a power of two: 6 and 3 mean 6/8. Power 0, a
            // denominator of 1, is refused.
            const int power = d[1] & 0x1f;
            if (d[0] < 1 || d[0] > maxTimeSignaturePart || power < 1 || power > maxDenominatorPower)
                return false;
            numerator = d[0];
            denominator = 1 << power;
            return true;
        }

        bool startsWithMusic (const juce::MidiMessageSequence& track)
        {
            // The limit counts events at the start of one track, so a track whose first ten events
            // hold no note-on, wheel or controller does not qualify.
            const int n = std::min (tracksScanned, track.getNumEvents());
            for (int i = 0; i < n; ++i)
            {
                const auto& m = track.getEventPointer (i)->message;
                if (m.isNoteOn() || m.isPitchWheel() || m.isController())
                    return true;
            }
            return false;
        }
    }

    bool chooseTrack (const juce::MidiFile& file, FileChoice& choice)
    {
        const int tracks = file.getNumTracks();
        const int timeFormat = file.getTimeFormat();
        // JUCE reports SMPTE-based timing as a negative format. Such a file has no ticks per
        // quarter note to scale from, so it is refused.
        if (tracks <= 0 || timeFormat <= 0)
            return false;

        FileChoice c;
        // A file with twice the riff's ticks per quarter note gets a scale of 0.5.
        c.tickScale = (float) RiffLimits::ticksPerQuarter / (float) timeFormat;
        double tempoTime = 0.0, meterTime = 0.0;
        bool haveTempo = false, haveMeter = false;
        for (int i = 0; i < tracks; ++i)
        {
            const auto* track = file.getTrack (i);
            // The loop goes on after a match, so the last track that starts with music is the one
            // chosen.
            if (startsWithMusic (*track))
                c.trackIndex = i;
            for (const auto* e : *track)
            {
                const double time = e->message.getTimeStamp();
                float bpm = 0.0f;
                int num = 0, den = 0;
                // The earliest valid event over all tracks wins. With equal times the one found
                // first stays, because the comparison is strict.
                if ((! haveTempo || time < tempoTime) && readTempo (e->message, bpm))
                {
                    c.tempo = bpm;
                    tempoTime = time;
                    haveTempo = true;
                }
                if ((! haveMeter || time < meterTime) && readMeter (e->message, num, den))
                {
                    c.numerator = num;
                    c.denominator = den;
                    meterTime = time;
                    haveMeter = true;
                }
            }
        }
        // The caller's choice is written only on success.
        choice = c;
        return true;
    }

    bool readMidiFile (const juce::String& path, juce::MidiFile& out)
    {
        if (! juce::File::isAbsolutePath (path))
            return false;
        const juce::File file (path);
        if (! KSAtomicFile::isRegularFile (file))
            return false;
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;
        // Parsing goes into a local object, so a failed read leaves out unchanged.
        juce::MidiFile parsed;
        if (! parsed.readFrom (in))
            return false;
        out = std::move (parsed);
        return true;
    }

    void buildRiff (KSRifferBase& riffer, const juce::MidiFile& file, const FileChoice& choice, const MidiImportOptions& options,
                    int quantizeIndex, KSRiff& target)
    {
        // The importer reads tempo and ticks per bar from the target, so these calls come before
        // it.
        target.setTempo (choice.tempo);
        target.setTimeSignature (choice.numerator, choice.denominator);
        target.setQuantize (quantizeIndex);
        target.loopMode = false;
        target.loopStart = target.loopEnd = 0;

        if (const auto* track = file.getTrack (choice.trackIndex))
        {
            // The importer rewrites note-off links, so it gets its own copy of the const file's
            // track. Constructing it performs the import, and the object is not needed afterwards.
            juce::MidiMessageSequence source (*track);
            const MidiRiffImporter importer (riffer, target, source, choice.tickScale, options);
        }
        // The note MIDI is rebuilt after the import, when the riff holds its notes.
        target.rebuildAllNoteMidi (riffer);
        target.setSaved (false, false);
    }

    MidiImportOptions optionsFrom (const KSRiffer::LiveValues& live, const KSAtomicIntArray& thresholds)
    {
        MidiImportOptions o;
        // A live value that is not connected (null) counts as 0 or off.
        o.capoFret = live.capoFret != nullptr ? live.capoFret->load() : 0;
        o.extendedRange = live.extendedFretRange != nullptr && live.extendedFretRange->load() != 0;
        o.restrikeLegato = live.restrikeLegato != nullptr ? live.restrikeLegato->load() : 0;
        o.openStringPreference = live.openStringPreference != nullptr && live.openStringPreference->load() != 0;
        // The second threshold is preferred and the first used when it is the only one; an empty
        // array keeps the option's default.
        if (! thresholds.empty())
            o.velocityThreshold = thresholds.size() > 1 ? thresholds[1] : thresholds[0];
        return o;
    }
}
