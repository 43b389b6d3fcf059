// Hostile and limit inputs for the Guitar Pro readers. These tables also run
// under the address and undefined-behaviour sanitizers, with allocations
// capped so that a size taken from a file on trust aborts the run.

#include "tests/tab/GPTestWriter.h"

#include <gtest/gtest.h>

#include <climits>

using namespace gptest;

namespace
{
    const Version allVersions[] = { Version::gp3, Version::gp4, Version::gp500, Version::gp510 };

    // A small song that goes through most branches: chord, text, beat
    // effects, mix table, note effects with a bend, a tie, two tracks and,
    // in version 5, a second voice.
    SongSpec richSong (Version v)
    {
        auto s = simpleSong (v, 2);
        s.headers[1].repeatClose = 2;
        s.headers[1].marker = "B";
        auto& beat = s.measures[0][0].voice0[0];
        beat.text = "hey";
        // Versions 3 and 4 use the short form here: lead byte 0, a sized name, the first fret and
        // six frets. Version 5 has fixed fields: a 22-byte name, seven frets and 32 closing bytes,
        // whatever the number of strings.
        Bytes chord;
        if (isGP5 (v))
            chord.zeros (17).fixed ("E", 22).zeros (4).i32 (1);
        else
            chord.u8 (0).text ("E").i32 (1);
        for (int i = 0; i < (isGP5 (v) ? 7 : 6); ++i)
            chord.i32 (i);
        if (isGP5 (v))
            chord.zeros (32);
        beat.chord = chord;
        // From version 4 on a beat has two effect bytes, before that one. The bits set here bring
        // no bytes of their own.
        beat.effects = v == Version::gp3 ? Bytes().u8 (0x02) : Bytes().u8 (0x02).u8 (0x01);
        Bytes bend;
        // Bend type 1 of value 50 with one point: position 30, value 50, no vibrato. The point
        // count must match the points written, or the rest of the file is read out of step.
        bend.i8 (1).i32 (50).i32 (1).i32 (30).i32 (50).i8 (0);
        auto& n = beat.notes[0];
        n.velocity = 6;
        n.effects = v == Version::gp3 ? Bytes().u8 (0x01).append (bend) : Bytes().u8 (0x01).u8 (0).append (bend);
        // Type 2 is a tie. The song has no earlier note on string 2, so this one takes the path of
        // a tie without a source.
        s.measures[1][0].voice0[0].notes.push_back ({ 2, 0, 2 });
        s.tracks.push_back ({});
        // Every measure needs an entry for each track, so the new track repeats the first one's
        // music.
        for (auto& perTrack : s.measures)
            perTrack.push_back (perTrack[0]);
        if (isGP5 (v))
        {
            // Added after the tracks were copied, so the first track alone has notes in its second
            // voice.
            BeatSpec b;
            b.code = -1;
            b.notes.push_back ({ 6, 3 });
            s.measures[0][0].voice1 = { b };
        }
        return s;
    }

    // A stream that doesn't know its length, as a network or pipe stream may not.
    class UnknownLengthStream : public juce::InputStream
    {
    public:
        // The `false` makes the memory stream refer to the bytes without copying them, so they
        // must outlive this object.
        UnknownLengthStream (const Bytes& b) : in (b.data.data(), b.size(), false) {}
        // A negative total length is how a JUCE stream says that it does not know.
        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return in.isExhausted(); }
        int read (void* dest, int n) override { return in.read (dest, n); }
        juce::int64 getPosition() override { return in.getPosition(); }
        bool setPosition (juce::int64 p) override { return in.setPosition (p); }

    private:
        juce::MemoryInputStream in;
    };

    // True only when the reader refuses with its own Failure. Another exception, such as a failed
    // allocation, passes through and fails the test, so it can't be taken for a refusal.
    bool failsWithUnknownLength (const Bytes& b, Version v)
    {
        KSTabSong song;
        UnknownLengthStream in (b);
        try
        {
            makeReader (v)->read (in, song);
        }
        catch (const KSGP3Reader::Failure&)
        {
            return true;
        }
        return false;
    }
}

