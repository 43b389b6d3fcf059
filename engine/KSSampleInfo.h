#pragma once

#include <juce_core/juce_core.h>

// Sample-info files: per-recording tune (cents) and gain overrides, keyed by
// database, group name, root note, velocity layer and cycle index. The disk
// manager reads and writes them (loadSampleInfos / saveSampleInfos).
namespace KSSampleInfo
{
    constexpr const char* rootTag = "Infos";
    // A file of every zone of the largest instrument is a few hundred kilobytes.
    constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    // Far beyond any useful retuning; keeps a damaged file from sending a voice's pitch to infinity.
    constexpr int maxTuneCents = 4800;

    // The database a file belongs to: its name's extension without the dot ("" when none).
    juce::String databaseOfPath (const juce::String& path);

    // One entry of a file, as read.
    struct Entry
    {
        int sampleId = 0;
        bool hasSampleId = false;
        juce::String databaseName, groupName;
        int rootNote = 0, velLayer = 0, cycleIndex = 0;
        int tune = 0;
        float gain = 1.0f;
    };

    // Whether an entry names its recording: database, group, and whole-number
    // root note, velocity layer and cycle. A file with any other entry is refused.
    bool isWellFormed (const juce::XmlElement& element);
    Entry readEntry (const juce::XmlElement& element);
}
