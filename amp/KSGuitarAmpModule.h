#pragma once

#include "amp/AmpProcessor.h"

#include <atomic>

class KSInstrument;
class KFGParameterList;

// Pedals, amp models, cabinets, room and DI. Until the amp work lands the
// module passes audio through unchanged.
class KSGuitarAmpModule : public AmpProcessor
{
public:
    KSGuitarAmpModule (KSInstrument& engine, KFGParameterList& parameters);
    ~KSGuitarAmpModule() override;

    void processStereo (int numSamples, AudioBlockPair* block) override;
    void processMono (int numSamples, float* channel) override;
    void setSampleRate (float rate) override;
    void reset() override;
    virtual void setEnabled (bool shouldBeEnabled);

private:
    KSInstrument& engine;
    KFGParameterList& parameters;
    float sampleRate = 44100.0f;
    std::atomic<bool> enabled { true };
};
