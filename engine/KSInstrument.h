#pragma once

#include "core/KSEngineEvent.h"
#include "engine/KSEventList.h"
#include "engine/KSVoiceCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

class KSControlModule;
class KSDiskManager;
class KSPluginExtAPI;
class KSGuitarAmpModule;
class KSFxModuleV1;

// The voice pool. Voices, stealing and streaming arrive with the engine core;
// until then the pool holds no voices and every command is a no-op.
class KSAudioModule
{
public:
    void handleCommand (const KSVoiceCommand&) {}
    void stopAllVoices() {}
};

// The instrument engine: turns the events of one block into audio, in
// sub-blocks of at most 512 samples, one sample at a time for events.
// Audio thread unless noted.
class KSInstrument
{
public:
    static constexpr int maxSubBlock = 512;

    KSInstrument (int sampleChannelCount, int streamBufferFrames, KSDiskManager* diskManager,
                  KSPluginExtAPI* plugin, const int32_t* midiChannelTable);
    ~KSInstrument();

    // Renders numSamples into 1 or 2 channels; other channel counts render nothing.
    void render (float* const* channels, int numChannels, int numSamples);

    // Turns one event into a command and executes it now.
    KSVoiceCommand handleEvent (const KSEngineEvent& event);
    void dispatchCommand (KSVoiceCommand command);

    // Called by the sample-rate stage when it prepares (not during render).
    void setSampleRate (float rate);
    float getSampleRate() const noexcept { return sampleRate; }

    // Drops every clock without touching voices (processor teardown).
    void dropAllClocks() {}
    void stopAllClocks() {}
    void resetCycleCounters() {}

    KSEventList events;                // this block's events, appended by the processor
    float eventOffsetScale = 1.0f;     // engine rate / host rate, set by the sample-rate stage
    std::atomic<bool> offline { false };
    juce::MidiBuffer midiOut;          // notes echoed for the host's MIDI output
    juce::String name { "unnamed" };
    int32_t sampleVersion = 0;
    int32_t activeVoiceCount = 0;

    KSControlModule* controlModule = nullptr;
    KSAudioModule voicePool;
    KSFxModuleV1* fxModule = nullptr;
    KSGuitarAmpModule* ampModule = nullptr;
    KSPluginExtAPI* plugin = nullptr;
    KSDiskManager* diskManager = nullptr;
    const int32_t* midiChannelTable = nullptr;

    // Engine sample counter: the time base for stealing and timed decisions.
    int64_t renderedSamples = 0;

private:
    void renderBlock (float* const* channels, int numChannels, int numSamples);

    float sampleRate = 44100.0f;
    int sampleChannelCount = 1;
    int streamBufferFrames = 0;
    int currentSample = 0;
};
