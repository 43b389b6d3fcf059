/*
 * Turns a strum key into a timed sweep over the strings of the current chord. strumKey picks the
 * action and the duration, strum fills the strike list, its window and the gaps, and the strummer
 * then adds itself to the engine as a clock whose onTrigger plays one string at a time. strum must
 * finish before the clock is added, because onTrigger reads what it leaves behind. The chord is
 * copied out under a spin lock, so a chord change does not alter a strum already prepared.
 */
#include "engine/KSStrummer.h"

#include <new>

#include "engine/KSChord.h"
#include "engine/KSInstrument.h"
#include "engine/KSRandom.h"

#include <algorithm>

namespace ks_strummer
{
    // Sample groups of the stroke noises: two downstroke and two upstroke samples.
    constexpr int downNoiseGroups[2] = { 75, 76 };
    constexpr int upNoiseGroups[2] = { 78, 79 };
    constexpr int silentStrokeKey = 92;
    constexpr int firstStrokeNoiseKey = 93;
    constexpr int noiseStrumLimitMs = 300;
    // Used when the owner has not handed its time base over yet.
    const std::atomic<double> fallbackMsPerSample { 1000.0 / 44100.0 };

    // Direction, mute flag and editor message of the strum keys.
    struct StrumKeyAction
    {
        enum Kind { strum, strokeNoise, silentStroke } kind;
        int direction;
        bool mute;
        int message;
    };

    // Indexed by strum key. Rows 5 to 7 repeat rows 0 to 2 with mute set. The last number is what
    // strumKey returns, except for the stroke noise, which chooses 2 or 3 itself.
    constexpr StrumKeyAction strumKeyActions[8] = {
        { StrumKeyAction::strum, 0, false, 2 },       { StrumKeyAction::strum, 1, false, 2 },
        { StrumKeyAction::strum, 2, false, 3 },       { StrumKeyAction::strokeNoise, 0, false, 2 },
        { StrumKeyAction::silentStroke, 0, false, 2 }, { StrumKeyAction::strum, 0, true, 2 },
        { StrumKeyAction::strum, 1, true, 2 },        { StrumKeyAction::strum, 2, true, 3 },
    };
}

KSStrummer::KSStrummer (KSInstrument& e) : engine (e) {}

int KSStrummer::randomInRange (int m) noexcept
{
    if (m <= 0)
        return 0;
    // The span covers both signs and zero: m = 10 gives 21 values, 0 to 20, shifted to -10 to 10.
    const uint32_t span = 2u * (uint32_t) m + 1u;
    return (int) (KSRandom::next() % span) - m;
}

int KSStrummer::strumKey (int index, int keyVelocity, const KeySettings& settings, int32_t& strokeNoiseCounter)
{
    if (index < 0 || index >= 8)
        return -1;

    // The random offset is added before the factor of five, so it grows too: with timePerInterval,
    // 20 ms and an offset of 3 become 115 ms.
    int timeMs = settings.strumTimeMs + randomInRange (settings.humanizeMs);
    if (settings.timePerInterval)
        timeMs *= 5;

    const auto& action = ks_strummer::strumKeyActions[index];
    switch (action.kind)
    {
        case ks_strummer::StrumKeyAction::strokeNoise:
        {
            KSVoiceCommand fade;
            fade.type = KSVoiceCommand::fadeOutAll;
            engine.dispatchCommand (fade);

            // Brings the counter into 0 to 3 even when it is negative: -1 gives 3, so key 96
            // sounds, the counter goes to 0 and 3 is returned.
            const int k = ((strokeNoiseCounter % 4) + 4) % 4;
            strokeNoiseCounter = (k + 1) % 4;
            engine.handleEvent (KSEngineEvent::keyNow (true, ks_strummer::firstStrokeNoiseKey + k, keyVelocity));
            return k % 2 == 0 ? 2 : 3;
        }
        case ks_strummer::StrumKeyAction::silentStroke:
            engine.handleEvent (KSEngineEvent::keyNow (true, ks_strummer::silentStrokeKey, keyVelocity));
            return action.message;
        case ks_strummer::StrumKeyAction::strum:
            break;
    }

    strum (action.direction, action.mute, keyVelocity, timeMs < ks_strummer::noiseStrumLimitMs, true);
    const std::atomic<double>* timeBase = settings.msPerSample != nullptr ? settings.msPerSample : &ks_strummer::fallbackMsPerSample;
    // The random offset can push a short time to zero or below, so the period is held at 1 ms or
    // more.
    engine.addClock (this, 1.0, (double) std::max (timeMs, 1), timeBase, 0.0, true, false);
    return action.message;
}

