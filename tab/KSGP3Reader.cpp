/*
 * Reads a Guitar Pro 3 tab from a stream into a KSTabSong, strictly front to back: song texts,
 * settings, the channel table, the two counts, measure headers, tracks, then the beats of each
 * measure track by track. Nothing in the stream is looked up by position, so a field must be
 * consumed even when its value is dropped, or what follows is misread. Headers and tracks have to
 * be complete before the beats, which depend on their time signatures and string lists. A value
 * out of range throws a Failure with its offset, and the song then holds only what was read so
 * far.
 */
#include "tab/KSGP3Reader.h"

#include <limits>

namespace
{
    constexpr int midiChannelCount = 64;
    // A chord stored without a diagram: its name, first fret and six frets.
    constexpr int shortChordFretSlots = 6;
    constexpr int trackNameWidth = 41;
    constexpr int textChunk = 4096;
    // A stored fret byte of -1 means "no fret"; below that no file goes.
    constexpr int noFret = -1;
    constexpr int bendPointBytes = 9;

    juce::String plural (juce::int64 n, const char* one, const char* many)
    {
        return juce::String (n) + " " + (n == 1 ? one : many);
    }
}

KSGP3Reader::KSGP3Reader (const juce::String& version, bool bass) : versionText (version), bassLayout (bass) {}

//==============================================================================
void KSGP3Reader::fail (juce::int64 offset, const juce::String& expected)
{
    // Control does not come back from here, so the checks that call fail or failRead carry on
    // without a return of their own.
    throw Failure { offset, expected };
}

void KSGP3Reader::failRead (juce::InputStream& in, int size, const juce::String& expected)
{
    // Points at the start of the value just read: a bad four-byte count stored at offset 100
    // leaves the position at 104, and 100 is reported.
    fail (in.getPosition() - size, expected);
}

void KSGP3Reader::readBytesFromStream (juce::InputStream& in, void* dest, int n)
{
    // The position is asked for only when the read falls short.
    const int got = in.read (dest, n);
    // The bytes that did arrive are taken off again, so the offset is where the read began. Four
    // bytes wanted at 98 of a 100-byte file get 2 and report 98. A negative result counts as none
    // read.
    if (got != n)
        fail (in.getPosition() - juce::jmax (0, got), plural (n, "more byte", "more bytes") + ", but the file ends");
}

// Reads and drops the bytes in pieces of up to 64. An n of 0 or less reads nothing, which
// sizedText relies on when its whole text fitted into the head.
void KSGP3Reader::skip (juce::InputStream& in, int n)
{
    char buffer[64];
    while (n > 0)
    {
        const int chunk = juce::jmin (n, (int) sizeof (buffer));
        readBytes (in, buffer, chunk);
        n -= chunk;
    }
}

void KSGP3Reader::requireText (juce::InputStream& in, int n)
{
    // A stream of unknown length reports a negative number here. The test then passes, and a
    // missing byte shows up only when the text itself is read.
    const auto left = in.getNumBytesRemaining();
    if (left >= 0 && (juce::int64) n > left)
        fail (in.getPosition(), plural (n, "byte", "bytes") + " of text, but the file ends after " + juce::String (left));
}

juce::String KSGP3Reader::bytesAsText (juce::InputStream& in, int n)
{
    if (n <= 0)
        return {};
    requireText (in, n);
    // Grown as the bytes arrive, so a stream of unknown length can't make a
    // huge size allocate before its bytes exist.
    juce::MemoryBlock bytes;
    int got = 0;
    while (got < n)
    {
        // A text of 10000 bytes arrives as pieces of 4096, 4096 and 1808.
        const int chunk = juce::jmin (n - got, textChunk);
        bytes.setSize ((size_t) (got + chunk));
        readBytes (in, static_cast<char*> (bytes.getData()) + got, chunk);
        got += chunk;
    }
    return juce::String::createStringFromData (bytes.getData(), n);
}

namespace
{
    // The length byte, then as many of the stored characters as it names.
    // A zero byte among them ends the text, as it always did.
    juce::String lengthPrefixed (const char* stored, int size)
    {
        if (size <= 0)
            return {};
        // The length byte is read as unsigned and can't reach past the stored bytes: a length of
        // 60 in a field 41 wide is cut to 40.
        const int length = juce::jmin ((int) (uint8_t) stored[0], size - 1);
        if (length == 0)
            return {};
        int end = 1;
        while (end <= length && stored[end] != 0)
            ++end;
        // The length byte stays in the result as its first character, so the bytes 3, A, B, C give
        // a string of four characters.
        return juce::String::charToString ((juce::juce_wchar) (uint8_t) stored[0])
               + juce::String::createStringFromData (stored + 1, end - 1);
    }
}

