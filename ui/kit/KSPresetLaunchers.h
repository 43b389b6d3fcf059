#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The two things the preset interface hands to the user and hears back from
// later: file choosers and message boxes. Every one of them goes through
// here, so tests can put in an answer of their own (chosen, cancelled, OK,
// Cancel) and decide when it arrives. Message thread only.
namespace KSPresetLaunchers
{
    struct ChooserRequest
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        int flags = 0;
    };
    // Receives the chosen files; empty when the chooser was cancelled.
    using ChooserDone = std::function<void (const juce::Array<juce::File>&)>;

    class ChooserLauncher
    {
    public:
        virtual ~ChooserLauncher() = default;
        // Starts a chooser; the caller keeps what it answers alive while the
        // chooser is open (deleting it closes the chooser without a result).
        virtual std::unique_ptr<juce::FileChooser> launch (const ChooserRequest& request, ChooserDone done) = 0;
    };

    // The framework's own chooser window (not a helper program), which looks
    // and behaves the same inside every host.
    std::unique_ptr<juce::FileChooser> launchChooser (const ChooserRequest& request, ChooserDone done);

    using BoxDone = std::function<void (int)>;
    // Shows an asynchronous box; `done` (when given) hears the result, 1 for
    // OK. The box closes (answering 0) when its associated component is deleted.
    void showBox (const juce::MessageBoxOptions& options, BoxDone done);

    // Test hooks: a launcher or a box answerer in place of the real ones; null restores them.
    void setChooserLauncher (ChooserLauncher* launcher);
    void setBoxAnswerer (std::function<void (const juce::MessageBoxOptions&, BoxDone)> answerer);
}
