#include "engine/KSAudioModule.h"

#include "base/LocalAppInfo.h"
#include "engine/KSControlModule.h"
#include "engine/KSDSVoice.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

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
    // Nothing renders any more and the engine has left the disk thread, so
    // the sets go straight away. No voice is retired here: the listeners may
    // be gone; each voice gives back what it holds as it is deleted.
    freeRetiredSets (false);
    if (auto* never = pendingSet.exchange (nullptr))
        freeSet (never);
    diskSet.store (nullptr);
    freeSet (installed);
    installed = nullptr;
}

//==============================================================================
KSAudioModule::Access::Access (KSAudioModule& p) noexcept : pool (p)
{
    const auto me = juce::Thread::getCurrentThreadId();
    if (pool.accessHolder.load (std::memory_order_relaxed) == me)
        return;
    // Uncontended on the audio thread; otherwise held for one swap or one block.
    for (int spins = 0; ! pool.accessLock.tryEnter(); ++spins)
        if (spins >= 20)
            std::this_thread::yield();
    pool.accessHolder.store (me, std::memory_order_relaxed);
    outermost = true;
    pool.installPendingSet();
}

KSAudioModule::Access::~Access()
{
    if (! outermost)
        return;
    pool.accessHolder.store (nullptr, std::memory_order_relaxed);
    pool.accessLock.exit();
}

std::unique_ptr<KSAudioModule::VoiceSet> KSAudioModule::buildSet()
{
    auto set = std::make_unique<VoiceSet>();
    const bool streaming = engine.streaming;
    set->count = std::min (engine.getMaxVoices(), maxPoolSize);
    for (int i = 0; i < set->count; ++i)
    {
        if (streaming)
            set->voices[(size_t) i] = std::make_unique<KSDSVoice> (engine, this, engine.streamBufferFrames);
        else
            set->voices[(size_t) i] = std::make_unique<KSMemoryVoice> (engine, this);
    }
    return set;
}

void KSAudioModule::installPendingSet() noexcept
{
    if (pendingSet.load (std::memory_order_relaxed) == nullptr)
        return;
    auto* next = pendingSet.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;

    // The old voices end here, all at once; their zones go back through the
    // disk thread's release lists like any retired voice's.
    stopAllVoicesLocked();
    engine.getConfigurator().clearReleasedVoices();

    auto* old = installed;
    installed = next;
    voices.fill (nullptr);
    voiceCount = next->count;
    for (int i = 0; i < voiceCount; ++i)
        voices[(size_t) i] = next->voices[(size_t) i].get();
    activeCount = 0;
    diskSet.store (next, std::memory_order_release);

    if (old != nullptr)
    {
        old->nextRetired = retiredSets.load (std::memory_order_relaxed);
        while (! retiredSets.compare_exchange_weak (old->nextRetired, old, std::memory_order_release,
                                                    std::memory_order_relaxed))
        {
        }
    }
}

void KSAudioModule::rebuildVoices()
{
    const std::lock_guard<std::mutex> serial (rebuildLock);
    freeRetiredSets (true);

    auto* next = buildSet().release();
    if (auto* stale = pendingSet.exchange (next, std::memory_order_acq_rel))
        freeSet (stale); // handed over by an earlier rebuild but never taken: nobody saw it

    // Asked from inside this thread's own render or command: waiting here
    // would wait for ourselves. The next access swaps the set in.
    if (accessHolder.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
        return;

    // The audio thread takes it at its next block; when nothing renders, this
    // thread takes the access and swaps it in itself.
    for (int attempt = 0; pendingSet.load (std::memory_order_acquire) == next; ++attempt)
    {
        if (accessLock.tryEnter())
        {
            accessHolder.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
            installPendingSet();
            accessHolder.store (nullptr, std::memory_order_relaxed);
            accessLock.exit();
            break;
        }
        if (attempt < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    freeRetiredSets (true);
}

void KSAudioModule::freeRetiredSets (bool waitForDiskThread)
{
    auto* list = retiredSets.exchange (nullptr, std::memory_order_acquire);
    if (list == nullptr)
        return;

    // A disk pass that began before the swap may still be serving the old
    // set; once it is over, the disk thread only ever sees the new one.
    if (waitForDiskThread && diskManager != nullptr)
        diskManager->getDiskThread().waitForPassBoundary();

    while (list != nullptr)
    {
        auto* next = list->nextRetired;
        freeSet (list);
        list = next;
    }
}

void KSAudioModule::freeSet (VoiceSet* set)
{
    if (set == nullptr)
        return;
    // This thread now does the disk thread's last part for these voices.
    for (int i = 0; i < set->count; ++i)
        if (auto& v = set->voices[(size_t) i])
            v->giveBackReleasedZones();
    delete set;
}

void KSAudioModule::stopAllVoices()
{
    const Access access (*this);
    stopAllVoicesLocked();
}

void KSAudioModule::stopAllVoicesLocked() noexcept
{
    for (int i = 0; i < voiceCount; ++i)
    {
        auto* v = voices[(size_t) i];
        if (v == nullptr)
            continue;
        v->dropQueuedStart();
        if (v->isPlaying())
            v->retire();
    }
    activeCount = 0;
}

//==============================================================================
void KSAudioModule::handleCommand (const KSVoiceCommand& c)
{
    const Access access (*this);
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

    // A copy shares the text (no allocation); the name is only replaced while
    // the processor is busy, so the text outlives this copy elsewhere.
    const juce::String database = c.group < 6 ? commonDatabaseName : engine.name.get();
    KSVoiceEnvelope envelope;
    const KSZoneSource::Request request { database, c.group, c.note, c.velocity, engine.velocityThresholds,
                                          engine.cycleMode, sharedCycleCounter, side == 1, mainZone };
    KSSampleZone* zone = nullptr;
    // The scope stays open until the voice has taken its use of the zone, so
    // an unload can never free the zone between choosing and starting it.
    std::optional<KSDiskManager::ReadScope> scope;
    if (zoneSource != nullptr)
    {
        zone = zoneSource->findZone (request, envelope);
    }
    else if (diskManager != nullptr)
    {
        scope.emplace (*diskManager);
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
    if (activeCount < voiceCount)
        voice = findFreeVoice();

    if (voice == nullptr)
    {
        voice = findVictim();
        if (voice == nullptr)
            return nullptr;
        if (voice->isPlaying())
        {
            // Never cut: the old note fades over 1 ms and the new one waits for it.
            // A note that asked not to be faded keeps sounding, and the new one
            // waits until it ends or is released.
            voice->kill (true);
            voice->fadeOutAndRelease();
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
    auto* set = diskSet.load (std::memory_order_acquire);
    if (set == nullptr)
        return;
    for (int i = 0; i < set->count; ++i)
        if (auto& v = set->voices[(size_t) i])
            v->serveDisk();
}

void KSAudioModule::giveBackReleasedZones()
{
    const Access access (*this);
    for (int i = 0; i < voiceCount; ++i)
        if (auto* v = voices[(size_t) i])
            v->giveBackReleasedZones();
}

void KSAudioModule::voiceFinished (KSVoice& voice)
{
    engine.getConfigurator().voiceFinished (voice);
}
