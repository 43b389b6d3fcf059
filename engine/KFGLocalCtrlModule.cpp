/*
 * Holds the host-facing state of the guitar players: the sample rate in two forms, and a stop that
 * works through the plugin's toggle parameters instead of calling the players directly.
 */
#include "engine/KFGLocalCtrlModule.h"

#include "core/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"

namespace
{
    constexpr int sequencerPlayToggle = 413;
}

KFGLocalCtrlModule::KFGLocalCtrlModule (KSPluginExtAPI& p, KSInstrument& e, KFGParameterList& params,
                                        KGLocalPluginController& c)
    : KSControlModule (e), riffer (e), tabPlayer (e), plugin (p), parameters (params), controller (c)
{
}

KFGLocalCtrlModule::~KFGLocalCtrlModule() = default;

void KFGLocalCtrlModule::setSampleRate (int rate)
{
    integerRate = rate;
    // The floating-point 1000.0 matters: at 48000 this gives about 0.0208 ms, where integer
    // division would give 0. The rate must not be zero.
    msPerSample = 1000.0 / rate;
}

void KFGLocalCtrlModule::stopAllPlayers()
{
    // Toggles already off are skipped, so they cause no parameter call.
    for (int index : { sequencerPlayToggle, (int) KFGParameterList::tabPlayToggle, (int) KFGParameterList::rifferPlayToggle })
        if (parameters.isOn (index))
            plugin.setParameterNotifying (index, 0.0f, true);
}
