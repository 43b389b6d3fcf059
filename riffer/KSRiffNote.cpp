/*
 * Holds the values of tone, legato and FX notes and turns them into MIDI messages. Fields are read
 * and written directly or by property id, where a subclass handles its own ids and passes the rest
 * to KSRiffNote. The messages do not follow by themselves: after a change, rebuildMidi has to run
 * to make them match. There are two ways to copy a tone note: assignment gives an unlinked value
 * copy for the generator, while clone gives a pooled note through copyValuesFrom.
 */
#include "riffer/KSRiffNote.h"

#include "riffer/RifferNoteAllocators.h"

namespace RiffNoteMidi
{
    constexpr int keySwitchVelocity = 30;

    // A velocity field goes out as its low byte, at most 127.
    int velocityByte (int v) noexcept
    {
        // The low byte is taken first, so 200 becomes 127, 300 becomes 44 and -1 becomes 127.
        const int low = v & 0xFF;
        return low > 127 ? 127 : low;
    }

    juce::MidiMessage noteOnMessage (int key, int velocity, double tick)
    {
        // The key wraps at seven bits, so 128 would go out as 0. Unlike a note-off, the velocity
        // passes through RiffLimits::noteOnVelocity.
        return juce::MidiMessage (0x90, key & 0x7F, RiffLimits::noteOnVelocity (velocity), tick);
    }

    juce::MidiMessage noteOffMessage (int key, int velocity, double tick)
    {
        return juce::MidiMessage (0x80, key & 0x7F, velocityByte (velocity), tick);
    }

    // Key switches keep velocity 0 for "no key" (key 0), which a receiver ignores.
    juce::MidiMessage keyMessage (int status, int key, int velocity)
    {
        // Time 0 is a placeholder; for tone notes placeKeySwitches sets the real times.
        return juce::MidiMessage (status, key & 0x7F, velocity & 0x7F, 0.0);
    }

    // One integer per thread, so that writes to unknown properties on different threads do not
    // race.
    int32_t& scratchInteger() noexcept
    {
        thread_local int32_t scratch = 0;
        return scratch;
    }
}

//==============================================================================
bool KSRiffNote::isEqual (const KSRiffNote& o) const
{
    // elementType and cc118Value are not compared, so notes that differ only in those count as
    // equal.
    return pitchRow == o.pitchRow && stringIndex == o.stringIndex && begin == o.begin && end == o.end
           && velocity == o.velocity && muted == o.muted;
}

int32_t& KSRiffNote::propertyRef (int id)
{
    switch (id)
    {
        case NoteProperty::begin: return begin;
        case NoteProperty::end: return end;
        case NoteProperty::velocity: return velocity;
        default: break;
    }
    // An unknown id yields a scratch value, so a write to it is lost without harm to the note. It
    // is reset to -1 on each call, and references obtained this way on one thread share the same
    // integer.
    auto& s = RiffNoteMidi::scratchInteger();
    s = -1;
    return s;
}

int KSRiffNote::propertyValue (int id) const
{
    switch (id)
    {
        case NoteProperty::begin: return begin;
        case NoteProperty::end: return end;
        case NoteProperty::velocity: return velocity;
        default: return -1;
    }
}

NoteMessages KSRiffNote::getMidiMessages() const
{
    // Shared by all callers and never destroyed before program exit, so the pointers are not null
    // and do not depend on this note's life.
    static const juce::MidiMessage empty;
    return { &empty, &empty };
}

WritableNoteMessages KSRiffNote::getMidiMessagesForWriting()
{
    // No messages of its own: there is nothing to write.
    return {};
}

int KSRiffNote::getTrackIndex (bool pitchRowWanted) const noexcept
{
    // A tone note has both a string track and a pitch row: on string 2 it answers firstStringTrack
    // + 2, or its row when that is wanted. Other notes have the row alone.
    if (elementType == toneNote && ! pitchRowWanted)
        return RiffLimits::firstStringTrack + stringIndex;
    return pitchRow;
}

void KSRiffNote::copyValuesFrom (const KSRiffNote& o)
{
    begin = o.begin;
    end = o.end;
    pitchRow = o.pitchRow;
    stringIndex = o.stringIndex;
    velocity = o.velocity;
    muted = o.muted;
    elementType = o.elementType;
    cc118Value = o.cc118Value;
}

