#pragma once

#include "engine/KSClock.h"
#include "base/KSVoiceCommand.h"
#include "riffer/KSRiffChase.h"
#include "riffer/KSRiffGenerator.h"

#include <array>
#include <atomic>
#include <cstdint>

class KSInstrument;
class KSPluginExtAPI;

// Where the player's output goes on the audio thread: the engine, or a
// test's recorder.
class KSPlayerOutput : public KSSequenceEventTarget
{
public:
    virtual void sendCommand (const KSVoiceCommand& command) = 0;
    virtual void resetCycleCounters() = 0;
};

// A clock that plays the message sequence at 480 ticks per quarter note,
// either on its own transport (the trigger delivers, loops, clicks and stops
// at the end) or in step with the host (the processor asks for each block's
// events; the trigger only keeps the count).
//
// Threads: setters and requests from any thread; transport operations on the
// audio thread. positionLock guards the count, the clock position and
// `relocated` and is held for a few instructions only.
class KSMidiPlayerClock : public KSClock, public MidiGeneratorBase
{
public:
    static constexpr int playParameter = 414;

    KSMidiPlayerClock (KSInstrument& engine, KSPluginExtAPI* pluginApi);
    ~KSMidiPlayerClock() override;

    // Any thread.
    void setTempo (float bpm);
    float getTempo() const noexcept { return tempo.load (std::memory_order_relaxed); }
    void setSampleRate (int rate);
    void setMetronomeNote (uint8_t note);
    void setMetronomeVelocity (uint8_t velocity);
    // Audio thread (or while the clock is not ticked).
    void setPosition (int tick, bool markRelocated, bool takeLock);
    // Any thread: the move is made at the next blockStart, marked as a relocation.
    void requestPosition (int tick) noexcept { requestedPositionTick.store (tick); }
    // The position asked for and not taken yet, or -1.
    int getRequestedPosition() const noexcept { return requestedPositionTick.load(); }
    // Any thread: how often the player was moved other than by playing on
    // (a request taken, a start, a return to the start, a host jump). Unlike
    // `relocated`, which the trigger consumes, it only grows; the tick it moved
    // to is visible once the count is.
    uint32_t getRelocationCount() const noexcept { return relocations.load (std::memory_order_acquire); }
    // Audio thread (or while the clock is not ticked).
    void setStartTick (int tick) noexcept { startTick = runStartTick = tick; }
    void setStayAtCurrent (int stay) noexcept { stayAtCurrent.store (stay); }
    void setLoopRange (int start, int end) noexcept;
    void setLoopEnabled (bool enabled) noexcept { loopEnabled.store (enabled); }
    int getLoopStart() const noexcept { return (int32_t) (uint32_t) loopRange.load(); }
    int getLoopEnd() const noexcept { return (int32_t) (uint32_t) (loopRange.load() >> 32); }
    virtual void requestPlay() { requestedPlaying.store (true); }
    void requestStop();
    bool isPlaying() const noexcept { return listed.load(); }
    int getCurrentTick() const override { return currentTick.load (std::memory_order_relaxed); }
    // The click as the three MIDI bytes packed low to high (0 before it is set).
    uint32_t getClickWord() const noexcept { return clickWord.load (std::memory_order_relaxed); }

    // Metronome rule; the riffer supplies it.
    virtual bool isMetronomeTick (double) const { return false; }

    // Audio thread.
    void applyPlayState (bool takeLock);
    void sendAllNotesOff();
    void locate (int tick);
    void rewind();
    virtual void returnToStart();
    void processBlockEvents (juce::MidiBuffer& buffer, double fromTick, double toTick, double quartersPerSample);
    void resyncCursors();
    // Once per engine block, before the clock is ticked: takes over new lists
    // and the tempo, then applies the requested play state.
    virtual void blockStart();
    // The host-synchronised relocation and start (the processor's block road).
    void relocate (int tick);
    void startWithHost (int tick);

