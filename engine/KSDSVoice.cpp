#include "engine/KSDSVoice.h"

#include "core/KSPluginExtAPI.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSInterpolation.h"
#include "engine/KSSampleZone.h"

#include <algorithm>
#include <cmath>
#include <thread>

float KSDSVoice::bufferMiB (int channels, int frames) noexcept
{
    return (float) (2.0 * (double) channels * (double) frames * 4.0 / 1048576.0);
}

KSDSVoice::KSDSVoice (KSInstrument& e, Listener* l, int frames)
    : KSVoice (e, l), sampleChannels (std::max (1, e.sampleChannelCount)), bufferFrames (std::max (1, frames))
{
    for (auto& b : buffers)
        b.assign ((size_t) sampleChannels * (size_t) bufferFrames, 0.0f);
    engine.streamMemory.store (engine.streamMemory.load() + bufferMiB (sampleChannels, bufferFrames));
}

KSDSVoice::~KSDSVoice()
{
    engine.streamMemory.store (engine.streamMemory.load() - bufferMiB (sampleChannels, bufferFrames));
}

void KSDSVoice::wakeDisk() noexcept
{
    if (engine.diskManager != nullptr)
        engine.diskManager->wakeDiskThread();
}

void KSDSVoice::requestRefill (int target) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lockB);
    refillTarget.store (target, std::memory_order_relaxed);
    pendingRefills.fetch_add (1, std::memory_order_release);
}

bool KSDSVoice::start (KSSampleZone* z, const KSVoiceStartParams& p, const KSVoiceEnvelope& envelopeTemplate,
                       int newSide)
{
    if (! KSVoice::start (z, p, envelopeTemplate, newSide))
        return false;

    currentBuffer = -1;
    uint64_t startFilePosition = 0;
    if (params.auxBuffer != 0)
    {
        startFilePosition = params.startBlockFrame + (uint64_t) bufferFrames;
        currentBlock = -2;
    }
    else
    {
        startFilePosition = (uint64_t) std::max<int64_t> (0, z->streamPos);
        currentBlock = params.startBlock;
    }

    for (auto& b : buffers)
        std::fill (b.begin(), b.end(), 0.0f);
    std::fill (&nextFrames[0][0], &nextFrames[0][0] + 8, 0.0f);

    // A zone whose head is not loaded yet streams from its first frame.
    if (z->streaming && z->lazyState.load() == 1)
    {
        streamStart = 0.0;
        currentBuffer = 0;
    }

    memoryFrameAt ((int64_t) streamStart - 1, lastFrame[0], lastFrame[1]);

    // Buffers hold sampleChannels channels; a zone with more cannot stream here.
    const bool streams = z->streaming && z->getChannels() <= sampleChannels;

    // The refill state of the new note is published in one step with a new
    // generation: a refill the disk thread began for the previous note can
    // then neither commit into it nor eat its first request.
    {
        const juce::SpinLock::ScopedLockType sl (lockB);
        filePosition.store (startFilePosition);
        availablePosition.store (startFilePosition);
        refillTarget.store (-1);
        pendingRefills.store (streams ? 1 : 0);
        generation.fetch_add (1);
    }
    stalledAt = UINT64_MAX;

    if (streams)
        wakeDisk();
    return true;
}

int64_t KSDSVoice::segmentOf (int64_t frame) const noexcept
{
    const int64_t k = frame - (int64_t) streamStart;
    return k >= 0 ? k / bufferFrames : -1;
}