//==============================================================================
KSRiffToneNote::KSRiffToneNote (const KSRiffToneNote& other) : KSRiffNote (other)
{
    *this = other;
}

KSRiffToneNote& KSRiffToneNote::operator= (const KSRiffToneNote& other)
{
    if (&other == this)
        return *this;
    KSRiffNote::operator= (other);
    // The messages are copied as well, so the generator can retime its copy while the original
    // keeps its own.
    midi = other.midi;
    articulation = other.articulation;
    fret = other.fret;
    legatoType = other.legatoType;
    releaseVelocity = other.releaseVelocity;
    // The links belong to the document, which rewrites them under the string
    // track's lock while the generator copies notes from the pitch rows: a
    // value copy starts unlinked and never reads them.
    nextOverlapping = nullptr;
    previousOverlapping = nullptr;
    strumBlock = other.strumBlock;
    fileString = other.fileString;
    fileFret = other.fileFret;
    // Tells the destructor that this object has no neighbours to unlink.
    isValueCopy = true;
    return *this;
}

KSRiffToneNote::~KSRiffToneNote()
{
    if (! isValueCopy)
        unlinkNeighbours();
}

void KSRiffToneNote::unlinkNeighbours() noexcept
{
    // A neighbour is changed only if it points back here. A clone takes over the original's links
    // while the neighbours still point at the original, so destroying the clone must leave them
    // alone.
    if (previousOverlapping != nullptr && previousOverlapping->nextOverlapping == this)
        previousOverlapping->nextOverlapping = nullptr;
    if (nextOverlapping != nullptr && nextOverlapping->previousOverlapping == this)
        nextOverlapping->previousOverlapping = nullptr;
    previousOverlapping = nullptr;
    nextOverlapping = nullptr;
}

int KSRiffToneNote::articulationKey (int a) noexcept
{
    static constexpr int keys[7] = { 24, 24, 25, 26, 27, 30, 23 };
    // Articulations 0 and 1 share key 24, so equal keys do not prove equal articulations; values
    // outside the table give 127.
    return (a >= 0 && a < 7) ? keys[a] : 127;
}

int32_t& KSRiffToneNote::propertyRef (int id)
{
    switch (id)
    {
        case NoteProperty::fret: return fret;
        case NoteProperty::releaseVelocity: return releaseVelocity;
        case NoteProperty::legatoType: return legatoType;
        case NoteProperty::articulation: return articulation;
        default: return KSRiffNote::propertyRef (id);
    }
}

int KSRiffToneNote::propertyValue (int id) const
{
    switch (id)
    {
        case NoteProperty::fret: return fret;
        case NoteProperty::releaseVelocity: return releaseVelocity;
        case NoteProperty::legatoType: return legatoType;
        case NoteProperty::articulation: return articulation;
        default: return KSRiffNote::propertyValue (id);
    }
}

void KSRiffToneNote::rebuildMidi()
{
    using namespace RiffNoteMidi;
    const int artKey = articulationKey (articulation);
    midi.articulationKeyOn = keyMessage (0x90, artKey, keySwitchVelocity);
    midi.articulationKeyOff = keyMessage (0x80, artKey, keySwitchVelocity);

    // Articulation 2 has no string key. Otherwise string 0 gives key 31 and string 5 gives 36.
    // Without one, key 0 at velocity 0 is stored, which the generator's isActive test rejects.
    const bool stringKey = articulation != 2 && stringIndex + 31 >= 0;
    const int sKey = stringKey ? stringIndex + 31 : 0;
    const int sVel = stringKey ? keySwitchVelocity : 0;
    midi.stringKeyOn = keyMessage (0x90, sKey, sVel);
    midi.stringKeyOff = keyMessage (0x80, sKey, sVel);

    // Undoes the offset that placeOnString subtracts, so the key is the sounding pitch again.
    const int key = pitchRow + RiffLimits::lowestPitch;
    midi.noteOn = noteOnMessage (key, velocity, begin);
    midi.noteOff = noteOffMessage (key, releaseVelocity, end);

    // A note without a legato type gets key 0, but at the normal key switch velocity. It would
    // count as active, so the generator must silence it, as placeKeySwitches does for notes
    // without a partner.
    const int lKey = legatoType == 1 ? 28 : (legatoType == 2 ? 29 : 0);
    midi.legatoKeyOn = keyMessage (0x90, lKey, keySwitchVelocity);
    midi.legatoKeyOff = keyMessage (0x80, lKey, keySwitchVelocity);
}

