#include "engine/KSVoice.h"

#include "base/CentTable.h"
#include "engine/KSInstrument.h"
#include "engine/KSInterpolation.h"
#include "engine/KSSampleZone.h"
#include "engine/KSVibrato.h"

#include <cmath>

float ksSemitonesToRatio (float semitones) noexcept
{
    if (std::abs (semitones) <= 24.0f)
        return CentTable::ratioForCents ((int) std::lround (semitones * 100.0f));
    return std::pow (2.0f, semitones / 12.0f);
}

int ksMasterTuneCents (int a4) noexcept
{
    if (a4 < 430 || a4 > 450)
        return 0;
    return (int) std::lround (1200.0 * std::log2 ((double) a4 / 440.0));
}

namespace
{
    // Frames of the zone's head that exist in memory.
    int64_t memoryFrames (const KSSampleZone& z) noexcept
    {
        const auto ch = (size_t) std::max (1, z.getChannels());
        return std::min<int64_t> (z.getFrameCount(), (int64_t) (z.head.size() / ch));
    }
}

//==============================================================================
KSVoice::KSVoice (KSInstrument& e, Listener* l)
    : engine (e), listener (l), vibrato (std::make_unique<KSVibratoModulator> (e.getSampleRate()))
{
}

KSVoice::~KSVoice()
{
    // Freed off the audio thread once the disk thread can no longer reach the
    // voice: whatever it still holds goes back now.
    KSVoice::giveBackReleasedZones();
    if (isPlaying() && zone != nullptr && zoneCounted)
        zone->giveBackVoiceUse();
    if (queuedZone != nullptr && queuedCounted)
        queuedZone->giveBackVoiceUse();
}

int32_t KSVoice::getGroup() const noexcept
{
    return zone != nullptr ? (int32_t) zone->groupId : -1;
}

bool KSVoice::start (KSSampleZone* z, const KSVoiceStartParams& p, const KSVoiceEnvelope& envelopeTemplate, int newSide)
{
    if (isPlaying() || z == nullptr)
        return false;

    zoneCounted = z->countsVoiceUses();
    if (zoneCounted)
        z->takeVoiceUse();
    {
        const juce::SpinLock::ScopedLockType sl (lockB);
        zone = z;
        generation.fetch_add (1, std::memory_order_relaxed);
    }

    const float rate = engine.getSampleRate();
    params = p;
    position = params.startPosition;
    rateRatio = (double) z->reader.sampleRate / (double) rate;
    pitchRatio = ksSemitonesToRatio ((float) z->tune / 100.0f);
    increment = 1.0;

    envelope = envelopeTemplate;
    envelope.flag = 0;
    envelope.level = 0.0f;
    envelope.attacking = true;
    envelope.releasing = false;
    envelope.curvePosition = 1.0;
    envelope.releaseStartLevel = 0.0f;
    envelope.holdCounter = 0;
    envelope.setSampleRate (rate);

    const float velocity = juce::jlimit (0.0f, 127.0f, params.velocity);
    velocityGain = engine.velocityGain ((int) velocity);

    const int64_t frames = z->getFrameCount();
    headFrames = memoryFrames (*z);
    endFrame = (double) (frames - (int64_t) params.startBlockFrame);
    if (params.auxBuffer != 0)
        streamStart = (double) (z->aux.size() / (size_t) std::max (1, z->getChannels()));
    else if (z->streaming)
        streamStart = (double) (z->streamPos - (int64_t) params.startBlockFrame);
    else
        streamStart = endFrame; // all of it is in memory

    if (const int cents = ksMasterTuneCents (engine.masterTune); cents != 0)
        pitchRatio *= ksSemitonesToRatio ((float) cents / 100.0f);

    if (std::abs (params.transpose) <= 24)
        pitchRatio *= CentTable::ratioForCents (100 * params.transpose);
    else
        pitchRatio *= std::pow (2.0f, (float) params.transpose / 12.0f);

    heldBend = 1.0f;
    vibrato->setSampleRate (rate);
    updateIncrement();
    side = newSide;
    fading = false;
    playing.store (true, std::memory_order_release);
    startTime = stealStamp = engine.sampleClock();
    return true;
}

void KSVoice::advance()
{
    position += increment;
}

void KSVoice::readFrame (double pos, float& left, float& right)
{
    const double whole = std::floor (pos);
    const double fraction = pos - whole;
    if (std::abs (fraction) < 2.220446049250313e-16)
        readFrameAt ((int64_t) whole, left, right);
    else
        readFrameBetween ((int64_t) whole, (float) fraction, left, right);
}

