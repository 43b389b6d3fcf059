#pragma once

#include "presets/KindPresetRules.h"
#include "ui/kit/PresetContent.h"

#include <memory>

// The browser page of the kinds the strummer and the riffer open (chord
// banks, strum patterns, riffs): columns, cell texts, filters, search and
// sort come from the kind's rule table. A kind with a second filter box
// (riff type, time signature) draws its label and lays out the bottom row
// with it; without one the page keeps the base's row. Message thread only.
class KindPresetContent : public PresetContent
{
public:
    KindPresetContent (juce::Component* window, KFGParameterList* parameterList, int kind,
                       const KindPresetRules::KindTable& rules, const void* kindImageData, int kindImageSize);
    ~KindPresetContent() override;

    void sortPresetList() override;
    int getRatingColumnId() const override { return KindPresetRules::ratingColumnId; }
    juce::String getCellText (int row, int columnId) const override;
    juce::String getColumnTitle (int columnId) const override;
    void filterPresets (const std::vector<KSPresetInfo>& source) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const KindPresetRules::KindTable& getRules() const noexcept { return rules; }

    juce::StringArray columnTitles;

protected:
    // The second filter box: "All" with id 1, then the names with ids from 2
    // (an empty name keeps its id free). Label and row offset as the page draws them.
    void addSecondFilterBox (const char* const* names, int numNames, const void* imageData, int imageSize,
                             const char* tooltipKey, const char* labelKey, int bottomRowOffset);

    std::unique_ptr<KSSimpleComboBox> secondFilterBox;

private:
    const KindPresetRules::KindTable& rules;
    juce::String secondLabelKey;
    int bottomRowOffset = 48;
};
