#pragma once

#include "tab/KSTabSong.h"

// Layout positions of the tab viewer, filled while a song is read: x of each
// measure and beat in layout units, and each track's total width. Readers
// keep one KSTabTrackLayout per track across the whole song and place each
// measure once its header copy and beats are in place.

// Width of a beat of that many ticks.
int tabBeatWidth (int ticks) noexcept;
// Adds the beat's effect widths (bend, ghost note, trill) to width.
void tabBeatExtraWidth (const KSTabBeat& beat, int& width) noexcept;

class KSTabTrackLayout
{
public:
    // Positions measure `index` of the track and its first `voice0Beats`
    // beats (those read for voice 0; -1 = all). Beats that only voice 1
    // created keep x 0.
    void placeMeasure (KSTabTrack& track, int index, int voice0Beats = -1);
    // The track's total width after its last measure.
    void finish (KSTabTrack& track) const;

    int width = 8;
};

// The whole pass over a track whose every beat was read for voice 0.
void layoutTrack (KSTabTrack& track);

// The note a tied note on `string` continues: the last note on that string
// already stored in the track (measures, beats, voice 0 then 1, notes, all
// from the end). Marks it tieContinues and answers its fret; -1 with all
// outputs -1 when there is none.
int findTieSource (int string, KSTabTrack& track, int& outMeasure, int& outBeat, int& outNote);
