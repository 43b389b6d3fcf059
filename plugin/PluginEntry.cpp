#include "core/Zuno3AudioProcessor.h"

// Every plug-in format's wrapper reaches the processor through this factory;
// the wrapper has set the wrapper type before calling it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Zuno3AudioProcessor();
}