juce::String KSGP3Reader::sizedText (juce::InputStream& in)
{
    // This size covers the length byte and the characters after it. A size of 0 or less means no
    // text, and nothing more is read.
    const int n = i32 (in);
    if (n <= 0)
        return {};
    requireText (in, n);
    // The length byte comes first and names at most 255 characters; the
    // rest of the stored bytes are read past in chunks, never held.
    char head[256];
    // A text of 300 bytes puts 256 into head and skips 44, so the stream stands right after the
    // text whatever its length byte says.
    const int kept = juce::jmin (n, (int) sizeof (head));
    readBytes (in, head, kept);
    skip (in, n - kept);
    return lengthPrefixed (head, kept);
}

juce::String KSGP3Reader::fixedText (juce::InputStream& in, int width)
{
    char buffer[64] = {};
    jassert (width <= (int) sizeof (buffer));
    // Consumes the full width even when the length byte names fewer characters. The width must fit
    // the 64-byte buffer, as trackNameWidth (41) does.
    readBytes (in, buffer, width);
    return lengthPrefixed (buffer, width);
}

// Callers add up ticks in 64 bits and narrow them here, so a sum too large for an int is caught
// before it could wrap.
int KSGP3Reader::tickPosition (juce::InputStream& in, juce::int64 ticks)
{
    // Positions are ints; no real song comes near, so a file that goes past fails.
    if (ticks > std::numeric_limits<int>::max())
        fail (in.getPosition(), "a song shorter than " + juce::String (std::numeric_limits<int>::max()) + " ticks");
    return (int) ticks;
}

// minBytesEach is the least room one entry takes in the stream. With 100 bytes left and 9 bytes
// each, 11 entries pass and 12 fail, so a damaged count is refused before anyone loops over it or
// reserves room for it. The product is formed in 64 bits and can't overflow.
int KSGP3Reader::count (juce::InputStream& in, int minBytesEach)
{
    const int n = i32 (in);
    if (n < 0)
        failRead (in, 4, "a count of 0 or more, not " + juce::String (n));
    const auto left = in.getNumBytesRemaining();
    if (left >= 0 && (juce::int64) n * minBytesEach > left)
        failRead (in, 4, "a count of at most " + juce::String (left / minBytesEach) + " (the file ends "
                             + plural (left, "byte", "bytes") + " later), not " + juce::String (n));
    return n;
}

//==============================================================================
void KSGP3Reader::read (juce::InputStream& in, KSTabSong& song)
{
    readSongInfo (in, song);
    readSongSettings (in, song);
    std::vector<KSTabMidiChannel> channels;
    readMidiChannels (in, channels);
    // Both counts stand side by side before the headers, so the track count is read now and used
    // later. One byte is the least that a header or a track takes: its flags.
    const int measureCount = count (in, 1);
    const int trackCount = count (in, 1);
    readMeasureHeaders (in, song, measureCount);
    readTracks (in, song, trackCount, channels);
    readMeasures (in, song);
}

void KSGP3Reader::readSongInfo (juce::InputStream& in, KSTabSong& song)
{
    song.title = sizedText (in);
    song.subtitle = sizedText (in);
    song.artist = sizedText (in);
    song.album = sizedText (in);
    readWordsAndMusic (in, song);
    song.copyright = sizedText (in);
    song.tabAuthor = sizedText (in);
    song.instructions = sizedText (in);
    // These lines are read only to get past them. Each takes at least the four bytes of its size.
    for (int i = count (in, 4); --i >= 0;)
        sizedText (in);
}

void KSGP3Reader::readWordsAndMusic (juce::InputStream& in, KSTabSong& song)
{
    // One author for both.
    song.words = song.music = sizedText (in);
}

void KSGP3Reader::readSongSettings (juce::InputStream& in, KSTabSong& song)
{
    // A stored value above 0 becomes 1. This setting and the tempo are the starting values
    // newMeasureHeader gives to each header, so the settings come before the headers.
    song.tripletFeel = i8 (in) > 0 ? 1 : 0;
    song.tempo = i32 (in);
    song.hideTempo = false;
    song.key = i32 (in);
    song.octave = 0;
}

