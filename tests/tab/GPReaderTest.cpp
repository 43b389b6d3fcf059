// The Guitar Pro 3, 4 and 5 readers against byte streams from the test writer.

#include "tests/tab/GPTestWriter.h"

#include <gtest/gtest.h>

using namespace gptest;

namespace
{
    const Version allVersions[] = { Version::gp3, Version::gp4, Version::gp500, Version::gp510 };

    // A one-measure song whose single beat is `beat`, on a six-string track.
    SongSpec oneBeat (Version v, const BeatSpec& beat, TrackSpec track = {})
    {
        SongSpec s;
        s.version = v;
        s.tracks.push_back (track);
        // The beat need not fill the 4/4 measure; the readers take a short one as it is.
        s.headers.push_back ({ 4, 4 });
        MeasureSpec m;
        m.voice0.push_back (beat);
        s.measures.push_back ({ m });
        return s;
    }

    // Each step uses at(), so a song with too little in it throws and fails the test instead of
    // reading past the end.
    const KSTabBeat& firstBeat (const KSTabSong& s) { return s.tracks.at (0).measures.at (0).beats.at (0); }
    // Looks in voice 0, the only voice that songs from oneBeat put notes in.
    const KSTabNote& firstNote (const KSTabSong& s) { return firstBeat (s).voices.at (0).notes.at (0); }

    // Reads a song that is expected to succeed. After a failure it returns an empty song, so the
    // caller's checks or at() calls fail in turn and no null pointer is followed. `bass` goes to
    // the reader unchanged.
    KSTabSong readOk (const SongSpec& s, bool bass = false)
    {
        auto r = read (s, bass);
        EXPECT_FALSE (r.failed);
        return r.song ? std::move (*r.song) : KSTabSong();
    }

    // A beat with one note on string 1 whose effect bytes are `effects`.
    BeatSpec noteWithEffects (const Bytes& effects, int fret = 5)
    {
        // The caller supplies the raw effect bytes in the layout of the version under test, since
        // the flag bytes differ between versions.
        BeatSpec b;
        NoteSpec n { 1, fret };
        n.effects = effects;
        b.notes.push_back (n);
        return b;
    }
}

//==============================================================================
TEST (GPReader, ReadsAOneTrackGP5SongEndToEnd)
{
    auto spec = simpleSong (Version::gp510, 3);
    spec.headers[1].repeatOpen = true;
    spec.headers[2].repeatClose = 3;
    spec.headers[2].marker = "Solo";
    const auto song = readOk (spec);

    // "Song" comes out five characters long: its length byte, 4, is kept as the first character.
    // That is why text is compared from substring (1) on throughout these tests.
    EXPECT_EQ (song.title.length(), 5);
    EXPECT_EQ ((int) song.title[0], 4);
    EXPECT_EQ (song.title.substring (1), "Song");
    EXPECT_EQ (song.words.substring (1), "Words");
    EXPECT_EQ (song.music.substring (1), "Music");
    EXPECT_EQ (song.tempo, 120);
    EXPECT_EQ (song.tempoName.substring (1), "Moderate");
    ASSERT_EQ (song.measureHeaders.size(), 3u);
    // Time starts at 960, one quarter note, and not at 0. A 4/4 measure adds 4 * 960 = 3840.
    EXPECT_EQ (song.measureHeaders[0].start, 960);
    EXPECT_EQ (song.measureHeaders[1].start, 960 + 3840);
    EXPECT_TRUE (song.measureHeaders[1].repeatOpen);
    // The file stores 3 and the song holds 2, because the version 5 reader takes one off the
    // stored repeat count.
    EXPECT_EQ (song.measureHeaders[2].repeatClose, 2);
    EXPECT_EQ (song.measureHeaders[2].markerName.substring (1), "Solo");
    // Opaque alpha, then the marker's red, green and blue bytes 10, 20 and 30.
    EXPECT_EQ (song.measureHeaders[2].markerColour, 0xFF0A141Eu);

    ASSERT_EQ (song.tracks.size(), 1u);
    const auto& t = song.tracks[0];
    EXPECT_EQ ((int) t.name[0], 6);
    EXPECT_EQ (t.name.substring (1), "Guitar");
    ASSERT_EQ (t.strings.size(), 6u);
    // The sixth string is the low E, MIDI note 40.
    EXPECT_EQ (t.strings[5].tuning, 40);
    ASSERT_EQ (t.measures.size(), 3u);
    // Carries the last beat's x over into the next measure, so positions must rise through the
    // whole track.
    int lastX = 0;
    for (size_t m = 0; m < 3; ++m)
    {
        const auto& measure = t.measures[m];
        // A track's measure holds a header of its own, which has to agree with the song's.
        EXPECT_EQ (measure.header.start, song.measureHeaders[m].start);
        ASSERT_EQ (measure.beats.size(), 4u);
        EXPECT_GT (measure.layoutX, lastX);
        for (int b = 0; b < 4; ++b)
        {
            const auto& beat = measure.beats[(size_t) b];
            // Quarter notes are 960 ticks apart: the third beat of the second measure starts at
            // 4800 + 1920 = 6720.
            EXPECT_EQ (beat.start, measure.header.start + 960 * b);
            EXPECT_GT (beat.layoutX, measure.layoutX);
            ASSERT_EQ (beat.notes().size(), 1u);
            EXPECT_EQ (beat.notes()[0].fret, 3 + b);
            EXPECT_EQ (beat.notes()[0].string, 1);
            lastX = beat.layoutX;
        }
    }
    // Laid out as the viewer's own pass would place the same measures.
    auto copy = t;
    // The reader has already laid the track out. Doing it again on a copy must change nothing, or
    // the tab would shift when the viewer runs its own pass.
    layoutTrack (copy);
    EXPECT_EQ (copy.layoutWidth, t.layoutWidth);
    for (size_t m = 0; m < 3; ++m)
        EXPECT_EQ (copy.measures[m].layoutX, t.measures[m].layoutX);
}