void KSStrummer::strum (int direction, bool mute, int strumVelocity, bool playNoise, bool partial)
{
    // 1. Fresh lists.
    gaps.fill (0.0);
    velocity = strumVelocity;
    muted = mute ? 1 : 0;

    // 2. The chord's sounding strings in stroke order.
    int n = 0;
    KSChord current;
    if (copyCurrentChord (current))
    {
        const KSChord* chord = &current;
        for (int i = 0; i < KSChord::numStrings; ++i)
        {
            const int string = direction == up ? KSChord::numStrings - 1 - i : i;
            const int fret = chord->frets[string];
            if (fret < 0)
                continue;
            KSVoiceCommand strike;
            strike.type = KSVoiceCommand::start;
            strike.group = -1;
            strike.string = string;
            strike.fret = fret;
            strikes[(size_t) n++] = strike;
        }
    }
    firstIndex = 0;
    endIndex = n;

    // 3. Softer strums touch fewer strings.
    if (partial)
    {
        const int v = strumVelocity;
        if (direction == down)
        {
            if (v < 64)
                endIndex = std::min (n, 3);
            else if (v < 96)
                endIndex = std::min (n, 4);
        }
        else if (direction == downAlternative)
        {
            // This stroke leans towards the end of the list. With six strings, velocity 96 and up
            // takes indices 2 to 5, 64 to 95 takes 1 to 4, and softer takes 2 to 4.
            if (v >= 96)
            {
                if (n > 4)
                    firstIndex = n - 4;
            }
            else if (v >= 64)
            {
                if (n == 6)
                    firstIndex = 1;
                if (n > 2)
                    endIndex = n - 1;
            }
            else
            {
                if (n > 4)
                    firstIndex = n - 4;
                if (n > 2)
                    endIndex = n - 1;
            }
        }
        else
        {
            // The softest upstroke also skips the first string in the list: of six, indices 1 to 3
            // sound.
            if (v < 32)
            {
                if (n > 2)
                    firstIndex = 1;
                endIndex = std::min (n, 4);
            }
            else if (v < 64)
                endIndex = std::min (n, 3);
            else if (v < 96)
                endIndex = std::min (n, 4);
        }
        endIndex = std::max (endIndex, firstIndex);
    }

    // 4. Stroke noises alternate in fours.
    int noiseGroup = 0;
    if (direction == up)
    {
        // Counts 0 to 3 choose the first group and 4 to 7 the second. The counter moves on even
        // when playNoise is false.
        noiseGroup = ks_strummer::upNoiseGroups[upNoiseCounter <= 3 ? 0 : 1];
        upNoiseCounter = (upNoiseCounter + 1) % 8;
    }
    else
    {
        noiseGroup = ks_strummer::downNoiseGroups[downNoiseCounter < 4 ? 0 : 1];
        downNoiseCounter = (downNoiseCounter + 1) % 8;
    }

    // 5.
    currentIndex = firstIndex;

    // 6. Nothing to strike, or a muted stroke: the ringing strings stop.
    if (endIndex == firstIndex || mute)
    {
        // A muted stroke still strikes its strings afterwards, through onTrigger; the fade is for
        // what rang before.
        KSVoiceCommand fade;
        fade.type = KSVoiceCommand::fadeOutAll;
        engine.dispatchCommand (fade);
    }

    // 7.
    if (playNoise)
    {
        KSVoiceCommand noise;
        noise.type = KSVoiceCommand::start;
        noise.group = noiseGroup;
        noise.note = 0;
        noise.velocity = strumVelocity;
        noise.skipPostProcessing = 1;
        engine.dispatchCommand (noise);
    }

    // 8. Spread the single intervals but keep the whole strum (d - 1)/d of the period.
    const int d = endIndex - firstIndex;
    // Gaps are fractions of the clock period. With four strikes f is 0.25 and g starts at 0.75;
    // random changes of +20 and -20 percent give 0.3 and 0.2, and the last gap takes the remaining
    // 0.25, so the total holds.
    if (d >= 2)
    {
        const double f = 1.0 / d;
        double g = (d - 1) * f;
        const int spread = timeSpread.load (std::memory_order_relaxed);
        for (int k = 0; k < d - 2; ++k)
        {
            const double o = f * (1.0 + randomInRange (spread) / 100.0);
            double gap;
            if (g > o)
            {
                gap = o;
                g -= o;
            }
            else
            {
                gap = g;
                g = 0.0;
            }
            gaps[(size_t) (firstIndex + k)] = gap;
        }
        gaps[(size_t) (firstIndex + d - 2)] = g;
    }
}

bool KSStrummer::onTrigger()
{
    // strumKey adds the clock even when there is no string to strike; the empty window ends it
    // here.
    if (currentIndex < firstIndex || currentIndex >= endIndex)
        return true;

    KSVoiceCommand command = strikes[(size_t) currentIndex];
    // Muted strikes swap the group of -1 for one per string: string 0 gives 30, string 5 gives 25.
    if (muted != 0)
        command.group = 30 - command.string;

    // The result stays within 1 to 127: 120 plus 10 gives 127, and 3 minus 5 gives 1.
    const int v = std::min (velocity + randomInRange (velocitySpread.load (std::memory_order_relaxed)), 127);
    command.velocity = v <= 0 ? 1 : v;
    command.strumFlag1 = 1;
    command.strumFlag2 = 1;
    engine.dispatchCommand (command);

    const int played = currentIndex++;
    if (currentIndex >= endIndex)
        return true;

    // Moves the next strike by the gap strum stored for this one; the last string needs none and
    // has already returned.
    offset += gaps[(size_t) played];
    return false;
}

void KSStrummer::setCurrentChord (const KSChord* chord) noexcept
{
    const juce::SpinLock::ScopedLockType sl (chordLock);
    // Null only clears the flag. A chord is copied, so the caller's object need not outlive the
    // call.
    hasChord = chord != nullptr;
    if (chord != nullptr)
    {
        // Copy construction keeps the voicing row and pitch classes too.
        currentChord.~KSChord();
        new (&currentChord) KSChord (*chord);
    }
}

bool KSStrummer::copyCurrentChord (KSChord& out) const noexcept
{
    const juce::SpinLock::ScopedLockType sl (chordLock);
    if (! hasChord)
        return false;
    // The target must already be a constructed KSChord, since it is destroyed and rebuilt in
    // place; without a current chord it is left untouched.
    out.~KSChord();
    new (&out) KSChord (currentChord);
    return true;
}