void KSGP3Reader::readMidiChannels (juce::InputStream& in, std::vector<KSTabMidiChannel>& channels)
{
    channels.assign ((size_t) midiChannelCount, {});
    for (int i = 0; i < midiChannelCount; ++i)
    {
        auto& c = channels[(size_t) i];
        // Channels are numbered from 0 by their place in the table; readChannel and readTrackBody
        // compare that number with 9.
        c.channel = c.effectChannel = i;
        c.program = i32 (in);
        c.volume = i8 (in);
        c.balance = i8 (in);
        c.chorus = i8 (in);
        c.reverb = i8 (in);
        c.phaser = i8 (in);
        c.tremolo = i8 (in);
        // Completes the 12 bytes of an entry: four for the program, six single values and these
        // two.
        skip (in, 2);
    }
}

void KSGP3Reader::readMeasureHeaders (juce::InputStream& in, KSTabSong& song, int n)
{
    // Carried from header to header, because a header stores only the halves of the time signature
    // that change.
    KSTabTimeSignature running;
    running.numerator = 4;
    running.denominator.value = 1;
    for (int i = 0; i < n; ++i)
        song.measureHeaders.push_back (readMeasureHeader (in, i, running, song));
}

void KSGP3Reader::readKeySignature (juce::InputStream& in, int flags, KSTabMeasureHeader& h, const KSTabSong& song)
{
    if (flags & 0x40)
    {
        const int root = i8 (in);
        // Negative roots are moved above the positive ones: -1 becomes 8 and -2 becomes 9, while 0
        // to 7 stay as they are.
        h.keyRoot = root < 0 ? 7 - root : root;
        h.keyType = i8 (in);
    }
    else if (h.number > 1 && ! song.measureHeaders.empty())
    {
        // The header being read is added to the list only afterwards, so back() is the measure
        // before it. A first measure without a key keeps the header's defaults.
        h.keyRoot = song.measureHeaders.back().keyRoot;
        h.keyType = song.measureHeaders.back().keyType;
    }
}

void KSGP3Reader::readTimeSignature (juce::InputStream& in, int flags, KSTabTimeSignature& running)
{
    // Taken before either half is read, so a failure points at the start of the signature. After
    // 6/8, a header with only flag 0x01 and the byte 3 means 3/8.
    const auto at = in.getPosition();
    if (flags & 0x01)
        running.numerator = i8 (in);
    if (flags & 0x02)
        running.denominator.value = i8 (in);
    if (running.numerator <= 0 || running.denominator.value <= 0)
        fail (at, "a time signature above 0, not " + juce::String (running.numerator) + "/"
                      + juce::String (running.denominator.value));
}

KSTabMeasureHeader KSGP3Reader::newMeasureHeader (int index, const KSTabSong& song)
{
    KSTabMeasureHeader h;
    h.number = index + 1;
    // A placeholder: readMeasures sets the start once it has added up the measures before this
    // one.
    h.start = 0;
    h.tempo = song.tempo;
    h.tripletFeel = song.tripletFeel;
    return h;
}

int KSGP3Reader::readHeaderFlags (juce::InputStream& in, KSTabTimeSignature& running, KSTabMeasureHeader& h)
{
    const int flags = u8 (in);
    readTimeSignature (in, flags, running);
    h.repeatOpen = (flags & 0x04) != 0;
    h.timeSignature = running;
    return flags;
}

KSTabMeasureHeader KSGP3Reader::readMeasureHeader (juce::InputStream& in, int index, KSTabTimeSignature& running,
                                                   KSTabSong& song)
{
    auto h = newMeasureHeader (index, song);
    // The flags decide which fields follow, and each one present takes bytes from the stream. The
    // time signature comes first, then the repeat close, the endings, the marker and the key, so
    // these steps can't change places.
    const int flags = readHeaderFlags (in, running, h);
    if (flags & 0x08)
        h.repeatClose = i8 (in);
    // The alternative endings stand in the flags' order, before the marker.
    if (flags & 0x10)
        h.repeatAlternative = alternativeMask (song, h.number, u8 (in));
    if (flags & 0x20)
        readMarker (in, h);
    readKeySignature (in, flags, h, song);
    h.doubleBar = (flags & 0x80) != 0;
    return h;
}

