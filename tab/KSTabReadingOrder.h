#pragma once

#include "tab/KSTabSong.h"

#include <vector>

// The order in which a musician reads the measures of a track. A repeat goes
// back to the nearest bar at or before its close that opens a repeat (or to
// the first bar). Pass k of a repeat plays the bars marked with ending k (a
// bar may carry several endings) and skips the bars of other endings; bars
// without an ending play on every pass. A repeat is taken as often as its
// closing bar says, and once more while an ending is still to come; it is
// left after its last ending.
//
// Pure functions of the track: the player walks them on the audio thread
// (nothing allocates there), the MIDI export collects them.
struct KSTabReadingOrder
{
    // Where the reading stands: a measure and the number of times the
    // current repeat has been taken so far (its pass is that number + 1).
    struct Place
    {
        int measure = 0;
        int repeatCount = 0;
    };

    // The place read after the end of `place.measure`. At the end of the
    // track the reading starts again at measure 0 and `wrapped` is set.
    static Place next (const KSTabTrack& track, Place place, bool& wrapped) noexcept;

    // The measures from the first one to the end of the track, as read; at
    // most `beatLimit` beats' worth, an empty bar counted as one beat (a file
    // may ask for a million repeats).
    static std::vector<int> wholeTrack (const KSTabTrack& track, int beatLimit);
};
