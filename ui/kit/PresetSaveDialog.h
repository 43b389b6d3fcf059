#pragma once

#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KFGParameterList;
class KSSharedText;
class KSPresetManager;
class FXClickButton;
class FXClickTextButton;
class FXImageButton;
class FXLabelWhite;
class KSSimpleComboBox;
class ReadonlyLabelAccessible;

// What the editor offers the global save: its riff page, once built, shows
// the riff name again (a global preset carries the riff).
class KSRiffNameRefresher
{
public:
    virtual ~KSRiffNameRefresher() = default;
    virtual void refreshRiffName() = 0;
};

// OK (1) / Cancel (0): "FileAlreadyExisted".
juce::MessageBoxOptions makeFileExistsWarning (juce::Component* associated);
// OK alone: "Failed2SavePreset".
juce::MessageBoxOptions makeSaveFailedWarning (juce::Component* associated);

// The common part of the save dialogs: name, folder, author and category
// fields filled from the manager's current preset, the name check, the target
// path, the overwrite question, the browse chooser and the failure box. The
// kinds write the file. A successful save hides the dialog and sends a change
// message; a failed one leaves it open with its fields. Message thread only.
class PresetSaveDialog : public WhiteComponent, public juce::Button::Listener, public juce::ChangeBroadcaster
{
public:
    PresetSaveDialog (juce::ChangeListener* listener, KFGParameterList* parameterList, int kind);
    ~PresetSaveDialog() override;

    // Writes the file; true only when written.
    virtual bool savePreset (const juce::String& path) = 0;

    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* button) override;

    // The reason a name is refused ("EmptyNameWarning", "InvalidNameWarning",
    // "ReservedNameWarning"), or empty: only what no file name may be.
    static juce::String checkName (const juce::String& name);
    // A message key as this kind words it (the riff window's say "riff").
    juce::String messageKey (const juce::String& key) const;
    // The file a name is saved to: folder + name + the kind's extension.
    juce::String composeTargetPath (const juce::String& name) const;
    juce::String getExtension() const;
    const juce::String& getFolder() const noexcept { return folder; }
    const juce::String& getTargetPath() const noexcept { return targetPath; }

    juce::String title;
    std::unique_ptr<ReadonlyLabelAccessible> pathLabel;
    std::unique_ptr<FXClickTextButton> browseButton;
    std::unique_ptr<FXClickTextButton> saveButton;
    std::unique_ptr<KSSimpleComboBox> categoryBox;
    std::unique_ptr<FXLabelWhite> authorLabel;
    std::unique_ptr<FXLabelWhite> nameLabel;
    std::unique_ptr<FXClickButton> closeButton;

protected:
    // The layout and captions both kinds share; `extraRow` adds the dist and type captions.
    void layoutCommon();
    void paintCommon (juce::Graphics& g);
    void runSave();
    // An OK box with the info icon and this message key.
    void showInfo (const char* messageKey);
    void setFolder (const juce::String& newFolder);

    KSPresetManager* manager;
    KFGParameterList* parameterList;
    int kind;
    juce::String fileFilter;
    juce::String folder;
    std::unique_ptr<FXImageButton> icon;
    juce::String targetPath;
    juce::TooltipWindow tooltipWindow { this };
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    void browse();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};

// Effect (kinds 1 to 4) and amp (kind 10) presets; 520 x 316. With no
// category chosen the preset is saved as "Rock".
class FXPresetSaveDialog : public PresetSaveDialog
{
public:
    FXPresetSaveDialog (juce::ChangeListener* listener, KFGParameterList* parameterList, int kind);
    ~FXPresetSaveDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool savePreset (const juce::String& path) override;
};

// Global presets (kind 0), with the distortion and type boxes; 520 x 342.
// A save marks the parameters unmodified.
class GlobalPresetSaveDialog : public PresetSaveDialog
{
public:
    GlobalPresetSaveDialog (juce::ChangeListener* listener, KFGParameterList* parameterList,
                            const KSSharedText* instrumentName);
    ~GlobalPresetSaveDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool savePreset (const juce::String& path) override;

    // The library name the instrument's sub-instrument code gives; empty without one.
    static juce::String libraryNameFor (const KSSharedText* instrumentName);

    const KSSharedText* instrumentName;
    std::unique_ptr<KSSimpleComboBox> distBox, typeBox;
};
