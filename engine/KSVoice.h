#pragma once

#include "engine/KSVoiceEnvelope.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class KSInstrument;
class KSSampleZone;
class KSVibratoModulator;

// What a voice needs to play one note; built by the voice pool, adjusted by
// the configurator's start hook and copied into the voice.
struct KSVoiceStartParams
{
    int32_t note = 0;
    float velocity = 0.0f;
    float gainValue = 75.0f;          // carried for the configurator, not read by the voice
    int32_t transpose = 0;
    double startPosition = 0.0;       // frames from the start block; negative delays the sound
    uint8_t pitchWheel = 0;
    uint8_t spareFlag = 0;
    uint8_t vibrato = 0;
    uint8_t fadeable = 1;
    float gain = 1.0f;
    uint8_t deferredRelease = 0;
    int64_t spare1 = 0;
    int64_t spare2 = 0;
    int32_t startBlock = 0;           // 0 = the zone's head, n = extra block n
    uint64_t startBlockFrame = 0;     // sample frame at which the start block begins
    int64_t spare3 = 0;
    float startGain = -1.0f;
    float spare4 = -1.0f;
    uint8_t auxBuffer = 0;            // play the zone's auxiliary buffer instead of streaming
    float spare5 = 0.0f;
    int64_t spare6 = -1;
    int32_t spare7 = 0;
    float spare8 = 1.0f;
    uint8_t strumFlag3 = 0;
};

// One sampler voice: plays a zone at a pitch through the interpolator, with
// its envelope, velocity and zone gain and the mod-wheel vibrato.
// Audio thread, except where a member says otherwise.
class KSVoice
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void voiceFinished (KSVoice& voice) = 0;
    };

    KSVoice (KSInstrument& engine, Listener* listener);
    virtual ~KSVoice();

    // Fails when the voice is playing or the zone is missing. A started voice
    // holds a voice use of its zone until the disk thread takes its release.
    virtual bool start (KSSampleZone* zone, const KSVoiceStartParams& params, const KSVoiceEnvelope& envelopeTemplate,
                        int side);
    virtual void advance();
    // Whether the frames around the position can be read now. A voice whose
    // frames have not arrived plays silence and stays where it is.
    virtual bool framesReady() { return true; }
    virtual void readFrameAt (int64_t frame, float& left, float& right) = 0;
    virtual void readFrameBetween (int64_t frame, float fraction, float& left, float& right) = 0;

    void readFrame (double position, float& left, float& right);

    // One output frame. False when the voice produced nothing to sum.
    bool renderSample (float& left, float& right);

    // Renders the samples [first, first + count) of the sub-block and adds
    // them to the mix exactly as `count` calls of renderSample summed by the
    // engine's per-sample walk would: into mix[0] and mix[1], or in the
    // doubling mode the first channel into mix[side]. Stretches where nothing
    // but the position and the envelope move are rendered in one tight loop;
    // everything else (ends, loop wraps, buffer seams, a stream that has not
    // arrived, delayed starts, vibrato) goes through renderSample.
    void renderRun (float* const* mix, bool doubling, int first, int count);

    void updateIncrement() noexcept;
    // What updateIncrement sets.
    double currentIncrement() const noexcept;
    void release();
    void kill (bool restartPending);
    // Fades over the kill time and releases; a voice that is not fadeable is
    // left alone unless `evenIfNotFadeable` (stealing must never wait on it).
    void fadeOutAndRelease (bool evenIfNotFadeable = false);
    // True when retiring started the queued note.
    bool retire();

    // Disk thread: serves pending refills, then gives back the zones let go of.
    virtual void serveDisk();
    // Disk thread (or whoever frees the voice once the disk thread cannot
    // reach it): closes what the disk side opened for the zones the voice let
    // go of, then gives back their voice uses.
    virtual void giveBackReleasedZones();

    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    bool isReleasing() const noexcept { return envelope.releasing; }
    bool isFadeable() const noexcept { return params.fadeable != 0; }
    bool hasRestartPending() const noexcept { return restartPending; }
    // The zone being played; null once the voice retired (it may be freed then).
    KSSampleZone* getZone() const noexcept { return zone; }
    int32_t getGroup() const noexcept;

    struct ReleasedZone
    {
        KSSampleZone* zone = nullptr;
        uint32_t generation = 0;
        bool played = false;  // false: a queued start that never played
        bool counted = false; // holds a voice use to give back
    };

    static constexpr int releasedCapacity = 32;

    // Queues the note that starts when this (killed) voice retires; the
    // queued zone holds a voice use until it starts or is dropped.
    void queueStart (KSSampleZone* zone, const KSVoiceStartParams& params, const KSVoiceEnvelope& envelopeTemplate,
                     int side) noexcept;
    void dropQueuedStart() noexcept;

    // Disk thread: hands over zones retired since the last call (under lock A).
    // The list is copied out under the lock and handled after it, so closing
    // files never holds up the audio thread's retire.
    template <typename Fn>
    void takeReleasedZones (Fn&& fn)
    {
        std::array<ReleasedZone, releasedCapacity> taken;
        int count = 0;
        {
            const juce::SpinLock::ScopedLockType sl (lockA);
            count = releasedCount;
            std::copy (releasedZones.begin(), releasedZones.begin() + count, taken.begin());
            releasedCount = 0;
        }
        for (int i = 0; i < count; ++i)
            fn (taken[(size_t) i]);
    }

    int releasedOverflow = 0; // zones that could not be handed to the disk thread (kept alive for good)

    juce::SpinLock lockA;                // guards the released-zone list
    std::atomic<bool> playing { false };
    double rateRatio = 1.0;
    double position = 0.0;
    double increment = 0.0;
    int64_t startTime = 0;               // engine sample clock at the start
    float pitchRatio = 1.0f;
    int side = 0;
    bool fading = false;
    KSInstrument& engine;
    KSSampleZone* zone = nullptr;
    KSVoiceStartParams params;
    KSVoiceEnvelope envelope;
    Listener* listener = nullptr;
    bool restartPending = false;
    KSSampleZone* queuedZone = nullptr;
    KSVoiceStartParams queuedParams;
    KSVoiceEnvelope queuedEnvelope;
    int queuedSide = 0;
    int64_t stealStamp = 0;              // engine sample clock at the start and at every kill
    juce::SpinLock lockB;                // guards the zone pointer and refill state
    std::array<ReleasedZone, releasedCapacity> releasedZones {};
    int releasedCount = 0;
    std::unique_ptr<KSVibratoModulator> vibrato;
    int32_t currentBlock = -1;
    int32_t string = -1;
    bool zoneCounted = false, queuedCounted = false; // the zones hold this voice's uses
    float heldBend = 1.0f;
    float velocityGain = 0.0f;
    double endFrame = 0.0;               // frames from the start block to the zone's end
    double streamStart = 0.0;            // first frame not held in memory
    int64_t streamFrom = 0;              // the recording's frame the stream goes on from there
    int64_t headFrames = 0;              // frames of the zone's head that exist in memory
    std::atomic<uint32_t> generation { 0 }; // bumped at every start

