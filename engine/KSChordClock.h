#pragma once

#include "engine/KSClock.h"

#include <array>
#include <cstddef>
#include <cstdint>

class KSChord;
class KSInstrument;

// Auditions a chord: its strings one after another, each sounding for one
// period, then a rest of eight periods before the voices fade out. Sustain
// is held while it plays. Built anywhere but the audio thread; onTrigger
// and stop run on the audio thread (stop through KSInstrument::removeClock).
class KSChordClock : public KSClock
{
public:
    static constexpr int restPeriods = 8;

    KSChordClock (KSInstrument& engine, const KSChord& chord, int ticksPerString, const int32_t* openStringNotes);

    bool onTrigger() override;
    // Also lets go of the sustain controller.
    void stop() override;

    struct StringNote
    {
        int32_t string = 0;
        int32_t note = 0;
    };

    int numStrings() const noexcept { return count; }
    const StringNote& stringAt (int i) const noexcept { return strings[(size_t) i]; }

private:
    KSInstrument& engine;
    int32_t period = 1;
    std::array<StringNote, 6> strings {};
    int32_t count = 0;
    uint8_t firstTriggerDone = 0;
    int32_t nextIndex = 0;
};