TEST (GPReader, TitleKeepsItsLengthByteAsFirstCharacter)
{
    Bytes b;
    // The size 6 counts the length byte as well as the five letters.
    b.i32 (6).u8 (5).chars ("Hello");
    auto rest = write (simpleSong (Version::gp3, 1));
    // Replace the writer's title with the hand-made one.
    rest.data.erase (rest.data.begin(), rest.data.begin() + 4 + 1 + 4);
    b.append (rest);
    const auto r = read (b, Version::gp3);
    ASSERT_FALSE (r.failed);
    EXPECT_EQ (r.song->title.length(), 6);
    EXPECT_EQ ((int) r.song->title[0], 5);
    EXPECT_EQ (r.song->title.substring (1), "Hello");
}

TEST (GPReader, DurationsAndTuplets)
{
    // Code, dot and tuplet go into the file; the other four numbers are what the reader makes of
    // them.
    struct Case
    {
        int code;
        bool dotted;
        int tuplet;
        int value, enters, times, ticks;
    };
    // The note value is 4 * 2^code, so -2 is a whole note and 6 a 256th. Ticks are 3840 / value *
    // times / enters, half as much again when dotted, rounded down: an eighth in a septuplet is
    // 480 * 4 / 7 = 274. Tuplets without a ratio of their own, here 4, 8 and 13, count as 3 in the
    // time of 2.
    const Case cases[] = {
        { -2, false, 0, 1, 1, 1, 3840 }, { -2, true, 0, 1, 1, 1, 5760 }, { -1, false, 0, 2, 1, 1, 1920 },
        { 0, false, 0, 4, 1, 1, 960 },   { 1, false, 0, 8, 1, 1, 480 },  { 2, false, 3, 16, 3, 2, 160 },
        { 2, false, 4, 16, 3, 2, 160 },  { 3, false, 0, 32, 1, 1, 120 }, { 4, false, 0, 64, 1, 1, 60 },
        { 5, false, 0, 128, 1, 1, 30 },  { 6, false, 0, 256, 1, 1, 15 }, { 1, false, 5, 8, 5, 4, 384 },
        { 1, false, 7, 8, 7, 4, 274 },   { 2, false, 9, 16, 9, 8, 213 }, { 2, false, 12, 16, 12, 8, 160 },
        { 2, false, 13, 16, 3, 2, 160 }, { 2, false, 8, 16, 3, 2, 160 },
    };
    for (auto v : allVersions)
        for (const auto& c : cases)
        {
            BeatSpec b;
            b.code = c.code;
            b.dotted = c.dotted;
            b.tuplet = c.tuplet;
            b.notes.push_back ({ 1, 0 });
            const auto song = readOk (oneBeat (v, b));
            const auto& d = firstBeat (song).voices[0].duration;
            SCOPED_TRACE (testing::Message() << "version " << (int) v << " code " << c.code << " tuplet " << c.tuplet);
            EXPECT_EQ (d.value, c.value);
            EXPECT_EQ (d.enters, c.enters);
            EXPECT_EQ (d.times, c.times);
            EXPECT_EQ (d.getTicks(), c.ticks);
            if (c.tuplet)
            {
                // The stored number is kept even where the ratio fell back to 3:2, so a tuplet of
                // 13 still says 13.
                EXPECT_EQ (d.tupletNumber, c.tuplet);
            }
        }
}

TEST (GPReader, HeaderFlags)
{
    for (auto v : allVersions)
    {
        SCOPED_TRACE ((int) v);
        SongSpec s = simpleSong (v, 6);
        // Assigning the braces replaces the whole header, so the key has to be set after it.
        s.headers[0] = { 3, 8 };
        s.headers[0].key = std::make_pair (-2, 1);
        s.headers[1].repeatOpen = true;
        s.headers[1].doubleBar = true;
        // Endings 1 and 2 both belong to the repeat opened in header 1; header 4 opens another,
        // which the last ending belongs to.
        s.headers[2].alternative = 1;
        s.headers[2].repeatClose = 2;
        s.headers[3].alternative = 2;
        s.headers[4].repeatOpen = true;
        // Version 5 stores a bit mask, so 5 means endings 1 and 3. The earlier versions store a
        // number.
        s.headers[5].alternative = isGP5 (v) ? 5 : 2;
        s.headers[5].tripletFeel = 2;
        for (auto& perTrack : s.measures)
        {
            // Three eighths fill the 3/8 measure that runs through the song: 3 * 480 = 1440 ticks.
            perTrack[0].voice0.resize (3);
            for (auto& b : perTrack[0].voice0)
                b.code = 1;
        }
        const auto song = readOk (s);
        ASSERT_EQ (song.measureHeaders.size(), 6u);
        const auto& h = song.measureHeaders;
        EXPECT_EQ (h[0].timeSignature.numerator, 3);
        EXPECT_EQ (h[0].timeSignature.denominator.value, 8);
        EXPECT_EQ (h[4].timeSignature.numerator, 3); // running signature
        EXPECT_EQ (h[1].start - h[0].start, 1440);
        // A key of -2, two flats, is held as 7 + 2 = 9. Sharps keep their number, so the two kinds
        // don't collide.
        EXPECT_EQ (h[0].keyRoot, 9);
        EXPECT_EQ (h[0].keyType, 1);
        EXPECT_EQ (h[3].keyRoot, 9); // copied forward
        EXPECT_TRUE (h[1].repeatOpen);
        EXPECT_TRUE (h[1].doubleBar);
        // The double bar belongs to its own measure and is not carried forward as the key and
        // signature are.
        EXPECT_FALSE (h[2].doubleBar);
        // Versions 3 and 4 keep the stored count, while version 5 takes one off.
        EXPECT_EQ (h[2].repeatClose, isGP5 (v) ? 1 : 2);
        EXPECT_EQ (h[2].repeatAlternative, 1);
        // In versions 3 and 4 the code 2 covers the endings up to the second that are not yet
        // taken since the last repeat start. Ending 1 went to the measure before, so only the
        // second bit, 2, is left.
        EXPECT_EQ (h[3].repeatAlternative, 2);
        // A new repeat start: code 2 gives endings 1 and 2; version 5 stores the mask itself.
        EXPECT_EQ (h[5].repeatAlternative, isGP5 (v) ? 5 : 3);
        // The triplet feel is stored per measure only in version 5, so the value set above is lost
        // in the others.
        EXPECT_EQ (h[5].tripletFeel, isGP5 (v) ? 2 : 0);
        EXPECT_EQ (song.hideTempo, v != Version::gp3 && v != Version::gp510);
    }
}

