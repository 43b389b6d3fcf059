#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The on-screen keyboard's key states: the framework's played and clicked
// keys, plus a colour kind for every key of the instrument's range that tells
// the keyboard which keys play notes, switch articulations or strum.
//
// Threads: the framework part keeps its own lock (audio thread feeds host
// MIDI, message thread adds clicks). setColourMode / setFretSpan run on the
// thread that changes the mode or the parameter (message or audio thread) and
// never allocate; the keyboard reads kinds on the message thread without a
// lock, so one frame may mix old and new kinds.
class KSMidiKeyboardState : public juce::MidiKeyboardState
{
public:
    static constexpr int firstKey = 23;
    static constexpr int lastKey = 107;
    static constexpr int keyCount = lastKey - firstKey + 1;
    static constexpr int noColour = 5;

    // Colour modes: 0 normal, 1 strum mode, 2 natural-harmonic articulation, 3 capo force pending.
    KSMidiKeyboardState();

    // Clears every key and drops pending on-screen events.
    void resetUnderLock() { reset(); }

    // Recomputes the kinds only when the mode changes.
    void setColourMode (int mode);
    int getColourMode() const noexcept { return colourMode.load(); }

    // Frets the capo logic reaches above the lowest playable key (10 or 18).
    void setFretSpan (int span);
    int getFretSpan() const noexcept { return fretSpan.load(); }

    // Stored kind of a key; noColour outside 23..107.
    int keyType (int key) const noexcept;
    // The kind rule for one key in the current mode, without the stored table.
    int computeKeyType (int key) const noexcept;
    // Translated key-switch name; the strum names in strum mode. "" for keys without one.
    juce::String keyName (int key) const;
    bool isInFretSpan (int key) const noexcept;
    void updateKeyTypes() noexcept;

    // Set whenever the kinds changed; the keyboard clears it after repainting.
    std::atomic<bool> needsRepaint { true };

private:
    std::atomic<int> colourMode { 0 };
    std::atomic<int> fretSpan { 10 };
    std::array<std::atomic<int>, keyCount> keyTypes;
};
