// The dispatcher's rows of the players: the strummer's switch and spreads,
// the sequencer's sync, groove and pattern slot, the riffer's metronome and
// sync, the tab player's sync and track, and the three play switches.

#include "params/KFGParameterList.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "engine/KSSequencer.h"
#include "engine/KSStrummer.h"
#include "params/KFGDispatchDetail.h"
#include "params/KFGLocalCtrlModule.h"

#include <mutex>

//==============================================================================
void KFGParameterList::dispatchStrummer (int index, float value)
{
    storeRow (index, value);
    if (index != strumToggle)
    {
        // The time and velocity spreads.
        if (strummer != nullptr)
            (index == 26 ? strummer->timeSpread : strummer->velocitySpread) = getIntValue (index);
        return;
    }

    controller.updateKeyboardColourMode();
    // The players switch strum mode themselves while they run (the tab
    // player for its stroke beats): that must not stop them.
    if (guarded() && ! (riffer != nullptr && riffer->playing.load())
        && ! (tabPlayer != nullptr && tabPlayer->isActive()))
    {
        if (ctrlModule != nullptr)
            ctrlModule->stopAllPlayers();
        if (engine != nullptr)
            engine->stopAllClocks();
    }
}

void KFGParameterList::dispatchSequencer (int index, float value)
{
    using namespace KFGDispatchDetail;

    switch (index)
    {
        case seqSyncToggle:
            if (prepared == 1 && sequencer != nullptr)
                sequencer->setTempoScale (sequencerClockScale (on (value)));
            seqBeatsPerSample = beatsPerSample.load();
            storeRow (index, value);
            return;

        case 31:
        case 32:
        case 33:
            storeRow (index, value);
            if (sequencer != nullptr)
            {
                const int stored = getIntValue (index);
                if (index == 31)
                    sequencer->setSwing (stored);
                else if (index == 32)
                    sequencer->setQuantize (stored);
                else
                    sequencer->setTimeSignature (stored);
            }
            return;

        case strumPatternIndex:
        {
            storeRow (index, value);
            const auto& slot = strumPatterns[(size_t) juce::jlimit (0, 7, getInt (strumPatternIndex)->get())];
            if (sequencer != nullptr)
            {
                sequencer->setEditedPattern (&slot);
                // Publishing copies the pattern: only where allocating is allowed.
                if (onMessageThread())
                    sequencer->publishPattern();
                else
                    pendingPatternPublish = true;
            }
            notifyProcessor (33, (float) slot.timeSignature, true);
            notifyProcessor (32, (float) slot.quantize, true);
            if (sequencer != nullptr && sequencer->isActive())
                setParameterValue (seqPlayToggle, 1.0f);
            return;
        }

        default:
            // The tempo mode.
            storeRow (index, value);
            if (sequencer != nullptr)
                sequencer->setTempoScale (sequencerClockScale (isOn (seqSyncToggle)));
            return;
    }
}

double KFGParameterList::sequencerClockScale (bool synchronised) const
{
    const auto& slot = strumPatterns[(size_t) juce::jlimit (0, 7, getIntValue (strumPatternIndex))];
    const double ratio = synchronised || slot.bpm <= 0 ? 1.0 : tempoBpm / slot.bpm;
    return ratio / KFGDispatchDetail::tempoModeFactor (getIntValue (tempoMode));
}

void KFGParameterList::dispatchRiffer (int index, float value)
{
    using namespace KFGDispatchDetail;

    switch (index)
    {
        case 35:
            storeRow (index, value);
            if (riffer != nullptr)
                riffer->setMetronomeOn (isOn (35));
            return;

        case 36:
            storeRow (index, value);
            if (riffer != nullptr)
                riffer->generation.baseVelocity = getIntValue (36);
            return;

        case riffSyncToggle:
            if (riffer != nullptr)
            {
                // The riff's own tempo and meter are read under its lock, so
                // only the message thread switches back to them.
                if (on (value))
                {
                    riffer->setTempo ((float) tempoBpm, false);
                    riffer->setTimeSignature (timeSigNumerator, timeSigDenominator, false);
                }
                else if (onMessageThread())
                {
                    const std::lock_guard<std::recursive_mutex> lock (riffer->documentMutex);
                    riffer->setTempo (riffer->getRiff().tempo, false);
                    riffer->setTimeSignature (riffer->getRiff().timeSigNumerator, riffer->getRiff().timeSigDenominator, false);
                }
                if (! riffer->isRequestPending (MidiGeneratorBase::fullRebuild))
                    riffer->requestGeneration (MidiGeneratorBase::metaEvents);
            }
            storeRow (index, value);
            return;

        default:
            // Following the host's transport.
            expectedHostSample = -1;
            storeRow (index, value);
            notifyProcessor (riffSyncToggle, on (value) ? 1.0f : -1.0f, true);
            return;
    }
}