TEST (GPReader, TrackFlagsAndChannels)
{
    struct Case
    {
        int flags, channel, effectChannel;
        bool percussion, twelve, banjo;
        int midiChannel, midiEffectChannel;
    };
    // Stored channels count from 1 and are held from 0, and a stored 0 does not become -1. The
    // effect channel follows the main one, so 3 and 4 give 2 and 2, except on channel 10, where 12
    // gives 11. Channel 10 also makes a track percussion without the flag.
    const Case cases[] = {
        { 0x00, 1, 2, false, false, false, 0, 0 },   { 0x01, 1, 2, true, false, false, 0, 0 },
        { 0x02, 3, 4, false, true, false, 2, 2 },    { 0x04, 1, 2, false, false, true, 0, 0 },
        { 0x00, 10, 12, true, false, false, 9, 11 }, { 0x00, 0, 0, false, false, false, 0, 0 },
        { 0x00, 65, 1, false, false, false, 0, 0 },
    };
    for (auto v : allVersions)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << (int) v << " flags " << c.flags << " channel " << c.channel);
            auto s = simpleSong (v, 1);
            s.tracks[0].flags = c.flags;
            s.tracks[0].channel = c.channel;
            s.tracks[0].effectChannel = c.effectChannel;
            s.tracks[0].tuning = { 62, 57, 53, 48 };
            s.tracks[0].capo = 3;
            s.tracks.push_back ({}); // a second track: version 5.10 skips its lead byte
            // The measure needs music for the second track too. It shares the first track's four
            // beats.
            s.measures[0].push_back (s.measures[0][0]);
            const auto song = readOk (s);
            ASSERT_EQ (song.tracks.size(), 2u);
            const auto& t = song.tracks[0];
            EXPECT_EQ (t.isPercussion, c.percussion);
            EXPECT_EQ (t.isTwelveString, c.twelve);
            EXPECT_EQ (t.isBanjo, c.banjo);
            EXPECT_EQ (t.channel.channel, c.midiChannel);
            EXPECT_EQ (t.channel.effectChannel, c.midiEffectChannel);
            // The writer was given four tunings, and only the strings in use are kept.
            EXPECT_EQ (t.strings.size(), 4u);
            EXPECT_EQ (t.capo, 3);
            EXPECT_EQ (t.colour, 0xFFFF0000u);
            EXPECT_EQ (song.tracks[1].number, 2);
            // The second track comes after all of the first one's fields, so its number and beats
            // show that each of them was read in the right size.
            EXPECT_EQ (song.tracks[1].measures.at (0).beats.size(), 4u);
        }
}

TEST (GPReader, Chords)
{
    // `stored` says whether the beat keeps a chord. If it does not, the first fret is 0 and both
    // the frets and the name are empty.
    struct Case
    {
        Version v;
        Bytes chord;
        bool stored;
        int firstFret;
        std::vector<int> frets;
        juce::String name;
    };
    // Takes the bytes by value and appends each fret as four bytes, so a row can go on adding to
    // the result.
    auto frets = [] (Bytes b, std::initializer_list<int> f) {
        for (int x : f)
            b.i32 (x);
        return b;
    };
    // Lead byte 0 is the short form, where a first fret of 0 means that no frets follow. Lead byte
    // 1 is the long form with fixed-size fields. A chord with no string fretted or open, all -1,
    // is not kept. Versions 4 and 5 store seven frets, of which a six-string track keeps six: the
    // 9 in the version 4 row is dropped. Only the version 5.10 row keeps its name.
    const std::vector<Case> cases = {
        { Version::gp3, frets (Bytes().u8 (0).text ("Am").i32 (1), { 0, 1, 2, 2, 0, -1 }), true, 1, { 0, 1, 2, 2, 0, -1 }, "" },
        { Version::gp3, Bytes().u8 (0).text ("Am").i32 (0), false, 0, {}, "" },
        { Version::gp3, frets (Bytes().u8 (1).zeros (25).fixed ("C", 35).i32 (3), { -1, 1, 0, 2, 3, -1 }).zeros (36),
          true, 3, { -1, 1, 0, 2, 3, -1 }, "" },
        { Version::gp3, frets (Bytes().u8 (1).zeros (25).fixed ("X", 35).i32 (3), { -1, -1, -1, -1, -1, -1 }).zeros (36),
          false, 0, {}, "" },
        { Version::gp4, frets (Bytes().u8 (1).zeros (16).fixed ("G", 22).zeros (4).i32 (2), { 3, 0, 0, 0, 2, 3, 9 }).zeros (32),
          true, 2, { 3, 0, 0, 0, 2, 3 }, "" },
        { Version::gp510, frets (Bytes().zeros (17).u8 (1).fixed ("D", 21).zeros (4).i32 (5), { 2, 3, 2, 0, -1, -1, 0 }).zeros (32),
          true, 5, { 2, 3, 2, 0, -1, -1 }, juce::String::charToString (1) + "D" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.v);
        BeatSpec b;
        b.chord = c.chord;
        b.notes.push_back ({ 2, 7 });
        const auto song = readOk (oneBeat (c.v, b));
        const auto& chord = firstBeat (song).effect.chord;
        EXPECT_EQ (! chord.frets.empty(), c.stored);
        EXPECT_EQ (chord.firstFret, c.firstFret);
        EXPECT_EQ (chord.frets, c.frets);
        EXPECT_EQ (chord.name, c.name);
        EXPECT_EQ (firstNote (song).fret, 7); // the note after the chord reads in step
    }
}

