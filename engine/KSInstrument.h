#pragma once

#include <limits>

#include "base/KSAtomicIntArray.h"
#include "base/KSEngineEvent.h"
#include "base/KSSharedText.h"
#include "engine/KSAudioModule.h"
#include "engine/KSConfigurator.h"
#include "engine/KSEventList.h"
#include "engine/KSLevelFollower.h"
#include "engine/KSQueuedWork.h"
#include "base/KSVoiceCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class KSClock;
class KSControlModule;
class KSDiskManager;
class KSPluginExtAPI;
class KSGuitarAmpModule;
class KSFxModuleV1;
class KSSampleZone;
class KSVibratoControl;

// The instrument engine: turns the events of one block into audio, in
// sub-blocks of at most 512 samples. Events and clock triggers are taken at
// their very samples; between them each voice renders its frames in one run
// (KSVoice::renderRun), with the same result as walking sample by sample
// (perSampleWalk). Audio thread unless noted.
//
// Block start: before the first event of a render the engine applies, in this
// order, a rebuilt voice pool, the clock requests queued from outside the
// render, and the queued work of other threads. A release-all queued before a
// block therefore never silences a note that the block itself starts.
//
// Clocks: addClock / removeClock / stopAllClocks may be called from any
// thread, also from inside a clock's own tick. They only queue the change
// (a short spin-locked hand-over). Requests made by the rendering thread
// during its render apply before and after each sample's clock walk, so a
// clock added by an event ticks in the same sample, and changes made during
// the walk take effect when it ends; all other requests apply at the start
// of the next render. A clock that is not owned by the list must stay alive
// until it has left the list. Owned clocks unlisted on the audio thread are
// handed back and deleted by collectRetiredClocks() on another thread.
class KSInstrument
{
public:
    static constexpr int maxSubBlock = 512;
    static constexpr int maxClocks = 256;
    static constexpr int clockRequestCapacity = 1024;
    static constexpr int32_t samplesSinceNoteLimit = 1000000;

    KSInstrument (int sampleChannelCount, int streamBufferFrames, KSDiskManager* diskManager,
                  KSPluginExtAPI* plugin, const KSAtomicIntArray* midiChannelTable);
    ~KSInstrument();

    // Renders numSamples into 1 or 2 channels; other channel counts render nothing.
    void render (float* const* channels, int numChannels, int numSamples);

    // Turns one event into a command and executes it now. Audio thread; from
    // another thread it waits until no block renders (see KSAudioModule::Access).
    KSVoiceCommand handleEvent (const KSEngineEvent& event);
    // Executes a command that did not come from an event (same threads as handleEvent).
    void dispatchCommand (KSVoiceCommand command);
    void sendCommandToMidiOut (const KSVoiceCommand& command);

    // Any thread (see the class comment).
    void addClock (KSClock* clock, double scale, double step, const std::atomic<double>* incrementSource, double startPosition,
                   bool fireAtStart, bool owned, bool extraFlag = false);
    void removeClock (KSClock* clock);
    void stopAllClocks();

    // Not while rendering (processor teardown): stops and unlists every clock
    // at once, deletes the owned ones and drops queued changes; no voice work.
    void dropAllClocks();
    // Not on the audio thread: deletes owned clocks the audio thread unlisted.
    void collectRetiredClocks();

    // The queued work of other threads, taken at the start of every render.
    // Set before the first render and cleared before the work's owner goes.
    void setQueuedWork (KSQueuedWork* work) noexcept { queuedWork = work; }

    // Called by the sample-rate stage when it prepares (not during render).
    void setSampleRate (float rate);
    float getSampleRate() const noexcept { return sampleRate; }

    void setVelocitySensitivity (float sensitivity) noexcept;
    float velocityGain (int velocity) const noexcept;
    // Polyphony change (clamped to 2..256). Not on the audio thread: builds a
    // new pool that the audio thread swaps in at its next block (see
    // KSAudioModule::rebuildVoices); sounding notes stop there.
    void setMaxVoices (int n);
    int getMaxVoices() const noexcept { return maxVoices.load (std::memory_order_relaxed); }
    void updatePlayingVoices (int setting, float value, int a, int b, int c);
    void resetCycleCounters();

    // The product's hooks; nullptr restores the engine's own pass-through.
    void setConfigurator (KSConfigurator* c) noexcept { configurator = c != nullptr ? c : &passThrough; }
    KSConfigurator& getConfigurator() const noexcept { return *configurator; }
    bool hasPassThroughConfigurator() const noexcept { return configurator == &passThrough; }

    // Engine sample clock: samples rendered since construction, at the sample being rendered.
    int64_t sampleClock() const noexcept { return renderedSamples + currentSample; }

    // Diagnostics for tests and the editor.
    int clockCount() const noexcept { return numClocks; }
    KSClock* getClock (int i) const noexcept { return clocks[(size_t) i]; }
    int clockOverflowCount() const noexcept { return clockOverflows.load(); }
    const float* getMixBuffer (int channel) const noexcept { return mixBuffer[(size_t) channel].data(); }

