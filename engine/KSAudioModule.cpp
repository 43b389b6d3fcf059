#include "engine/KSAudioModule.h"

#include "core/LocalAppInfo.h"
#include "engine/KSControlModule.h"
#include "engine/KSDSVoice.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"

#include <algorithm>

namespace
{
    // Groups whose most recent zone the sample editor follows.
    bool isMainArticulationGroup (int32_t g) noexcept
    {
        return (g >= 13 && g <= 18) || (g >= 25 && g <= 30) || (g >= 86 && g <= 91);
    }
}

KSAudioModule::KSAudioModule (KSInstrument& e, KSDiskManager* dm)
    : engine (e), diskManager (dm), commonDatabaseName (LocalAppInfo::getInstance().getCommonInstrumentCode())
{
}

KSAudioModule::~KSAudioModule()
{
    freeVoices();
}

void KSAudioModule::allocateVoices (bool streaming)
{
    voices.fill (nullptr);
    voiceCount = std::min (engine.getMaxVoices(), maxPoolSize);
    for (int i = 0; i < voiceCount; ++i)
    {
        if (streaming)
            voices[(size_t) i] = new KSDSVoice (engine, this, engine.streamBufferFrames);
        else
            voices[(size_t) i] = new KSMemoryVoice (engine, this);
    }
    activeCount = 0;
}

void KSAudioModule::freeVoices()
{
    stopAllVoices();
    for (int i = 0; i < voiceCount; ++i)
    {
        delete voices[(size_t) i];
        voices[(size_t) i] = nullptr;
    }
    voiceCount = 0;
}

void KSAudioModule::stopAllVoices()
{
    for (int i = 0; i < voiceCount; ++i)
    {
        auto* v = voices[(size_t) i];
        if (v == nullptr || ! v->isPlaying())
            continue;
        v->restartPending = false;
        v->queuedZone = nullptr;
        v->retire();
    }
    activeCount = 0;
}

void KSAudioModule::rebuildVoices()
{
    stopAllVoices();
    freeVoices();
    engine.getConfigurator().clearReleasedVoices();
    allocateVoices (engine.streaming);
}

//==============================================================================
void KSAudioModule::handleCommand (const KSVoiceCommand& c)
{
    switch (c.type)
    {
        case KSVoiceCommand::start:
            if (auto* zone = startVoice (c, 0, nullptr); zone != nullptr && engine.doubling)
                startVoice (c, 1, zone);
            break;
        case KSVoiceCommand::release:
        case KSVoiceCommand::releaseReported:
            releaseVoice (c, false, 0);
            if (engine.doubling)
                releaseVoice (c, false, 1);
            break;
        case KSVoiceCommand::stopString: stopString (c); break;
        case KSVoiceCommand::releaseAll: releaseAllVoices(); break;
        case KSVoiceCommand::fadeOutAll: fadeOutAllVoices(); break;
        default: break;
    }
}

bool KSAudioModule::isActive (const KSVoice* voice) const noexcept
{
    return std::find (active.begin(), active.begin() + activeCount, voice) != active.begin() + activeCount;
}

KSVoice* KSAudioModule::findFreeVoice() const noexcept
{
    for (int i = 0; i < voiceCount; ++i)
        if (! voices[(size_t) i]->isPlaying())
            return voices[(size_t) i];
    return nullptr;
}

KSVoice* KSAudioModule::findVictim() const noexcept
{
    KSVoice* victim = nullptr;
    for (int i = 0; i < activeCount; ++i)
    {
        auto* v = active[(size_t) i];
        if (victim == nullptr || v->stealStamp < victim->stealStamp)
            victim = v;
    }
    return victim;
}

