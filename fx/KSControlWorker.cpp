/*
 * Runs each client's control-side work on one shared time-slice thread, through a wrapper that
 * asks to be called again at once after work and after pollMs when idle.
 */
#include "fx/KSControlWorker.h"

struct KSControlWorker::Slice : juce::TimeSliceClient
{
    explicit Slice (Client& c) : client (c) {}
    int useTimeSlice() override { return client.serviceControlSide() ? 0 : pollMs; }
    Client& client;
};

KSControlWorker::KSControlWorker() { thread.startThread(); }

KSControlWorker::~KSControlWorker()
{
    thread.stopThread (4000);
}

void KSControlWorker::add (Client& client)
{
    const juce::ScopedLock hold (slicesLock);
    auto* slice = slices.add (new Slice (client));
    thread.addTimeSliceClient (slice);
}

void KSControlWorker::remove (Client& client)
{
    const juce::ScopedLock hold (slicesLock);
    for (int i = slices.size(); --i >= 0;)
    {
        if (&slices.getUnchecked (i)->client == &client)
        {
            // The thread lets go of the slice first, because slices.remove deletes it.
            thread.removeTimeSliceClient (slices.getUnchecked (i));
            slices.remove (i);
        }
    }
}
