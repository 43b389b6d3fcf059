#pragma once

#include "base/KSAtomicIntArray.h"
#include "engine/KSVoice.h"
#include "base/KSVoiceCommand.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
        const KSAtomicIntArray& velocityThresholds;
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
// Threads. Everything that reads or changes voices runs while holding the
// pool's access (class Access): the audio thread holds it for each whole
// render and for every command it executes, so it holds it uncontended. A
// rebuild never changes the voices in use: it builds a whole new set off the
// audio thread and hands it over; whoever takes the access next (normally the
// audio thread at the start of its next block) swaps it in, retiring the old
// voices in one step, so a render never sees a pool half-built. The old set
// is freed by the rebuilding thread once the disk thread has passed a pass
// boundary, never on the audio thread. refillStreams runs on the disk thread
// and reads the set it last saw published.
class KSAudioModule : public KSVoice::Listener
{
public:
    static constexpr int maxPoolSize = 256;

    // [message]
    KSAudioModule (KSInstrument& engine, KSDiskManager* diskManager);
    // [message]
    ~KSAudioModule() override;

    // Exclusive use of the voices. Re-entrant on the thread that holds it.
    // The audio thread holds it uncontended except while another thread swaps
    // in a rebuilt set (a few pointer moves and retiring the old voices, no
    // allocation, no lock); other threads wait for the current render to end.
    class Access
    {
    public:
        // [any]
        explicit Access (KSAudioModule& pool) noexcept;
        // [any]
        ~Access();
        Access (const Access&) = delete;
        Access& operator= (const Access&) = delete;

    private:
        KSAudioModule& pool;
        bool outermost = false;
    };

    // [any] True on the thread that holds the access (the audio thread inside a
    // render or a command): there the voices may be changed at once.
    bool isAccessHeldHere() const noexcept
    {
        return accessHolder.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
    }

    // [message] or [loading] Not on the audio thread. Builds a set of the engine's current size and
    // kind and waits until it is in use (at most one block while the audio
    // thread renders; at once when nothing renders), then frees the old set.
    // Rebuilding threads (message, loading, tests) are serialised. Called on
    // a thread that holds the access (a command inside a render), it only
    // hands the set over; the next block swaps it in.
    void rebuildVoices();

    // [message] or [loading] Stops every voice at once; queued starts are dropped. Takes the access.
    void stopAllVoices();

    // [audio] Executes command types 0..5; other types do nothing. Takes the access.
    void handleCommand (const KSVoiceCommand& command);

    // [audio] With the access held:
    // Starts (or queues, when stealing) a note. Returns the zone, or nullptr.
    KSSampleZone* startVoice (const KSVoiceCommand& command, int side, const KSSampleZone* mainZone);
    // [audio]
    void releaseVoice (const KSVoiceCommand& command, bool fast, int side);
    // [audio]
    void stopString (const KSVoiceCommand& command);
    // [audio]
    void releaseAllVoices();
    // [audio]
    void fadeOutAllVoices();

    // [loading] Disk thread (called by the disk thread for every registered engine):
    // serves one pending refill per streaming voice of the published set and
    // gives back the zones its voices let go of. Never blocks the audio thread
    // for longer than a few instructions.
    void refillStreams();

    // [message] Only while no disk thread serves this engine (it left the disk thread):
    // gives back the zones the stopped voices let go of, as a pass would.
    void giveBackReleasedZones();

    // [audio]
    void voiceFinished (KSVoice& voice) override;

    // [audio] With the access held (or while nothing renders).
    int getVoiceCount() const noexcept { return voiceCount; }
    // [audio]
    KSVoice* getVoice (int i) const noexcept { return voices[(size_t) i]; }
    // [audio]
    int getActiveCount() const noexcept { return activeCount; }
    // [audio]
    KSVoice* getActive (int i) const noexcept { return active[(size_t) i]; }

    // [audio] Audio thread: drops voices that stopped playing, keeping the order.
    void dropFinishedVoices() noexcept;

    int32_t sharedCycleCounter = 0;
    KSZoneSource* zoneSource = nullptr;

private:
    // One built set of voices; owned by the pool from the hand-over on.
    struct VoiceSet
    {
        std::array<std::unique_ptr<KSVoice>, maxPoolSize> voices;
        int count = 0;
        VoiceSet* nextRetired = nullptr;
    };

    bool enterAccess (bool wait) noexcept;
    void leaveAccess() noexcept;
    void installPendingSet() noexcept;
    void stopAllVoicesLocked() noexcept;
    std::unique_ptr<VoiceSet> buildSet();
    void freeRetiredSets (bool waitForDiskThread);
    void freeSet (VoiceSet* set);

    KSVoice* findFreeVoice() const noexcept;
    KSVoice* findVictim() const noexcept;
    bool isActive (const KSVoice* voice) const noexcept;

    // The installed set as the audio side sees it.
    std::array<KSVoice*, maxPoolSize> voices {};
    int voiceCount = 0;
    std::array<KSVoice*, maxPoolSize> active {};
    int activeCount = 0;
    VoiceSet* installed = nullptr;

    juce::SpinLock accessLock;
    std::atomic<juce::Thread::ThreadID> accessHolder { nullptr };

    std::atomic<VoiceSet*> pendingSet { nullptr };  // built, waiting for the next access
    std::atomic<VoiceSet*> diskSet { nullptr };     // what the disk thread serves
    std::atomic<VoiceSet*> retiredSets { nullptr }; // swapped out, waiting to be freed
    std::mutex rebuildLock;

    KSInstrument& engine;
    KSDiskManager* diskManager = nullptr;
    juce::String commonDatabaseName;
};
