#pragma once

class KSInstrument;
class KFGParameterList;

// The effects chain after the amp (compressor, EQ, delay, reverb). Until the
// effects work lands it passes audio through unchanged.
class KSFxModuleV1
{
public:
    KSFxModuleV1 (KSInstrument& engine, KFGParameterList& parameters);
    ~KSFxModuleV1();

    // Audio thread: processes n frames of c channels in place.
    void process (float* const* channels, int numChannels, int numSamples);

    // Recomputes tempo-synced delay taps (audio thread).
    void setDelayTempo (double bpm, int denominator);

private:
    KSInstrument& engine;
    KFGParameterList& parameters;
};
