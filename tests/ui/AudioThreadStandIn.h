#pragma once

#include "core/Zuno3AudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

// Renders blocks on its own thread, the host's audio thread, as many as asked.
struct AudioThreadStandIn
{
    // afterEachBlock, when given, runs on this thread after every counted block
    // (it must not allocate).
    explicit AudioThreadStandIn (Zuno3AudioProcessor& p, std::function<void()> afterEachBlock = {})
        : processor (p), afterBlock (std::move (afterEachBlock))
    {
        thread = std::thread ([this] { run(); });
        // What the processor queued while it was built (a release of all
        // voices, say) goes with the first block: a click made before that
        // block would share it and be released at once.
        KSGuiHarness::pumpUntil ([this] { return firstBlockDone.load(); }, 20000);
    }

    ~AudioThreadStandIn()
    {
        stop = true;
        thread.join();
    }

    // Message thread: renders n more blocks and pumps messages until they are done.
    bool renderBlocks (int n)
    {
        requested += n;
        return KSGuiHarness::pumpUntil ([this] { return done.load() >= requested.load(); }, 20000);
    }

    // Any thread: the next block starts this note (velocity 100).
    void playNote (int key, int channel = 1) { pendingNote = key | (channel << 8); }

    // Message thread: renders two more blocks, striking the key again every
    // 25th call, so a test waiting for meters to move keeps hearing a note:
    // on a slow (sanitizer) build one note can die away before a meter tick.
    bool renderSounding (int key)
    {
        if (++soundingRounds % 25 == 0)
            playNote (key);
        return renderBlocks (2);
    }

    void run()
    {
        id = juce::Thread::getCurrentThreadId();
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        processor.processBlock (buffer, midi); // first block outside the count
        midi.clear();
        firstBlockDone = true;
        AllocationCounter counter;
        while (! stop)
        {
            if (done.load() < requested.load())
            {
                // The buffer holds its room from above, so adding an event allocates nothing.
                if (const int note = pendingNote.exchange (-1); note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOn (note >> 8, note & 0x7f, (juce::uint8) 100), 0);
                buffer.clear();
                processor.processBlock (buffer, midi);
                peak = std::max (peak.load(), buffer.getMagnitude (0, buffer.getNumSamples()));
                for (const auto metadata : midi)
                    if (const auto m = metadata.getMessage(); m.isNoteOn())
                        noteOnChannels |= 1u << (m.getChannel() - 1);
                midi.clear();
                if (afterBlock)
                    afterBlock();
                ++done;
                heapCalls = counter.heapCalls();
            }
            else
            {
                std::this_thread::yield();
            }
        }
    }

    Zuno3AudioProcessor& processor;
    std::function<void()> afterBlock;
    std::thread thread;
    std::atomic<bool> stop { false }, firstBlockDone { false };
    std::atomic<int> requested { 0 }, done { 0 };
    std::atomic<size_t> heapCalls { 0 };
    std::atomic<int> pendingNote { -1 };
    int soundingRounds = 0; // message thread only
    std::atomic<float> peak { 0.0f }; // loudest sample of every counted block
    std::atomic<uint32_t> noteOnChannels { 0 }; // bit c - 1 for each channel c of a note-on sent out
    std::atomic<juce::Thread::ThreadID> id { nullptr };
};
