#pragma once

#include "ui/kit/KSPresetLoadingWindow.h"
#include "ui/kit/PresetSaveDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FXClickButton;
class FXStateButton;
class KFGParameterList;
class KSSharedText;
class KSPluginExtAPI;
class KSPresetManager;
class PresetMenuButton;

// The thin strip of a preset kind: previous, the current name (which opens
// the browser), next and save. Dark on the pages, white in the sample
// editor. A bar whose kind has no manager (a sample set before its
// instrument is loaded) shows "Default" and its buttons do nothing.
// Message thread only.
class PresetComponentBase : public juce::Component, public juce::Button::Listener
{
public:
    PresetComponentBase (KFGParameterList* parameterList, int kind, const KSSharedText* instrumentName, bool whiteStyle);
    ~PresetComponentBase() override;

    void setLoadButtonTooltip (const juce::String& key);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getLoadButton() const { return *loadButton; }
    KSPresetManager* getManager() const noexcept { return manager; }

    std::unique_ptr<FXClickButton> prevButton, nextButton;
    std::unique_ptr<juce::TextButton> loadButton;
    std::unique_ptr<FXClickButton> saveButton;

protected:
    // The manager's current name, or the stand-in without a manager.
    juce::String currentName() const;

    bool whiteStyle;
    int kind;
    KFGParameterList* parameterList;
    KSPresetManager* manager;
    const KSSharedText* instrumentName;
};

// The bar of the amp page (kind 10) and the effect editors (1 to 4); built
// for kind 0 it behaves as the global bar.
class PresetComponent : public PresetComponentBase, public juce::ChangeListener
{
public:
    PresetComponent (KFGParameterList* parameterList, int kind, const KSSharedText* instrumentName, bool whiteStyle);
    ~PresetComponent() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void showSaveDialog();
    void showBrowser();
    void updatePresetName (bool modified);

    PresetSaveDialog* getSaveDialog() const noexcept { return saveDialog.get(); }
    KSPresetLoadingWindow* getLoadingWindow() const noexcept { return loadingWindow.get(); }

private:
    std::unique_ptr<PresetSaveDialog> saveDialog;
    std::unique_ptr<KSPresetLoadingWindow> loadingWindow;
};

// The editor-wide bar of global presets, with the riff play toggle and the
// name button that shows the riff's progress. The name carries "*" while
// the parameters differ from the preset. Message thread only.
class GlobalPresetComponent : public juce::Component, public juce::Button::Listener, public juce::ChangeListener
{
public:
    GlobalPresetComponent (KFGParameterList* parameterList, const KSSharedText* instrumentName, KSPluginExtAPI* processor);
    ~GlobalPresetComponent() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Ctrl+S: rewrites the current preset's file; opens the dialog when that file is gone.
    void saveCurrentPreset();
    // Ctrl+Shift+S and the save button.
    void showSaveDialog();
    void showBrowser();
    void updatePresetName (bool modified);

    GlobalPresetSaveDialog* getSaveDialog() const noexcept { return saveDialog.get(); }
    KSPresetLoadingWindow* getLoadingWindow() const noexcept { return loadingWindow.get(); }
    PresetMenuButton& getMenuButton() const { return *presetMenuButton; }

    std::unique_ptr<FXClickButton> prevButton, nextButton, saveButton;
    std::unique_ptr<FXStateButton> riffPlayButton;

private:
    std::unique_ptr<GlobalPresetSaveDialog> saveDialog;
    std::unique_ptr<KSPresetLoadingWindow> loadingWindow;
    std::unique_ptr<PresetMenuButton> presetMenuButton;
    KFGParameterList* parameterList;
    KSPresetManager* manager;
    const KSSharedText* instrumentName;
    KSPluginExtAPI* processor;
};

// Shared by the bars: a dialog or browser window shown on its own on the
// desktop, centred on the main display's user area, always on top unless
// the settings say otherwise.
namespace KSPresetWindows
{
    void showDialog (juce::Component& dialog, juce::Component& bar, bool alwaysOnTop);
    void showBrowser (KSPresetLoadingWindow& window, bool alwaysOnTop);
}
