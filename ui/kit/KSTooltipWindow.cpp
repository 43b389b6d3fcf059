#include "ui/kit/KSTooltipWindow.h"

KSTooltipWindow::KSTooltipWindow (juce::Component* parent, int delayMs) : juce::TooltipWindow (parent, delayMs)
{
    setOpaque (false);
}

// The framework's tooltip window polls on a private timer; its polling is
// what "tooltips on" means, so it is reached through the base it is.
void KSTooltipWindow::setPolling (bool on)
{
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