KSSampleZone* KSAudioModule::startVoice (const KSVoiceCommand& c, int side, const KSSampleZone* mainZone)
{
    if (voiceCount == 0)
        return nullptr;

    const juce::String& database = c.group < 6 ? commonDatabaseName : engine.name;
    KSVoiceEnvelope envelope;
    const KSZoneSource::Request request { database, c.group, c.note, c.velocity, engine.velocityThresholds,
                                          engine.cycleMode, sharedCycleCounter, side == 1, mainZone };
    KSSampleZone* zone = nullptr;
    if (zoneSource != nullptr)
    {
        zone = zoneSource->findZone (request, envelope);
    }
    else if (diskManager != nullptr)
    {
        const KSDiskManager::ReadScope scope (*diskManager);
        if (auto* group = diskManager->findGroup (database, c.group))
        {
            zone = group->selectZone (c.note, c.velocity, engine.velocityThresholds, engine.cycleMode,
                                      sharedCycleCounter, side == 1, mainZone);
            if (zone != nullptr)
                envelope = group->envelope;
        }
    }
    if (zone == nullptr)
        return nullptr;

    KSVoice* voice = nullptr;
    if (activeCount < engine.getMaxVoices())
        voice = findFreeVoice();

    if (voice == nullptr)
    {
        voice = findVictim();
        if (voice == nullptr)
            return nullptr;
        if (voice->isPlaying())
        {
            // Never cut: the old note fades over 1 ms and the new one waits for it,
            // also when the old note asked not to be faded (it would otherwise
            // hold the new note back until its recording ends).
            voice->kill (true);
            voice->fadeOutAndRelease (true);
        }
    }

    KSVoiceStartParams params;
    params.note = c.note;
    params.velocity = (float) (c.gainVelocity > 0 ? c.gainVelocity : c.velocity);
    params.transpose = c.transpose;
    params.pitchWheel = c.pitchWheel;
    params.vibrato = c.vibrato;
    params.fadeable = c.fadeable;

    engine.getConfigurator().prepareVoiceStart (params, *zone, envelope, c, *voice);
    voice->string = c.string;

    if (voice->hasRestartPending())
    {
        voice->queueStart (zone, params, envelope, side);
    }
    else if (voice->start (zone, params, envelope, side))
    {
        if (! isActive (voice) && activeCount < maxPoolSize)
            active[(size_t) activeCount++] = voice;
    }

    if (isMainArticulationGroup ((int32_t) zone->groupId))
    {
        engine.lastMainArticulationZone = zone;
        if (engine.controlModule != nullptr)
            engine.controlModule->notify (14); // the sample editor follows this zone
    }

    return zone;
}

void KSAudioModule::releaseVoice (const KSVoiceCommand& c, bool fast, int side)
{
    KSVoice* match = nullptr;
    for (int i = 0; i < activeCount && match == nullptr; ++i)
    {
        auto* v = active[(size_t) i];
        if (v->isPlaying() && v->getGroup() == c.group && v->params.note == c.note
            && v->params.transpose == c.transpose && (fast || ! v->isReleasing()) && v->side == side)
            match = v;
    }

    if (match == nullptr)
        return;

    if (fast)
    {
        for (int i = 0; i < activeCount; ++i)
        {
            auto* v = active[(size_t) i];
            if (v->isPlaying() && v->getGroup() == c.group && v->side == side)
                v->fadeOutAndRelease();
        }
    }
    else if (c.type == KSVoiceCommand::releaseReported)
    {
        match->params.deferredRelease = 1;
        engine.getConfigurator().voiceReleased (*match);
    }
    else
    {
        match->release();
    }
}

void KSAudioModule::stopString (const KSVoiceCommand& c)
{
    releaseVoice (c, true, 0);
    if (engine.doubling)
        releaseVoice (c, true, 1);
}

void KSAudioModule::releaseAllVoices()
{
    for (int i = 0; i < activeCount; ++i)
    {
        auto* v = active[(size_t) i];
        if (v->isPlaying() && ! v->isReleasing())
            v->release();
    }
}

void KSAudioModule::fadeOutAllVoices()
{
    for (int i = 0; i < activeCount; ++i)
    {
        auto* v = active[(size_t) i];
        if (v->isPlaying() && v->isFadeable())
            v->fadeOutAndRelease();
    }
}

void KSAudioModule::dropFinishedVoices() noexcept
{
    int kept = 0;
    for (int i = 0; i < activeCount; ++i)
        if (active[(size_t) i]->isPlaying())
            active[(size_t) kept++] = active[(size_t) i];
    activeCount = kept;
}

void KSAudioModule::refillStreams()
{
    for (int i = 0; i < voiceCount; ++i)
        if (auto* v = voices[(size_t) i])
            v->serveDisk();
}

void KSAudioModule::voiceFinished (KSVoice& voice)
{
    engine.getConfigurator().voiceFinished (voice);
}
