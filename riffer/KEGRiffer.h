#pragma once

#include "riffer/KSMidiMessageSequence.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

class KSInstrument;

// The riffer's player clock state that the block road reads and writes.
class KSMidiPlayerClock
{
public:
    virtual ~KSMidiPlayerClock() = default;

    // Brings the player to its requested play state.
    void applyPlayState (int flags);
    void requestPlay() { requestedPlaying = true; }
    void sendAllNotesOff();

    // Writes the events due in [fromTick, toTick) into out at their sample positions.
    void processBlockEvents (juce::MidiBuffer& out, double fromTick, double toTick, double quartersPerSample);

    std::atomic<bool> playing { false };
    std::atomic<bool> requestedPlaying { false };
    bool hostStarted = false;
    bool relocation = false;
    bool positionChanged = false;
    double clockPosition = 0.0;
    double clockTime = 0.0;
    double startOffset = 0.0;
    int32_t startTick = 0;
    int32_t resumeTick = 0;
    bool startedAfterZero = false;
    int notesOffRequests = 0;
};

// The electric-guitar riffer: its document, generator and player.
class KEGRiffer : public KSMidiPlayerClock
{
public:
    explicit KEGRiffer (KSInstrument& engine);

    // Prepares generation from tick (clears pending lists, finds first notes).
    void prepareStartAt (int tick);
    void setTempo (float bpm, bool storeAsOwn);

    KSMidiMessageSequence sequence;
    std::atomic<float> tempo { 120.0f };

private:
    KSInstrument& engine;
};