void KSVoice::updateIncrement() noexcept
{
    float bend = 1.0f;
    if (params.pitchWheel != 0)
        bend = envelope.releasing ? heldBend : engine.pitchBendRatio;
    increment = (double) pitchRatio * rateRatio
                * (double) (engine.pitchFactorA * engine.pitchFactorB * bend * vibrato->pitchRatio);
}

bool KSVoice::renderSample (float& left, float& right)
{
    left = right = 0.0f;
    if (! isPlaying() || zone == nullptr)
        return false;

    if (position < 0.0)
    {
        advance();
        updateIncrement();
    }
    else if (! framesReady())
    {
        // Nothing to play yet: silence, and the note waits where it is. The
        // envelope keeps time, so a note released meanwhile still ends.
        if (envelope.next() <= 0.0f)
            retire();
        return false;
    }
    else
    {
        readFrame (position, left, right);
        engine.getConfigurator().applyVoiceGain (left, right, *zone, *this);

        const float e = envelope.next();
        if (e <= 0.0f)
        {
            left = right = 0.0f;
            retire();
            return false;
        }

        const float g = e * velocityGain * zone->gain;
        left *= g;
        right *= g;
        advance();
        updateIncrement();

        if (position >= endFrame && zone->loopMode == 0)
        {
            if (retire())
                return true;
            left = right = 0.0f;
            return false;
        }
    }

    if (vibrato->armed)
    {
        vibrato->step();
        left *= vibrato->gain;
        right *= vibrato->gain;
    }
    return true;
}

void KSVoice::release()
{
    if (! isPlaying() || envelope.releasing)
        return;
    envelope.releaseStartLevel = envelope.level;
    envelope.curvePosition = 1.0;
    envelope.releasing = true;
    heldBend = engine.pitchBendRatio;
    if (params.deferredRelease == 0)
        engine.getConfigurator().voiceReleased (*this);
}

void KSVoice::kill (bool restart)
{
    const float rate = engine.getSampleRate();
    restartPending = restart;
    stealStamp = engine.sampleClock();
    envelope.killTime = 0.001f;
    const float c = KSVoiceEnvelope::coefficientFor (envelope.killTime, rate);
    envelope.releaseCoefficient = c;
    envelope.killCoefficient = c;
    envelope.killLength = std::max<uint64_t> (1, (uint64_t) std::llround (envelope.killTime * rate));
    if (envelope.releasing)
    {
        envelope.releaseStartLevel = envelope.level;
        envelope.curvePosition = 1.0;
    }
}

void KSVoice::fadeOutAndRelease (bool evenIfNotFadeable)
{
    if (! isPlaying() || ! (isFadeable() || evenIfNotFadeable))
        return;
    envelope.releaseCoefficient = std::max (envelope.releaseCoefficient, envelope.killCoefficient);
    if (! envelope.releasing)
    {
        envelope.releaseLength = envelope.killLength;
    }
    else if (envelope.killLength < envelope.releaseLength)
    {
        envelope.releaseLength = envelope.killLength;
        envelope.releaseStartLevel = envelope.level;
        envelope.curvePosition = 1.0;
    }
    fading = true;
    release();
}

void KSVoice::releaseZone (KSSampleZone* z, bool played, bool counted) noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (lockA);
        if (releasedCount < releasedCapacity)
            releasedZones[(size_t) releasedCount++] = { z, generation.load (std::memory_order_relaxed), played, counted };
        else
            ++releasedOverflow;
    }
    // Zones held in memory never ask for a refill: the disk thread must still come round.
    if (engine.diskManager != nullptr)
        engine.diskManager->wakeDiskThread();
}

bool KSVoice::retire()
{
    if (isPlaying() && zone != nullptr)
    {
        releaseZone (zone, true, zoneCounted);
        // Let go of: once the disk thread gives the use back it may be freed.
        const juce::SpinLock::ScopedLockType sl (lockB);
        zone = nullptr;
    }

    playing.store (false, std::memory_order_release);
    position = 0.0;
    increment = 0.0;

    if (listener != nullptr)
        listener->voiceFinished (*this);

    if (! restartPending)
        return false;

    restartPending = false;
    auto* next = queuedZone;
    queuedZone = nullptr;
    const bool started = start (next, queuedParams, queuedEnvelope, queuedSide);
    if (next != nullptr)
        releaseZone (next, false, queuedCounted); // the queued use; a started note took its own
    return started;
}