TEST (GPReaderMalformed, EveryTruncationFailsCleanly)
{
    for (auto v : allVersions)
    {
        const auto bytes = write (richSong (v));
        // The whole file has to read first; otherwise the cuts below could fail for a reason that
        // has nothing to do with the cut.
        ASSERT_FALSE (read (bytes, v).failed) << (int) v;
        // The reader consumes every byte, so every cut must be refused, and
        // the refusal names the place the file ended.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            // Starts at a cut of 0, the empty file, and stops one byte short of the whole.
            const auto r = readBytes (bytes.data.data(), cut, v);
            ASSERT_TRUE (r.failed) << (int) v << " cut at " << cut;
            ASSERT_TRUE (r.failure.expected.contains ("the file ends")) << r.failure.expected;
            // An offset past the cut would mean that the reader counted bytes it never got.
            ASSERT_LE (r.failure.offset, (juce::int64) cut);
        }
    }
}

// Each case holds a size or count that its bytes can't back up. It is read once with a known
// length and once without, where the reader can't compare the claim with what is left and still
// has to refuse it.
TEST (GPReaderMalformed, HugeCountsAndSizesAreRefusedUpFront)
{
    struct Case
    {
        const char* what;
        std::function<Bytes (Version)> make;
    };
    const std::vector<Case> cases = {
        { "title size 2^31 - 1", [] (Version) { return Bytes().i32 (0x7FFFFFFF).u8 (5).chars ("Hello"); } },
        { "2^30 measures",
          [] (Version v) {
              // With neither measures nor tracks the file ends in the measure count and the track
              // count, four bytes each, which makes the first of them easy to find from the end.
              auto s = simpleSong (v, 0);
              s.tracks.clear();
              auto b = write (s);
              // With no tracks the two counts end the file (before version 5's closing bytes).
              const size_t at = b.size() - 8 - (isGP5 (v) ? (v == Version::gp500 ? 2 : 1) : 0);
              // Overwritten in place, so the file keeps its length. Even at one byte each, 2^30
              // headers would need a gigabyte.
              Bytes count;
              count.i32 (1 << 30);
              std::copy (count.data.begin(), count.data.end(), b.data.begin() + (long) at);
              return b;
          } },
        { "a million bend points",
          [] (Version v) {
              BeatSpec beat;
              NoteSpec n { 1, 3 };
              Bytes bend;
              // One point of nine bytes is stored where a million are claimed, which would take
              // nine million bytes.
              bend.i8 (1).i32 (50).i32 (1000000).i32 (30).i32 (50).i8 (0);
              n.effects = v == Version::gp3 ? Bytes().u8 (0x01).append (bend) : Bytes().u8 (0x01).u8 (0).append (bend);
              beat.notes.push_back (n);
              auto s = simpleSong (v, 1);
              s.measures[0][0].voice0 = { beat };
              return write (s);
          } },
        { "negative notice count",
          [] (Version v) {
              Bytes b;
              // Version 5 has nine texts before the notice count and the earlier versions eight,
              // so the -1 lands on the count itself.
              for (int i = 0; i < (isGP5 (v) ? 9 : 8); ++i)
                  b.text ("x");
              return b.i32 (-1);
          } },
    };
    for (const auto& c : cases)
        for (auto v : allVersions)
        {
            SCOPED_TRACE (testing::Message() << c.what << " version " << (int) v);
            const auto bytes = c.make (v);
            EXPECT_TRUE (read (bytes, v).failed);
            EXPECT_TRUE (failsWithUnknownLength (bytes, v));
        }
}

