// One beat of the tab player: notes, rests, let-ring notes, strums, key
// switches, and the effect modules a beat and its notes get.

#include "tab/KSTabPlayer.h"

#include "engine/KSChord.h"
#include "engine/KSInstrument.h"
#include "engine/KSRandom.h"
#include "engine/KSStrummer.h"
#include "tab/KSTabPlayerHost.h"

namespace ks_tab_beats
{
    // Key switches and effect keys of the engine's vocabulary.
    constexpr int harmonicTapKey = 23;
    constexpr int articulationResetKey = 24;
    constexpr int harmonicKey = 25;
    constexpr int palmMuteKey = 26;
    constexpr int slideKey = 27;
    constexpr int legatoSlideKey = 28;
    constexpr int hammerKey = 29;
    constexpr int strokeRestKey = 92;
    constexpr int ghostDeadKey = 91;
    constexpr int firstDeadKey = 93;
    constexpr int deadStrokeKey = 77;
    constexpr int restStrokeVelocity = 30;
    constexpr int keyVelocity = 80;

    // Dead-note keys of slapped beats by the string of the first note (1..6).
    constexpr int slapKeys[7] = { 0, 90, 92, 89, 103, 101, 102 };

    // Sample-group offsets added to the tab string number.
    constexpr int tappingGroup = 6;
    constexpr int poppingGroup = 36;
    constexpr int trillDownGroup = 30;

    // These are written frets: playNote checks them only when there is no capo.
    constexpr int naturalHarmonicFrets[] = { 3, 5, 7, 9, 12 };

    // Module steps are in quarter notes, so 0.0625 is a sixty-fourth note.
    constexpr double staccatoStep = 0.0625;
    constexpr double slideInStep = 0.1;
    // Must stay above slideInStep: in a type 3 slide the release has to come after the start it
    // ends.
    constexpr double slideOutReleaseStep = 0.2;
    constexpr int slideReach = 4;
    constexpr double bendSteps = 1200.0;
    constexpr int fastestStroke = 64, slowestStroke = 4;
    constexpr double fastestStrokeFraction = 0.012;
    constexpr float noiseStrumLimitMs = 300.0f;

    // A note whose file stores no fret (-1) is not played, and neither
    // stops, rings nor carries effects on its string.
    bool hasFret (const KSTabNote& n) noexcept { return n.fret >= 0; }

    bool isNaturalHarmonicFret (int fret)
    {
        for (int f : naturalHarmonicFrets)
            if (f == fret)
                return true;
        return false;
    }
}

using namespace ks_tab_beats;

//==============================================================================
void KSTabPlayer::sendCommand (KSVoiceCommand& command)
{
    engine.dispatchCommand (command);
}

// The fret is absolute, so callers add the capo first. Strings count the other way round from the
// tab: tab string 1 is string 5 here, tab string 6 is string 0. Out-of-range starts are dropped
// silently, which also covers a grace or slide fret that the capo pushes past the last one.
void KSTabPlayer::sendStart (int guitarString, int fret, int velocity, int groupIndex, bool bend, bool vibrato,
                             float fadeIn)
{
    // Only what the engine can play: strings 0..5, frets 0..22.
    if (guitarString < 0 || guitarString >= numStrings || fret < 0 || fret > maxFret)
        return;
    KSVoiceCommand c;
    c.type = KSVoiceCommand::start;
    c.string = guitarString;
    c.fret = fret;
    c.velocity = velocity;
    c.group = groupIndex;
    c.pitchWheel = bend ? 1 : 0;
    c.vibrato = vibrato ? 1 : 0;
    c.extraAttack = fadeIn;
    sendCommand (c);
}

// Checks only the string; the fret is passed on as given, with the capo already added.
void KSTabPlayer::sendRelease (int guitarString, int fret)
{
    if (guitarString < 0 || guitarString >= numStrings)
        return;
    KSVoiceCommand c;
    c.type = KSVoiceCommand::release;
    c.string = guitarString;
    c.fret = fret;
    sendCommand (c);
}

void KSTabPlayer::sendKey (bool on, int key, int velocity)
{
    engine.handleEvent (KSEngineEvent::keyNow (on, key, velocity));
}

void KSTabPlayer::tapKey (int key)
{
    sendKey (true, key, keyVelocity);
    sendKey (false, key, keyVelocity);
}