TEST (GPReader, BeatEffects)
{
    using Check = std::function<void (const KSTabBeat&)>;
    struct Case
    {
        std::vector<Version> versions;
        Bytes effects;
        bool bass;
        Check check;
    };
    const std::vector<Version> v3 { Version::gp3 }, v45 { Version::gp4, Version::gp500, Version::gp510 };
    // Each row gives the flag byte or bytes followed by just the fields those flags announce. A
    // field too many or too few would move the note behind it, which is checked after every row.
    const std::vector<Case> cases = {
        { v3, Bytes().u8 (0x12), false, [] (auto& b) { EXPECT_TRUE (b.effect.vibrato); EXPECT_TRUE (b.effect.fadeIn); } },
        // Version 3: the kind byte 0 and the depth, nothing else; the type keeps its default.
        { v3, Bytes().u8 (0x20).u8 (0).i32 (-100), false,
          [] (auto& b) {
              ASSERT_TRUE (b.effect.hasTremoloBar);
              EXPECT_EQ (b.effect.tremoloBarType, 6);
              EXPECT_EQ (b.effect.tremoloBarValue, -100);
              // Version 3 stores only a depth, so the reader builds the curve itself: three points
              // with the dip in the middle, at 600 of 1200. The value is -100 / 25 = -4.
              ASSERT_EQ (b.effect.tremoloBarPoints.size(), 3u);
              EXPECT_EQ (b.effect.tremoloBarPoints[1].position, 600);
              EXPECT_EQ (b.effect.tremoloBarPoints[1].value, -4);
          } },
        { v3, Bytes().u8 (0x20).u8 (2).zeros (4), false, [] (auto& b) { EXPECT_TRUE (b.effect.slapping); } },
        { v3, Bytes().u8 (0x40).i8 (0).i8 (3), false,
          [] (auto& b) { EXPECT_EQ (b.effect.strokeDirection, 1); EXPECT_EQ (b.effect.strokeValue, 32); } },
        { v3, Bytes().u8 (0x40).i8 (4).i8 (0), false,
          [] (auto& b) { EXPECT_EQ (b.effect.strokeDirection, 2); EXPECT_EQ (b.effect.strokeValue, 16); } },
        { v3, Bytes().u8 (0x40).i8 (4).i8 (0), true,
          [] (auto& b) { EXPECT_EQ (b.effect.strokeDirection, 0); EXPECT_EQ (b.effect.strokeValue, 16); } },
        { v3, Bytes().u8 (0x0C), false,
          [] (auto& b) {
              // Version 3 keeps harmonics in the beat's flags, and the reader passes them on to
              // the notes. With both bits set 0x08 wins over 0x04 and gives type 1 with data 12;
              // 0x04 alone gives type 0.
              const auto& e = b.notes().at (0).effect;
              EXPECT_TRUE (e.hasHarmonic);
              EXPECT_EQ (e.harmonicType, 1);
              EXPECT_EQ (e.harmonicData, 12);
          } },
        { v3, Bytes().u8 (0x04), false, [] (auto& b) { EXPECT_EQ (b.notes().at (0).effect.harmonicType, 0); } },
        { v45, Bytes().u8 (0x32).u8 (0).u8 (3), false,
          [] (auto& b) { EXPECT_TRUE (b.effect.popping); EXPECT_TRUE (b.effect.vibrato); EXPECT_TRUE (b.effect.fadeIn); } },
        { v45, Bytes().u8 (0).u8 (0x04).i8 (2).i32 (50).i32 (0), false,
          [] (auto& b) { EXPECT_FALSE (b.effect.hasTremoloBar); } },
        { v45, Bytes().u8 (0).u8 (0x04).i8 (2).i32 (50).i32 (1).i32 (30).i32 (-50).i8 (1), false,
          [] (auto& b) {
              // A bar counts only if it has points, as the row before with a count of 0 shows.
              // Position 30 is scaled by 20 to 600, and the value -50 is divided by 25 to -2.
              ASSERT_TRUE (b.effect.hasTremoloBar);
              EXPECT_EQ (b.effect.tremoloBarType, 2);
              EXPECT_EQ (b.effect.tremoloBarValue, 50);
              ASSERT_EQ (b.effect.tremoloBarPoints.size(), 1u);
              EXPECT_EQ (b.effect.tremoloBarPoints[0].position, 600);
              EXPECT_EQ (b.effect.tremoloBarPoints[0].value, -2);
              EXPECT_TRUE (b.effect.tremoloBarPoints[0].vibrato);
          } },
        { v45, Bytes().u8 (0).u8 (0x03).i8 (2), false,
          [] (auto& b) {
              // Both bits of the second byte are set. The rasgueado has no data, so the 2 that
              // follows is the pick stroke's direction.
              EXPECT_TRUE (b.effect.rasgueado);
              EXPECT_TRUE (b.effect.hasPickStroke);
              EXPECT_EQ (b.effect.pickStroke, 2);
          } },
        { v45, Bytes().u8 (0x40).u8 (0).i8 (0).i8 (0), false, [] (auto& b) { EXPECT_EQ (b.effect.strokeDirection, 0); } },
        { v45, Bytes().u8 (0x40).u8 (0).i8 (5).i8 (0), true, [] (auto& b) { EXPECT_EQ (b.effect.strokeDirection, 0); } },
    };
    for (const auto& c : cases)
        for (auto v : c.versions)
        {
            SCOPED_TRACE (testing::Message() << (int) v << " flags " << (int) c.effects.data[0]);
            BeatSpec b;
            b.effects = c.effects;
            b.notes.push_back ({ 1, 2 });
            // On a bass a stroke has no direction but may still have a speed, which is why some
            // rows ask for a bass reader.
            const auto song = readOk (oneBeat (v, b), c.bass);
            c.check (firstBeat (song));
            EXPECT_EQ (firstNote (song).fret, 2);
        }
}

TEST (GPReader, StrokeByteOrderFollowsTheVersion)
{
    // First byte 2, second 0: the down speed before version 5, the up speed from it on.
    const std::pair<Version, int> cases[] = { { Version::gp4, 2 }, { Version::gp500, 1 }, { Version::gp510, 1 } };
    for (auto [v, direction] : cases)
    {
        BeatSpec b;
        b.effects = Bytes().u8 (0x40).u8 (0).i8 (2).i8 (0);
        const auto song = readOk (oneBeat (v, b));
        EXPECT_EQ (firstBeat (song).effect.strokeDirection, direction) << (int) v;
        // The value is 256 / 2^speed: speed 2 gives 64 here, as 3 gives 32 and 4 gives 16 in the
        // test above.
        EXPECT_EQ (firstBeat (song).effect.strokeValue, 64);
    }
}

