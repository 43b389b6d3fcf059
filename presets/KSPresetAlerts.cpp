#include "presets/KSPresetAlerts.h"

namespace
{
    juce::MessageBoxOptions warning (const char* messageKey, juce::Component* owner)
    {
        return juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (TRANS ("Warning"))
            .withMessage (juce::translate (messageKey))
            .withButton (TRANS ("OK"))
            .withButton (TRANS ("Cancel"))
            .withAssociatedComponent (owner);
    }
}

juce::MessageBoxOptions KSPresetAlerts::showUnsavedPresetAlert (juce::Component* associatedComponent)
{
    return warning ("PresetUnsavedWarning", associatedComponent);
}

juce::MessageBoxOptions KSPresetAlerts::unsavedEditAlert (juce::Component* associatedComponent)
{
    return warning ("EditUnsavedWarning", associatedComponent);
}

std::function<void (int)> KSPresetAlerts::stepPresetContinuation (KSPresetManager& manager, bool next,
                                                                  std::function<void (const juce::String&)> setText)
{
    return [&manager, next, setText = std::move (setText)] (int answer) {
        if (answer != 1)
            return;
        const auto loaded = next ? manager.loadNextPreset() : manager.loadPreviousPreset();
        if (loaded && setText)
            setText (manager.getCurrentName());
    };
}

std::function<void (int)> KSPresetAlerts::loadSampleSetContinuation (std::function<void()> openChooser)
{
    return [openChooser = std::move (openChooser)] (int answer) {
        if (answer == 1 && openChooser)
            openChooser();
    };
}

std::function<void (int)> KSPresetAlerts::stepSampleSetContinuation (std::function<void()> markSamplesSaved,
                                                                     std::function<void()> step)
{
    return [markSamplesSaved = std::move (markSamplesSaved), step = std::move (step)] (int answer) {
        if (answer != 1)
            return;
        if (markSamplesSaved)
            markSamplesSaved();
        if (step)
            step();
    };
}

void KSPresetAlerts::askThenRun (bool needsQuestion, const juce::MessageBoxOptions& options,
                                 const KSPresetQuestion& ask, std::function<void (int)> continuation)
{
    if (! needsQuestion)
        continuation (1);
    else if (ask)
        ask (options, std::move (continuation));
    else
        juce::AlertWindow::showAsync (options, std::move (continuation));
}

void KSPresetAlerts::loadPresetChecked (KSPresetManager& manager, bool modified, const juce::String& path,
                                        std::function<void()> onLoaded, juce::Component* associatedComponent,
                                        const KSPresetQuestion& ask)
{
    askThenRun (modified, showUnsavedPresetAlert (associatedComponent), ask,
                [&manager, path, onLoaded = std::move (onLoaded)] (int answer) {
                    if (answer == 1 && manager.loadPreset (path) && onLoaded)
                        onLoaded();
                });
}

float KSPresetAlerts::progressFraction (int currentTick, int lengthInTicks)
{
    if (lengthInTicks <= 0 || currentTick <= 0)
        return 0.0f;
    return (float) currentTick / (float) lengthInTicks;
}
