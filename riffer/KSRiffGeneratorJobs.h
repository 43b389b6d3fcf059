#pragma once

#include "riffer/KSMidiMessageSequence.h"

#include <functional>
#include <vector>

class KSRiff;

// The generator thread's builds: turn the riff document into the event lists
// of the message sequence. Each reads the document under its locks and
// touches nothing else, so they can run (and be tested) without the thread.
namespace KSRiffGeneratorJobs
{
    // Tone notes with their key switches, strum notes, strum noises and mute
    // strokes; cc118 receives this build's controller-118 marks.
    NoteHolderList buildToneList (const KSRiff& riff, std::vector<SequenceEvent>& cc118);
    // The plain note pairs of the legato or FX track.
    NoteHolderList buildTrackList (const KSRiff& riff, int trackIndex);
    // Lane 0..128 (bend, controllers 0..127) or -1 (velocity lane, no events).
    std::vector<SequenceEvent> renderLane (const KSRiff& riff, int laneIndex);

    // FF 51 03: microseconds per beat of the denominator, kept within three bytes.
    juce::MidiMessage makeTempoEvent (float tempo, int denominator);
    // FF 58 04: numerator, power of two of the denominator, 1, 96.
    juce::MidiMessage makeTimeSignatureEvent (int numerator, int denominator);

    // A note pair whose note-off never comes before note-on + 1.
    void addNotePair (NoteHolderList& list, juce::MidiMessage on, juce::MidiMessage off, int trackIndex);
}
