#include "fx/KSFxModuleV1.h"

#include "engine/KSInstrument.h"
#include "params/KFGParameterList.h"

namespace
{
    constexpr int compressorToggle = 48;
}

KSFxModuleV1::KSFxModuleV1 (KSInstrument& e, KFGParameterList& p) : engine (e), parameters (p)
{
    engine.fxModule = this;
    parameters.fxModule = this;
    bypassParameter = parameters.getBool (KFGParameterList::fxBypassed);
    compressorSwitch = parameters.getBool (compressorToggle);
    controlWorker->add (compressor);
    controlWorker->add (eq);
}

KSFxModuleV1::~KSFxModuleV1()
{
    controlWorker->remove (eq);
    controlWorker->remove (compressor);
    if (engine.fxModule == this)
        engine.fxModule = nullptr;
    if (parameters.fxModule == this)
        parameters.fxModule = nullptr;
}

bool KSFxModuleV1::isActive() const
{
    return eq.fadingOff.load() || bypassParameter == nullptr || bypassParameter->get();
}

void KSFxModuleV1::process (float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || ! isActive())
        return;

    for (int done = 0; done < numSamples; done += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - done);
        float* piece[2] = { channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr };
        processBlock (piece, juce::jmin (numChannels, 2), n);
    }
}

void KSFxModuleV1::processBlock (float* const* channels, int numChannels, int numSamples)
{
    if (compressorSwitch != nullptr && compressorSwitch->get())
    {
        compressor.takePendingTable();
        compressor.process (channels, numChannels, numSamples);
    }

    if (eq.isOn.load() || eq.fadingOff.load())
    {
        const juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
        const bool history = eq.historyEnabled.load();
        if (history)
            eq.capture (block, true);
        if (numChannels == 1)
            eq.processMono (block);
        else
            eq.processStereo (block);
        if (history)
            eq.capture (block, false);
    }
}

void KSFxModuleV1::prepare (bool useDefaultRate)
{
    preparedRate = useDefaultRate ? 44100.0 : (double) engine.getSampleRate();
    compressor.setSampleRate (preparedRate);
    eq.setSampleRate ((float) preparedRate);
    reverb.rate = preparedRate;
}

void KSFxModuleV1::setDelayTempo (double bpm, int denominator)
{
    if (parameters.isOn (KFGParameterList::delayBpmSync))
        delay.setTempo (bpm, denominator);
}

void KSFxModuleV1::setFxBypass (bool on)
{
    if (bypassParameter != nullptr)
        bypassParameter->setValue (on);

    if (on)
    {
        if (eq.isOn.load())
            eq.switchOn();
        if (reverb.on)
            reverb.resetConvolution();
    }
    else
    {
        if (eq.isOn.load())
            eq.switchOff();
        if (reverb.on)
            reverb.outputLevel = 0.0f;
    }
}

int KSFxModuleV1::eqParameterIndex (bool skip, int band, int control)
{
    static constexpr int familyStart[] = { 62, 78, 86, 94, 70, 102, 110, 118 };
    if (skip || band < 0 || band > 7 || control < 0 || control > 7)
        return -1;
    return familyStart[control] + band;
}
