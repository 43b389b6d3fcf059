#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A tooltip window whose polling the owner starts and stops (the framework
// keeps its timer private).
//
// A view drawing through OpenGL (OpenGLComponent) covers whatever the window
// system draws under it, a tooltip window outside it included: the tips of
// what such a view holds are shown by a tooltip window inside it, and only
// while it draws through OpenGL; otherwise by the windows outside.
class KSTooltipWindow : public juce::TooltipWindow
{
public:
    static constexpr int pollMs = 123;
    KSTooltipWindow (juce::Component* parent, int delayMs);
    void setPolling (bool on);
    bool isPolling() const;

    // Whether a tooltip window inside `ownView` (null: outside every GL
    // view) shows the tip of a component inside `tipView` (null: none);
    // each flag says whether that view draws through OpenGL now.
    static bool showsTipsOf (bool ownViewExists, bool ownViewInGL, bool tipViewExists, bool tipViewInGL, bool sameView);

    juce::String getTipFor (juce::Component&) override;
};
