/*
 * Base event translator that registers itself with the engine, yields no commands or follow-up
 * events, and keeps note start times.
 */
#include "engine/KSControlModule.h"

#include "engine/KSInstrument.h"

#include <limits>

KSControlModule::KSControlModule (KSInstrument& e) : engine (e)
{
    engine.controlModule = this;
}

KSControlModule::~KSControlModule()
{
    // Another module may have registered since; its pointer must stay.
    if (engine.controlModule == this)
        engine.controlModule = nullptr;
}

void KSControlModule::translateEvent (const KSEngineEvent&, KSVoiceCommand& command)
{
    command.type = KSVoiceCommand::none;
}

KSEngineEvent KSControlModule::nextGeneratedEvent (const KSEngineEvent& event, const KSVoiceCommand&)
{
    auto copy = event;
    copy.valid = 0;
    return copy;
}

void KSControlModule::rebaseSampleClock (int n)
{
    // Compared by subtraction, because adding n first could itself overflow.
    if (n >= std::numeric_limits<int32_t>::max() - runningSampleCount)
        runningSampleCount = 0;
}

void KSControlModule::recordNoteStart (int note, int64_t time) noexcept
{
    // With the defaults, note 40 is entry 0 and 88 is entry 48; 89 is ignored. trackedNotes must
    // not exceed maxTrackedNotes.
    const int i = note - lowestNote;
    if (i < 0 || i >= trackedNotes)
        return;
    noteStartTimes[(size_t) i] = { time, true };
}

double KSControlModule::secondsSinceNoteStart (int note, int64_t now, double sampleRate) const noexcept
{
    const int i = note - lowestNote;
    if (i < 0 || i >= trackedNotes || ! noteStartTimes[(size_t) i].valid || ! (sampleRate > 0.0))
        return -1.0;
    return (double) (now - noteStartTimes[(size_t) i].time) / sampleRate;
}