namespace
{
    // Volume 100 over 2 beats, the other five untouched, tempo 140 over 1 beat.
    Bytes mixBytes (Version v, int hideByte = 1)
    {
        // Fields are written in file order and differ by version, so a field may not be moved or
        // dropped for one version alone.
        Bytes m;
        m.i8 (30);
        if (isGP5 (v))
            m.zeros (16);
        // A value of -1 means untouched. Such a value gets no duration byte further down.
        m.i8 (100).i8 (-1).i8 (-1).i8 (-1).i8 (-1).i8 (-1);
        if (isGP5 (v))
            m.text ("Fast");
        // Two durations follow the tempo, for the two things that changed: 2 for the volume and 1
        // for the tempo itself.
        m.i32 (140).i8 (2).i8 (1);
        if (v == Version::gp510)
            m.u8 (hideByte);
        // One bit per value says whether the change goes to all tracks; 0x01 is the volume.
        // Version 3 has no such byte.
        if (v != Version::gp3)
            m.i8 (0x01);
        if (isGP5 (v))
        {
            m.u8 (0);
            if (v == Version::gp510)
                m.text ("").text ("");
        }
        return m;
    }
}

TEST (GPReader, MixTableChanges)
{
    for (auto v : allVersions)
    {
        SCOPED_TRACE ((int) v);
        BeatSpec b;
        b.mix = mixBytes (v);
        b.notes.push_back ({ 1, 4 });
        const auto song = readOk (oneBeat (v, b));
        const auto& mix = firstBeat (song).mixTableChange;
        EXPECT_EQ (mix.instrument.value, 30);
        EXPECT_EQ (mix.volume.value, 100);
        EXPECT_EQ (mix.volume.duration, 2);
        EXPECT_EQ (mix.balance.value, -1);
        EXPECT_EQ (mix.tempo, 140);
        EXPECT_EQ (mix.tempoDuration, 1);
        // The tempo change also reaches the header of the measure that holds the beat.
        EXPECT_EQ (song.tracks[0].measures[0].header.tempo, 140);
        EXPECT_EQ (mix.hideTempo, v == Version::gp510);
        EXPECT_EQ (mix.volume.allTracks, v != Version::gp3);
        // From version 4 on the tempo applies to all tracks although the flag byte sets the
        // volume's bit alone. The balance, whose bit is clear, does not.
        EXPECT_EQ (mix.tempoAllTracks, v != Version::gp3);
        EXPECT_FALSE (mix.balance.allTracks);
        if (isGP5 (v))
        {
            EXPECT_EQ (mix.tempoName.substring (1), "Fast");
        }
        // The note is stored after the mix table, so its fret shows that every field above was
        // read in the right size.
        EXPECT_EQ (firstNote (song).fret, 4);
    }
}

TEST (GPReader, NoteFlags)
{
    struct Case
    {
        NoteSpec note;
        std::function<void (const KSTabNote&, Version)> check;
    };
    // The fields are string, fret, type, flags, velocity, fingering and duration. Type 3 is a dead
    // note, and flag 0x02 is a heavy accent only in version 5. A stored velocity v becomes 15 + 16
    // * (v - 1): 1 gives 15 and 8 gives 127.
    const std::vector<Case> cases = {
        { { 1, 5, 1, 0x40 }, [] (auto& n, auto) { EXPECT_TRUE (n.effect.isAccented); } },
        { { 1, 5, 1, 0x04 }, [] (auto& n, auto) { EXPECT_TRUE (n.effect.isGhostNote); } },
        { { 1, 5, 1, 0x02 }, [] (auto& n, auto v) { EXPECT_EQ (n.effect.isHeavyAccented, isGP5 (v)); } },
        { { 1, 5, 3 }, [] (auto& n, auto) { EXPECT_TRUE (n.effect.isDeadNote); } },
        { { 1, 5, 1, 0, 8 }, [] (auto& n, auto) { EXPECT_EQ (n.velocity, 127); } },
        { { 1, 5, 1, 0, 1 }, [] (auto& n, auto) { EXPECT_EQ (n.velocity, 15); } },
        { { 1, 5, 1, 0, 0, true }, [] (auto& n, auto) {
              EXPECT_TRUE (n.effect.hasFingering);
              EXPECT_EQ (n.effect.leftHandFinger, 1);
              EXPECT_EQ (n.effect.rightHandFinger, 2);
          } },
        { { 1, 5, 1, 0, 0, false, true }, [] (auto& n, auto v) {
              // Version 5 leaves both at 0, so there the row shows only that the flagged bytes
              // were passed over correctly.
              EXPECT_EQ (n.independentDuration, isGP5 (v) ? 0 : 2);
              EXPECT_EQ (n.independentTuplet, isGP5 (v) ? 0 : 3);
          } },
        // Frets are kept as the byte stores them; -1 is a note without one.
        { { 1, 100 }, [] (auto& n, auto) { EXPECT_EQ (n.fret, 100); } },
        { { 1, 127 }, [] (auto& n, auto) { EXPECT_EQ (n.fret, 127); } },
        { { 1, -1 }, [] (auto& n, auto) { EXPECT_EQ (n.fret, -1); } },
    };
    for (auto v : allVersions)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << (int) v << " fret " << c.note.fret << " flags " << c.note.flags);
            BeatSpec b;
            // The second note checks the reader's place in the file after the first one's optional
            // fields.
            b.notes = { c.note, { 3, 9 } };
            const auto song = readOk (oneBeat (v, b));
            const auto& notes = firstBeat (song).notes();
            ASSERT_EQ (notes.size(), 2u);
            c.check (notes[0], v);
            EXPECT_EQ (notes[1].fret, 9);
            EXPECT_EQ (notes[1].string, 3);
        }
}