std::shared_ptr<KSRiffNote> KSRiffToneNote::clone (RifferNoteAllocators& pools) const
{
    auto note = makePooled (pools.toneNotePool);
    note->copyValuesFrom (*this);
    return note;
}

bool KSRiffToneNote::placeOnString (int string, int fretOnString, int openStringNote)
{
    // Tested before anything is written, so a refused position leaves the note as it was. Open
    // string note 40 with fret 3 gives pitch 43, stored as 43 - lowestPitch.
    if (! RiffLimits::isPlaceablePitch (openStringNote + fretOnString))
        return false;
    fret = fretOnString;
    stringIndex = (int16_t) string;
    pitchRow = (int16_t) (openStringNote + fretOnString - RiffLimits::lowestPitch);
    return true;
}

void KSRiffToneNote::copyValuesFrom (const KSRiffToneNote& o)
{
    // Unlike assignment, this takes the links and leaves strumBlock, fileString, fileFret and
    // isValueCopy as they are.
    KSRiffNote::copyValuesFrom (o);
    articulation = o.articulation;
    fret = o.fret;
    legatoType = o.legatoType;
    releaseVelocity = o.releaseVelocity;
    nextOverlapping = o.nextOverlapping;
    previousOverlapping = o.previousOverlapping;
    midi = o.midi;
}

//==============================================================================
int32_t& KSRiffLegatoNote::propertyRef (int id)
{
    return id == NoteProperty::legatoNoteType ? legatoNoteType : KSRiffNote::propertyRef (id);
}

int KSRiffLegatoNote::propertyValue (int id) const
{
    return id == NoteProperty::legatoNoteType ? legatoNoteType : KSRiffNote::propertyValue (id);
}

void KSRiffLegatoNote::rebuildMidi()
{
    constexpr int legatoMarkKey = 27;
    // The key is the same for all marks; legatoNoteType does not affect the messages.
    noteOn = RiffNoteMidi::noteOnMessage (legatoMarkKey, velocity, begin);
    noteOff = RiffNoteMidi::noteOffMessage (legatoMarkKey, velocity, end);
    savedNoteOn = noteOn;
    savedNoteOff = noteOff;
}

std::shared_ptr<KSRiffNote> KSRiffLegatoNote::clone (RifferNoteAllocators& pools) const
{
    auto note = makePooled (pools.legatoNotePool);
    // Copies the values but not the messages, so rebuildMidi must run on the clone before its
    // messages match. A tone note's clone does receive them.
    note->KSRiffNote::copyValuesFrom (*this);
    note->legatoNoteType = legatoNoteType;
    return note;
}

//==============================================================================
int KSRiffFXNote::fxKey (int type) noexcept
{
    // Keys 97 to 99 are skipped: type 7 gives 96, type 8 gives 100. The mask wraps large types, so
    // 36 gives 0.
    return (type < 8 ? 89 + type : 92 + type) & 0x7F;
}

int32_t& KSRiffFXNote::propertyRef (int id)
{
    return id == NoteProperty::fxType ? fxType : KSRiffNote::propertyRef (id);
}

int KSRiffFXNote::propertyValue (int id) const
{
    return id == NoteProperty::fxType ? fxType : KSRiffNote::propertyValue (id);
}

void KSRiffFXNote::rebuildMidi()
{
    const int key = fxKey (fxType);
    // The same velocity field feeds both messages, as an FX note sets no separate release velocity
    // here.
    noteOn = RiffNoteMidi::noteOnMessage (key, velocity, begin);
    noteOff = RiffNoteMidi::noteOffMessage (key, velocity, end);
}

std::shared_ptr<KSRiffNote> KSRiffFXNote::clone (RifferNoteAllocators& pools) const
{
    auto note = makePooled (pools.fxNotePool);
    // As with legato notes, noteOn and noteOff are not copied and need a rebuildMidi on the clone.
    note->KSRiffNote::copyValuesFrom (*this);
    note->fxType = fxType;
    return note;
}
