#pragma once

#include "ui/kit/KindPresetContent.h"

// The chord-bank browser (kind 7): six columns, the category filter only,
// the folder button 400 wide; opening a row reads the bank into the chord
// slots, and a read bank becomes the current preset. 820 x 420. Message thread only.
class ChordPresetContent : public KindPresetContent
{
public:
    ChordPresetContent (juce::Component* window, KFGParameterList* parameterList);
    ~ChordPresetContent() override;

    // The bank's header takes the file's folder and name, and its author,
    // category and key from the file. A file that does not read changes
    // nothing and onLoaded does not run.
    void openPreset (const juce::String& path, std::function<void()> onLoaded) override;
};
