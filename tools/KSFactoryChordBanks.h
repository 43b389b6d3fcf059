#pragma once

#include <juce_core/juce_core.h>

// The factory chord banks: common progressions (I-V-vi-IV, the twelve-bar
// blues, ii-V-I, a minor key's, power chords, open chords, barre chords, a
// capo-friendly set and extended soul chords), 24 chords each under the
// names the chord tables know, each written by the chord-bank writer into the
// folder and given a rating.
//
// The folder is filled only when it does not exist yet, so a user's banks
// are never replaced. Message thread (or any thread but the audio thread).
namespace KSFactoryChordBanks
{
    // The number of banks written; 0 when the folder was already there.
    int install (const juce::File& folder);
}
