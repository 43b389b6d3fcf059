#pragma once

#include "engine/KSClock.h"

#include <cstdint>
#include <vector>

class KSInstrument;

// What a strum clock needs of a riff strum block: its tick span, its timed
// string strikes, the key switch that opens it and its stroke flags. The
// riffer fills one from its block (notes stored there as MIDI note - 38).
struct KSStrumBlockStrikes
{
    struct Strike
    {
        int32_t tick = 0;
        int32_t velocity = 0;
        int16_t stringSelector = 0;
        int16_t storedNote = 0; // MIDI note - 38
    };

    int32_t begin = 0;
    int32_t end = 0;
    std::vector<Strike> strikes;
    // The block's first MIDI message (a key switch); size 0 when there is none.
    uint8_t firstMessage[3] = { 0, 0, 0 };
    int32_t firstMessageSize = 0;
    bool upstroke = false;
    bool muted = false;
};

// Plays one recorded strum block for the riffer's preview and playback. Built
// on the message thread, then added to the engine with a time base of ticks;
// each trigger is one tick. onTrigger and stop run on the audio thread (stop
// through KSInstrument::removeClock, which runs it there).
class KSStrumClock : public KSClock
{
public:
    static constexpr int noteOffset = 38;

    KSStrumClock (KSInstrument& engine, const KSStrumBlockStrikes& block, bool fadeOutAtEnd);

    bool onTrigger() override;
    int quietTicks (int limit) const override { return plainQuietTicks (limit); }
    // Also ends the control module's strum-hold state.
    void stop() override;

    struct Strike
    {
        int32_t time = 0; // ticks from the block start
        int32_t velocity = 0;
        int32_t stringSelector = 0;
        int32_t note = 0;
    };

    const std::vector<Strike>& getStrikes() const noexcept { return strikes; }
    int32_t getLength() const noexcept { return length; }

private:
    KSInstrument& engine;
    int32_t keySwitchNote = -1;
    uint8_t keySwitchVelocity = 0;
    uint8_t muted = 0;
    std::vector<Strike> strikes;
    int32_t length = 0;
    uint8_t firstTriggerDone = 0;
    uint8_t fadeOutAtEnd = 0;
    int32_t nextStrike = 0;
};
