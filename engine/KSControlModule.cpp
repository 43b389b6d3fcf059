#include "engine/KSControlModule.h"

#include "engine/KSInstrument.h"

#include <limits>

KSControlModule::KSControlModule (KSInstrument& e) : engine (e)
{
    engine.controlModule = this;
}

KSControlModule::~KSControlModule()
{
    if (engine.controlModule == this)
        engine.controlModule = nullptr;
}

void KSControlModule::translateEvent (const KSEngineEvent&, KSVoiceCommand& command)
{
    command.type = KSVoiceCommand::none;
}

KSEngineEvent KSControlModule::nextGeneratedEvent (const KSEngineEvent&, const KSVoiceCommand&)
{
    return {};
}

void KSControlModule::rebaseSampleClock (int n)
{
    if (n >= std::numeric_limits<int32_t>::max() - runningSampleCount)
        runningSampleCount = 0;
}
