#pragma once

class KSInstrument;

// Work that other threads leave for the audio thread (the editor's events and
// voice commands, hold-pedal and round-robin resets). The engine takes it once
// at the start of every render, before the block's first event, so a
// release-all queued before a block never silences a note the block starts.
class KSQueuedWork
{
public:
    virtual ~KSQueuedWork() = default;
    // Audio thread, inside the render.
    virtual void applyQueuedWork (KSInstrument& engine) = 0;
};
