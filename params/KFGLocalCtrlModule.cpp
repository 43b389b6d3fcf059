#include "params/KFGLocalCtrlModule.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "engine/KSStrumPatternFile.h"
#include "params/KFGParameterList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace KSCtrl;

namespace ksCtrlModule
{
    constexpr uint8_t noteOnStatus = 0x90;
    constexpr uint8_t noteOffStatus = 0x80;
    constexpr uint8_t controllerStatus = 0xB0;
    constexpr uint8_t pressureStatus = 0xD0;
    constexpr uint8_t pitchBendStatus = 0xE0;

    KSEngineEvent keyEvent (bool on, int note, int velocity, int channel)
    {
        KSEngineEvent e;
        e.length = 3;
        e.status = on ? noteOnStatus : noteOffStatus;
        e.channel = (uint8_t) (channel & 0x0F);
        e.data1 = (uint8_t) std::clamp (note, 0, 127);
        e.data2 = (uint8_t) std::clamp (velocity, 0, 127);
        e.sampleOffset = -1;
        e.valid = 1;
        e.stamp = -1;
        e.source = KSEngineEvent::fromPlayer;
        return e;
    }

    // Piecewise-linear gain curve in dB over seconds since the previous note.
    struct CurvePoint
    {
        double seconds, db;
    };

    template <size_t N>
    float curveGain (const CurvePoint (&points)[N], double seconds)
    {
        double db = points[N - 1].db;
        if (seconds < points[0].seconds)
            db = points[0].db;
        else
            for (size_t i = 1; i < N; ++i)
                if (seconds < points[i].seconds)
                {
                    const auto& a = points[i - 1];
                    const auto& b = points[i];
                    db = a.db + (b.db - a.db) * (seconds - a.seconds) / (b.seconds - a.seconds);
                    break;
                }
        return (float) std::pow (10.0, db / 20.0);
    }

    constexpr CurvePoint slideOutCurve[] = { { 0.25, 3.0 }, { 0.5, 0.0 }, { 1.0, -3.0 }, { 1.5, -6.0 }, { 2.0, -9.0 } };
    constexpr CurvePoint legatoSlideCurve[] = { { 0.25, 1.5 }, { 0.5, 0.0 }, { 1.0, -1.5 }, { 1.5, -3.0 }, { 2.0, -6.0 } };
    constexpr CurvePoint hammerCurve[] = { { 0.25, 1.5 }, { 0.5, 0.0 }, { 1.0, -3.0 }, { 1.5, -6.0 }, { 2.0, -9.0 } };

    int indexIn (const int* table, int size, int key)
    {
        for (int i = 0; i < size; ++i)
            if (table[i] == key)
                return i;
        return -1;
    }

    // Cycle-plus group range of a group.
    int cycleRange (int g)
    {
        if (inBase (g, palmMuteBase)) return 1;
        if (inBase (g, popBase)) return 2;
        if (inBase (g, artificialHarmonicBase)) return 3;
        if (inBase (g, slideInBase)) return 4;
        if (inBase (g, hammerOnBase)) return 5;
        if (inBase (g, pullOffBase)) return 6;
        if (inBase (g, legatoSlideUpBase)) return 7;
        if (inBase (g, legatoSlideDownBase)) return 8;
        if (inBase (g, slideGuitarBase)) return 9;
        return 0;
    }
}

using namespace ksCtrlModule;

//==============================================================================
KFGLocalCtrlModule::KFGLocalCtrlModule (KSPluginExtAPI& p, KSInstrument& e, KFGParameterList& params,
                                        KSPluginControllerAPI& c)
    : KSControlModule (e),
      strummer (e),
      sequencer (e, [this] { return sequencerTempo(); }),
      riffer (e, &p),
      tabHost (p, params, c),
      tabPlayer (e, &strummer, &tabHost),
      plugin (p),
      parameters (params),
      controller (c)
{
    for (auto& d : releaseNoiseDelays)
        d.engine = &engine;
    fretNoiseDelay.engine = &engine;
    legatoToggle.flag = &legatoKeyFresh;

    bindRiffer();

    parameters.ctrlModule = this;
    parameters.strummer = &strummer;
    parameters.sequencer = &sequencer;
    parameters.riffer = &riffer;
    parameters.tabPlayer = &tabPlayer;

    // The players need a chord and a pattern before the first prepare points
    // them at the selected ones.
    strummer.setCurrentChord (&parameters.chordSlots[0]);
    sequencer.setEditedPattern (&parameters.strumPatterns[0]);

    articulation = sustain;
    notify (articulationChanged);
    plugin.setParameterNotifying (KSCtrl::capo, 0.0f, true);
    setCapoPosition (0);
    stringTable[9] = 0;
    forceString (-1);
    setCapoForcePending (false);

    lowestNote = 38;
    trackedNotes = maxTrackedNotes;
    constructed = true;
}

KFGLocalCtrlModule::~KFGLocalCtrlModule()
{
    // The strummer, sequencer, riffer and the module's own clocks may still be
    // listed (or queued) with the engine; nothing may tick them once they go.
    engine.dropAllClocks();

    if (parameters.ctrlModule == this)
        parameters.ctrlModule = nullptr;
    if (parameters.strummer == &strummer)
        parameters.strummer = nullptr;
    if (parameters.sequencer == &sequencer)
        parameters.sequencer = nullptr;
    if (parameters.riffer == &riffer)
        parameters.riffer = nullptr;
    if (parameters.tabPlayer == &tabPlayer)
        parameters.tabPlayer = nullptr;
}

