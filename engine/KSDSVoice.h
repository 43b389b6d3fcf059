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
// The stream after the head is cut into segments of bufferFrames frames;
// segment s lives in buffer s % 2. Each buffer records the segment it holds
// completely and the segment the voice wants in it next. The voice reads a
// buffer only while it holds the segment being played, and asks for a later
// segment only once it has left the buffer for good; the disk thread writes a
// buffer only for a segment that was asked for. So no buffer is ever read and
// written at once, and a segment that has not arrived is never played from
// stale frames: the voice plays silence and waits where it is until the
// segment comes (offline it waits for the disk instead, within a bound).
//
// Threads: audio thread, except serveDisk / giveBackReleasedZones (disk
// thread). The two sides share only the atomics below and short holds of
// lock B; the disk thread never holds a lock while it reads the file.
class KSDSVoice : public KSVoice
{
public:
    // [message] or [loading]
    KSDSVoice (KSInstrument& engine, Listener* listener, int bufferFrames);
    // [message] or [loading]
    ~KSDSVoice() override;

    // [audio]
    bool start (KSSampleZone* zone, const KSVoiceStartParams& params, const KSVoiceEnvelope& envelopeTemplate,
                int side) override;
    // [audio]
    void advance() override;
    // [audio]
    bool framesReady() override;
    // [audio]
    void readFrameAt (int64_t frame, float& left, float& right) override;
    // [audio]
    void readFrameBetween (int64_t frame, float fraction, float& left, float& right) override;
    // [loading] or [message]
    void serveDisk() override;
    // [loading] or [message]
    void giveBackReleasedZones() override;

protected:
    bool spanAt (FrameSpan& span) const override;
    void afterPlainAdvances() noexcept override;

public:

    // [any] MiB of stream buffer one voice holds.
    static float bufferMiB (int channels, int bufferFrames) noexcept;

    const int sampleChannels;
    const int bufferFrames;

    // Audio thread: samples this voice waited silent for the stream (diagnostics).
    uint64_t starvedSamples = 0;
    // Segments the disk thread delivered since construction.
    std::atomic<uint64_t> segmentsDelivered { 0 };

private:
    struct StreamBuffer
    {
        std::vector<float> frames;
        float guard[4] {};                    // the two frames after the segment
        std::atomic<int64_t> held { -1 };     // segment held completely, -1 none
        std::atomic<int64_t> wanted { -1 };   // segment asked for next, -1 none
    };

    void frameAt (int64_t frame, int64_t baseSegment, float& left, float& right) const noexcept;
    void memoryFrameAt (int64_t frame, float& left, float& right) const noexcept;
    void wakeDisk() noexcept;
    int64_t segmentOf (int64_t frame) const noexcept;
    bool holds (int64_t segment) const noexcept;
    // The segment the frames around the position need, or -1 when memory serves them.
    int64_t segmentNeeded() const noexcept;
    bool renderingOffline() const noexcept;
    bool streamsZone (const KSSampleZone& zone) const noexcept;

    std::array<StreamBuffer, 2> stream;
    std::atomic<uint64_t> startFilePosition { 0 }; // where segment 0 starts in the recording

    // Audio side.
    bool streams = false;
    int64_t currentSegment = -1;
    float lastFrame[2] {};
    // Offline: the segment at which waiting for the disk was given up; no
    // further waits until the disk delivers it.
    int64_t stalledSegment = -1;

    // Disk side.
    KSSampleZone* openedZone = nullptr;
    uint32_t openedGeneration = 0;
    uint32_t servedGeneration = 0;
    int64_t diskSegment = 0;
    uint64_t diskFilePosition = 0;
};
