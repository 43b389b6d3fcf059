/*
 * Builds small export contents from raw MIDI bytes, has createMidiFileData turn them into a file
 * in memory, and compares the result with the MIDI file format. Checks of the exact encoding look
 * at the track bytes, while checks of tempo, filtering and channels let JUCE parse the data again
 * and inspect the events. The two flags after the content select string assignment and channel
 * mode, in that order, and the last argument maps a string to its channel. The closing tests cover
 * writing to disk and collecting content from a sequence or a riff.
 */
#include "riffer/KSMidiFileWriter.h"

#include "RifferFixture.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // The bytes are copied into the vector, so callers may pass the temporary block that
    // createMidiFileData returns.
    Bytes bytesOf (const juce::MemoryBlock& block)
    {
        const auto* p = static_cast<const uint8_t*> (block.getData());
        return Bytes (p, p + block.getSize());
    }

    // A message's raw data holds no timestamp, so two messages compare equal here even when their
    // ticks differ; tests that care about the tick compare it separately.
    Bytes bytesOf (const juce::MidiMessage& m) { return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()); }

    // The tick becomes the message's timestamp. The track is the string index that channel mode
    // looks up; -1 stands for events that belong to no string, such as string keys and lane
    // events.
    SequenceEvent event (std::initializer_list<int> data, double tick, int track = -1)
    {
        std::vector<juce::uint8> raw;
        for (int b : data)
            raw.push_back ((juce::uint8) b);
        return { juce::MidiMessage (raw.data(), (int) raw.size(), tick), track };
    }

    MidiExportContent contentWith (std::vector<SequenceEvent> events, bool toneNotes, int length, float bpm = 120.0f,
                                   int numerator = 4, int denominator = 4)
    {
        MidiExportContent c;
        c.tempoMessage = KSMidiFileWriter::makeTempoEvent (bpm);
        c.timeSignatureMessage = KSMidiFileWriter::makeTimeSignatureEvent (numerator, denominator);
        c.events = std::move (events);
        c.hasToneNotes = toneNotes;
        c.lengthInTicks = length;
        return c;
    }

    // The track bytes after the 14-byte header and the 8-byte chunk head.
    Bytes trackBytes (const Bytes& file) { return Bytes (file.begin() + 22, file.end()); }

    // Everything JUCE reads back from the file, in order.
    juce::MidiMessageSequence readBack (const juce::MemoryBlock& data)
    {
        // The stream is told not to copy the block, so the data must stay alive until reading is
        // done.
        juce::MemoryInputStream in (data, false);
        juce::MidiFile file;
        EXPECT_TRUE (file.readFrom (in));
        EXPECT_EQ (file.getNumTracks(), 1);
        EXPECT_EQ (file.getTimeFormat(), 480);
        // The EXPECT checks above do not stop the function, so a file without tracks yields an
        // empty sequence here instead of a null dereference. The sequence is returned by value
        // because the file dies on return.
        return file.getNumTracks() > 0 ? *file.getTrack (0) : juce::MidiMessageSequence();
    }

    // A match may begin in the middle of an event, so the patterns include neighbouring delta
    // times and data where position matters.
    bool contains (const Bytes& haystack, const Bytes& needle)
    {
        return std::search (haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
    }
}

