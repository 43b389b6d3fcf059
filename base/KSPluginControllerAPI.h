#pragma once

#include "base/KSEngineEvent.h"
#include "base/KSVoiceCommand.h"

// What the parameter list and the guitar control module need of the plug-in
// controller (core/KGLocalPluginController): queues toward the editor and
// toward the engine, and requests the engine takes at its next render. The
// controller implements it and is handed down at construction.
class KSPluginControllerAPI
{
public:
    // [message]
    virtual ~KSPluginControllerAPI() = default;

    // [any] Any thread: one editor message 0..26.
    virtual void postEditorMessage (int message) = 0;
    // [any] Any thread (the control module on the audio thread): a started or ended
    // note for the display; false when the queue is full.
    virtual bool postNoteDisplay (const KSVoiceCommand& command) = 0;
    // [any] An event or command for the engine's next render; false when the queue is full.
    virtual bool postMidiEvent (const KSEngineEvent& event) = 0;
    // [any]
    virtual bool postVoiceCommand (const KSVoiceCommand& command) = 0;

    // [any] Any thread: the hold pedal changed; playing voices take it at the start of the next render.
    virtual void requestHoldPedalUpdate() = 0;
    // [any] Any thread: the round-robin counters restart at the start of the next render.
    virtual void requestCycleCounterReset() = 0;
    // [any] Recomputes the keyboard colour mode from the performance state.
    virtual void updateKeyboardColourMode() = 0;
};
