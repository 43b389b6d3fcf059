#pragma once

#include "base/KSEngineEvent.h"
#include "base/KSVoiceCommand.h"

#include <array>
#include <cstdint>

class KSInstrument;

// Turns engine events into voice commands. The guitar control module derives
// from it; this base keeps the running sample clock that timed work is
// measured against and the time at which each note last started.
// Audio thread unless a member says otherwise.
class KSControlModule
{
public:
    explicit KSControlModule (KSInstrument& engine);
    virtual ~KSControlModule();

    // Fills `command` for one event (it arrives with the command defaults);
    // type none on return plays nothing. The base plays nothing.
    virtual void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command);

    // A follow-up event for the one just handled, or an invalid one.
    virtual KSEngineEvent nextGeneratedEvent (const KSEngineEvent& event, const KSVoiceCommand& command);

    // Rewrites a generated command before it is executed; type none drops it.
    virtual void postProcessCommand (KSVoiceCommand&) {}

    virtual void setPlayPosition() {}
    virtual void blockStart() {}
    virtual void prepareBlock() {}

    // An editor message; the base has nobody to tell.
    virtual void notify (int) {}

    // Called before the running count grows by n: when it would overflow,
    // timed entries are rebased and the count restarts at 0.
    virtual void rebaseSampleClock (int n);

    int32_t runningSampleCount = 0;

    // Start times (engine sample clock) of notes lowestNote..lowestNote + 50.
    struct NoteTime
    {
        int64_t time = 0;
        bool valid = false;
    };
    static constexpr int maxTrackedNotes = 51;

    void recordNoteStart (int note, int64_t time) noexcept;
    // Seconds since the note last started, or a negative value when unknown.
    double secondsSinceNoteStart (int note, int64_t now, double sampleRate) const noexcept;

    int32_t lowestNote = 40;
    int32_t highestNote = 88;
    int32_t trackedNotes = 49;

protected:
    KSInstrument& engine;
    std::array<NoteTime, maxTrackedNotes> noteStartTimes {};
};
