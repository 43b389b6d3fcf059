#include "fx/KSFxModuleV1.h"

#include "engine/KSInstrument.h"

KSFxModuleV1::KSFxModuleV1 (KSInstrument& e, KFGParameterList& p) : engine (e), parameters (p)
{
    engine.fxModule = this;
}

KSFxModuleV1::~KSFxModuleV1()
{
    if (engine.fxModule == this)
        engine.fxModule = nullptr;
}

void KSFxModuleV1::process (float* const*, int, int) {}

void KSFxModuleV1::setDelayTempo (double, int) {}
