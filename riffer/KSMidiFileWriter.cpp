/*
 * Serialises a list of timed MIDI events into a one-track file in memory and hands the bytes to an
 * atomic replace of the target file. The track is built in a buffer of its own, because its byte
 * length has to be written ahead of it. Events up to the end-of-track mark go through writeEvent,
 * which keeps delta times and running status in one shared TrackState, so they must arrive in tick
 * order. Two queries on the riff document tell whether it holds tone notes and whether there is
 * anything to export.
 */
#include "riffer/KSMidiFileWriter.h"

#include "base/KSAtomicFile.h"

#include "riffer/KSRiff.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MidiFileWriterDetail
{
    constexpr uint8_t headerChunk[] = { 0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06,
                                        0x00, 0x01, 0x00, 0x01, 0x01, 0xE0 };
    constexpr int firstStringKey = 31;
    constexpr int lastStringKey = 36;

    // What writeEvent has to remember from one event to the next. Each track chunk starts with a
    // fresh one, since delta times and running status begin anew there.
    struct TrackState
    {
        int lastTick = 0;
        int lastStatus = 0;
        int eventIndex = 0;
    };

    bool isStringKeySwitch (const juce::MidiMessage& m)
    {
        // With true, both tests also accept a note-on of velocity 0, so a key switch released that
        // way is dropped together with its press.
        return (m.isNoteOn (true) || m.isNoteOff (true)) && m.getNoteNumber() >= firstStringKey
               && m.getNoteNumber() <= lastStringKey;
    }

    void writeEvent (juce::OutputStream& out, const juce::MidiMessage& original, int trackIndex, TrackState& state,
                     bool remap, const std::function<int (int)>& channelForTrack)
    {
        // The channel is patched in this copy, so the const_cast below does not alter the caller's
        // event.
        juce::MidiMessage m (original);
        const int size = m.getRawDataSize();
        if (size <= 0)
            return;
        auto* raw = const_cast<juce::uint8*> (m.getRawData());

        // From 0xF0 upwards the low four bits belong to the status itself and must stay. The meta
        // events and resets pass trackIndex -1 and keep their bytes.
        if (remap && trackIndex >= 0 && trackIndex <= 5 && channelForTrack && raw[0] < 0xF0)
        {
            const int channel = channelForTrack (trackIndex);
            // Status 0x93 with an answer of 6 becomes 0x95; an answer outside 1..16 leaves the
            // event on its own channel.
            if (channel >= 1 && channel <= 16)
                raw[0] = (juce::uint8) ((raw[0] & 0xF0) | (channel - 1));
        }

        // The stamp is limited while still a double, because converting a value too large for an
        // int is undefined.
        const double stamp = std::nearbyint (m.getTimeStamp());
        const int tick = (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), stamp);
        // An event stamped before its predecessor gets a delta of 0; a negative difference would
        // wrap to a huge unsigned number.
        KSMidiFileWriter::writeVariableLengthQuantity (out, (uint32_t) std::max (0, tick - state.lastTick));
        state.lastTick = tick;

        const int status = raw[0];
        // Running status: when the status byte repeats, just the data bytes are written, so 90 3C
        // 64 then 90 40 64 stores the second as 40 64. A meta or system-exclusive event in between
        // changes lastStatus, and the next channel event spells out its status again.
        if (status == state.lastStatus && status < 0xF0 && size > 1 && state.eventIndex > 0)
        {
            out.write (raw + 1, (size_t) size - 1);
        }
        else if (status == 0xF0)
        {
            // In a file, 0xF0 is followed by the count of the bytes after it, hence size - 1.
            out.writeByte ((char) 0xF0);
            KSMidiFileWriter::writeVariableLengthQuantity (out, (uint32_t) (size - 1));
            out.write (raw + 1, (size_t) size - 1);
        }
        else
        {
            out.write (raw, (size_t) size);
        }
        state.lastStatus = status;
        ++state.eventIndex;
    }
}

namespace KSMidiFileWriter
{
    void writeVariableLengthQuantity (juce::OutputStream& out, uint32_t value)
    {
        // Seven-bit groups are collected lowest first and written in reverse, with 0x80 set on all
        // but the last byte written. 200 is collected as 48, 81 (hex) and written as 81 48. Five
        // groups are enough for 32 bits.
        uint8_t bytes[5];
        int n = 0;
        bytes[n++] = (uint8_t) (value & 0x7F);
        while ((value >>= 7) != 0)
            bytes[n++] = (uint8_t) ((value & 0x7F) | 0x80);
        while (n > 0)
            out.writeByte ((char) bytes[--n]);
    }

