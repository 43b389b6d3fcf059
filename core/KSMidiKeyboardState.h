#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The on-screen keyboard's key states. Key kinds and key-switch names arrive
// with the keyboard work; the JUCE state already merges clicked notes into
// the host MIDI and tracks played keys.
class KSMidiKeyboardState : public juce::MidiKeyboardState
{
public:
    // Clears every key and drops pending on-screen events.
    void resetUnderLock() { reset(); }
};