// The code names the highest ending, and the result holds those up to it that the current repeat
// has not used. With ending 1 taken (bit 0), code 2 gives mask 2; with none taken, code 3 gives 7.
// A header that opens a repeat clears the taken set before its own endings are added.
int KSGP3Reader::alternativeMask (const KSTabSong& song, int, int code) const
{
    int taken = 0;
    for (const auto& h : song.measureHeaders)
    {
        if (h.repeatOpen)
            taken = 0;
        taken |= h.repeatAlternative;
    }
    int mask = 0;
    for (int i = 0; i < 8; ++i)
        if (i < code && (taken & (1 << i)) == 0)
            mask |= 1 << i;
    return mask;
}

void KSGP3Reader::readMarker (juce::InputStream& in, KSTabMeasureHeader& header)
{
    header.markerName = sizedText (in);
    header.markerColour = readColour (in);
}

uint32_t KSGP3Reader::readColour (juce::InputStream& in)
{
    // The declarators run from left to right, so the bytes are taken as red, green and blue. The
    // fourth byte is dropped and alpha is always full: 255, 0, 0 gives 0xFFFF0000.
    const auto r = (uint32_t) u8 (in), g = (uint32_t) u8 (in), b = (uint32_t) u8 (in);
    u8 (in);
    return 0xFF000000u + r * 65536u + g * 256u + b;
}

void KSGP3Reader::readTracks (juce::InputStream& in, KSTabSong& song, int n,
                              const std::vector<KSTabMidiChannel>& channels)
{
    for (int i = 0; i < n; ++i)
    {
        const int flags = u8 (in);
        song.tracks.emplace_back();
        readTrackBody (in, song.tracks.back(), i, flags, channels);
    }
}

void KSGP3Reader::readTrackBody (juce::InputStream& in, KSTabTrack& t, int position, int flags,
                                 const std::vector<KSTabMidiChannel>& channels)
{
    t.number = position + 1;
    t.isPercussion = (flags & 0x01) != 0;
    t.isTwelveString = (flags & 0x02) != 0;
    t.isBanjo = (flags & 0x04) != 0;
    t.name = fixedText (in, trackNameWidth);
    const int stringCount = i32 (in);
    for (int s = 0; s < stringSlots; ++s)
    {
        // Every tuning slot is stored whatever the string count, so all are read and only the
        // first stringCount are kept. Strings are numbered from 1.
        const int tuning = i32 (in);
        if (s < stringCount)
            t.strings.push_back ({ s + 1, tuning });
    }
    t.port = i32 (in);
    readChannel (in, t.channel, channels);
    // Channel 9, counted from 0, is the General MIDI drum channel, so the track is percussion even
    // without its flag. readChannel must have filled the channel by now.
    if (t.channel.channel == 9)
        t.isPercussion = true;
    t.fretCount = i32 (in);
    t.capo = i32 (in);
    t.colour = readColour (in);
}

void KSGP3Reader::readChannel (juce::InputStream& in, KSTabMidiChannel& channel,
                               const std::vector<KSTabMidiChannel>& channels)
{
    // Stored one-based: the lowest int would overflow when made zero-based.
    const auto c = (juce::int64) i32 (in) - 1;
    const auto e = (juce::int64) i32 (in) - 1;
    // A number outside the table leaves the track's channel as it was. Both numbers have already
    // been read, so the stream stays in step either way.
    if (c >= 0 && c < (juce::int64) channels.size())
    {
        channel = channels[(size_t) c];
        channel.program = juce::jmax (0, channel.program);
        // Other channels keep the effect channel copied from the table. The stored one is raised
        // to at least -1 before it is narrowed to an int.
        if (channel.channel == 9)
            channel.effectChannel = (int) juce::jmax ((juce::int64) -1, e);
    }
}

//==============================================================================
void KSGP3Reader::readMeasures (juce::InputStream& in, KSTabSong& song)
{
    // One layout per track lives through all measures, because its positions build up from measure
    // to measure and are closed by finish after the last one.
    std::vector<KSTabTrackLayout> layouts (song.tracks.size());
    juce::int64 start = KSTabTicks::firstMeasureStart;
    for (int i = 0; i < (int) song.measureHeaders.size(); ++i)
    {
        auto& header = song.measureHeaders[(size_t) i];
        // Must be set before the header is copied into each track's measure below, since
        // readMeasure counts its beats from that copy.
        header.start = tickPosition (in, start);
        for (size_t t = 0; t < song.tracks.size(); ++t)
        {
            // Runs between two measures, not before the first: two measures of three tracks make
            // six reads and five calls.
            if (i > 0 || t > 0)
                betweenMeasures (in);
            auto& track = song.tracks[t];
            track.measures.emplace_back();
            track.measures.back().header = header;
            readMeasure (in, (int) track.measures.size() - 1, track, layouts[t]);
        }
        start += measureTicks (header);
    }
    for (size_t t = 0; t < song.tracks.size(); ++t)
        layouts[t].finish (song.tracks[t]);
}

