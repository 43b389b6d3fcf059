#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace plenova
{
    // The installed plug-ins the host may load: the format manager and the
    // listed files with their descriptions (same order). Message thread.
    class KSPluginManager
    {
    public:
        KSPluginManager() { formatManager.addFormat (new juce::VSTPluginFormat()); }

        // Starts a scan of the plug-in folders; the folder scan fills the
        // lists, until then whoever builds the host fills them.
        void rescanInBackground() {}

        juce::AudioPluginFormatManager formatManager;
        juce::StringArray pluginFiles;
        juce::Array<juce::PluginDescription> installedPlugins;
    };
}
