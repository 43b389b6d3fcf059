// The change dispatcher: where a parameter value takes effect. A table sends
// each row to the handler of the subsystem it drives; the handlers live in
// files named after what they route (voices, capo, chords, players, effects
// and amp).

#include "params/KFGParameterList.h"

#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "engine/KSSequencer.h"

#include <cmath>

namespace KFGDispatchTable
{
    template <typename Route, size_t count>
    constexpr bool ascendingAndDisjoint (const Route (&routes)[count])
    {
        for (size_t i = 0; i < count; ++i)
            if (routes[i].first > routes[i].last || (i > 0 && routes[i - 1].last >= routes[i].first))
                return false;
        return true;
    }
}

//==============================================================================
void KFGParameterList::dispatchParameterChange (int index, float value)
{
    if (index < 0 || index >= numParameters)
        return;
    auto* entry = parameters[(size_t) index];
    if (entry == nullptr)
        return;

    // Values arrive unchecked from states, presets and widgets: a NaN or an
    // infinity is never a setting anybody meant, so it becomes the row's default.
    if (! std::isfinite (value))
        value = entry->typeCode == KSParam::typeBool ? (entry->defaultValue > 0.5f ? 1.0f : -1.0f)
                                                     : entry->defaultValue;

    dispatchChange (index, value);
}

void KFGParameterList::notifyProcessor (int index, float value, bool markModified)
{
    if (processor != nullptr)
        processor->setParameterNotifying (index, value, markModified);
}

void KFGParameterList::runPendingStructuralWork()
{
    const int voices = pendingMaxVoices.exchange (0);
    if (voices > 0 && engine != nullptr)
        engine->setMaxVoices (voices);
    if (pendingPatternPublish.exchange (false) && sequencer != nullptr)
        sequencer->publishPattern();
}

bool KFGParameterList::onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

//==============================================================================
void KFGParameterList::dispatchChange (int index, float value)
{
    using KFGDispatchTable::ascendingAndDisjoint;
    // Row ranges and the handler each one goes to; a row in none is only
    // stored. Built at compile time: the audio thread dispatches too.
    using Handler = void (KFGParameterList::*) (int, float);
    struct Route
    {
        int first, last;
        Handler handler;
    };
    static constexpr Route routes[] = {
        { pan, pan, &KFGParameterList::dispatchVoices },
        { doublingWidth, doublingToggle, &KFGParameterList::dispatchVoices },
        { capo, capo, &KFGParameterList::dispatchCapo },
        { pitchBend, vibrato, &KFGParameterList::dispatchVoices },
        { strumToggle, strumToggle, &KFGParameterList::dispatchStrummer },
        { 26, 27, &KFGParameterList::dispatchStrummer },
        { chordMode, transpose, &KFGParameterList::dispatchChords },
        { seqSyncToggle, 33, &KFGParameterList::dispatchSequencer },
        { 35, riffSyncToggle, &KFGParameterList::dispatchRiffer },
        { tabSyncToggle, tabSyncToggle, &KFGParameterList::dispatchTabPlayer },
        { fxBypassed, 201, &KFGParameterList::dispatchEffects },
        { 202, 303, &KFGParameterList::dispatchAmp },
        { holdPedalToggle, holdPedalToggle, &KFGParameterList::dispatchVoices },
        { modPitchRange, modTime, &KFGParameterList::dispatchVoices },
        { 323, 323, &KFGParameterList::dispatchVoices },
        { capoLogicSwitch, capoLogicSwitch, &KFGParameterList::dispatchCapo },
        { numHostParams, numHostParams, &KFGParameterList::ignoreChange },
        { chordRootFirst, 406, &KFGParameterList::dispatchChords },
        { chordIndex, chordIndex, &KFGParameterList::dispatchChords },
        { strumPatternIndex, tempoMode, &KFGParameterList::dispatchSequencer },
        { seqPlayToggle, rifferPlayToggle, &KFGParameterList::dispatchPlayers },
        { rifferSyncHost, rifferSyncHost, &KFGParameterList::dispatchRiffer },
        { tabPlayToggle, tabPlayToggle, &KFGParameterList::dispatchPlayers },
        { tabFollowHost, 418, &KFGParameterList::dispatchTabPlayer },
        { 419, 421, &KFGParameterList::dispatchVoices },
        { cabinetSoloFirst, 469, &KFGParameterList::dispatchAmp },
    };
    static_assert (ascendingAndDisjoint (routes), "each row has one handler");

    for (const auto& route : routes)
        if (index >= route.first && index <= route.last)
            return (this->*route.handler) (index, value);
    storeRow (index, value);
}

void KFGParameterList::ignoreChange (int, float) {}