protected:
    // Frames a run reads straight from memory: voice frame f (first <= f <
    // end) at data[(f - first) * channels]. The position may move with
    // nothing but its addition while it stays below advanceLimit.
    struct FrameSpan
    {
        const float* data = nullptr;
        int64_t first = 0, end = 0;
        int channels = 1;
        double advanceLimit = 0.0;
    };

    // The span the frames around the (non-negative) position lie in; false
    // when they are not all in one (the frame then goes through renderSample).
    virtual bool spanAt (FrameSpan&) const { return false; }
    // After a run of plain advances: what advance() derives from the position.
    virtual void afterPlainAdvances() noexcept {}

    // Hands a zone the voice let go of to the disk thread (audio thread).
    void releaseZone (KSSampleZone* zone, bool played, bool counted) noexcept;

    // Frame of the zone's in-memory frames, silence outside them.
    static void memoryFrame (const KSSampleZone& zone, const float* frames, int64_t frameCount, int64_t frame,
                             float& left, float& right) noexcept;

    // Frames from the position whose reads stay in [lowest - 1, highest + 2]
    // and whose steps stay below the advance limit; the first step is
    // firstIncrement, the others nextIncrement. May be short by a frame at the edges.
    static int plainFrameCount (double position, double firstIncrement, double nextIncrement, double lowest,
                                double highest, double advanceLimit, int count) noexcept;

private:
    // One stretch of renderRun in the tight loop; returns the samples it took (0: none could be).
    int renderPlainFrames (float* const* mix, bool doubling, int first, int count);
};

// Plays a zone held in memory.
class KSMemoryVoice : public KSVoice
{
public:
    KSMemoryVoice (KSInstrument& engine, Listener* listener);
    ~KSMemoryVoice() override;

    void advance() override;
    void readFrameAt (int64_t frame, float& left, float& right) override;
    void readFrameBetween (int64_t frame, float fraction, float& left, float& right) override;

protected:
    bool spanAt (FrameSpan& span) const override;
};

// Pitch ratio of x semitones: the cent table inside +-24 semitones, 2^(x/12) outside.
float ksSemitonesToRatio (float semitones) noexcept;

// Cents for a master tune (A4 in Hz): round(1200 log2(A4 / 440)); 0 outside 430..450.
int ksMasterTuneCents (int a4) noexcept;
