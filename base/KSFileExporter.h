#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
    class MidiFile;
}

// Something the editor can drag out of the plug-in as a file (the riffer,
// the strum sequencer, the tab player). Keep it the primary base of an
// implementing class. Message thread.
class KSFileExporter
{
public:
    virtual ~KSFileExporter() = default;
    // Writes the file of the given kind and answers its full path, or an
    // empty text when there is nothing to write or the write failed. When
    // `file` is given, the MIDI content is also left in it.
    virtual juce::String exportToFile (int kind, juce::MidiFile* file = nullptr) = 0;
};
