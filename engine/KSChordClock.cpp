/*
 * Plays a chord string by string from clock triggers, counting them in triggerCount. The
 * constructor collects the sounding strings, onTrigger steps through them one period apart, and
 * stop lets go of the sustain that the first trigger pressed.
 */
#include "engine/KSChordClock.h"

#include "engine/KSChord.h"
#include "engine/KSControlModuleClocks.h"
#include "engine/KSInstrument.h"

#include <algorithm>

namespace ks_chord_clock
{
    constexpr int sustainController = 64;
    constexpr int sustainKey = 24;
    constexpr int velocity = 80;
}

KSChordClock::KSChordClock (KSInstrument& e, const KSChord& chord, int ticksPerString, const int32_t* openStringNotes)
    : engine (e), period (std::max (ticksPerString, 1))
{
    for (int s = 0; s < KSChord::numStrings; ++s)
    {
        // A negative fret is a muted string: it gets no entry, so it leaves no gap in the playing.
        const int fret = chord.frets[s];
        if (fret < 0)
            continue;
        const int open = openStringNotes != nullptr ? openStringNotes[s] : KSChord::openStringNotes[s];
        strings[(size_t) count++] = { s, open + fret };
    }
}

bool KSChordClock::onTrigger()
{
    using namespace ks_chord_clock;
    const auto t = (int64_t) triggerCount;

    if (firstTriggerDone == 0)
    {
        firstTriggerDone = 1;
        engine.handleEvent (KSEngineEvent::now (0xB0, sustainController, 100));
        ksPressKey (engine, sustainKey, velocity);
    }

    // Index count is a step of its own that only releases the last note. With six strings and a
    // period of 4, notes start at triggers 0 to 20, the last release falls at 24 and the fade at
    // 56.
    if (nextIndex <= count && t >= (int64_t) nextIndex * period)
    {
        if (nextIndex > 0)
            engine.handleEvent (KSEngineEvent::now (0x80, strings[(size_t) nextIndex - 1].note, velocity));
        if (nextIndex < count)
        {
            const auto& s = strings[(size_t) nextIndex];
            ksPressStringKey (engine, s.string);
            engine.handleEvent (KSEngineEvent::now (0x90, s.note, velocity));
        }
        ++nextIndex;
    }

    if (t >= (int64_t) (count + restPeriods) * period)
    {
        KSVoiceCommand fade;
        fade.type = KSVoiceCommand::fadeOutAll;
        engine.dispatchCommand (fade);
        return true;
    }

    triggerCount += 1.0;
    return false;
}

void KSChordClock::stop()
{
    // The exchange lets only the call that ends the active state release sustain.
    const bool wasActive = active.exchange (false, std::memory_order_relaxed);
    if (wasActive)
        engine.handleEvent (KSEngineEvent::now (0xB0, ks_chord_clock::sustainController, 0));
}
