#pragma once

#include "riffer/KSMidiMessageSequence.h"
#include "riffer/KSRiffNote.h"
#include "riffer/RiffTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KSRiff;

// The key switches a note needs ahead of it, as raw bytes.
struct RiffChaseKeys
{
    uint8_t articulationNote = 0, articulationVelocity = 0, articulationOffVelocity = 0;
    uint8_t legatoNote = 0;
    uint8_t stringStatus = 0, stringNote = 0, stringVelocity = 0;
};

// Everything a start in the middle of the riff needs from the document, as
// plain values. Built on the generator thread with every list; owned by the
// audio thread once handed over, so a start never reads the document.
struct RiffChaseSnapshot
{
    static constexpr int numNoteTracks = RiffLimits::numPitchRows + 2; // pitch rows, legato, FX

    struct Note
    {
        int32_t begin = 0;
        int32_t noteOnTick = 0;
        bool muted = false;
        bool isTone = false;
        RiffChaseKeys keys;
    };

    struct Strum
    {
        int32_t begin = 0;
        bool hasLeadingNote = false;
        RiffChaseKeys keys;
    };

    struct Point
    {
        int32_t tick = 0;
        float value = 0.0f;
        int32_t curveType = 0;
        float handleValue = 0.0f;
    };

    struct Lane
    {
        int32_t laneIndex = 0;
        bool isBend = false;
        int32_t controllerNumber = 0;
        int32_t firstPoint = 0, numPoints = 0;
    };

    // Notes of track k are notes[trackStart[k] .. trackStart[k + 1]), sorted by begin.
    std::vector<Note> notes;
    std::array<int32_t, numNoteTracks + 1> trackStart {};
    // Down and up strokes, sorted by begin.
    std::vector<Strum> strums;
    std::vector<Lane> lanes;
    std::vector<Point> points;

    // Generator thread: reads the document under its locks.
    static std::unique_ptr<RiffChaseSnapshot> build (const KSRiff& riff);
    static RiffChaseKeys keysOf (const ToneNoteMidi& midi);
};

// The chase lists of one start tick, in fixed storage.
struct RiffChaseLists
{
    static constexpr int maxNotes = 6;
    static constexpr int maxControllers = RiffLimits::numControllerLanes;

    int32_t tick = -1;
    std::array<SequenceEvent, maxNotes> notes {};
    int numNotes = 0;
    std::array<SequenceEvent, maxControllers> controllers {};
    int numControllers = 0;

    // Audio thread: fills the lists for a start at tick in a riff of
    // lengthInTicks. Allocates nothing.
    void prepare (const RiffChaseSnapshot& snapshot, int tick, int lengthInTicks) noexcept;

    // A lane's MIDI value at a tick; -1 when nothing is to be sent (on a point).
    static int laneValueAt (const RiffChaseSnapshot& snapshot, const RiffChaseSnapshot::Lane& lane, int tick) noexcept;
    static juce::MidiMessage laneMessage (const RiffChaseSnapshot::Lane& lane, int value) noexcept;
};
