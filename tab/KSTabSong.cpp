/*
 * Turns note values into ticks, sums up each beat's notes and trims a finished song. Both length
 * methods of a duration start from the same dotted base; the tuplet ratio and the swing are
 * applied on top by their callers. Readers feed notes through applyNoteToBeat as they go, while
 * dropUnreachableContent runs once the tracks, strings and headers are all filled in.
 */
#include "tab/KSTabSong.h"

#include <algorithm>

namespace
{
    int baseTicks (const KSTabDuration& d) noexcept
    {
        // A quarter (4) gives 960 ticks, 1440 dotted and 1680 double dotted. If both flags are
        // set, the single dot wins.
        int base = d.value >= 1 ? KSTabTicks::perWhole / d.value : KSTabTicks::perQuarter;
        if (d.isDotted)
            base = base + base / 2;
        else if (d.isDoubleDotted)
            base = base + (3 * base) / 4;
        return base;
    }
}

int KSTabDuration::getTicks() const noexcept
{
    const int base = baseTicks (*this);
    if (enters < 1 || times < 1)
        return base;
    // Multiplied in 64 bits and divided last, so the product cannot overflow and rounding happens
    // once: a triplet eighth is 480 * 2 / 3 = 320.
    return (int) (((int64_t) base * times) / enters);
}

int KSTabDuration::nominalTicks() const noexcept
{
    return baseTicks (*this);
}

KSTabBeat::KSTabBeat() { voices[1].index = 1; }

double KSTabBeat::durationInQuarters() const noexcept
{
    const double factor = swing == 1 ? 1.5 : (swing == 2 ? 0.5 : 1.0);
    return (double) ticks() * factor / (double) KSTabTicks::perQuarter;
}

int measureTicks (const KSTabMeasureHeader& header) noexcept
{
    // 6/8 gives 6 * 480 = 2880 ticks.
    return header.timeSignature.numerator * header.timeSignature.denominator.getTicks();
}

void applyNoteToBeat (const KSTabNote& note, KSTabBeat& beat)
{
    const auto& e = note.effect;
    if (e.hasTremoloPicking)
    {
        beat.hasTremoloPicking = true;
        beat.tremoloPickingDuration = e.tremoloPickingDuration;
    }
    if (e.palmMute)
        beat.hasPalmMute = true;
    if (e.hasHarmonic)
    {
        beat.hasHarmonic = true;
        // With several harmonics in a beat, the last note applied decides the type; slides,
        // tremolo picking and dead note velocity work alike.
        beat.harmonicType = e.harmonicType;
    }
    if (e.staccato)
        beat.hasStaccato = true;
    if (note.isTied)
        beat.hasTiedNote = 1;
    if (e.vibrato)
        beat.hasVibrato = true;
    if (e.hasSlide)
    {
        beat.hasSlide = true;
        beat.slideType = e.slideType;
    }
    if (e.hammer)
        beat.hasHammer = true;
    if (e.hasBend)
        beat.hasBend = true;
    if (e.isGhostNote)
        beat.hasGhostNote = true;
    if (e.isDeadNote)
    {
        beat.hasDeadNote = true;
        beat.deadNoteVelocity = note.velocity;
    }
    if (e.hasTrill)
        beat.hasTrill = true;
    if (e.isAccented || e.isHeavyAccented)
        beat.hasAccent = true;
}

void KSTabSong::dropUnreachableContent()
{
    for (auto& track : tracks)
    {
        // Only shortens: a track with fewer measures than headers stays short, so readers of it
        // still need measureAt's null check.
        if (track.measures.size() > measureHeaders.size())
            track.measures.resize (measureHeaders.size());

        // A track without strings has a count of 0 and loses all its notes.
        const int stringCount = (int) track.strings.size();
        for (auto& measure : track.measures)
            for (auto& beat : measure.beats)
                for (auto& voice : beat.voices)
                    voice.notes.erase (std::remove_if (voice.notes.begin(), voice.notes.end(),
                                                       [stringCount] (const KSTabNote& n) {
                                                           return n.string < 1 || n.string > stringCount;
                                                       }),
                                       voice.notes.end());
    }
}
