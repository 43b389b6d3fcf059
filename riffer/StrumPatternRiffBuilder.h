#pragma once

#include "engine/KSChord.h"
#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffNote.h"
#include "riffer/KSRiffStrumBlock.h"

#include <memory>

class KSRifferBase;

// Turns the steps of a strum pattern, played with one chord, into riff
// elements: a string key becomes one note, a strum key a strum block over
// the strings its kind and velocity choose. The strummer page fills the
// context and walks its steps; elements come from the riffer's pools and are
// not yet in the riff. Message thread.
struct StrumPatternRiffBuilder
{
    KSRifferBase* riffer = nullptr;
    int strumTime = 0;               // ms
    bool strumTimePerString = false; // the time is per string gap, not per strum
    int noteVelocity = 100;          // velocity of single-string notes
    StepGrid stepGrid;
    KSChord chord;

    static constexpr int maxStrumTime = 1000;

    // One strum block, one note, or nothing.
    struct Element
    {
        std::shared_ptr<KSRiffStrumBlock> strum;
        std::shared_ptr<KSRiffToneNote> note;

        bool isEmpty() const noexcept { return strum == nullptr && note == nullptr; }
    };

    // Which of the n played strings a strum covers: the chosen count e from
    // one end and the f skipped at that end (kind 2 counts from the top).
    struct StringChoice
    {
        int counted = 0, skipped = 0;
    };
    static StringChoice chooseStrings (int strumKind, int velocity, int playedStrings) noexcept;

    // A note on a string 0..5 with the chord's fret (the voicing row's when the
    // chord leaves the string out); nothing when neither has a fret.
    Element buildStringNote (int string, int beginTick, int lengthSteps) const;

    // strumKind 0, 1 (from the low strings up) or 2 (from the high strings down).
    Element buildStrum (int strumKind, int lengthSteps, int velocity, bool accent, int beginTick) const;
};