TEST (GPReader, NoteEffects)
{
    using Check = std::function<void (const KSTabNoteEffect&)>;
    struct Case
    {
        std::vector<Version> versions;
        Bytes effects;
        Check check;
    };
    const std::vector<Version> v3 { Version::gp3 }, v4 { Version::gp4 }, v5 { Version::gp500, Version::gp510 },
        v45 { Version::gp4, Version::gp500, Version::gp510 }, v34 { Version::gp3, Version::gp4 };
    // Type 1, value 100 and two points, the second at position 60 with value 100 and vibrato.
    // Positions are scaled by 20 and values divided by 25, which gives 1200 and 4.
    const auto bend = Bytes().i8 (1).i32 (100).i32 (2).i32 (0).i32 (0).i8 (0).i32 (60).i32 (100).i8 (1);
    const auto checkBend = [] (const KSTabNoteEffect& e) {
        ASSERT_TRUE (e.hasBend);
        EXPECT_EQ (e.bendType, 1);
        EXPECT_EQ (e.bendValue, 100);
        ASSERT_EQ (e.bendPoints.size(), 2u);
        EXPECT_EQ (e.bendPoints[1].position, 1200);
        EXPECT_EQ (e.bendPoints[1].value, 4);
        EXPECT_TRUE (e.bendPoints[1].vibrato);
    };
    // The velocity byte 6 becomes 15 + 16 * 5 = 95. The caller adds the transition, the duration
    // and, in version 5, a flag byte.
    const auto grace = [] (std::initializer_list<int> transitionAndFlags, int fret) {
        Bytes b;
        b.u8 (fret).u8 (6);
        for (int x : transitionAndFlags)
            b.u8 (x);
        return b;
    };
    // From version 4 on a note has two effect bytes, where version 3 has one.
    auto gp4 = [] (int f1, int f2) { return Bytes().u8 (f1).u8 (f2); };
    const std::vector<Case> cases = {
        { v3, Bytes().u8 (0x0E), [] (auto& e) {
              // 0x0E is the hammer 0x02, the slide 0x04 and let ring 0x08. Version 3 stores no
              // slide kind, so the type is 0.
              EXPECT_TRUE (e.hasSlide);
              EXPECT_EQ (e.slideType, 0);
              EXPECT_TRUE (e.hammer);
              EXPECT_TRUE (e.letRing);
          } },
        { v3, Bytes().u8 (0x01).append (bend), checkBend },
        { v45, gp4 (0x01, 0).append (bend), checkBend },
        { v3, Bytes().u8 (0x10).append (grace ({ 1, 2 }, 255)), [] (auto& e) {
              // In version 3 a fret of 255 marks the grace note as dead.
              EXPECT_TRUE (e.hasGrace);
              EXPECT_TRUE (e.graceIsDead);
              EXPECT_EQ (e.graceVelocity, 95);
              EXPECT_EQ (e.graceTransition, 1);
              EXPECT_EQ (e.graceDuration, 2);
          } },
        { v4, gp4 (0x10, 0).append (grace ({ 4, 1 }, 3)), [] (auto& e) {
              EXPECT_EQ (e.graceFret, 3);
              EXPECT_FALSE (e.graceIsDead);
              // The stored transition 4 reads as 0.
              EXPECT_EQ (e.graceTransition, 0);
          } },
        { v5, gp4 (0x10, 0).append (grace ({ 0, 1, 0x01 }, 3)), [] (auto& e) {
              // Version 5 marks a dead grace note by bit 0x01 of the fifth byte, so it can be dead
              // and still have the fret 3.
              EXPECT_TRUE (e.graceIsDead);
              EXPECT_EQ (e.graceTransition, 3); // transition 0 reads as a hammer
          } },
        { v5, gp4 (0x10, 0).append (grace ({ 2, 1, 0 }, 3)), [] (auto& e) {
              EXPECT_FALSE (e.graceIsDead);
              EXPECT_EQ (e.graceTransition, 2);
          } },
        { v45, gp4 (0x0A, 0x43), [] (auto& e) {
              // 0x0A is the hammer and let ring, at the same bits as in version 3. 0x43 is
              // staccato 0x01, palm mute 0x02 and vibrato 0x40. None of them brings further bytes.
              EXPECT_TRUE (e.hammer);
              EXPECT_TRUE (e.letRing);
              EXPECT_TRUE (e.vibrato);
              EXPECT_TRUE (e.palmMute);
              EXPECT_TRUE (e.staccato);
          } },
        { v45, gp4 (0, 0x04).u8 (2), [] (auto& e) {
              // Speed 2 means sixteenths. A speed outside the known codes, such as the 7 in the
              // next row, falls back to eighths.
              EXPECT_TRUE (e.hasTremoloPicking);
              EXPECT_EQ (e.tremoloPickingDuration.value, 16);
          } },
        { v45, gp4 (0, 0x04).u8 (7), [] (auto& e) { EXPECT_EQ (e.tremoloPickingDuration.value, 8); } },
        { v45, gp4 (0, 0x20).i8 (7).i8 (2), [] (auto& e) {
              // The trill's speed code is one step faster than tremolo picking's: 2 means 32nds
              // here and sixteenths there.
              EXPECT_TRUE (e.hasTrill);
              EXPECT_EQ (e.trillFret, 7);
              EXPECT_EQ (e.trillDuration.value, 32);
          } },
        { v45, gp4 (0, 0x20).i8 (7).i8 (0), [] (auto& e) { EXPECT_EQ (e.trillDuration.value, 16); } },
        { v45, gp4 (0, 0x20).i8 (7).i8 (3), [] (auto& e) { EXPECT_EQ (e.trillDuration.value, 64); } },
    };
    for (const auto& c : cases)
        for (auto v : c.versions)
        {
            SCOPED_TRACE (testing::Message() << (int) v << " bytes " << c.effects.size());
            BeatSpec b = noteWithEffects (c.effects);
            // A second note follows, so effect bytes of the wrong length show up as a wrong fret
            // on string 2.
            b.notes.push_back ({ 2, 8 });
            const auto song = readOk (oneBeat (v, b));
            c.check (firstNote (song).effect);
            EXPECT_EQ (firstBeat (song).notes().at (1).fret, 8);
        }
    (void) v34;
}

