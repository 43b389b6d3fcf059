#include "presets/KSPresetManager.h"

KSPresetManager::KSPresetManager (KFGParameterList* l, const juce::String& userText, const juce::String& folderName,
                                  const juce::String& wildcard, int k)
    : currentUserText (userText), initialUserText (userText), folder (folderName), kind (k), list (l)
{
    for (auto part : juce::StringArray::fromTokens (wildcard, ";", ""))
        extensions.add (part.fromLastOccurrenceOf (".", false, false));
}

bool KSPresetManager::loadPreset (const juce::String&) { return false; }

void KSPresetManager::setCurrentPreset (const juce::String& path, bool)
{
    currentPresetPath = path;
    currentPresetName = juce::File (path).getFileNameWithoutExtension();
}