void KSVoice::queueStart (KSSampleZone* z, const KSVoiceStartParams& p, const KSVoiceEnvelope& e, int s) noexcept
{
    dropQueuedStart();
    restartPending = true;
    queuedCounted = z != nullptr && z->countsVoiceUses();
    if (queuedCounted)
        z->takeVoiceUse();
    queuedZone = z;
    queuedParams = p;
    queuedEnvelope = e;
    queuedSide = s;
}

void KSVoice::dropQueuedStart() noexcept
{
    restartPending = false;
    if (queuedZone != nullptr)
        releaseZone (queuedZone, false, queuedCounted);
    queuedZone = nullptr;
}

void KSVoice::serveDisk()
{
    giveBackReleasedZones();
}

void KSVoice::giveBackReleasedZones()
{
    takeReleasedZones ([] (const ReleasedZone& released)
    {
        if (released.counted)
            released.zone->giveBackVoiceUse();
    });
}

void KSVoice::memoryFrame (const KSSampleZone& z, const float* frames, int64_t frameCount, int64_t frame,
                           float& left, float& right) noexcept
{
    if (frames == nullptr || frame < 0 || frame >= frameCount)
    {
        left = right = 0.0f;
        return;
    }
    if (z.frameGetter != nullptr)
    {
        z.frameGetter (z, frame, frames, left, right);
        return;
    }
    if (z.getChannels() == 2)
    {
        left = frames[frame * 2];
        right = frames[frame * 2 + 1];
    }
    else
    {
        left = right = frames[frame];
    }
}

//==============================================================================
KSMemoryVoice::KSMemoryVoice (KSInstrument& e, Listener* l) : KSVoice (e, l) {}
KSMemoryVoice::~KSMemoryVoice() = default;

void KSMemoryVoice::advance()
{
    KSVoice::advance();

    // A looping zone held in memory wraps from its loop end back to its start.
    if (zone != nullptr && zone->loopMode != 0 && zone->loopEnd > zone->loopStart)
    {
        const double loopEnd = (double) (zone->loopEnd - (int64_t) params.startBlockFrame);
        const double loopLength = (double) (zone->loopEnd - zone->loopStart);
        while (position >= loopEnd)
            position -= loopLength;
    }
}

void KSMemoryVoice::readFrameAt (int64_t frame, float& left, float& right)
{
    const int64_t base = (int64_t) params.startBlockFrame;
    memoryFrame (*zone, zone->head.data(), headFrames, frame + base, left, right);
}

void KSMemoryVoice::readFrameBetween (int64_t i, float f, float& left, float& right)
{
    const KSSampleZone& z = *zone;
    const int64_t base = (int64_t) params.startBlockFrame;
    const int64_t total = headFrames;
    const int64_t count = total - base;
    const float* data = z.head.data();

    // Inside the recording all four neighbours exist: read them straight from memory.
    if (i >= 1 && i + 2 < count)
    {
        if (z.getChannels() == 2)
        {
            const float* p = data + (base + i - 1) * 2;
            left = KSInterpolation::optimal4p3o2x (p[0], p[2], p[4], p[6], f);
            right = KSInterpolation::optimal4p3o2x (p[1], p[3], p[5], p[7], f);
        }
        else
        {
            const float* p = data + (base + i - 1);
            left = right = KSInterpolation::optimal4p3o2x (p[0], p[1], p[2], p[3], f);
        }
        return;
    }

    float l[4], r[4];
    for (int k = 0; k < 4; ++k)
        memoryFrame (z, data, total, base + i - 1 + k, l[k], r[k]);

    const bool stereo = z.getChannels() == 2;
    if (i + 2 == count)
    {
        left = l[1] + (l[2] - l[1]) * f;
        right = stereo ? r[1] + (r[2] - r[1]) * f : left;
    }
    else if (i + 1 == count)
    {
        left = l[1] + (l[1] - l[0]) * f;
        right = stereo ? r[1] + (r[1] - r[0]) * f : left;
    }
    else
    {
        left = KSInterpolation::optimal4p3o2x (l[0], l[1], l[2], l[3], f);
        right = stereo ? KSInterpolation::optimal4p3o2x (r[0], r[1], r[2], r[3], f) : left;
    }
}
