#pragma once

#include "riffer/RiffTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

class RifferNoteAllocators;
class KSRiffStrumBlock;

// The editor's selection mark on an element. The message thread sets it
// while the generator thread copies whole notes, so it is held atomically
// (relaxed: it orders nothing else).
struct SelectionFlag
{
    SelectionFlag (bool v = false) noexcept : value (v) {}
    SelectionFlag (const SelectionFlag& other) noexcept : value (other.value.load (std::memory_order_relaxed)) {}
    SelectionFlag& operator= (const SelectionFlag& other) noexcept
    {
        value.store (other.value.load (std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SelectionFlag& operator= (bool v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const noexcept { return value.load (std::memory_order_relaxed); }

    std::atomic<bool> value;
};

// What every note and strum block of a riff has: a tick span, a velocity,
// the editor's selection, the mute flag and its kind.
struct KSRiffElementBase
{
    enum ElementType : int32_t { plainNote = 0, fxNote = 1, legatoNote = 2, toneNote = 3, strumBlock = 4 };

    int32_t begin = 0;
    int32_t end = 0;
    int32_t velocity = 60;
    SelectionFlag selected { false };
    bool muted = false;
    int32_t elementType = plainNote;

    int getLength() const noexcept { return end - begin; }
};

// Property ids of notes (the note actions address values by them).
namespace NoteProperty
{
    enum : int { muted = 0, position = 1, begin = 2, end = 3, velocity = 4, timeRange = 5, fxType = 6,
                 legatoNoteType = 7, fret = 8, releaseVelocity = 9, legatoType = 10, articulation = 11 };
}

// Read access to a note's note-on and the note-off that follows it.
struct NoteMessages
{
    const juce::MidiMessage* noteOn = nullptr;
    const juce::MidiMessage* noteOff = nullptr;
};

struct WritableNoteMessages
{
    juce::MidiMessage* noteOn = nullptr;
    juce::MidiMessage* noteOff = nullptr;
};

// Row and string of a note as the note actions store it.
struct RiffNotePosition
{
    int16_t pitchRow = 0;
    int16_t stringIndex = -1;

    RiffNotePosition() = default;
    RiffNotePosition (int row, int string) : pitchRow ((int16_t) row), stringIndex ((int16_t) string) {}
    static RiffNotePosition fromNote (int midiNote, int string) { return { midiNote - RiffLimits::lowestPitch, string }; }
    bool operator== (const RiffNotePosition& o) const noexcept { return pitchRow == o.pitchRow && stringIndex == o.stringIndex; }
};

// A note of a riff. Notes live in the riffer's pools and are shared through
// pooled shared pointers; they are edited on the message thread and read by
// the generator thread under the document's track locks.
class KSRiffNote : public KSRiffElementBase, public std::enable_shared_from_this<KSRiffNote>
{
public:
    KSRiffNote() = default;
    KSRiffNote (const KSRiffNote&) = default;
    KSRiffNote& operator= (const KSRiffNote&) = default;
    virtual ~KSRiffNote() = default;

    virtual bool isEqual (const KSRiffNote& other) const;
    virtual int getNoteNumber() const = 0;
    // Field of a numbered property; ids the kind does not hold give a scratch
    // integer whose writes reach no note.
    virtual int32_t& propertyRef (int id);
    virtual int propertyValue (int id) const;
    virtual void rebuildMidi() = 0;
    virtual std::shared_ptr<KSRiffNote> clone (RifferNoteAllocators& pools) const = 0;
    virtual NoteMessages getMidiMessages() const;
    virtual WritableNoteMessages getMidiMessagesForWriting();

    int getPitch() const noexcept { return pitchRow + RiffLimits::lowestPitch; }
    int getPitchRow() const noexcept { return pitchRow; }
    void setPitchRow (int row) noexcept { pitchRow = (int16_t) row; }
    void setPitchRowAndString (int row, int string) noexcept { pitchRow = (int16_t) row; stringIndex = (int16_t) string; }
    void setPitchAndString (int note, int string) noexcept { setPitchRowAndString (note - RiffLimits::lowestPitch, string); }
    int getStringIndex() const noexcept { return stringIndex; }

    // Track of the document the note sits in: its string track for a tone note
    // unless the pitch row is wanted, else its row.
    int getTrackIndex (bool pitchRowWanted) const noexcept;

    bool overlapsRange (const RiffTickRange& r) const noexcept { return begin < r.end && r.begin < end; }
    bool overlaps (const KSRiffElementBase& o) const noexcept { return begin < o.end && o.begin < end; }
    // The later note starts while this one still sounds (begins together, or
    // after this begin and more than two ticks before this end).
    bool isOverlappedBy (const KSRiffNote& later) const noexcept
    {
        return later.begin == begin || (later.begin > begin && later.begin + 2 < end);
    }

    std::shared_ptr<KSRiffNote> sharedFromThis() { return shared_from_this(); }
    bool isToneNote() const noexcept { return elementType == toneNote; }

    // Copies begin, end, row, string, velocity, mute, kind and cc118Value.
    void copyValuesFrom (const KSRiffNote& other);

    int32_t fileBegin = 0;
    int32_t fileEnd = 0;
    bool strumCovered = false;
    int32_t cc118Value = -1;
    int16_t pitchRow = 0;
    int16_t stringIndex = -1;
};

// The MIDI messages of a tone note; time stamps are ticks.
struct ToneNoteMidi
{
    juce::MidiMessage noteOn, noteOff;
    juce::MidiMessage articulationKeyOn, articulationKeyOff;
    bool sendArticulationKey = false;
    juce::MidiMessage stringKeyOn, stringKeyOff;
    juce::MidiMessage legatoKeyOn, legatoKeyOff;
};

// A picked note on a string.
class KSRiffToneNote : public KSRiffNote
{
public:
    KSRiffToneNote() { elementType = toneNote; }
    // Value copies are what event generation works on: they start without
    // overlap links and never unlink the document's notes.
    KSRiffToneNote (const KSRiffToneNote& other);
    // Assignment makes a value copy too (event generation sorts its copies).
    KSRiffToneNote& operator= (const KSRiffToneNote& other);
    // Unlinks the neighbours that still point here, so no link is left dangling.
    ~KSRiffToneNote() override;

    int getNoteNumber() const override { return midi.noteOn.getRawDataSize() >= 2 ? midi.noteOn.getRawData()[1] : 0; }
    int32_t& propertyRef (int id) override;
    int propertyValue (int id) const override;
    void rebuildMidi() override;
    std::shared_ptr<KSRiffNote> clone (RifferNoteAllocators& pools) const override;
    NoteMessages getMidiMessages() const override { return { &midi.noteOn, &midi.noteOff }; }
    WritableNoteMessages getMidiMessagesForWriting() override { return { &midi.noteOn, &midi.noteOff }; }

    // Puts the note on a string at a fret; refused (note unchanged) when the
    // pitch would leave the riff's rows.
    bool placeOnString (int string, int fretOnString, int openStringNote);

    void copyValuesFrom (const KSRiffToneNote& other);
    void unlinkNeighbours() noexcept;

    ToneNoteMidi midi;
    int32_t articulation = 0;
    int32_t fret = 0;
    int32_t legatoType = 0;
    int32_t releaseVelocity = 0;
    KSRiffToneNote* nextOverlapping = nullptr;
    KSRiffToneNote* previousOverlapping = nullptr;
    KSRiffStrumBlock* strumBlock = nullptr;
    int32_t fileString = 0;
    int32_t fileFret = 0;

    // Key switch of an articulation (127 for an unknown one).
    static int articulationKey (int articulation) noexcept;

private:
    // Value copies (event generation's, on its own thread) never touch the
    // document's links when they go.
    bool isValueCopy = false;
};

// A mark on the legato track.
class KSRiffLegatoNote : public KSRiffNote
{
public:
    KSRiffLegatoNote() { elementType = legatoNote; pitchRow = RiffLimits::legatoTrack; }

    int getNoteNumber() const override { return noteOn.getRawDataSize() >= 2 ? noteOn.getRawData()[1] : 0; }
    int32_t& propertyRef (int id) override;
    int propertyValue (int id) const override;
    void rebuildMidi() override;
    std::shared_ptr<KSRiffNote> clone (RifferNoteAllocators& pools) const override;
    NoteMessages getMidiMessages() const override { return { &noteOn, &noteOff }; }
    WritableNoteMessages getMidiMessagesForWriting() override { return { &noteOn, &noteOff }; }

    int32_t legatoNoteType = 0;
    juce::MidiMessage noteOn, noteOff, savedNoteOn, savedNoteOff;
};

// A guitar noise on the FX track.
class KSRiffFXNote : public KSRiffNote
{
public:
    KSRiffFXNote() { elementType = fxNote; pitchRow = RiffLimits::fxTrack; }

    int getNoteNumber() const override { return noteOn.getRawDataSize() >= 2 ? noteOn.getRawData()[1] : 0; }
    int32_t& propertyRef (int id) override;
    int propertyValue (int id) const override;
    void rebuildMidi() override;
    std::shared_ptr<KSRiffNote> clone (RifferNoteAllocators& pools) const override;
    NoteMessages getMidiMessages() const override { return { &noteOn, &noteOff }; }

    static int fxKey (int fxType) noexcept;

    int32_t fxType = 0;
    juce::MidiMessage noteOn, noteOff;
};
