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
        targetFret = -1;
        return true;
    }

    currentFret += upwards ? 1 : -1;
    if (stepTime > 19)
        stepTime -= 4;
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

//==============================================================================
EnvelopeDetectorV1::EnvelopeDetectorV1 (double rate) : sampleRate (rate)
{
    recompute();
}

double EnvelopeDetectorV1::recompute()
{
    const double denominator = timeMs * sampleRate;
    if (! (denominator > 0.0))
    {
        // No time: follow the input at once.
        coefficient = 1.0;
        return 0.0;
    }
    const double feedback = std::exp (-2200.0 / denominator);
    coefficient = 1.0 - feedback;
    return feedback;
}

double EnvelopeDetectorV1::setTime (double milliseconds)
{
    timeMs = milliseconds;
    return recompute();
}

double EnvelopeDetectorV1::setTimeInSamples (double samples)
{
    if (! (samples > 0.0) || ! (sampleRate > 0.0))
    {
        timeMs = 0.0;
        coefficient = 1.0;
        return 0.0;
    }
    timeMs = samples * 1000.0 / sampleRate;
    const double feedback = std::exp (-2.2 / samples);
    coefficient = 1.0 - feedback;
    return feedback;
}

double EnvelopeDetectorV1::setSampleRate (double rate)
{
    sampleRate = rate;
    return recompute();
}

AttRelEnvelopeV1::AttRelEnvelopeV1 (double rate) : attack (rate), release (rate) {}

void AttRelEnvelopeV1::setSampleRate (double rate)
{
    attack.setSampleRate (rate);
    release.setSampleRate (rate);
}