void KSGP3Reader::betweenMeasures (juce::InputStream&) {}

int KSGP3Reader::beatCount (juce::InputStream& in)
{
    const int n = i32 (in);
    // Checked before readMeasure reserves room for this many beats.
    if (n < 0 || n > maxBeatsPerMeasure)
        failRead (in, 4, "a beat count of 0 to " + juce::String (maxBeatsPerMeasure) + ", not " + juce::String (n));
    return n;
}

void KSGP3Reader::readMeasure (juce::InputStream& in, int index, KSTabTrack& track, KSTabTrackLayout& layout)
{
    auto& measure = track.measures[(size_t) index];
    const int voices = voicesPerMeasure();
    for (int voice = 0; voice < voices; ++voice)
    {
        // Each voice counts from the measure's start again, so beats of two voices that fall on
        // the same tick meet in getBeatAt.
        juce::int64 start = measure.header.start;
        const int beats = beatCount (in);
        // Voice 1's beats mostly share voice 0's starts and land in beats
        // already there: growing the list for them would move every beat.
        if (voice == 0)
            measure.beats.reserve ((size_t) beats);
        for (int b = 0; b < beats; ++b)
            start += readBeat (in, tickPosition (in, start), measure, track, voice);
        // Only the beats voice 0 created get layout positions.
        if (voice == 0)
            layout.placeMeasure (track, index, (int) measure.beats.size());
    }
    measure.finalise();
}

// Returns the beat at this tick, adding one at the end of the list when there is none. Adding can
// move the list, so the reference holds only until the next beat is added; readBeat fetches it
// once and adds no other.
KSTabBeat& KSGP3Reader::getBeatAt (KSTabMeasure& measure, int start)
{
    for (auto& b : measure.beats)
        if (b.start == start)
            return b;
    measure.beats.emplace_back();
    measure.beats.back().start = start;
    return measure.beats.back();
}

int KSGP3Reader::readBeat (juce::InputStream& in, int start, KSTabMeasure& measure, KSTabTrack& track,
                           int voiceIndex)
{
    // The flags tell which optional parts follow, in the fixed order of the tests below: status,
    // duration (present in every beat), chord, text, effects, mix change. The string bits and the
    // notes come last.
    const int flags = u8 (in);
    auto& beat = getBeatAt (measure, start);
    auto& voice = beat.voices[(size_t) voiceIndex];
    if (flags & 0x40)
        readBeatStatus (in, voice);
    readDuration (in, flags, voice);

    // Only the version 3 beat effects fill the template (their harmonics apply to every note).
    KSTabNoteEffect noteEffectTemplate;
    if (flags & 0x02)
        readChord (in, (int) track.strings.size(), beat);
    if (flags & 0x04)
        beat.text = sizedText (in);
    if (flags & 0x08)
        readBeatEffects (in, beat, noteEffectTemplate);
    if (flags & 0x10)
        readMixTableChange (in, measure, beat);

    // Bit 0x40 stands for the first string and each lower bit for the next: 0x44 means strings 1
    // and 5. A bit beyond the track's strings is passed over without reading a note.
    const int stringBits = u8 (in);
    int stored = 0;
    for (int i = 0; i < stringSlots && i < (int) track.strings.size(); ++i)
        stored += (stringBits & (0x40 >> i)) != 0 ? 1 : 0;
    voice.notes.reserve (voice.notes.size() + (size_t) stored);
    for (int i = 0; i < stringSlots; ++i)
    {
        if ((stringBits & (0x40 >> i)) == 0 || i >= (int) track.strings.size())
            continue;
        KSTabNote note;
        if (noteEffectTemplate.hasHarmonic)
        {
            note.effect.hasHarmonic = true;
            note.effect.harmonicType = noteEffectTemplate.harmonicType;
            note.effect.harmonicData = noteEffectTemplate.harmonicData;
        }
        // The note joins the voice only after it is read, so a search through the track for a
        // tie's source can't find the unfinished note itself.
        readNote (in, note, track.strings[(size_t) i], track, note.effect);
        applyNoteToBeat (note, beat);
        voice.notes.push_back (std::move (note));
    }
    finishBeat (in);
    // readMeasure adds these ticks to get the start of this voice's next beat.
    return voice.duration.getTicks();
}

