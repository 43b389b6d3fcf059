/*
 * Lets an instrument's own event handler receive a sequence's due events: the engine overload
 * wraps the instrument in a temporary adapter and forwards to the general overload, which does the
 * actual walking.
 */
#include "riffer/KSMidiMessageSequence.h"

#include "engine/KSInstrument.h"

namespace SequenceEngine
{
    // Hands each due event straight to the engine at its current sample.
    struct EngineTarget final : KSSequenceEventTarget
    {
        explicit EngineTarget (KSInstrument& e) : engine (e) {}
        int currentSampleOffset() const override { return engine.currentSample; }
        void deliver (const KSEngineEvent& event) override { engine.handleEvent (event); }
        KSInstrument& engine;
    };
}

void KSMidiMessageSequence::emitEventsUpTo (KSInstrument& engine, double tick, double runStartTick)
{
    SequenceEngine::EngineTarget target (engine);
    emitEventsUpTo (target, tick, runStartTick);
}