TEST (GPReaderMalformed, FormatLimits)
{
    struct Case
    {
        const char* what;
        std::function<void (SongSpec&)> change;
        const char* refusal; // what the refusal expects; null when the song reads
    };
    // Returns a reference, so that a row's assignment reaches the song about to be written;
    // without the stated return type the lambda would return a copy.
    auto firstNote = [] (SongSpec& s) -> NoteSpec& { return s.measures[0][0].voice0[0].notes[0]; };
    auto beats = [] (int n) {
        // The count is captured by value, since the returned function outlives this call.
        return [n] (SongSpec& s) {
            s.measures[0][0].voice0.assign ((size_t) n, BeatSpec { 6 });
        };
    };
    // Accepted and refused values stand side by side at the edges, such as 500 and 501 beats or
    // frets -1 and -2, so a limit that moves by one shows up. The INT_MIN channels are there
    // because stored channels count from 1: taking one off before checking the range would
    // overflow, which the undefined-behaviour sanitizer reports.
    const std::vector<Case> cases = {
        { "fret 24", [&] (auto& s) { firstNote (s).fret = 24; }, nullptr },
        // Real files hold frets above 24: every fret a byte stores is kept.
        { "fret 25 on a guitar", [&] (auto& s) { firstNote (s).fret = 25; }, nullptr },
        { "fret 127 on a guitar", [&] (auto& s) { firstNote (s).fret = 127; }, nullptr },
        { "fret 25 on a banjo", [&] (auto& s) { firstNote (s).fret = 25; s.tracks[0].flags = 0x04; }, nullptr },
        { "fret 25 on twelve strings", [&] (auto& s) { firstNote (s).fret = 25; s.tracks[0].flags = 0x02; }, nullptr },
        { "fret 25 on percussion", [&] (auto& s) { firstNote (s).fret = 25; s.tracks[0].channel = 10; }, nullptr },
        { "fret 101 on a banjo", [&] (auto& s) { firstNote (s).fret = 101; s.tracks[0].flags = 0x04; }, nullptr },
        { "channels as low as an int goes",
          [] (auto& s) { s.tracks[0].channel = INT_MIN; s.tracks[0].effectChannel = INT_MIN; }, nullptr },
        { "percussion with an effect channel as low as an int goes",
          [] (auto& s) { s.tracks[0].channel = 10; s.tracks[0].effectChannel = INT_MIN; }, nullptr },
        { "fret -1", [&] (auto& s) { firstNote (s).fret = -1; }, nullptr },
        { "fret -2", [&] (auto& s) { firstNote (s).fret = -2; }, "a fret of -1 (none) to 127, not -2" },
        { "500 beats", beats (500), nullptr },
        { "501 beats", beats (501), "a beat count of 0 to 500, not 501" },
        { "duration code -4", [] (auto& s) { s.measures[0][0].voice0[0].code = -4; }, "a duration code of -2 to 6, not -4" },
        { "duration code -3", [] (auto& s) { s.measures[0][0].voice0[0].code = -3; }, "a duration code of -2 to 6, not -3" },
        { "duration code -5", [] (auto& s) { s.measures[0][0].voice0[0].code = -5; }, "a duration code of -2 to 6, not -5" },
        { "duration code 7", [] (auto& s) { s.measures[0][0].voice0[0].code = 7; }, "a duration code of -2 to 6, not 7" },
        // 0x100 sets the writer's flag and stores the byte 0.
        { "numerator 0", [] (auto& s) { s.headers[0].numerator = 0x100; }, "a time signature above 0, not 0/4" },
        { "numerator -1", [] (auto& s) { s.headers[0].numerator = -1; }, "a time signature above 0, not -1/4" },
        { "denominator 0", [] (auto& s) { s.headers[1].denominator = 0x100; }, "a time signature above 0, not 4/0" },
        { "song as long as an int can count",
          [] (auto& s) {
              // The first header's 127/1 carries on through the others. A measure then lasts 127 *
              // 3840 = 487,680 ticks, and 5000 of them make 2,438,400,000, past the 2,147,483,647
              // that a 32-bit int can hold.
              s.headers.assign (5000, {});
              s.headers[0] = { 127, 1 };
              s.measures.assign (5000, { MeasureSpec() });
          },
          "a song shorter than" },
    };
    for (const auto& c : cases)
        for (auto v : allVersions)
        {
            SCOPED_TRACE (testing::Message() << c.what << " version " << (int) v);
            // Two measures, because one row changes the second header.
            auto s = simpleSong (v, 2);
            c.change (s);
            const auto bytes = write (s);
            const auto r = read (bytes, v);
            ASSERT_EQ (r.failed, c.refusal != nullptr);
            if (c.refusal == nullptr)
                continue;
            // The refusal says what was expected, at a place inside the file.
            EXPECT_TRUE (r.failure.expected.startsWith (c.refusal)) << r.failure.expected;
            // The bad value is in the file in full, so the offset has to point at a byte of it. A
            // cut file, by contrast, may be refused right at its end.
            EXPECT_GE (r.failure.offset, 0);
            EXPECT_LT (r.failure.offset, (juce::int64) bytes.size());
        }
}