void KFGLocalCtrlModule::bindRiffer()
{
    refreshLiveValues();
    for (int s = 0; s < numStrings; ++s)
        openStringMirror[s].store (stringTable[s], std::memory_order_relaxed);
    riffer.setOpenStringSource (openStringMirror);
    riffer.setStringChannels (&parameters.midiGuitarChannels);
    KSRiffer::LiveValues live;
    live.capoFret = &riffLiveValues[0];
    live.extendedFretRange = &riffLiveValues[1];
    live.restrikeLegato = &riffLiveValues[2];
    live.hostSyncValue = &riffLiveValues[3];
    live.openStringPreference = &riffOpenStringFirst;
    live.accentMode = &riffLiveValues[5];
    riffer.setLiveValues (live);
    riffer.setExtraLiveValue (&riffLiveValues[4]);
    // Preview stops run on the audio thread at the next block.
    auto& queue = controller;
    riffer.setCommandQueue ([&queue] (const KSVoiceCommand& command) { return queue.postVoiceCommand (command); });

    riffer.setMetronomeSound (parameters.riffMetronomeSound);
    riffer.setMetronomeVelocity ((uint8_t) juce::jlimit (0, 127, (int) parameters.riffMetronomeVelocity));
    riffer.setStayAtCurrent (parameters.riffNoAutoBackToStart);
    riffer.setExportMode (parameters.effectiveRiffExportMode());
}

void KFGLocalCtrlModule::refreshLiveValues()
{
    riffLiveValues[0] = intParam (KSCtrl::capo);
    riffLiveValues[1] = intParam (capoLogicSwitch);
    riffLiveValues[2] = intParam (315);
    riffLiveValues[3] = isOn (37) ? 1 : 0;
    riffLiveValues[4] = capoPosition;
    riffLiveValues[5] = intParam (4); // "M-Acc Mode"
    riffOpenStringFirst = isOn (312) ? 1 : 0;
}

double KFGLocalCtrlModule::sequencerTempo() const
{
    if (parameters.isOn (KFGParameterList::seqSyncToggle))
        return parameters.tempo;
    const int slot = juce::jlimit (0, 7, intParam (KFGParameterList::strumPatternIndex));
    return KSStrumPatternFile::effectiveBpm (parameters.strumPatterns[(size_t) slot].bpm);
}

KSChord KFGLocalCtrlModule::playingChord() const
{
    KSChord chord;
    return strummer.copyCurrentChord (chord) ? chord : noChord;
}

void KFGLocalCtrlModule::setSampleRate (int rate)
{
    if (rate <= 0)
        return;
    integerRate = rate;
    msPerSample = 1000.0 / rate;
    riffer.setSampleRate (rate);
}

void KFGLocalCtrlModule::notify (int message)
{
    // No editor exists while the processor is being built; it reads the
    // state when it opens.
    if (! constructed)
        return;
    controller.postEditorMessage (message);
}

// The riffer's player takes its per-block step (new lists, requested
// position and play state) in blockStart, which the engine calls right after.
void KFGLocalCtrlModule::setPlayPosition() {}

void KFGLocalCtrlModule::blockStart()
{
    applyRequests();
    refreshLiveValues();
    riffer.blockStart();
    tabPlayer.blockStart();
}

float KFGLocalCtrlModule::param (int index) const
{
    return parameters.getParameterValue (index);
}

void KFGLocalCtrlModule::setParam (int index, float value)
{
    plugin.setParameterNotifying (index, value, true);
}

bool KFGLocalCtrlModule::isFgInstrument() const
{
    return engine.name == "ZUNOFg";
}

void KFGLocalCtrlModule::executeCommand (const KSVoiceCommand& command)
{
    engine.sendCommandToMidiOut (command);
    engine.voicePool.handleCommand (command);
}

// Notes marked for the fretboard (first echo flag) go to the editor's display
// queue; a release or fade of everything clears the display whatever it carries.
void KFGLocalCtrlModule::postDisplay (const KSVoiceCommand& command)
{
    if (command.echo1 != 0 || command.type == KSVoiceCommand::releaseAll || command.type == KSVoiceCommand::fadeOutAll)
        controller.postNoteDisplay (command);
}

//==============================================================================
void KFGLocalCtrlModule::stopAllPlayers()
{
    keyResetPending.store (true, std::memory_order_release);

    if (isOn (sequencerPlay))
        setParam (sequencerPlay, 0.0f);
    if (isOn (tabPlay))
    {
        setParam (tabPlay, 0.0f);
        if (! isOn (tabFollowsHost))
            tabPlayer.requestPosition (0, 0);
    }
    if (isOn (rifferPlay))
        setParam (rifferPlay, 0.0f);
}

void KFGLocalCtrlModule::requestCapoChange (int oldCapo, int newCapo)
{
    capoShiftPending.fetch_add (newCapo - oldCapo, std::memory_order_acq_rel);
    capoShiftRequested.store (true, std::memory_order_release);
}

void KFGLocalCtrlModule::requestArticulation (int code)
{
    articulationRequest.store (code, std::memory_order_release);
}

void KFGLocalCtrlModule::publishState()
{
    published.articulation.store (articulation, std::memory_order_relaxed);
    published.position.store (capoPosition, std::memory_order_relaxed);
    published.forcedString.store (forcedString, std::memory_order_relaxed);
    published.capoForcePending.store (capoForcePending != 0, std::memory_order_relaxed);
    published.strumHold.store (strumHoldState, std::memory_order_relaxed);
}

KSChord KFGLocalCtrlModule::getDetectedChord() const
{
    const juce::SpinLock::ScopedLockType sl (chordLock);
    return publishedChord;
}

void KFGLocalCtrlModule::applyRequests()
{
    for (int s = 0; s < numStrings; ++s)
    {
        stringTable[s] = openNotes[s] + tuning (s);
        if (openStringMirror[s].load (std::memory_order_relaxed) != stringTable[s])
            openStringMirror[s].store (stringTable[s], std::memory_order_relaxed);
    }

    if (keyResetPending.exchange (false, std::memory_order_acq_rel))
    {
        chordKeys.clear();
        strumKeyNote = -1;
        lastArticulationKey = -1;
        chordKeyHeld = 0;
    }
    if (const int code = articulationRequest.exchange (-1, std::memory_order_acq_rel); code >= 0)
        setArticulationCode (code);
    if (capoShiftRequested.exchange (false, std::memory_order_acq_rel))
        setCapoPosition (capoPosition + capoShiftPending.exchange (0, std::memory_order_acq_rel));
    publishState();
}

