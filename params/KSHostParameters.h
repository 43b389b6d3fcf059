#pragma once

#include "params/KSParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The host's view of one table entry. Each wrapper forwards host changes to
// the entry's change callback (the dispatcher) and ignores the echo of the
// plug-in's own setters. The value-changed notification runs on whatever
// thread the host uses; it takes no lock and never allocates.
namespace KSHostParameters
{
    // Shared steps 1..4 of every wrapper's notification; `equal` tells whether
    // the host value is the one already stored.
    void forwardHostChange (KSParam& entry, bool equal, float value);

    // Builds the wrapper for an entry of any type and binds both ways.
    std::unique_ptr<juce::RangedAudioParameter> create (KSParam& entry);
}

class juceParameterFloat : public juce::AudioParameterFloat
{
public:
    explicit juceParameterFloat (KSParamFloat& entry);
    KSParamFloat& entry;

protected:
    void valueChanged (float newValue) override;
};

class juceParameterFloatLog : public juce::AudioParameterFloat
{
public:
    explicit juceParameterFloatLog (KSParamFloatLog& entry);
    KSParamFloatLog& entry;

    // The value with two decimals, cut to maxLength characters when that is positive.
    static juce::String textFor (float value, int maxLength);

protected:
    void valueChanged (float newValue) override;
};

class juceParameterInt : public juce::AudioParameterInt
{
public:
    explicit juceParameterInt (KSParamInt& entry);
    KSParamInt& entry;

protected:
    void valueChanged (int newValue) override;
};

class juceParameterBool : public juce::AudioParameterBool
{
public:
    explicit juceParameterBool (KSParamBool& entry);
    KSParamBool& entry;

protected:
    void valueChanged (bool newValue) override;
};
