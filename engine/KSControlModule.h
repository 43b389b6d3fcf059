#pragma once

#include "core/KSEngineEvent.h"
#include "engine/KSVoiceCommand.h"

#include <cstdint>

class KSInstrument;

// Turns engine events into voice commands. The guitar control module derives
// from it; this base keeps the running sample clock that timed work is
// measured against.
class KSControlModule
{
public:
    explicit KSControlModule (KSInstrument& engine);
    virtual ~KSControlModule();

    // Audio thread. Fills `command` for one event; the base plays nothing.
    virtual void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command);

    // Audio thread. A follow-up event for the one just handled, or an invalid one.
    virtual KSEngineEvent nextGeneratedEvent (const KSEngineEvent& event, const KSVoiceCommand& command);

    // Audio thread. Rewrites a generated command before it is executed.
    virtual void postProcessCommand (KSVoiceCommand&) {}

    virtual void setPlayPosition() {}
    virtual void blockStart() {}
    virtual void prepareBlock() {}

    // Called before the running count grows by n: when it would overflow,
    // timed entries are rebased and the count restarts at 0.
    virtual void rebaseSampleClock (int n);

    int32_t runningSampleCount = 0;

protected:
    KSInstrument& engine;
};
