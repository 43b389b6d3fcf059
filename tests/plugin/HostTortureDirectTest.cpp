// The host torture sequence on the processor itself, in this process, so the
// address sanitizer watches every thread of the plug-in while it runs.

#include "core/Zuno3AudioProcessor.h"
#include "tests/plugin/HostTorture.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

TEST (HostTortureDirect, SurvivesWhatHostsDo)
{
    // The framework looks the window manager's atoms up once, when it opens the display, so this
    // has to run before the initialiser on the next line.
    HostTorture::prepareDisplay();
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    const auto installed = installTinyInstrumentWithTool();
    ASSERT_TRUE (installed.isEmpty()) << installed;

    // No format wrapper stands between the test and the processor here, so the state block is
    // already the plug-in's own chunk and both functions pass it through unchanged.
    HostTorture::ChunkAccess chunks;
    chunks.get = [] (juce::AudioProcessor& p) {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };
    chunks.set = [] (juce::AudioProcessor& p, const juce::MemoryBlock& block) {
        p.setStateInformation (block.getData(), (int) block.getSize());
    };

    // As the plug-in entry does: the editor comes from the pages above the processor.
    Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
    // The factory makes a fresh processor on each call, because the sequence also exchanges states
    // with a second instance.
    HostTorture torture ([] { return std::make_unique<Zuno3AudioProcessor>(); }, chunks);
    HostTorture::Options options;
    // The framework's plug-in wrappers hold this lock around every block.
    options.lockCallback = true;
    // The seed keeps its default, so a failing order of operations is drawn again on the next run.
    options.operations = 300;
    // The cast throws if the processor is of another type; it holds because the factory above
    // makes only this one. The pool shows its voice count, then the active ones: "pool 16/3" is
    // three of sixteen sounding.
    options.describe = [] (juce::AudioProcessor& processor) {
        auto& p = dynamic_cast<Zuno3AudioProcessor&> (processor);
        return "busy " + std::to_string (p.isBusy()) + ", loading " + std::to_string (p.isThreadRunning()) + ", status "
            + p.getStatusText().toStdString() + ", voices "
            + std::to_string (Zuno3ProcessorAccess::engine (p).getMaxVoices()) + ", sub-instrument "
            + Zuno3ProcessorAccess::engine (p).name.toStdString() + ", offline " + std::to_string (p.isNonRealtime())
            + ", pool " + std::to_string (Zuno3ProcessorAccess::engine (p).voicePool.getVoiceCount()) + "/"
            + std::to_string (Zuno3ProcessorAccess::engine (p).voicePool.getActiveCount()) + ", articulation "
            + std::to_string (Zuno3ProcessorAccess::controlModule (p).getArticulation()) + ", strum "
            + std::to_string (Zuno3ProcessorAccess::parameterList (p).getParameterValue (18)) + ", play mode "
            + std::to_string (Zuno3ProcessorAccess::parameterList (p).getParameterValue (314)) + ", riff "
            + std::to_string (Zuno3ProcessorAccess::parameterList (p).getParameterValue (414)) + ", seq "
            + std::to_string (Zuno3ProcessorAccess::parameterList (p).getParameterValue (413)) + ", master "
            + std::to_string (Zuno3ProcessorAccess::parameterList (p).getParameterValue (2));
    };
    std::vector<std::string> failures = torture.run (options);
    // Set after the run because the summary tells what ran; it is attached to the expectation at
    // the end.
    SCOPED_TRACE (torture.summary());
    std::string text;
    for (const auto& f : failures)
        text += "\n  " + f;
    EXPECT_TRUE (failures.empty()) << text;
}