TEST (GPReader, Harmonics)
{
    struct Case
    {
        Version v;
        Bytes harmonic; // after the code byte's flag
        int fret, string;
        bool bass;
        int type, data;
    };
    // Version 4 packs an artificial harmonic into the code itself: 15, 17 and 22 give type 1 with
    // data code - 10, that is 5, 7 and 12. Version 5 uses code 2 with three more bytes and works
    // the data out from the fret, the string and whether the track is a bass. A code without a
    // meaning, such as 9, reads as type 0.
    const Case cases[] = {
        { Version::gp4, Bytes().i8 (1), 5, 1, false, 0, 0 },
        { Version::gp4, Bytes().i8 (2), 5, 1, false, 0, 0 },
        { Version::gp4, Bytes().i8 (3), 5, 1, false, 2, 0 }, // no fret byte in version 4
        { Version::gp4, Bytes().i8 (4), 5, 1, false, 3, 0 },
        { Version::gp4, Bytes().i8 (5), 5, 1, false, 4, 0 },
        { Version::gp4, Bytes().i8 (15), 5, 1, false, 1, 5 },
        { Version::gp4, Bytes().i8 (17), 5, 1, false, 1, 7 },
        { Version::gp4, Bytes().i8 (22), 5, 1, false, 1, 12 },
        { Version::gp510, Bytes().i8 (1), 5, 1, false, 0, 0 },
        { Version::gp510, Bytes().i8 (3).u8 (12), 5, 1, false, 2, 0 },
        { Version::gp510, Bytes().i8 (4), 5, 1, false, 3, 0 },
        { Version::gp510, Bytes().i8 (5), 5, 1, false, 4, 0 },
        { Version::gp510, Bytes().i8 (9), 5, 1, false, 0, 0 },
        // Artificial: data 100 r + q + p, then d = data - fret + 1 against the string's remainder.
        { Version::gp510, Bytes().i8 (2).i8 (7).i8 (0).i8 (1), 0, 2, false, 1, 12 },
        { Version::gp510, Bytes().i8 (2).i8 (6).i8 (0).i8 (1), 0, 2, false, 1, 7 },
        { Version::gp500, Bytes().i8 (2).i8 (2).i8 (0).i8 (1), 0, 1, false, 1, 12 },
        { Version::gp500, Bytes().i8 (2).i8 (2).i8 (0).i8 (1), 0, 1, true, 1, 7 }, // string 1 uses the k = 3 column
        { Version::gp510, Bytes().i8 (2).i8 (0).i8 (0).i8 (2), 3, 1, false, 1, 5 },
        { Version::gp510, Bytes().i8 (2).i8 (5).i8 (0).i8 (0), 3, 1, false, 1, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (int) c.v << " code " << (int) c.harmonic.data[0] << " fret " << c.fret);
        BeatSpec b;
        NoteSpec n { c.string, c.fret };
        // Harmonics are announced by bit 0x10 of the second effect byte; the first one stays 0.
        n.effects = Bytes().u8 (0).u8 (0x10).append (c.harmonic);
        b.notes = { n, { 6, 1 } };
        const auto song = readOk (oneBeat (c.v, b), c.bass);
        const auto& e = firstNote (song).effect;
        EXPECT_TRUE (e.hasHarmonic);
        EXPECT_EQ (e.harmonicType, c.type);
        EXPECT_EQ (e.harmonicData, c.data);
        // Codes bring no, one or three bytes, so the note on string 6 tells whether the right
        // number was read.
        EXPECT_EQ (firstBeat (song).notes().at (1).fret, 1);
    }
}

TEST (GPReader, SlidesByVersion)
{
    struct Case
    {
        int code, gp4Type, gp5Type;
    };
    // Code 4 is the one the versions read differently. Version 4 numbers the kinds, so 4 is type
    // 3; version 5 uses one bit per kind, so 4 is the third bit and type 2. A code with two bits,
    // such as 5, gives type 6 like a code of 0.
    const Case cases[] = { { -2, 5, 5 }, { -1, 4, 4 }, { 0, 6, 6 }, { 1, 0, 0 }, { 2, 1, 1 }, { 3, 2, 2 },
                           { 4, 3, 2 },  { 8, 3, 3 },  { 16, 4, 4 }, { 32, 5, 5 }, { 5, 6, 6 } };
    for (const auto& c : cases)
        for (auto v : { Version::gp4, Version::gp500, Version::gp510 })
        {
            // Bit 0x08 of the second effect byte announces the slide, and its kind is the signed
            // byte after it.
            const auto song = readOk (oneBeat (v, noteWithEffects (Bytes().u8 (0).u8 (0x08).i8 (c.code))));
            const auto& e = firstNote (song).effect;
            EXPECT_TRUE (e.hasSlide);
            EXPECT_EQ (e.slideType, v == Version::gp4 ? c.gp4Type : c.gp5Type) << (int) v << " code " << c.code;
        }
}

