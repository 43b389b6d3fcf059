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
    // [message]
    KSPluginExtAPI();
    // [message]
    ~KSPluginExtAPI() override;

    // [any]
    virtual bool reservedFlag() { return false; }
    // [message]
    virtual void setParameterFromControl (int index, float value, KSAutomationControl* sender) = 0;
    // [any]
    virtual void setParameterNotifying (int index, float value, bool markModified) = 0;
    // [message] or [loading]
    virtual bool setInstrumentPath (const juce::String& folder) = 0;
    // [message]
    virtual bool saveStateToFile (const juce::String& path) = 0;
    // [message]
    virtual bool loadStateFromFile (const juce::String& path) = 0;
    // [message] or [loading]
    virtual void setBusy (bool busy) = 0;
    // [any]
    virtual bool isRenderingOffline() = 0;
    // [message] Renders one block of the engine for a file, not for the host; false
    // (and silence) when nothing can render, such as before prepareToPlay.
    // A caller rendering many blocks holds the engine with setBusy (true)
    // around all of them, so no host block runs on the engine in between.
    virtual bool renderMidiOffline (juce::AudioBuffer<float>& out, const juce::MidiBuffer& events) = 0;
    // [any] Whether the calling thread is the one rendering this plug-in's blocks:
    // work that allocates or rebuilds waits for another thread only then.
    virtual bool isAudioThread() const { return false; }
    // [message] or [loading] Switches to the sub-instrument with this code (reloading its samples
    // when asked); an extension without instruments ignores it.
    virtual void selectSubInstrument (const juce::String& code, bool reload) { juce::ignoreUnused (code, reload); }

    // Held by what the host calls on its own thread that reads or replaces
    // the whole state (state save and restore), and tried by the plug-in's
    // own message-thread work (the controller's timer), which skips a tick
    // rather than wait. On Linux a plug-in without an open editor runs its
    // own message thread beside the host's, so the two do meet.
    juce::CriticalSection hostCallLock;

    double hostSampleRate = 44100.0;
    KSMidiKeyboardState* keyboardState = nullptr; // owned
};
