#include "engine/KSDSVoice.h"

#include "base/KSPluginExtAPI.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSInterpolation.h"
#include "engine/KSSampleZone.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

float KSDSVoice::bufferMiB (int channels, int frames) noexcept
{
    return (float) (2.0 * (double) channels * (double) frames * 4.0 / 1048576.0);
}

KSDSVoice::KSDSVoice (KSInstrument& e, Listener* l, int frames)
    : KSVoice (e, l), sampleChannels (std::max (1, e.sampleChannelCount.load())), bufferFrames (std::max (1, frames))
{
    for (auto& b : stream)
        b.frames.assign ((size_t) sampleChannels * (size_t) bufferFrames, 0.0f);
    engine.streamMemory.store (engine.streamMemory.load() + bufferMiB (sampleChannels, bufferFrames));
}

KSDSVoice::~KSDSVoice()
{
    // The file uses first: the zones stay alive until their voice uses go back.
    KSDSVoice::giveBackReleasedZones();
    if (openedZone != nullptr)
        openedZone->closeFile();
    openedZone = nullptr;
    engine.streamMemory.store (engine.streamMemory.load() - bufferMiB (sampleChannels, bufferFrames));
}

void KSDSVoice::wakeDisk() noexcept
{
    if (engine.diskManager != nullptr)
        engine.diskManager->wakeDiskThread();
}

bool KSDSVoice::streamsZone (const KSSampleZone& z) const noexcept
{
    // Buffers hold sampleChannels channels; a zone with more cannot stream here.
    return z.streaming && z.getChannels() <= sampleChannels;
}

bool KSDSVoice::renderingOffline() const noexcept
{
    return engine.offline.load() || (engine.plugin != nullptr && engine.plugin->isRenderingOffline());
}

bool KSDSVoice::start (KSSampleZone* z, const KSVoiceStartParams& p, const KSVoiceEnvelope& envelopeTemplate,
                       int newSide)
{
    if (! KSVoice::start (z, p, envelopeTemplate, newSide))
        return false;

    uint64_t firstFrame = 0;
    if (params.auxBuffer != 0)
    {
        firstFrame = params.startBlockFrame + (uint64_t) bufferFrames;
        currentBlock = -2;
    }
    else
    {
        // From the same reading of the zone's stream start as the voice's own.
        firstFrame = (uint64_t) std::max<int64_t> (0, streamFrom);
        currentBlock = params.startBlock;
    }

    // A zone whose head is not loaded yet streams from its first frame; the
    // first stream of it becomes its head (see serveDisk). Once captured, the
    // next voice marks the head as in use.
    if (z->streaming && params.auxBuffer == 0)
    {
        auto state = z->lazyState.load (std::memory_order_acquire);
        if (state == 1)
        {
            streamStart = 0.0;
            headFrames = 0;
            firstFrame = 0;
        }
        else if (state == 2)
        {
            z->lazyState.compare_exchange_strong (state, 3, std::memory_order_acq_rel);
        }
    }

    streams = streamsZone (*z);
    stalledSegment = -1;
    memoryFrameAt ((int64_t) streamStart - 1, lastFrame[0], lastFrame[1]);

    // A note that starts inside the stream asks for its own segment first.
    const int64_t first = std::max<int64_t> (0, segmentOf ((int64_t) std::max (0.0, position)));
    currentSegment = first - 1;

    // The new note's stream state is published in one step with a new
    // generation: a refill the disk thread began for the previous note can
    // then neither deliver into it nor be taken for its frames. Nothing is
    // cleared: a buffer holds no segment until the disk thread delivers one.
    {
        const juce::SpinLock::ScopedLockType sl (lockB);
        startFilePosition.store (firstFrame);
        for (int64_t k = 0; k < 2; ++k)
        {
            auto& buffer = stream[(size_t) ((first + k) & 1)];
            buffer.held.store (-1);
            buffer.wanted.store (streams ? first + k : -1);
        }
        generation.fetch_add (1);
    }

    if (streams)
        wakeDisk();
    return true;
}

