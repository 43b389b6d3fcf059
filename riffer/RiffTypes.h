#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

// The editor's selection mark on a riff element. The editor sets it on the
// message thread without the document's locks while the generator thread
// copies the element under them, so it is a relaxed atomic that copies and
// reads like a bool.
class RiffSelectionFlag
{
public:
    RiffSelectionFlag (bool v = false) noexcept : value (v) {}
    RiffSelectionFlag (const RiffSelectionFlag& other) noexcept : value (other.get()) {}
    RiffSelectionFlag& operator= (const RiffSelectionFlag& other) noexcept { return *this = other.get(); }
    RiffSelectionFlag& operator= (bool v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const noexcept { return get(); }
    bool get() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> value;
};

// Small values shared by the riff document, its elements and its editors.
// Musical time is in ticks of 480 per quarter note.
namespace RiffLimits
{
    constexpr int ticksPerQuarter = 480;
    constexpr int ticksPerWhole = 1920;
    constexpr int maxMeasures = 256;
    constexpr int lowestPitch = 38;   // pitch row 0
    constexpr int highestPitch = 88;  // pitch row 50
    constexpr int numPitchRows = 51;
    constexpr int legatoTrack = 51;
    constexpr int fxTrack = 52;
    constexpr int firstStringTrack = 53;
    constexpr int numStrings = 6;
    constexpr int numTracks = 59;
    constexpr int numControllerLanes = 129;
    constexpr int velocityLaneId = -1;
    constexpr float minTempo = 1.0f;
    constexpr float maxTempo = 999.0f;
    constexpr int defaultQuantize = 4;
    constexpr int numQuantizeValues = 14;

    // Whether a MIDI pitch has a pitch row of its own.
    constexpr bool isPlaceablePitch (int pitch) noexcept { return pitch >= lowestPitch && pitch <= highestPitch; }

    // A note plays pop at full velocity and sustain below it: a riff stores
    // only the velocity, so the two articulations (0 and 1) follow it.
    constexpr int sustainOrPopFor (int velocity) noexcept { return velocity >= 127 ? 1 : 0; }

    // Velocity sent with a note-on: never 0, which receivers take as a note-off.
    constexpr int noteOnVelocity (int v) noexcept { return v < 1 ? 1 : (v > 127 ? 127 : v); }

    // Tempo a riff may hold; a value that is not a number becomes the default.
    inline float limitTempo (float bpm) noexcept
    {
        if (! (bpm == bpm))
            return 120.0f;
        return std::clamp (bpm, minTempo, maxTempo);
    }
}

// A tick span; (-1, -1) means none.
// Where an element goes among those that begin on the same tick: edits put it
// first; a file reader puts it last, so a saved riff reads back in its order.
enum class SameBegin
{
    first,
    last
};

struct RiffTickRange
{
    int32_t begin = -1;
    int32_t end = -1;

    static RiffTickRange none() noexcept { return {}; }
    static RiffTickRange make (int a, int b) noexcept { return { a, std::max (a, b) }; }

    bool isNone() const noexcept { return begin == end && begin < 0; }
    bool isEmpty() const noexcept { return end - begin <= 0; }
    int getLength() const noexcept { return end - begin; }

    void unite (int a, int b) noexcept;
    void unite (const RiffTickRange& other) noexcept { unite (other.begin, other.end); }
    RiffTickRange united (const RiffTickRange& other) const noexcept;

    // A copy whose end is at least its begin.
    RiffTickRange normalised() const noexcept { return { begin, std::max (begin, end) }; }
    void setLength (int length) noexcept { end = begin + length; }

    bool operator== (const RiffTickRange& o) const noexcept { return begin == o.begin && end == o.end; }
    bool operator!= (const RiffTickRange& o) const noexcept { return ! operator== (o); }
};

// Measure, beat, subdivision (zero-based, shown one-based) and tick remainder.
struct RiffPosition
{
    int parts[4] = { 0, 0, 0, 0 };

    int getShown (int part) const noexcept;
    void setShown (int part, int value) noexcept;
    int getStored (int part) const noexcept;
    void addToStored (int part, int delta) noexcept;
    juce::String toString() const;
};

// The scale the MIDI-generation pane works in: a row of the scale table on a root.
struct RiffScale
{
    static constexpr int noScale = 73;

    RiffScale();
    void apply();

    int scaleIndex = 1;
    int root = 0;
    int third = 0;
    uint8_t pitchClasses[12] = {};
};

// Ticks per beat for a denominator (integer division of a whole note).
inline int ticksPerBeatFor (int denominator) noexcept { return denominator > 0 ? RiffLimits::ticksPerWhole / denominator : RiffLimits::ticksPerQuarter; }

// numerator >= 1, denominator >= 2 and a power of two.
bool isValidTimeSignature (int numerator, int denominator) noexcept;

struct TimeSignature
{
    int numerator = 4;
    int denominator = 4;
};

// "7/8" -> (7, 8). Halves that are not numbers read as 0; without "/" both
// halves are the whole text.
TimeSignature parseTimeSignature (const juce::String& text);

struct QuantizeValue
{
    int ticks = 120;
    bool triplet = false;
};

// Grid ticks of a quantize index 0..13 ("1/1" .. "1/64Tri"); any other index
// answers the default "1/16".
QuantizeValue quantizeNameToTicks (int index);
