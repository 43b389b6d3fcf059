/*
 * Sets up stereo input and output and owns the keyboard state, whose full type is included here
 * because the destructor deletes it.
 */
#include "base/KSPluginExtAPI.h"

#include "base/KSMidiKeyboardState.h"

KSPluginExtAPI::KSPluginExtAPI()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    keyboardState = new KSMidiKeyboardState();
}

KSPluginExtAPI::~KSPluginExtAPI()
{
    delete keyboardState;
}
