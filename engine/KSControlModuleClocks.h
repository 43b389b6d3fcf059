#pragma once

#include "engine/KSClock.h"
#include "base/KSVoiceCommand.h"

#include <cstdint>

class KSInstrument;

// Presses a key through the engine's own event handling: a note-on with the
// velocity, then a note-off with velocity 80 (internal source, "now").
// Audio thread.
void ksPressKey (KSInstrument& engine, int note, int velocity);

// Presses the string-force key of a string (key 31 + string, velocity
// 31 + string, note-off velocity 30): the next played note goes to that string.
void ksPressStringKey (KSInstrument& engine, int string);

// Delivers one postponed command when its clock fires, then ends. The
// command is post-processed unless it asks not to be, echoed and executed.
class KSCtrlMsgDelay : public KSClock
{
public:
    bool onTrigger() override;

    KSVoiceCommand command;
    KSInstrument* engine = nullptr;
};

// Plays the frets between two frets one after another, as a slide. Started
// on the engine with a 112 ms period in milliseconds; every step moves its
// trigger offset by the step time, which shrinks by 4 ms per step while it is
// above 19 ms, so slow slides speed up.
class KSSlideSmoother : public KSClock
{
public:
    static constexpr double period = 112.0;

    // Frets are relative to the capo, like every generated command.
    void setup (KSInstrument& engine, int fromFret, int toFret, int velocity, int speedVelocity, int string,
                int note);

    bool onTrigger() override;

    bool isIdle() const noexcept { return targetFret < 0; }

    int32_t currentFret = 0;
    int32_t targetFret = -1;
    int32_t velocity = 0;
    int32_t stepTime = 16;
    int32_t string = 0;
    uint8_t upwards = 0;
    int32_t startVelocity = 0;
    int32_t note = 0;
    KSInstrument* engine = nullptr;

private:
    bool firstStep = true;
};

// Flips one flag when it fires, then ends.
class KSStateToggle : public KSClock
{
public:
    bool onTrigger() override;

    uint8_t* flag = nullptr;
};