    std::atomic<bool> offline { false };
    // Channels of a streaming voice's buffers; a recording with more plays
    // only its preloaded head on them. The loading thread widens it for the
    // recordings it loaded before the pool is rebuilt; rebuilds read it.
    std::atomic<int> sampleChannelCount { 1 };
    bool streaming = true;
    int streamBufferFrames = 0;
    // The instrument's database name: replaced by a load (while the
    // processor is busy), read by the editor's dialogs at any time.
    KSSharedText name { "unnamed" };
    std::atomic<int32_t> activeVoiceCount { 0 }; // written by each render, read by the settings window
    // After each render: bits 0..5 the strings a voice still plays on, bits 8
    // up the render's running number. The editor's neck lets go of a note
    // once a render after the note's start found its string silent.
    std::atomic<uint64_t> soundingStrings{ 0 };
    std::atomic<float> streamMemory { 0.0f }; // MiB held by disk voices' stream buffers
    // The zone of the last main-articulation note started (audio thread);
    // the sample editor selects its row.
    std::atomic<KSSampleZone*> lastMainArticulationZone { nullptr };
    // Set by the parameter dispatcher on any thread (a widget, a restore, the
    // host's automation), read while rendering.
    std::atomic<bool> doubling { false };
    std::atomic<float> pitchBendRatio { 1.0f };
    float pitchFactorA = 1.0f;
    float pitchFactorB = 1.0f;
    std::atomic<int32_t> masterTune { 440 };
    int32_t sampleVersion = 0;
    // Gain by velocity 1..127: set by the dispatcher on any thread, read at voice starts.
    std::array<std::atomic<float>, 127> velocityCurve {};
    // Written on the message thread (settings, state restore), read by zone selection.
    KSAtomicIntArray velocityThresholds;
    KSEventList events;                // this block's events, appended by the processor
    std::atomic<int32_t> cycleMode { 0 }; // set like doubling
    KSControlModule* controlModule = nullptr;
    KSPluginExtAPI* plugin = nullptr;
    KSDiskManager* diskManager = nullptr;
    const KSAtomicIntArray* midiChannelTable = nullptr;
    KSAudioModule voicePool;
    KSFxModuleV1* fxModule = nullptr;
    KSGuitarAmpModule* ampModule = nullptr;
    KSVibratoControl* vibratoControl = nullptr;
    std::array<KSLevelFollower, 2> levelFollowers;
    // Notes echoed for the host's MIDI output. Its storage is reserved for
    // midiOutCapacity notes; echoes beyond that in one block are dropped and
    // counted, so the audio thread never grows it.
    static constexpr int midiOutCapacity = 4096;
    static constexpr size_t midiOutBytesPerNote = sizeof (int32_t) + sizeof (uint16_t) + 3; // time, size, bytes
    juce::MidiBuffer midiOut;
    std::atomic<int> midiOutDropped { 0 };
    // Where this render call's first engine sample lies in the host's block,
    // how many host samples one engine sample spans, and the block's last
    // host sample: echoes are stamped in host time.
    int midiOutHostOffset = 0;
    double midiOutHostScale = 1.0;
    int midiOutHostLast = std::numeric_limits<int>::max();
    int currentSample = 0;
    int subBlockStart = 0;             // within the current render call
    int32_t samplesSinceNote = 0;      // saturates at samplesSinceNoteLimit
    float eventOffsetScale = 1.0f;     // engine rate / host rate, set by the sample-rate stage

    // Samples rendered before the current sub-block.
    int64_t renderedSamples = 0;

    // Renders every sample through the whole walk (events, clocks, each
    // voice's renderSample in turn). The run renderer must give the same
    // samples; this is the reference it is checked against.
    bool perSampleWalk = false;

private:
    void renderBlock (float* const* channels, int numChannels, int numSamples, bool blockStart);
    // The voices' frame of sample s, summed one voice after the other.
    void renderVoicesOneSample (int s);
    // The voices' frames of the samples [first, end), each voice in one run.
    void renderVoiceRun (int first, int end);
    // The sample after s at which the next run must begin (at most n).
    int runEnd (int s, int n, int eventCount) const noexcept;
    // Whether a voice that can sound now has a gain the walk must take in order.
    bool voiceGainsShareState() noexcept;
    void applyBlockStartWork();
    void tickClocks();
    void applyQueuedClockRequests();
    void applyWalkRequests();
    void retireClock (KSClock* clock);

    struct ClockRequest
    {
        enum Kind : uint8_t { add, remove, stopAll } kind = add;
        KSClock* clock = nullptr;
        double scale = 1.0, step = 1.0;
        const std::atomic<double>* incrementSource = nullptr;
        double startPosition = 0.0;
        bool fireAtStart = false, owned = false;
    };

    bool pushClockRequest (const ClockRequest& request);
    void applyClockRequest (const ClockRequest& request);

    std::atomic<int> maxVoices { 64 };
    float sampleRate = 44100.0f;
    std::array<std::array<float, maxSubBlock>, 2> mixBuffer {};

    std::array<KSClock*, maxClocks> clocks {};
    int numClocks = 0;

    // Requests from other threads, and from the audio thread outside a render.
    juce::SpinLock clockRequestLock;
    std::array<ClockRequest, clockRequestCapacity> clockRequests {};
    int numClockRequests = 0;
    std::atomic<int> pendingClockRequests { 0 };
    std::array<ClockRequest, clockRequestCapacity> takenRequests {}; // audio thread copy
    std::atomic<int> clockOverflows { 0 };

    // Requests the rendering thread makes during its render (rendering thread only).
    std::array<ClockRequest, clockRequestCapacity> walkRequests {};
    int numWalkRequests = 0;
    std::atomic<juce::Thread::ThreadID> renderingThread { nullptr };

    // Owned clocks handed back by the audio thread, chained through the clocks themselves.
    std::atomic<KSClock*> handedBackClocks { nullptr };

    KSQueuedWork* queuedWork = nullptr;

    KSConfigurator passThrough;

public:
    // Never null: the engine's own pass-through until the product sets its hooks.
    KSConfigurator* configurator = &passThrough;
};