void KSGP3Reader::readBeatStatus (juce::InputStream& in, KSTabVoice&)
{
    // The status is not kept, but its byte has to be consumed before the duration.
    u8 (in);
}

void KSGP3Reader::finishBeat (juce::InputStream&) {}

void KSGP3Reader::readDuration (juce::InputStream& in, int beatFlags, KSTabVoice& voice)
{
    const int code = i8 (in);
    // Codes -4 and -3 would give note value 0, which no tick count can divide by.
    if (code < -2 || code > 6)
        failRead (in, 1, "a duration code of -2 to 6, not " + juce::String (code));
    voice.duration.value = 1 << (code + 2); // 2^(code + 4) / 4: -2 a whole note, 0 a quarter
    voice.duration.isDotted = (beatFlags & 0x01) != 0;
    if (beatFlags & 0x20)
    {
        const int n = i32 (in);
        // No Guitar Pro version writes more than a 13-tuplet.
        if (n < 0 || n > maxTupletNumber)
            failRead (in, 4, "a tuplet of 0 to " + juce::String (maxTupletNumber) + ", not " + juce::String (n));
        // A 5 means five notes in the time of four and a 9 nine in the time of eight; a triplet
        // falls to the last branch as three in the time of two.
        voice.duration.tupletNumber = n;
        if (n >= 5 && n <= 7)
            voice.duration.enters = n, voice.duration.times = 4;
        else if (n >= 9 && n <= 12)
            voice.duration.enters = n, voice.duration.times = 8;
        else
            voice.duration.enters = 3, voice.duration.times = 2;
    }
}

void KSGP3Reader::storeChordFrets (juce::InputStream& in, int slots, int stringCount, std::vector<int>& frets)
{
    // Reads every slot but stores only as many as the track has strings. When there are more
    // strings than slots, the rest keep the -1 that readChord put there.
    for (int s = 0; s < slots; ++s)
    {
        const int fret = i32 (in);
        if (s < stringCount)
            frets[(size_t) s] = fret;
    }
}

juce::String KSGP3Reader::readChordDiagram (juce::InputStream& in, const ChordLayout& layout, int stringCount,
                                            std::vector<int>& frets, int& firstFret)
{
    // The layout's lead, afterName and tail are byte counts to pass over. Together with the fields
    // between them they must cover the whole diagram, or the beat's next part is read from the
    // wrong place.
    skip (in, layout.lead);
    auto name = fixedText (in, layout.nameWidth);
    skip (in, layout.afterName);
    firstFret = i32 (in);
    storeChordFrets (in, layout.fretSlots, stringCount, frets);
    skip (in, layout.tail);
    return name;
}

const KSGP3Reader::ChordLayout& KSGP3Reader::chordLayout() const
{
    static constexpr ChordLayout layout { false, false, 25, 35, 0, 6, 36 };
    // The layout is static, so this reference stays good after the call.
    return layout;
}

void KSGP3Reader::readChord (juce::InputStream& in, int stringCount, KSTabBeat& beat)
{
    const auto& layout = chordLayout();
    std::vector<int> frets ((size_t) juce::jmax (0, stringCount), -1);
    int firstFret = 0;
    juce::String name;
    // The byte that tells the two forms apart is consumed only when the layout also allows chords
    // without a diagram; the order of this condition matters.
    if (layout.diagramsOnly || (u8 (in) & 0x01) != 0)
        name = readChordDiagram (in, layout, stringCount, frets, firstFret);
    else
    {
        sizedText (in);
        firstFret = i32 (in);
        // A first fret of 0 means that no frets follow, so the chord stays empty and the beat
        // keeps none.
        if (firstFret != 0)
            storeChordFrets (in, shortChordFretSlots, stringCount, frets);
    }
    // A beat keeps only a chord with a fret played.
    for (int f : frets)
        if (f >= 0)
        {
            beat.effect.chord.firstFret = firstFret;
            // Moves the very list the loop runs over; the return just below ends the loop before
            // it could look at the emptied list.
            beat.effect.chord.frets = std::move (frets);
            beat.effect.chord.name = layout.keepsName ? name : juce::String();
            return;
        }
}