// Scales the velocity by a percentage, then adds a random offset from -h to h. With 50 percent,
// velocity 100 and h = 10 the result lies between 40 and 60. With h = 0 the modulus is 1 and the
// offset 0. Each call draws a new random number, so two calls for the same note can differ.
int KSTabPlayer::humanizeVelocity (int velocity) noexcept
{
    const float proportion = host != nullptr ? getParameter (velocityProportionParam) : 100.0f;
    // The lower limit of 0 keeps 2 * h + 1 at 1 or more, so the modulus below can't be zero.
    const int h = juce::jlimit (0, 1000, (int) getParameter (velocityHumanisationParam));
    const uint32_t r = KSRandom::next();
    const int v = (int) (proportion / 100.0f * (float) velocity) + ((int) (r % (uint32_t) (2 * h + 1)) - h);
    return juce::jlimit (1, 127, v);
}

// Starts one written note now. Tied notes and notes whose start is delayed have to be kept out by
// the caller, as playBeatNotes does. A fret that the capo lifts past maxFret is dropped, not
// clamped.
void KSTabPlayer::playNote (const KSTabNote& note, int velocity)
{
    const int c = capo();
    if (note.fret < 0 || note.fret + c > maxFret || note.effect.isDeadNote || ! validString (note.string))
        return;
    const int s = numStrings - note.string;
    int v = humanizeVelocity (velocity);
    const auto* beat = currentBeat;
    const float fadeIn = beat != nullptr && beat->effect.fadeIn ? 2.0f : 0.0f;
    // A tremolo bar belongs to the beat, so it turns the bend flag on for each of its notes, even
    // those without a bend of their own.
    const bool bend = (beat != nullptr && beat->effect.hasTremoloBar) || note.effect.hasBend;
    int group = -1;
    if (beat != nullptr && beat->effect.popping)
        group = note.string + poppingGroup;
    // The order matters: palm mute halves the velocity first, and an accent then replaces the
    // result with 126, so an accented muted note is not halved.
    if (beat != nullptr && beat->hasPalmMute)
        v /= 2;
    // Comes after the popping test, so tapping wins when a beat has both. An open string keeps the
    // popping group, or -1 when there is none.
    if (beat != nullptr && beat->effect.tapping && note.fret > 0)
        group = note.string + tappingGroup;
    if (note.effect.isAccented || note.effect.isHeavyAccented)
        v = 126;
    if (note.effect.hasHarmonic)
    {
        // Without a capo, a type 0 harmonic sounds only on the listed frets: fret 7 starts, fret 4
        // stays silent. Other types, and type 0 with a capo, skip the fret test and tap a key
        // instead, which must reach the engine before the start below.
        if (note.effect.harmonicType == 0 && c == 0)
        {
            if (! isNaturalHarmonicFret (note.fret))
                return;
        }
        else
        {
            tapKey (harmonicTapKey);
        }
    }
    sendStart (s, note.fret + c, v, group, bend, note.effect.vibrato, fadeIn);
}

// Repeats playNote's string and capo mapping so that the release names the fret that was started.
// The capo is read again here, not remembered from the start.
void KSTabPlayer::releaseNote (const KSTabNote& note)
{
    if (validString (note.string))
        sendRelease (numStrings - note.string, note.fret + capo());
}