//==============================================================================
void KFGLocalCtrlModule::setCapoPosition (int fret)
{
    const int c = capo();
    const bool wide = intParam (capoLogicSwitch) == 1;
    capoPosition = fret < c ? c : std::min (fret, wide ? 18 : 10);
    const int extra = wide ? 0 : 8;
    stringTable[6] = open (0) + capoPosition;
    stringTable[7] = open (5) + capoPosition + 4 + extra;
    stringTable[8] = capoPosition + 4 + extra;
    publishState();
    notify (positionChanged);
}

void KFGLocalCtrlModule::setArticulationCode (int code)
{
    articulation = code;
    publishState();
    notify (articulationChanged);
}

void KFGLocalCtrlModule::setArticulation (int code)
{
    if (code < popHarmonic)
        return;
    if ((code == slideInOut || code == slideGuitar) && capoPosition < 2)
        setCapoPosition (2);
    if (code == naturalHarmonic)
        forceString (-1);
    const bool legatoKey = code == legatoSlideKey || code == hammerPullKey;
    const bool wasLegatoKey = articulation == legatoSlideKey || articulation == hammerPullKey;
    if (legatoKey && ! wasLegatoKey)
    {
        if (articulation != naturalHarmonic)
            savedArticulation = articulation;
        legatoKeyFresh = 1;
        legatoToggleStarted = false;
        resetShape();
    }
    setArticulationCode (code);
}

void KFGLocalCtrlModule::forceString (int string)
{
    forcedString = articulation == naturalHarmonic ? -1 : string;
    if (forcedString >= 0)
    {
        capoForcePending = 0;
        notify (forceStateChanged);
    }
    publishState();
    notify (forcedStringCleared);
}

void KFGLocalCtrlModule::setCapoForcePending (bool pending)
{
    capoForcePending = pending ? 1 : 0;
    if (pending)
        forcedString = -1;
    publishState();
    notify (forceStateChanged);
}

void KFGLocalCtrlModule::restoreArticulation()
{
    const bool legatoKey = articulation == legatoSlideKey || articulation == hammerPullKey;
    if (legatoKey && (legatoKeyFresh == 0 || strumModeOn()))
        setArticulationCode (savedArticulation == slideInOut ? (int) sustain : savedArticulation);
    else if (articulation == slideInOut)
        setArticulationCode (sustain);
}

void KFGLocalCtrlModule::resetShape()
{
    legatoShape.clear();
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
        shapeLowNote = std::min (shapeLowNote, n.note + n.transpose);
        shapeHighNote = std::max (shapeHighNote, n.note + n.transpose);
    }
}

void KFGLocalCtrlModule::stopSlideSmoothers()
{
    for (auto& s : slideSmoothers)
        if (! s.isIdle())
        {
            s.targetFret = -1;
            engine.removeClock (&s);
        }
}

//==============================================================================
void KFGLocalCtrlModule::translateEvent (const KSEngineEvent& event, KSVoiceCommand& command)
{
    applyRequests();

    const bool noteOn = event.status == noteOnStatus && event.data2 > 0;
    const bool noteOff = event.status == noteOffStatus || (event.status == noteOnStatus && event.data2 == 0);

    if (noteOn)
        noteOnKey (event, command);
    else if (noteOff)
        noteOffKey (event, command);

    const int key = event.data1;
    bool offer = false;
    if (event.status == controllerStatus)
        offer = key != 6 && (key < 98 || key > 101);
    else if (event.status == pressureStatus || event.status == pitchBendStatus)
        offer = true;
    else if ((noteOn || noteOff) && ! strumModeOn())
        offer = (key >= 38 && key <= 84) || (key >= 89 && key <= 96) || (key >= 101 && key <= 103);

    if (offer)
        controlSource (event);

    publishState();
}

void KFGLocalCtrlModule::noteOnKey (const KSEngineEvent& event, KSVoiceCommand& command)
{
    const int key = event.data1;
    const int velocity = event.data2;
    const bool strum = strumModeOn();

    if ((key >= 23 && key <= 30) || key == 107)
        articulationKey (key, velocity);
    else if ((key >= 89 && key <= 96) || (key >= 100 && key <= 103))
        effectKey (key, velocity, command);
    else if (key == 97)
        setParam (strumMode, velocity > 63 ? 1.0f : 0.0f);
    else if (key == 98)
        polyRepeat (velocity);
    else if (key == 99)
        setParam (autoLegato, velocity > 63 ? 2.0f : 1.0f);
    else if (key == 104)
        setParam (openStringFirst, velocity > 63 ? 1.0f : 0.0f);
    else if (strum)
        strumModeKeyOn (key, velocity);
    else if (key >= 31 && key <= 36)
    {
        stringKeyHigh = velocity > 63 ? 1 : 0;
        forceString (key - 31);
    }
    else if (key == 37)
        setCapoForcePending (true);
    else if (key >= std::min ((int) openNotes[0], open (0)) && key <= tuning (5) + 88)
    {
        if (capoForcePending != 0)
        {
            const int top = intParam (capoLogicSwitch) == 1 ? 58 : 50;
            if (key < 40 || key > top)
                return;
            capoForcePending = 0;
            notify (forceStateChanged);
            setCapoPosition (key - 40 + capo());
            capoKeyNote = key;
            command.type = KSVoiceCommand::start;
            command.group = scratchB;
            command.note = 0;
            command.velocity = velocity;
            return;
        }
        playedNoteOn (event, key, velocity, command);
    }
}

