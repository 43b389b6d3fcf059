#pragma once

#include <juce_core/juce_core.h>

// One process-wide thread for control-side work that must not run on the
// audio thread and need not run on the message thread: rendering tables that
// a parameter change asked for, and freeing objects the audio thread handed
// back. Clients poll atomics on a short period; nothing ever signals the
// thread from the audio side. Held through juce::SharedResourcePointer.
class KSControlWorker
{
public:
    struct Client
    {
        virtual ~Client() = default;
        // Worker thread: does whatever is due; true when it did something.
        virtual bool serviceControlSide() = 0;
    };

    static constexpr int pollMs = 5;

    KSControlWorker();
    ~KSControlWorker();

    // Any non-audio thread. remove() waits until the client is not running.
    void add (Client& client);
    void remove (Client& client);

private:
    struct Slice;

    // Linux keeps 15 characters of a thread's name.
    juce::TimeSliceThread thread { "ZUNO control" };
    juce::OwnedArray<Slice> slices;
    juce::CriticalSection slicesLock;
};
