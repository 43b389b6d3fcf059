#pragma once

#include "ui/kit/KindPresetContent.h"

// The strum-pattern browser (kind 8): eight columns and a time-signature
// filter box; opening a row reads the pattern into the current slot, and a
// read pattern becomes the current preset. 1220 x 420. Message thread only.
class PatternPresetContent : public KindPresetContent
{
public:
    PatternPresetContent (juce::Component* window, KFGParameterList* parameterList);
    ~PatternPresetContent() override;

    // The slot takes the file's steps and, where the file gives valid ones,
    // its category, time signature, quantize and BPM (else it keeps its own).
    // A file that does not read changes nothing and onLoaded does not run.
    void openPreset (const juce::String& path, std::function<void()> onLoaded) override;

    // "All" 1, then "2/4" 2 ... "8/4Tri" 12.
    KSSimpleComboBox* timeSignatureBox = nullptr;
};
