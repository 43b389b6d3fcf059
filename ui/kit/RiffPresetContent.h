#pragma once

#include "ui/kit/KindPresetContent.h"

// The riff browser (kind 9): ten columns, a riff type filter box, and
// opening a row loads the riff into the riffer. 1220 x 420. Message thread only.
class RiffPresetContent : public KindPresetContent
{
public:
    RiffPresetContent (juce::Component* window, KFGParameterList* parameterList);
    ~RiffPresetContent() override;

    // A file the loader refuses (not XML, not a riff, gone) is reported in a box.
    void openPreset (const juce::String& path, std::function<void()> onLoaded) override;
    // The warning that a riff file could not be read, with its file name.
    static juce::MessageBoxOptions unreadableRiffBox (const juce::String& path, juce::Component* associated);

    // "All" 1, then "Riff" 2 ... "Strum" 5.
    KSSimpleComboBox* riffTypeBox = nullptr;
};