int64_t KSDSVoice::segmentOf (int64_t frame) const noexcept
{
    const int64_t k = frame - (int64_t) streamStart;
    return k >= 0 ? k / bufferFrames : -1;
}

bool KSDSVoice::holds (int64_t segment) const noexcept
{
    return segment >= 0 && stream[(size_t) (segment & 1)].held.load (std::memory_order_acquire) == segment;
}

int64_t KSDSVoice::segmentNeeded() const noexcept
{
    if (! streams || zone == nullptr)
        return -1;
    // The interpolator reads the frames i - 1 .. i + 2; the one before comes
    // from lastFrame or memory, and past the end of a recording that does not
    // loop there is only silence, which needs no disk.
    const auto i = (int64_t) std::floor (position);
    int64_t last = i + 2;
    if (zone->loopMode == 0)
        last = std::min (last, (int64_t) std::ceil (endFrame) - 1);
    if (last < std::max (i, (int64_t) streamStart))
        return -1;
    // Inside the stream the two frames after a segment come with it (the guard);
    // near the end of the head the interpolator reaches into segment 0.
    return std::max<int64_t> (0, segmentOf (i));
}

bool KSDSVoice::framesReady()
{
    const int64_t needed = segmentNeeded();
    if (needed < 0 || holds (needed))
        return true;

    if (renderingOffline() && needed != stalledSegment)
    {
        // Offline there is time to wait for the disk instead of playing
        // silence, but not forever: a paused disk thread or a failed read
        // makes no progress, and after a second without any the note goes on.
        constexpr int maxIdleWaits = 34;
        int idleWaits = 0;
        auto delivered = segmentsDelivered.load();
        while (! holds (needed))
        {
            if (idleWaits >= maxIdleWaits)
            {
                stalledSegment = needed;
                break;
            }
            wakeDisk();
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            const auto now = segmentsDelivered.load();
            idleWaits = now == delivered ? idleWaits + 1 : 0;
            delivered = now;
        }
        if (holds (needed))
            return true;
    }

    // A wake-up may have been dropped while the disk thread had many queued.
    if ((starvedSamples++ & 511) == 0)
        wakeDisk();
    return false;
}