void KFGParameterList::dispatchTabPlayer (int index, float value)
{
    using namespace KFGDispatchDetail;

    switch (index)
    {
        case tabSyncToggle:
            storeRow (index, value);
            // TAB PLAYER HOOK: the tab clock's scale and position reset here.
            tabBeatsPerSample = beatsPerSample.load();
            return;

        case tabFollowHost:
            storeRow (index, value);
            if (on (value) && guarded())
                notifyProcessor (tabSyncToggle, 1.0f, true);
            return;

        default:
            // The track: without a song none can be selected and the row keeps
            // its value; with one the player takes the selection at its next block.
            if (tabPlayer != nullptr && tabPlayer->hasSong())
            {
                storeRow (index, value);
                tabPlayer->selectTrack (getIntValue (418));
            }
            return;
    }
}

//==============================================================================
void KFGParameterList::dispatchPlayers (int index, float value)
{
    using namespace KFGDispatchDetail;
    const bool request = on (value);

    if (index == seqPlayToggle)
    {
        // The row shows what the sequencer does, not what was asked; with no
        // sequencer attached there is nothing to show but the request.
        bool running = sequencer != nullptr ? sequencer->isActive() : request;
        if (guarded() && sequencer != nullptr && engine != nullptr)
        {
            if (running)
            {
                engine->removeClock (sequencer);
                running = false;
            }
            if (strummer != nullptr && strummer->isActive())
                engine->removeClock (strummer);
            if (request)
            {
                notifyProcessor (rifferPlayToggle, 0.0f, true);
                notifyProcessor (tabPlayToggle, 0.0f, true);
                if (! isOn (strumToggle))
                    notifyProcessor (strumToggle, 1.0f, true);
                seqBeatsPerSample = beatsPerSample.load();
                // The engine lists the clock at its next sample; from here on it runs.
                engine->addClock (sequencer, sequencerClockScale (isOn (seqSyncToggle)), sequencer->getStepLength() / 480.0,
                                  &seqBeatsPerSample, hostPpqPosition, true, false);
                running = true;
            }
        }
        getBool (seqPlayToggle)->setValue (running);
        return;
    }

    if (index == rifferPlayToggle)
    {
        if (request == getBool (rifferPlayToggle)->get())
            return;
        if (request)
        {
            savedPlayMode = getInt (playMode)->get();
            notifyProcessor (playMode, 0.0f, false);
            savedAutoLegato = getInt (autoLegato)->get();
            notifyProcessor (autoLegato, 0.0f, false);
            notifyProcessor (seqPlayToggle, 0.0f, false);
            notifyProcessor (strumToggle, 0.0f, false);
            notifyProcessor (tabPlayToggle, 0.0f, false);
            getBool (rifferPlayToggle)->setValue (true);
            if (riffer != nullptr)
                riffer->requestPlay();
        }
        else
        {
            getBool (rifferPlayToggle)->setValue (false);
            // Also cancels a start asked for within the same block.
            if (riffer != nullptr)
                riffer->requestStop();
            notifyProcessor (playMode, (float) savedPlayMode, false);
            notifyProcessor (autoLegato, (float) savedAutoLegato, false);
        }
        return;
    }

    // Tab player: starts only with a song; the row shows what was asked, and
    // the player itself switches it off when it ends.
    if (tabPlayer == nullptr || engine == nullptr)
    {
        getBool (tabPlayToggle)->setValue (false);
        return;
    }
    if (! request)
    {
        getBool (tabPlayToggle)->setValue (false);
        if (tabPlayer->isActive())
            engine->removeClock (tabPlayer);
        return;
    }
    if (guarded() && tabPlayer->hasSong())
    {
        notifyProcessor (seqPlayToggle, 0.0f, true);
        notifyProcessor (rifferPlayToggle, 0.0f, true);
        tabBeatsPerSample = beatsPerSample.load();
        const double tabStep = isOn (tabSyncToggle) ? 1.0 : tempoBpm / (double) tabPlayer->songTempo();
        getBool (tabPlayToggle)->setValue (true);
        // Added even when it runs: a removal queued in the same block comes
        // first, and a listed player ignores the restart.
        engine->addClock (tabPlayer, 1.0, tabStep, &tabBeatsPerSample, hostPpqPosition, true, false);
        return;
    }
    getBool (tabPlayToggle)->setValue (false);
}

