#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KSAutomationControl;
class KSMidiKeyboardState;

// The processor's extension of juce::AudioProcessor: the operations through
// which widgets, the control module, the players and the dispatcher set
// parameters, switch the sample folder, save and load state files and
// render MIDI offline.
class KSPluginExtAPI : public juce::AudioProcessor
{
public:
    KSPluginExtAPI();
    ~KSPluginExtAPI() override;

    virtual bool reservedFlag() { return false; }
    virtual void setParameterFromControl (int index, float value, KSAutomationControl* sender) = 0;
    virtual void setParameterNotifying (int index, float value, bool markModified) = 0;
    virtual bool setInstrumentPath (const juce::String& folder) = 0;
    virtual bool saveStateToFile (const juce::String& path) = 0;
    virtual bool loadStateFromFile (const juce::String& path) = 0;
    virtual void setBusy (bool busy) = 0;
    virtual bool isRenderingOffline() = 0;
    virtual void renderMidiOffline (juce::AudioBuffer<float>& out, const juce::MidiBuffer& events) = 0;

    double hostSampleRate = 44100.0;
    KSMidiKeyboardState* keyboardState = nullptr; // owned
};
