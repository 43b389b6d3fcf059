#pragma once

#include "riffer/KSMidiMessageSequence.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

class KSRiff;

// What one MIDI file export writes: the meta events, the events sorted by
// tick (time stamps are ticks; trackIndex 0..5 is the string whose channel a
// "Channel" export substitutes), whether tone notes exist, and the length.
struct MidiExportContent
{
    juce::MidiMessage tempoMessage;
    juce::MidiMessage timeSignatureMessage;
    std::vector<SequenceEvent> events;
    bool hasToneNotes = false;
    int lengthInTicks = 0;
};

// Standard MIDI files (format 1, one track, 480 ticks per quarter note) of
// generated riff events. Any thread but the audio thread.
namespace KSMidiFileWriter
{
    // The riffer's export modes ("riffExportMode").
    enum ExportMode : int { modeNone = 0, modeStringAssignment = 1, modeChannel = 2 };

    // FF 51 03 with the microseconds per quarter note of a riff playing `bpm`
    // quarter notes per minute, whatever its denominator: other programs and
    // the importer read the event as quarter-note tempo.
    juce::MidiMessage makeTempoEvent (float bpm);
    // FF 58 04 numerator, power of two of the denominator, 1, 96.
    juce::MidiMessage makeTimeSignatureEvent (int numerator, int denominator);

    // The events of a sequence (its applied lists) with the riff's tempo and
    // time signature; hasToneNotes from the document (see below). Takes the
    // sequence lock; not on the audio thread.
    MidiExportContent collectFromSequence (const KSMidiMessageSequence& sequence, float bpm, int numerator, int denominator,
                                           bool hasToneNotes);

    // Whether the document has notes that sound on the strings (string
    // tracks, or strum blocks that strum a chord). Message thread.
    bool hasToneNotes (const KSRiff& riff);
    // Nothing to export: no note, no strum block, no lane point. (A rebuilt
    // empty riff still generates the bend-centre and controller-1 resets, so
    // the generated lists cannot tell.) Message thread.
    bool isEmptyForExport (const KSRiff& riff);

    // Appends one "MTrk" chunk. With keepAllEvents off the six string-select
    // key switches (note-ons and note-offs of notes 31..36) are left out;
    // with remapChannels on, events of strings 0..5 go to channelForTrack's
    // answer (1..16). False when a write fails.
    bool writeTrackChunk (juce::OutputStream& out, const MidiExportContent& content, bool keepAllEvents, bool remapChannels,
                          const std::function<int (int)>& channelForTrack);

    // The whole file in memory.
    juce::MemoryBlock createMidiFileData (const MidiExportContent& content, bool keepAllEvents, bool remapChannels,
                                          const std::function<int (int)>& channelForTrack);

    // Writes the file through a temporary sibling and a rename; false (the
    // target untouched) when that fails.
    bool writeMidiFile (const juce::File& file, const MidiExportContent& content, bool keepAllEvents, bool remapChannels,
                        const std::function<int (int)>& channelForTrack);

    void writeVariableLengthQuantity (juce::OutputStream& out, uint32_t value);
}
