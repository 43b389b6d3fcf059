#pragma once

#include "tab/KSTabByteStream.h"
#include "tab/KSTabLayout.h"
#include "tab/KSTabSong.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <typeinfo>
#include <vector>

// Reads a Guitar Pro 3 file into a KSTabSong. The steps of the file layout
// are virtual operations (a chord's byte counts a virtual table): the Guitar
// Pro 4 and 5 readers derive from this one and replace only the steps whose
// layout changed; what the versions share is read here, once.
//
// The stream starts right after the 31 header bytes and is read strictly in
// order. A bad file throws a Failure that says where the reader stood and
// what it expected there: that covers the format's own checks, any read past
// the end, and any count or size larger than the bytes left could hold
// (nothing is allocated from a count before the bytes for it have been
// read). The caller discards the partly filled song.
//
// Threads: the loading or message thread only, never the audio thread.
class KSGP3Reader
{
public:
    KSGP3Reader (const juce::String& versionText, bool bassLayout);
    virtual ~KSGP3Reader() = default;

    // The song in the order every version stores it; the steps that differ
    // between versions are the virtual operations below.
    void read (juce::InputStream& in, KSTabSong& song);

    // What a refused file throws: the stream position of the value that
    // failed and what was expected there.
    struct Failure
    {
        juce::int64 offset = 0;
        juce::String expected;
    };

