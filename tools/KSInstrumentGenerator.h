#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Synthesises the default instrument: the four sub-instruments and the
// common set as sample databases with compact sample files, plucked-string
// tones for every group code the articulation rules ask for. Deterministic.
namespace KSInstrumentGenerator
{
    // Per-kind durations and coverage; `tiny` is a quick version for tests.
    struct Options
    {
        bool tiny = false;
        // Sustain recordings loop; by default only in the full set, so the
        // tiny set's notes end on their own.
        std::optional<bool> loops;
    };

    // A (database, group, note) the instrument holds recordings for.
    struct Zone
    {
        juce::String database;
        int group = 0, note = 0;
    };

    // Every zone `generate` writes with these options, without synthesising.
    std::vector<Zone> zones (const Options& options);

    // Default folder of the generated instrument (empty without Documents).
    juce::File defaultFolder();

    // The database codes written, sub-instruments first, the common set last.
    juce::StringArray databaseCodes();

    // True when every database file of the instrument exists in `folder`.
    bool isComplete (const juce::File& folder);

    // Writes everything into `folder` (created when missing). Returns an
    // empty text on success, else what failed.
    juce::String generate (const juce::File& folder, const Options& options);

    // Peak level of each velocity layer's recordings (layer 0 = loudest).
    float layerPeak (int layer);

    // One plucked tone at a MIDI pitch, peak-normalised (used by the tests).
    std::vector<float> pluckedTone (double midiPitch, double seconds, int layer, int variant, int timbre);
}
