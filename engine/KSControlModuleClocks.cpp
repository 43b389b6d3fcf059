/*
 * Key presses sent through the engine's event handling, and clocks that act when they trigger. The
 * delay and the toggle finish at their first trigger, while the slide retriggers itself, one fret
 * at a time, until it reaches its target.
 */
#include "engine/KSControlModuleClocks.h"

#include "engine/KSInstrument.h"

#include <algorithm>
#include <cmath>

void ksPressKey (KSInstrument& engine, int note, int velocity)
{
    engine.handleEvent (KSEngineEvent::keyNow (true, note, velocity));
    engine.handleEvent (KSEngineEvent::keyNow (false, note, 80));
}

void ksPressStringKey (KSInstrument& engine, int string)
{
    engine.handleEvent (KSEngineEvent::keyNow (true, 31 + string, 31 + string));
    engine.handleEvent (KSEngineEvent::keyNow (false, 31 + string, 30));
}

//==============================================================================
bool KSCtrlMsgDelay::onTrigger()
{
    if (engine != nullptr)
        engine->dispatchCommand (command);
    return true;
}

//==============================================================================
void KSSlideSmoother::setup (KSInstrument& e, int fromFret, int toFret, int vel, int speedVelocity, int str, int n)
{
    engine = &e;
    currentFret = fromFret;
    targetFret = toFret;
    upwards = fromFret < toFret ? 1 : 0;
    velocity = startVelocity = vel;
    // Velocity 127 gives 16 ms, 100 gives 43 ms, and 31 or less gives the longest step, 112 ms.
    stepTime = 16 + (127 - std::max (speedVelocity, 31));
    string = str;
    note = n;
    firstStep = true;
}

bool KSSlideSmoother::onTrigger()
{
    if (engine == nullptr || targetFret < 0)
        return true;

    if (currentFret == targetFret)
        velocity = startVelocity;

    KSVoiceCommand on;
    on.type = KSVoiceCommand::start;
    on.string = string;
    on.fret = currentFret;
    on.velocity = velocity;
    on.fromSlide = 1;
    on.slideStepMs = (float) stepTime;
    engine->dispatchCommand (on);

    // The new fret has already started when the one before it is released. On a slide from 3 to 5,
    // the trigger for fret 4 releases fret 3; the first trigger has nothing to release.
    if (! firstStep)
    {
        KSVoiceCommand off;
        off.type = KSVoiceCommand::release;
        off.string = string;
        off.fret = upwards ? currentFret - 1 : currentFret + 1;
        off.velocity = velocity;
        off.fromSlide = 1;
        engine->dispatchCommand (off);
    }
    firstStep = false;

    if (currentFret == targetFret)
    {
        // Marks the slide idle, so a further trigger would end at once.
        targetFret = -1;
        return true;
    }

    currentFret += upwards ? 1 : -1;
    if (stepTime > 19)
        stepTime -= 4;
    // triggerCount stays put; the offset alone moves the next trigger. It counts in periods, so a
    // 56 ms step adds 0.5.
    offset += stepTime / period;
    return false;
}

//==============================================================================
bool KSStateToggle::onTrigger()
{
    if (flag != nullptr)
        *flag = *flag != 0 ? 0 : 1;
    return true;
}