    // KSClock (audio thread).
    bool onTrigger() override;
    int quietTicks (int limit) const override { return plainQuietTicks (limit); }
    void start (double scale, double step, const std::atomic<double>* source, double startPosition, bool fireAtStart, bool owned) override;
    void stop() override;

    // Audio thread: the chase lists of the last start preparation.
    const RiffChaseLists& getChaseLists() const noexcept { return chase; }
    // Also marks a host relocation: the host road reads on from this tick.
    void prepareStartAt (int tick) override;

    // Tests route the output elsewhere; null restores the engine.
    void setOutput (KSPlayerOutput* output) noexcept;

    // The quarter notes per sample that the clock reads (audio thread's copy).
    std::atomic<double> increment { 1.0 / 44100.0 };

protected:
    void deliver (const juce::MidiMessage& m);
    void prepareChase (int tick) noexcept;
    void placeAt (int tick) noexcept;
    // Sets `relocated` and counts the move (after the placement).
    void markRelocated() noexcept
    {
        relocated = true;
        relocations.fetch_add (1, std::memory_order_release);
    }
    void seekHostCursors (double tick) noexcept;
    void collectHostEvents (juce::MidiBuffer& buffer, double from, double to, double quartersPerSample, int numSamples);

    struct EngineOutput final : KSPlayerOutput
    {
        explicit EngineOutput (KSInstrument& e) : engine (e) {}
        int currentSampleOffset() const override;
        void deliver (const KSEngineEvent& event) override;
        void sendCommand (const KSVoiceCommand& command) override;
        void resetCycleCounters() override;
        KSInstrument& engine;
    };

    KSInstrument& engine;
    KSPluginExtAPI* pluginApi = nullptr;
    EngineOutput engineOutput;
    KSPlayerOutput* output = &engineOutput;

public:
    std::atomic<bool> requestedPlaying { false };
    // Listed with the engine (or asked to be): the play state.
    std::atomic<bool> listed { false };
    std::atomic<bool> hostSync { false };
    // Audio thread only (blockStart keeps them inside the riff's length).
    int32_t startTick = 0;
    int32_t runStartTick = 0;
    bool relocated = false;
    bool loopRestarted = false;
    bool chasePending = false;
    double lastBlockEndTick = -1.0;
    RiffSpinLock positionLock;

    // The names the processor's block road uses.
    std::atomic<bool>& playing = listed;
    std::atomic<bool>& hostStarted = hostSync;
    bool& relocation = relocated;
    bool& positionChanged = relocated;
    double& clockPosition = triggerCount;
    double& clockTime = position;
    std::atomic<double>& startOffset = increment;
    int32_t& resumeTick = runStartTick;
    bool& startedAfterZero = chasePending;
    KSMidiMessageSequence& sequence = *this;

protected:
    std::atomic<int> stayAtCurrent { 0 };
    std::atomic<bool> loopEnabled { false };
    std::atomic<uint64_t> loopRange { 0 };
    std::atomic<int> sampleRate { 44100 };
    std::atomic<float> tempo { 60.0f };
    std::atomic<double> pendingIncrement { 1.0 / 44100.0 };
    std::atomic<uint8_t> clickNote { 1 }, clickVelocity { 80 };
    std::atomic<uint32_t> clickWord { 0 };
    std::atomic<int> currentTick { 0 };
    std::atomic<uint32_t> relocations { 0 };
    RiffChaseLists chase;

    // The host road's own read positions, per list and per lane key.
    struct HostCursors
    {
        int tone = 0, fx = 0, legato = 0;
        std::array<int, KSMidiMessageSequence::maxLaneKeys> lanes {};
    } hostCursors;
    double hostSeekTick = -1.0;
    std::atomic<int> requestedPositionTick { -1 };

private:
    void recomputeIncrement();
    void rebuildClick();
};

using KSMidiPlayerV1 = KSMidiPlayerClock;
