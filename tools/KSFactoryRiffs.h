#pragma once

#include <juce_core/juce_core.h>

// The factory riff library: riffs across the genres and the riff model's
// range (strummed chords over a chord lane, an arpeggio, palm-muted rhythm,
// a lead line with slides, hammer-ons, bends and vibrato, meters of 4/4, 3/4,
// 6/8 and 7/8, every articulation and noise, key switches), each written by
// the riff writer into the library folder.
//
// The folder is filled only when it does not exist yet, so a user's riffs
// are never replaced. Message thread (or any thread but the audio thread).
namespace KSFactoryRiffs
{
    // The number of riffs written; 0 when the folder was already there.
    int install (const juce::File& library);
}
