#pragma once

#include "engine/KSVoice.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// A voice that plays the preloaded head of a zone from memory and the rest
// through two stream buffers that the disk thread refills while the voice
// reads the other one. Zones held whole in memory play like a memory voice.
//
// Threads: audio thread, except serveDisk (disk thread). The two sides share
// only the atomics below and short holds of lock B; the disk thread never
// holds a lock while it reads the file.
class KSDSVoice : public KSVoice
{
public:
    KSDSVoice (KSInstrument& engine, Listener* listener, int bufferFrames);
    ~KSDSVoice() override;

    bool start (KSSampleZone* zone, const KSVoiceStartParams& params, const KSVoiceEnvelope& envelopeTemplate,
                int side) override;
    void advance() override;
    void readFrameAt (int64_t frame, float& left, float& right) override;
    void readFrameBetween (int64_t frame, float fraction, float& left, float& right) override;
    void serveDisk() override;

    // MiB of stream buffer one voice holds.
    static float bufferMiB (int channels, int bufferFrames) noexcept;

    int sampleChannels = 1;
    int bufferFrames = 0;
    int currentBuffer = -1;
    std::atomic<uint64_t> filePosition { 0 };
    std::atomic<uint64_t> availablePosition { 0 };
    std::atomic<int> pendingRefills { 0 };
    std::atomic<int> refillTarget { -1 };
    std::array<std::vector<float>, 2> buffers;
    float lastFrame[2] {};
    float nextFrames[2][4] {};

private:
    void frameAt (int64_t frame, int64_t baseSegment, float& left, float& right) const noexcept;
    void memoryFrameAt (int64_t frame, float& left, float& right) const noexcept;
    void requestRefill (int target) noexcept;
    void wakeDisk() noexcept;
    int64_t segmentOf (int64_t frame) const noexcept;

    // Offline: the refill position at which waiting for the disk was given up;
    // no further waits until the disk makes progress again.
    uint64_t stalledAt = UINT64_MAX;

    // Disk-thread side.
    KSSampleZone* openedZone = nullptr;
    uint32_t openedGeneration = 0;
    int nextFill = 0;
};
