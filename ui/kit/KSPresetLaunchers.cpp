/*
 * Sends file choosers and message boxes either to the real interface or to a replacement held in
 * file-wide state. Each call looks for a replacement first, so one that has been set takes over
 * from then on until it is cleared.
 */
#include "ui/kit/KSPresetLaunchers.h"

#include "presets/KSPresetAlerts.h"

namespace
{
    KSPresetLaunchers::ChooserLauncher* chooserOverride = nullptr;
    std::function<void (const juce::MessageBoxOptions&, KSPresetLaunchers::BoxDone)>& boxOverride()
    {
        // Built on first use, so it is ready even for a call made during static initialisation.
        static std::function<void (const juce::MessageBoxOptions&, KSPresetLaunchers::BoxDone)> answerer;
        return answerer;
    }
}

std::unique_ptr<juce::FileChooser> KSPresetLaunchers::launchChooser (const ChooserRequest& request, ChooserDone done)
{
    if (chooserOverride != nullptr)
        return chooserOverride->launch (request, std::move (done));

    auto chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.pattern, false);
    chooser->launchAsync (request.flags, [done = std::move (done)] (const juce::FileChooser& fc) {
        if (done)
            done (fc.getResults());
    });
    return chooser;
}

void KSPresetLaunchers::showBox (const juce::MessageBoxOptions& options, BoxDone done)
{
    if (boxOverride())
    {
        boxOverride() (options, std::move (done));
        return;
    }
    // Closed with its owner: an answer never reaches a bar or dialog that has gone.
    KSPresetAlerts::showOwnedBox (options, std::move (done));
}

// The launcher is not owned: it must stay alive until another one or null is set.
void KSPresetLaunchers::setChooserLauncher (ChooserLauncher* launcher) { chooserOverride = launcher; }

void KSPresetLaunchers::setBoxAnswerer (std::function<void (const juce::MessageBoxOptions&, BoxDone)> answerer)
{
    boxOverride() = std::move (answerer);
}
