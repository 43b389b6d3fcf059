#pragma once

#include "core/KSEngineEvent.h"
#include "engine/KSVoiceCommand.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class KSPluginExtAPI;
class KSInstrument;

// Queues between the engine side and the editor. Editor messages are single
// integers; events and voice commands queued by the editor reach the engine
// at the end of each block. Fixed-capacity rings, so the audio thread never
// allocates or waits.
class KGLocalPluginController
{
public:
    explicit KGLocalPluginController (KSPluginExtAPI& plugin);

    // Engine side (audio thread): one editor message 0..26.
    void postEditorMessage (int message);
    // Message thread: next queued editor message, or -1.
    int nextEditorMessage();

    // Editor side: an event or command for the engine.
    bool queueEvent (const KSEngineEvent& event);
    bool queueCommand (const KSVoiceCommand& command);

    // Audio thread, end of block: feeds queued events and commands to the engine.
    void processPendingCommands (KSInstrument& engine);

    // Set and cleared by the editor itself, read on the audio thread.
    std::atomic<bool> editorOpen { false };

private:
    KSPluginExtAPI& plugin;

    static constexpr int capacity = 512;
    juce::AbstractFifo messageFifo { capacity }, eventFifo { capacity }, commandFifo { capacity };
    std::array<int, capacity> messages {};
    std::array<KSEngineEvent, capacity> events {};
    std::array<KSVoiceCommand, capacity> commands {};
    juce::SpinLock messageWrite, eventWrite, commandWrite;
};
