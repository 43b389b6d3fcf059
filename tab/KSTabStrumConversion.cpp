/*
 * Rewrites a strum pattern from the measure under the player's cursor, on a grid of sixteenth
 * steps (240 ticks). It walks voice 0 of the beats with a running tick position and gives each
 * beat a span of steps, then picks lanes for a rest, a dead hit, a strum or single strings. The
 * old steps are cleared first, so without a track or measure the pattern ends up empty.
 */
#include "base/ArticulationTables.h"
#include "engine/KSStrumSeqPattern.h"
#include "tab/KSTabPlayer.h"

namespace ks_tab_strum
{
    constexpr int stepTicks = 240;
    constexpr int measureLimit = 3840; // 16 steps
    constexpr int restVelocity = 30;
    // Indices into the strum lane keys.
    constexpr int palmMutedUpIndex = 0;
    constexpr int palmMutedDownIndex = 2;
    constexpr int restIndex = 3;
    constexpr int deadIndex = 4;
    constexpr int upIndex = 5;
    constexpr int downIndex = 7;
    constexpr int firstStringIndex = 7; // + string 1..6
    constexpr int downStroke = 2;
    // A pattern never holds more steps than this; beats beyond it are dropped.
    constexpr size_t maxSteps = 256;

    int laneKey (int index) noexcept { return StrumLaneKeys[index]; }
}

void KSTabPlayer::convertMeasureToStrum (KSStrumSeqPattern& pattern)
{
    namespace S = ks_tab_strum;
    pattern.steps.clear();
    const auto add = [&pattern] (int note, int velocity, int begin, int end)
    {
        if (pattern.steps.size() < S::maxSteps)
            pattern.steps.push_back ({ note, velocity, begin, end });
    };

    // The shown track and cursor: the message thread alone frees them.
    const auto* shown = getTrack();
    if (const auto* measure = shown != nullptr ? shown->measureAt (getCursor().measure) : nullptr)
    {
        int a = 0;
        for (size_t i = 0; i < measure->beats.size() && a < S::measureLimit; ++i)
        {
            const auto& beat = measure->beats[i];
            const int length = beat.ticks();
            // The last beat is cut at the step limit, so no span reaches past step 15.
            const int b = juce::jmin (a + length, S::measureLimit);
            if (beat.hasTiedNote != 0 || length < S::stepTicks || beat.voices.empty())
            {
                // Skipped beats still move the position on, so later ones keep their place in the
                // measure.
                a = b;
                continue;
            }

            // Both ends are inclusive: a quarter starting at tick 960 covers steps 4 to 7. As
            // beats shorter than one step were skipped above, end never falls below begin.
            const int begin = a / S::stepTicks, end = b / S::stepTicks - 1;
            const auto& notes = beat.notes();
            if (notes.empty())
            {
                // A rest that opens the measure writes no step; its time still passes.
                if (i > 0)
                    add (S::laneKey (S::restIndex), S::restVelocity, begin, end);
                a = b;
                continue;
            }

            int sum = 0, dead = 0;
            for (const auto& n : notes)
            {
                sum += n.velocity;
                dead += n.effect.isDeadNote ? 1 : 0;
            }
            // Safe from division by zero only because beats without notes have left the loop body
            // above.
            const int average = sum / (int) notes.size();

            // Tested before the stroke, so a fully dead beat ignores its direction. One dead note
            // among three does not count here, though its velocity is in the average.
            if (dead == (int) notes.size())
                add (S::laneKey (S::deadIndex), average, begin, end);
            else if (beat.effect.strokeDirection != 0)
            {
                const bool down = beat.effect.strokeDirection == S::downStroke;
                const int index = beat.hasPalmMute ? (down ? S::palmMutedDownIndex : S::palmMutedUpIndex)
                                                   : (down ? S::downIndex : S::upIndex);
                add (S::laneKey (index), average, begin, end);
            }
            else
            {
                // Without a stroke direction, each playable note gets its own step over the same
                // span, with its own velocity instead of the average.
                for (const auto& n : notes)
                    if (! n.effect.isDeadNote && validString (n.string))
                        add (S::laneKey (S::firstStringIndex + n.string), n.velocity, begin, end);
            }
            a = b;
        }
    }
    pattern.loaded = false;
}
