#pragma once

#include <juce_core/juce_core.h>

// Anything that can hand its music out as a file for the editor's drag-out
// export buttons: the riffer, the strum-pattern sequencer and the tab player.
// Keep it the primary base of an implementing class. Message thread.
class KSFileExporter
{
public:
    virtual ~KSFileExporter() = default;
    // Writes the file (`kind` picks what an exporter offers, 0 = MIDI) and
    // answers its full path, or an empty text when nothing was written.
    virtual juce::String exportToFile (int kind) = 0;
};