void KSGP3Reader::readBeatEffects (juce::InputStream& in, KSTabBeat& beat, KSTabNoteEffect& noteEffectTemplate)
{
    auto& e = beat.effect;
    const int flags = u8 (in);
    e.fadeIn = (flags & 0x10) != 0;
    // Adds to a vibrato mark already on the beat, whereas fade-in is simply replaced.
    e.vibrato = e.vibrato || (flags & 0x02) != 0;
    if (flags & 0x20)
    {
        // Each kind is followed by four bytes: the bar's depth for 0, skipped bytes for the
        // others.
        const int kind = u8 (in);
        if (kind == 0)
            readTremoloBar (in, e);
        else
        {
            e.tapping = kind == 1;
            e.slapping = kind == 2;
            e.popping = kind == 3;
            skip (in, 4);
        }
    }
    if (flags & 0x40)
    {
        const int down = i8 (in);
        const int up = i8 (in);
        setStroke (down, up, e);
    }
    if (flags & 0x04)
    {
        noteEffectTemplate.hasHarmonic = true;
        noteEffectTemplate.harmonicType = 0;
    }
    // Tested after 0x04, so a beat with both flags gets harmonic type 1.
    if (flags & 0x08)
    {
        noteEffectTemplate.hasHarmonic = true;
        noteEffectTemplate.harmonicType = 1;
        noteEffectTemplate.harmonicData = 12;
    }
}

void KSGP3Reader::readTremoloBar (juce::InputStream& in, KSTabBeatEffect& e)
{
    // Version 3 stores no type: the kind byte 0 and the depth (the four
    // bytes that tapping, slapping and popping skip) are the whole bar.
    e.tremoloBarValue = i32 (in);
    // The bar moves to its depth at 600, halfway, and back to 0 at 1200. A depth of 100 gives the
    // value 4.
    e.tremoloBarPoints = { { 0, 0, false }, { 600, e.tremoloBarValue / 25, false }, { 1200, 0, false } };
    e.hasTremoloBar = true;
}

void KSGP3Reader::setStroke (int down, int up, KSTabBeatEffect& e) const
{
    // When both strokes are stored, up wins. A bass layout clears the direction at the end but
    // leaves the stroke value.
    if (up > 0)
        e.strokeDirection = 1, e.strokeValue = strokeValue (up);
    else if (down > 0)
        e.strokeDirection = 2, e.strokeValue = strokeValue (down);
    if (bassLayout)
        e.strokeDirection = 0;
}

int KSGP3Reader::strokeValue (int code) const
{
    switch (code)
    {
        case 3: return 32;
        case 4: return 16;
        case 5: return 8;
        case 6: return 4;
        default: return 64;
    }
}

std::array<KSTabMixItem*, 6> KSGP3Reader::mixItems (KSTabMixTableChange& mix)
{
    // This is the stream's order, for the values and again for the durations. Moving an item would
    // give it another item's bytes in both passes.
    return { &mix.volume, &mix.balance, &mix.chorus, &mix.reverb, &mix.phaser, &mix.tremolo };
}

void KSGP3Reader::readMixValues (juce::InputStream& in, KSTabMixTableChange& mix)
{
    for (auto* item : mixItems (mix))
        item->value = i8 (in);
}

void KSGP3Reader::readMixDurations (juce::InputStream& in, KSTabMeasure& measure, KSTabMixTableChange& mix,
                                    bool hideTempoStored)
{
    // -1 leaves an item as it is, with no duration stored.
    for (auto* item : mixItems (mix))
        if (item->value >= 0)
            item->duration = i8 (in);
    if (mix.tempo >= 0)
    {
        // Stored after the durations of the six items, and only when the change holds a tempo.
        mix.tempoDuration = i8 (in);
        // Changes the header copy in this track's measure; the song's own header keeps its tempo.
        measure.header.tempo = mix.tempo;
        mix.hideTempo = hideTempoStored ? i8 (in) > 0 : false;
    }
}

void KSGP3Reader::readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat)
{
    auto& mix = beat.mixTableChange;
    // The instrument, six item values and the tempo come first, and the durations only after all
    // of them. Which durations are present depends on those values, hence the two passes.
    mix.instrument.value = i8 (in);
    readMixValues (in, mix);
    mix.tempo = i32 (in);
    readMixDurations (in, measure, mix, false);
}

