#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace plenova
{
    // Describes a plug-in file from the file system and its ".fileinfo"
    // section, never loading or running it: path, modification time (0 when
    // unreadable), "VST", "Synth", instrument, version, the file name without
    // extension, and "Kelvane Sound" as manufacturer when the copyright text
    // contains it. A file named `freeProductKey` (the catalogue's free
    // product) passes the manufacturer test without a section. A file that
    // does not exist keeps an empty name and manufacturer. Any thread.
    void createPluginDescription (const juce::File& file, juce::PluginDescription& description,
                                  const juce::String& freeProductKey);
    // The same with the catalogue's free product.
    void createPluginDescription (const juce::File& file, juce::PluginDescription& description);
}
