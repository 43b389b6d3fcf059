#pragma once

#include "tab/KSTabPlayerHost.h"

class KSPluginExtAPI;
class KFGParameterList;
class KSPluginControllerAPI;

// The tab player's view of the parameter list, the processor and the
// controller's editor queue. Nothing here allocates or waits, so the audio
// thread may call every member.
class KFGTabPlayerHost final : public KSTabPlayerHost
{
public:
    KFGTabPlayerHost (KSPluginExtAPI& plugin, KFGParameterList& parameters, KSPluginControllerAPI& controller);

    float getParameter (int index) const override;
    float parameterValueAt (int index, float normalised) const override;
    float parameterMaximum (int index) const override;
    float parameterDefault (int index) const override;
    void setParameter (int index, float value) override;
    void setTrackIndexRange (int maximum, int defaultIndex) override;
    void postEditorMessage (int message) override;
    double tempo() const override;

private:
    KSPluginExtAPI& plugin;
    KFGParameterList& parameters;
    KSPluginControllerAPI& controller;
};
