#pragma once

class KSInstrument;
class KFGParameterList;

// The guitar's rules for group gains, voice starts, envelopes, the hold
// pedal, the microphone mix and the order of amp and effects. The first
// version only carries the engine and parameter list it will act on.
class ZUNOConfigurator
{
public:
    void setup (KSInstrument& engine, KFGParameterList& parameters);

    KSInstrument* engine = nullptr;
    KFGParameterList* parameters = nullptr;
};