void KSDSVoice::advance()
{
    position += increment;

    // A looping zone held wholly in memory wraps as on a memory voice; the
    // stream wraps a streamed one.
    if (zone != nullptr && ! zone->streaming && params.auxBuffer == 0 && zone->loopMode != 0
        && zone->loopEnd > zone->loopStart)
    {
        const double loopEnd = (double) (zone->loopEnd - (int64_t) params.startBlockFrame);
        const double loopLength = (double) (zone->loopEnd - zone->loopStart);
        while (position >= loopEnd)
            position -= loopLength;
    }

    if (params.auxBuffer == 0)
        currentBlock = (int32_t) (position / bufferFrames) + params.startBlock;

    if (! streams || zone == nullptr || position < streamStart)
        return;

    const int64_t segment = segmentOf ((int64_t) position);
    bool asked = false;
    while (currentSegment < segment)
    {
        if (currentSegment >= 0 && holds (currentSegment))
        {
            // Leaving a segment for good: keep its last frame for the
            // interpolator, then ask for the segment after next in its buffer.
            auto& left = stream[(size_t) (currentSegment & 1)];
            const int ch = zone->getChannels() == 2 ? 2 : 1;
            const size_t last = (size_t) (bufferFrames - 1) * (size_t) ch;
            lastFrame[0] = left.frames[last];
            lastFrame[1] = ch == 2 ? left.frames[last + 1] : left.frames[last];
        }
        else
        {
            lastFrame[0] = lastFrame[1] = 0.0f;
        }
        if (currentSegment >= 0)
        {
            stream[(size_t) (currentSegment & 1)].wanted.store (currentSegment + 2, std::memory_order_release);
            asked = true;
        }
        ++currentSegment;
    }
    if (asked)
        wakeDisk();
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
    left = right = 0.0f;
    if (frame < 0 || zone == nullptr)
        return;
    if (! zone->streaming || frame < (int64_t) streamStart)
    {
        memoryFrameAt (frame, left, right);
        return;
    }
    if (! streams || (zone->loopMode == 0 && (double) frame >= endFrame))
        return;

    const int64_t segment = segmentOf (frame);
    const int64_t column = (frame - (int64_t) streamStart) % bufferFrames;
    const bool stereo = zone->getChannels() == 2;

    if (segment == baseSegment || (baseSegment < 0 && segment == 0))
    {
        // Only a buffer that holds this very segment is read, never stale frames.
        if (! holds (segment))
            return;
        const auto& buf = stream[(size_t) (segment & 1)].frames;
        const size_t at = (size_t) column * (stereo ? 2u : 1u);
        if (at + (stereo ? 1u : 0u) >= buf.size())
            return;
        left = buf[at];
        right = stereo ? buf[at + 1] : left;
    }
    else if (segment == baseSegment - 1)
    {
        // That buffer may be refilled already: use the frame saved when we left it.
        left = lastFrame[0];
        right = lastFrame[1];
    }
    else if (segment == baseSegment + 1 && column < 2 && holds (baseSegment))
    {
        const float* next = stream[(size_t) (baseSegment & 1)].guard;
        left = stereo ? next[column * 2] : next[column];
        right = stereo ? next[column * 2 + 1] : left;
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

bool KSDSVoice::spanAt (FrameSpan& span) const
{
    const KSSampleZone& z = *zone;
    if (! z.hasPlainFrames())
        return false;
    const int ch = z.getChannels() == 2 ? 2 : 1;
    const auto i = (int64_t) position;
    const auto memoryEnd = (int64_t) streamStart;
    span.channels = ch;

    // Steps stay clear of the end and of the segment bookkeeping in advance().
    span.advanceLimit = z.loopMode == 0 ? endFrame : std::numeric_limits<double>::infinity();
    if (streams)
        span.advanceLimit = std::min (span.advanceLimit, streamStart + (double) (currentSegment + 1) * bufferFrames);

    const auto fromVector = [&span, ch] (const std::vector<float>& frames, int64_t vectorFirst, int64_t first,
                                         int64_t end)
    {
        span.first = std::max<int64_t> (0, first);
        span.end = std::min<int64_t> (end, vectorFirst + (int64_t) (frames.size() / (size_t) ch));
        span.data = frames.data() + (span.first - vectorFirst) * ch;
        return span.end > span.first;
    };

    if (params.auxBuffer != 0 && (! z.streaming || i + 2 < memoryEnd))
        return fromVector (z.aux, 0, 0, z.streaming ? memoryEnd : std::numeric_limits<int64_t>::max());

    if (! z.streaming)
    {
        const auto base = (int64_t) params.startBlockFrame;
        const int64_t count = std::min<int64_t> (z.getFrameCount(), (int64_t) (z.head.size() / (size_t) ch));
        if (base < 0 || base >= count)
            return false;
        // The step past the loop end is advance()'s: it wraps there.
        if (z.loopMode != 0 && z.loopEnd > z.loopStart)
            span.advanceLimit = (double) (z.loopEnd - base);
        return fromVector (z.head, -base, 0, count - base);
    }

    if (i + 2 < memoryEnd)
    {
        // The preloaded block the position is in: block 0 the head, n the n-th extra block.
        if (params.startBlock < 0)
            return false;
        const int64_t shift = (int64_t) params.startBlock * bufferFrames;
        const int64_t block = (i + shift) / bufferFrames;
        const int64_t blockFirst = block * bufferFrames - shift;
        const std::vector<float>* frames = nullptr;
        if (block == 0)
            frames = &z.head;
        else if (block - 1 < (int64_t) z.extraBlocks.size())
            frames = &z.extraBlocks[(size_t) (block - 1)];
        if (frames == nullptr)
            return false;
        return fromVector (*frames, blockFirst, blockFirst, std::min (blockFirst + bufferFrames, memoryEnd));
    }

    if (! streams || i - 1 < memoryEnd)
        return false;

    // Inside one segment of the stream, and only while its buffer holds it.
    const int64_t segment = segmentOf (i);
    if (! holds (segment))
        return false;
    const int64_t segmentFirst = memoryEnd + segment * bufferFrames;
    int64_t end = segmentFirst + bufferFrames;
    if (z.loopMode == 0)
        end = std::min (end, (int64_t) std::ceil (endFrame));
    return fromVector (stream[(size_t) (segment & 1)].frames, segmentFirst, segmentFirst, end);
}

void KSDSVoice::afterPlainAdvances() noexcept
{
    if (params.auxBuffer == 0)
        currentBlock = (int32_t) (position / bufferFrames) + params.startBlock;
}

void KSDSVoice::serveDisk()
{
    if (isPlaying())
    {
        KSSampleZone* z = nullptr;
        uint32_t gen = 0;
        uint64_t firstFrame = 0;
        {
            const juce::SpinLock::ScopedLockType sl (lockB);
            z = zone;
            gen = generation.load();
            firstFrame = startFilePosition.load();
        }

        if (gen != servedGeneration)
        {
            servedGeneration = gen;
            diskSegment = 0;
            diskFilePosition = firstFrame;
        }

        // The zone stays alive while this voice's use of it has not been given
        // back, and only this thread gives it back (below, after the reads).
        const bool wrap = z != nullptr && z->loopMode != 0;
        for (int fill = 0; z != nullptr && streamsZone (*z) && fill < 2; ++fill)
        {
            // The lowest segment asked for and not delivered yet.
            int64_t target = -1;
            for (auto& b : stream)
            {
                const auto w = b.wanted.load (std::memory_order_acquire);
                if (w >= diskSegment && (target < 0 || w < target))
                    target = w;
            }
            if (target < 0)
                break;
            auto& buffer = stream[(size_t) (target & 1)];

            // Segments the voice skipped are never read.
            while (diskSegment < target)
            {
                diskFilePosition = z->streamPositionAfter (diskFilePosition, (uint64_t) bufferFrames, wrap);
                ++diskSegment;
            }

            {
                const juce::SpinLock::ScopedLockType sl (lockB);
                if (generation.load() != gen)
                    break;
                buffer.held.store (-1);
            }

            if (openedZone != z || openedGeneration != gen)
            {
                if (openedZone != nullptr)
                    openedZone->closeFile();
                openedZone = z->openFile() ? z : nullptr;
                openedGeneration = gen;
            }

            const uint64_t next = z->readWithGuard (diskFilePosition, (uint64_t) bufferFrames, buffer.frames.data(),
                                                    buffer.guard, wrap);
            {
                const juce::SpinLock::ScopedLockType sl (lockB);
                if (generation.load() != gen)
                    break;
                buffer.held.store (target, std::memory_order_release);
            }
            // The first stream of a zone loaded without its head becomes the head.
            if (target == 0 && diskFilePosition == 0)
                z->captureLazyHead (buffer.frames.data(), bufferFrames, buffer.guard, next);
            diskFilePosition = next;
            diskSegment = target + 1;
            segmentsDelivered.fetch_add (1);
        }
    }

    giveBackReleasedZones();
}

void KSDSVoice::giveBackReleasedZones()
{
    takeReleasedZones ([this] (const ReleasedZone& released)
    {
        if (released.played && released.zone == openedZone && released.generation == openedGeneration)
        {
            openedZone->closeFile();
            openedZone = nullptr;
        }
        if (released.counted)
            released.zone->giveBackVoiceUse();
    });
}