void KFGLocalCtrlModule::noteOffKey (const KSEngineEvent& event, KSVoiceCommand& command)
{
    const int key = event.data1;
    const int velocity = event.data2;

    if (key == 24 || key == 26)
        lastArticulationKey = -1;
    else if (key == 98 || key == 100)
    {
        releaseRepeatNotes();
        notify (heldNotesChanged);
    }
    else if (key == capoKeyNote)
        capoKeyNote = -1;
    else if (key == 101)
    {
        command.type = KSVoiceCommand::release;
        command.group = pickScrape;
        command.note = 0;
    }
    else if (strumModeOn())
        strumModeKeyOff (key, velocity);
    else if (key >= std::min ((int) openNotes[0], open (0)) && key <= 88)
        playedNoteOff (event, key, velocity);
}

//==============================================================================
void KFGLocalCtrlModule::articulationKey (int key, int velocity)
{
    stopSlideSmoothers();

    switch (key)
    {
        case 23: setArticulationCode (popHarmonic); break;
        case 24:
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

void KFGLocalCtrlModule::slideOutHeldNotes (int velocity)
{
    const bool fg = isFgInstrument();
    const int64_t now = engine.sampleClock();
    const double seconds = secondsSinceNoteStart (lastStarted.playedNote, now, engine.getSampleRate());
    const bool lastSounding = fg && isHeldVoiceSounding (lastStarted);
    if (fg)
        engine.updatePlayingVoices (1, 50.0f, lastStarted.note, 1, -1);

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
        const int pitchClass = ((pitch - tuning (s)) % 12 + 12) % 12;
        const bool sharp = pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;

        n.type = KSVoiceCommand::start;
        n.group = slideOutBase - s;
        n.velocity = velocity;
        n.note = pitch;
        n.transpose = 0;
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
            n.startGain = seconds >= 0.0 ? curveGain (slideOutCurve, seconds) : 1.0f;
        }
        executeCommand (n);
        if (n.echo1 != 0)
            postDisplay (n);
        heldNotes[kept++] = n;
    }
    while (heldNotes.size() > kept)
        heldNotes.erase (heldNotes.size() - 1);

    for (auto& stack : stringStacks)
        stack.clear();
    notify (heldNotesChanged);
    setArticulationCode (sustain);
}

void KFGLocalCtrlModule::effectKey (int key, int velocity, KSVoiceCommand& command)
{
    if (key == 91 || key == 92)
    {
        KSVoiceCommand fade;
        fade.type = KSVoiceCommand::fadeOutAll;
        engine.dispatchCommand (fade);
    }

    int group = -1;
    switch (key)
    {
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
        default: return;
    }

    command.type = KSVoiceCommand::start;
    command.group = group;
    command.note = 0;
    command.velocity = velocity;
    command.fadeable = 0;
}

