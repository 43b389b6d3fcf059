#include "amp/KSGuitarAmpModule.h"

#include <juce_core/juce_core.h>

#include <cmath>

KSGuitarAmpModule::KSGuitarAmpModule()
{
    for (auto& flag : channelEnabled)
        flag = true;
    lastModelCode.fill (-1);
}

KSGuitarAmpModule::~KSGuitarAmpModule() = default;

void KSGuitarAmpModule::processStereo (int, AudioBlockPair*) {}
void KSGuitarAmpModule::processMono (int, float*) {}

void KSGuitarAmpModule::setSampleRate (float rate)
{
    sampleRate = rate;
    diSampleRate = rate;
}

void KSGuitarAmpModule::reset() {}

void KSGuitarAmpModule::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
}

void KSGuitarAmpModule::selectModel (int index)
{
    selectedModel = index;
}

void KSGuitarAmpModule::selectPedalNode (int index)
{
    selectedPedal = index;
}

void KSGuitarAmpModule::setPedalOn (bool on)
{
    pedalOn = on;
}

void KSGuitarAmpModule::setPedalStage (int pedal, int stage, float value)
{
    if (pedal >= 0 && pedal < (int) pedalStages.size() && stage >= 0 && stage < 4)
        pedalStages[(size_t) pedal][(size_t) stage] = value;
}

void KSGuitarAmpModule::setStageValue (int index, float value)
{
    if (index >= 0 && index < (int) stageValues.size())
        stageValues[(size_t) index] = value;
}

void KSGuitarAmpModule::setModelParameter (int model, int code)
{
    if (model >= 0 && model < numModels)
        lastModelCode[(size_t) model] = code;
}

void KSGuitarAmpModule::setBright65T (bool on)
{
    bright65T = on;
}

void KSGuitarAmpModule::set65DeluxBright (bool on)
{
    bright65Delux = on;
}

void KSGuitarAmpModule::setMicrophone (int channel, int index)
{
    if (channel == mic1 || channel == mic2)
        microphones[(size_t) channel] = juce::jlimit (0, numMicrophones - 1, index);
}

void KSGuitarAmpModule::setCabinet (int index)
{
    cabinet = juce::jlimit (0, numCabinets - 1, index);
}

void KSGuitarAmpModule::setPan (int channel, float pan)
{
    auto& gains = pans[(size_t) (channel < 0 || channel >= numChannels ? numChannels : channel)];
    if (pan <= 0.0f)
    {
        gains.left = 1.0f;
        gains.right = std::abs (pan / 100.0f + 1.0f);
    }
    else
    {
        gains.left = std::abs (1.0f - pan / 100.0f);
        gains.right = 1.0f;
    }
}

void KSGuitarAmpModule::setInverted (int channel, bool inverted)
{
    if (channel >= 0 && channel < numChannels)
        inversion[(size_t) channel] = inverted ? -1.0f : 1.0f;
}

void KSGuitarAmpModule::refreshGain (int channel)
{
    ++gainRefreshes[(size_t) (channel < 0 || channel >= numChannels ? numChannels : channel)];
}

void KSGuitarAmpModule::setDiDelay (int samples)
{
    diDelaySamples = samples;
}

void KSGuitarAmpModule::setChannelEnabled (int channel, bool on)
{
    if (channel < 0 || channel >= numChannels)
        return;
    if (channelEnabled[(size_t) channel].load() == on)
        return;
    channelEnabled[(size_t) channel].exchange (on);
    if (channel == di)
        diRampTargets = on ? std::array<float, 2> { -1.0f, 0.0f } : std::array<float, 2> { 0.0f, -1.0f };
}
