#pragma once

#include "ui/kit/KindPresetContent.h"

// The riff browser (kind 9): ten columns, a riff type filter box, and
// opening a row loads the riff into the riffer. 1220 x 420. Message thread only.
class RiffPresetContent : public KindPresetContent
{
public:
    RiffPresetContent (juce::Component* window, KFGParameterList* parameterList);
    ~RiffPresetContent() override;

    void openPreset (const juce::String& path, std::function<void()> onLoaded) override;

    // "All" 1, then "Riff" 2 ... "Strum" 5.
    KSSimpleComboBox* riffTypeBox = nullptr;
};
