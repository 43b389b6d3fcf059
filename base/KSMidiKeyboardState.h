#pragma once

#include "base/KSPluginControllerAPI.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The on-screen keyboard's key states: the framework's played and clicked
// keys, plus a colour kind for every key of the instrument's range that tells
// the keyboard which keys play notes, switch articulations or strum.
//
// Threads: the audio thread never takes the framework part's lock (which the
// message thread holds while a click grows its buffer). It only marks the
// host's notes in atomic key bits (takeHostMidi); the message thread lights
// them in the framework part (showHostNotes, from the keyboard's poll). A
// click goes from the framework part's listener call into the controller's
// fixed-capacity queue to the engine. setColourMode / setFretSpan run on the
// thread that changes the mode or the parameter (message or audio thread) and
// never allocate; the keyboard reads kinds on the message thread without a
// lock, so one frame may mix old and new kinds.
class KSMidiKeyboardState : public juce::MidiKeyboardState,
                            private juce::MidiKeyboardState::Listener
{
public:
    static constexpr int firstKey = 23;
    static constexpr int lastKey = 107;
    static constexpr int keyCount = lastKey - firstKey + 1;
    static constexpr int noColour = 5;

    // [message] Colour modes: 0 normal, 1 strum mode, 2 natural-harmonic articulation, 3 capo force pending.
    KSMidiKeyboardState();

    // [message]
    ~KSMidiKeyboardState() override;

    // [message] Clears every key and drops pending on-screen events. Not on the audio thread.
    void resetUnderLock();

    // [message] Where clicked keys go: the engine's queue (the processor's controller),
    // or nowhere. Set before the keyboard is shown, cleared before the queue goes.
    void setClickSink (KSPluginControllerAPI* sink) noexcept { clickSink.store (sink); }

    // [audio] Audio thread: the notes of the host's block light their keys. No lock,
    // no allocation, no listener call.
    void takeHostMidi (const juce::MidiBuffer& midi) noexcept;
    // [any] Any thread: a host note holds the key on one of the channels (bit c: channel c + 1).
    bool isHostNoteOn (int note, int channelMask = 0xffff) const noexcept;
    // [message] Message thread: the framework part shows the host's notes as they are now.
    void showHostNotes();

    // [message] Pressed by a click or by the host (the framework part's answer alone
    // knows the host's notes only once they are shown).
    bool isNoteOn (int midiChannel, int midiNoteNumber) const noexcept;

    // [audio] or [message] Recomputes the kinds only when the mode changes.
    void setColourMode (int mode);
    // [any]
    int getColourMode() const noexcept { return colourMode.load(); }

    // [audio] or [message] Frets the capo logic reaches above the lowest playable key (10 or 18).
    void setFretSpan (int span);
    // [any]
    int getFretSpan() const noexcept { return fretSpan.load(); }

    // [any] Stored kind of a key; noColour outside 23..107.
    int keyType (int key) const noexcept;
    // [any] The kind rule for one key in the current mode, without the stored table.
    int computeKeyType (int key) const noexcept;
    // [message] Translated key-switch name; the strum names in strum mode. "" for keys without one.
    juce::String keyName (int key) const;
    // [any]
    bool isInFretSpan (int key) const noexcept;
    // [audio] or [message]
    void updateKeyTypes() noexcept;

    // Set whenever the kinds changed; the keyboard clears it after repainting.
    std::atomic<bool> needsRepaint { true };

private:
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void postClick (bool on, int midiChannel, int midiNoteNumber, float velocity);

    std::atomic<KSPluginControllerAPI*> clickSink { nullptr };
    // Per note, the channels on which the host holds it (written by the audio thread).
    std::array<std::atomic<uint16_t>, 128> hostNotes {};
    // What the framework part shows of them, and whether a host note is being shown now (message thread).
    std::array<uint16_t, 128> shownHostNotes {};
    bool showingHostNotes = false;

    std::atomic<int> colourMode { 0 };
    std::atomic<int> fretSpan { 10 };
    std::array<std::atomic<int>, keyCount> keyTypes;
};