//==============================================================================
void KSTabPlayer::playCurrentBeat()
{
    // Needs a current beat; there is no null check. The steps build on each other: settle ringing
    // strings, send the beat's keys and modules, start the notes, then store each string's hammer
    // and slide for the beat that follows.
    const auto& beat = *currentBeat;
    const auto& notes = beat.notes();

    if (previousMeasureIndex != measureIndex)
        releaseRingingNotes (false);

    const bool previousStroke = previousBeat != nullptr && previousBeat->effect.strokeDirection != 0;
    const bool previousTied = previousBeat != nullptr && previousBeat->hasTiedNote != 0;
    // A beat with a tied note, or one played while positioned is set, leaves the bend, vibrato and
    // strum parameters as they are, so a held sound is not disturbed.
    const bool fresh = beat.hasTiedNote == 0 && ! positioned;
    if (fresh)
    {
        // Normalised 0.5 is the middle of the parameter's range, whatever its real limits are.
        if (host != nullptr)
            setParameter (pitchBendParam, host->parameterValueAt (pitchBendParam, 0.5f));
        // Has to run before scheduleBeatEffects, which sets vibrato back to 1 for beats and notes
        // that ask for it.
        setParameter (vibratoParam, 0.0f);
        if ((previousStroke || previousTied) && beat.effect.strokeDirection == 0)
            setParameter (strumToggleParam, 0.0f);
    }

    if (notes.empty())
    {
        if (fresh)
        {
            if (previousStroke)
                sendKey (true, strokeRestKey, restStrokeVelocity);
            // After a rest the next note must not be joined to the one before it. slideType may
            // keep its old value, since it is read only when hasSlide is set.
            for (auto& e : stringEffects)
                e.hammer = e.hasSlide = false;
            releaseRingingNotes (true);
        }
        return;
    }

    for (const auto& n : notes)
    {
        if (n.effect.isDeadNote || ! validString (n.string) || ! hasFret (n))
            continue;
        const int s = numStrings - n.string;
        auto& ringing = ringingNotes[(size_t) s];
        const auto& effect = stringEffects[(size_t) s];
        // If the string's last note carried a hammer or slide, the ringing note is left alone so
        // that the new one can join it.
        if (ringing.count > 0 && ! effect.hammer && ! effect.hasSlide)
        {
            // A tied note continues the sound, so the string is not stopped; only the list is
            // cleared.
            if (! n.isTied)
            {
                KSVoiceCommand stopString;
                stopString.type = KSVoiceCommand::stopString;
                stopString.string = s;
                stopString.fret = capo() + ringing.notes[0]->fret;
                sendCommand (stopString);
            }
            ringing.count = 0;
        }
        // The list takes the address of the beat's own note and later reads the fret through it,
        // so the beat's notes must stay in place while they are listed.
        if (n.effect.letRing)
            ringing.add (&n);
    }

    // Runs before the starts, so that the reset, harmonic and palm mute keys reach the engine
    // ahead of the notes they shape.
    scheduleBeatEffects();

    if (beat.effect.strokeDirection == 0)
        playBeatNotes();
    else
        strumBeat();

    // Stored last because scheduleNoteEffects reads these flags as those of the string's previous
    // note; stored earlier, a note would see its own hammer. Strings without a note in this beat
    // keep their older flags.
    for (const auto& n : notes)
        if (validString (n.string) && hasFret (n))
        {
            auto& e = stringEffects[(size_t) (numStrings - n.string)];
            e.hammer = n.effect.hammer;
            e.hasSlide = n.effect.hasSlide;
            e.slideType = n.effect.slideType;
        }
}

void KSTabPlayer::playBeatNotes()
{
    const auto& beat = *currentBeat;
    const auto& notes = beat.notes();

    if (beat.hasDeadNote)
    {
        // One key stands for all dead notes of the beat. The plain key cycles with the beat index
        // over 93 to 96, so beat 5 gives 94; slapping comes before the ghost note key.
        const int v = humanizeVelocity (beat.deadNoteVelocity);
        int key = firstDeadKey + (beatIndex % 4);
        if (beat.effect.slapping && ! notes.empty() && validString (notes[0].string))
            key = slapKeys[notes[0].string];
        else if (beat.hasGhostNote)
            key = ghostDeadKey;
        sendKey (true, key, v);
    }

    // scheduleNoteEffects returns false when it has arranged the start itself or the string is
    // invalid, so the note must not be started here as well.
    for (const auto& n : notes)
        if (! n.isTied && hasFret (n) && scheduleNoteEffects (n))
            playNote (n, n.velocity);
}

