/*
 * Plays a recorded strum block back through the engine, one tick per trigger. The constructor
 * turns the block into strikes timed from its own start, and onTrigger walks that list with
 * nextStrike, which only moves forward, so a strike is sent once. The first trigger also raises
 * the strum-hold controller, and stop lowers it again.
 */
#include "engine/KSStrumClock.h"

#include "engine/KSControlModuleClocks.h"
#include "engine/KSInstrument.h"

#include <algorithm>

namespace ks_strum_clock
{
    // Controller 118 tells the control module a recorded strum is holding the strings.
    constexpr int strumHoldController = 118;
}

KSStrumClock::KSStrumClock (KSInstrument& e, const KSStrumBlockStrikes& block, bool fadeOut)
    : engine (e), fadeOutAtEnd (fadeOut ? 1 : 0)
{
    length = block.end - block.begin;

    strikes.reserve (block.strikes.size());
    for (const auto& s : block.strikes)
        strikes.push_back ({ s.tick - block.begin, s.velocity, s.stringSelector, s.storedNote + noteOffset });
    // onTrigger reads from the front and stops at the first strike not yet due, so list order
    // counts as well as time.
    if (block.upstroke)
        std::reverse (strikes.begin(), strikes.end());

    if (block.firstMessageSize >= 2)
    {
        keySwitchNote = block.firstMessage[1] & 0x7F;
        const uint8_t status = block.firstMessage[0];
        // Only a note-on or note-off has a velocity to reuse; other messages give 0.
        const bool noteMessage = status >= 0x80 && status <= 0x9F;
        keySwitchVelocity = noteMessage && block.firstMessageSize >= 3 ? (uint8_t) (block.firstMessage[2] & 0x7F) : 0;
    }
    muted = block.muted ? 1 : 0;
}

bool KSStrumClock::onTrigger()
{
    const auto t = (int32_t) triggerCount;

    if (firstTriggerDone == 0)
    {
        firstTriggerDone = 1;
        engine.handleEvent (KSEngineEvent::now (0xB0, ks_strum_clock::strumHoldController, muted != 0 ? 60 : 100));
        if (keySwitchNote >= 0)
        {
            engine.handleEvent (KSEngineEvent::now (0x90, keySwitchNote, keySwitchVelocity));
            engine.handleEvent (KSEngineEvent::now (0x80, keySwitchNote, 80));
        }
    }

    while (nextStrike < (int32_t) strikes.size() && strikes[(size_t) nextStrike].time <= t)
    {
        const auto& s = strikes[(size_t) nextStrike++];
        ksPressStringKey (engine, s.stringSelector);
        engine.handleEvent (KSEngineEvent::now (0x90, s.note, s.velocity));
    }

    // Checked after the strikes, so one placed exactly at the end still sounds: a length of 480
    // finishes on the trigger where t is 480.
    if (t >= length)
    {
        if (fadeOutAtEnd != 0)
        {
            KSVoiceCommand fade;
            fade.type = KSVoiceCommand::fadeOutAll;
            engine.dispatchCommand (fade);
        }
        return true;
    }

    triggerCount += 1.0;
    return false;
}

void KSStrumClock::stop()
{
    // The exchange makes a repeated stop send nothing.
    const bool wasActive = active.exchange (false, std::memory_order_relaxed);
    if (wasActive)
        engine.handleEvent (KSEngineEvent::now (0xB0, ks_strum_clock::strumHoldController, 0));
}
