// The guitar control module's frame: building and binding the players, the
// engine's hooks around each block, the parameter access, and the requests
// other threads leave with the state the audio thread publishes back.
// The event paths live beside it, one file per concern (KFGCtrl*.cpp).

#include "params/KFGLocalCtrlModule.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "engine/KSStrumPatternFile.h"
#include "params/KFGCtrlModuleDetail.h"
#include "params/KFGParameterList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace KSCtrl;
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
