#pragma once

#include <juce_core/juce_core.h>

// The factory strum patterns: down and up strokes, mutes, silent strokes,
// accents and picked single strings in 2/4, 3/4, 4/4, 6/8 and the triplet
// meters (12/8 and 9/8 feels, swung rhythms), on every grid size the
// strummer offers, each written by the pattern writer into the folder and
// given a rating.
//
// The folder is filled only when it does not exist yet, so a user's patterns
// are never replaced. Message thread (or any thread but the audio thread).
namespace KSFactoryStrumPatterns
{
    // The number of patterns written; 0 when the folder was already there.
    int install (const juce::File& folder);
}
