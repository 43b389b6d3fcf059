#pragma once

#include "engine/KSVoice.h"
#include "engine/KSVoiceCommand.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class KSInstrument;
class KSDiskManager;
class KSSampleZone;

// Where the voice pool finds the zone a start command plays (the sample
// database's group lookup and zone selection). Audio thread.
class KSZoneSource
{
public:
    struct Request
    {
        const juce::String& database;
        int32_t group, note, velocity;
        const std::vector<int32_t>& velocityThresholds;
        int32_t cycleMode;
        int32_t& sharedCycleCounter;
        bool secondSide;
        const KSSampleZone* mainZone;
    };

    virtual ~KSZoneSource() = default;

    // The zone for the request, with its group's envelope template copied
    // into `envelope`; nullptr when the group or a zone for it is unknown.
    virtual KSSampleZone* findZone (const Request& request, KSVoiceEnvelope& envelope) = 0;

    // Round-robin indices of every zone set back to 0.
    virtual void resetCycleCounters() {}
};

// The engine's voice pool: a fixed set of voices created per rebuild, the
// list of active voices in start order, and the voice commands.
//
// Threads: everything runs on the audio thread, except allocateVoices /
// freeVoices / rebuildVoices (only while the processor is busy) and
// refillStreams (disk thread).
class KSAudioModule : public KSVoice::Listener
{
public:
    static constexpr int maxPoolSize = 256;

    KSAudioModule (KSInstrument& engine, KSDiskManager* diskManager);
    ~KSAudioModule() override;

    void allocateVoices (bool streaming);
    void freeVoices();
    void stopAllVoices();
    void rebuildVoices();

    // Executes command types 0..5; other types do nothing.
    void handleCommand (const KSVoiceCommand& command);

    // Starts (or queues, when stealing) a note. Returns the zone, or nullptr.
    KSSampleZone* startVoice (const KSVoiceCommand& command, int side, const KSSampleZone* mainZone);
    void releaseVoice (const KSVoiceCommand& command, bool fast, int side);
    void stopString (const KSVoiceCommand& command);
    void releaseAllVoices();
    void fadeOutAllVoices();

    // Disk thread (called by the disk thread for every registered engine):
    // serves one pending refill per playing streaming voice, then gives back
    // the file uses of zones retired since the last call. Never blocks the
    // audio thread for longer than a few instructions.
    void refillStreams();

    void voiceFinished (KSVoice& voice) override;

    int getVoiceCount() const noexcept { return voiceCount; }
    KSVoice* getVoice (int i) const noexcept { return voices[(size_t) i]; }
    int getActiveCount() const noexcept { return activeCount; }
    KSVoice* getActive (int i) const noexcept { return active[(size_t) i]; }

    // Audio thread: drops voices that stopped playing, keeping the order.
    void dropFinishedVoices() noexcept;

    int32_t sharedCycleCounter = 0;
    KSZoneSource* zoneSource = nullptr;

private:
    KSVoice* findFreeVoice() const noexcept;
    KSVoice* findVictim() const noexcept;
    bool isActive (const KSVoice* voice) const noexcept;

    std::array<KSVoice*, maxPoolSize> voices {};
    int voiceCount = 0;
    std::array<KSVoice*, maxPoolSize> active {};
    int activeCount = 0;
    KSInstrument& engine;
    KSDiskManager* diskManager = nullptr;
    juce::String commonDatabaseName;
};