TEST (MidiFileWriter, HeaderMetaEventsAndEnd)
{
    const auto data = KSMidiFileWriter::createMidiFileData (contentWith ({ event ({ 0x90, 60, 100 }, 0) }, true, 1920), false,
                                                            false, {});
    const auto file = bytesOf (data);
    ASSERT_GE (file.size(), 22u);
    // After the chunk name come the header length 6, format 1, one track and the time division
    // 0x01E0, which is 480 ticks per quarter note.
    EXPECT_EQ (Bytes (file.begin(), file.begin() + 14),
               (Bytes { 0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0 }));
    EXPECT_EQ (Bytes (file.begin() + 14, file.begin() + 18), (Bytes { 0x4D, 0x54, 0x72, 0x6B }));
    const auto track = trackBytes (file);
    // Chunk lengths are stored with the high byte first. The declared length has to count
    // everything behind the chunk head, including the end-of-track event, or a reader would stop
    // at the wrong place.
    const uint32_t declared = (uint32_t) file[18] << 24 | (uint32_t) file[19] << 16 | (uint32_t) file[20] << 8 | file[21];
    EXPECT_EQ (declared, track.size());

    // 0x07A120 is 500000 microseconds per quarter note, which is 120 bpm. The meter stores its
    // denominator as a power of two, so 4 appears as 2.
    const Bytes expectedStart { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,             // tempo 120
                                0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,       // 4/4
                                0x00, 0x90, 60, 100 };
    EXPECT_EQ (Bytes (track.begin(), track.begin() + (long) expectedStart.size()), expectedStart);

    // The music stops early: pedal off at length - 1, then the end of the track.
    const Bytes expectedEnd { 0x8E, 0x7F, 0xB0, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00 };
    // The delta time 0x8E 0x7F is 14 * 128 + 127 = 1919, counted from the note at tick 0 and so
    // one tick before the length of 1920. The end of the track follows with delta 0.
    EXPECT_EQ (Bytes (track.end() - (long) expectedEnd.size(), track.end()), expectedEnd);
}

// The expected value is 60000000 / bpm: 120 gives 500000 for denominators 2, 4 and 8 alike, and
// 127.5 gives 470588.2, stored as the whole number 470588.
TEST (MidiFileWriter, TempoIsQuarterNotesPerMinuteWhateverTheDenominator)
{
    const struct
    {
        float bpm;
        int denominator;
        int micros;
    } cases[] = { { 120.0f, 4, 500000 }, { 120.0f, 8, 500000 }, { 120.0f, 2, 500000 }, { 60.0f, 4, 1000000 },
                  { 127.5f, 4, 470588 } };
    for (const auto& c : cases)
    {
        // With no events and length 0 the tempo must still be written, and as the first event of
        // the track.
        const auto data = KSMidiFileWriter::createMidiFileData (contentWith ({}, false, 0, c.bpm, 6, c.denominator), false, false, {});
        const auto seq = readBack (data);
        ASSERT_GT (seq.getNumEvents(), 0);
        const auto& tempo = seq.getEventPointer (0)->message;
        ASSERT_TRUE (tempo.isTempoMetaEvent());
        EXPECT_NEAR (tempo.getTempoSecondsPerQuarterNote() * 1.0e6, c.micros, 0.5) << c.bpm << "/" << c.denominator;
    }
}

TEST (MidiFileWriter, ResetsOnlyWithoutToneNotesAndRunningStatus)
{
    // Without tone notes the pitch wheel is centred and controller 1 set to 0 at tick 0, ahead of
    // the lane's own events, so the reset cannot override a value the lane sets there. Both lane
    // events share status 0xB0 with that reset and shrink to delta, controller and value.
    const std::vector<SequenceEvent> lane { event ({ 0xB0, 7, 100 }, 0), event ({ 0xB0, 7, 90 }, 10) };
    const auto without = trackBytes (bytesOf (KSMidiFileWriter::createMidiFileData (contentWith (lane, false, 20), false, false, {})));
    EXPECT_TRUE (contains (without, { 0x00, 0xE0, 0x00, 0x40, 0x00, 0xB0, 0x01, 0x00, 0x00, 0x07, 0x64, 0x0A, 0x07, 0x5A }));

    // Channel mode is off below, so notes of strings 0 and 1 share status 0x90 and the second can
    // use running status. The note-off has another status and needs its own byte; its delta 0x83
    // 0x60 is 3 * 128 + 96 = 480.
    const std::vector<SequenceEvent> notes { event ({ 0x90, 60, 100 }, 0, 0), event ({ 0x90, 64, 90 }, 0, 1),
                                             event ({ 0x80, 60, 0 }, 480, 0) };
    const auto with = trackBytes (bytesOf (KSMidiFileWriter::createMidiFileData (contentWith (notes, true, 480), false, false, {})));
    EXPECT_FALSE (contains (with, { 0xE0, 0x00, 0x40 }));
    // The second note-on goes without its status byte.
    EXPECT_TRUE (contains (with, { 0x00, 0x90, 60, 100, 0x00, 64, 90, 0x83, 0x60, 0x80, 60, 0x00 }));
    // The music reaches the length: no pedal-off.
    EXPECT_FALSE (contains (with, { 0xB0, 0x40, 0x00 }));
}

