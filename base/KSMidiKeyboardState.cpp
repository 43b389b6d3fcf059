/*
 * Merges keys clicked on screen with notes the host plays, and keeps a table of colour kinds for
 * the keyboard. Host notes go from takeHostMidi into atomic channel masks, and showHostNotes later
 * replays the changes into the framework part. Clicks run the other way: the framework part calls
 * the listener methods, and postClick hands an event to the sink. The showingHostNotes flag tells
 * the two apart, so a replayed host note is not sent to the engine again. A colour change stores
 * the mode or span first, then rebuilds the table, then asks for a repaint.
 */
#include "base/KSMidiKeyboardState.h"

#include "base/ArticulationTables.h"

namespace KSKeyboardColours
{
    // Layout 2 marks the keys a natural harmonic can sound on; layout 3 has a
    // single entry whose lowest key is where the capo span starts.
    constexpr int harmonicLayout = 2;
    constexpr int capoLayout = 3;

    // The lowest key of the range that has a colour in this layout, or -1 when none has, which
    // isInFretSpan tests for.
    int firstKeyOf (int layout) noexcept
    {
        for (int k = KSMidiKeyboardState::firstKey; k <= KSMidiKeyboardState::lastKey; ++k)
            if (keyboardColourKind (k, layout) != NoKeyColour)
                return k;
        return -1;
    }
}

KSMidiKeyboardState::KSMidiKeyboardState()
{
    for (auto& t : keyTypes)
        t.store (noColour);
    updateKeyTypes();
    addListener (this);
}

KSMidiKeyboardState::~KSMidiKeyboardState()
{
    removeListener (this);
}

void KSMidiKeyboardState::resetUnderLock()
{
    for (auto& n : hostNotes)
        n.store (0, std::memory_order_relaxed);
    reset();
}

void KSMidiKeyboardState::takeHostMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 2 || metadata.numBytes > 3)
            continue;
        const uint8_t status = metadata.data[0] & 0xf0;
        // The low nibble of the status byte is the channel counted from 0, so the bytes 0x91 60
        // 100 set bit 1 in the mask of note 60.
        const auto channelBit = (uint16_t) (1u << (metadata.data[0] & 0x0f));
        const int note = metadata.data[1] & 0x7f;
        const int velocity = metadata.numBytes == 3 ? metadata.data[2] : 0;
        // A note-on with velocity 0 is a release and falls to the next branch. Controllers 120 and
        // 123 (all sound off, all notes off) release their channel on all 128 notes.
        if (status == 0x90 && velocity > 0)
            hostNotes[(size_t) note].fetch_or (channelBit, std::memory_order_relaxed);
        else if (status == 0x80 || status == 0x90)
            hostNotes[(size_t) note].fetch_and ((uint16_t) ~channelBit, std::memory_order_relaxed);
        else if (status == 0xb0 && (note == 120 || note == 123))
            for (auto& n : hostNotes)
                n.fetch_and ((uint16_t) ~channelBit, std::memory_order_relaxed);
    }
}

bool KSMidiKeyboardState::isHostNoteOn (int note, int channelMask) const noexcept
{
    return note >= 0 && note < 128 && (hostNotes[(size_t) note].load (std::memory_order_relaxed) & channelMask) != 0;
}

void KSMidiKeyboardState::showHostNotes()
{
    // The framework part calls its listeners from here: those are no clicks.
    const juce::ScopedValueSetter<bool> showing (showingHostNotes, true);
    for (int note = 0; note < 128; ++note)
    {
        const auto now = hostNotes[(size_t) note].load (std::memory_order_relaxed);
        // Only channels that differ stay set: with now 0b101 and shown 0b001, bit 2 remains and
        // channel 3 gets a note-on. A note pressed and released between two calls leaves no
        // difference and is not shown.
        const auto changed = (uint16_t) (now ^ shownHostNotes[(size_t) note]);
        if (changed == 0)
            continue;
        for (int c = 0; c < 16; ++c)
            if ((changed >> c) & 1)
                processNextMidiEvent ((now >> c) & 1 ? juce::MidiMessage::noteOn (c + 1, note, 1.0f)
                                                     : juce::MidiMessage::noteOff (c + 1, note));
        shownHostNotes[(size_t) note] = now;
    }
}

