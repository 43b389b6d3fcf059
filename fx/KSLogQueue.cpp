/*
 * Passes diagnostic lines from posting threads to the logger: post() pushes or counts a drop, and
 * flush() empties the queue.
 */
#include "fx/KSLogQueue.h"

KSLogQueue::KSLogQueue()
{
    // Without a message loop (tests, command-line tools) the owner flushes.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (drainPeriodMs);
}

KSLogQueue::~KSLogQueue()
{
    stopTimer();
}

void KSLogQueue::post (const KSLogLine& line) noexcept
{
    // flush() calls format without a check, so a null one is refused here and counted as dropped.
    if (line.format == nullptr || ! queue.push (line))
        ++dropped;
}

int KSLogQueue::flush()
{
    const juce::ScopedLock hold (drainLock);
    int written = 0;
    KSLogLine line;
    while (queue.pop (line))
    {
        juce::Logger::writeToLog (line.format (line));
        ++written;
    }
    return written;
}