TEST (MidiFileWriter, ModeNoneLeavesOutOnlyTheStringKeys)
{
    // String keys are notes 31 to 36, one for each string. Notes 30 and 37 lie just outside that
    // range, and the pitch wheel and controller carry 33 as a data byte, so a filter that ignored
    // the status or missed a bound by one would show up.
    const std::vector<SequenceEvent> events {
        event ({ 0x90, 31, 30 }, 0), event ({ 0x80, 31, 30 }, 30), event ({ 0x90, 36, 30 }, 40), event ({ 0x80, 36, 30 }, 70),
        event ({ 0x90, 30, 30 }, 80), event ({ 0x90, 37, 30 }, 90), event ({ 0xE0, 33, 64 }, 100), event ({ 0xB0, 33, 5 }, 110),
        event ({ 0x90, 60, 100 }, 120),
    };
    const auto content = contentWith (events, true, 480);

    const auto none = readBack (KSMidiFileWriter::createMidiFileData (content, false, false, {}));
    std::vector<Bytes> kept;
    for (auto* e : none)
        if (! e->message.isMetaEvent())
            kept.push_back (bytesOf (e->message));
    // The last entry is the pedal-off that the writer adds, since the music ends at tick 120 of
    // 480.
    const std::vector<Bytes> expected { { 0x90, 30, 30 }, { 0x90, 37, 30 }, { 0xE0, 33, 64 }, { 0xB0, 33, 5 }, { 0x90, 60, 100 },
                                        { 0xB0, 0x40, 0x00 } };
    EXPECT_EQ (kept, expected);

    // StringAssignment keeps everything, each event at its tick.
    const auto all = readBack (KSMidiFileWriter::createMidiFileData (content, true, false, {}));
    std::vector<std::pair<Bytes, double>> written;
    for (auto* e : all)
        if (! e->message.isMetaEvent())
            written.push_back ({ bytesOf (e->message), e->message.getTimeStamp() });
    // One more than the input because of the added pedal-off. The check must stop the test on
    // failure, as the loop below indexes by the input's size.
    ASSERT_EQ (written.size(), events.size() + 1);
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (written[i].first, bytesOf (events[i].message)) << i;
        EXPECT_DOUBLE_EQ (written[i].second, events[i].message.getTimeStamp()) << i;
    }
}

TEST (MidiFileWriter, ChannelModePutsEachStringOnItsChannel)
{
    // Strings 0 and 5 map to channels 1 and 6, for note-ons and note-offs alike. String 2 maps to
    // the invalid 17 and its note must come out on channel 1.
    const std::vector<SequenceEvent> events { event ({ 0x90, 31, 30 }, 0), event ({ 0x90, 40, 100 }, 1, 0),
                                              event ({ 0x90, 64, 100 }, 1, 5), event ({ 0x80, 40, 0 }, 200, 0),
                                              event ({ 0x90, 50, 100 }, 210, 2) };
    const auto channelOf = [] (int string) { return string == 2 ? 17 : string + 1; }; // 17 is not a channel
    const auto seq = readBack (KSMidiFileWriter::createMidiFileData (contentWith (events, true, 480), false, true, channelOf));
    std::vector<int> channels;
    for (auto* e : seq)
        if (e->message.isNoteOnOrOff())
            channels.push_back (e->message.getChannel());
    EXPECT_EQ (channels, (std::vector<int> { 1, 6, 1, 1 })); // the string key was left out
}

TEST (MidiFileWriter, VariableLengthQuantities)
{
    // Each byte carries seven bits, and the high bit is set on those that have a successor, so
    // 0x80 becomes 0x81 0x00. The cases sit on both sides of a change in byte count, and
    // 0x0FFFFFFF is the largest value that fits four bytes.
    const std::pair<uint32_t, Bytes> cases[] = { { 0, { 0x00 } },           { 0x7F, { 0x7F } },
                                                 { 0x80, { 0x81, 0x00 } },  { 0x3FFF, { 0xFF, 0x7F } },
                                                 { 0x4000, { 0x81, 0x80, 0x00 } }, { 0x0FFFFFFF, { 0xFF, 0xFF, 0xFF, 0x7F } } };
    for (const auto& [value, expected] : cases)
    {
        juce::MemoryOutputStream out;
        KSMidiFileWriter::writeVariableLengthQuantity (out, value);
        EXPECT_EQ (bytesOf (out.getMemoryBlock()), expected) << value;
    }
}

