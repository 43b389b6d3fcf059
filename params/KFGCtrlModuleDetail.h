/*
 * Supplies the small building blocks that the module's note, noise and strum code call, all of
 * them without state of their own. A caller builds key events with keyEvent and passes them to the
 * engine, so that generated keys take the same way as played ones. Gains come from a constant
 * curve table put through curveGain, which works in dB and hands back a linear factor. The group
 * and key look-ups turn an articulation or a key into an array index.
 */
#pragma once

// What the control module's files share: the MIDI status bytes, the player
// key events it sends itself, the start-gain curves over the time since the
// previous note, and small table look-ups.

#include "engine/KSControlModule.h"
#include "engine/KSCtrlTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ksCtrlModule
{
    constexpr uint8_t noteOnStatus = 0x90;
    constexpr uint8_t noteOffStatus = 0x80;
    constexpr uint8_t controllerStatus = 0xB0;
    constexpr uint8_t pressureStatus = 0xD0;
    constexpr uint8_t pitchBendStatus = 0xE0;

    // Note and velocity are clamped to 0..127 and the channel is cut to its low four bits, so
    // out-of-range arguments still give a valid message.
    inline KSEngineEvent keyEvent (bool on, int note, int velocity, int channel)
    {
        KSEngineEvent e;
        e.length = 3;
        e.status = on ? noteOnStatus : noteOffStatus;
        e.channel = (uint8_t) (channel & 0x0F);
        e.data1 = (uint8_t) std::clamp (note, 0, 127);
        e.data2 = (uint8_t) std::clamp (velocity, 0, 127);
        e.sampleOffset = -1;
        e.valid = 1;
        e.stamp = -1;
        e.source = KSEngineEvent::fromPlayer;
        return e;
    }

    // Piecewise-linear gain curve in dB over seconds since the previous note.
    struct CurvePoint
    {
        // A curve's points must stand in rising order of seconds, because curveGain stops at the
        // first point later than the given time.
        double seconds, db;
    };

    template <size_t N>
    float curveGain (const CurvePoint (&points)[N], double seconds)
    {
        // Starts from the last point's level, which stays in force when no point is later than
        // seconds; times before the first point take the first level, so nothing is extrapolated.
        // With slideOutCurve, 0.75 s lies halfway between 0 and -3 dB, giving -1.5 dB, a factor of
        // about 0.84.
        double db = points[N - 1].db;
        if (seconds < points[0].seconds)
            db = points[0].db;
        else
            for (size_t i = 1; i < N; ++i)
                if (seconds < points[i].seconds)
                {
                    const auto& a = points[i - 1];
                    const auto& b = points[i];
                    db = a.db + (b.db - a.db) * (seconds - a.seconds) / (b.seconds - a.seconds);
                    break;
                }
        return (float) std::pow (10.0, db / 20.0);
    }

    inline constexpr CurvePoint slideOutCurve[] = { { 0.25, 3.0 }, { 0.5, 0.0 }, { 1.0, -3.0 }, { 1.5, -6.0 }, { 2.0, -9.0 } };
    inline constexpr CurvePoint legatoSlideCurve[] = { { 0.25, 1.5 }, { 0.5, 0.0 }, { 1.0, -1.5 }, { 1.5, -3.0 }, { 2.0, -6.0 } };
    inline constexpr CurvePoint hammerCurve[] = { { 0.25, 1.5 }, { 0.5, 0.0 }, { 1.0, -3.0 }, { 1.5, -6.0 }, { 2.0, -9.0 } };

    inline int indexIn (const int* table, int size, int key)
    {
        for (int i = 0; i < size; ++i)
            if (table[i] == key)
                return i;
        return -1;
    }

    // Cycle-plus group range of a group.
    inline int cycleRange (int g)
    {
        using namespace KSCtrl;
        // The result is the first index into cycleCounters, so each value must stay distinct and
        // within that array; groups without a range of their own share 0.
        if (inBase (g, palmMuteBase)) return 1;
        if (inBase (g, popBase)) return 2;
        if (inBase (g, artificialHarmonicBase)) return 3;
        if (inBase (g, slideInBase)) return 4;
        if (inBase (g, hammerOnBase)) return 5;
        if (inBase (g, pullOffBase)) return 6;
        if (inBase (g, legatoSlideUpBase)) return 7;
        if (inBase (g, legatoSlideDownBase)) return 8;
        if (inBase (g, slideGuitarBase)) return 9;
        return 0;
    }
}
