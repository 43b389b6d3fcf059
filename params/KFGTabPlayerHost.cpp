/*
 * Forwards the tab player's requests to three objects it holds by reference, which must therefore
 * outlive it. Reads come straight from the parameter list, parameter changes go through the
 * processor, and editor messages go to the controller.
 */
#include "params/KFGTabPlayerHost.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"

KFGTabPlayerHost::KFGTabPlayerHost (KSPluginExtAPI& p, KFGParameterList& l, KSPluginControllerAPI& c)
    : plugin (p), parameters (l), controller (c)
{
}

float KFGTabPlayerHost::getParameter (int index) const
{
    return parameters.getParameterValue (index);
}

float KFGTabPlayerHost::parameterValueAt (int index, float normalised) const
{
    // Linear over the row's range, unrounded: the row's own setter keeps what it can hold.
    const auto* p = parameters.getParameter (index);
    if (p == nullptr)
        return 0.0f;
    // With a range of -12 to 12, 0.75 gives -12 + 0.75 * 24 = 6; positions outside 0..1 land on
    // the nearer end.
    return p->minValue + juce::jlimit (0.0f, 1.0f, normalised) * (p->maxValue - p->minValue);
}

float KFGTabPlayerHost::parameterMaximum (int index) const
{
    const auto* p = parameters.getParameter (index);
    return p != nullptr ? p->maxValue : 0.0f;
}

float KFGTabPlayerHost::parameterDefault (int index) const
{
    const auto* p = parameters.getParameter (index);
    return p != nullptr ? p->defaultValue : 0.0f;
}

void KFGTabPlayerHost::setParameter (int index, float value)
{
    plugin.setParameterNotifying (index, value, true);
}

void KFGTabPlayerHost::setTrackIndexRange (int maximum, int defaultIndex)
{
    if (auto* p = parameters.getParameter (418))
    {
        // A negative maximum becomes 0, which also keeps the limits of jlimit in order. A maximum
        // of 5 with a default of 9 stores 5 for both.
        p->maxValue = (float) juce::jmax (0, maximum);
        p->defaultValue = (float) juce::jlimit (0, juce::jmax (0, maximum), defaultIndex);
    }
}

void KFGTabPlayerHost::postEditorMessage (int message)
{
    controller.postEditorMessage (message);
}

double KFGTabPlayerHost::tempo() const
{
    return parameters.tempoBpm;
}