void KSTabPlayer::strumBeat()
{
    // Plays the beat as one chord through the strummer. scheduleNoteEffects is not called on this
    // path, so a stroke's notes get no trill, tremolo picking, staccato or grace note.
    const auto& beat = *currentBeat;
    const auto& notes = beat.notes();

    if (! positioned && previousBeat != nullptr
        && (previousBeat->hasTiedNote != 0 || previousBeat->effect.strokeDirection != 0))
    {
        // Old voices are faded when a string shared by both beats changes fret, say from 3 to 5,
        // unless any note of the previous beat is let ring. Equal frets or different strings cause
        // no fade.
        bool moved = false, letRing = false;
        for (const auto& p : previousBeat->notes())
        {
            letRing = letRing || p.effect.letRing;
            for (const auto& n : notes)
                if (n.string == p.string && n.fret != p.fret)
                    moved = true;
        }
        if (moved && ! letRing)
        {
            KSVoiceCommand fade;
            fade.type = KSVoiceCommand::fadeOutAll;
            sendCommand (fade);
        }
    }

    setParameter (strumToggleParam, 1.0f);

    KSChord chord (0, KSChord::userType);
    // -1 marks a string that is not struck; dead, tied and out-of-range notes leave it in place.
    for (auto& f : chord.frets)
        f = -1;
    int sum = 0, count = 0;
    for (const auto& n : notes)
    {
        if (! n.effect.isDeadNote && ! n.isTied && validString (n.string) && n.fret >= 0 && n.fret <= maxFret)
            chord.frets[numStrings - n.string] = n.fret;
        // Dead and tied notes count towards the average too, so a stroke made only of dead notes
        // still has a velocity for its key. The division drops the fraction: 90 and 95 give 92.
        sum += humanizeVelocity (n.velocity);
        ++count;
    }
    const int average = count > 0 ? sum / count : 0;

    // The chord type first: its change points the strummer at the detected
    // chord, which the beat's own chord then replaces.
    setParameter (detectedChordTypeParam, (float) KSChord::userType);
    if (strummer != nullptr)
        strummer->setCurrentChord (&chord);

    const double beatsPerSecond = (host != nullptr ? host->tempo() : 120.0) / 60.0;
    if (getParameter (fixedByStrumParam) < 0.5f && host != nullptr)
    {
        int strokeValue = beat.effect.strokeValue;
        // No stroke value means the fastest one; others are held between 4 and 64, which also
        // rules out a division by zero.
        strokeValue = strokeValue <= 0 ? fastestStroke : juce::jlimit (slowestStroke, fastestStroke, strokeValue);
        // 4 / strokeValue is the stroke's length in quarters, and dividing by beats per second
        // gives seconds. Value 16 at 120 bpm and 100 percent gives 0.25 / 2 = 0.125. The number is
        // then used as a normalised position of the strum time, hence the limit to 0..1.
        double w = strokeValue == fastestStroke
                       ? fastestStrokeFraction
                       : 4.0 / strokeValue / beatsPerSecond * (getParameter (strumTimeProportionParam) / 100.0);
        w = juce::jlimit (0.0, 1.0, w);
        setParameter (strumTimeParam, host->parameterValueAt (strumTimeParam, (float) w));
    }

    bool anyString = false;
    for (int f : chord.frets)
        anyString = anyString || f >= 0;
    // With only dead or tied notes there is nothing to strum, so a single key sounds instead.
    if (! anyString)
    {
        sendKey (true, deadStrokeKey, average);
        return;
    }

    if (beat.hasPalmMute)
    {
        KSVoiceCommand fade;
        fade.type = KSVoiceCommand::fadeOutAll;
        sendCommand (fade);
    }

    // Direction 2 is down; any other non-zero direction counts as up.
    const bool down = beat.effect.strokeDirection == 2;
    if (strummer != nullptr)
    {
        // Read back from the parameter, so it holds the value set above or, with fixedByStrum on,
        // the one already there. The minimum of 1 ms keeps the length positive.
        const float strumTimeMs = juce::jmax (1.0f, getParameter (strumTimeParam));
        const int velocity = beat.effect.popping ? 127 : average;
        strummer->strum (down ? KSStrummer::down : KSStrummer::up, false, velocity, strumTimeMs < noiseStrumLimitMs,
                         true);
        engine.addClock (strummer, beatsPerSecond / 1000.0, strumTimeMs, incrementSource, position, true, false);
    }
    if (host != nullptr)
        host->postEditorMessage (down ? downStrumMessage : upStrumMessage);
}

