#pragma once

#include "riffer/RiffLocks.h"
#include "base/KSEngineEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KSInstrument;

// One stored event: the message's time stamp is its tick; trackIndex is the
// string (0..5) whose channel an export may substitute, -1 for none.
struct SequenceEvent
{
    juce::MidiMessage message;
    int32_t trackIndex = -1;

    static SequenceEvent noteOn (int note, int velocity, double tick);
    static SequenceEvent noteOff (int note, int velocity, double tick);
};

// An event of a note list; a note-off knows the holder of its note-on.
struct NoteEventHolder
{
    juce::MidiMessage message;
    int32_t trackIndex = -1;
    NoteEventHolder* noteOnPartner = nullptr;
};

// Bisection over a tick-ordered event list, shared by the sequence's seeks
// and the player's host cursors.
namespace SequenceSearch
{
    // Index of the first entry whose tick is at or after `tick` (size() when none).
    template <typename List, typename TickOf>
    int firstAtOrAfter (const List& list, double tick, TickOf tickOf) noexcept
    {
        int lo = 0, hi = (int) list.size();
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (tickOf (list[(size_t) mid]) < tick)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    inline double holderTick (const std::unique_ptr<NoteEventHolder>& h) noexcept { return h->message.getTimeStamp(); }
    inline double eventTick (const SequenceEvent& e) noexcept { return e.message.getTimeStamp(); }
}


using NoteHolderList = std::vector<std::unique_ptr<NoteEventHolder>>;

struct NoteEventList
{
    NoteHolderList events;
    int32_t cursor = 0;
    NoteHolderList pendingEvents;
};

struct ControllerTrack
{
    std::vector<SequenceEvent> events;
    int32_t cursor = 0;
};

struct ControllerTrackSet
{
    std::vector<ControllerTrack> tracks;
    std::vector<int32_t> laneIds;
};

struct LaneUpdate
{
    int32_t laneId = 0;
    std::vector<SequenceEvent> events;
};

// Where delivered events go on internal transport: the engine, or a test's stand-in.
class KSSequenceEventTarget
{
public:
    virtual ~KSSequenceEventTarget() = default;
    // Sample position inside the block being rendered.
    virtual int currentSampleOffset() const = 0;
    virtual void deliver (const KSEngineEvent& event) = 0;
};

// The riff's generated event lists, played by the player and exported.
//
// The generator thread hands complete lists over (setPending..., setLaneEvents)
// under `lock`; the audio thread swaps them in (applyPendingEvents, the only
// audio-thread call that takes the lock) and alone touches the applied lists
// and cursors. Lists handed over inside one ScopedHandOver reach the audio
// thread in the same block: it takes nothing while a hand-over is open. The
// audio thread never allocates or frees here: replaced lists are parked and
// freed by the generator at its next hand-over (or by collectGarbage / the
// destructor).
class KSMidiMessageSequence
{
public:
    // Lane keys: -1 velocity lane, 0 bend, 1..128 controllers 0..127, and the
    // tone build's controller-118 list, kept apart from every lane.
    static constexpr int firstLaneKey = -1;
    static constexpr int toneBuildLaneKey = 129;
    static constexpr int maxLaneKeys = toneBuildLaneKey - firstLaneKey + 1;

    KSMidiMessageSequence();
    virtual ~KSMidiMessageSequence();

    KSMidiMessageSequence (const KSMidiMessageSequence&) = delete;
    KSMidiMessageSequence& operator= (const KSMidiMessageSequence&) = delete;

    // The playable length; the riffer answers measures x ticks per measure.
    virtual int getLengthInTicks() const { return 0; }
    int getLength() const { return getLengthInTicks(); }

    // Generator thread.
    void setPendingToneNotes (NoteHolderList events);
    void setPendingFXNotes (NoteHolderList events);
    void setPendingLegatoNotes (NoteHolderList events);
    // Refused (false) for a key outside -1..129.
    bool setLaneEvents (int laneId, std::vector<SequenceEvent> events);
    void setTempoMessage (const juce::MidiMessage& m);
    void setTimeSignatureMessage (const juce::MidiMessage& m);
    // Frees lists the audio thread has replaced. Never on the audio thread.
    void collectGarbage();

    // Generator thread: while one is alive the audio thread takes nothing
    // over, so what is handed over inside it arrives as one unit.
    class ScopedHandOver
    {
    public:
        explicit ScopedHandOver (KSMidiMessageSequence& s) : sequence (s) { sequence.setHandOverOpen (true); }
        ~ScopedHandOver() { sequence.setHandOverOpen (false); }
        ScopedHandOver (const ScopedHandOver&) = delete;
        ScopedHandOver& operator= (const ScopedHandOver&) = delete;

    private:
        KSMidiMessageSequence& sequence;
    };

    // Any thread but the audio thread.
    juce::MidiMessage getTempoMessage() const;
    juce::MidiMessage getTimeSignatureMessage() const;

    // Audio thread: takes every pending list (and what a subclass handed over
    // with them) in one step; false when nothing was pending, a hand-over is
    // still open or another thread holds the lock (it never waits).
    bool applyPendingEvents();
    void seekToTick (int tick) noexcept;
    void rewindCursors() noexcept;
    bool isEmpty() const noexcept;
    void emitEventsUpTo (KSSequenceEventTarget& target, double tick, double runStartTick);
    void emitEventsUpTo (KSInstrument& engine, double tick, double runStartTick);
    void collectEventsInRange (juce::MidiBuffer& buffer, double fromTick, double toTick, double quartersPerSample) const;

    // Message thread (export).
    void collectAllEvents (std::vector<SequenceEvent>& out) const;

    static void addNotePair (NoteHolderList& list, const juce::MidiMessage& on, const juce::MidiMessage& off, int trackIndex);
    static KSEngineEvent toEngineEvent (const juce::MidiMessage& m, int sampleOffset) noexcept;

    // Read access for the player and tests (audio thread, or while nothing plays).
    const ControllerTrackSet& getControllerTracks() const noexcept { return controllerTracks; }
    const NoteEventList& getToneNotes() const noexcept { return toneNotes; }
    const NoteEventList& getFXNotes() const noexcept { return fxNotes; }
    const NoteEventList& getLegatoNotes() const noexcept { return legatoNotes; }

    std::function<int (int)> channelForTrack;

    const juce::MidiMessage pitchBendResetMessage { 0xE0, 0x00, 0x40, 0.0 };
    const juce::MidiMessage modWheelResetMessage { 0xB0, 0x01, 0x00, 0.0 };

protected:
    // Under `lock`, while the audio thread takes pending lists over: a subclass
    // takes over what it handed over with them. Allocates and frees nothing.
    virtual bool takePendingWithLists() noexcept { return false; }

    // Guards the pending slots and the hand-over state; held for a few
    // instructions only.
    mutable RiffSpinLock lock;

private:
    void setHandOverOpen (bool open);
    void setPendingNotes (NoteEventList& list, bool& flag, NoteHolderList events);
    void applyLaneUpdate (LaneUpdate& update);
    std::vector<LaneUpdate> takeRetiredLaneUpdates();

    juce::MidiMessage tempoMessage;
    juce::MidiMessage timeSignatureMessage;
    ControllerTrackSet controllerTracks;
    NoteEventList toneNotes, fxNotes, legatoNotes;
    std::vector<LaneUpdate> pendingLaneUpdates;
    std::vector<LaneUpdate> retiredLaneUpdates; // applied updates now holding the replaced lists
    bool toneNotesPending = false, fxNotesPending = false, legatoNotesPending = false;
    int openHandOvers = 0;
};