TEST (GPReaderMalformed, EmptyOrNegativeTextSizesReadNothingMore)
{
    for (auto v : allVersions)
    {
        auto bytes = write (simpleSong (v, 1));
        // Title "Song" (i32 5, 4, four letters) becomes a size of -7 and nothing else.
        bytes.data.erase (bytes.data.begin(), bytes.data.begin() + 9);
        Bytes b;
        // If a negative size still made the reader take the length byte or letters, everything
        // after the title would shift.
        b.i32 (-7).append (bytes);
        const auto r = read (b, v);
        ASSERT_FALSE (r.failed) << (int) v;
        EXPECT_TRUE (r.song->title.isEmpty());
        // The first character is the length byte, which the readers keep. A correct subtitle shows
        // that the title took four bytes and no more.
        EXPECT_EQ (r.song->subtitle.substring (1), "Sub");
    }
}

// Layouts that real files hold where the format's description differs:
// each of these once refused or misread a file the formats' own program wrote.
TEST (GPReaderMalformed, LayoutsRealFilesHold)
{
    // Uses at(), so a layout that loses a beat or note throws and fails the test instead of
    // reading past the end.
    const auto noteAfter = [] (const KSTabSong& song) { return song.tracks.at (0).measures.at (0).beats.at (0).notes().at (0); };
    const auto withTrackName = [] (Version v, const Bytes& field) {
        // The writer's name field, replaced by `field` (41 bytes).
        auto s = simpleSong (v, 1);
        s.tracks[0].name = "@@@@@@@@";
        auto b = write (s);
        const std::vector<uint8_t> marker (8, '@');
        // The writer stores the length byte right before the name, so one step back from the first
        // @ is the start of the field.
        const auto at = std::search (b.data.begin(), b.data.end(), marker.begin(), marker.end()) - 1;
        // The field is 1 + 40 bytes, the same as the one it replaces, so nothing behind it moves.
        std::copy (field.data.begin(), field.data.end(), at);
        return b;
    };
    struct Row
    {
        const char* what;
        std::vector<Version> versions;
        std::function<Bytes (Version)> make;
        std::function<void (const KSTabSong&)> check;
    };
    const std::vector<Row> rows = {
        { "version 3 tremolo bar: the kind byte and a 4-byte depth, then the notes in step",
          { Version::gp3 },
          [] (Version v) {
              auto s = simpleSong (v, 1);
              // Flag 0x20 announces the kind byte, and kind 0 is the tremolo bar with its depth of
              // -50. No point list follows, as it would from version 4 on.
              s.measures[0][0].voice0[0].effects = Bytes().u8 (0x20).u8 (0).i32 (-50);
              return write (s);
          },
          [&] (const KSTabSong& song) {
              const auto& beat = song.tracks.at (0).measures.at (0).beats.at (0);
              EXPECT_TRUE (beat.effect.hasTremoloBar);
              EXPECT_EQ (beat.effect.tremoloBarValue, -50);
              EXPECT_EQ (noteAfter (song).fret, 3);
              // The fourth beat's fret is 3 + 3 = 6. A depth read in the wrong size would have put
              // the later beats out of step.
              EXPECT_EQ (song.tracks[0].measures[0].beats.at (3).notes().at (0).fret, 6);
          } },
        { "version 5 song with nothing after its last measure",
          { Version::gp500, Version::gp510 },
          [] (Version v) {
              auto s = simpleSong (v, 3);
              s.tracks.push_back ({});
              for (auto& perTrack : s.measures)
                  perTrack.push_back (perTrack[0]);
              return write (s);
          },
          [] (const KSTabSong& song) {
              ASSERT_EQ (song.tracks.size(), 2u);
              EXPECT_EQ (song.tracks[1].measures.size(), 3u);
              // This is the last note of the last track's last measure, so the reader got through
              // the whole song without asking for a byte after it.
              EXPECT_EQ (song.tracks[1].measures[2].beats.at (3).notes().at (0).fret, 6);
          } },
        { "version 5 alternative endings after the key and the beam bytes",
          { Version::gp500, Version::gp510 },
          [] (Version v) {
              auto s = simpleSong (v, 3);
              // This header has a new signature, which brings the beam bytes, and also a key and
              // an ending. If the ending were read too early, a key or beam byte would be taken
              // for it.
              s.headers[1] = { 3, 4 };
              s.headers[1].key = std::make_pair (2, 0);
              s.headers[1].alternative = 4;
              s.headers[2].alternative = 3;
              // Six eighths of 480 ticks fill the 3/4 measure: 6 * 480 = 2880.
              s.measures[1][0].voice0.resize (6);
              for (auto& b : s.measures[1][0].voice0)
                  b.code = 1;
              return write (s);
          },
          [] (const KSTabSong& song) {
              const auto& h = song.measureHeaders;
              ASSERT_EQ (h.size(), 3u);
              EXPECT_EQ (h[1].repeatAlternative, 4);
              EXPECT_EQ (h[1].keyRoot, 2);
              EXPECT_EQ (h[1].timeSignature.numerator, 3);
              EXPECT_EQ (h[2].repeatAlternative, 3);
              // The third header sets no key of its own, so it takes the second one's.
              EXPECT_EQ (h[2].keyRoot, 2);
          } },
        { "track name as long as its length byte says, with what editing left behind it",
          { Version::gp3, Version::gp4, Version::gp500, Version::gp510 },
          [&] (Version v) { return withTrackName (v, Bytes().u8 (3).fixed ("Redr 1", 40)); },
          [] (const KSTabSong& song) {
              // The length byte 3 stays as the first character and limits the text to "Red"; the
              // "r 1" behind it is dropped.
              EXPECT_EQ (song.tracks.at (0).name, juce::String::charToString (3) + "Red");
          } },
        { "track name keeps its trailing spaces",
          { Version::gp3, Version::gp500 },
          [&] (Version v) { return withTrackName (v, Bytes().u8 (10).fixed ("Guitare 1  ( Acoustique )", 40)); },
          [] (const KSTabSong& song) { EXPECT_EQ (song.tracks.at (0).name.substring (1), "Guitare 1 "); } },
        { "sized text longer than its length byte",
          { Version::gp3, Version::gp510 },
          [] (Version v) {
              auto b = write (simpleSong (v, 1));
              // The title "Song" (i32 5, 4, four letters) stored in 9 bytes, its length byte saying 3.
              b.data.erase (b.data.begin(), b.data.begin() + 9);
              Bytes t;
              // The size 9 counts the length byte and eight characters. Three are text, and the
              // other five have to be skipped.
              t.i32 (9).u8 (3).chars ("Sonxxxxx");
              return t.append (b);
          },
          [] (const KSTabSong& song) {
              EXPECT_EQ (song.title, juce::String::charToString (3) + "Son");
              // The reader moved on by the stored size and not by the length byte, or this text
              // would start inside the x's.
              EXPECT_EQ (song.subtitle.substring (1), "Sub");
          } },
    };
    for (const auto& row : rows)
        for (auto v : row.versions)
        {
            SCOPED_TRACE (testing::Message() << row.what << ", version " << (int) v);
            const auto r = read (row.make (v), v);
            ASSERT_FALSE (r.failed) << r.failure.offset << ": " << r.failure.expected;
            row.check (*r.song);
        }
}