    static constexpr int maxBeatsPerMeasure = 500;
    // The largest tuplet a beat may carry (0 to it are read; the rest refused).
    static constexpr int maxTupletNumber = 13;
    // Tunings stored per track, string bits per beat.
    static constexpr int stringSlots = 7;

protected:
    virtual void readSongInfo (juce::InputStream& in, KSTabSong& song);
    // The credits between the album and the copyright.
    virtual void readWordsAndMusic (juce::InputStream& in, KSTabSong& song);
    // What a version stores between the song's texts and its MIDI channels
    // (triplet feel, lyrics, page setup, tempo, key).
    virtual void readSongSettings (juce::InputStream& in, KSTabSong& song);
    virtual void readMidiChannels (juce::InputStream& in, std::vector<KSTabMidiChannel>& channels);
    virtual void readMeasureHeaders (juce::InputStream& in, KSTabSong& song, int count);
    virtual KSTabMeasureHeader readMeasureHeader (juce::InputStream& in, int index, KSTabTimeSignature& running,
                                                  KSTabSong& song);
    virtual void readMarker (juce::InputStream& in, KSTabMeasureHeader& header);
    virtual void readTracks (juce::InputStream& in, KSTabSong& song, int count,
                             const std::vector<KSTabMidiChannel>& channels);
    virtual void readChannel (juce::InputStream& in, KSTabMidiChannel& channel,
                              const std::vector<KSTabMidiChannel>& channels);
    virtual void readMeasures (juce::InputStream& in, KSTabSong& song);
    // Whatever a version stores between one track's measure and the next
    // measure read (never after the song's last measure).
    virtual void betweenMeasures (juce::InputStream& in);
    // Reads the beats of the track's measure `index`; places it with `layout`.
    virtual void readMeasure (juce::InputStream& in, int index, KSTabTrack& track, KSTabTrackLayout& layout);
    // The voices a version stores per measure, each a beat count and its beats.
    virtual int voicesPerMeasure() const { return 1; }
    // A measure's i32 beat count, refused beyond maxBeatsPerMeasure.
    static int beatCount (juce::InputStream& in);
    virtual int readBeat (juce::InputStream& in, int start, KSTabMeasure& measure, KSTabTrack& track,
                          int voiceIndex);
    // The byte that follows a beat's flags when they hold 0x40.
    virtual void readBeatStatus (juce::InputStream& in, KSTabVoice& voice);
    // Whatever a version stores after a beat's notes.
    virtual void finishBeat (juce::InputStream& in);
    virtual KSTabBeat& getBeatAt (KSTabMeasure& measure, int start);
    virtual void readDuration (juce::InputStream& in, int beatFlags, KSTabVoice& voice);
    void readChord (juce::InputStream& in, int stringCount, KSTabBeat& beat);
    // How a version stores a chord. Where a flags byte comes first, bit 0
    // clear marks the short form (a name, the first fret and six frets); the
    // rest are diagrams, whose byte counts differ between versions: what is
    // read past before the name, the name's width, what lies between the name
    // and the first fret, the fret slots, and what follows them.
    struct ChordLayout
    {
        bool diagramsOnly; // no flags byte: it is part of the lead
        bool keepsName;
        int lead, nameWidth, afterName, fretSlots, tail;
    };
    virtual const ChordLayout& chordLayout() const;
    virtual void readBeatEffects (juce::InputStream& in, KSTabBeat& beat, KSTabNoteEffect& noteEffectTemplate);
    virtual void readTremoloBar (juce::InputStream& in, KSTabBeatEffect& effect);
    virtual int strokeValue (int code) const;
    virtual void readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat);
    virtual void readNote (juce::InputStream& in, KSTabNote& note, const KSTabStringTuning& tuning,
                           KSTabTrack& track, KSTabNoteEffect& effect);
    virtual void readNoteEffects (juce::InputStream& in, KSTabNoteEffect& effect);
    virtual void readBend (juce::InputStream& in, KSTabNoteEffect& effect);
    virtual void readGrace (juce::InputStream& in, KSTabNoteEffect& effect);
    virtual uint32_t readColour (juce::InputStream& in);
    virtual int alternativeMask (const KSTabSong& song, int measureNumber, int code) const;

    // Encodings. Each fails when the stream ends early.
    // These run for every value of a song. The program reads songs from
    // memory (KSTabByteStream): there a value is taken in line, without a
    // virtual call; only a read that falls short, or another stream, goes
    // the general way (which says where a read failed).
    static void readBytes (juce::InputStream& in, void* dest, int n)
    {
        if (typeid (in) != typeid (KSTabByteStream) || ! static_cast<KSTabByteStream&> (in).take (dest, n))
            readBytesFromStream (in, dest, n);
    }
    static int u8 (juce::InputStream& in)
    {
        uint8_t b = 0;
        readBytes (in, &b, 1);
        return b;
    }
    static int i8 (juce::InputStream& in) { return (int) (int8_t) (uint8_t) u8 (in); }
    static int i32 (juce::InputStream& in)
    {
        uint8_t b[4] = {};
        readBytes (in, b, 4);
        return (int) (int32_t) ((uint32_t) b[0] | ((uint32_t) b[1] << 8) | ((uint32_t) b[2] << 16)
                                | ((uint32_t) b[3] << 24));
    }
    static void readBytesFromStream (juce::InputStream& in, void* dest, int n);
    static void skip (juce::InputStream& in, int count);
    // An i32 size, then that many bytes: a length byte and the text. The
    // text is as long as the length byte says (never longer than the bytes
    // stored); the length byte stays in front as its first character.
    static juce::String sizedText (juce::InputStream& in);
    // `width` bytes: a length byte, then the text with room to spare; the
    // same rule (what follows the stored length is left over from editing).
    static juce::String fixedText (juce::InputStream& in, int width);
    // Fails unless n bytes of text fit in what is left of the stream.
    static void requireText (juce::InputStream& in, int n);
    // n bytes as text (n <= 0: empty, nothing read).
    static juce::String bytesAsText (juce::InputStream& in, int n);
    // A count read from the file: refused when negative or when even
    // `minBytesEach` per item would not fit in what is left.
    static int count (juce::InputStream& in, int minBytesEach);
    [[noreturn]] static void fail (juce::int64 offset, const juce::String& expected);
    // Fails for the value of `size` bytes just read.
    [[noreturn]] static void failRead (juce::InputStream& in, int size, const juce::String& expected);
    // A tick position, refused beyond what an int holds.
    static int tickPosition (juce::InputStream& in, juce::int64 ticks);

    // The time-signature bytes a header's flags announce, into the running
    // signature; tick arithmetic divides by both numbers, so neither may be 0.
    static void readTimeSignature (juce::InputStream& in, int flags, KSTabTimeSignature& running);
    // The fret and tie rules shared by the Guitar Pro 3 and 5 notes.
    void readFret (juce::InputStream& in, KSTabNote& note, KSTabTrack& track, KSTabNoteEffect& effect);
    // A track from its name to its colour (the flags byte already read).
    void readTrackBody (juce::InputStream& in, KSTabTrack& track, int position, int flags,
                        const std::vector<KSTabMidiChannel>& channels);
    void readBendPoints (juce::InputStream& in, std::vector<KSTabBendPoint>& points);
    void storeChordFrets (juce::InputStream& in, int fretCount, int stringCount, std::vector<int>& frets);
    // A chord diagram laid out as `layout` says: its frets into `frets`
    // (one slot per string), its first fret into `firstFret`; answers its name.
    juce::String readChordDiagram (juce::InputStream& in, const ChordLayout& layout, int stringCount,
                                   std::vector<int>& frets, int& firstFret);

    // A header numbered after `index`, with the song's tempo and triplet feel.
    static KSTabMeasureHeader newMeasureHeader (int index, const KSTabSong& song);
    // A header's flags byte and the time signature it announces; answers the flags.
    static int readHeaderFlags (juce::InputStream& in, KSTabTimeSignature& running, KSTabMeasureHeader& header);
    // The key flag 0x40 announces, or the previous header's.
    static void readKeySignature (juce::InputStream& in, int flags, KSTabMeasureHeader& header, const KSTabSong& song);

    // A beat's stroke from its stored down and up speeds (up wins; a bass
    // layout keeps the speed but no direction).
    void setStroke (int down, int up, KSTabBeatEffect& effect) const;

    // The mix table's six items, in the order they are stored (the
    // instrument, stored before them, has no duration).
    static std::array<KSTabMixItem*, 6> mixItems (KSTabMixTableChange& mix);
    static void readMixValues (juce::InputStream& in, KSTabMixTableChange& mix);
    // The durations of what the change sets, then, for a new tempo, its
    // duration (and, where `hideTempoStored`, whether the tempo is hidden).
    static void readMixDurations (juce::InputStream& in, KSTabMeasure& measure, KSTabMixTableChange& mix,
                                  bool hideTempoStored);

    // A note's flags byte, its string, what the flags mean in every version
    // (accent, ghost note) and the kind byte flag 0x20 announces (tied,
    // dead); answers the flags. In line, as the value readers are: every
    // note of a song goes through these two.
    static int readNoteFlags (juce::InputStream& in, KSTabNote& note, const KSTabStringTuning& tuning,
                              KSTabNoteEffect& effect)
    {
        const int flags = u8 (in);
        note.string = tuning.number;
        effect.isAccented = (flags & 0x40) != 0;
        effect.isGhostNote = (flags & 0x04) != 0;
        if (flags & 0x20)
        {
            const int kind = u8 (in);
            note.isTied = kind == 2;
            effect.isDeadNote = kind == 3;
        }
        return flags;
    }
    // The velocity, fret and fingering that follow in every version.
    void readVelocityFretAndFingering (juce::InputStream& in, int flags, KSTabNote& note, KSTabTrack& track,
                                       KSTabNoteEffect& effect)
    {
        if (flags & 0x10)
            note.velocity = 16 * i8 (in) - 1;
        if (flags & 0x20)
            readFret (in, note, track, effect);
        if (flags & 0x80)
        {
            effect.leftHandFinger = i8 (in);
            effect.rightHandFinger = i8 (in);
            effect.hasFingering = true;
        }
    }

    juce::String versionText;
    bool bassLayout = false;
};
