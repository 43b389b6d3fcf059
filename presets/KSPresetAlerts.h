#pragma once

#include "presets/KSPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset bars' unsaved-changes questions and the steps that run on their
// answers (1 = OK). Every step does nothing on any other answer, nor once
// the manager it works on is gone. The bars
// show the question only while there is something to lose; otherwise they
// run the step at once with answer 1. Message thread.
namespace KSPresetAlerts
{
    // OK / Cancel, warning icon, "Warning" with "PresetUnsavedWarning" (translated).
    juce::MessageBoxOptions showUnsavedPresetAlert (juce::Component* associatedComponent);
    // The same with "EditUnsavedWarning", for the samples bar.
    juce::MessageBoxOptions unsavedEditAlert (juce::Component* associatedComponent);

    // Global bar and the kind-0 panel bar, next or previous: loads the
    // neighbour and, only when it loaded, shows the new current name.
    std::function<void (int)> stepPresetContinuation (KSPresetManager& manager, bool next,
                                                      std::function<void (const juce::String&)> setButtonText);
    // Samples bar, loading a set: opens the bar's file chooser.
    std::function<void (int)> loadSampleSetContinuation (std::function<void()> openChooser);
    // Samples bar, previous or next: marks the samples saved, then steps;
    // Cancel keeps the unsaved sample edits and the current set.
    std::function<void (int)> stepSampleSetContinuation (std::function<void()> markSamplesSaved,
                                                         std::function<void()> step);

    // The browser's load of a row: after the unsaved-changes question when
    // there are unsaved changes; onLoaded runs only when the file loaded.
    void loadPresetChecked (KSPresetManager& manager, bool modified, const juce::String& path,
                            std::function<void()> onLoaded, juce::Component* associatedComponent,
                            const KSPresetQuestion& ask = {});

    // Asks when `needsQuestion` holds (through `ask`, or a real box when it is
    // empty), else runs the continuation at once with answer 1.
    void askThenRun (bool needsQuestion, const juce::MessageBoxOptions& options, const KSPresetQuestion& ask,
                     std::function<void (int)> continuation);

    // Shows an asynchronous box built by its associated component's look
    // (the framework's default look without one) and hands the box's result
    // to `done`. The box goes, answering 0, when its associated component is
    // deleted: a closing editor takes its questions with it. The pointer lets
    // an owner that is no component close it too.
    juce::Component::SafePointer<juce::Component> showOwnedBox (const juce::MessageBoxOptions& options,
                                                                std::function<void (int)> done);
    // Closes a box of showOwnedBox (nothing when it is gone); its step hears 0.
    void dismissBox (juce::Component* box);

    // The riff progress the menu button draws: tick over length, 0 for a
    // riff without length (or before it starts).
    float progressFraction (int currentTick, int lengthInTicks);
}
