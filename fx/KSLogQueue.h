#pragma once

#include "fx/KSBoundedQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>

// One diagnostic line as a code: the function that spells it and the numbers
// it needs. Posting one copies a few words, so any thread may post, the
// audio thread included; the text is built later on the message thread.
struct KSLogLine
{
    using Formatter = juce::String (*) (const KSLogLine&);

    Formatter format = nullptr;
    int i0 = 0, i1 = 0, i2 = 0;
    double d0 = 0.0;
    bool b0 = false;
};

// The road of the DSP objects' diagnostic lines to juce::Logger: a fixed
// queue that any thread posts to without waiting, allocating or touching the
// logger, drained in posting order on the message thread (a 50 ms timer when
// a message loop runs, or flush()). One per process, held through
// juce::SharedResourcePointer.
class KSLogQueue : private juce::Timer
{
public:
    static constexpr int capacity = 1024;
    static constexpr int drainPeriodMs = 50;

    KSLogQueue();
    ~KSLogQueue() override;

    // Any thread. A full queue drops the line and counts it.
    void post (const KSLogLine& line) noexcept;

    // Message thread (or whichever non-audio thread stands in for it):
    // writes every waiting line with juce::Logger::writeToLog; returns how many.
    int flush();

    int droppedCount() const noexcept { return dropped.load(); }

private:
    void timerCallback() override { flush(); }

    KSBoundedQueue<KSLogLine, capacity> queue;
    juce::CriticalSection drainLock;
    std::atomic<int> dropped { 0 };
};
