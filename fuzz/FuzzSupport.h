#pragma once

#include "riffer/KSRiff.h"
#include "riffer/RifferNoteAllocators.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

// What every harness shares: a private folder for the files a reader takes
// by path, and a way to report a broken round trip as a crash.
namespace FuzzSupport
{
    // This process's own folder, made on first use and removed at exit.
    const juce::File& folder();

    // Writes the bytes to `name` inside folder() and returns the file.
    juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size);

    // Stops the process with `what` when `condition` fails: the fuzzer keeps
    // the input that did it, as it does for a crash.
    void require (bool condition, const char* what);

    // Initialises the framework for the rest of the process, for harnesses
    // that keep a processor to the end (its threads need the framework).
    void keepFrameworkRunning();

    // The same for two documents that must be equivalent; prints both when not.
    void requireSame (const juce::XmlElement& first, const juce::XmlElement& second, const char* what);
}

// The riffer a riff document is read into: a standard-tuned guitar at 4/4,
// 120 bpm, on a sixteenth-note grid.
class FuzzRiffer : public KSRifferBase
{
public:
    std::array<int, 6> openNotes { 40, 45, 50, 55, 59, 64 };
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

    float getTempo() const override { return 120.0f; }
    int getTimeSigDenominator() const override { return 4; }
    int getTicksPerMeasure() const override { return 1920; }
    int getGridTicks() const override { return 120; }
    KSRiff& getRiff() override { return riff; }
    void requestToneRegeneration() override {}

    ~FuzzRiffer() override { riff.clear(); }
};