    juce::MidiMessage makeTempoEvent (float bpm)
    {
        // The negated comparison also catches NaN, which a test for bpm <= 0 would let through.
        if (! (bpm > 0.0f) || ! std::isfinite (bpm))
            bpm = 120.0f;
        // Single precision as the player computes its rate, the rest in double.
        const float secondsPerQuarter = (1.0f / bpm) * 60.0f;
        const auto micros = (juce::int64) ((double) secondsPerQuarter * 1000000.0);
        // The event has three data bytes, so the value is held to 24 bits. 120 quarter notes per
        // minute give 500000 microseconds, written as 07 A1 20.
        const auto value = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 0xFFFFFF, micros);
        const juce::uint8 data[] = { 0xFF, 0x51, 0x03, (juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8) value };
        return juce::MidiMessage (data, (int) sizeof (data), 0.0);
    }

    juce::MidiMessage makeTimeSignatureEvent (int numerator, int denominator)
    {
        // Denominator 8 gives power 3. One that is no power of two goes up to the next, so 6 also
        // gives 3, and the loop stops at 7.
        int power = 0;
        while ((1 << power) < denominator && power < 7)
            ++power;
        const juce::uint8 data[] = { 0xFF, 0x58, 0x04, (juce::uint8) juce::jlimit (1, 255, numerator), (juce::uint8) power, 0x01, 0x60 };
        return juce::MidiMessage (data, (int) sizeof (data), 0.0);
    }

    MidiExportContent collectFromSequence (const KSMidiMessageSequence& sequence, float bpm, int numerator, int denominator,
                                           bool hasToneNotes)
    {
        MidiExportContent c;
        c.tempoMessage = makeTempoEvent (bpm);
        c.timeSignatureMessage = makeTimeSignatureEvent (numerator, denominator);
        sequence.collectAllEvents (c.events);
        c.hasToneNotes = hasToneNotes;
        c.lengthInTicks = sequence.getLengthInTicks();
        return c;
    }

    bool hasToneNotes (const KSRiff& riff)
    {
        for (int s = 0; s < RiffLimits::numStrings; ++s)
            if (! riff.isTrackEmpty (RiffLimits::firstStringTrack + s))
                return true;
        const RiffScopedReadLock sl (riff.strumBlockLock);
        return std::any_of (riff.strumBlocks.begin(), riff.strumBlocks.end(),
                            [] (const std::shared_ptr<KSRiffStrumBlock>& b) { return b != nullptr && ! b->isMuteType(); });
    }

    bool isEmptyForExport (const KSRiff& riff)
    {
        for (int t = 0; t < RiffLimits::numTracks; ++t)
            if (! riff.isTrackEmpty (t))
                return false;
        {
            // The inner scope releases the lock before the controller lanes are looked at.
            const RiffScopedReadLock sl (riff.strumBlockLock);
            if (! riff.strumBlocks.empty())
                return false;
        }
        for (const auto* lane : riff.controllers)
            if (lane != nullptr && ! lane->getPoints().empty())
                return false;
        return true;
    }

    bool writeTrackChunk (juce::OutputStream& out, const MidiExportContent& content, bool keepAllEvents, bool remapChannels,
                          const std::function<int (int)>& channelForTrack)
    {
        using namespace MidiFileWriterDetail;
        juce::MemoryOutputStream track (256);
        TrackState state;

        writeEvent (track, content.tempoMessage, -1, state, false, channelForTrack);
        writeEvent (track, content.timeSignatureMessage, -1, state, false, channelForTrack);
        // Without tone notes the track opens with a centred pitch bend (0x40 * 128 = 8192) and
        // controller 1 at zero, both at tick 0.
        if (! content.hasToneNotes)
        {
            writeEvent (track, juce::MidiMessage (0xE0, 0x00, 0x40, 0.0), -1, state, false, channelForTrack);
            writeEvent (track, juce::MidiMessage (0xB0, 0x01, 0x00, 0.0), -1, state, false, channelForTrack);
        }

        for (const auto& e : content.events)
        {
            if (! keepAllEvents && isStringKeySwitch (e.message))
                continue;
            writeEvent (track, e.message, e.trackIndex, state, remapChannels, channelForTrack);
        }

        // The end-of-track mark follows with delta 0, so the last event fixes where the track
        // ends. If the events stop short, a controller 64 of value 0 on the final tick stretches
        // it: a length of 1920 puts it at 1919.
        if (state.lastTick < content.lengthInTicks)
            writeEvent (track, juce::MidiMessage (0xB0, 0x40, 0x00, (double) (content.lengthInTicks - 1)), -1, state, false,
                        channelForTrack);

        const juce::uint8 endOfTrack[] = { 0x00, 0xFF, 0x2F, 0x00 };
        track.write (endOfTrack, sizeof (endOfTrack));

        // The length counts the buffered bytes including the end-of-track mark. The chain stops at
        // the first write that fails.
        return out.writeIntBigEndian (0x4D54726B) && out.writeIntBigEndian ((int) track.getDataSize())
               && out.write (track.getData(), track.getDataSize());
    }

    juce::MemoryBlock createMidiFileData (const MidiExportContent& content, bool keepAllEvents, bool remapChannels,
                                          const std::function<int (int)>& channelForTrack)
    {
        juce::MemoryOutputStream out;
        out.write (MidiFileWriterDetail::headerChunk, sizeof (MidiFileWriterDetail::headerChunk));
        writeTrackChunk (out, content, keepAllEvents, remapChannels, channelForTrack);
        return out.getMemoryBlock();
    }

    bool writeMidiFile (const juce::File& file, const MidiExportContent& content, bool keepAllEvents, bool remapChannels,
                        const std::function<int (int)>& channelForTrack)
    {
        // The bytes are complete in memory before the target file is involved.
        const auto data = createMidiFileData (content, keepAllEvents, remapChannels, channelForTrack);
        return KSAtomicFile::replaceWithData (file, data.getData(), data.getSize());
    }
}
