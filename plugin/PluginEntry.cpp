#include "core/Zuno3AudioProcessor.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

// Every plug-in format's wrapper reaches the processor through this factory;
// the wrapper has set the wrapper type before calling it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
    return new Zuno3AudioProcessor();
}

// Hosts never call this. The hosted-binary tests slow the loading thread
// through it, as a busy machine does, to see renders and live blocks that
// start while the instrument loads.
extern "C" __attribute__ ((visibility ("default"))) void zunoSetLoaderStartDelay (int milliseconds)
{
    Zuno3AudioProcessor::loaderStartDelayMs = juce::jmax (0, milliseconds);
}