bool KSMidiKeyboardState::isNoteOn (int midiChannel, int midiNoteNumber) const noexcept
{
    // The channel range is tested before the shift, since channel 0 would shift by -1, which is
    // undefined.
    return juce::MidiKeyboardState::isNoteOn (midiChannel, midiNoteNumber)
           || (midiChannel >= 1 && midiChannel <= 16 && isHostNoteOn (midiNoteNumber, 1 << (midiChannel - 1)));
}

void KSMidiKeyboardState::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    postClick (true, midiChannel, midiNoteNumber, velocity);
}

void KSMidiKeyboardState::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    postClick (false, midiChannel, midiNoteNumber, velocity);
}

void KSMidiKeyboardState::postClick (bool on, int midiChannel, int midiNoteNumber, float velocity)
{
    auto* sink = clickSink.load();
    if (showingHostNotes || sink == nullptr)
        return;
    auto event = KSEngineEvent::keyNow (on, midiNoteNumber, on ? juce::MidiMessage::floatValueToMidiByte (velocity) : 0,
                                        midiChannel - 1, KSEngineEvent::fromHost);
    event.length = 3;
    sink->postMidiEvent (event);
}

void KSMidiKeyboardState::setColourMode (int mode)
{
    if (mode == colourMode.load())
        return;
    colourMode.store (mode);
    updateKeyTypes();
    needsRepaint.store (true);
}

void KSMidiKeyboardState::setFretSpan (int span)
{
    fretSpan.store (span);
    // Only mode 3 depends on the span; in other modes the stored value waits until setColourMode
    // rebuilds the table.
    if (colourMode.load() == 3)
    {
        updateKeyTypes();
        needsRepaint.store (true);
    }
}

int KSMidiKeyboardState::keyType (int key) const noexcept
{
    if (key < firstKey || key > lastKey)
        return noColour;
    return keyTypes[(size_t) (key - firstKey)].load();
}

bool KSMidiKeyboardState::isInFretSpan (int key) const noexcept
{
    const int low = KSKeyboardColours::firstKeyOf (KSKeyboardColours::capoLayout);
    // Both ends count: a span of 10 above a lowest key of 40 would cover keys 40 to 50.
    return low >= 0 && low <= key && key <= low + fretSpan.load();
}

int KSMidiKeyboardState::computeKeyType (int key) const noexcept
{
    using namespace KSKeyboardColours;
    switch (colourMode.load())
    {
        case 0: return keyboardColourKind (key, 0);
        case 1: return keyboardColourKind (key, 1);
        case 2:
        {
            // Layout 2 has one entry, so any match is its first entry.
            if (const int kind = keyboardColourKind (key, harmonicLayout); kind != NoKeyColour)
                return kind;
            // Keys without a harmonic fall back to layout 0, but its kind 1 is blanked in this
            // mode.
            const int kind = keyboardColourKind (key, 0);
            return kind == 1 ? NoKeyColour : kind;
        }
        case 3:
            // The whole span takes the kind of its lowest key, which exists here because
            // isInFretSpan has just found it.
            if (isInFretSpan (key))
                return keyboardColourKind (firstKeyOf (capoLayout), capoLayout);
            return keyboardColourKind (key, 0);
        default: return NoKeyColour;
    }
}

void KSMidiKeyboardState::updateKeyTypes() noexcept
{
    for (int k = firstKey; k <= lastKey; ++k)
        keyTypes[(size_t) (k - firstKey)].store (computeKeyType (k));
}

juce::String KSMidiKeyboardState::keyName (int key) const
{
    if (key < firstKey || key > lastKey)
        return {};
    const juce::String name (keySwitchName (key, colourMode.load() == 1));
    return name.isEmpty() ? name : juce::translate (name);
}
