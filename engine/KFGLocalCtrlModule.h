#pragma once

#include "engine/KSControlModule.h"
#include "riffer/KEGRiffer.h"
#include "tab/KSTabPlayer.h"

class KSPluginExtAPI;
class KFGParameterList;
class KGLocalPluginController;

// The guitar control module: notes, key switches and controllers become
// guitar voice commands; owns the riffer and the tab player. Note
// translation arrives with the control-module work; this version plays
// nothing and keeps the players' state.
class KFGLocalCtrlModule : public KSControlModule
{
public:
    KFGLocalCtrlModule (KSPluginExtAPI& plugin, KSInstrument& engine, KFGParameterList& parameters,
                        KGLocalPluginController& controller);
    ~KFGLocalCtrlModule() override;

    void setSampleRate (int rate);

    // Switches off the play toggles of the sequencer, tab player and riffer.
    void stopAllPlayers();

    KEGRiffer riffer;
    KSTabPlayer tabPlayer;

    int integerRate = 44100;
    double msPerSample = 1000.0 / 44100.0;

private:
    KSPluginExtAPI& plugin;
    KFGParameterList& parameters;
    KGLocalPluginController& controller;
};
