/*
 * Gives the plug-in interface fixed, harmless answers so that a test can create a processor
 * without an engine behind it. The one piece of state is audioThread, which a test sets and
 * isAudioThread compares with the calling thread.
 */
#pragma once

#include "base/KSPluginExtAPI.h"

#include <atomic>

// A processor stand-in with nothing but the extension interface: every
// operation does nothing. Tests derive from it to observe what they need.
class FakeProcessor : public KSPluginExtAPI
{
public:
    const juce::String getName() const override { return "fake"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves both buffers as they were passed in; the audio is not cleared to silence.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    // Null agrees with hasEditor returning false; a derived class that offers an editor must
    // override both.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // One program rather than none, because some hosts cope badly with zero; index 0 is then the
    // valid current program.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void setParameterFromControl (int, float, KSAutomationControl*) override {}
    void setParameterNotifying (int, float, bool) override {}
    // False tells the caller that the path was not taken, as with the save and load below.
    bool setInstrumentPath (const juce::String&) override { return false; }
    bool saveStateToFile (const juce::String&) override { return false; }
    bool loadStateFromFile (const juce::String&) override { return false; }
    void setBusy (bool) override {}
    bool isRenderingOffline() override { return false; }
    void renderMidiOffline (juce::AudioBuffer<float>&, const juce::MidiBuffer&) override {}

    // The thread a test makes its audio thread (see runOnAudioThread).
    bool isAudioThread() const override { return audioThread.load() == juce::Thread::getCurrentThreadId(); }
    // Null until a test stores a thread's ID, so isAudioThread is false on running threads before
    // that. Atomic because one thread may store it while another asks.
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
};
