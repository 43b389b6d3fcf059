#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A tooltip window whose polling the owner starts and stops (the framework
// keeps its timer private).
class KSTooltipWindow : public juce::TooltipWindow
{
public:
    static constexpr int pollMs = 123;
    KSTooltipWindow (juce::Component* parent, int delayMs);
    void setPolling (bool on);
    bool isPolling() const;
};
