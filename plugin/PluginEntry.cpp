#include "core/Zuno3AudioProcessor.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

// Every plug-in format's wrapper reaches the processor through this factory;
// the wrapper has set the wrapper type before calling it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
    return new Zuno3AudioProcessor();
}
