// The change dispatcher: where a parameter value takes effect.

#include "params/KFGParameterList.h"

#include "amp/KSGuitarAmpModule.h"
#include "base/KSMidiKeyboardState.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "params/KFGLocalCtrlModule.h"
#include "engine/KSInstrument.h"
#include "engine/KSSequencer.h"
#include "engine/KSStrummer.h"
#include "engine/KSVoice.h"
#include "fx/KSFxModuleV1.h"

#include <cmath>

namespace KFGDispatchDetail
{
    int truncated (float value) { return KSTruncateToInt (value); }

    bool on (float value) { return value > 0.5f; }

    bool inRange (int index, int first, int last) { return index >= first && index <= last; }

    // Tempo-mode factor of "S-TempoMode", clamped to its three entries.
    double tempoModeFactor (int mode)
    {
        static constexpr double factors[] = { 1.0, 2.0, 0.5 };
        return factors[juce::jlimit (0, 2, mode)];
    }

    constexpr int noiseGroupDown = 92;
    constexpr int noiseGroupUp = 93;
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

void KFGParameterList::queueFadeOutAll()
{
    KSVoiceCommand command;
    command.type = KSVoiceCommand::fadeOutAll;
    controller.postVoiceCommand (command);
}

void KFGParameterList::queueReleaseAll()
{
    // The pool belongs to the audio thread: releasing goes through the queue
    // it drains at the end of its block.
    KSVoiceCommand command;
    command.type = KSVoiceCommand::releaseAll;
    command.skipPostProcessing = 1;
    controller.postVoiceCommand (command);
}

void KFGParameterList::queueNoiseStart (int group)
{
    KSVoiceCommand command;
    command.type = KSVoiceCommand::start;
    command.group = group;
    command.note = 0;
    command.velocity = 80;
    command.skipPostProcessing = 1;
    controller.postVoiceCommand (command);
}

void KFGParameterList::requestMaxVoices (int n)
{
    const int voices = juce::jlimit (2, KSAudioModule::maxPoolSize, n);
    // Any thread but the audio thread rebuilds at once (the pool swaps the new
    // set in whole): a state restore on the host's own thread must not leave
    // the rebuild to a timer that would cut the first notes after it.
    if (! (processor != nullptr && processor->isAudioThread()))
    {
        if (engine != nullptr)
            engine->setMaxVoices (voices);
        return;
    }

    // The audio thread must not free and allocate the pool, nor post a
    // message (which may allocate): the controller's timer rebuilds it.
    pendingMaxVoices = voices;
}

void KFGParameterList::runPendingStructuralWork()
{
    const int voices = pendingMaxVoices.exchange (0);
    if (voices > 0 && engine != nullptr)
        engine->setMaxVoices (voices);
    if (pendingPatternPublish.exchange (false) && sequencer != nullptr)
        sequencer->publishPattern();
}

double KFGParameterList::sequencerClockScale (bool synchronised) const
{
    const auto& slot = strumPatterns[(size_t) juce::jlimit (0, 7, getIntValue (strumPatternIndex))];
    const double ratio = synchronised || slot.bpm <= 0 ? 1.0 : tempoBpm / slot.bpm;
    return ratio / KFGDispatchDetail::tempoModeFactor (getIntValue (tempoMode));
}

void KFGParameterList::pointPlayersAtChord()
{
    const bool selectMode = getIntValue (chordMode) == 0;
    const int slot = juce::jlimit (0, 23, getIntValue (chordIndex));
    if (strummer != nullptr)
        strummer->setCurrentChord (selectMode ? &chordSlots[(size_t) slot] : &detectedChord);
    if (sequencer != nullptr)
    {
        int notes[12];
        int count = 1;
        notes[0] = 36 + slot;
        if (! selectMode)
            count = detectedChord.getNotes (notes);
        sequencer->setChordKeys (notes, count);
    }
}

bool KFGParameterList::onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

//==============================================================================
void KFGParameterList::dispatchChange (int index, float value)
{
    using namespace KFGDispatchDetail;
    auto* entry = parameters[(size_t) index];
    const int n = truncated (value);
    auto store = [entry, value] { entry->setFromFloat (value); };

    if (inRange (index, 47, 201))
        return dispatchEffects (index, value);
    if (inRange (index, 202, 303) || inRange (index, 432, 469))
        return dispatchAmp (index, value);

    switch (index)
    {
        case pan:
        {
            store();
            const float p = getFloat (pan)->get();
            panLeftGain.setValue (p <= 0.0f ? 1.0f : std::abs (1.0f - p / 100.0f));
            panRightGain.setValue (p <= 0.0f ? std::abs (1.0f + p / 100.0f) : 1.0f);
            return;
        }

        case doublingWidth:
            queueReleaseAll();
            store();
            if (fxModule != nullptr)
                fxModule->setDoublingDelayTime (getFloat (doublingWidth)->get() / 1000.0f);
            return;

        case doublingToggle:
        {
            if (prepared == 1)
            {
                const bool wasOn = getBool (doublingToggle)->get();
                if (on (value) && ! wasOn && engine != nullptr && engine->activeVoiceCount == 0)
                    notifyProcessor (maxVoices, 256.0f, true);
                else if (! on (value) && wasOn)
                    queueReleaseAll();
            }
            store();
            if (engine != nullptr)
                engine->doubling = getBool (doublingToggle)->get();
            return;
        }

        case capo:
        {
            const int old = getInt (capo)->get();
            store();
            if (guarded())
                queueFadeOutAll();
            if (ctrlModule != nullptr)
                ctrlModule->requestCapoChange (old, getInt (capo)->get());
            return;
        }

        case pitchBend:
        {
            const float old = getFloat (pitchBend)->get();
            if (guarded()
                && ((old <= 0.75f && 0.75f < value) || (old <= -0.75f && -0.75f < value)
                    || (old >= 0.75f && 0.75f > value) || (old >= -0.75f && -0.75f > value)))
                queueNoiseStart (old > 0.75f ? noiseGroupDown : noiseGroupUp);
            if (value != old)
            {
                store();
                if (engine != nullptr)
                    engine->pitchBendRatio = ksSemitonesToRatio (getParameterValue (317) * getFloat (pitchBend)->get());
            }
            return;
        }

        case vibrato:
        {
            const float old = getFloat (vibrato)->get();
            if (guarded() && ((old <= 0.75f && 0.75f < value) || (old >= 0.75f && 0.75f > value)))
                queueNoiseStart (old > 0.75f ? noiseGroupDown : noiseGroupUp);
            if (value != old)
            {
                store();
                modWheelLinks->vibratoChanged.exchange (1);
            }
            return;
        }

        case strumToggle:
            store();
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
            return;

        case 26:
        case 27:
            store();
            if (strummer != nullptr)
                (index == 26 ? strummer->timeSpread : strummer->velocitySpread) = getIntValue (index);
            return;

        case chordMode:
            store();
            if (prepared == 1)
                pointPlayersAtChord();
            return;

        case transpose:
            transposeChordSlots (n);
            if (prepared == 1)
                pointPlayersAtChord();
            return;

        case seqSyncToggle:
            if (prepared == 1 && sequencer != nullptr)
                sequencer->setTempoScale (sequencerClockScale (on (value)));
            seqBeatsPerSample = beatsPerSample.load();
            store();
            return;

        case 31:
        case 32:
        case 33:
            store();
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

        case 35:
            store();
            if (riffer != nullptr)
                riffer->setMetronomeOn (isOn (35));
            return;

        case 36:
            store();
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
            store();
            return;

        case tabSyncToggle:
            store();
            // TAB PLAYER HOOK: the tab clock's scale and position reset here.
            tabBeatsPerSample = beatsPerSample.load();
            return;

        case holdPedalToggle:
            store();
            // From the engine's own walk (a controller in the host's MIDI) the
            // voices take the pedal at its sample: a key let go later in the
            // same block is held. Other threads leave it to the next block.
            if (engine != nullptr && engine->voicePool.isAccessHeldHere())
                engine->updatePlayingVoices (2, -1.0f, -1, -1, -1);
            else
                controller.requestHoldPedalUpdate();
            return;

        case modPitchRange:
            store();
            modWheelLinks->pitchRangeChanged.exchange (1);
            return;
        case modVolumeRange:
            store();
            modWheelLinks->volumeRangeChanged.exchange (1);
            return;
        case modTime:
            store();
            modWheelLinks->modTimeChanged.exchange (1);
            return;

        case 323:
            store();
            if (engine != nullptr)
                engine->cycleMode = getInt (323) != nullptr ? getInt (323)->get() : n;
            if (guarded())
                controller.requestCycleCounterReset();
            return;

        case capoLogicSwitch:
        {
            store();
            capoLogic = n;
            if (ctrlModule != nullptr)
            {
                capoLogicPosition = ctrlModule->getCapoPosition();
                if (n == 1 && capoLogicPosition > 10)
                {
                    ctrlModule->requestCapoChange (capoLogicPosition, 10);
                    capoLogicPosition = 10;
                }
            }
            // Nobody can show anything while the defaults are first applied.
            if (hostParametersCreated)
                controller.postEditorMessage (19);
            // The on-screen keyboard colours 10 frets, or 18 with the capo logic on.
            if (processor != nullptr && processor->keyboardState != nullptr)
                processor->keyboardState->setFretSpan (n != 0 ? 18 : 10);
            return;
        }

        case numHostParams:
            return;

        case chordIndex:
        {
            store();
            const int slot = juce::jlimit (0, 23, getInt (chordIndex)->get());
            if (prepared == 1 && getIntValue (chordMode) == 0)
                pointPlayersAtChord();
            const int page = (2 * slot) / 24;
            if (prepared == 1 && getIntValue (chordMode) == 0 && page != getIntValue (chordPage))
                notifyProcessor (chordPage, (float) page, true);
            return;
        }

        case strumPatternIndex:
        {
            store();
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

        case tempoMode:
            store();
            if (sequencer != nullptr)
                sequencer->setTempoScale (sequencerClockScale (isOn (seqSyncToggle)));
            return;

        case seqPlayToggle:
        case rifferPlayToggle:
        case tabPlayToggle:
            dispatchPlayers (index, value);
            return;

        case rifferSyncHost:
            expectedHostSample = -1;
            store();
            notifyProcessor (riffSyncToggle, on (value) ? 1.0f : -1.0f, true);
            return;

        case tabFollowHost:
            store();
            if (on (value) && guarded())
                notifyProcessor (tabSyncToggle, 1.0f, true);
            return;

        case 418:
            // Without a song no track can be selected and the row keeps its
            // value; with one the player takes the selection at its next block.
            if (tabPlayer != nullptr && tabPlayer->hasSong())
            {
                store();
                tabPlayer->selectTrack (getIntValue (418));
            }
            return;

        case 419:
            store();
            if (engine != nullptr)
                engine->masterTune = getInt (419)->get();
            return;

        case maxVoices:
            store();
            requestMaxVoices (getInt (maxVoices)->get());
            return;

        case 421:
            store();
            if (engine != nullptr)
                engine->setVelocitySensitivity (getParameterValue (421) * 0.01f);
            return;

        default:
            break;
    }

    if (inRange (index, 332, 406))
    {
        store();
        if (guarded())
        {
            applyChordSlot ((index - chordRootFirst) % 25);
            // The players keep copies of the chosen chord: refresh them.
            if (prepared == 1)
                pointPlayersAtChord();
        }
        return;
    }

    store();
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

//==============================================================================
void KFGParameterList::applyChordSlot (int k)
{
    if (k < 0 || k > 24)
        return;
    const int root = juce::jlimit (0, 11, getIntValue (chordRootFirst + k));
    const int type = juce::jlimit (0, KSChord::userType, getIntValue (chordTypeFirst + k));
    const int position = juce::jlimit (0, KSChord::handSetVariation, getIntValue (chordPositionFirst + k));
    auto& chord = k == 24 ? detectedChord : chordSlots[(size_t) k];

    // The slot's three rows are the whole truth: the variation follows the
    // position row before any voicing is looked up, so hand-set frets (user
    // type or position 3) are never overwritten by the old variation's row.
    chord.root = root;
    chord.type = type;
    chord.variation = position;
    chord.bass = root;
    if (type != KSChord::userType && position != KSChord::handSetVariation)
        chord.applyVoicingTable();
    chord.updatePitchClasses();

    // The detected chord is no slot of the bank.
    if (k < 24 && prepared == 1 && ! applyingPreset)
        chordBank.saved = false;
}

void KFGParameterList::transposeChordSlots (int request)
{
    const int old = getInt (transpose)->get();

    if (guarded() && request != old)
    {
        const bool up = request > old;
        const int steps = std::abs (request - old);
        for (int step = 0; step < steps; ++step)
        {
            for (int k = 0; k < 24; ++k)
            {
                auto* root = getInt (chordRootFirst + k);
                const int r = root->get();
                root->setValue (up ? (r >= 11 ? 0 : r + 1) : (r <= 0 ? 11 : r - 1));

                if (getParameterValue (chordTypeFirst + k) == (float) KSChord::userType
                    || getParameterValue (chordPositionFirst + k) == (float) KSChord::handSetVariation)
                {
                    for (auto& fret : chordSlots[(size_t) k].frets)
                    {
                        if (fret == -1)
                            continue;
                        if (up)
                            fret = fret == 24 ? 13 : fret + 1;
                        else
                            fret = fret == 0 ? 11 : fret - 1;
                    }
                }
            }
        }
        for (int k = 0; k < 24; ++k)
            if (getParameterValue (chordTypeFirst + k) != (float) KSChord::userType)
                applyChordSlot (k);
    }

    if (request != old)
        for (int i = chordRootFirst; i <= 355; ++i)
            parameters[(size_t) i]->markControlsChanged (nullptr);

    getInt (transpose)->setValue (request);
    transposeApplied = request;
}
