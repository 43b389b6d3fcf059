#pragma once

#include "riffer/KSRiff.h"
#include "riffer/RifferNoteAllocators.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

// A riffer stand-in with a standard-tuned guitar, 4/4 at 120 bpm and a
// sixteenth-note grid; open notes may be retuned per test.
class TestRiffer : public KSRifferBase
{
public:
    std::array<int, 6> openNotes { 40, 45, 50, 55, 59, 64 };
    float tempo = 120.0f;
    int denominator = 4;
    int ticksPerMeasure = 1920;
    int gridTicks = 120;
    std::atomic<int> toneRequests { 0 };
    KSRiff riff;

    int getOpenStringNote (int s) const override { return (s >= 0 && s < 6) ? openNotes[(size_t) s] : 40; }

    bool isPlayable (int s, int fret, bool wideRange) const override
    {
        if ((unsigned) s > 5u)
            return false;
        if (wideRange)
            return fret >= 2 && fret <= 45;
        const int maxFret = s == 5 ? 88 - openNotes[5] : 22;
        if (s == 0)
            return fret >= 38 - openNotes[0] && fret <= maxFret;
        return (unsigned) fret <= (unsigned) maxFret;
    }

    float getTempo() const override { return tempo; }
    int getTimeSigDenominator() const override { return denominator; }
    int getTicksPerMeasure() const override { return ticksPerMeasure; }
    int getGridTicks() const override { return gridTicks; }
    KSRiff& getRiff() override { return riff; }
    void requestToneRegeneration() override { ++toneRequests; }

    ~TestRiffer() override { riff.clear(); }
};

// A tone note on a string at a fret, added to the riff.
inline std::shared_ptr<KSRiffToneNote> addToneNote (TestRiffer& r, int string, int fret, int begin, int end)
{
    auto n = r.makeToneNoteOnString (r, begin, 100, string, fret);
    n->end = end;
    n->rebuildMidi();
    r.riff.addNote (n);
    return n;
}
