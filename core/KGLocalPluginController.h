#pragma once

#include "base/KSEngineEvent.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSVoiceCommand.h"
#include "engine/KSQueuedWork.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <vector>

class KSPluginExtAPI;
class KSInstrument;
class KFGParameterList;

// Whoever shows the editor's pages receives the editor messages through this.
class KSEditorMessageReceiver
{
public:
    virtual ~KSEditorMessageReceiver() = default;
    // Message thread.
    virtual void editorMessage (int type) = 0;
};

// Queues between the engine side and the editor. Editor messages are single
// integers; display notes are copies of started and ended notes; events and
// voice commands queued by the editor reach the engine at the start of each
// render, before the block's first event. Fixed-capacity rings, so the audio thread never allocates or waits
// longer than one copy.
//
// The message-thread side (display notes, editor messages, bound controls)
// runs on the controller's 100 ms timer and on an asynchronous update that
// only non-audio threads trigger: posting a framework message may allocate,
// so the audio thread leaves its records for the next timer tick.
class KGLocalPluginController : public KSPluginControllerAPI,
                                public KSQueuedWork,
                                private juce::Timer,
                                private juce::AsyncUpdater
{
public:
    // [message]
    explicit KGLocalPluginController (KSPluginExtAPI& plugin);
    // [message]
    ~KGLocalPluginController() override;

    // [any] Any thread: one editor message 0..26.
    void postEditorMessage (int message) override;
    // [message] Message thread: next queued editor message, or -1.
    int nextEditorMessage();

    // [any] Editor side: an event or command for the engine; false when the queue is full.
    bool queueEvent (const KSEngineEvent& event);
    // [any]
    bool queueCommand (const KSVoiceCommand& command);
    // [any]
    bool postMidiEvent (const KSEngineEvent& event) override { return queueEvent (event); }
    // [any]
    bool postVoiceCommand (const KSVoiceCommand& command) override { return queueCommand (command); }

    // [any] Any thread (the control module on the audio thread): a started or ended note for the display.
    bool postNoteDisplay (const KSVoiceCommand& command) override;

    // [any] Any thread: the hold pedal changed; playing voices take it at the start of the next render.
    void requestHoldPedalUpdate() override { holdPedalPending = true; }
    // [any] Any thread: the round-robin counters restart at the start of the next render.
    void requestCycleCounterReset() override { cycleResetPending = true; }

    // [audio] Audio thread, start of each render (the engine calls it through
    // KSQueuedWork): feeds queued events and commands to the engine.
    void processPendingCommands (KSInstrument& engine);
    // [audio]
    void applyQueuedWork (KSInstrument& engine) override { processPendingCommands (engine); }

    // [message] Message thread: display queue first, then the editor messages.
    void drainEditorQueues();
    // [message]
    void dispatchEditorMessage (int type);
    // [message] Message thread: every control whose parameter changed updates itself.
    void refreshControls();
    // [any] Recomputes the keyboard colour mode from the performance state.
    void updateKeyboardColourMode() override;

    // [message] Notes the editor shows as sounding (message thread only).
    const std::vector<KSVoiceCommand>& getSoundingNotes() const { return soundingNotes; }
    // [any]
    int getKeyboardColourMode() const { return keyboardColourMode.load(); }

    // [message]
    void setReceiver (KSEditorMessageReceiver* r) { receiver = r; }

    // Set and cleared by the editor itself, read on the audio thread.
    std::atomic<bool> editorOpen { false };
    // Set by the owner of both once the parameter list is built, and cleared
    // before the list goes.
    KFGParameterList* parameterList = nullptr;
    // Set by the owner to the engine's record of the strings its voices play
    // on (KSInstrument::soundingStrings), and cleared before the engine goes.
    const std::atomic<uint64_t>* soundingStrings = nullptr;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void wakeMessageThread();
    // Drops the shown notes of strings no voice plays on any more; true when any went.
    bool dropSilentNotes();

    KSPluginExtAPI& plugin;

    static constexpr int capacity = 512;
    juce::AbstractFifo messageFifo { capacity }, eventFifo { capacity }, commandFifo { capacity },
        displayFifo { capacity };
    std::array<int, capacity> messages {};
    std::array<KSEngineEvent, capacity> events {};
    std::array<KSVoiceCommand, capacity> commands {};
    std::array<KSVoiceCommand, capacity> displayNotes {};
    juce::SpinLock messageWrite, eventWrite, commandWrite, displayWrite;

    std::atomic<bool> holdPedalPending { false };
    std::atomic<bool> cycleResetPending { false };
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    std::atomic<int> keyboardColourMode { 0 };
    std::vector<KSVoiceCommand> soundingNotes;
    // Per string: the engine's render number when its newest shown note was taken in.
    std::array<uint64_t, 6> shownSince{};
    KSEditorMessageReceiver* receiver = nullptr;
};
