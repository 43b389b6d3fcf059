#include "amp/KSChorus.h"

#include <stk/Chorus.h>

KSChorus::KSChorus() : chorus (std::make_unique<stk::Chorus> (baseDelaySamples))
{
    chorus->setModDepth (modDepth);
    chorus->setEffectMix (effectMix);
    setModulatorRates();
}

KSChorus::~KSChorus() = default;

void KSChorus::setModulatorRates()
{
    chorus->setModFrequency (lfoFrequency); // the library runs the second at 1.1111 times this
}

void KSChorus::processStereo (int numSamples, AudioBlockPair& block)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (stk::StkFloat) block.left[i];
        chorus->tick (x);
        block.left[i] += (float) (0.5 * chorus->lastOut (0));
        block.right[i] += (float) (0.5 * chorus->lastOut (1));
    }
}

void KSChorus::processMono (int numSamples, float* samples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        chorus->tick ((stk::StkFloat) samples[i]);
        samples[i] += (float) (0.5 * chorus->lastOut (0));
    }
}

void KSChorus::setSampleRate (float rate)
{
    sampleRate = rate;
    if (rate > 0.0f && (stk::StkFloat) rate != stk::Stk::sampleRate())
        stk::Stk::setSampleRate (rate);
}

void KSChorus::reset() { chorus->clear(); }
