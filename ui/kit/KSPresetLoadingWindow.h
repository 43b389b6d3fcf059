#pragma once

#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KFGParameterList;
class PresetContent;

// The preset browser window: the browser page of its kind (global for 0,
// effect or amp for 1 to 4 and 10; none for other kinds), which it owns.
// The page's successful opening of a preset makes it send a change message.
// Closing hides it; the bar keeps it for the next opening. Message thread only.
class KSPresetLoadingWindow : public KSWindowWhite, public juce::ChangeBroadcaster
{
public:
    static constexpr int minimumWidth = 1000, minimumHeight = 400;

    KSPresetLoadingWindow (juce::ChangeListener* listener, KFGParameterList* parameterList, int kind);
    ~KSPresetLoadingWindow() override;

    PresetContent* getContent() const noexcept { return content.get(); }

private:
    std::unique_ptr<PresetContent> content;
    juce::TooltipWindow tooltipWindow { this };
};