void KSTabPlayer::releasePreviousBeat()
{
    // Ends what the previous beat left sounding: first the modules tied to its notes, then the
    // notes themselves, except those the current beat carries on. Without a current beat, nothing
    // carries on.
    if (previousBeat == nullptr)
        return;
    static const std::vector<KSTabNote> none;
    const auto& current = currentBeat != nullptr ? currentBeat->notes() : none;
    const bool currentStroke = currentBeat != nullptr && currentBeat->effect.strokeDirection != 0;

    for (const auto& p : previousBeat->notes())
    {
        if (! p.tieContinues)
        {
            // No increment after a release: releaseModule moves the next module into this slot.
            for (int i = 0; i < numRunning;)
            {
                auto* m = running[(size_t) i];
                // The firing stamp spares modules added during the current firing. Modules with
                // vibrato or a bend match whatever their string is.
                const bool matches = m->firing != firing
                                     && (m->note.string == p.string || m->note.vibrato || m->note.hasBend);
                if (! matches)
                {
                    ++i;
                    continue;
                }
                // A trill caught on its upper or lower neighbour sounds a fret other than the
                // written one, so releaseNote would miss it. It is released here unless the
                // current beat plays that same fret on the string.
                if (m->kind == KSTabModule::trillKind && static_cast<KSTabTrillModule*> (m)->onTrillFret)
                {
                    bool kept = false;
                    for (const auto& n : current)
                        kept = kept || (n.string == p.string && n.fret == m->note.trillFret);
                    if (! kept && validString (p.string))
                        sendRelease (numStrings - p.string, capo() + m->note.trillFret);
                }
                releaseModule (i);
            }
        }

        bool continues = false;
        for (const auto& n : current)
            continues = continues
                        || (n.string == p.string && n.fret == p.fret
                            && n.effect.harmonicData == p.effect.harmonicData && ! n.effect.isDeadNote);
        // A repeated note needs no release before its new start, but a stroke releases it all the
        // same.
        if (continues && ! currentStroke)
            continue;

        if (p.tieContinues || p.effect.isDeadNote || ! validString (p.string) || ! hasFret (p))
            continue;
        // A let-ring note stays when the first entry in its string's list has the same fret.
        const auto& ringing = ringingNotes[(size_t) (numStrings - p.string)];
        if (ringing.count == 0 || ringing.notes[0]->fret != p.fret)
            releaseNote (p);
    }
}

//==============================================================================
double KSTabPlayer::tiedSpan (const KSTabBeat& beat) const noexcept
{
    // Looks just one beat ahead, in the same bar: a quarter followed by a tied half gives 1 + 2 =
    // 3, and further ties add nothing.
    double span = beat.durationInQuarters();
    if (const auto* next = beatAt (measureIndex, beatIndex + 1); next != nullptr && next->hasTiedNote != 0)
        span += next->durationInQuarters();
    return span;
}

// The share of a beat that passes before its slide begins, at 960 ticks to the quarter. It falls
// in a straight line from 0.5 for a quarter to 0.25 for a half: 1440 ticks give 0.5 - 0.5 * 0.25 =
// 0.375.
double KSTabPlayer::slideFraction (const KSTabBeat& beat) noexcept
{
    const int t = beat.ticks();
    if (t <= 960)
        return 0.5;
    if (t < 1920)
        return 0.5 - ((t - 960) / 960.0) * 0.25;
    return 0.25;
}

// The points are borrowed, not copied, so they must outlive the module. Returns null when no
// module is free.
KSTabBendModule* KSTabPlayer::makeBendModule (const KSTabBendPoint* points, int count)
{
    auto* m = static_cast<KSTabBendModule*> (allocateModule (KSTabModule::bendKind));
    if (m == nullptr)
        return nullptr;
    // At least 1, so the scale below can't divide by zero; a range of 2 gives 0.25.
    const int range = juce::jmax (1, (int) getParameter (bendRangeParam));
    m->valueScale = 1.0f / (2.0f * (float) range);
    m->note.points = points;
    m->note.pointCount = count;
    return m;
}

