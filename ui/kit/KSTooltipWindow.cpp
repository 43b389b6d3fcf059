/*
 * Decides which tooltip window shows a component's tip, and lets the owner switch the polling. For
 * each component asked about, getTipFor() finds the OpenGL view around the window and the one
 * around the component, then showsTipsOf() compares them.
 */
#include "ui/kit/KSTooltipWindow.h"

#include "ui/kit/OpenGLComponent.h"

KSTooltipWindow::KSTooltipWindow (juce::Component* parent, int delayMs) : juce::TooltipWindow (parent, delayMs)
{
    setOpaque (false);
}

// The framework's tooltip window polls on a private timer; its polling is
// what "tooltips on" means, so it is reached through the base it is.
void KSTooltipWindow::setPolling (bool on)
{
    // The C-style cast is needed: static_cast refuses a private base.
    auto& timer = (juce::Timer&) *this;
    if (on)
        timer.startTimer (pollMs);
    else
        timer.stopTimer();
}

bool KSTooltipWindow::isPolling() const
{
    return ((const juce::Timer&) *this).isTimerRunning();
}

namespace
{
    // The search starts with the component itself, so a view counts as its own enclosing view.
    OpenGLComponent* enclosingView (juce::Component* c)
    {
        for (; c != nullptr; c = c->getParentComponent())
            if (auto* view = dynamic_cast<OpenGLComponent*> (c))
                return view;
        return nullptr;
    }
}

bool KSTooltipWindow::showsTipsOf (bool ownViewExists, bool ownViewInGL, bool tipViewExists, bool tipViewInGL, bool sameView)
{
    if (ownViewExists)
        return ownViewInGL && tipViewExists && sameView;
    return ! (tipViewExists && tipViewInGL);
}

juce::String KSTooltipWindow::getTipFor (juce::Component& c)
{
    auto* own = enclosingView (getParentComponent());
    auto* tip = enclosingView (&c);
    if (! showsTipsOf (own != nullptr, own != nullptr && own->rendersInGL(), tip != nullptr,
                       tip != nullptr && tip->rendersInGL(), own == tip))
        return {};
    return juce::TooltipWindow::getTipFor (c);
}