void KFGLocalCtrlModule::polyRepeat (int velocity)
{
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

void KFGLocalCtrlModule::releaseRepeatNotes()
{
    for (auto n : repeatNotes)
    {
        n.type = KSVoiceCommand::release;
        executeCommand (n);
    }
    repeatNotes.clear();
}

//==============================================================================
void KFGLocalCtrlModule::strumModeKeyOn (int key, int velocity)
{
    if (key >= 36 && key <= 59)
    {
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
        strumKeyNote = key;
    }
    else if (const int p = indexIn (patternKeys, 8, key); p >= 0)
    {
        if (intParam (selectedPattern) != p)
            setParam (selectedPattern, (float) p);
        setParam (sequencerPlay, 1.0f);
        patternKeyNote = key;
    }
    else if (key == 85)
    {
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
    size_t at = 0;
    while (at < chordKeys.size() && chordKeys[at] <= key)
        ++at;
    chordKeys.insert (at, key);
    if (chordKeys.empty())
        return;

    const int lowest = chordKeys[0];
    const bool single = chordKeys.size() == 1 || lowest >= 48;

    if (single && articulation != legatoSlideKey)
    {
        detectedChord.setBassOrTopNote (key);
        {
            const juce::SpinLock::ScopedLockType sl (chordLock);
            publishedChord = detectedChord;
        }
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
    c.strumFlag1 = 1;
    c.strumFlag2 = 1;
    if (on)
        notify (chordStringPlayed);
    engine.dispatchCommand (c);
}

void KFGLocalCtrlModule::playChordKey (const KSChord& newChord, const KSChord& current, int velocity)
{
    const bool detect = intParam (chordMode) == 1;
    const int c = capo();

    if (articulation == legatoSlideKey || articulation == hammerPullKey)
    {
        KSCtrlFixedList<KSVoiceCommand, 2 * maxHeld> moves;
        for (const auto* list : { &heldNotes, &heldGenerated })
            for (const auto& n : *list)
            {
                if (n.string < 0 || n.string >= numStrings)
                    continue;
                const int target = newChord.frets[n.string];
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
        if (chordKeyHeld != 0)
            return;
        if (newChord.type != KSChord::userType)
            chordKeyHeld = 1;
    }

    KSVoiceCommand fade;
    fade.type = KSVoiceCommand::fadeOutAll;
    engine.dispatchCommand (fade);

    if (! (detect && newChord.type == KSChord::userType))
        engine.handleEvent (keyEvent (true, 89, velocity, 0));
}

void KFGLocalCtrlModule::controlSource (const KSEngineEvent& event)
{
    constexpr int controller118 = 118, controller119 = 119;
    int slot = -1;
    double value = 0.0;

    switch (event.status)
    {
        case noteOffStatus:
            slot = 1;
            value = event.data2 / 127.0;
            break;
        case noteOnStatus:
            if (event.data2 == 0)
                return;
            slot = 0;
            value = event.data2 / 127.0;
            break;
        case pressureStatus:
            slot = 2;
            value = event.data1 / 127.0;
            break;
        case pitchBendStatus:
            slot = 3;
            value = (event.data2 * 128 + event.data1) / 16383.0;
            break;
        case controllerStatus:
            if (event.data1 == controller119)
            {
                if (event.data2 == 127)
                    engine.resetCycleCounters();
                return;
            }
            if (event.data1 == controller118)
            {
                strumHold (event.data2);
                return;
            }
            slot = event.data1 + 4;
            value = event.data2 / 127.0;
            break;
        default: return;
    }

    if (slot < 0 || slot >= KSParameterList::controllerSlots)
        return;

    if (const int learning = parameters.extraControllerAssignment; learning != -1)
    {
        parameters.controllerMap[(size_t) slot] = learning;
        parameters.extraControllerAssignment = -1;
        return;
    }

    const int target = parameters.controllerMap[(size_t) slot];
    if (target < 0)
        return;
    if (auto* p = parameters.getParameter (target))
        plugin.setParameterNotifying (target, p->fromNormalised (value), event.source == KSEngineEvent::fromHost);
}

void KFGLocalCtrlModule::strumHold (int value)
{
    if (strumHoldState == 0)
    {
        if (value == 10)
        {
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
    parameters.controlModuleState = strumHoldState;
}

//==============================================================================
void KFGLocalCtrlModule::playedNoteOn (const KSEngineEvent& event, int key, int velocity, KSVoiceCommand& command)
{
    if (parameters.midiGuitarMode)
        for (int i = 0; i < numStrings; ++i)
            if (event.channel == parameters.midiGuitarChannels[i])
            {
                engine.handleEvent (keyEvent (true, 31 + i, 80, event.channel));
                break;
            }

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
            const int firstRow = std::clamp (note - c, harmonicFirstNote, harmonicLastNote);
            const int s0 = playedHarmonics[firstRow - harmonicFirstNote].string;
            const int p = note - tuning (s0) - c;
            if (p >= harmonicFirstNote && p <= harmonicLastNote)
            {
                const auto& row = playedHarmonics[p - harmonicFirstNote];
                command.string = command.sourceString = row.string;
                command.fret = command.sourceFret = row.fret + c;
                command.transpose = tuning (row.string) + c + row.transpose;
                command.note = note - command.transpose;
                command.echo1 = (row.transpose == 0 && row.string == s0) ? 1 : 0;
                command.echo2 = 1;
                chooseGroup (command);
                command.type = KSVoiceCommand::start;
                command.startSequence = ++startCounter;
                command.startTime = engine.sampleClock();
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

bool KFGLocalCtrlModule::ordinaryPath (KSVoiceCommand& command)
{
    stringTable[9] = capoPosition;

    if (forcedString < 0)
    {
        if (chooseString (command))
        {
            command.type = KSVoiceCommand::start;
            return true;
        }
        return false;
    }

    const int s = forcedString;
    const int c = capo();
    if (command.note < open (s) + c || command.note > open (s) + highestFret)
    {
        forceString (-1);
        return false;
    }

    command.string = s;
    command.fret = command.note - open (s);
    followPosition (command.fret, s);
    finishNote (command);
    forcedString = -1;
    notify (forcedStringCleared);
    command.type = KSVoiceCommand::start;
    return true;
}

void KFGLocalCtrlModule::followPosition (int fret, int string)
{
    if (fret < capoPosition)
        setCapoPosition (fret);
    else if (fret >= stringTable[8])
        setCapoPosition (capoPosition + fret - stringTable[8] + (string == 3 ? 1 : 0));
}

bool KFGLocalCtrlModule::chooseString (KSVoiceCommand& command)
{
    const int c = capo();
    const int note = command.note;

    if (isOn (openStringFirst))
        for (int i = 0; i < numStrings; ++i)
            if (note == open (i) + c && isOn (openStringToggleFirst + i))
            {
                command.string = i;
                command.fret = c;
                finishNote (command);
                return true;
            }

    if (note < stringTable[6])
        setCapoPosition (capoPosition + note - stringTable[6]);
    else if (note > stringTable[7])
        setCapoPosition (capoPosition + note - stringTable[7]);

    const bool wide = intParam (capoLogicSwitch) == 1;
    for (int s = numStrings - 1; s >= 0; --s)
    {
        const int lowestFret = capoPosition + (wide ? 0 : startOffsets[s]);
        if (open (s) + lowestFret <= note)
        {
            command.string = s;
            command.fret = note - open (s);
            finishNote (command);
            return true;
        }
    }
    return false;
}

void KFGLocalCtrlModule::finishNote (KSVoiceCommand& command)
{
    chooseGroup (command);
    startNote (command, true);
    engine.samplesSinceNote = 0;
    stringStacks[(size_t) command.string].push_back (command);
}

//==============================================================================
void KFGLocalCtrlModule::chooseGroup (KSVoiceCommand& command)
{
    if (command.group != -1)
        return;

    const int s = std::clamp (command.string, 0, numStrings - 1);
    const int art = (articulation == legatoSlideKey || articulation == hammerPullKey) ? savedArticulation : articulation;
    int g = sustainBase - s;

    switch (art)
    {
        case popHarmonic: g = popBase - s; break;
        case naturalHarmonic: g = naturalHarmonicBase - s; break;
        case palmMute: g = palmMuteBase - s; break;
        case sustainOrPalmMute:
        {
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

    if ((art == sustain || strumHoldState != 0) && command.velocity == 127 && inBase (g, sustainBase))
        g = intParam (accentMode) == 0 ? artificialHarmonicBase - s : popBase - s;

    command.group = g;

    if (command.strumFlag1 != 0 || command.furtherModulation != 0)
        command.pitchWheel = command.vibrato = isSpecialArticulationCode (g) ? 0 : 1;
}

void KFGLocalCtrlModule::tuningAdjust (KSVoiceCommand& command)
{
    command.sourceString = command.string;
    command.sourceFret = command.fret;

    if (command.string < 0 || command.string >= numStrings)
        return;
    const int t = tuning (command.string);
    if (t >= 0)
        return;

    const int g = command.group;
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
    command.note -= transpose;
}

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
    const int n = (f > minimum && f < maximum) ? 3 : 2;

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

bool KFGLocalCtrlModule::startNote (KSVoiceCommand& command, bool newNote)
{
    const int mode = intParam (playMode);
    const bool holdOn = isOn (holdPedal);
    const bool strum = strumModeOn();

    // 1. Pitch wheel.
    command.pitchWheel = command.vibrato = isSpecialArticulationCode (command.group) ? 0 : 1;
    if (! isOn (polyBender))
    {
        if (command.fret <= capo())
            command.pitchWheel = 0;
        else if (std::abs (param (KSCtrl::pitchBend)) > 0.01f)
            command.pitchWheel = 0;
        else
        {
            const bool lowerFollows = heldNotes.findIf ([&] (const KSVoiceCommand& n) {
                return n.pitchWheel != 0 && n.string < command.string;
            }) >= 0;
            if (lowerFollows)
                command.pitchWheel = 0;
            else
                for (auto& n : heldNotes)
                    if (n.pitchWheel != 0)
                    {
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

    // 8.
    if (mode != 1)
    {
        const int p = mode == 2 ? (heldNotes.empty() ? -1 : 0)
                                : heldNotes.findIf ([&] (const KSVoiceCommand& n) {
                                      return n.sourceString == command.sourceString;
                                  });
        if (p >= 0)
        {
            const auto previous = heldNotes[(size_t) p];
            const int al = intParam (autoLegato);
            if (previous.sourceFret != command.sourceFret && command.strumFlag1 == 0
                && (mode == 0 || mode == 3 || mode == 4) && al != 0 && articulation != slideGuitar
                && ! isLegatoGroup (command.group))
            {
                const int s = command.string;
                const bool up = command.sourceFret > previous.sourceFret;
                bool changed = false;
                if (al != 2)
                {
                    command.group = (up ? hammerOnBase : pullOffBase) - s;
                    changed = true;
                }
                else if ((up ? previous.sourceFret : command.sourceFret) > 0)
                {
                    // A legato slide needs a fretted lower note to slide from or to.
                    command.group = (up ? legatoSlideUpBase : legatoSlideDownBase) - s;
                    command.velocity = previous.velocity;
                    setCapoPosition (capoPosition + command.sourceFret - previous.sourceFret);
                    changed = true;
                }
                if (changed)
                {
                    command.fret = command.sourceFret;
                    command.note += command.transpose;
                    command.transpose = 0;
                    tuningAdjust (command);
                }
            }

            if (isLegatoGroup (command.group))
                legatoTransition (command, previous);

            endPreviousNote (command, previous);
            heldNotes.erase ((size_t) p);
        }
    }

    // 9.
    command.echo1 = 1;
    command.newNote = newNote ? 1 : 0;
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
    if (articulation != legatoSlideKey && articulation != hammerPullKey && ! strum && mode != 1
        && heldNotes.size() == 2 && isOn (strokeNoise) && engine.samplesSinceNote * msPerSample < 9.0
        && (inBase (g, sustainBase) || inBase (g, palmMuteBase) || inBase (g, artificialHarmonicBase)
            || inBase (g, slideInBase))
        && ! engine.name.contains ("Fg"))
    {
        const int k = strokeNoiseCounter;
        strokeNoiseCounter = (strokeNoiseCounter + 1) % 4;
        engine.handleEvent (keyEvent (true, 93 + k, command.velocity, 0));
    }

    return true;
}

void KFGLocalCtrlModule::legatoTransition (KSVoiceCommand& command, const KSVoiceCommand& previous)
{
    const bool fg = isFgInstrument();
    const double seconds = previous.startTime >= 0
                               ? (double) (engine.sampleClock() - previous.startTime) / engine.getSampleRate()
                               : 0.0;

    if (isLegatoSlideGroup (command.group))
    {
        if (! fg)
            return;
        command.attackOverride = 50.0f;
        command.startMarker = std::abs (command.sourceFret - previous.sourceFret) >= 2 ? -2.0f : -1.0f;
        engine.updatePlayingVoices (1, 50.0f, previous.note, 1, -1);
        command.startGain = curveGain (legatoSlideCurve, seconds);
        return;
    }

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
    const bool stop = isOn (holdPedal) || previous.stopOnEnd != 0 || isLegatoGroup (command.group) || strumModeOn();
    auto end = previous;
    end.type = stop ? KSVoiceCommand::stopString : KSVoiceCommand::release;
    postDisplay (end);
    executeCommand (end);

    if (previous.companionHarmonic != 0)
    {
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
void KFGLocalCtrlModule::legatoKeyPath (KSVoiceCommand& command)
{
    const int c = capo();
    int forced = -1;
    if (forcedString >= 0)
    {
        const int fret = command.note - open (forcedString);
        if (fret >= c && fret <= highestFret)
        {
            forced = forcedString;
            command.string = command.sourceString = forced;
            command.fret = command.sourceFret = fret;
        }
    }

    const bool shapeMissesForced = forced >= 0 && ! legatoShape.empty()
                                   && legatoShape.findIf ([forced] (const KSVoiceCommand& n) {
                                          return n.string == forced;
                                      }) < 0;

    if (legatoKeyFresh != 0 || shapeMissesForced)
    {
        const bool fresh = legatoKeyFresh != 0;
        if (ordinaryPath (command) && (articulation == hammerPullKey || command.sourceFret != 0))
        {
            if (legatoShape.full())
                legatoShape.erase (0);
            legatoShape.push_back (command);
            recomputeShapeBounds();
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
        command.type = KSVoiceCommand::none;

        if (forced >= 0)
        {
            const int i = legatoShape.findIf ([forced] (const KSVoiceCommand& n) { return n.string == forced; });
            if (i >= 0)
            {
                auto& n = legatoShape[(size_t) i];
                moveShapeNote (n, note - (n.note + n.transpose), velocity);
            }
        }
        else
        {
            int distance = 0;
            if (note > shapeHighNote)
                distance = note - shapeHighNote;
            else if (note < shapeLowNote)
                distance = note - shapeLowNote;
            if (distance != 0 && shapeHighFret + distance <= highestFret && shapeLowFret + distance >= 0)
                for (auto& n : legatoShape)
                    moveShapeNote (n, distance, velocity);
        }
        recomputeShapeBounds();
    }
    else
    {
        ordinaryPath (command);
    }

    if (forcedString >= 0)
    {
        forcedString = -1;
        notify (forcedStringCleared);
    }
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

    if (articulation == hammerPullKey || std::abs (distance) <= 2 || velocity > 125)
    {
        KSVoiceCommand m = shapeNote;
        m.type = KSVoiceCommand::start;
        m.fret = newFret;
        m.note = open (s) + newFret;
        m.transpose = 0;
        m.velocity = velocity;
        if (articulation == legatoSlideKey)
        {
            if (up)
                m.group = (newFret < 2 || oldFret == 0) ? sustainBase - s : legatoSlideUpBase - s;
            else
                m.group = newFret == 0 ? sustainBase - s : legatoSlideDownBase - s;
        }
        else
            m.group = up ? hammerOnBase - s : pullOffBase - s;

        followPosition (newFret, s);
        startNote (m, false);
        executeCommand (m);
        stringStacks[(size_t) s].push_back (m);
        shapeNote = m;
        return;
    }

    const int c = capo();
    const int from = (up ? oldFret + 1 : oldFret - 1) - c;
    startSlide (s, from, newFret - c, shapeNote.velocity, velocity, shapeNote.note);
    shapeNote.group = up ? legatoSlideUpBase - s : legatoSlideDownBase - s;
    shapeNote.sourceFret = shapeNote.fret = newFret;
    shapeNote.note = open (s) + newFret;
    shapeNote.transpose = 0;
}

void KFGLocalCtrlModule::startSlide (int string, int fromFret, int toFret, int heldVelocity, int speedVelocity,
                                     int note)
{
    auto& smoother = slideSmoothers[(size_t) string];
    smoother.setup (engine, fromFret, toFret, heldVelocity, speedVelocity, string, note);
    engine.addClock (&smoother, KSSlideSmoother::period, 1.0, &msPerSample, 0.0, true, false);
}

//==============================================================================
int KFGLocalCtrlModule::releaseVelocityFor (const KSVoiceCommand& note, int releaseVelocity) const
{
    if (isOn (autoOffVelocity))
        return note.velocity;
    return std::min (releaseVelocity, note.velocity);
}

void KFGLocalCtrlModule::removeFromStacks (const KSVoiceCommand& note)
{
    for (auto& stack : stringStacks)
        stack.removeIf ([&] (const KSVoiceCommand& n) { return n.startSequence == note.startSequence; });
}

void KFGLocalCtrlModule::playedNoteOff (const KSEngineEvent& event, int key, int velocity)
{
    const int n = key + capo();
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
    const auto handsOver = [&] (const KSVoiceCommand& r) {
        if (! legatoKey || legatoKeyFresh != 0 || r.string < 0 || r.string >= numStrings)
            return false;
        const auto& stack = stringStacks[(size_t) r.string];
        return stack.size() >= 2 && stack.back().startSequence == r.startSequence && matches (stack.back());
    };

    const bool onlyOne = heldNotes.size() == 1;
    for (size_t i = 0; i < heldNotes.size();)
    {
        const auto r = heldNotes[i];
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
        lastReleased = r;

        if (inBase (r.group, slideOutBase) && onlyOne)
        {
            KSVoiceCommand end = r;
            end.type = KSVoiceCommand::start;
            end.group = slideOutEnd;
            end.velocity = releaseVelocityFor (r, velocity);
            end.skipPostProcessing = 1;
            executeCommand (end);
        }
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
            if (inBase (g, legatoSlideUpBase)) group = legatoSlideDownBase - s;
            else if (inBase (g, legatoSlideDownBase)) group = legatoSlideUpBase - s;
            else if (inBase (g, hammerOnBase)) group = pullOffBase - s;
            else if (inBase (g, pullOffBase)) group = hammerOnBase - s;

            below.type = KSVoiceCommand::start;
            below.group = group;
            below.velocity = released.velocity;
            below.note = below.playedNote;
            below.transpose = 0;
            below.fret = below.sourceFret;
            followPosition (below.fret, s);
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

void KFGLocalCtrlModule::scheduleFretReleaseNoise (const KSVoiceCommand& note, int releaseVelocity)
{
    const int s = note.string;
    const int g = note.group;
    if (s < 0 || s >= numStrings || isOn (holdPedal) || releaseVelocity <= 0 || note.sourceFret <= 0
        || note.strumFlag2 != 0 || inBase (g, slideGuitarBase) || inBase (g, palmMuteBase) || inBase (g, slideOutBase))
        return;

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
        if (! isHeldVoiceSounding (lastStarted))
            return;
        periodMs = std::max (1.0, (double) param (releaseTime) - 50.0);
        const double seconds = secondsSinceNoteStart (lastStarted.playedNote, engine.sampleClock(), engine.getSampleRate());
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

    fretNoiseDelay.command = command;
    fretNoiseDelay.command.skipPostProcessing = 1;
    engine.addClock (&fretNoiseDelay, 50.0, 1.0, &msPerSample, 0.0, false, false);
}

//==============================================================================
KSEngineEvent KFGLocalCtrlModule::nextGeneratedEvent (const KSEngineEvent& event, const KSVoiceCommand& command)
{
    auto result = event;
    result.valid = 0;

    const int mode = intParam (playMode);
    if ((mode != 3 && mode != 4) || articulation == naturalHarmonic || strumModeOn())
        return result;

    const int key = event.data1;
    const bool on = event.status == noteOnStatus && event.data2 > 0;
    const bool off = event.status == noteOffStatus || (event.status == noteOnStatus && event.data2 == 0);

    if (on && command.type == KSVoiceCommand::start && key >= 40 && key <= tuning (5) + 88)
    {
        const int f = mode == 3 ? 1 : 0;
        const int pitch = command.note + command.transpose;
        int partner = command.string + 2 - f;
        int fret = partner < numStrings ? pitch - open (partner) - 5 * f + 12 : -1;
        int interval = mode == 3 ? 7 : 12;
        if (partner >= numStrings || fret > highestFret)
        {
            partner = command.string - 2 + f;
            fret = partner >= 0 ? pitch + 7 * f - open (partner) - 12 : -1;
            interval = mode == 3 ? -5 : -12;
        }
        if (partner >= 0 && partner < numStrings && fret >= 0 && fret <= highestFret)
        {
            const int generated = key + interval;
            if (generated < 0 || generated > 127 || ! generatedPairs.push_back ({ key, generated }))
                return result;
            forceString (partner);
            result.data1 = (uint8_t) generated;
            result.valid = 1;
        }
    }
    else if (off && key >= std::min ((int) openNotes[0], open (0)) && key <= 88)
    {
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
    if (command.string < 0 || command.string >= numStrings || command.fret < 0)
    {
        command.type = KSVoiceCommand::none;
        return;
    }

    command.fret += capo();
    command.generated = 1;

    if (articulation == naturalHarmonic)
        generatedHarmonic (command);
    else if (articulation == legatoSlideKey || articulation == hammerPullKey)
        generatedLegato (command);
    else
        generatedNormal (command);

    if (command.type == KSVoiceCommand::start)
        recordNoteStart (command.note + command.transpose, engine.sampleClock());
    else
        command.type = KSVoiceCommand::none;
}

void KFGLocalCtrlModule::generatedHarmonic (KSVoiceCommand& command)
{
    const int c = capo();
    const int relative = command.fret - c;
    const int interval = harmonicInterval (relative);
    if (interval < 0)
    {
        command.type = KSVoiceCommand::none;
        return;
    }

    const int h = (relative - 3) / 2;
    const int source = command.string;
    command.sourceString = source;
    command.sourceFret = command.fret;
    command.string = generatedHarmonicStrings[source][h];
    command.fret = generatedHarmonicFrets[source][h];
    command.transpose = tuning (source) + c;
    command.note = openNotes[command.string] + harmonicInterval (command.fret) - 12;
    chooseGroup (command);
    command.startSequence = ++startCounter;
    command.startTime = engine.sampleClock();
    if (heldGenerated.full())
        heldGenerated.erase (0);
    heldGenerated.push_back (command);
}

void KFGLocalCtrlModule::generatedLegato (KSVoiceCommand& command)
{
    const int s = command.string;
    const auto onString = [s] (const KSVoiceCommand& n) { return n.sourceString == s; };
    const KSVoiceCommand* held = nullptr;
    if (const int i = heldGenerated.findIf (onString); i >= 0)
        held = &heldGenerated[(size_t) i];
    else if (const int j = heldNotes.findIf (onString); j >= 0)
        held = &heldNotes[(size_t) j];

    if (held == nullptr)
    {
        generatedNormal (command);
        return;
    }

    const int f = command.fret;
    const int heldFret = held->sourceFret;
    if (f == heldFret)
    {
        chooseGroup (command);
    }
    else if (std::abs (f - heldFret) > 2 && articulation == legatoSlideKey && command.fromSlide == 0
             && slideSmoothers[(size_t) s].isIdle())
    {
        const int c = capo();
        const bool up = f > heldFret;
        startSlide (s, (up ? heldFret + 1 : heldFret - 1) - c, f - c, held->velocity, command.velocity, held->note);
        command.type = KSVoiceCommand::none;
        return;
    }
    else
    {
        const bool up = f > heldFret;
        if (articulation == legatoSlideKey)
        {
            if (up)
                command.group = (f < 2 || heldFret == 0) ? sustainBase - s : legatoSlideUpBase - s;
            else
                command.group = f == 0 ? sustainBase - s : legatoSlideDownBase - s;
        }
        else
            command.group = up ? hammerOnBase - s : pullOffBase - s;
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

    if (f < capoPosition)
        setCapoPosition (f);
    else if (f > stringTable[8])
        setCapoPosition (capoPosition + f - stringTable[8]);

    command.note = open (s) + f;
    chooseGroup (command);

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
    if (! smoother.isIdle() && smoother.targetFret == command.fret && command.fromSlide == 0)
    {
        smoother.targetFret = -1;
        command.fret = smoother.upwards ? smoother.currentFret - 1 : smoother.currentFret + 1;
        engine.removeClock (&smoother);
    }

    const int sourceFret = capo() + command.fret;
    const auto type = command.type;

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
        if (ownVelocity >= 0)
            end.velocity = releaseVelocityFor (held, ownVelocity);
        postDisplay (end);
        executeCommand (end);
        lastReleased = held;
        heldNotes.erase ((size_t) h);
        removeFromStacks (held);

        const bool none = heldNotes.empty();
        if (none)
            restoreArticulation();
        if (end.strumFlag1 == 0)
        {
            scheduleFretReleaseNoise (held, end.velocity);
            if (none)
                scheduleFretNoise (end);
        }
    }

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
    postDisplay (command);
    resetShape();
    restoreArticulation();
}
