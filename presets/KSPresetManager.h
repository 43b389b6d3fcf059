#pragma once

#include <juce_core/juce_core.h>

class KFGParameterList;

// One preset folder of one kind. Listing, loading and saving of each kind
// arrive with the presets work; until then loading reports failure so the
// processor falls back to its defaults.
class KSPresetManager
{
public:
    KSPresetManager (KFGParameterList* list, const juce::String& userText, const juce::String& folderName,
                     const juce::String& wildcard, int kind);

    bool loadPreset (const juce::String& path);
    void setCurrentPreset (const juce::String& path, bool notify);

    const juce::StringArray& getExtensions() const { return extensions; }
    juce::String getFileExtension() const { return extensions.isEmpty() ? juce::String() : extensions[0]; }

    juce::String currentPresetName, currentPresetPath, currentUserText, initialUserText, folder;
    int kind = 0;

private:
    KFGParameterList* list = nullptr;
    juce::StringArray extensions;
};