TEST (MidiFileWriter, SysExAndFileWrites)
{
    // In a file, the status 0xF0 is followed by a length that counts the remaining bytes with the
    // closing 0xF7, here 3. The leading 0x05 in the check is the delta for tick 5.
    const std::vector<SequenceEvent> events { event ({ 0xF0, 0x7E, 0x01, 0xF7 }, 5) };
    const auto data = KSMidiFileWriter::createMidiFileData (contentWith (events, true, 0), true, false, {});
    EXPECT_TRUE (contains (trackBytes (bytesOf (data)), { 0x05, 0xF0, 0x03, 0x7E, 0x01, 0xF7 }));

    // createTempFile only picks an unused name, so the directory still has to be created.
    const auto dir = juce::File::createTempFile ("midi");
    ASSERT_TRUE (dir.createDirectory());
    const auto target = dir.getChildFile ("out.mid");
    ASSERT_TRUE (KSMidiFileWriter::writeMidiFile (target, contentWith (events, true, 0), true, false, {}));
    juce::MemoryBlock onDisk;
    target.loadFileAsData (onDisk);
    EXPECT_EQ (onDisk, data);

    // A target that cannot be written: false, and nothing appears.
    const auto blocked = dir.getChildFile ("file").getChildFile ("out.mid");
    // A plain file now takes the place of the parent directory, so the target beneath it cannot be
    // created.
    dir.getChildFile ("file").replaceWithText ("x");
    EXPECT_FALSE (KSMidiFileWriter::writeMidiFile (blocked, contentWith (events, true, 0), true, false, {}));
    EXPECT_FALSE (blocked.exists());
    dir.deleteRecursively();
}

TEST (MidiFileWriter, CollectsTheSequenceAndTellsAnEmptyRiff)
{
    // Fixes the length at 1920, so the check of lengthInTicks does not depend on where the last
    // event lies.
    struct LengthSequence : KSMidiMessageSequence
    {
        int getLengthInTicks() const override { return 1920; }
    } sequence;
    NoteHolderList tone;
    KSMidiMessageSequence::addNotePair (tone, juce::MidiMessage::noteOn (1, 52, (juce::uint8) 90).withTimeStamp (480),
                                        juce::MidiMessage::noteOff (1, 52).withTimeStamp (900), 1);
    sequence.setPendingToneNotes (std::move (tone));
    sequence.setLaneEvents (0, { event ({ 0xE0, 0, 64 }, 0) });
    // The note pair and the lane event were handed over as pending, so they are applied before the
    // content is collected.
    sequence.applyPendingEvents();

    const auto content = KSMidiFileWriter::collectFromSequence (sequence, 90.0f, 6, 8, true);
    // The note-on, the note-off and the pitch wheel event of lane 0.
    ASSERT_EQ (content.events.size(), 3u);
    EXPECT_EQ (content.lengthInTicks, 1920);
    EXPECT_EQ (bytesOf (content.timeSignatureMessage), (Bytes { 0xFF, 0x58, 0x04, 0x06, 0x03, 0x01, 0x60 }));
    EXPECT_TRUE (content.hasToneNotes);

    TestRiffer r;
    EXPECT_TRUE (KSMidiFileWriter::isEmptyForExport (r.riff));
    EXPECT_FALSE (KSMidiFileWriter::hasToneNotes (r.riff));
    // A single lane point makes the riff worth exporting but gives it no tone notes, which shows
    // that the two questions are answered independently.
    r.riff.getController (0)->insertPoint (r.makeControlPoint (0, 0, 10.0f, ControlPoint::stair));
    EXPECT_FALSE (KSMidiFileWriter::isEmptyForExport (r.riff));
    EXPECT_FALSE (KSMidiFileWriter::hasToneNotes (r.riff));
    addToneNote (r, 3, 2, 0, 480);
    EXPECT_TRUE (KSMidiFileWriter::hasToneNotes (r.riff));
}