void KSGP3Reader::readFret (juce::InputStream& in, KSTabNote& note, KSTabTrack& track, KSTabNoteEffect& effect)
{
    // Frets are kept as the byte stores them: real files hold frets above 24
    // (the player leaves out what it can't play), and -1 for a note without
    // one, which the player skips.
    int fret = i8 (in);
    const KSTabNote* source = nullptr;
    if (note.isTied)
    {
        // A tie carries the fret of the note it continues; one without an
        // earlier note on its string keeps the fret it stores.
        const int tiedFret = findTieSource (note.string, track, note.tieSourceMeasure, note.tieSourceBeat,
                                            note.tieSourceNote);
        // A negative measure means the search found no earlier note, and the fret just read stays.
        if (note.tieSourceMeasure >= 0)
        {
            fret = tiedFret;
            // The search takes voice 0 before voice 1 and a voice holds one note per string.
            auto& beat = track.measures[(size_t) note.tieSourceMeasure].beats[(size_t) note.tieSourceBeat];
            // The search gives a note index but no voice, so the string is compared as well: both
            // voices may have a note at that index, on different strings.
            for (auto& voice : beat.voices)
                if (note.tieSourceNote < (int) voice.notes.size()
                    && voice.notes[(size_t) note.tieSourceNote].string == note.string)
                {
                    source = &voice.notes[(size_t) note.tieSourceNote];
                    break;
                }
        }
    }
    if (fret < noFret)
        failRead (in, 1, "a fret of -1 (none) to 127, not " + juce::String (fret));
    if (source != nullptr)
    {
        // A tied note goes on with its source's let-ring and its hammer or slide. The slide is
        // copied only when the source has no hammer, and only for types 0 and 1.
        if (source->effect.letRing)
            effect.letRing = true;
        if (source->effect.hammer)
            effect.hammer = true;
        else if (source->effect.hasSlide && (source->effect.slideType == 0 || source->effect.slideType == 1))
        {
            effect.hasSlide = true;
            effect.slideType = source->effect.slideType;
        }
    }
    note.fret = fret;
}

void KSGP3Reader::readNote (juce::InputStream& in, KSTabNote& note, const KSTabStringTuning& tuning,
                            KSTabTrack& track, KSTabNoteEffect& effect)
{
    const int flags = readNoteFlags (in, note, tuning, effect);
    effect.isHeavyAccented = false;
    // The note's own duration comes before its velocity here, after the fingering in version 5.
    if (flags & 0x01)
    {
        note.independentDuration = i8 (in);
        note.independentTuplet = i8 (in);
    }
    readVelocityFretAndFingering (in, flags, note, track, effect);
    // Comes last, and assigns slide, hammer and let-ring outright, so a note with effects of its
    // own loses whatever earlier steps set in those three.
    if (flags & 0x08)
        readNoteEffects (in, effect);
}

void KSGP3Reader::readNoteEffects (juce::InputStream& in, KSTabNoteEffect& effect)
{
    const int flags = u8 (in);
    effect.hasSlide = (flags & 0x04) != 0;
    if (effect.hasSlide)
        effect.slideType = 0;
    effect.hammer = (flags & 0x02) != 0;
    effect.letRing = (flags & 0x08) != 0;
    // The bend's data precedes the grace note's, so the two tests must stay in this order.
    if (flags & 0x01)
        readBend (in, effect);
    if (flags & 0x10)
        readGrace (in, effect);
}

void KSGP3Reader::readBendPoints (juce::InputStream& in, std::vector<KSTabBendPoint>& points)
{
    points.clear();
    for (int n = count (in, bendPointBytes); --n >= 0;)
    {
        KSTabBendPoint p;
        // Stretches positions from a scale of 60 to one of 1200, so 30 becomes 600. The product is
        // formed in 64 bits, since the stored number may be any int.
        p.position = (int) ((juce::int64) i32 (in) * 1200 / 60);
        p.value = i32 (in) / 25;
        p.vibrato = i8 (in) > 0;
        points.push_back (p);
    }
}

void KSGP3Reader::readBend (juce::InputStream& in, KSTabNoteEffect& effect)
{
    effect.hasBend = true;
    effect.bendType = i8 (in);
    effect.bendValue = i32 (in);
    readBendPoints (in, effect.bendPoints);
}

void KSGP3Reader::readGrace (juce::InputStream& in, KSTabNoteEffect& effect)
{
    effect.hasGrace = true;
    effect.graceFret = u8 (in);
    // A stored 6 gives velocity 95. The four bytes come as fret, velocity, transition and
    // duration.
    effect.graceVelocity = 16 * u8 (in) - 1;
    const int transition = u8 (in);
    effect.graceDuration = u8 (in);
    // The byte is read as unsigned, so 255 is out of reach of a real fret and marks a dead grace
    // note.
    effect.graceIsDead = effect.graceFret == 255;
    effect.graceTransition = (transition >= 1 && transition <= 3) ? transition : 0;
}
