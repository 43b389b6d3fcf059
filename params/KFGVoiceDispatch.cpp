// The dispatcher's rows of the voices: pan, doubling, the wheels, the hold
// pedal, the modulation links, tuning, cycling and the voice count, with the
// commands they queue for the audio thread's pool.

#include "params/KFGParameterList.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "engine/KSVoice.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGDispatchDetail.h"

#include <cmath>

//==============================================================================
void KFGParameterList::dispatchVoices (int index, float value)
{
    using namespace KFGDispatchDetail;

    switch (index)
    {
        case pan:
        {
            storeRow (index, value);
            const float p = getFloat (pan)->get();
            panLeftGain.setValue (p <= 0.0f ? 1.0f : std::abs (1.0f - p / 100.0f));
            panRightGain.setValue (p <= 0.0f ? std::abs (1.0f + p / 100.0f) : 1.0f);
            return;
        }

        case doublingWidth:
            queueReleaseAll();
            storeRow (index, value);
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
            storeRow (index, value);
            if (engine != nullptr)
                engine->doubling = getBool (doublingToggle)->get();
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
                storeRow (index, value);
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
                storeRow (index, value);
                modWheelLinks->vibratoChanged.exchange (1);
            }
            return;
        }

        case holdPedalToggle:
            storeRow (index, value);
            // From the engine's own walk (a controller in the host's MIDI) the
            // voices take the pedal at its sample: a key let go later in the
            // same block is held. Other threads leave it to the next block.
            if (engine != nullptr && engine->voicePool.isAccessHeldHere())
                engine->updatePlayingVoices (2, -1.0f, -1, -1, -1);
            else
                controller.requestHoldPedalUpdate();
            return;

        case modPitchRange:
            storeRow (index, value);
            modWheelLinks->pitchRangeChanged.exchange (1);
            return;
        case modVolumeRange:
            storeRow (index, value);
            modWheelLinks->volumeRangeChanged.exchange (1);
            return;
        case modTime:
            storeRow (index, value);
            modWheelLinks->modTimeChanged.exchange (1);
            return;

        case 323:
            storeRow (index, value);
            if (engine != nullptr)
                engine->cycleMode = getInt (323) != nullptr ? getInt (323)->get() : truncated (value);
            if (guarded())
                controller.requestCycleCounterReset();
            return;

        case 419:
            storeRow (index, value);
            if (engine != nullptr)
                engine->masterTune = getInt (419)->get();
            return;

        case maxVoices:
            storeRow (index, value);
            requestMaxVoices (getInt (maxVoices)->get());
            return;

        case 421:
            storeRow (index, value);
            if (engine != nullptr)
                engine->setVelocitySensitivity (getParameterValue (421) * 0.01f);
            return;

        default:
            storeRow (index, value);
            return;
    }
}

//==============================================================================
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