void KSTabPlayer::scheduleBeatEffects()
{
    const auto& beat = *currentBeat;

    // Tied beats send no keys, since a reset would change the articulation of notes still
    // sounding. The reset goes first so that it doesn't undo the keys after it.
    if (beat.hasTiedNote == 0)
    {
        tapKey (articulationResetKey);
        if (beat.hasSlide && beat.slideType == 4)
        {
            KSVoiceCommand releaseAll;
            releaseAll.type = KSVoiceCommand::releaseAll;
            sendCommand (releaseAll);
            sendKey (true, slideKey, keyVelocity);
        }
        if (beat.hasHarmonic)
            sendKey (true, harmonicKey, keyVelocity);
        if (beat.hasPalmMute)
            tapKey (palmMuteKey);
    }

    if (beat.effect.hasTremoloBar)
        if (auto* m = makeBendModule (beat.effect.tremoloBarPoints.data(), (int) beat.effect.tremoloBarPoints.size()))
        {
            // This module has no string of its own; the bend flag is what lets releasePreviousBeat
            // find and stop it.
            m->note.hasBend = true;
            addModule (m, tiedSpan (beat) / bendSteps);
        }

    if (beat.effect.vibrato)
        setParameter (vibratoParam, 1.0f);

    if (beat.hasSlide && beat.slideType == 2)
        if (auto* m = static_cast<KSTabNoteModule*> (allocateModule (KSTabModule::noteKind)))
        {
            m->note.slideType = 2;
            m->startsNote = true;
            addModule (m, beat.durationInQuarters() * slideFraction (beat));
        }

    const int c = capo();
    for (const auto& n : beat.notes())
    {
        if (! hasFret (n))
            continue;
        if (n.effect.hasBend)
            if (auto* m = makeBendModule (n.effect.bendPoints.data(), (int) n.effect.bendPoints.size()))
            {
                // This replaces the whole note, including the points makeBendModule had set, so
                // they are set again below. valueScale lies outside the note and survives.
                m->note = KSTabModuleNote::from (n);
                m->note.points = n.effect.bendPoints.data();
                m->note.pointCount = (int) n.effect.bendPoints.size();
                addModule (m, tiedSpan (beat) / bendSteps);
            }
        if (n.effect.vibrato)
            setParameter (vibratoParam, 1.0f);
        if (n.effect.hasSlide && n.effect.slideType == 3 && n.fret > 0 && n.fret + c < maxFret)
        {
            // Two modules follow: a start at u + 0.1 and a release at u + 0.2. For a quarter, u is
            // 0.5, so they fall at 0.6 and 0.7.
            const double u = beat.durationInQuarters() * slideFraction (beat);
            // Limited with the capo added, then turned back into a written fret. Without a capo,
            // fret 5 aims at 9 and fret 20 at 22.
            const int target = juce::jmin (n.fret + c + slideReach, maxFret) - c;
            for (const bool starts : { true, false })
                if (auto* m = static_cast<KSTabNoteModule*> (allocateModule (KSTabModule::noteKind)))
                {
                    m->note = KSTabModuleNote::from (n);
                    m->note.fret = target;
                    m->note.slideType = 3;
                    m->startsNote = starts;
                    addModule (m, u + (starts ? slideInStep : slideOutReleaseStep));
                }
        }
    }
}

// Returns true when the caller should start the note now, and false when its start is left to a
// module or its string is invalid.
bool KSTabPlayer::scheduleNoteEffects (const KSTabNote& n)
{
    const auto& e = n.effect;
    if (e.slideType != 2 && e.slideType != 3)
    {
        if (e.hasTrill && ! e.hasHarmonic)
            if (auto* m = static_cast<KSTabTrillModule*> (allocateModule (KSTabModule::trillKind)))
            {
                m->note = KSTabModuleNote::from (n);
                m->upward = n.fret < e.trillFret;
                // The written fret sounds first. releasePreviousBeat relies on this flag to know
                // which fret to release.
                m->onTrillFret = false;
                addModule (m, e.trillDuration.getTicks() / 960.0);
            }
        if (e.hasTremoloPicking)
            if (auto* m = allocateModule (KSTabModule::tremoloKind))
            {
                m->note = KSTabModuleNote::from (n);
                addModule (m, e.tremoloPickingDuration.getTicks() / 960.0);
            }
        if (e.staccato)
            if (auto* m = static_cast<KSTabNoteModule*> (allocateModule (KSTabModule::noteKind)))
            {
                m->note = KSTabModuleNote::from (n);
                m->startsNote = false;
                addModule (m, staccatoStep);
            }
    }

    if (! validString (n.string))
        return false;
    const int s = numStrings - n.string;
    const auto& previous = stringEffects[(size_t) s];
    // The flags come from the string's previous note, and the key must be sent before this note
    // starts. A hammer takes precedence over a slide.
    if (previous.hammer)
        sendKey (true, hammerKey, n.velocity);
    else if (previous.hasSlide && (previous.slideType == 0 || previous.slideType == 1))
        sendKey (true, legatoSlideKey, n.velocity);

    const int c = capo();
    if (e.hasSlide && e.slideType == 5 && n.fret > 0 && n.fret + c < maxFret)
    {
        // Starts four frets higher and lets the module start the written note a tenth of a quarter
        // later: without a capo, fret 5 sounds 9, then 5.
        sendStart (s, juce::jmin (n.fret + c + slideReach, maxFret), humanizeVelocity (n.velocity));
        if (auto* m = static_cast<KSTabNoteModule*> (allocateModule (KSTabModule::noteKind)))
        {
            m->note = KSTabModuleNote::from (n);
            m->startsNote = true;
            addModule (m, slideInStep);
        }
        return false;
    }

    if (e.hasGrace)
    {
        if (e.graceIsDead)
            sendKey (true, firstDeadKey, humanizeVelocity (e.graceVelocity));
        else
            sendStart (s, c + e.graceFret, humanizeVelocity (e.graceVelocity));
        if (auto* m = static_cast<KSTabNoteModule*> (allocateModule (KSTabModule::noteKind)))
        {
            m->note = KSTabModuleNote::from (n);
            m->startsNote = true;
            // The grace length, in quarters, is how long the main note waits: 0.125 for code 2,
            // 0.25 for code 3, otherwise 0.0625.
            addModule (m, e.graceDuration == 2 ? 0.125 : (e.graceDuration == 3 ? 0.25 : 0.0625));
        }
        return false;
    }
    return true;
}

