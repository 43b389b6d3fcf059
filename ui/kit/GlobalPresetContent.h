#pragma once

#include "ui/kit/PresetContent.h"

// The browser of global presets: eight columns, the type, distortion and
// library boxes beside the category box, and a question before a load
// throws unsaved changes away. 1320 x 420. Message thread only.
class GlobalPresetContent : public PresetContent
{
public:
    GlobalPresetContent (juce::Component* window, KFGParameterList* parameterList);
    ~GlobalPresetContent() override;

    void sortPresetList() override;
    void openPreset (const juce::String& path, std::function<void()> onLoaded) override;
    int getRatingColumnId() const override;
    juce::String getCellText (int row, int columnId) const override;
    juce::String getColumnTitle (int columnId) const override;
    void filterPresets (const std::vector<KSPresetInfo>& source) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<KSSimpleComboBox> typeBox, distBox, libBox;

private:
    juce::String filterText (const KSSimpleComboBox* box) const;
};