TEST (GPReader, TiedNotesFindTheirSourceAndCarryItsEffects)
{
    for (auto v : allVersions)
    {
        SCOPED_TRACE ((int) v);
        auto s = simpleSong (v, 2);
        auto& first = s.measures[0][0].voice0;
        // String 2: a note with a shift slide and let ring, then a tie in the next measure.
        first[3].notes.push_back ({ 2, 7 });
        // Both forms mean the same, a slide of type 0 with let ring: version 3 has a bit for each,
        // while the later versions store the slide's kind, and 1 reads as type 0.
        first[3].notes.back().effects = v == Version::gp3 ? Bytes().u8 (0x0C) : Bytes().u8 (0x08).u8 (0x08).i8 (1);
        auto& second = s.measures[1][0].voice0;
        // The tie stores fret 0 and no effects, so whatever is found on it later came from its
        // source.
        second[0].notes.push_back ({ 2, 0, 2 });
        second[1].notes.push_back ({ 3, 5, 2 }); // nothing earlier on string 3
        const auto song = readOk (s);
        const auto& t = song.tracks[0];
        // Index 1, because the note on string 1 comes first in the beat.
        const auto& source = t.measures[0].beats[3].notes().at (1);
        EXPECT_TRUE (source.tieContinues);
        const auto& tied = t.measures[1].beats[0].notes().at (1);
        EXPECT_TRUE (tied.isTied);
        // The stored 0 gives way to the source's fret 7.
        EXPECT_EQ (tied.fret, 7);
        // The link is held as indexes of measure, beat and note within the track, so it crosses
        // the bar line: measure 0, beat 3, note 1.
        EXPECT_EQ (tied.tieSourceMeasure, 0);
        EXPECT_EQ (tied.tieSourceBeat, 3);
        EXPECT_EQ (tied.tieSourceNote, 1);
        // Let ring and the slide are copied to the tied note, so it sounds and draws like the one
        // it continues.
        EXPECT_TRUE (tied.effect.letRing);
        EXPECT_TRUE (tied.effect.hasSlide);
        EXPECT_EQ (tied.effect.slideType, 0);
        // A tie with nothing to continue keeps the fret it stores.
        const auto& orphan = t.measures[1].beats[1].notes().at (1);
        EXPECT_EQ (orphan.fret, 5);
        EXPECT_EQ (orphan.tieSourceMeasure, -1);
        // -1 in the link means no source, so code that follows it has to check for that first.
        EXPECT_EQ (orphan.tieSourceNote, -1);
    }
}

TEST (GPReader, LyricsAndPageSetup)
{
    for (auto v : { Version::gp4, Version::gp500, Version::gp510 })
    {
        SCOPED_TRACE ((int) v);
        auto s = simpleSong (v, 1);
        s.lyricsTrack = 2;
        // The second line has a start measure but no text, and must not be dropped or it would
        // shift the third.
        s.lyrics = { { 1, "la la" }, { 3, "" }, { 4, "oh" } };
        const auto song = readOk (s);
        EXPECT_EQ (song.lyricsTrack, 2);
        // The format has room for five lyric lines, so the song holds five even when the writer
        // was given three.
        ASSERT_EQ (song.lyrics.size(), 5u);
        EXPECT_EQ (song.lyrics[0].text, "la la");
        EXPECT_EQ (song.lyrics[1].startMeasure, 3);
        EXPECT_TRUE (song.lyrics[1].text.isEmpty());
        EXPECT_EQ (song.lyrics[2].startMeasure, 4);
        EXPECT_EQ (song.lyrics[2].text, "oh");
        // Version 4 has lyrics but no page setup, so the rest applies to version 5 alone.
        if (! isGP5 (v))
            continue;
        const auto& p = song.pageSetup;
        EXPECT_EQ (p.pageWidth, 216);
        EXPECT_EQ (p.pageHeight, 279);
        EXPECT_EQ (p.marginLeft, 11);
        EXPECT_EQ (p.marginRight, 12);
        EXPECT_EQ (p.marginTop, 13);
        EXPECT_EQ (p.marginBottom, 14);
        EXPECT_FLOAT_EQ (p.scoreSizeProportion, 0.9f);
        // The flags are two bytes with the low one first: 0x34 + 1 * 256 = 0x134.
        EXPECT_EQ (p.headerFooterFlags, 0x34 + 256);
        EXPECT_EQ (p.titleText.substring (1), "T");
        EXPECT_EQ (p.wordsAndMusicText.substring (1), "WM");
        EXPECT_EQ (p.copyrightText, juce::String::charToString (2) + "C1\n" + juce::String::charToString (2) + "C2");
        EXPECT_EQ (p.pageNumberText.substring (1), "P");
    }
}

TEST (GPReader, TwoVoicesOfGP5)
{
    for (auto v : { Version::gp500, Version::gp510 })
    {
        SCOPED_TRACE ((int) v);
        auto s = simpleSong (v, 1);
        auto& m = s.measures[0][0];
        // Two half notes of 1920 ticks fill the measure and start at 960 and 2880.
        m.voice0.resize (2);
        m.voice0[0].code = -1; // two halves
        m.voice0[1].code = -1;
        m.voice0[1].status = 0x02;
        // Four quarters on string 5 with frets 0 to 3 start at 960, 1920, 2880 and 3840, so the
        // first and third meet the halves of voice 0.
        for (int i = 0; i < 4; ++i)
        {
            BeatSpec b;
            b.notes.push_back ({ 5, i });
            b.status = 0x00;
            m.voice1.push_back (b);
        }
        m.voice1[1].flags2 = 0x08;
        const auto song = readOk (s);
        const auto& beats = song.tracks[0].measures[0].beats;
        ASSERT_EQ (beats.size(), 4u);
        // Voice 1 shares the beats that start with voice 0's, and appends the rest.
        const int starts[] = { 960, 960 + 1920, 960 + 960, 960 + 2880 };
        // The list is not sorted by time: the two shared beats come first, then the second and
        // fourth quarters. Code that needs the beats in time order can't rely on the index.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (beats[i].start, starts[i]);
        EXPECT_EQ (beats[0].voices[1].notes.at (0).fret, 0);
        // The second half shares its beat with the third quarter, fret 2. The quarter with fret 1
        // starts between the halves and got a beat of its own.
        EXPECT_EQ (beats[1].voices[1].notes.at (0).fret, 2);
        EXPECT_EQ (beats[2].voices[1].notes.at (0).fret, 1);
        EXPECT_EQ (beats[2].voices[0].notes.size(), 0u);
        EXPECT_GT (beats[1].layoutX, beats[0].layoutX);
        EXPECT_EQ (beats[2].layoutX, 0); // only voice 0's beats are placed
        EXPECT_EQ (beats[3].layoutX, 0);
        EXPECT_FALSE (beats[1].voices[0].isEmpty);
        // The flag comes from the stored status byte and not from the notes: status 0x00 makes a
        // voice empty although its note was read, and 0x02 above does not.
        EXPECT_TRUE (beats[0].voices[1].isEmpty);
    }
}