//==============================================================================
KSTabModule* KSTabPlayer::allocateModule (KSTabModule::Kind kind)
{
    // Takes a module from fixed pools, so nothing is allocated on the heap. Either limit, the
    // running list or the kind's own pool, can refuse; both count as skipped, and callers must
    // handle null.
    if (numRunning >= maxModules)
    {
        ++skippedModules;
        return nullptr;
    }
    const auto take = [] (auto& pool) -> KSTabModule*
    {
        for (auto& m : pool)
            if (! m.inUse)
                return &m;
        return nullptr;
    };
    KSTabModule* m = nullptr;
    switch (kind)
    {
        case KSTabModule::noteKind: m = take (notePool); break;
        case KSTabModule::bendKind: m = take (bendPool); break;
        case KSTabModule::trillKind: m = take (trillPool); break;
        case KSTabModule::tremoloKind: m = take (tremoloPool); break;
    }
    if (m == nullptr)
    {
        ++skippedModules;
        return nullptr;
    }
    // Marked as taken before it is in the running list, so a caller must pass it to addModule or
    // the slot is never given back. Only note and beat are cleared; fields such as startsNote or
    // onTrillFret keep old values until the caller sets them.
    m->inUse = true;
    m->note = {};
    m->beat = nullptr;
    return m;
}

// Appends without a bounds check, relying on the one in allocateModule. The small minimum step
// keeps a zero-length beat or effect from giving the clock a step of zero.
void KSTabPlayer::addModule (KSTabModule* m, double stepInQuarters)
{
    // Modules keep the song's time as the beats do: with the player's own scale.
    m->KSClock::start (step * scale, juce::jmax (1.0e-6, stepInQuarters), incrementSource, position, false, true);
    m->beat = currentBeat;
    m->firing = firing;
    running[(size_t) numRunning++] = m;
}

// Closes the gap and keeps the order, so index i then holds the next module; loops going forwards
// must not advance after a call.
void KSTabPlayer::releaseModule (int i)
{
    auto* m = running[(size_t) i];
    m->KSClock::stop();
    m->inUse = false;
    for (int k = i; k + 1 < numRunning; ++k)
        running[(size_t) k] = running[(size_t) k + 1];
    --numRunning;
}

void KSTabPlayer::discardModules()
{
    // Going from the end means no entries have to be shifted.
    while (numRunning > 0)
        releaseModule (numRunning - 1);
}

void KSTabPlayer::tickModules()
{
    for (int i = 0; i < numRunning;)
    {
        auto* m = running[(size_t) i];
        // A module whose clock has already stopped counts as finished and is not ticked again.
        const bool finished = m->KSClock::isActive() ? m->tick() : true;
        // A module may have cleared the list (a stop inside its note); look again.
        if (i < numRunning && running[(size_t) i] == m && (finished || ! m->isActive()))
            releaseModule (i);
        else
            ++i;
    }
}
