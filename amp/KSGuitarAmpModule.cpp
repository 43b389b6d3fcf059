#include "amp/KSGuitarAmpModule.h"

#include "engine/KSInstrument.h"

KSGuitarAmpModule::KSGuitarAmpModule (KSInstrument& e, KFGParameterList& p) : engine (e), parameters (p)
{
    engine.ampModule = this;
}

KSGuitarAmpModule::~KSGuitarAmpModule()
{
    if (engine.ampModule == this)
        engine.ampModule = nullptr;
}

void KSGuitarAmpModule::processStereo (int, AudioBlockPair*) {}
void KSGuitarAmpModule::processMono (int, float*) {}

void KSGuitarAmpModule::setSampleRate (float rate)
{
    sampleRate = rate;
}

void KSGuitarAmpModule::reset() {}

void KSGuitarAmpModule::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
}