void KSDSVoice::advance()
{
    position += increment;

    if (zone != nullptr && zone->streaming
        && (engine.offline.load() || (engine.plugin != nullptr && engine.plugin->isRenderingOffline())))
    {
        // Offline there is time to wait for the disk instead of playing what the
        // buffers hold, but not forever: a paused disk thread or a failed read
        // makes no progress, and after a second without any the note plays on.
        const auto zoneEnd = (uint64_t) std::max<int64_t> (0, zone->getFrameCount());
        constexpr int maxIdleWaits = 34;
        int idleWaits = 0;
        auto lastAvailable = availablePosition.load();
        // The interpolator reads a few frames past the position, so those must have arrived too.
        constexpr double interpolationReach = 4.0;
        while (position + interpolationReach >= (double) lastAvailable && lastAvailable != stalledAt
               && filePosition.load() < zoneEnd && pendingRefills.load() > 0)
        {
            if (idleWaits >= maxIdleWaits)
            {
                stalledAt = lastAvailable;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            wakeDisk();
            const auto now = availablePosition.load();
            idleWaits = now == lastAvailable ? idleWaits + 1 : 0;
            lastAvailable = now;
        }
    }

    if (params.auxBuffer == 0)
        currentBlock = (int32_t) (position / bufferFrames) + params.startBlock;

    if (zone == nullptr || ! zone->streaming || position < streamStart)
        return;

    const int b = (int) (segmentOf ((int64_t) position) % 2);
    if (b != currentBuffer && currentBuffer != -1)
    {
        const auto& left = buffers[(size_t) currentBuffer];
        const int ch = zone->getChannels() == 2 ? 2 : 1;
        const size_t last = (size_t) (bufferFrames - 1) * (size_t) ch;
        lastFrame[0] = left[last];
        lastFrame[1] = ch == 2 ? left[last + 1] : left[last];

        if (filePosition.load() < (uint64_t) std::max<int64_t> (0, zone->getFrameCount()) || zone->loopMode != 0)
        {
            requestRefill (currentBuffer);
            wakeDisk();
        }
    }
    currentBuffer = b;
}

void KSDSVoice::memoryFrameAt (int64_t frame, float& left, float& right) const noexcept
{
    left = right = 0.0f;
    if (zone == nullptr || frame < 0)
        return;

    const auto& z = *zone;
    const int ch = std::max (1, z.getChannels());

    if (params.auxBuffer != 0)
    {
        memoryFrame (z, z.aux.data(), (int64_t) (z.aux.size() / (size_t) ch), frame, left, right);
        return;
    }

    if (! z.streaming)
    {
        const int64_t base = (int64_t) params.startBlockFrame;
        const int64_t count = std::min<int64_t> (z.getFrameCount(), (int64_t) (z.head.size() / (size_t) ch));
        memoryFrame (z, z.head.data(), count, frame + base, left, right);
        return;
    }

    // Preloaded blocks of bufferFrames frames: block 0 is the head, n the n-th extra block.
    const int64_t index = frame + (int64_t) params.startBlock * bufferFrames;
    const int64_t block = index / bufferFrames;
    const int64_t column = index % bufferFrames;
    const std::vector<float>* data = nullptr;
    if (block == 0)
        data = &z.head;
    else if (block - 1 < (int64_t) z.extraBlocks.size())
        data = &z.extraBlocks[(size_t) (block - 1)];
    if (data != nullptr)
        memoryFrame (z, data->data(), (int64_t) (data->size() / (size_t) ch), column, left, right);
}

void KSDSVoice::frameAt (int64_t frame, int64_t baseSegment, float& left, float& right) const noexcept
{
    if (frame < 0 || zone == nullptr)
    {
        left = right = 0.0f;
        return;
    }
    if (! zone->streaming || frame < (int64_t) streamStart)
    {
        memoryFrameAt (frame, left, right);
        return;
    }

    const int64_t segment = segmentOf (frame);
    const int64_t column = (frame - (int64_t) streamStart) % bufferFrames;
    const int b = (int) (segment % 2);
    const bool stereo = zone->getChannels() == 2;

    if (segment == baseSegment || baseSegment < 0)
    {
        if (baseSegment < 0 && segment != 0)
        {
            left = right = 0.0f;
            return;
        }
        const auto& buf = buffers[(size_t) b];
        const size_t at = (size_t) column * (stereo ? 2u : 1u);
        if (at + (stereo ? 1u : 0u) >= buf.size())
        {
            left = right = 0.0f;
            return;
        }
        left = buf[at];
        right = stereo ? buf[at + 1] : left;
    }
    else if (segment == baseSegment - 1)
    {
        // The buffer before may be refilled already: use the frame saved when we left it.
        left = lastFrame[0];
        right = lastFrame[1];
    }
    else if (segment == baseSegment + 1 && column < 2)
    {
        const float* next = nextFrames[(size_t) (baseSegment % 2)];
        left = stereo ? next[column * 2] : next[column];
        right = stereo ? next[column * 2 + 1] : left;
    }
    else
    {
        left = right = 0.0f;
    }
}

void KSDSVoice::readFrameAt (int64_t frame, float& left, float& right)
{
    frameAt (frame, segmentOf (frame), left, right);
}

void KSDSVoice::readFrameBetween (int64_t i, float f, float& left, float& right)
{
    const int64_t base = segmentOf (i);
    float l[4], r[4];
    for (int k = 0; k < 4; ++k)
        frameAt (i - 1 + k, base, l[k], r[k]);

    left = KSInterpolation::optimal4p3o2x (l[0], l[1], l[2], l[3], f);
    right = zone != nullptr && zone->getChannels() == 2 ? KSInterpolation::optimal4p3o2x (r[0], r[1], r[2], r[3], f)
                                                         : left;
}

void KSDSVoice::serveDisk()
{
    if (isPlaying() && pendingRefills.load (std::memory_order_acquire) > 0)
    {
        KSSampleZone* z = nullptr;
        uint32_t gen = 0;
        int target = -1;
        uint64_t pos = 0;
        {
            const juce::SpinLock::ScopedLockType sl (lockB);
            z = zone;
            gen = generation.load();
            target = refillTarget.load();
            pos = filePosition.load();
        }

        if (z != nullptr && z->streaming && z->getChannels() <= sampleChannels)
        {
            if (openedZone != z || openedGeneration != gen)
            {
                if (openedZone != nullptr)
                    openedZone->closeFile();
                openedZone = z->openFile() ? z : nullptr;
                openedGeneration = gen;
            }

            if (target == -1)
                nextFill = 0;

            const int fills = target == -1 ? 2 : 1;
            uint64_t available = 0;
            for (int n = 0; n < fills; ++n)
            {
                // Buffers are refilled strictly in turn, whatever order the requests arrived in.
                const int b = nextFill;
                nextFill ^= 1;
                const bool wrap = z->loopMode != 0;
                const uint64_t next = z->readWithGuard (pos, (uint64_t) bufferFrames, buffers[(size_t) b].data(),
                                                        nextFrames[(size_t) b], wrap);
                available += next > pos ? next - pos : (next < pos ? (uint64_t) bufferFrames : 0);
                pos = next;
            }

            const juce::SpinLock::ScopedLockType sl (lockB);
            if (generation.load() == gen)
            {
                filePosition.store (pos);
                availablePosition.fetch_add (available);
                pendingRefills.fetch_sub (1, std::memory_order_release);
            }
        }
        else
        {
            const juce::SpinLock::ScopedLockType sl (lockB);
            if (generation.load() == gen)
                pendingRefills.store (0);
        }
    }

    takeReleasedZones ([this] (const ReleasedZone& released)
    {
        if (released.zone == openedZone && released.generation == openedGeneration)
        {
            openedZone->closeFile();
            openedZone = nullptr;
        }
    });
}
